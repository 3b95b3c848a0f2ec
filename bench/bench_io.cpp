// I/O register traffic as games make it: polling VCOUNT, DISPSTAT, a timer
// and IF, stores that go through the write ring, and the timer step of one
// catch-up chunk.
#include <benchmark/benchmark.h>

#include <memory>

#include "console/io.h"
#include "console/ppu.h"

namespace {

struct Block {
  Block() : ppu(std::make_unique<gba::Ppu>()) {
    ppu->reset();
    io.ppu = ppu.get();
    ppu->line = 100;
    ppu->vcount = 100;
    io.write16(0x100, 0xF000);
    io.write16(0x102, 0x0081);
  }
  gba::Io io;
  std::unique_ptr<gba::Ppu> ppu;
};

void BM_PollReads(benchmark::State& state) {
  Block b;
  constexpr uint32_t kOffsets[4] = {0x006, 0x004, 0x100, 0x202};
  uint32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.io.read16(kOffsets[i++ & 3]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PollReads);

void BM_PlainStores(benchmark::State& state) {
  Block b;
  uint16_t v = 0;
  for (auto _ : state) {
    b.io.write16(0x010, v++);  // BG0HOFS: stored and recorded in the ring
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainStores);

void BM_StepTimers(benchmark::State& state) {
  Block b;
  b.io.write16(0x106, 0x0084);  // timer 1 counts timer 0's overflows
  for (auto _ : state) {
    b.io.step_timers(1232);
    benchmark::DoNotOptimize(b.io.timer_counter[1]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StepTimers);

}  // namespace
