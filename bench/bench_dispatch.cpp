// Dispatch lookups on a table the size of the USA release's game table, and
// the cost of the per-instruction trace test while tracing is off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/insn_trace.h"

namespace {

constexpr uint32_t kEntries = 617836;
constexpr uint32_t kEntriesPerFunction = 9;  // about 617,836 / 69,415

void native_noop() { g_runtime_resume_pc = 0; }

struct SyntheticTable {
  std::vector<DispatchEntry> entries;
  std::vector<uint32_t> targets;  // random Thumb targets present in the table

  SyntheticTable() {
    entries.reserve(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) {
      const uint8_t label = (i % kEntriesPerFunction) != 0;
      entries.push_back({0x08000000u + 2 * i, 1, label, 0, native_noop});
    }
    std::mt19937 rng(12345);
    std::uniform_int_distribution<uint32_t> pick(0, kEntries - 1);
    targets.resize(4096);
    for (auto& t : targets) t = entries[pick(rng)].pc | 1u;
  }
};

const SyntheticTable& table() {
  static const SyntheticTable t;
  return t;
}

void BM_DispatchLookup(benchmark::State& state) {
  const SyntheticTable& t = table();
  size_t i = 0;
  for (auto _ : state) {
    const DispatchEntry* e = dispatch_find(t.entries.data(), kEntries, t.targets[i++ & 4095] & ~1u, 1);
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchLookup);

void BM_DispatchLookupHot(benchmark::State& state) {
  const SyntheticTable& t = table();
  size_t i = 0;
  for (auto _ : state) {
    const DispatchEntry* e = dispatch_find(t.entries.data(), kEntries, t.targets[i++ & 63] & ~1u, 1);
    benchmark::DoNotOptimize(e);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchLookupHot);

// The whole dispatch: trace event, hook checks, lookup and the call.
void BM_RuntimeDispatch(benchmark::State& state) {
  const SyntheticTable& t = table();
  runtime_dispatch_set_tables(t.entries.data(), kEntries, nullptr, 0);
  g_cpu.cpsr |= CPSR_T_BIT;
  size_t i = 0;
  for (auto _ : state) runtime_dispatch(t.targets[i++ & 4095]);
  state.SetItemsProcessed(state.iterations());
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
}
BENCHMARK(BM_RuntimeDispatch);

// The same with a hot set of 64 targets, as a game loop revisits its code.
void BM_RuntimeDispatchHot(benchmark::State& state) {
  const SyntheticTable& t = table();
  runtime_dispatch_set_tables(t.entries.data(), kEntries, nullptr, 0);
  g_cpu.cpsr |= CPSR_T_BIT;
  size_t i = 0;
  for (auto _ : state) runtime_dispatch(t.targets[i++ & 63]);
  state.SetItemsProcessed(state.iterations());
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
}
BENCHMARK(BM_RuntimeDispatchHot);

// One guest "instruction" as generated code frames it, without and with the
// trace test; the memory clobber stands for the calls around each
// instruction that make the flag be loaded again.
void BM_InstructionNoTraceTest(benchmark::State& state) {
  runtime_set_insn_trace(0);
  uint32_t pc = 0x08000000;
  for (auto _ : state) {
    g_cpu.R[15] = pc;
    benchmark::ClobberMemory();
    pc += 2;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InstructionNoTraceTest);

void BM_InstructionTraceTestOff(benchmark::State& state) {
  runtime_set_insn_trace(0);
  uint32_t pc = 0x08000000;
  for (auto _ : state) {
    g_cpu.R[15] = pc;
    if (g_runtime_insn_trace) runtime_insn_fp();
    benchmark::ClobberMemory();
    pc += 2;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InstructionTraceTestOff);

}  // namespace
