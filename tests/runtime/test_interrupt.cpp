// Interrupt entry as a nested dispatch loop (nesting, Thumb, the iret marker,
// the abandon rule, the restart exit, forced interpretation, the IRQ log) and
// SWI entry through the high-level hook or the SVC vector.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/io_registers.h"
#include "runtime/trace.h"
#include "support/runtime_console.h"

using test_support::RuntimeConsole;

namespace {

// `irq_vector` fills the arrays by run index for the first four runs, while `runs` keeps counting
// past them. The two `after_inner` fields change only when `nest` is set, once the inner interrupt
// has returned.
struct HandlerLog {
  int runs = 0;
  uint32_t entry_cpsr[4] = {};
  uint32_t entry_r13[4] = {};
  uint32_t entry_r14[4] = {};
  uint32_t entry_depth[4] = {};
  bool nest = false;
  uint32_t after_inner_r13 = 0;
  uint32_t after_inner_depth = 0;
} s_log;

// IF bits are cleared by writing ones, so writing back the value just read drops the requests that
// were pending at that moment. Without this the same request would still be pending once the
// handler returned.
void acknowledge() { bus_write_u16(gba::kIoBase + gba::kIf, bus_read_u16(gba::kIoBase + gba::kIf)); }

// The IRQ vector: records how it was entered; with `nest` set, the first run
// saves LR and SPSR, re-enables interrupts and takes a second interrupt
// before returning, as a nesting handler does.
void irq_vector() {
  const int i = s_log.runs++;
  if (i < 4) {
    s_log.entry_cpsr[i] = g_cpu.cpsr;
    s_log.entry_r13[i] = g_cpu.R[13];
    s_log.entry_r14[i] = g_cpu.R[14];
    s_log.entry_depth[i] = g_runtime_irq_depth;
  }
  // The entry test finds 0x100 and 0x10C back in these two registers, which shows that the
  // interrupt entry restores them, as this handler never does.
  g_cpu.R[0] = 0xDEAD0000u + i;  // handlers may clobber r0-r3 and r12
  g_cpu.R[12] = 0xDEAD1200u;
  acknowledge();
  if (s_log.nest && i == 0) {
    // The inner interrupt arrives in IRQ mode and overwrites both R14 and the IRQ bank's SPSR.
    // Without these copies the outer return would go back into the handler instead of to the
    // interrupted guest code.
    const uint32_t lr = g_cpu.R[14], spsr = g_cpu.spsr_bank[2];
    g_cpu.cpsr &= ~CPSR_I_BIT;
    gba::GbaBus* bus = current_bus();
    bus->io.raise_irq(0x4);
    // The inner entry takes its return address from here, so the nested run sees R14 = 0x140 + 4 =
    // 0x144.
    g_cpu.R[15] = 0x00000140;  // somewhere in the handler
    runtime_tick(1);
    s_log.after_inner_r13 = g_cpu.R[13];
    s_log.after_inner_depth = g_runtime_irq_depth;
    // Interrupts are masked again before LR and SPSR are put back, so none can overwrite them
    // ahead of the return that uses them.
    g_cpu.cpsr |= CPSR_I_BIT;
    g_cpu.R[14] = lr;
    g_cpu.spsr_bank[2] = spsr;
  }
  // R14 holds the interrupted address plus 4: 0x08000108 - 4 resumes at 0x08000104.
  runtime_exception_return(g_cpu.R[14] - 4);
}

uint64_t s_spin_steps = 0;
// R15 is left at the vector's own address, so the dispatch loop finds this function again and
// `s_spin_steps` counts dispatches exactly.
void spinning_vector() {
  ++s_spin_steps;
  g_cpu.R[1] = 0x11111111;  // the handler never returns
  g_cpu.R[15] = 0x18;
}

// Leaves by a restart request instead of an exception return. The value in R2 is a marker: if it
// survives, the interrupt exit did not restore the scratch registers.
void restarting_vector() {
  g_cpu.R[2] = 0x22222222;
  g_cpu.R[15] = 0x08000000;
  runtime_should_yield();
}

int s_svc_runs = 0;
// Touches no CPU state, so a test can inspect after `runtime_swi` exactly what the SVC entry set
// up.
void svc_vector() { ++s_svc_runs; }

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    s_log = HandlerLog{};
    s_spin_steps = 0;
    s_svc_runs = 0;
    use_vector(irq_vector);
  }
  void TearDown() override { test_support::reset_runtime_state(); }
  // Rebuilds the table with the SVC vector at 0x08 and `fn` at 0x18. The runtime is given a
  // pointer into `bios.entries`, so the table is a fixture member and has to be registered again
  // after every rebuild.
  void use_vector(void (*fn)(void)) {
    bios = test_support::FakeTable{};
    bios.add(0x08, false, svc_vector);
    bios.add(0x18, false, fn);
    runtime_dispatch_set_tables(nullptr, 0, bios.entries.data(), static_cast<uint32_t>(bios.entries.size()));
  }
  // User-mode guest with distinct registers and banked stacks.
  void user_state(uint32_t pc, bool thumb) {
    // Mode 0x10 is user mode with interrupts enabled. 0x60000000 sets Z and C, so a test can tell
    // whether the flags survive entry and return.
    g_cpu.cpsr = 0x10 | (thumb ? CPSR_T_BIT : 0) | 0x60000000;
    // Each value names its register, for example R12 = 0x10C, so a swapped or lost register shows
    // in the failure output.
    for (int r = 0; r < 15; ++r) g_cpu.R[r] = 0x100 + r;
    g_cpu.r13_bank[2] = 0x03007FA0;
    g_cpu.r13_bank[3] = 0x03007FE0;
    g_cpu.R[15] = pc;
  }
  test_support::FakeTable bios;
};

TEST_F(Interrupt, EntryFromArmRunsTheHandlerAndRestoresScratchRegisters) {
  RuntimeConsole c;
  user_state(0x08000104, false);
  c.pend_irq(0x1, 0x1);
  runtime_tick(1);
  ASSERT_EQ(s_log.runs, 1);
  EXPECT_EQ(s_log.entry_cpsr[0], 0x60000092u) << "IRQ mode, I set, ARM, flags kept";
  EXPECT_EQ(s_log.entry_r13[0], 0x03007FA0u);
  EXPECT_EQ(s_log.entry_r14[0], 0x08000108u);
  EXPECT_EQ(s_log.entry_depth[0], 1u);
  EXPECT_EQ(g_cpu.cpsr, 0x60000010u);
  EXPECT_EQ(g_cpu.R[15], 0x08000104u);
  EXPECT_EQ(g_cpu.R[0], 0x100u);
  EXPECT_EQ(g_cpu.R[12], 0x10Cu);
  EXPECT_EQ(g_cpu.R[13], 0x10Du);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  IrqLogEntry last[1];
  ASSERT_EQ(irq_log_copy(last, 1), 1u);
  EXPECT_EQ(last[0].src, 0x1u);
  // The log keeps the plain interrupted address, without the 4 that R14 carries.
  EXPECT_EQ(last[0].ret, 0x08000104u);
  EXPECT_EQ(last[0].cpsr, 0x60000010u);
}

TEST_F(Interrupt, EntryFromThumbIsArmAndTheReturnRestoresThumb) {
  RuntimeConsole c;
  user_state(0x08000202, true);
  c.pend_irq(0x3, 0x2);
  runtime_tick(1);
  ASSERT_EQ(s_log.runs, 1);
  EXPECT_EQ(s_log.entry_cpsr[0] & CPSR_T_BIT, 0u);
  // R14 is the interrupted address plus 4 in Thumb as well (0x08000202 + 4), so one handler ending
  // in `R14 - 4` serves both instruction sets.
  EXPECT_EQ(s_log.entry_r14[0], 0x08000206u);
  EXPECT_EQ(g_cpu.cpsr & CPSR_T_BIT, CPSR_T_BIT);
  EXPECT_EQ(g_cpu.R[15], 0x08000202u);
  IrqLogEntry last[1];
  ASSERT_EQ(irq_log_copy(last, 1), 1u);
  EXPECT_EQ(last[0].src, 0x2u) << "IE AND IF";
}

TEST_F(Interrupt, NestedInterruptKeepsTheStackAndEndsAtItsOwnDepth) {
  RuntimeConsole c;
  user_state(0x08000300, false);
  s_log.nest = true;
  c.pend_irq(0x5, 0x1);
  // The maximum is a high-water mark that earlier interrupts may already have raised, hence a
  // comparison with the larger of the old value and 2.
  const uint64_t max_before = g_runtime_irq_max_depth;
  runtime_tick(1);
  ASSERT_EQ(s_log.runs, 2);
  EXPECT_EQ(s_log.entry_depth[1], 2u);
  EXPECT_EQ(s_log.entry_r13[1], s_log.entry_r13[0]) << "already in IRQ mode: no bank swap";
  EXPECT_EQ(s_log.entry_r14[1], 0x00000144u) << "ret + 4 of the handler's own instruction";
  EXPECT_EQ(s_log.after_inner_depth, 1u) << "the inner loop ended at depth 2; the outer one goes on";
  EXPECT_EQ(s_log.after_inner_r13, s_log.entry_r13[0]);
  EXPECT_GE(g_runtime_irq_max_depth, std::max<uint64_t>(max_before, 2));
  EXPECT_EQ(g_cpu.cpsr, 0x60000010u);
  EXPECT_EQ(g_cpu.R[15], 0x08000300u);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
}

TEST_F(Interrupt, HandlerThatNeverReturnsIsAbandonedAfterFourMillionSteps) {
  RuntimeConsole c;
  use_vector(spinning_vector);
  user_state(0x08000400, false);
  c.pend_irq(0x1, 0x1);
  runtime_call_floor_set(0);
  // With one return address on the call stack, a floor that the interrupt raised and left behind
  // would differ from the 0 checked below.
  runtime_call_push_return(0x08000500);
  testing::internal::CaptureStderr();
  runtime_irq(0x08000400);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s_spin_steps, kIrqAbandonSteps);
  const std::string line =
      "runtime_irq: handler at depth 1 did not iret after 4000000 dispatches (R15=0x00000018, cpsr=0x60000092) "
      "\xE2\x80\x94 abandoning\n";
  EXPECT_EQ(err.compare(0, line.size(), line), 0) << err.substr(0, 200);
  // Searching from offset 1 skips the copy already matched at the start, so a hit would be a
  // second message.
  EXPECT_EQ(err.find(line, 1), std::string::npos) << "printed once";
  EXPECT_EQ(g_cpu.R[1], 0x101u) << "scratch registers restored";
  EXPECT_EQ(g_cpu.R[0], 0x100u);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  EXPECT_EQ(g_runtime_call_floor, 0u) << "floor restored";
  // No exception return ran, so nothing copied the SPSR back into the CPSR.
  EXPECT_EQ((g_cpu.cpsr & CPSR_MODE_MASK), ARM_MODE_IRQ) << "continues in the mode the handler left";
}

TEST_F(Interrupt, RestartFromTheHandlerLeavesAtOnceWithoutRestoringRegisters) {
  RuntimeConsole c;
  use_vector(restarting_vector);
  user_state(0x08000600, false);
  runtime_call_floor_set(0);
  runtime_call_push_return(0x08000700);
  c.pend_irq(0x1, 0x1);
  testing::internal::CaptureStderr();
  runtime_tick(1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_runtime_restart_pc, 0x08000000u);
  EXPECT_EQ(g_cpu.R[2], 0x22222222u);
  EXPECT_EQ(g_runtime_irq_depth, 0u);
  EXPECT_EQ(g_runtime_call_floor, 0u);
  // The request outlives the interrupt: the caller is still told to yield, and the restart address
  // can then be fetched.
  EXPECT_TRUE(runtime_should_yield());
  EXPECT_EQ(runtime_take_restart_pc(), 0x08000000u);
}

int s_interp_steps = 0;
// Stands in for the interpreter and ends the interrupt on its third step with the same `R14 - 4`
// return as `irq_vector`. The loop must therefore notice the return after exactly three steps.
void count_interp_step() {
  ++s_interp_steps;
  if (s_interp_steps == 3) runtime_exception_return(g_cpu.R[14] - 4);
}

TEST_F(Interrupt, ForcedInterpretationStepsThroughTheInterpreterSlot) {
  RuntimeConsole c;
  user_state(0x08000800, false);
  s_interp_steps = 0;
  g_runtime_force_interp_all = 1;
  g_runtime_interp_step = count_interp_step;
  c.pend_irq(0x1, 0x1);
  runtime_tick(1);
  EXPECT_EQ(s_interp_steps, 3);
  EXPECT_EQ(s_log.runs, 0) << "nothing was dispatched";
  EXPECT_EQ(g_cpu.R[15], 0x08000800u);
}

// `answer` is the hook's return value: 1 means the call was handled, 0 sends it on to the SVC
// vector.
struct SwiCall {
  int calls = 0;
  uint8_t number = 0, comment = 0;
  int answer = 1;
} s_swi;

int swi_hook(uint8_t number, uint8_t comment) {
  ++s_swi.calls;
  s_swi.number = number;
  s_swi.comment = comment;
  return s_swi.answer;
}

TEST_F(Interrupt, SwiHookArgumentsInThumbAndArm) {
  RuntimeConsole c;
  g_runtime_swi_hook = swi_hook;
  // A Thumb immediate has 8 bits and serves as both number and comment. An ARM one carries the
  // number in bits 16 to 23 and the comment in the low byte, so 0x0500FF gives 0x05 and 0xFF.
  const struct {
    bool thumb;
    uint32_t imm;
    uint8_t number, comment;
  } cases[] = {
      {true, 0x0B, 0x0B, 0x0B},
      {false, 0x0B0000, 0x0B, 0x00},
      {false, 0x0500FF, 0x05, 0xFF},
      {true, 0xFF, 0xFF, 0xFF},
  };
  for (const auto& k : cases) {
    s_swi = SwiCall{};
    user_state(0x08000902, k.thumb);
    const uint32_t cpsr = g_cpu.cpsr;
    runtime_swi(k.imm);
    EXPECT_EQ(s_swi.calls, 1);
    EXPECT_EQ(s_swi.number, k.number) << std::hex << k.imm;
    EXPECT_EQ(s_swi.comment, k.comment) << std::hex << k.imm;
    EXPECT_EQ(g_cpu.R[15], 0x08000902u) << "continuation left in R15";
    EXPECT_EQ(g_cpu.cpsr, cpsr);
    EXPECT_EQ(s_svc_runs, 0);
  }
}

TEST_F(Interrupt, SwiWithoutHookEntersSvcModeAtTheVector) {
  // A missing hook and a hook that answers 0 must end in the same SVC entry. The state is reset in
  // each pass because the clock is compared with an absolute 3.
  for (const bool declined : {false, true}) {
    test_support::reset_runtime_state();
    s_svc_runs = 0;
    use_vector(irq_vector);
    RuntimeConsole c;
    s_swi = SwiCall{};
    s_swi.answer = 0;
    if (declined) g_runtime_swi_hook = swi_hook;
    user_state(0x08000A04, false);
    runtime_swi(0x060000);
    EXPECT_EQ(s_swi.calls, declined ? 1 : 0);
    EXPECT_EQ(g_cpu.cpsr, 0x60000093u);
    EXPECT_EQ(g_cpu.R[14], 0x08000A04u);
    EXPECT_EQ(g_cpu.R[13], 0x03007FE0u);
    EXPECT_EQ(g_cpu.spsr_bank[3], 0x60000010u);
    EXPECT_EQ(g_runtime_clock, 3u);
    EXPECT_EQ(s_svc_runs, 1);
    EXPECT_EQ(g_cpu.R[15], 8u);
  }
}

int handled_hook(uint8_t, uint8_t) { return 1; }

// The SWI log is switched on once per process, so this runs in a fresh one.
void swi_and_print_log() {
  test_support::reset_runtime_state();
  RuntimeConsole c;
  // This word is what the log reports in its last column, `iwflags`.
  c.bus->write32(0x03007FF8, 0x00002001);
  g_runtime_swi_hook = handled_hook;
  g_cpu.cpsr = 0x3F;  // system mode, Thumb
  g_cpu.R[0] = 1;
  g_cpu.R[1] = 2;
  g_cpu.R[2] = 3;
  g_cpu.R[14] = 0x08000201;
  g_cpu.R[15] = 0x08000204;
  runtime_swi(0x05);
  const std::string path = "/tmp/ashgrove_swi_log_" + std::to_string(getpid()) + ".csv";
  swi_log_save(path.c_str());
  std::FILE* f = std::fopen(path.c_str(), "r");
  char text[512] = {};
  if (f) {
    (void)std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
  }
  std::remove(path.c_str());
  // Exit tests match their pattern against the child's stderr, so the saved CSV is copied there
  // before the process ends with code 0.
  std::fprintf(stderr, "%s", text);
  std::exit(0);
}

TEST(SwiLog, RecordsTheCallWithTheIwramInterruptFlags) {
  // The threadsafe style runs the test binary anew for the child, which inherits the variable set
  // below and so starts with the log switched on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QUILLON_SWI_LOG", "1", 1);
  EXPECT_EXIT(swi_and_print_log(), ::testing::ExitedWithCode(0),
              "seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n0,0,5,0x08000204,0x00000001,0x00000002,0x00000003,"
              "0x08000201,0x00002001\n");
  unsetenv("QUILLON_SWI_LOG");
}

TEST(InterruptDeathTest, NestingDepthLimitStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With a limit of 1 the very first interrupt already reaches it, so no nesting is needed to
  // trigger the stop.
  setenv("QUILLON_ABORT_ON_IRQ_DEPTH", "1", 1);
  EXPECT_DEATH(
      {
        test_support::reset_runtime_state();
        g_cpu.cpsr = 0x10;
        runtime_irq(0x08000100);
      },
      "runtime_irq: nesting depth 1 reached \\(entries=[0-9]+\\) ret=0x08000100 cpsr=0x00000010");
  unsetenv("QUILLON_ABORT_ON_IRQ_DEPTH");
}

}  // namespace
