// The header for generated code against the runtime's own declarations: both
// are included in this one unit, so a name declared with another type or
// signature fails to compile here. The runtime's headers come first: with
// GENERATED_ABI_FAST_PATHS, as in units of generated functions, the header
// ends by turning the tick and yield names into their inline fast paths.
// Names whose runtime side is not written yet (the
// codegen-gap stop) are checked once their header exists and is included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/insn_trace.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "runtime/yield.h"
#include "tools/function_hooks.h"

#define GENERATED_ABI_FAST_PATHS 1
#include "runtime/generated_abi.h"

namespace {

TEST(GeneratedAbi, SlotsHaveTheRuntimesTypes) {
  static_assert(std::is_same_v<decltype(g_runtime_resume_pc), uint32_t>);
  static_assert(std::is_same_v<decltype(g_runtime_insn_trace), int>);
  static_assert(std::is_same_v<decltype(g_runtime_fn_entry_hook), void (*)(uint32_t)>);
  static_assert(std::is_same_v<decltype(g_runtime_alu_imm_hook), int (*)(uint32_t, uint32_t, uint32_t*)>);
  static_assert(std::is_same_v<decltype(&runtime_dispatch), void (*)(uint32_t)>);
  static_assert(std::is_same_v<decltype(&runtime_call_should_return), int (*)(uint32_t)>);
  static_assert(std::is_same_v<decltype(&gba_mod_function_entry), int (*)(uint32_t, int, GbaCpuState*)>);
  static_assert(std::is_same_v<decltype(&bus_read_u8), uint32_t (*)(uint32_t)>);
  static_assert(std::is_same_v<decltype(&runtime_idle_backedge), void (*)(uint32_t)>);
  EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);
  EXPECT_EQ(g_runtime_alu_imm_hook, nullptr);
}

uint32_t s_seen_pc, s_seen_imm;
int replace_at_site(uint32_t pc, uint32_t imm, uint32_t* value) {
  s_seen_pc = pc;
  s_seen_imm = imm;
  if (pc != 0x08001234u) {
    *value = 0xDEADu;  // written but declined: must not be used
    return 0;
  }
  *value = imm + 1u;
  return 1;
}

TEST(GeneratedAbi, AluImmediateOverride) {
  EXPECT_EQ(runtime_thumb_alu_immediate(0x08001234u, 7u), 7u);
  g_runtime_alu_imm_hook = replace_at_site;
  EXPECT_EQ(runtime_thumb_alu_immediate(0x08001234u, 7u), 8u);
  EXPECT_EQ(s_seen_pc, 0x08001234u);
  EXPECT_EQ(s_seen_imm, 7u);
  EXPECT_EQ(runtime_thumb_alu_immediate(0x08001238u, 9u), 9u);
  g_runtime_alu_imm_hook = nullptr;
}

TEST(GeneratedAbi, InlineDefinitionsReadTheCpu) {
  const uint32_t saved = g_cpu.cpsr;
  g_cpu.cpsr = CPSR_Z_BIT | CPSR_T_BIT;
  EXPECT_EQ(cpsr_c(), 0u);
  g_cpu.cpsr |= 1u << 29;
  EXPECT_EQ(cpsr_c(), 1u);
  EXPECT_EQ(CPSR_N_BIT, 1u << 31);
  EXPECT_EQ(CPSR_Z_BIT, 1u << 30);
  EXPECT_EQ(CPSR_T_BIT, 1u << 5);
  EXPECT_EQ(static_cast<uint32_t>(RUNTIME_TRACE_BRANCH), 5u);
  EXPECT_EQ(static_cast<uint32_t>(RUNTIME_TRACE_MEM_WRITE), 4u);
  g_cpu.cpsr = saved;
}

// The text's call-stack names (the inline push and return test) leave the
// stack, its high-water mark and the trace ring as the full routines do,
// also where a push raises the mark, before the trace ring's stop
// switches are read and under a floor (an interrupt handler's).
TEST(GeneratedAbi, InlineCallStackMatchesTheFullRoutines) {
  struct Step {
    bool push;
    uint32_t pc;
    int floor_below_top = -1;  // >= 0: set the floor that many entries below the top instead
  };
  const Step steps[] = {{true, 0x08000101u},  {true, 0x08000201u},  {false, 0x08000200u}, {true, 0x08000301u},
                        {true, 0x08000401u},  {false, 0x08000400u}, {false, 0x08000998u}, {true, 0x08000501u},
                        {true, 0x08000601u},  {true, 0x08000701u},  {false, 0x08000700u}, {false, 0x08000600u},
                        {false, 0x08000500u}, {true, 0x08000801u},  {false, 0u, 1},       {false, 0x08000300u},
                        {false, 0x08000800u}, {false, 0u, 0},       {false, 0x08000300u}, {false, 0u, 2},
                        {false, 0x08000300u}, {false, 0x08000100u}};
  struct Seen {
    std::vector<uint32_t> depths, high_waters;
    std::vector<int> returned;
    std::vector<RuntimeTraceEvent> events;
  };
  const uint32_t high_before = runtime_call_high_water();
  const auto run = [&](bool inline_paths) {
    Seen seen;
    runtime_arm_reset();
    runtime_call_stack_restore(nullptr, 0);
    runtime_call_floor_set(0);
    // Depths from the mark reached before, so that the first run raises it.
    for (uint32_t i = 0; i < high_before; ++i) (runtime_call_push_return)(0x09000000u + 2u * i);
    for (const Step& step : steps) {
      g_cpu.R[0] = step.pc;
      if (step.floor_below_top >= 0) {
        runtime_call_floor_set(runtime_call_depth() - static_cast<uint32_t>(step.floor_below_top));
      } else if (step.push) {
        if (inline_paths) runtime_call_push_return(step.pc);
        else (runtime_call_push_return)(step.pc);
      } else {
        seen.returned.push_back(inline_paths ? runtime_call_should_return(step.pc)
                                             : (runtime_call_should_return)(step.pc));
      }
      seen.depths.push_back(runtime_call_depth());
      seen.high_waters.push_back(runtime_call_high_water());
    }
    seen.events.resize(runtime_trace_count());
    seen.events.resize(runtime_trace_copy(seen.events.data(), static_cast<uint32_t>(seen.events.size())));
    return seen;
  };
  const Seen inlined = run(true), full = run(false);
  uint32_t deepest = 0;
  for (size_t i = 0; i < inlined.depths.size(); ++i) {
    deepest = std::max(deepest, inlined.depths[i]);
    EXPECT_EQ(inlined.high_waters[i], std::max(high_before, deepest)) << "step " << i;
  }
  EXPECT_EQ(deepest, high_before + 5u);
  EXPECT_EQ(inlined.depths, full.depths);
  // Under a floor one entry below the top only the top returns, under one
  // at the top nothing does, and with the floor at the bottom again the
  // rest return.
  EXPECT_EQ(inlined.returned, (std::vector<int>{1, 1, 0, 1, 1, 1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(inlined.returned, full.returned);
  ASSERT_EQ(inlined.events.size(), full.events.size());
  for (size_t i = 0; i < inlined.events.size(); ++i) {
    const RuntimeTraceEvent& a = inlined.events[i];
    const RuntimeTraceEvent& b = full.events[i];
    EXPECT_TRUE(a.seq == b.seq && a.cycles == b.cycles && a.kind == b.kind && a.pc == b.pc && a.cpsr == b.cpsr &&
                a.addr == b.addr && a.value == b.value && a.aux == b.aux && a.r0 == b.r0 && a.lr == b.lr)
        << "event " << i;
  }
  runtime_call_floor_set(0);
  runtime_call_stack_restore(nullptr, 0);
}

// The text's tick and yield calls are generated code's inline fast paths.
#define AS_TEXT(x) #x
#define EXPANDED(x) AS_TEXT(x)
TEST(GeneratedAbi, TickAndYieldGoThroughTheFastPaths) {
  EXPECT_STREQ(EXPANDED(runtime_tick(_cyc)), "runtime_tick_generated(_cyc)");
  EXPECT_STREQ(EXPANDED(runtime_should_yield()), "runtime_should_yield_generated()");
}

}  // namespace
