// The game-state readers on a battle that a guest program lays out in the
// runner (tests/roms/zan_battle_state.s, USA addresses): they answer what
// the program placed.
#include <gtest/gtest.h>

#include "support/booted_run.h"
#include "zan/data/game_state.h"

namespace {

TEST(BattleProgram, ReadersAnswerTheLaidOutBattle) {
  test_support::BootedRun booted("zan_battle_state");
  booted.run_to_frame(3);
  EXPECT_EQ(zan::acting_unit_entry(), 0x02030000u);
  EXPECT_EQ(zan::acting_unit_record(), 0x02001420u);
  EXPECT_TRUE(zan::acting_unit_in_action());
  int x = -1, y = -1;
  ASSERT_TRUE(zan::cursor_tile(&x, &y));
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 1);
  EXPECT_EQ(zan::cursor_unit_record(), 0x020014F0u);
  EXPECT_EQ(zan::acting_target_record(), 0x02001488u);  // the blow pair's cell (5, 10)
  zan::TargetNumber numbers[8];
  ASSERT_EQ(zan::action_target_numbers(numbers, 8), 2);
  EXPECT_EQ(numbers[0].entry, 0x020300D0u);
  EXPECT_TRUE(numbers[0].shown);
  EXPECT_FALSE(numbers[0].second_mode);
  EXPECT_EQ(numbers[0].number, 25u);
  EXPECT_EQ(numbers[1].entry, 0x020301A0u);
  EXPECT_FALSE(numbers[1].shown);  // flag bit 7 clear
  EXPECT_EQ(numbers[1].number, 7u);
}

}  // namespace
