// The interpreter bridge on a published console: where a bridged run stops
// (the caller's return address, LR, a static entry in the current mode, a
// mod function), the call-return stack afterwards, SWIs met on the way, the
// fatal paths, the single force step, and guest programs run through
// dispatch with no native code to the pure interpreter's end state.
#include "runtime/interp_bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "console/bios_image.h"
#include "console/io_registers.h"
#include "runtime/file_io.h"
#include "runtime/insn_trace.h"
#include "runtime/miss_report.h"
#include "runtime/profile.h"
#include "runtime/trace.h"
#include "support/flat_bus.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "tools/function_hooks.h"

namespace {

using test_support::FakeTable;
using test_support::RuntimeConsole;

struct NativeCall {
  int id;
  uint32_t r15;
};
std::vector<NativeCall> g_natives;

template <int Id>
void native() {
  g_natives.push_back({Id, g_cpu.R[15]});
}

// POSIX extended regex of a literal text, for death-test messages.
std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

constexpr uint32_t kCode = 0x02000000;  // guest code is placed in EWRAM

class Bridge : public ::testing::Test {
 protected:
  std::unique_ptr<RuntimeConsole> console;
  FakeTable table;

  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    console.reset();  // its destructor unpublishes the bus
    test_support::reset_runtime_state();
    console = std::make_unique<RuntimeConsole>();
    dispatch_miss_clear();
    runtime_arm_reset();
    g_natives.clear();
    g_runtime_mem_read_hook = nullptr;
  }
  void TearDown() override {
    console.reset();
    test_support::reset_runtime_state();
    g_runtime_mem_read_hook = nullptr;
    dispatch_miss_clear();
  }

  gba::GbaBus& bus() { return *console->bus; }
  void arm(uint32_t addr, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      bus().write32(addr, w);
      addr += 4;
    }
  }
  void thumb(uint32_t addr, std::initializer_list<uint16_t> halves) {
    for (uint16_t h : halves) {
      bus().write16(addr, h);
      addr += 2;
    }
  }
  // Entries must be added in ascending PC order.
  void install() { runtime_dispatch_set_tables(table.entries.data(), table.entries.size(), nullptr, 0); }
  void set_thumb(bool on) {
    if (on) g_cpu.cpsr |= CPSR_T_BIT;
    else g_cpu.cpsr &= ~CPSR_T_BIT;
  }
  const DispatchMissRecord* record(uint32_t pc) {
    auto it = dispatch_miss_records().find(pc);
    return it == dispatch_miss_records().end() ? nullptr : &it->second;
  }
};

TEST_F(Bridge, InsideACallRunsToTheCallersReturnAddressPastNativeCode) {
  arm(kCode, {0xE3A00001,    // mov r0, #1
              0xE2800001,    // add r0, r0, #1      (has native code)
              0xEA000000,    // b 0x02000010
              0xE3A00063,    // mov r0, #99         (skipped)
              0xE12FFF1E});  // bx lr               (has native code)
  table.add(kCode + 4, false, native<1>);
  table.add(kCode + 0x10, false, native<2>);
  install();
  runtime_call_push_return(0x08000100);
  runtime_call_push_return(0x08000200);
  g_cpu.R[14] = 0x08000200;

  runtime_dispatch(kCode);

  EXPECT_TRUE(g_natives.empty());
  EXPECT_EQ(g_cpu.R[15], 0x08000200u);
  EXPECT_EQ(g_cpu.R[0], 2u);
  ASSERT_EQ(runtime_call_depth(), 1u);  // the entry the bridged code returned through is gone
  EXPECT_EQ(runtime_call_stack_data()[0], 0x08000100u);
  ASSERT_NE(record(kCode), nullptr);
  EXPECT_EQ(record(kCode)->bridged, 1u);
  EXPECT_EQ(record(kCode)->insns, 4u);
  EXPECT_EQ(interpreted_insn_count(), 4u);
}

TEST_F(Bridge, AtTopLevelStopsAtLrOrTheFirstStaticEntryOfTheCurrentMode) {
  struct Case {
    const char* name;
    std::vector<uint32_t> arm_words;  // at kCode
    std::vector<uint16_t> thumb_halves;  // at kCode + 8
    uint32_t stop;
    bool ends_in_thumb;
    uint64_t steps;
  };
  const Case cases[] = {
      {"no static entry on the way: LR", {0xE3A00001, 0xE12FFF1E}, {}, 0x02000100, false, 2},
      {"static ARM entry before LR", {0xE3A00001, 0xEA000001, 0, 0, 0xE3A00063}, {}, kCode + 0x10, false, 2},
      // add r1, pc, #1; bx r1 -> Thumb at kCode + 8, where only an ARM entry
      // exists; the Thumb entry at kCode + 10 ends it.
      {"entry of the other mode is passed", {0xE28F1001, 0xE12FFF11}, {0x2005, 0x2006}, kCode + 0xA, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    uint32_t at = kCode;
    for (uint32_t w : c.arm_words) arm(at, {w}), at += 4;
    at = kCode + 8;
    for (uint16_t h : c.thumb_halves) thumb(at, {h}), at += 2;
    table.entries.clear();
    table.add(kCode + 8, false, native<1>);
    table.add(kCode + 0xA, true, native<2>);
    table.add(kCode + 0x10, false, native<3>);
    install();
    g_cpu.R[14] = 0x02000100;

    runtime_dispatch(kCode);

    EXPECT_TRUE(g_natives.empty());
    EXPECT_EQ(g_cpu.R[15], c.stop);
    EXPECT_EQ((g_cpu.cpsr & CPSR_T_BIT) != 0, c.ends_in_thumb);
    EXPECT_EQ(interpreted_insn_count(), c.steps);
    EXPECT_EQ(runtime_call_depth(), 0u);
    TearDown();
  }
}

int claim_code_start(uint32_t pc, int) { return pc == kCode; }

TEST_F(Bridge, ALoopBackToTheStartKeepsBridgingEvenWithAnEntryThere) {
  arm(kCode, {0xE2500001,    // subs r0, r0, #1
              0x1AFFFFFD,    // bne kCode
              0xEA000000,    // b kCode + 0x10
              0, 0});
  table.add(kCode, false, native<1>);
  table.add(kCode + 0x10, false, native<2>);
  install();
  runtime_set_force_interp_hook(claim_code_start);  // code changed by a mod: run it interpreted
  g_cpu.R[0] = 3;
  g_cpu.R[14] = 0x02000100;

  runtime_dispatch(kCode);

  EXPECT_TRUE(g_natives.empty());
  EXPECT_EQ(g_cpu.R[15], kCode + 0x10);
  EXPECT_EQ(g_cpu.R[0], 0u);
  EXPECT_EQ(interpreted_insn_count(), 7u);
  // Not a miss: the top-level bridge still creates the record, with no miss counted.
  ASSERT_NE(record(kCode), nullptr);
  EXPECT_EQ(record(kCode)->bridged, 0u);
  EXPECT_EQ(record(kCode)->thumb, 0u);
  EXPECT_EQ(record(kCode)->insns, 7u);
}

struct SwiSeen {
  int calls = 0;
  uint32_t r15 = 0;
  uint8_t number = 0;
  uint32_t push = 0;  // non-zero: the handler leaves this return entry behind
} g_swi;

int swi_hook(uint8_t number, uint8_t) {
  ++g_swi.calls;
  g_swi.r15 = g_cpu.R[15];
  g_swi.number = number;
  if (g_swi.push) runtime_call_push_return(g_swi.push);
  return 1;
}

TEST_F(Bridge, InsideAnIrqHandlerOnlyAStaticEntryEndsItAndTheStackIsCutToItsEntryDepth) {
  arm(kCode, {0xE3A00001,    // mov r0, #1
              0xEAFFFFFF,    // b kCode + 8 (the top entry: ignored inside the handler)
              0xEF050000,    // swi 5 (its handler leaves a return entry behind)
              0xEA000002,    // b kCode + 0x1C
              0, 0, 0,
              0xE3A00063});
  table.add(kCode + 0x1C, false, native<1>);
  install();
  runtime_call_push_return(0x08000100);
  runtime_call_push_return(kCode + 8);
  g_runtime_irq_depth = 1;
  g_runtime_swi_hook = swi_hook;
  g_swi = SwiSeen{};
  g_swi.push = 0x08000300;

  runtime_dispatch(kCode);

  EXPECT_EQ(g_swi.calls, 1);
  EXPECT_EQ(g_cpu.R[15], kCode + 0x1C);
  ASSERT_EQ(runtime_call_depth(), 2u);
  EXPECT_EQ(runtime_call_stack_data()[0], 0x08000100u);
  EXPECT_EQ(runtime_call_stack_data()[1], kCode + 8);
  EXPECT_TRUE(g_natives.empty());
}

TEST_F(Bridge, ASwiLeavesR15AtTheNextInstructionBeforeEntry) {
  struct Case {
    bool thumb;
    uint32_t expected_r15;
    uint8_t number;
  };
  for (const Case& c : {Case{false, kCode + 4, 6}, Case{true, kCode + 2, 7}}) {
    SCOPED_TRACE(c.thumb ? "thumb" : "arm");
    SetUp();
    if (c.thumb) thumb(kCode, {0xDF07, 0x4770});    // swi 7; bx lr
    else arm(kCode, {0xEF060000, 0xE12FFF1E});      // swi 6; bx lr
    g_runtime_swi_hook = swi_hook;
    g_swi = SwiSeen{};
    set_thumb(c.thumb);
    g_cpu.R[14] = 0x02000100 | (c.thumb ? 1u : 0u);

    runtime_dispatch(kCode);

    EXPECT_EQ(g_swi.calls, 1);
    EXPECT_EQ(g_swi.r15, c.expected_r15);
    EXPECT_EQ(g_swi.number, c.number);
    EXPECT_EQ(g_cpu.R[15], 0x02000100u);
    EXPECT_EQ(interpreted_insn_count(), 2u);
    TearDown();
  }
}

int mod_replacement(uint32_t, int, GbaCpuState* cpu) {
  cpu->R[0] += 10;
  cpu->R[15] = cpu->R[14];
  return 1;
}

TEST_F(Bridge, AModFunctionAtAnUncompiledPcRunsWhenReachedAndEndsTheBridge) {
  ASSERT_EQ(register_function_hook("bridge-test-mod", kCode + 8, 0, mod_replacement), 1);
  ASSERT_EQ(set_function_hook_enabled("bridge-test-mod", 1), 1);
  arm(kCode, {0xE3A00001,    // mov r0, #1
              0xEAFFFFFF,    // b kCode + 8 (the hooked routine)
              0xE3A00063});  // mov r0, #99 (replaced by the mod)
  runtime_call_push_return(0x08000100);
  runtime_call_push_return(0x08000200);
  g_cpu.R[14] = 0x08000200;

  EXPECT_EQ(dispatch_miss(kCode), 1);

  set_function_hook_enabled("bridge-test-mod", 0);
  EXPECT_EQ(g_cpu.R[0], 11u);
  EXPECT_EQ(g_cpu.R[15], 0x08000200u);
  EXPECT_EQ(runtime_call_depth(), 1u);
  EXPECT_EQ(interpreted_insn_count(), 2u);
}

TEST_F(Bridge, ACallerGivenBudgetThatRunsOutReturnsZeroAndChangesNoCounter) {
  arm(kCode, {0xEAFFFFFE});  // b .
  runtime_call_push_return(0x08000100);
  EXPECT_EQ(self_heal_bridge(kCode, 0, 0, 5), 0);
  EXPECT_EQ(g_cpu.R[15], kCode);
  EXPECT_EQ(interpreted_insn_count(), 0u);
  EXPECT_EQ(runtime_call_depth(), 1u);
}

// A main loop that never reaches a hand-over point, with no native caller
// to return to, goes back to the runner when the yield check asks (here at
// the first VBlank, with no host callback installed), as generated code
// does, instead of running into the instruction budget.
TEST_F(Bridge, AtTopLevelReturnsWhenTheYieldCheckAsks) {
  arm(kCode, {0xEAFFFFFE});  // b . at top level with LR elsewhere: never a hand-over point
  g_cpu.R[14] = 0x02000100;
  runtime_dispatch(kCode);
  EXPECT_EQ(g_cpu.R[15], kCode);
  EXPECT_EQ(g_vblank_starts, 1u);
  const DispatchMissRecord* r = record(kCode);
  ASSERT_NE(r, nullptr);
  // 160 lines of 1232 cycles at 3 cycles per pass of the branch.
  EXPECT_EQ(r->insns, (160u * 1232u + 2u) / 3u);
  EXPECT_EQ(interpreted_insn_count(), r->insns);
}

TEST_F(Bridge, InsideACallOverTheDefaultBudgetStopsTheProgram) {
  arm(kCode, {0xEAFFFFFE});  // b . inside a call: the caller's return address never comes
  runtime_call_push_return(0x08000100);
  EXPECT_DEATH(runtime_dispatch(kCode),
               literal("runtime_arm: SELF-HEAL bridge for 0x02000000 exceeded 200000000 instructions without "
                       "returning to stop_pc=0x08000100 (current pc=0x02000000). Aborting rather than spinning "
                       "silently.\n"));
}

// The decoders mark every encoding they cannot place as undefined, so the
// interpreter's "not implemented" answer is not reachable from guest bytes;
// both answers share one path here.
struct BadOp {
  uint32_t word;
  const char* what;
};
const BadOp kBadOps[] = {
    {0xEE000000, "Undefined"},  // coprocessor data operation
    {0xE7F000F0, "Undefined"},  // the architecturally undefined space
};

TEST_F(Bridge, AnOpTheInterpreterCannotRunStopsWithTheBridgesMessage) {
  for (const BadOp& op : kBadOps) {
    SCOPED_TRACE(op.what);
    arm(kCode, {0xE3A00001, op.word});
    g_cpu.R[14] = 0x02000100;
    EXPECT_DEATH(runtime_dispatch(kCode),
                 literal(std::string("runtime_arm: SELF-HEAL bridge hit interpreter ") + op.what +
                         " at pc=0x02000004 while bridging dispatch miss 0x02000000. The reference interpreter "
                         "cannot execute this op; add its lowering in src/armv4t/interpreter.\n"));
  }
}

TEST_F(Bridge, AnOpTheInterpreterCannotRunStopsTheForceStepWithItsMessage) {
  for (const BadOp& op : kBadOps) {
    SCOPED_TRACE(op.what);
    arm(kCode, {op.word});
    g_cpu.R[15] = kCode;
    EXPECT_DEATH(force_interp_step(),
                 literal(std::string("runtime_arm: FORCE-INTERP hit interpreter ") + op.what +
                         " at pc=0x02000000. The reference interpreter cannot execute this op; add its lowering "
                         "in src/armv4t/interpreter.\n"));
  }
}

TEST_F(Bridge, WithoutAConsoleTheForceStepDoesNothingAndTheBridgeStops) {
  console.reset();
  g_cpu.R[15] = kCode;
  g_cpu.R[0] = 7;
  const GbaCpuState before = g_cpu;
  force_interp_step();
  EXPECT_EQ(std::memcmp(&before, &g_cpu, sizeof g_cpu), 0);
  EXPECT_DEATH(runtime_dispatch(kCode),
               literal("runtime_arm: bridge interpret for pc=0x02000000 with no active bus — cannot bridge.\n"));
}

int g_read_hook_calls = 0;
int replace_reads(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* out) {
  ++g_read_hook_calls;
  *out = 0x1234;
  return 1;
}

TEST_F(Bridge, OnlyTheForceStepsDataAccessesReachTheReadHook) {
  arm(kCode, {0xE5921000,    // ldr r1, [r2]
              0xE12FFF1E});  // bx lr
  arm(0x02000800, {0xCAFEF00D});
  g_runtime_mem_read_hook = replace_reads;
  g_read_hook_calls = 0;

  g_cpu.R[2] = 0x02000800;
  g_cpu.R[15] = kCode;
  force_interp_step();
  EXPECT_EQ(g_read_hook_calls, 1);
  EXPECT_EQ(g_cpu.R[1], 0x1234u);
  EXPECT_EQ(g_cpu.R[15], kCode + 4);

  g_read_hook_calls = 0;
  g_cpu.R[14] = 0x02000100;
  runtime_dispatch(kCode);
  EXPECT_EQ(g_read_hook_calls, 0);
  EXPECT_EQ(g_cpu.R[1], 0xCAFEF00Du);
  EXPECT_EQ(g_cpu.R[15], 0x02000100u);
}

TEST_F(Bridge, TheForceStepChargesTheInstructionAndLeavesTheProbeLabelAtGen) {
  arm(kCode, {0xE0000291});  // mul r0, r1, r2: 1 + one multiplier byte
  g_cpu.R[1] = 3;
  g_cpu.R[2] = 5;
  g_cpu.R[15] = kCode;
  const uint64_t before = g_runtime_clock;
  force_interp_step();
  EXPECT_EQ(g_cpu.R[0], 15u);
  EXPECT_EQ(g_runtime_clock - before, 2u);
  EXPECT_STREQ(g_cycprobe_source, "gen");
}

int g_vector_calls = 0;
void vector_hook(uint32_t pc) {
  ++g_vector_calls;
  g_cpu.R[15] = pc + 0x100;
}
int claim_all(uint32_t, int) { return 1; }
int decline_mod(uint32_t, int, GbaCpuState*) { return 0; }
int take_mod(uint32_t, int, GbaCpuState* cpu) {
  cpu->R[15] = 0x02000100;
  return 1;
}

TEST_F(Bridge, TheForceStepAsksTheModHookTheYieldCheckAndTheVectorHookFirst) {
  arm(kCode, {0xE3A00005});  // mov r0, #5
  struct Case {
    const char* name;
    void (*setup)();
    bool executes;
    uint32_t r15_after;
  };
  const Case cases[] = {
      {"plain", [] {}, true, kCode + 4},
      {"a mod function handles the entry",
       [] {
         register_function_hook("force-step-mod", kCode, 0, take_mod);
         set_function_hook_enabled("force-step-mod", 1);
       },
       false, 0x02000100},
      {"a declining mod function",
       [] {
         register_function_hook("force-step-decline", kCode, 0, decline_mod);
         set_function_hook_enabled("force-step-decline", 1);
       },
       true, kCode + 4},
      {"the yield check asks to return", [] { runtime_set_stop_request(1); }, false, kCode},
      // The PC is claimed as changed code: the yield check's stale-code trap
      // must not stop the path that runs it.
      {"claimed by the force-interp hook", [] { runtime_set_force_interp_hook(claim_all); }, true, kCode + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_cpu.R[0] = 0;
    g_cpu.R[15] = kCode;
    c.setup();
    force_interp_step();
    EXPECT_EQ(g_cpu.R[0], c.executes ? 5u : 0u);
    EXPECT_EQ(g_cpu.R[15], c.r15_after);
    EXPECT_EQ(g_runtime_no_stale_check, 0u);
    set_function_hook_enabled("force-step-mod", 0);
    set_function_hook_enabled("force-step-decline", 0);
    runtime_set_stop_request(0);
    runtime_set_force_interp_hook(nullptr);
  }

  // A BIOS PC goes to the vector hook when one is installed (no BIOS image).
  g_runtime_bios_vector_hook = vector_hook;
  g_vector_calls = 0;
  g_cpu.R[15] = 0x18;
  force_interp_step();
  EXPECT_EQ(g_vector_calls, 1);
  EXPECT_EQ(g_cpu.R[15], 0x118u);
  g_runtime_bios_vector_hook = nullptr;
}

TEST_F(Bridge, AForceStepThatHaltsInTheBiosRefreshesTheBiosLatch) {
  BiosImage bios;
  const uint32_t words[] = {0xE5C10000,  // 0x100: strb r0, [r1] (HALTCNT)
                            0xE1A00000, 0xE3A01001, 0xE3A02002, 0xE3A03003};
  std::memcpy(bios.data + 0x100, words, sizeof words);
  bios.loaded = true;
  bus().bios = &bios;
  g_cpu.R[0] = 0;
  g_cpu.R[1] = gba::kIoBase + gba::kHaltcnt;
  g_cpu.R[15] = 0x100;
  force_interp_step();
  ASSERT_TRUE(bus().io.halted);
  EXPECT_EQ(g_cpu.R[15], 0x104u);
  EXPECT_EQ(bus().cpu_in_bios, 1u);
  EXPECT_EQ(bus().bios_latch, bus().open_bus_value(0x104, 0));
  EXPECT_NE(bus().open_bus_value(0x104, 0), bus().open_bus_value(0x100, 0));
  bus().bios = nullptr;
}

// A batch of force steps ends where the single step would leave its common
// path, with the guest, the clock and the step count where the same steps
// one by one leave them.
TEST_F(Bridge, ABatchOfForceStepsEndsAsTheSameStepsOneByOne) {
  // A counting loop storing to EWRAM, then a store to HALTCNT.
  arm(kCode, {0xE3A00000,    // mov r0, #0
              0xE2800001,    // loop: add r0, r0, #1
              0xE5820000,    // str r0, [r2]
              0xE350000A,    // cmp r0, #10
              0x1AFFFFFB,    // bne loop
              0xE5C10000,    // strb r0, [r1] (halts)
              0xE3A03001});  // mov r3, #1
  const uint32_t halt_pc = kCode + 20;
  const auto start = [&] {
    bus().io.halted = 0;
    runtime_generated_gates_refresh();
    g_cpu.R[0] = g_cpu.R[3] = 0;
    g_cpu.R[1] = gba::kIoBase + gba::kHaltcnt;
    g_cpu.R[2] = 0x02000800;
    g_cpu.R[15] = kCode;
    g_runtime_force_interp_all = 1;
  };
  struct Case {
    const char* name;
    bool hook_at_halt;  // a mod function owns the halting store's PC
    uint8_t quit;
    uint64_t steps;
    uint32_t r15_after;
  };
  const Case cases[] = {
      {"runs to the halt", false, 0, 42, halt_pc + 4},
      {"stops before a mod function's entry", true, 0, 41, halt_pc},
      {"a quit request stops it before the first", false, 1, 0, kCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hook_at_halt) {
      register_function_hook("batch-stop", halt_pc, 0, decline_mod);
      set_function_hook_enabled("batch-stop", 1);
    }
    start();
    const uint64_t clock0 = g_runtime_clock;
    uint64_t reference_steps = 0;
    while (reference_steps < c.steps) {
      force_interp_step();
      ++reference_steps;
    }
    const GbaCpuState reference = g_cpu;
    const uint64_t reference_cycles = g_runtime_clock - clock0;

    start();
    const uint64_t clock1 = g_runtime_clock;
    uint64_t steps = 0, frame_after = 0;
    const uint64_t frame = 77;
    const ForceInterpRunCounters counters{&steps, &frame_after, &frame, &c.quit};
    EXPECT_EQ(force_interp_run(counters), c.steps);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(frame_after, c.steps ? frame : 0u);
    EXPECT_EQ(g_cpu.R[15], c.r15_after);
    EXPECT_EQ(std::memcmp(&reference, &g_cpu, sizeof g_cpu), 0);
    EXPECT_EQ(g_runtime_clock - clock1, reference_cycles);
    EXPECT_EQ(bus().read32(0x02000800), c.steps ? 10u : 0u);
    EXPECT_EQ(bus().io.halted != 0, c.steps == 42);
    set_function_hook_enabled("batch-stop", 0);
    bus().write32(0x02000800, 0);
  }
  // Not a fully interpreted run: nothing runs.
  start();
  g_runtime_force_interp_all = 0;
  uint64_t steps = 0, frame_after = 0;
  const uint64_t frame = 0;
  const uint8_t quit = 0;
  EXPECT_EQ(force_interp_run({&steps, &frame_after, &frame, &quit}), 0u);
  EXPECT_EQ(g_cpu.R[15], kCode);
}

// Each condition that ends a batch, set through its setter by host code
// running inside one instruction (here a read hook on a load), ends the
// batch right after that instruction: where the single step would have
// stopped at its next yield check or entry check.
struct BatchStop {
  const char* name;
  void (*set)();
  void (*clear)();
};
const BatchStop* g_batch_stop = nullptr;
int g_batch_stop_reads = 0;
int set_stop_at_third_read(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
  if (++g_batch_stop_reads == 3) g_batch_stop->set();
  return 0;
}

TEST_F(Bridge, EachStopConditionSetByItsSetterEndsTheBatchAfterThatInstruction) {
  arm(kCode, {0xE3A00000,    // mov r0, #0
              0xE2800001,    // loop: add r0, r0, #1
              0xE5924000,    // ldr r4, [r2]   (the read hook sets the condition on the third pass)
              0xE350000A,    // cmp r0, #10
              0x1AFFFFFB,    // bne loop
              0xE5C10000,    // strb r0, [r1] (halts)
              0xE3A03001});  // mov r3, #1
  static const BatchStop kStops[] = {
      {"stop request", [] { runtime_set_stop_request(1); }, [] { runtime_set_stop_request(0); }},
      {"stop PC", [] { runtime_set_stop_pc(kCode + 0x14); }, [] { runtime_set_stop_pc(0); }},
      {"unwind request", [] { runtime_request_unwind(); }, [] { runtime_clear_unwind_request(); }},
      {"excursion request", [] { runtime_set_excursion_request(1); }, [] { runtime_set_excursion_request(0); }},
      {"instruction trace", [] { runtime_set_insn_trace(1); }, [] { runtime_set_insn_trace(0); }},
      {"force-interpret hook", [] { runtime_set_force_interp_hook(claim_all); },
       [] { runtime_set_force_interp_hook(nullptr); }},
      {"a mod function at the next PC",
       [] {
         register_function_hook("batch-next", kCode + 0xC, 0, decline_mod);
         set_function_hook_enabled("batch-next", 1);
       },
       [] { set_function_hook_enabled("batch-next", 0); }},
  };
  for (const BatchStop& stop : kStops) {
    SCOPED_TRACE(stop.name);
    bus().io.halted = 0;
    runtime_generated_gates_refresh();
    g_cpu.R[0] = g_cpu.R[3] = g_cpu.R[4] = 0;
    g_cpu.R[1] = gba::kIoBase + gba::kHaltcnt;
    g_cpu.R[2] = 0x02000800;
    bus().write32(0x02000800, 0x5EED);
    g_cpu.R[15] = kCode;
    g_runtime_force_interp_all = 1;
    // The full check settles the frame markers and the watchdog's start.
    runtime_should_yield();
    ASSERT_EQ(g_runtime_fast.gen_yield, 0u);
    g_batch_stop = &stop;
    g_batch_stop_reads = 0;
    g_runtime_mem_read_hook = set_stop_at_third_read;
    uint64_t steps = 0, frame_after = 0;
    const uint64_t frame = 5;
    const uint8_t quit = 0;
    // mov, two whole passes of four, then the add and the load of the third.
    EXPECT_EQ(force_interp_run({&steps, &frame_after, &frame, &quit}), 11u);
    EXPECT_EQ(steps, 11u);
    EXPECT_EQ(frame_after, frame);
    EXPECT_EQ(g_cpu.R[15], kCode + 0xC);
    EXPECT_EQ(g_cpu.R[0], 3u);
    EXPECT_EQ(g_cpu.R[4], 0x5EEDu);
    EXPECT_FALSE(bus().io.halted);
    g_runtime_mem_read_hook = nullptr;
    stop.clear();
  }
}

// The batch keeps the entry-hook filter's answer per PC: a hook switched on
// at a PC it has already run (after another hook moved the filter before)
// still stops the next batch there.
TEST_F(Bridge, AHookSwitchedOnAtAPcTheBatchHasRunStopsItThere) {
  arm(kCode, {0xE3A00000,    // mov r0, #0
              0xE2800001,    // loop: add r0, r0, #1
              0xE350000A,    // cmp r0, #10
              0x1AFFFFFC,    // bne loop
              0xE5C10000});  // strb r0, [r1] (halts)
  register_function_hook("batch-elsewhere", kCode + 0x400, 0, decline_mod);
  set_function_hook_enabled("batch-elsewhere", 1);
  const auto run = [&] {
    bus().io.halted = 0;
    runtime_generated_gates_refresh();
    g_cpu.R[0] = 0;
    g_cpu.R[1] = gba::kIoBase + gba::kHaltcnt;
    g_cpu.R[15] = kCode;
    g_runtime_force_interp_all = 1;
    runtime_should_yield();  // settles the frame markers and the watchdog's start
    uint64_t steps = 0, frame_after = 0;
    const uint64_t frame = 1;
    const uint8_t quit = 0;
    return force_interp_run({&steps, &frame_after, &frame, &quit});
  };
  EXPECT_EQ(run(), 32u);  // mov, ten passes of three, the halting store
  EXPECT_TRUE(bus().io.halted);
  register_function_hook("batch-loop", kCode + 4, 0, decline_mod);
  set_function_hook_enabled("batch-loop", 1);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(g_cpu.R[15], kCode + 4);
  set_function_hook_enabled("batch-elsewhere", 0);
  set_function_hook_enabled("batch-loop", 0);
}

// Host code that runs inside an instruction of the batch (here a read hook,
// which sends every read through the memory routines) sees in g_cpu the
// registers and CPSR as that instruction found them, as it does under the
// steps one by one: a block load's second read included, after its first
// has loaded a register.
std::vector<GbaCpuState> g_read_snapshots;
int snapshot_read(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) {
  g_read_snapshots.push_back(g_cpu);
  return 0;
}

TEST_F(Bridge, HostCodeInsideABatchedInstructionSeesTheRegistersItStartsFrom) {
  thumb(kCode, {0x2000,    // movs r0, #0
                0x3001,    // loop: adds r0, #1
                0x6814,    // ldr r4, [r2]
                0xCB60,    // ldmia r3!, {r5, r6}
                0x2805,    // cmp r0, #5
                0xD1FA,    // bne loop
                0x7008,    // strb r0, [r1] (halts)
                0x2701});  // movs r7, #1
  const auto start = [&] {
    bus().io.halted = 0;
    runtime_generated_gates_refresh();
    for (uint32_t i = 0; i < 12; ++i) bus().write32(0x02000900 + 4 * i, 0x100 + i);
    bus().write32(0x02000800, 0x5EED);
    g_cpu.R[0] = g_cpu.R[4] = g_cpu.R[5] = g_cpu.R[6] = g_cpu.R[7] = 0;
    g_cpu.R[1] = gba::kIoBase + gba::kHaltcnt;
    g_cpu.R[2] = 0x02000800;
    g_cpu.R[3] = 0x02000900;
    g_cpu.R[15] = kCode;
    set_thumb(true);
    g_runtime_force_interp_all = 1;
    g_read_snapshots.clear();
    g_runtime_mem_read_hook = snapshot_read;
  };
  start();
  uint64_t reference_steps = 0;
  while (!bus().io.halted) {
    force_interp_step();
    ASSERT_LT(++reference_steps, 100u);
  }
  const GbaCpuState reference = g_cpu;
  const std::vector<GbaCpuState> reference_snapshots = g_read_snapshots;
  ASSERT_EQ(reference_snapshots.size(), 15u);  // five passes of a load and a two-word block load
  EXPECT_EQ(reference.R[0], 5u);
  EXPECT_EQ(reference.R[6], 0x109u);

  start();
  uint64_t steps = 0, frame_after = 0;
  const uint64_t frame = 3;
  const uint8_t quit = 0;
  EXPECT_EQ(force_interp_run({&steps, &frame_after, &frame, &quit}), reference_steps);
  EXPECT_EQ(std::memcmp(&reference, &g_cpu, sizeof g_cpu), 0);
  ASSERT_EQ(g_read_snapshots.size(), reference_snapshots.size());
  for (size_t i = 0; i < reference_snapshots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::memcmp(&reference_snapshots[i], &g_read_snapshots[i], sizeof(GbaCpuState)), 0);
    EXPECT_EQ(g_read_snapshots[i].R[15], kCode + (i % 3 == 0 ? 4u : 6u));
  }
  set_thumb(false);
}

// Guest programs run through dispatch with no native code at all (only a
// stand-in at `done`, where the program parks) end as under the interpreter.
struct Program {
  const char* name;
  bool needs_swi_vector;
};

class BridgeProgram : public Bridge, public ::testing::WithParamInterface<Program> {};

TEST_P(BridgeProgram, RunsThroughTheBridgeToThePureInterpretersEndState) {
  const Program& p = GetParam();
  const std::string path = test_support::rom_path(p.name);
  test_support::FlatBus flat;
  ASSERT_TRUE(flat.load_rom(path));
  auto symbols = test_support::read_symbols(test_support::rom_path(p.name, ".sym"));
  ASSERT_TRUE(symbols.count("done"));
  BiosImage bios;
  if (p.needs_swi_vector) {
    ASSERT_TRUE(symbols.count("swi_handler"));
    flat.poke32(0x08, 0xE59FF018);  // ldr pc, [pc, #0x18] -> the word at 0x28
    flat.poke32(0x28, symbols["swi_handler"]);
    const uint32_t vector[2] = {0xE59FF018, symbols["swi_handler"]};
    std::memcpy(bios.data + 0x08, &vector[0], 4);
    std::memcpy(bios.data + 0x28, &vector[1], 4);
    bios.loaded = true;
    bus().bios = &bios;
  }

  armv4t::CpuState reference = test_support::power_on_state();
  const test_support::GuestRun run = test_support::run_guest(reference, flat, 2'000'000);
  ASSERT_TRUE(run.halted);

  std::vector<uint8_t> rom = read_file_bytes(path, nullptr);
  ASSERT_FALSE(rom.empty());
  bus().rom = rom.data();
  bus().rom_size = rom.size();
  bus().mapper.configure(rom.data(), rom.size());
  const uint32_t done = symbols["done"];
  table.add(done, false, native<1>);
  table.add(done, true, native<2>);
  install();
  armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);

  runtime_dispatch(0x080000C0);

  GbaCpuState expected{};
  armv4t::cpu_from_interp(reference, expected);
  EXPECT_EQ(g_cpu.R[15], done);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g_cpu.R[i], expected.R[i]) << "r" << i;
  EXPECT_EQ(g_cpu.cpsr, expected.cpsr);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(g_cpu.r13_bank[i], expected.r13_bank[i]) << "bank " << i;
    EXPECT_EQ(g_cpu.r14_bank[i], expected.r14_bank[i]) << "bank " << i;
    EXPECT_EQ(g_cpu.spsr_bank[i], expected.spsr_bank[i]) << "bank " << i;
  }
  for (uint32_t a = 0; a < gba::GbaBus::kIwramSize; a += 4)
    ASSERT_EQ(bus().read32(0x03000000 + a), flat.peek32(0x03000000 + a)) << std::hex << "IWRAM 0x" << a;
  for (uint32_t a = 0; a < 0x1000; a += 4)
    ASSERT_EQ(bus().read32(0x02000000 + a), flat.peek32(0x02000000 + a)) << std::hex << "EWRAM 0x" << a;
  // Everything but the parking place was interpreted: the entry (and the
  // SWI vector) missed, each instruction counted once.
  EXPECT_TRUE(g_natives.empty());
  EXPECT_EQ(interpreted_insn_count(), run.steps);
  ASSERT_NE(record(0x080000C0), nullptr);
  EXPECT_EQ(record(0x080000C0)->bridged, 1u);
  EXPECT_EQ(dispatch_miss_count(), p.needs_swi_vector ? 2u : 1u);
  bus().bios = nullptr;
  bus().rom = nullptr;
  bus().mapper.configure(nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(GuestPrograms, BridgeProgram,
                         ::testing::Values(Program{"selfcheck", true}, Program{"interp_thumb_copy", false},
                                           Program{"interp_multiply", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
