// The header for generated code against the runtime's own declarations: both
// are included in this one unit, so a name declared with another type or
// signature fails to compile here. The runtime's headers come first: with
// GENERATED_ABI_FAST_PATHS, as in units of generated functions, the header
// ends by turning the tick and yield names into their inline fast paths.
// Names whose runtime side is not written yet (the
// codegen-gap stop) are checked once their header exists and is included.
#include <gtest/gtest.h>

#include <type_traits>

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

// The text's tick and yield calls are generated code's inline fast paths.
#define AS_TEXT(x) #x
#define EXPANDED(x) AS_TEXT(x)
TEST(GeneratedAbi, TickAndYieldGoThroughTheFastPaths) {
  EXPECT_STREQ(EXPANDED(runtime_tick(_cyc)), "runtime_tick_generated(_cyc)");
  EXPECT_STREQ(EXPANDED(runtime_should_yield()), "runtime_should_yield_generated()");
}

}  // namespace
