// The yield check: per-frame work in place or by unwinding, the present-in-
// place depth limit, deferred unwind requests, the restart from inside an
// interrupt, stop PC, halt, stale-code trap, BIOS latch, and the hang
// watchdog with its report files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console/io_registers.h"
#include "runtime/code_mod.h"
#include "runtime/insn_trace.h"
#include "runtime/trace.h"
#include "support/runtime_console.h"
#include "support/temp_folder.h"

using test_support::RuntimeConsole;

namespace {

// What run_hardware does at a VBlank start, without running a whole frame.
void new_frame() {
  // The frame counter is how a check learns that a new frame began. The tests write such state
  // directly, so the refresh follows to let the next check take it into account.
  ++g_vblank_starts;
  runtime_yield_refresh_fast();
}

// The addresses differ but are never looked up; the tests only watch the depth of the call stack.
void push_calls(uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) runtime_call_push_return(0x08001000 + 4 * i);
}

// The runtime's state is global, so it is reset on both sides of a test: leftovers of an earlier
// one cannot change the result, and nothing leaks into the next.
class Yield : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    // An ordinary cartridge address; the expected messages below print it as pc=0x08000400.
    g_cpu.R[15] = 0x08000400;
  }
  void TearDown() override { test_support::reset_runtime_state(); }
};

TEST_F(Yield, WithoutVblankCallbackEveryNewFrameUnwindsToTheBase) {
  RuntimeConsole c;
  g_cpu.cpsr = 0x10;
  runtime_yield_refresh_fast();
  EXPECT_FALSE(runtime_should_yield());
  push_calls(6);
  // The unwind cuts the stack down to this base and no further, so six calls become two.
  g_runtime_call_base = 2;
  new_frame();
  EXPECT_TRUE(runtime_should_yield());
  EXPECT_EQ(runtime_call_depth(), 2u);
  EXPECT_FALSE(runtime_should_yield()) << "once per frame";
  new_frame();
  // The inline form must give the same answer for a new frame as the plain one.
  EXPECT_TRUE(runtime_should_yield_inline());
}

TEST_F(Yield, VblankCallbackRunsInPlaceBelowTheDepthLimitAndUnwindsAbove) {
  RuntimeConsole c;
  int calls = 0;
  runtime_set_vblank_callback([&] {
    ++calls;
    return false;
  });
  push_calls(10);
  new_frame();
  // At depth 10 the callback does the frame's work in place. It returns false, so the guest goes
  // on with its calls untouched.
  EXPECT_FALSE(runtime_should_yield());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(runtime_call_depth(), 10u);

  testing::internal::CaptureStderr();
  // Depth 600 is over the limit of 512, so each frame still runs the callback but then unwinds to
  // the base, here 0. The stack is refilled each round because the unwind emptied it.
  for (int frame = 0; frame < 9; ++frame) {
    runtime_call_truncate(0);
    push_calls(600);
    new_frame();
    EXPECT_TRUE(runtime_should_yield());
    EXPECT_EQ(runtime_call_depth(), 0u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  // One call in place plus nine from the loop; only the nine count as depth unwinds.
  EXPECT_EQ(calls, 10);
  EXPECT_EQ(g_runtime_present_in_place_unwinds, 9u);
  std::string expected;
  // Messages come only when the count reaches a power of two, so nine unwinds print four lines and
  // the ninth is silent.
  for (int count : {1, 2, 4, 8})
    expected += "runtime: present-in-place call-depth unwind depth=600 limit=512 count=" + std::to_string(count) +
                " pc=0x08000400\n";
  EXPECT_EQ(err, expected);
}

TEST_F(Yield, VblankCallbackTrueStopsUntilANewCallbackIsInstalled) {
  RuntimeConsole c;
  runtime_set_vblank_callback([] { return true; });
  new_frame();
  EXPECT_TRUE(runtime_should_yield());
  EXPECT_EQ(g_runtime_stop_request, 1);
  // No new frame has started since, so this yield comes from the stop request and not from the
  // callback.
  EXPECT_TRUE(runtime_should_yield());
  EXPECT_TRUE(runtime_should_yield_inline());
  runtime_set_vblank_callback([] { return false; });
  EXPECT_FALSE(runtime_should_yield_inline());
}

TEST_F(Yield, UnwindRequestWaitsForUserOrSystemModeOutsideInterrupts) {
  RuntimeConsole c;
  runtime_set_vblank_callback([] { return false; });
  push_calls(3);
  runtime_request_unwind();
  // The modes are 0x10 user, 0x12 IRQ, 0x13 supervisor and 0x1F system. Mode and interrupt depth
  // must both allow the unwind: system mode at depth 1 still waits. The two yielding rows come one
  // after the other, which shows that a yield does not use up the request; only the explicit clear
  // does.
  const struct {
    uint32_t mode;
    uint32_t depth;
    bool yields;
  } cases[] = {
      {0x12, 0, false}, {0x13, 0, false}, {0x1F, 1, false}, {0x12, 1, false}, {0x10, 0, true}, {0x1F, 0, true},
  };
  for (const auto& k : cases) {
    g_cpu.cpsr = k.mode;
    g_runtime_irq_depth = k.depth;
    runtime_yield_refresh_fast();
    EXPECT_EQ(runtime_should_yield_inline(), k.yields) << std::hex << k.mode << " depth " << k.depth;
  }
  g_runtime_irq_depth = 0;
  runtime_clear_unwind_request();
  EXPECT_FALSE(runtime_should_yield_inline());
  // An excursion request is a separate reason to yield, tested once the unwind request is gone.
  runtime_set_excursion_request(1);
  EXPECT_TRUE(runtime_should_yield_inline());
  runtime_set_excursion_request(0);
}

TEST_F(Yield, RestartFromInsideAnInterruptUnwindsUntilTheRunnerTakesThePc) {
  // Cartridge whose first word branches to 0x080000C0 (b +0xB8).
  std::vector<uint8_t> rom(0x200, 0);
  // An ARM branch counts from the instruction's address plus 8, so 0x08000000 + 8 + 0xB8 =
  // 0x080000C0. A jump to the cartridge start and one to the target of its first branch both count
  // as a restart.
  rom[0] = 0x2E;
  rom[3] = 0xEA;
  for (const uint32_t target : {0x08000000u, 0x080000C0u}) {
    test_support::reset_runtime_state();
    RuntimeConsole c;
    c.bus->rom = rom.data();
    c.bus->rom_size = rom.size();
    c.bus->mapper.configure(rom.data(), rom.size());
    runtime_set_vblank_callback([] { return false; });
    push_calls(4);
    // Base 1 and floor 3 differ, so the checks below can tell them apart: the restart cuts four
    // calls to one, below the floor, and sets the floor to 0.
    g_runtime_call_base = 1;
    runtime_call_floor_set(3);
    g_runtime_irq_depth = 1;
    g_cpu.cpsr = 0x12;
    g_cpu.R[15] = 0x08000300;
    runtime_yield_refresh_fast();
    // Being inside an interrupt at an ordinary address is no restart.
    EXPECT_FALSE(runtime_should_yield_inline());
    g_cpu.R[15] = target;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(runtime_should_yield_inline());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_runtime_restart_pc, target);
    EXPECT_EQ(runtime_call_depth(), 1u);
    EXPECT_EQ(g_runtime_call_floor, 0u);
    char line[200];
    std::snprintf(line, sizeof(line),
                  "runtime: guest restarted at 0x%08X from inside an IRQ (irq_depth=1, cpsr=0x00000012) - "
                  "abandoning the handler and unwinding to the runner\n",
                  target);
    EXPECT_EQ(err, line);
    // Puts the guest back in system mode at an ordinary address, so the yield that follows can
    // only come from the restart still waiting to be taken.
    g_runtime_irq_depth = 0;
    g_cpu.cpsr = 0x1F;
    g_cpu.R[15] = 0x08000300;
    EXPECT_TRUE(runtime_should_yield_inline()) << "still pending at depth 0";
    // Taking the address ends the restart: the stack and its base go to 0, a second take returns
    // 0, and checks stop yielding.
    EXPECT_EQ(runtime_take_restart_pc(), target);
    EXPECT_EQ(runtime_call_depth(), 0u);
    EXPECT_EQ(g_runtime_call_base, 0u);
    EXPECT_EQ(runtime_take_restart_pc(), 0u);
    EXPECT_FALSE(runtime_should_yield_inline());
  }
}

TEST_F(Yield, StopPcYieldsEveryTimeItIsReachedWithoutTruncating) {
  RuntimeConsole c;
  runtime_set_vblank_callback([] { return false; });
  push_calls(3);
  runtime_set_stop_pc(0x08000404);
  // Going away and coming back three times shows that the stop address stays armed after a hit.
  // The three calls remain on the stack throughout, so the guest can continue from there.
  for (int round = 0; round < 3; ++round) {
    g_cpu.R[15] = 0x08000400;
    EXPECT_FALSE(runtime_should_yield_inline());
    g_cpu.R[15] = 0x08000404;
    EXPECT_TRUE(runtime_should_yield_inline());
  }
  EXPECT_EQ(runtime_call_depth(), 3u);
  runtime_set_stop_pc(0);
}

TEST_F(Yield, HaltedCpuYieldsUnlessTheFramesCallbackRanInPlace) {
  RuntimeConsole c;
  int calls = 0;
  runtime_set_vblank_callback([&] {
    ++calls;
    return false;
  });
  c.io().halted = 1;
  // A halted processor has nothing to run, so the check hands control back.
  EXPECT_TRUE(runtime_should_yield_inline());
  new_frame();
  // The callback gets this one check to itself although the processor is still halted; the next
  // check yields again.
  EXPECT_FALSE(runtime_should_yield_inline()) << "the frame's work ran in place";
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(runtime_should_yield_inline());
}

TEST_F(Yield, StallPresentRunsOncePerFrameWhileTheCallbackCannotRun) {
  RuntimeConsole c;
  int stalls = 0, calls = 0;
  runtime_set_vblank_callback([&] {
    ++calls;
    return false;
  });
  runtime_set_stall_present([&] { ++stalls; });
  g_cpu.cpsr = 0x13;  // SVC: the per-frame callback waits
  runtime_yield_refresh_fast();
  new_frame();
  // The first frame missed is tolerated. From the second on, each new frame gives one stall
  // present, however many checks fall within it.
  runtime_should_yield_inline();
  EXPECT_EQ(stalls, 0) << "one frame behind is not a stall yet";
  new_frame();
  runtime_should_yield_inline();
  runtime_should_yield_inline();
  EXPECT_EQ(stalls, 1);
  new_frame();
  runtime_should_yield_inline();
  EXPECT_EQ(stalls, 2);
  EXPECT_EQ(calls, 0);
  g_cpu.cpsr = 0x1F;
  runtime_should_yield_inline();
  // Back in system mode, the waiting callback runs once for all three missed frames, and the frame
  // it records is the newest.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(runtime_last_vblank_callback_frame(), g_vblank_starts);
}

// The hook reads its answer from here, so the test can change the answer without installing
// another hook.
int s_hook_answer = 0;
int answer_hook(uint32_t, int) { return s_hook_answer; }

TEST_F(Yield, StaleCodeTrapAndBiosLatch) {
  RuntimeConsole c;
  runtime_set_vblank_callback([] { return false; });
  push_calls(2);
  runtime_set_force_interp_hook(answer_hook);
  s_hook_answer = 1;
  EXPECT_TRUE(runtime_should_yield_inline());
  EXPECT_EQ(runtime_call_depth(), 2u) << "no truncation";
  // Switches the trap off while the hook still answers 1, so the flag wins over the hook.
  g_runtime_no_stale_check = 1;
  EXPECT_FALSE(runtime_should_yield_inline());
  g_runtime_no_stale_check = 0;
  s_hook_answer = 0;
  EXPECT_FALSE(runtime_should_yield_inline());
  runtime_set_force_interp_hook(nullptr);

  // With the program counter inside the BIOS, a check that does not yield also brings the latch up
  // to date with the open-bus value for that address.
  g_cpu.R[15] = 0x00000128;
  c.bus->bios_latch = 0;
  EXPECT_FALSE(runtime_should_yield_inline());
  EXPECT_EQ(c.bus->bios_latch, c.bus->open_bus_value(0x128, 0));
  runtime_set_bios_latch(0xE3A00001);
  EXPECT_EQ(c.bus->bios_latch, 0xE3A00001u);
}

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // A missing file leaves the line empty, so the caller's comparison fails with a readable
  // message.
  std::getline(in, line);
  return line;
}

// The watchdog writes its reports into the working folder, so each test moves into a temporary one
// and goes back before that folder is destroyed.
class HangWatchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    ASSERT_TRUE(getcwd(old_cwd, sizeof(old_cwd)));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  // The guest spins at a cartridge PC.
  void start() {
    // Callers set QUILLON_HANG_SECONDS first, then call this, then build the console.
    test_support::reset_runtime_state();
    g_cpu.R[15] = 0x08000400;
  }
  void TearDown() override {
    unsetenv("QUILLON_HANG_SECONDS");
    EXPECT_EQ(chdir(old_cwd), 0);
    test_support::reset_runtime_state();
  }
  // Busy checks for about `seconds`; true when the report appeared.
  bool spin(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      // The watchdog works by counting checks, so a large batch runs between two looks at the
      // clock and the folder.
      for (int i = 0; i < 1 << 18; ++i) runtime_should_yield_inline();
      if (access("hang_dump.log", F_OK) == 0) return true;
    }
    return false;
  }
  TempFolder dir;
  TempFolder outside_dir;
  char old_cwd[PATH_MAX];
};

TEST_F(HangWatchdog, ZeroOrNegativeSecondsMeanFour) {
  for (const char* value : {"0", "-2"}) {
    setenv("QUILLON_HANG_SECONDS", value, 1);
    start();
    RuntimeConsole c;
    runtime_set_vblank_callback([] { return false; });
    // 1.3 seconds is enough to show that zero or a negative value means neither "at once" nor one
    // second.
    EXPECT_FALSE(spin(1.3)) << value;
  }
}

// hang_fp_tail.csv has a name of its own in the working folder: a link
// planted there (here to an outside file, under umask 000) is replaced, never
// written through, and the new file is the user's only.
TEST_F(HangWatchdog, WritesItsThreeFilesOncePerProcess) {
  const std::string outside = outside_dir.write_text("outside.txt", "twelve bytes");
  ASSERT_EQ(symlink(outside.c_str(), "hang_fp_tail.csv"), 0);
  // With no bits masked, the 0600 checked below must come from how the file is created and not
  // from the umask.
  const mode_t saved_mask = umask(0);
  setenv("QUILLON_HANG_SECONDS", "1", 1);
  // The setting has to be present during runtime_arm_reset and is removed right after, so that it
  // does not stay in the environment for later tests.
  setenv("QUILLON_INSN_TRACE", "1", 1);
  runtime_arm_reset();
  unsetenv("QUILLON_INSN_TRACE");
  start();
  RuntimeConsole c;
  runtime_set_vblank_callback([] { return false; });
  // These five records are the "5 records" of the expected message. Recording is switched off
  // next, so the long spin adds none.
  for (int i = 0; i < 5; ++i) runtime_insn_fp();
  runtime_set_insn_trace(0);
  runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000400, 0x08000400, 0, 0);
  // The dump follows r0 as an object pointer and prints the word at offset 0x5C, so a known value
  // is planted there.
  g_cpu.R[0] = 0x02000000;
  c.bus->write32(0x0200005C, 0xCAFEF00D);

  testing::internal::CaptureStderr();
  const bool reported = spin(4.0);
  // Restored before the assertion, which may leave the test early with the mask still open.
  umask(saved_mask);
  ASSERT_TRUE(reported);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\n[hang-watchdog] guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin "
                     "freeze\n  pc=0x08000400 cpsr=0x0000001F cycles="),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[hang-watchdog] wrote hang_fp_tail.csv (5 records); arm QUILLON_INSN_TRACE=1 if 0.\n"),
            std::string::npos);
  EXPECT_NE(err.find("[hang-watchdog] wrote hang_trace.csv ("), std::string::npos);

  EXPECT_EQ(first_line("hang_dump.log"),
            "reason=guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin freeze");
  const std::string dump = dir.read_text("hang_dump.log");
  const size_t obj = dump.find("\nobj@r0=0x02000000  *(r0+0x5c)=0xCAFEF00D  obj[0x00..0x60]: 00000000 00000000");
  ASSERT_NE(obj, std::string::npos) << dump;
  EXPECT_LT(dump.find('\n', obj + 1) - (obj + 1), 252u) << "the object line is cut below 252 characters";
  EXPECT_NE(dump.find("\nregs=r0=0x02000000 r1=0x00000000 "), std::string::npos);
  // No driver has published a SoundInfo: the dump says so.
  EXPECT_NE(dump.find("\nm4a={\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x00000000 out of RAM\","
                      "\"sound_info\":0}\n"),
            std::string::npos)
      << dump;
  EXPECT_EQ(first_line("hang_fp_tail.csv"), "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15");
  struct stat st {};
  // lstat does not follow links, so a link still in place would show up as one and fail the
  // regular-file check.
  ASSERT_EQ(lstat("hang_fp_tail.csv", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was written through";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(outside_dir.read_text("outside.txt"), "twelve bytes");
  EXPECT_EQ(first_line("hang_trace.csv"), "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr");

  // spin() takes the dump's existence as its signal, so the old files must go first. The runtime
  // is not reset in between, and 2.2 seconds is over twice the limit, so a second report would
  // have time to appear.
  for (const char* name : {"hang_dump.log", "hang_fp_tail.csv", "hang_trace.csv"}) unlink(name);
  runtime_set_vblank_callback([] { return false; });
  EXPECT_FALSE(spin(2.2)) << "at most one report per process";
}

// A healthy game works, then halts until the next frame: the watchdog's
// checks (counted yield checks, or the polls of generated code) run only
// while it works and never see it halted. The halts the clock counted in
// between keep it quiet; once they stop, the spin is reported.
TEST_F(HangWatchdog, HaltsBetweenChecksAreSignsOfLife) {
  struct Case {
    const char* checks;
    void (*work)();
  };
  const Case cases[] = {
      {"counted yield checks", [] { for (int i = 0; i < 1 << 18; ++i) runtime_should_yield_inline(); }},
      {"polls", [] { for (int i = 0; i < 64; ++i) runtime_watchdog_poll(); }},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.checks);
    setenv("QUILLON_HANG_SECONDS", "1", 1);
    start();
    RuntimeConsole c;
    runtime_set_vblank_callback([] { return false; });
    runtime_should_yield();  // the first check starts the watchdog
    // 0x9F is system mode, 0x1F, with the IRQ mask bit 0x80 set. On this processor an enabled and
    // raised interrupt ends a halt even when masked, so the guest wakes without entering a
    // handler.
    g_cpu.cpsr = 0x9F;       // the wake takes no interrupt: IRQs masked
    c.bus->io.set_reg16(gba::kIe, 1);
    // More than twice the one-second limit, so a watchdog that missed the halts would have
    // reported by then.
    const auto quiet_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2200);
    while (std::chrono::steady_clock::now() < quiet_until) {
      t.work();
      c.bus->io.halted = 1;  // HALTCNT
      c.bus->io.raise_irq(1);
      runtime_tick(1);  // the clock ends the halt at once
      // The halt begins and ends between two batches of checks, so none of them can see it; only
      // the clock's own count gives it away.
      ASSERT_EQ(c.bus->io.halted, 0);
      // Drops the raised interrupt, so that the next halt is ended by its own raise_irq.
      c.bus->io.set_reg16(gba::kIf, 0);
    }
    EXPECT_NE(access("hang_dump.log", F_OK), 0) << "no report while the guest halts every frame";
    // Bounds the wait, so a report that never comes fails the test instead of hanging it.
    const auto spin_until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (access("hang_dump.log", F_OK) != 0 && std::chrono::steady_clock::now() < spin_until) t.work();
    EXPECT_EQ(access("hang_dump.log", F_OK), 0) << "a guest that stops halting is reported";
    // Both cases share the folder, and a dump left from the first would break the second's check
    // for silence.
    for (const char* name : {"hang_dump.log", "hang_fp_tail.csv", "hang_trace.csv"}) unlink(name);
  }
}

}  // namespace
