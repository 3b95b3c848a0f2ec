// Generated code of tests/roms/codegen_branches.s, made at build time, run
// against the runtime's dispatch and call-return stack. The clock and the
// yield check are scripted here: the yield check records every instruction
// that passes it and answers true at a chosen check, the tick adds up the
// cycles. The build routes the generated code's calls of runtime_tick,
// runtime_should_yield and runtime_idle_backedge to these stand-ins (by
// compile definitions of this program), so the runtime's own clock can link
// beside them. The reference interpreter runs the same code from the same
// program image for the expected instruction sequence and cycle totals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "runtime/call_stack.h"
#include "runtime/dispatch.h"
#include "runtime/generated_abi.h"
#include "runtime/symbols.h"
#include "runtime/trace.h"
#include "support/flat_bus.h"
#include "support/guest_run.h"
#include "tools/function_hooks.h"

extern "C" {
extern const DispatchEntry g_codegen_branches_dispatch_table[];
extern const uint32_t g_codegen_branches_dispatch_table_count;
}

namespace {

struct Script {
  uint64_t checks = 0;
  uint64_t yield_at = 0;  // the check (1-based) that answers true; 0 never
  uint64_t cycles = 0;
  std::vector<uint32_t> passed;  // R15 at every check that answered false
  std::vector<uint32_t> idle;    // loop heads offered to idle elision
  std::map<uint32_t, int> entries;  // entry observer calls per function
};
Script s_script;

void observe_entry(uint32_t pc) { ++s_script.entries[pc]; }

}  // namespace

// Stand-ins for the clock and the yield check, for this test program only
// (the names are renamed by the build, see the top).
extern "C" {
void runtime_tick(uint32_t cycles) { s_script.cycles += cycles; }
bool runtime_should_yield(void) {
  if (++s_script.checks == s_script.yield_at) return true;
  s_script.passed.push_back(g_cpu.R[15]);
  return false;
}
void runtime_idle_backedge(uint32_t loop_pc) { s_script.idle.push_back(loop_pc); }
}

namespace {

std::map<std::string, uint32_t>& symbols() {
  static std::map<std::string, uint32_t> s = test_support::read_symbols(test_support::rom_path("codegen_branches", ".sym"));
  return s;
}
uint32_t sym(const char* name) {
  const auto it = symbols().find(name);
  EXPECT_NE(it, symbols().end()) << name;
  return it == symbols().end() ? 0 : it->second & ~1u;
}

class GeneratedBranches : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_dispatch_set_tables(g_codegen_branches_dispatch_table, g_codegen_branches_dispatch_table_count, nullptr,
                                0);
    runtime_call_truncate(0);
    g_cpu = GbaCpuState{};
    g_cpu.cpsr = 0x1F;  // system mode, ARM, flags clear
    g_runtime_resume_pc = 0;
    g_runtime_fn_entry_hook = observe_entry;
    s_script = Script{};
  }
  void TearDown() override {
    g_runtime_fn_entry_hook = nullptr;
    runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
    runtime_call_truncate(0);
  }

  // One step of the host runner: dispatch R15 with the call-return base
  // recorded, and drop what an unwind left on the call-return stack.
  void run_until_check(uint64_t check) {
    s_script.yield_at = check;
    g_runtime_call_base = runtime_call_depth();
    runtime_dispatch(g_cpu.R[15]);
    runtime_call_truncate(g_runtime_call_base);
  }
  void start_at(uint32_t pc, bool thumb) {
    g_cpu.R[15] = pc;
    if (thumb) g_cpu.cpsr |= CPSR_T_BIT;
  }
};

// The reference: the interpreter over the same image. `passed` leaves out
// NV instructions, which generated code runs without a yield check.
struct Reference {
  std::vector<uint32_t> passed;
  std::vector<uint64_t> cycles_before;  // cycles spent before passed[i] ran
};

Reference interpret(uint32_t pc, bool thumb, uint32_t flags, size_t checked_steps) {
  test_support::FlatBus bus;
  EXPECT_TRUE(bus.load_rom(test_support::rom_path("codegen_branches")));
  armv4t::CpuState st = test_support::power_on_state();
  st.r[15] = pc;
  st.flags = static_cast<uint8_t>(flags | (thumb ? armv4t::kFlagT : 0));
  st.thumb = thumb;
  Reference ref;
  uint64_t cycles = 0;
  for (size_t guard = 0; ref.passed.size() < checked_steps && guard < 100000; ++guard) {
    const uint32_t at = st.r[15];
    armv4t::DecodedInsn d;
    if (st.thumb) {
      const uint32_t w = bus.peek32(at & ~3u);
      d = armv4t::decode_thumb(static_cast<uint16_t>((at & 2u) ? w >> 16 : w), at);
    } else {
      d = armv4t::decode_arm(bus.peek32(at), at);
    }
    if (d.cond != 15) {
      ref.passed.push_back(at);
      ref.cycles_before.push_back(cycles);
    }
    int c = 1;
    const armv4t::StepStatus status = armv4t::interpret_step(st, bus, d, &c);
    EXPECT_TRUE(status == armv4t::StepStatus::Continue || status == armv4t::StepStatus::Branched) << std::hex << at;
    cycles += static_cast<uint64_t>(c);
  }
  return ref;
}

std::vector<RuntimeTraceEvent> dispatch_events() {
  std::vector<RuntimeTraceEvent> all(kRuntimeTraceCapacity);
  all.resize(runtime_trace_copy(all.data(), kRuntimeTraceCapacity));
  std::vector<RuntimeTraceEvent> out;
  for (const RuntimeTraceEvent& e : all)
    if (e.kind == RUNTIME_TRACE_DISPATCH) out.push_back(e);
  return out;
}

bool dispatched(const std::vector<RuntimeTraceEvent>& events, uint64_t after_seq, uint32_t pc) {
  for (const RuntimeTraceEvent& e : events)
    if (e.seq > after_seq && e.pc == pc) return true;
  return false;
}

uint32_t last_seq() {
  RuntimeTraceEvent e;
  return runtime_trace_copy(&e, 1) ? e.seq : 0;
}

// A yield at every instruction k of the ARM program: R15 names that
// instruction, the cycles so far are the interpreter's, and the next
// dispatch resumes exactly there, repeating nothing.
TEST_F(GeneratedBranches, YieldAtAnyInstructionResumesThere) {
  constexpr size_t kTotal = 24;
  const Reference ref = interpret(sym("arm_main"), false, 0, kTotal);
  ASSERT_EQ(ref.passed.size(), kTotal);
  EXPECT_EQ(ref.passed[0], sym("arm_main"));
  EXPECT_EQ(ref.passed[2], sym("arm_leaf") + 4);  // the leaf's BX; its NV word has no check
  for (size_t k = 1; k < kTotal; ++k) {
    SetUp();
    start_at(sym("arm_main"), false);
    run_until_check(k);
    EXPECT_EQ(g_cpu.R[15], ref.passed[k - 1]) << "k=" << k;
    EXPECT_EQ(s_script.cycles, ref.cycles_before[k - 1]) << "k=" << k;
    EXPECT_EQ(runtime_call_depth(), 0u) << "k=" << k;
    const std::vector<uint32_t> first = s_script.passed;
    s_script.checks = 0;
    s_script.passed.clear();
    run_until_check(kTotal - (k - 1) + 1);
    std::vector<uint32_t> all = first;
    all.insert(all.end(), s_script.passed.begin(), s_script.passed.end());
    EXPECT_EQ(all, ref.passed) << "k=" << k;
  }
}

TEST_F(GeneratedBranches, ReturningCalleeGoesOnInTheCaller) {
  start_at(sym("arm_main"), false);
  const uint32_t before = last_seq();
  const uint32_t after_leaf = sym("arm_main") + 8;
  // Stop at the instruction after the first call: the leaf has returned.
  run_until_check(4);
  ASSERT_EQ(g_cpu.R[15], after_leaf);
  EXPECT_EQ(g_cpu.R[14], after_leaf);
  // The return was native: nobody dispatched the return address.
  EXPECT_FALSE(dispatched(dispatch_events(), before, after_leaf));
  EXPECT_EQ(runtime_call_depth(), 0u);
  EXPECT_EQ(s_script.entries[sym("arm_leaf")], 1);
}

TEST_F(GeneratedBranches, YieldingCalleeCancelsAndTheCallerResumesAtItsLabel) {
  start_at(sym("arm_main"), false);
  const uint32_t yielder_bx = sym("arm_yielder") + 8;
  const uint32_t after_call = sym("arm_main") + 12;
  // checks: main b, main bl, leaf bx, main bl, yielder bx (yields).
  s_script.yield_at = 5;
  g_runtime_call_base = runtime_call_depth();
  runtime_dispatch(g_cpu.R[15]);
  ASSERT_EQ(g_cpu.R[15], yielder_bx);
  // The call site dropped its return address before unwinding.
  EXPECT_EQ(runtime_call_depth(), g_runtime_call_base);
  runtime_call_truncate(g_runtime_call_base);

  const uint32_t before = last_seq();
  s_script.checks = 0;
  s_script.passed.clear();
  run_until_check(3);
  // The callee resumed at its label, its return missed the call-return
  // stack and dispatched the return address, where the caller resumed.
  ASSERT_GE(s_script.passed.size(), 2u);
  EXPECT_EQ(s_script.passed[0], yielder_bx);
  EXPECT_EQ(s_script.passed[1], after_call);
  EXPECT_TRUE(dispatched(dispatch_events(), before, after_call));
  EXPECT_EQ(g_cpu.R[15], after_call + 4);
  EXPECT_EQ(s_script.entries[sym("arm_yielder")], 1);  // once, at the first entry only
}

TEST_F(GeneratedBranches, LoopBackToTheEntryRunsTheEntryHooksOnce) {
  start_at(sym("arm_loop"), false);
  run_until_check(21);  // 20 passes of the loop's branch
  EXPECT_EQ(g_cpu.R[15], sym("arm_loop") + 4);
  EXPECT_EQ(s_script.entries[sym("arm_loop")], 1);
  EXPECT_EQ(s_script.idle, std::vector<uint32_t>(20, sym("arm_loop")));
  const Reference ref = interpret(sym("arm_loop"), false, 0, 21);
  EXPECT_EQ(s_script.cycles, ref.cycles_before[20]);
}

// arm_outer calls arm_saver, which keeps lr in r12, calls the counted loop
// and returns with BX r12; then arm_outer loops back to its entry.
TEST_F(GeneratedBranches, ReturnThroughACopyOfTheReturnAddress) {
  constexpr size_t kChecks = 2 * 15 + 1;  // two passes of arm_outer, then stop
  const Reference ref = interpret(sym("arm_outer"), false, 0, kChecks);
  start_at(sym("arm_outer"), false);
  const uint32_t before = last_seq();
  run_until_check(kChecks);
  EXPECT_EQ(s_script.passed, std::vector<uint32_t>(ref.passed.begin(), ref.passed.end() - 1));
  EXPECT_EQ(g_cpu.R[15], ref.passed.back());
  EXPECT_EQ(s_script.cycles, ref.cycles_before.back());
  // Both BX returns (lr in the counter, r12 in the saver) were native: the
  // generated code dispatched nothing at all.
  EXPECT_FALSE(dispatched(dispatch_events(), before, sym("arm_saver") + 8));
  EXPECT_FALSE(dispatched(dispatch_events(), before, sym("arm_outer") + 4));
  EXPECT_EQ(runtime_call_depth(), 0u);
  // The counted loop is offered to idle elision on each of its 4 back-edges
  // per pass; arm_outer's loop holds a call and is not.
  EXPECT_EQ(s_script.idle, std::vector<uint32_t>(8, sym("arm_counter") + 4));
  EXPECT_EQ(s_script.entries[sym("arm_outer")], 1);
  EXPECT_EQ(s_script.entries[sym("arm_counter")], 2);
  EXPECT_EQ(g_cpu.R[0], 0u);
}

// arm_leaf carries the mod-hook check. A hook that handles it replaces the
// whole function: no instruction of it runs, nothing is charged, and the
// caller goes on when the hook left R15 at the return address.
int s_hook_calls = 0;
int handle_leaf(uint32_t pc, int thumb, GbaCpuState* cpu) {
  ++s_hook_calls;
  EXPECT_EQ(pc, sym("arm_leaf"));
  EXPECT_EQ(thumb, 0);
  cpu->R[15] = cpu->R[14];
  return 1;
}

TEST_F(GeneratedBranches, HandledModHookReplacesTheFunction) {
  ASSERT_EQ(register_function_hook("codegen_branches_leaf", sym("arm_leaf"), 0, handle_leaf), 1);
  ASSERT_EQ(set_function_hook_enabled("codegen_branches_leaf", 1), 1);
  s_hook_calls = 0;
  start_at(sym("arm_main"), false);
  run_until_check(3);  // main b, main bl, then the instruction after the call
  set_function_hook_enabled("codegen_branches_leaf", 0);
  EXPECT_EQ(s_hook_calls, 1);
  EXPECT_EQ(s_script.passed, (std::vector<uint32_t>{sym("arm_main"), sym("arm_main") + 4}));
  EXPECT_EQ(g_cpu.R[15], sym("arm_main") + 8);
  EXPECT_EQ(s_script.cycles, 3u + 3u);  // the two branches of main only
  EXPECT_EQ(s_script.entries.count(sym("arm_leaf")), 0u);
  EXPECT_EQ(runtime_call_depth(), 0u);
}

// A resume value that names none of the function's labels starts it at its
// entry and is cleared.
TEST_F(GeneratedBranches, StaleResumeValueStartsAtTheEntry) {
  const DispatchEntry* e = dispatch_find(g_codegen_branches_dispatch_table, g_codegen_branches_dispatch_table_count,
                                         sym("arm_loop"), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reentry, 0);
  start_at(sym("arm_loop"), false);
  g_runtime_resume_pc = sym("arm_main") + 4;
  s_script.yield_at = 2;
  e->fn();
  EXPECT_EQ(g_runtime_resume_pc, 0u);
  EXPECT_EQ(s_script.entries[sym("arm_loop")], 1);
  EXPECT_EQ(s_script.passed, std::vector<uint32_t>{sym("arm_loop") + 4});
  EXPECT_EQ(g_cpu.R[15], sym("arm_loop") + 4);
}

TEST_F(GeneratedBranches, FunctionNamesAreTheCodeSymbols) {
  char want[32];
  std::snprintf(want, sizeof want, "gf_afunc_%08X", sym("arm_yielder"));
  uint32_t offset = 99;
  const char* name = symbol_lookup_code(sym("arm_yielder") + 8, &offset);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, want);
  EXPECT_EQ(offset, 8u);
  std::snprintf(want, sizeof want, "gf_tfunc_%08X", sym("thumb_spin"));
  name = symbol_lookup_code(sym("thumb_spin"), nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, want);
}

TEST_F(GeneratedBranches, ThumbCallsLoopsAndSelfBranchMatchTheInterpreter) {
  struct Case {
    const char* what;
    uint32_t cpsr_flags;   // CPSR flag bits for generated code
    uint8_t interp_flags;  // the same for the interpreter
    size_t checks;
  };
  const Case cases[] = {
      {"Z set: the BEQ loops back to the entry", CPSR_Z_BIT, armv4t::kFlagZ, 13},
      {"Z clear: on to the branch to itself", 0, 0, 9},
  };
  for (const Case& c : cases) {
    SetUp();
    const Reference ref = interpret(sym("thumb_main"), true, c.interp_flags, c.checks);
    g_cpu.cpsr |= c.cpsr_flags;
    start_at(sym("thumb_main"), true);
    // The branch to itself returns to the runner each pass, so dispatch
    // until the scripted check is reached, as the runner would.
    s_script.yield_at = c.checks;
    for (int step = 0; step < 20 && s_script.checks < c.checks; ++step) {
      g_runtime_call_base = runtime_call_depth();
      runtime_dispatch(g_cpu.R[15]);
      runtime_call_truncate(g_runtime_call_base);
    }
    std::vector<uint32_t> expected(ref.passed.begin(), ref.passed.end() - 1);
    EXPECT_EQ(s_script.passed, expected) << c.what;
    EXPECT_EQ(g_cpu.R[15], ref.passed.back()) << c.what;
    EXPECT_EQ(s_script.cycles, ref.cycles_before.back()) << c.what;
    EXPECT_NE(g_cpu.cpsr & CPSR_T_BIT, 0u) << c.what;
    EXPECT_EQ(s_script.entries[sym("thumb_main")], 1) << c.what;
    EXPECT_EQ(g_cpu.R[14], (sym("thumb_main") + 4) | 1u) << c.what;
  }
}

}  // namespace
