// Save states of a whole console as rewind and excursions take them: the
// image built in memory, loaded back, and written to a file (which waits for
// the disk).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/call_stack.h"
#include "runtime/gba_cpu_state.h"
#include "tools/snapshot.h"

namespace {

// A console as a game leaves it: memories full, a 64 KiB save memory, a few
// return addresses on the call-return stack.
struct Machine {
  // Machine owns both objects; the bus's io block and the SnapshotContext hold plain pointers to
  // them, so neither may be used after the Machine is gone.
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::Ppu> ppu = std::make_unique<gba::Ppu>();
  uint64_t steps = 123456, cycles = 7890, frames = 600;
  Machine() {
    ppu->reset();
    ppu->init();
    bus->io.bus = bus.get();
    bus->io.ppu = ppu.get();
    // A xorshift generator with a fixed seed fills the memories with the same bytes on each run.
    // The seed must not be zero, since shifts and xors of zero stay zero.
    uint32_t x = 0x2545F491;
    const auto next = [&] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return static_cast<uint8_t>(x);
    };
    for (uint8_t& b : bus->ewram) b = next();
    for (uint8_t& b : bus->iwram) b = next();
    for (uint8_t& b : bus->vram) b = next();
    for (uint8_t& b : bus->palette) b = next();
    for (uint8_t& b : bus->oam) b = next();
    bus->backup.configure_flash(0x10000);
    // Register r gains r + (r + 16) + (r + 32) + (r + 48) = 4r + 96, so R0 grows by 96 and R15 by
    // 156. g_cpu is global and this adds to it, so a later Machine starts from the earlier values.
    for (uint32_t i = 0; i < 64; ++i) g_cpu.R[i % 16] += i;
    const uint32_t stack[4] = {0x08000100, 0x08000200, 0x08000300, 0x08000400};
    runtime_call_stack_restore(stack, 4);
  }
  // The counters are passed by address, so the context is valid only while this Machine lives and
  // stays in place.
  SnapshotContext context() {
    SnapshotContext ctx;
    ctx.bus = bus.get();
    ctx.ppu = ppu.get();
    ctx.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    ctx.steps = &steps;
    ctx.cycles = &cycles;
    ctx.ppu_frames = &frames;
    return ctx;
  }
};

void BM_SnapshotSave(benchmark::State& state) {
  Machine m;
  const SnapshotContext ctx = m.context();
  std::vector<uint8_t> image;
  for (auto _ : state) {
    snapshot_save(&image, ctx, nullptr);
    benchmark::DoNotOptimize(image.data());
  }
  // The last image's size stands for every round, as the console is not run between saves.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
  state.counters["image_bytes"] = static_cast<double>(image.size());
}
BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMicrosecond);

void BM_SnapshotLoad(benchmark::State& state) {
  Machine m;
  const SnapshotContext ctx = m.context();
  std::vector<uint8_t> image;
  // The image is built once, untimed, and each round loads it into the machine it came from.
  snapshot_save(&image, ctx, nullptr);
  for (auto _ : state) {
    const bool ok = snapshot_load(image.data(), image.size(), ctx, nullptr);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_SnapshotLoad)->Unit(benchmark::kMicrosecond);

void BM_SnapshotSaveFile(benchmark::State& state) {
  Machine m;
  const SnapshotContext ctx = m.context();
  // Each round writes to the same path, so one file is left to remove at the end; the process id
  // separates concurrent runs.
  const std::string path = "/tmp/ashgrove-bench-snapshot-" + std::to_string(::getpid()) + ".state";
  for (auto _ : state) {
    const bool ok = snapshot_save_file(path.c_str(), ctx, nullptr);
    benchmark::DoNotOptimize(ok);
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_SnapshotSaveFile)->Unit(benchmark::kMillisecond);

}  // namespace
