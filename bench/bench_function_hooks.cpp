// The mod-hook entry check sits at the start of hot generated functions.
// With no hook enabled it must stay one load and a branch; with hooks on, a
// miss scans the registry without copying the CPU record.
#include <benchmark/benchmark.h>

#include <cstring>

#include "tools/function_hooks.h"

namespace {

int decline(uint32_t, int, GbaCpuState*) { return 0; }

void BM_EntryCheckNoHookEnabled(benchmark::State& state) {
  disable_all_function_hooks();
  GbaCpuState cpu;
  std::memset(&cpu, 0, sizeof cpu);
  uint32_t pc = 0x08000100;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gba_mod_function_entry(pc, 1, &cpu));
    pc += 2;
  }
}
BENCHMARK(BM_EntryCheckNoHookEnabled);

void BM_EntryCheckMissWith16HooksEnabled(benchmark::State& state) {
  static const char* names[16] = {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7",
                                  "b8", "b9", "b10", "b11", "b12", "b13", "b14", "b15"};
  for (int i = 0; i < 16; ++i) {
    register_function_hook(names[i], 0x08100000 + 4u * i, 0, decline);
    set_function_hook_enabled(names[i], 1);
  }
  GbaCpuState cpu;
  std::memset(&cpu, 0, sizeof cpu);
  for (auto _ : state) benchmark::DoNotOptimize(gba_mod_function_entry(0x08000100, 1, &cpu));
  disable_all_function_hooks();
}
BENCHMARK(BM_EntryCheckMissWith16HooksEnabled);

}  // namespace
