// Cost of the per-instruction pair that generated code runs around every
// guest instruction, runtime_should_yield then runtime_tick, when nothing is
// pending: the inline fast paths generated code uses, the same with the
// hardware batch it reaches about every thousand cycles, and the full
// out-of-line routines for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "support/runtime_console.h"

namespace {

constexpr uint32_t kBatch = 1024;

struct Setup {
  Setup() {
    test_support::reset_runtime_state();
    console = new test_support::RuntimeConsole();
    runtime_set_vblank_callback([] { return false; });
    runtime_set_host_pump([] {});
    g_cpu.R[15] = 0x08000400;
  }
  ~Setup() {
    delete console;
    test_support::reset_runtime_state();
  }
  test_support::RuntimeConsole* console;
};

// No hardware event inside the measurement: the pure fast path.
void BM_InlineTickAndYield(benchmark::State& state) {
  Setup setup;
  uint64_t yields = 0;
  for (auto _ : state) {
    runtime_deadline_set(int64_t{1} << 40);
    for (uint32_t i = 0; i < kBatch; ++i) {
      g_cpu.R[15] = 0x08000400 + 4 * (i & 15);
      yields += runtime_should_yield_inline();
      runtime_tick_inline(1);
    }
  }
  benchmark::DoNotOptimize(yields);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_InlineTickAndYield);

// The same with the hardware running at every event (graphics, sound).
void BM_InlineTickAndYieldWithHardware(benchmark::State& state) {
  Setup setup;
  uint64_t yields = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBatch; ++i) {
      g_cpu.R[15] = 0x08000400 + 4 * (i & 15);
      yields += runtime_should_yield_inline();
      runtime_tick_inline(1);
    }
  }
  benchmark::DoNotOptimize(yields);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_InlineTickAndYieldWithHardware);

void BM_FullTickAndYield(benchmark::State& state) {
  Setup setup;
  uint64_t yields = 0;
  for (auto _ : state) {
    runtime_deadline_set(int64_t{1} << 40);
    for (uint32_t i = 0; i < kBatch; ++i) {
      g_cpu.R[15] = 0x08000400 + 4 * (i & 15);
      yields += runtime_should_yield();
      runtime_tick(1);
    }
  }
  benchmark::DoNotOptimize(yields);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FullTickAndYield);

}  // namespace
