// The scene capture of one presented frame and the scene getters.
//
// capture_frame copies a 480 x 280 frame with every block offered: 256 KiB
// of EWRAM, 32 KiB of IWRAM, 34 KiB of video copies, the under picture
// (394 KiB) and the codes (131 KiB). A getter is a thread-local load, a
// branch and one or two loads; it is measured captured and live beside a
// plain load of the same halfword.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/memory.h"
#include "zan/capture/capture.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"

namespace {

struct Console {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::Ppu> ppu{new gba::Ppu()};
  Console() {
    ppu->reset();
    ppu->margin_left = ppu->margin_right = 120;
    ppu->margin_top = ppu->margin_bottom = 60;
    ppu->out_valid = 1;
    ppu->out_copies_valid = 1;
    ppu->out_capture_valid = 1;
    ppu->out_sprite_capture_valid = 1;
    for (size_t i = 0; i < sizeof bus->ewram; ++i) bus->ewram[i] = static_cast<uint8_t>(i * 7);
    bus->ewram[zan::rel::kMapNumberEwram] = 40;
    set_current_bus(bus.get());
    set_current_ppu(ppu.get());
  }
  ~Console() {
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
  }
};

void BM_CaptureFrame480x280(benchmark::State& state) {
  Console console;
  zan::capture_frame();
  for (auto _ : state) {
    zan::capture_frame();
    benchmark::DoNotOptimize(zan::g_frame_capture.valid);
  }
  const double bytes = 0x40000 + 0x8000 + 0x400 + 0x8000 + 0x400 + 480.0 * 280 * 4;
  state.SetBytesProcessed(static_cast<int64_t>(bytes * static_cast<double>(state.iterations())));
  state.counters["frame_size"] = zan::g_frame_capture.frame_size[0] * 1000 + zan::g_frame_capture.frame_size[1];
}
BENCHMARK(BM_CaptureFrame480x280)->Unit(benchmark::kMicrosecond);

void BM_MapIdCaptured(benchmark::State& state) {
  Console console;
  zan::capture_frame();
  bool saved = false;
  zan::capture_reads_begin(&saved);
  for (auto _ : state) benchmark::DoNotOptimize(zan::scene_map_id());
  zan::capture_reads_end(&saved);
}
BENCHMARK(BM_MapIdCaptured);

void BM_MapIdLive(benchmark::State& state) {
  Console console;
  for (auto _ : state) benchmark::DoNotOptimize(zan::scene_map_id());
}
BENCHMARK(BM_MapIdLive);

void BM_IndoorCaptured(benchmark::State& state) {
  Console console;
  zan::capture_frame();
  bool saved = false;
  zan::capture_reads_begin(&saved);
  for (auto _ : state) benchmark::DoNotOptimize(zan::scene_indoor());
  zan::capture_reads_end(&saved);
}
BENCHMARK(BM_IndoorCaptured);

void BM_PlainLoad(benchmark::State& state) {
  Console console;
  const uint8_t* volatile ewram = console.bus->ewram;
  for (auto _ : state) {
    const uint8_t* p = ewram;
    int16_t v;
    std::memcpy(&v, p + zan::rel::kMapNumberEwram, sizeof v);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_PlainLoad);

}  // namespace
