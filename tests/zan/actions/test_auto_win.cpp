// Auto-win on a synthetic battle task (state byte, value byte and the two
// stacks in EWRAM): the send, its one answer, the outcome check that
// declares nothing, and a new guest state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/guest_state.h"
#include "support/runtime_console.h"
#include "zan/actions/auto_win.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace {

namespace rel = zan::rel;

// The battle's preparation byte reads 0 while it prepares.
void set_prep(bool preparing) { bus_write_u8(rel::kStatePrepByte, preparing ? 0 : 1); }

// Calls the hook functions directly with a made-up CPU state. The fixture leaves an idle battle
// that is past its preparation, with room on both stacks, so a single task() call sends.
class AutoWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old console goes before the runtime state is reset, and the new one is made after it.
    // Loops call SetUp again without TearDown, so it has to cope with a console that still exists.
    console_.reset();
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::auto_win_reset_for_tests();
    ::setenv("ZAN_AUTO_WIN_ANY", "1", 1);
    set_prep(false);
    bus_write_u8(rel::kBattleTaskValue, 0x21);
    // The counts differ so that a mix-up of the two stacks shows in the checks.
    bus_write_u8(rel::kBattleStackACount, 2);
    bus_write_u8(rel::kBattleStackBCount, 3);
  }
  void TearDown() override {
    ::unsetenv("ZAN_AUTO_WIN_ANY");
    console_.reset();
    test_support::reset_runtime_state();
  }
  static int task(uint32_t r0 = rel::kBattleTaskObject) {
    GbaCpuState cpu{};
    cpu.R[0] = r0;
    return zan::auto_win_task(rel::kBattleTaskRoutine, 1, &cpu);
  }
  static std::pair<int, GbaCpuState> enemy_out() {
    GbaCpuState cpu{};
    // R0 starts as 0 so that the answer 1 is visible, and the return address has the Thumb bit
    // set, which the hook must clear.
    cpu.R[0] = 0;
    cpu.R[14] = 0x08012345;
    cpu.R[15] = rel::kSideDefeatedRoutine;
    const int handled = zan::auto_win_enemy_out(rel::kSideDefeatedRoutine, 1, &cpu);
    return {handled, cpu};
  }
  static uint32_t state() { return bus_read_u8(rel::kBattleTaskState); }
  std::unique_ptr<test_support::RuntimeConsole> console_;
};

TEST_F(AutoWinTest, SendWritesTheOutcomeCheckAndTheFirstQuestionGetsYes) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(task(0x0202A000), 0);  // another task object
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(task(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "auto_win: the battle task sent to its outcome check\n");
  // Two entries go on each stack from its old count: A had 2 and takes the task value at 2 and 3,
  // B had 3 and takes 49 and 48 at 3 and 4. The counts end at 4 and 5.
  EXPECT_EQ(bus_read_u8(rel::kBattleStackA + 2), 0x21u);
  EXPECT_EQ(bus_read_u8(rel::kBattleStackA + 3), 0x21u);
  EXPECT_EQ(bus_read_u8(rel::kBattleStackB + 3), 49u);
  EXPECT_EQ(bus_read_u8(rel::kBattleStackB + 4), 48u);
  EXPECT_EQ(bus_read_u8(rel::kBattleStackACount), 4u);
  EXPECT_EQ(bus_read_u8(rel::kBattleStackBCount), 5u);
  EXPECT_EQ(state(), 47u);

  testing::internal::CaptureStderr();
  auto [handled, cpu] = enemy_out();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "auto_win: the enemy side reported out (caller 08012344)\n");
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(cpu.R[0], 1u);
  EXPECT_EQ(cpu.R[15], 0x08012344u);
  EXPECT_EQ(enemy_out().first, 0);  // only the first call

  // Done for this battle: an idle task is not sent again.
  bus_write_u8(rel::kBattleTaskState, 0);
  task();
  task();
  EXPECT_EQ(state(), 0u);
  // A new battle's preparation allows the next send.
  set_prep(true);
  // The frame call has to run while the preparation byte reads 0, since that is what allows the
  // next send.
  zan::auto_win_frame();
  set_prep(false);
  testing::internal::CaptureStderr();
  task();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "auto_win: the battle task sent to its outcome check\n");
  EXPECT_EQ(state(), 47u);
}

TEST_F(AutoWinTest, SwitchOffBusyTaskAndFullStacksMakeNoSend) {
  // Each row spoils one condition of an otherwise ready battle.
  struct Case {
    const char* what;
    const char* any;  // null: unset
    uint8_t state, a, b;
  } cases[] = {
      {"unset", nullptr, 0, 2, 3}, {"0", "0", 0, 2, 3},      {"empty", "", 0, 2, 3},
      {"busy", "1", 5, 2, 3},      {"stack A 15", "1", 0, 15, 3}, {"stack B 15", "1", 0, 2, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.any)
      ::setenv("ZAN_AUTO_WIN_ANY", c.any, 1);
    else
      ::unsetenv("ZAN_AUTO_WIN_ANY");
    bus_write_u8(rel::kBattleTaskState, c.state);
    bus_write_u8(rel::kBattleStackACount, c.a);
    bus_write_u8(rel::kBattleStackBCount, c.b);
    task();
    EXPECT_EQ(state(), c.state);
    EXPECT_EQ(bus_read_u8(rel::kBattleStackACount), c.a);
    EXPECT_EQ(enemy_out().first, 0);
  }
  // Stacks of 14 still take the two entries; a busy task sends once idle.
  SetUp();
  // A send adds two entries, so 14 ends at 16, while the 15 in the rows above would need 17.
  bus_write_u8(rel::kBattleStackACount, 14);
  bus_write_u8(rel::kBattleTaskState, 9);
  // The busy call must not use up this battle's one send.
  task();
  bus_write_u8(rel::kBattleTaskState, 0);
  testing::internal::CaptureStderr();
  task();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(bus_read_u8(rel::kBattleStackACount), 16u);
}

TEST_F(AutoWinTest, OutcomeThatDeclaresNothingDisarmsAndResetsTheState) {
  testing::internal::CaptureStderr();
  task();
  bus_write_u8(rel::kOutcomeRoutineIdByte, 7);
  // State 48 still belongs to the check, so the hook waits. State 59 without the question asked
  // means that nothing was declared, and the hook puts the task back to 0 and drops its answer.
  bus_write_u8(rel::kBattleTaskState, 48);
  task();  // still checking
  EXPECT_EQ(state(), 48u);
  bus_write_u8(rel::kBattleTaskState, 59);
  task();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("auto_win: this battle's outcome routine (7) declared nothing; the turn goes on\n"),
            std::string::npos);
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(enemy_out().first, 0);  // disarmed
}

TEST_F(AutoWinTest, NewGuestStateDropsTheAnswerAndAllowsANewSend) {
  testing::internal::CaptureStderr();
  task();
  zan::auto_win_frame();  // same epoch: nothing
  g_guest_state_epoch += 1;
  zan::auto_win_frame();
  // The drop is reported once; the exact log below would show a second line.
  zan::auto_win_frame();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "auto_win: the battle task sent to its outcome check\nauto_win: dropped\n");
  EXPECT_EQ(enemy_out().first, 0);
  // The send left the state at 47, and a new one needs an idle task.
  bus_write_u8(rel::kBattleTaskState, 0);
  testing::internal::CaptureStderr();
  task();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "auto_win: the battle task sent to its outcome check\n");
  // The answer is due again but a state load comes before the question.
  g_guest_state_epoch += 1;
  // No frame call comes between the new epoch and this question, so the question itself has to
  // notice the change.
  EXPECT_EQ(enemy_out().first, 0);
}

}  // namespace
