// Placed and drawn cut-outs, the middle V-cliff cell and the object cards,
// with the current map read from a synthetic capture.
#include "zan/scene/cutout_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../capture/scene_fixture.h"
#include "zan/release.h"

namespace zan {
namespace {

// The parent runs the named test again in a child process with the given variables, checks its
// exit status and returns. In the child the condition is false, so control goes on to the checks
// after the macro. The return makes it usable in void functions only, and the filter must follow
// when the test is renamed.
#define CUTOUT_RUN_IN_CHILD(filter, ...)                           \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

// The block is as large as the console's 256 KiB of EWRAM and starts zeroed. Both the valid mark
// and g_use_capture are needed for the map number to come from it.
class CutoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    g_frame_capture.blocks[0].assign(0x40000, 0);
    g_frame_capture.valid = 1;
    g_use_capture = true;
  }
  void TearDown() override { scene_test::reset_scene_state(); }
  // Writes the number in place. The lookups read it on each call, so a test can change maps
  // without any further step.
  void map(int m) { scene_test::set16(g_frame_capture.blocks[0].data(), rel::kMapNumberEwram, static_cast<uint16_t>(m)); }
};

UnitPlace place(int sprite, int height = 0) {
  // The values are given by position and must follow the field order of UnitPlace. Sprite and
  // height vary because the card lookup is tested on them.
  UnitPlace p{0, height, 0, 0, 1.0f, -1, sprite, 1};
  return p;
}

TEST_F(CutoutTest, PlacedCutoutFlags) {
  map(63);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(placed_cutout_flag(n), 1) << n;
  EXPECT_EQ(placed_cutout_flag(0), 0);
  EXPECT_EQ(placed_cutout_flag(6), 0);
  EXPECT_EQ(placed_cutout_flag(-101), 0);
  map(62);
  EXPECT_EQ(placed_cutout_flag(3), 0);
  map(63);
  // The bytes still say map 63, so this shows that an invalid capture gives 0 whatever its
  // contents.
  g_frame_capture.valid = 0;
  EXPECT_EQ(placed_cutout_flag(3), 0);
}

// Map, terrain record and cell can each decide the match. On map 85 with record 56, (4, 13) finds
// row 4 but (4, 12) finds nothing, and the same cell on map 86 finds nothing either. Map 34 is
// less strict about the cell: record 46 matches at (9, 9) and at (0, 0).
TEST_F(CutoutTest, DrawnCutoutsByRecordAndCell) {
  struct Case {
    int map, record, x, z, expected;  // record index, -1 none
  };
  const Case cases[] = {
      {85, 56, 4, 13, 4},  {85, 56, 4, 12, -1}, {85, 56, 14, 16, 6}, {85, 56, 5, 18, 9}, {12, 40, 20, 20, 1},
      {17, 40, 0, 0, 2},   {7, 40, 3, 3, 3},    {34, 40, 0, 0, -1},  {34, 46, 9, 9, 0},  {88, 57, 10, 13, 15},
      {88, 56, 10, 13, -1}, {86, 56, 4, 13, -1},
  };
  for (const Case& c : cases) {
    const DrawnCutoutRecord* r = drawn_cutout_at(c.map, c.record, c.x, c.z);
    if (c.expected < 0) {
      EXPECT_EQ(r, nullptr) << c.map << " " << c.record << " " << c.x << "," << c.z;
    } else {
      // Comparing addresses proves that the lookup returns a pointer into the table itself, not a
      // copy.
      EXPECT_EQ(r, &kDrawnCutouts[c.expected]) << c.map << " " << c.record << " " << c.x << "," << c.z;
    }
  }
  // Masks and offsets as the table gives them.
  const DrawnCutoutRecord* d = drawn_cutout_at(85, 56, 4, 13);
  EXPECT_EQ(d->rows, 22);
  EXPECT_EQ(std::strlen(d->mask[0]), 31u);
  EXPECT_EQ(d->column_offset, -15);
  EXPECT_EQ(d->row_offset, 2);
  const DrawnCutoutRecord* a = drawn_cutout_at(34, 46, 0, 0);
  EXPECT_EQ(a->rows, 18);
  EXPECT_STREQ(a->mask[14], "#################");
  EXPECT_EQ(kPlacedCutouts[0].rows, 21);
  EXPECT_EQ(std::strlen(kPlacedCutouts[0].mask[20]), 32u);
}

TEST_F(CutoutTest, NoDrawnCutoutsSwitch) {
  // Neither "0" nor an empty value keeps a switch off, since its presence is what counts. Two
  // variables are passed so that one child run covers both.
  CUTOUT_RUN_IN_CHILD("CutoutTest.NoDrawnCutoutsSwitch", {"ZAN_NO_DRAWN_CUTOUTS", "0"}, {"ZAN_NO_MIDDLE_V_CELLS", ""});
  EXPECT_EQ(drawn_cutout_at(85, 56, 4, 13), nullptr);
  EXPECT_FALSE(is_middle_v_cell(7, 8, 9));
}

TEST_F(CutoutTest, MiddleVCell) {
  EXPECT_TRUE(is_middle_v_cell(7, 8, 9));
  EXPECT_FALSE(is_middle_v_cell(7, 9, 8));
  EXPECT_FALSE(is_middle_v_cell(8, 8, 9));
}

// On map 58 height does not matter, so sprite 255 at height 40 still gets card 0. The cards of
// maps 59 and 61 need height 0: sprite 2 loses its card at 8 and sprite 3 at 1. Sprite -1 has no
// card.
TEST_F(CutoutTest, ObjectCards) {
  struct Case {
    int map, sprite, height;
    int row;  // index into kSceneObjectCards, -1 none
  };
  const Case cases[] = {
      {58, 112, 0, 0}, {58, 255, 40, 0}, {58, 111, 0, -1}, {3, 200, 0, 1},  {67, 111, 0, 2}, {67, 112, 0, -1},
      {73, 104, 0, 3}, {59, 2, 0, 4},    {59, 2, 8, -1},   {59, 3, 0, -1},  {61, 3, 0, 5},   {61, 3, 1, -1},
      {12, 112, 0, -1}, {58, -1, 0, -1},
  };
  for (const Case& c : cases) {
    map(c.map);
    const UnitPlace p = place(c.sprite, c.height);
    const SceneObjectCardRow* row = object_card_of(p);
    EXPECT_EQ(row, c.row < 0 ? nullptr : &kSceneObjectCards[c.row]) << c.map << " " << c.sprite << " " << c.height;
    // The three lookups must agree for the same place, so a change to one has to keep the other
    // two in step.
    EXPECT_EQ(has_object_card(p), c.row >= 0);
    EXPECT_EQ(object_card_flag(p), c.row >= 0 ? 1 : 0);
  }
  map(67);
  EXPECT_FLOAT_EQ(object_card_of(place(111))->card_x, 90.0f);
  EXPECT_EQ(object_card_of(place(111))->tile_span, 24);
  map(3);
  EXPECT_EQ(object_card_of(place(112))->depth_mark, 1);
  g_frame_capture.valid = 0;
  EXPECT_EQ(object_card_of(place(112)), nullptr);
}

TEST_F(CutoutTest, BedCardSwitchRemovesTheBeds) {
  CUTOUT_RUN_IN_CHILD("CutoutTest.BedCardSwitchRemovesTheBeds", {"ZAN_BED_CARD", "0"});
  map(59);
  EXPECT_FALSE(has_object_card(place(2)));
  map(61);
  EXPECT_FALSE(has_object_card(place(3)));
  // Map 58 is the control: its card must survive the switch that removes those of maps 59 and 61.
  map(58);
  EXPECT_TRUE(has_object_card(place(112)));
}

}  // namespace
}  // namespace zan
