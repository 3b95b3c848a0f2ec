// Generated code against the interpreter on the same CPU-bound guest loop,
// on the same flat test bus: guest instructions per second of each. The
// generated side is the code generator's own text for the whole loop (the
// backward branch is a local goto), compiled into this program at build
// time; it calls test-local runtime routines that count cycles and route
// memory to the bus. The ratio of the two rates is the "speedup" counter of
// the generated runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "codegen_diff/abi.h"
#include "codegen_diff/bench_loop.h"
#include "support/flat_bus.h"

namespace {

// Runs one guest loop through the interpreter and through generated functions, and reports guest
// instructions per second for each. The generated functions take no arguments: they work on g_cpu
// and reach memory and the cycle count through the cgd_ routines, which use g_bus and g_cycles. So
// g_bus must point at a loaded bus, and g_cpu must be freshly set, before each call. Both sides
// start from the same loop_state and finish at the first address past the loop.
test_support::FlatBus* g_bus = nullptr;
uint64_t g_cycles = 0;

constexpr uint32_t kIterations = 1000;  // loop iterations per call

}  // namespace

extern "C" {
void cgd_bench_arm_loop(void);
void cgd_bench_thumb_loop(void);

int cgd_insn_trace = 0;
uint32_t cgd_resume_pc = 0;
RuntimeFnEntryHook cgd_fn_entry_hook = nullptr;
RuntimeAluImmHook cgd_alu_imm_hook = nullptr;
void cgd_tick(uint32_t cycles) { g_cycles += cycles; }
// Never asking for a yield lets a single call run all 1,000 iterations, which the instruction
// count in generated() relies on.
bool cgd_should_yield(void) { return false; }
uint32_t cgd_mem_cycles(uint32_t addr, uint32_t width, int sequential) {
  return static_cast<uint32_t>(test_support::FlatBus::cycles_of(addr, static_cast<uint8_t>(width), sequential != 0));
}
uint32_t cgd_mul_cycles(uint32_t multiplier, int is_signed, uint32_t base) {
  return armv4t::multiply_cycles(multiplier, is_signed != 0, base);
}
void cgd_idle_backedge(uint32_t) {}
// These control transfer stubs do nothing, which is enough only while the loop makes no calls,
// exchanges or software interrupts. A loop text that used them would have the transfer silently
// ignored.
void cgd_dispatch(uint32_t) {}
void cgd_dispatch_with_exchange(uint32_t) {}
void cgd_call_push_return(uint32_t) {}
int cgd_call_should_return(uint32_t) { return 0; }
void cgd_call_cancel_return(uint32_t) {}
void cgd_swi(uint32_t) {}
void cgd_insn_fp(void) {}
void cgd_trace_event(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
// Traps at once, so an operation the generator could not express stops the program instead of
// yielding a meaningless rate.
void cgd_unimplemented_op(const char*, uint32_t) { __builtin_trap(); }
uint32_t cgd_bus_read_u8(uint32_t a) { return g_bus->read8(a); }
uint32_t cgd_bus_read_u16(uint32_t a) { return g_bus->read16(a); }
uint32_t cgd_bus_read_u32(uint32_t a) { return g_bus->read32(a); }
void cgd_bus_write_u8(uint32_t a, uint32_t v) { g_bus->write8(a, static_cast<uint8_t>(v)); }
void cgd_bus_write_u16(uint32_t a, uint32_t v) { g_bus->write16(a, static_cast<uint16_t>(v)); }
void cgd_bus_write_u32(uint32_t a, uint32_t v) { g_bus->write32(a, v); }
int cgd_mod_function_entry(uint32_t, int, GbaCpuState*) { return 0; }
}

namespace {

// Length in instructions, not bytes: the array size is divided by 2 for Thumb halfwords or 4 for
// ARM words. Seven halfwords, 14 bytes, give 7.
uint32_t loop_length(bool thumb) {
  return thumb ? sizeof codegen_diff::kBenchThumbLoop / 2 : sizeof codegen_diff::kBenchArmLoop / 4;
}

void load_loop(test_support::FlatBus& bus, bool thumb) {
  for (uint32_t i = 0; i < loop_length(thumb); ++i) {
    if (thumb) {
      bus.write16(codegen_diff::kBenchLoopPc + 2 * i, codegen_diff::kBenchThumbLoop[i]);
    } else {
      bus.write32(codegen_diff::kBenchLoopPc + 4 * i, codegen_diff::kBenchArmLoop[i]);
    }
  }
}

armv4t::CpuState loop_state(bool thumb) {
  armv4t::CpuState s;
  // Both values select System mode (0x1F); Thumb adds the T bit, 0x20, giving 0x3F. It must agree
  // with the encoding that load_loop wrote.
  armv4t::set_cpsr(s, thumb ? 0x3F : 0x1F);
  s.r[1] = 3;
  s.r[4] = 0x03001000;
  // r5 is the loop counter and ends at zero, which generated() checks afterwards.
  s.r[5] = kIterations;
  s.r[15] = codegen_diff::kBenchLoopPc;
  return s;
}

void interpreted(benchmark::State& state, bool thumb) {
  test_support::FlatBus bus;
  load_loop(bus, thumb);
  const uint32_t end = codegen_diff::kBenchLoopPc + loop_length(thumb) * (thumb ? 2u : 4u);
  uint64_t instructions = 0, cycles = 0;
  for (auto _ : state) {
    armv4t::CpuState s = loop_state(thumb);
    // The exit test compares only the program counter, so the loop must leave by falling through
    // to end. Decoding happens again on every step and is part of the measured cost.
    while (s.r[15] != end) {
      const uint32_t pc = s.r[15];
      const armv4t::DecodedInsn d =
          thumb ? armv4t::decode_thumb(bus.read16(pc), pc) : armv4t::decode_arm(bus.read32(pc), pc);
      int c = 1;
      armv4t::interpret_step(s, bus, d, &c);
      cycles += static_cast<uint64_t>(c);
      ++instructions;
    }
  }
  benchmark::DoNotOptimize(cycles);
  state.counters["guest_insn_per_s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void generated(benchmark::State& state, bool thumb) {
  test_support::FlatBus bus;
  load_loop(bus, thumb);
  g_bus = &bus;
  g_cycles = 0;
  // Generated code does not count instructions here, so the total is worked out: a loop of 7
  // instructions gives 7,000 per call. This holds only if each instruction runs once per iteration
  // and the call reaches the end.
  const uint64_t per_call = static_cast<uint64_t>(kIterations) * loop_length(thumb);
  uint64_t instructions = 0;
  for (auto _ : state) {
    // The previous call left the counter at zero and the program counter at the end, so the
    // registers are reloaded each time. This small conversion is inside the timed region.
    armv4t::cpu_from_interp(loop_state(thumb), g_cpu);
    if (thumb) {
      cgd_bench_thumb_loop();
    } else {
      cgd_bench_arm_loop();
    }
    instructions += per_call;
  }
  benchmark::DoNotOptimize(g_cycles);
  // The bus is local to this function, so the global pointer is cleared before it can dangle.
  g_bus = nullptr;
  // The generated loop must have run to its end, as the interpreted one does.
  const uint32_t end = codegen_diff::kBenchLoopPc + loop_length(thumb) * (thumb ? 2u : 4u);
  // Only the last call's final state is seen here, as every call overwrites g_cpu. A mismatch
  // marks the run as failed, because the computed instruction count would then be wrong.
  if (g_cpu.R[5] != 0 || g_cpu.R[15] != end) state.SkipWithError("generated loop did not run to its end");
  state.counters["guest_insn_per_s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

// Both sides once more, timed by hand, for their ratio.
double measured_ratio(bool thumb) {
  test_support::FlatBus bus;
  load_loop(bus, thumb);
  const uint32_t end = codegen_diff::kBenchLoopPc + loop_length(thumb) * (thumb ? 2u : 4u);
  // Both sides run the same 200 rounds of 1,000 iterations, so the instruction counts cancel and
  // the ratio of times is the ratio of speeds.
  const int rounds = 200;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    armv4t::CpuState s = loop_state(thumb);
    while (s.r[15] != end) {
      const uint32_t pc = s.r[15];
      const armv4t::DecodedInsn d =
          thumb ? armv4t::decode_thumb(bus.read16(pc), pc) : armv4t::decode_arm(bus.read32(pc), pc);
      int c = 1;
      armv4t::interpret_step(s, bus, d, &c);
    }
  }
  // This one reading ends the interpreted span and starts the generated one. The same bus serves
  // both, so guest memory carries over while the registers are reset each round.
  const auto t1 = std::chrono::steady_clock::now();
  g_bus = &bus;
  for (int r = 0; r < rounds; ++r) {
    armv4t::cpu_from_interp(loop_state(thumb), g_cpu);
    if (thumb) {
      cgd_bench_thumb_loop();
    } else {
      cgd_bench_arm_loop();
    }
  }
  const auto t2 = std::chrono::steady_clock::now();
  g_bus = nullptr;
  const double interp = std::chrono::duration<double>(t1 - t0).count();
  const double gen = std::chrono::duration<double>(t2 - t1).count();
  // Interpreted time goes on top, so a value above 1 means generated code is faster: 0.050 s
  // against 0.005 s gives 10. An unmeasurably short generated span reports 0 instead of dividing
  // by zero.
  return gen > 0 ? interp / gen : 0.0;
}

void BM_InterpretedArmLoop(benchmark::State& state) { interpreted(state, false); }
void BM_InterpretedThumbLoop(benchmark::State& state) { interpreted(state, true); }
void BM_GeneratedArmLoop(benchmark::State& state) {
  generated(state, false);
  // Runs after the benchmark's own timed loop has finished, so the extra rounds do not affect
  // guest_insn_per_s.
  state.counters["speedup"] = measured_ratio(false);
}
void BM_GeneratedThumbLoop(benchmark::State& state) {
  generated(state, true);
  state.counters["speedup"] = measured_ratio(true);
}

BENCHMARK(BM_InterpretedArmLoop);
BENCHMARK(BM_GeneratedArmLoop);
BENCHMARK(BM_InterpretedThumbLoop);
BENCHMARK(BM_GeneratedThumbLoop);

}  // namespace
