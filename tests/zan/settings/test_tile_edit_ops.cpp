// The tile editor: its operations and their lines, and the scripted input
// with an injected clock. The debug flag's answer is overridden on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zan/settings/tile_edit.h"
#include "zan/settings/tile_edit_state.h"

namespace {

using namespace zan;

// The editor's time in nanoseconds, moved by hand so that key repeat and expiry can be checked at
// exact instants.
int64_t g_now = 0;
int64_t test_clock() { return g_now; }

// Captures stderr for the whole test, because the editor reports each operation there. The tables
// are not reset between tests, so the tests work on different maps; a new test should pick an
// unused one.
class TileEditOps : public testing::Test {
 protected:
  void SetUp() override {
    tile_edit_override_debug_for_test(1);
    tile_edit_set_clock_for_test(test_clock);
    tile_edit_indoor(0);  // loads the table: its count line is not under test
    testing::internal::CaptureStderr();
  }
  void TearDown() override { (void)testing::internal::GetCapturedStderr(); }
  // Returns what was printed since the last call. GoogleTest allows one stderr capture at a time
  // and reading ends it, so a new one starts at once; TearDown relies on a capture being open.
  static std::string lines() {
    std::string text = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return text;
  }
};

constexpr int64_t kMs = 1000000;
const int kCell = tile_edit_grid_index(3, 4);

// A script entry is a frame number and the key word in hex, where a cleared bit is a pressed key:
// FFBF has bit 6 clear, which is Up. Lower-case digits and a trailing comma are accepted. The
// press at 0 ms acts at once, 350 ms brings the first repeat and 470 ms (350 + 120) the next, so
// 100 and 400 ms do nothing.
TEST_F(TileEditOps, UpRepeatsAfter350ThenEvery120AndTheGateClearsHeldKeys) {
  setenv("ZAN_TILE_EDIT_SCRIPT", "1:FFBF,2:FFBF,3:FFBF,4:FFBF,5:FFBF,6:FFBF,7:FFBF,8:ffbf,", 1);
  setenv("ZAN_TILE_EDIT_HOLD", "1", 1);
  tile_edit_set_cursor(200, kCell, 0);
  struct Step {
    uint32_t frame;
    int64_t ms;
    int debug;
    const char* line;
  } steps[] = {
      {1, 0, 1, "tile edit: map 200 cell 3,4 1\n"},
      {2, 100, 1, ""},
      {3, 350, 1, "tile edit: map 200 cell 3,4 2\n"},
      {4, 400, 1, ""},
      {5, 470, 1, "tile edit: map 200 cell 3,4 3\n"},
      {6, 480, 0, ""},  // gate shut: nothing, and the held key is forgotten
      {7, 490, 1, "tile edit: map 200 cell 3,4 4\n"},
      {8, 500, 1, ""},
      {9, 2000, 1, ""},  // no entry for this frame
  };
  // The clock and the gate must be set before the frame runs. At 490 ms Up acts only 20 ms after
  // the last repeat, because the shut gate made it a new press.
  for (const Step& s : steps) {
    g_now = s.ms * kMs;
    tile_edit_override_debug_for_test(s.debug);
    tile_edit_frame(s.frame);
    EXPECT_EQ(lines(), s.line) << "frame " << s.frame;
  }
  EXPECT_EQ(tile_edit_drawn_height(200, unsigned(kCell)), 4);
}

// FFEF is Right and FFDF is Left. The FFFF entries release the key in between; without them the
// next entry would be a held key and not a new press.
TEST_F(TileEditOps, RightAndLeftWalkTheFields) {
  setenv("ZAN_TILE_EDIT_SCRIPT", "1:FFEF,2:FFFF,3:FFEF,4:FFFF,5:FFDF,6:FFFF,7:FFDF", 1);
  setenv("ZAN_TILE_EDIT_HOLD", "1", 1);
  tile_edit_set_cursor(201, kCell, 2);
  tile_edit_make_roof(201, kCell, kCell, -1);  // roof field RIDGE
  TileEditState& st = tile_edit_state();
  // The last field. With a roof under the cursor the walk runs through height, shape and then the
  // roof's fields, so one more Right comes round to height.
  st.roof_field = 8;  // SHIFT Z
  tile_edit_frame(1);
  EXPECT_EQ(tile_edit_roof_field(), 0);  // wraps to height
  EXPECT_EQ(tile_edit_cell_field(), 0);
  tile_edit_frame(2);
  tile_edit_frame(3);
  EXPECT_EQ(tile_edit_cell_field(), 1);  // shape
  tile_edit_frame(4);
  tile_edit_frame(5);  // Left: back to height
  EXPECT_EQ(tile_edit_cell_field(), 0);
  EXPECT_EQ(tile_edit_roof_field(), 0);
  // Without a roof under the cursor a leftover roof field drops to 0.
  tile_edit_set_cursor(201, tile_edit_grid_index(10, 10), 2);
  st.roof_field = 5;
  tile_edit_frame(6);
  tile_edit_frame(7);  // Left from n = 6: (0 + 1) mod 2
  EXPECT_EQ(tile_edit_roof_field(), 0);
  EXPECT_EQ(tile_edit_cell_field(), 1);
}

// Heights stop at the ends of 0 to 63, while shapes wrap round: one step down from SQUARE (0) is
// ROUND BACK (4), and one step up returns to 0.
TEST_F(TileEditOps, HeightAndShapeSteps) {
  tile_edit_set_cursor(202, kCell, 63);
  tile_edit_step(+1);
  // The step starts from the height given here and not from the 63 just stored for the cell: 0 - 1
  // is held at 0.
  tile_edit_set_cursor(202, kCell, 0);
  tile_edit_step(-1);
  EXPECT_EQ(tile_edit_drawn_height(202, unsigned(kCell)), 0);
  tile_edit_state().cell_field = 1;
  tile_edit_step(-1);
  tile_edit_step(+1);
  EXPECT_EQ(lines(),
            "tile edit: map 202 cell 3,4 63\n"
            "tile edit: map 202 cell 3,4 0\n"
            "tile edit: map 202 cell 3,4 ROUND BACK\n"
            "tile edit: map 202 cell 3,4 SQUARE\n");
  // Cell -1 means that the cursor is on no cell, and then every edit below is silently ignored.
  tile_edit_set_cursor(202, -1, 0);
  tile_edit_step(+1);
  tile_edit_delete();
  tile_edit_add_box();
  EXPECT_EQ(lines(), "");
}

TEST_F(TileEditOps, RoofsReplaceWhatTheyOverlap) {
  tile_edit_make_roof(203, tile_edit_grid_index(0, 0), tile_edit_grid_index(1, 1), 8);
  // The two corners may come in any order; 4,1 and 3,0 are stored as 3,0-4,1.
  tile_edit_make_roof(203, tile_edit_grid_index(4, 1), tile_edit_grid_index(3, 0), 8);
  tile_edit_make_roof(203, tile_edit_grid_index(9, 9), tile_edit_grid_index(9, 9), 8);
  tile_edit_set_cursor(203, 0, 5);
  // The new roof covers columns 1 to 3 of row 0, so it touches the first roof at 1,0 and the
  // second at 3,0 and removes both. The one at 9,9 stays and moves to the front of the list. An
  // eave of -1 takes the cursor's height in half steps: 5 * 2 = 10, with the ridge 6 above it at
  // 16.
  tile_edit_make_roof(203, tile_edit_grid_index(3, 0), tile_edit_grid_index(1, 0), -1);
  const auto roofs = tile_edit_roofs(203);
  ASSERT_EQ(roofs.size(), 2u);
  EXPECT_EQ(roofs[0].first_column, 9);
  EXPECT_TRUE(roofs[0].axis_x);  // one cell: width = depth
  EXPECT_EQ(roofs[1].first_column, 1);
  EXPECT_EQ(roofs[1].last_column, 3);
  EXPECT_EQ(roofs[1].first_row, 0);
  EXPECT_TRUE(roofs[1].axis_x);
  EXPECT_EQ(roofs[1].eave, 10);
  EXPECT_EQ(roofs[1].ridge, 16);
  // Making a roof selects its ridge (field 2), so the step further down raises the ridge from 16
  // to 17 and not the eave.
  EXPECT_EQ(tile_edit_roof_field(), 2);
  EXPECT_EQ(lines(),
            "tile edit: map 203 roof 0,0-1,1\n"
            "tile edit: map 203 roof 3,0-4,1\n"
            "tile edit: map 203 roof 9,9-9,9\n"
            "tile edit: map 203 roof 1,0-3,0\n");
  // A step on the roof's field, then delete takes the roof.
  tile_edit_set_cursor(203, tile_edit_grid_index(2, 0), 5);
  tile_edit_step(+1);
  tile_edit_delete();
  EXPECT_EQ(lines(),
            "tile edit: map 203 roof 1,0-3,0 X x1 eave 10 ridge 17 (half steps) shift 0,0/8\n"
            "tile edit: map 203 roof deleted\n");
  EXPECT_EQ(tile_edit_roof_field(), 0);
}

// Adding a box where one exists only switches box editing off or on, so three calls print one
// "box" line. While the box is selected, steps and delete act on it and leave the roof below
// alone.
TEST_F(TileEditOps, BoxesOnRoofsToggleStepAndDelete) {
  tile_edit_make_roof(204, kCell, kCell, 10);  // ridge 16
  tile_edit_set_cursor(204, kCell, 1);
  tile_edit_add_box();
  tile_edit_add_box();  // already there: box editing off
  EXPECT_FALSE(tile_edit_box_selected());
  tile_edit_add_box();
  EXPECT_TRUE(tile_edit_box_selected());
  tile_edit_step(+1);
  // Field 6 is the axis; the step turns X into Z.
  tile_edit_state().box_field = 6;
  tile_edit_step(+1);
  tile_edit_delete();
  EXPECT_TRUE(tile_edit_boxes(204).empty());
  EXPECT_EQ(tile_edit_roofs(204).size(), 1u);
  EXPECT_EQ(lines(),
            "tile edit: map 204 roof 3,4-3,4\n"
            "tile edit: map 204 box 3,4\n"
            "tile edit: map 204 box 3,4 top 19 peak 18 size 3x3 shift 0,0 X\n"
            "tile edit: map 204 box 3,4 top 19 peak 18 size 3x3 shift 0,0 Z\n"
            "tile edit: map 204 box deleted\n");
}

TEST_F(TileEditOps, DeleteOnAnEmptyCellMakesTheGrid) {
  tile_edit_set_cursor(205, kCell, 0);
  std::vector<int32_t> heights(kTileEditGridCells, 77);
  EXPECT_FALSE(tile_edit_drawn_heights(205, heights.data()));
  tile_edit_delete();
  // False means that no cell is drawn, not that the buffer was left alone: once the grid exists,
  // the call fills the buffer even though it returns false.
  EXPECT_FALSE(tile_edit_drawn_heights(205, heights.data()));
  EXPECT_EQ(heights[0], -1);  // the grid now exists, all -1
  EXPECT_EQ(lines(), "tile edit: map 205 cell 3,4 reset\n");
}

TEST_F(TileEditOps, WaterIndoorAndBRoofCorners) {
  tile_edit_paint_water(206, tile_edit_grid_index(2, 2), tile_edit_grid_index(1, 1), 3);
  tile_edit_paint_water(206, tile_edit_grid_index(2, 2), tile_edit_grid_index(2, 2), 0);
  // Tag 4 is out of range, so nothing is painted and no line is printed.
  tile_edit_paint_water(206, 0, 0, 4);
  tile_edit_set_indoor(206, true);
  EXPECT_TRUE(tile_edit_indoor(206));
  tile_edit_set_indoor(206, false);
  EXPECT_FALSE(tile_edit_indoor(206));
  std::vector<uint8_t> tags(kTileEditGridCells);
  EXPECT_TRUE(tile_edit_water_tags(206, tags.data()));
  EXPECT_EQ(tags[tile_edit_grid_index(1, 1)], kWaterIce);
  EXPECT_EQ(tags[tile_edit_grid_index(2, 2)], kWaterAuto);
  EXPECT_EQ(lines(),
            "tile edit: map 206 water 1,1-2,2 ice\n"
            "tile edit: map 206 water 2,2-2,2 auto\n"
            "tile edit: map 206 indoors: map_settings.cfg indoor 206\n"
            "tile edit: map 206 outdoors: map_settings.cfg indoor 206\n");

  // FFFD is the B button. The first press marks the cursor's cell as a corner for that map, and
  // the second, on another cell, builds the roof between the two and forgets the corner.
  setenv("ZAN_TILE_EDIT_SCRIPT", "1:FFFD,2:FFFF,3:FFFD", 1);
  setenv("ZAN_TILE_EDIT_HOLD", "1", 1);
  tile_edit_set_cursor(206, tile_edit_grid_index(0, 0), 3);
  tile_edit_frame(1);
  int corner = -1;
  EXPECT_TRUE(tile_edit_roof_corner(206, &corner));
  EXPECT_EQ(corner, tile_edit_grid_index(0, 0));
  EXPECT_FALSE(tile_edit_roof_corner(207, &corner));
  tile_edit_frame(2);
  tile_edit_set_cursor(206, tile_edit_grid_index(2, 1), 3);
  tile_edit_frame(3);
  EXPECT_FALSE(tile_edit_roof_corner(206, &corner));
  EXPECT_EQ(lines(), "tile edit: map 206 roof 0,0-2,1\n");
  ASSERT_EQ(tile_edit_roofs(206).size(), 1u);
  // The cursor's height of 3 becomes 6 half steps.
  EXPECT_EQ(tile_edit_roofs(206)[0].eave, 6);
}

// Published cell info is still valid at exactly 1000 ms and gone one nanosecond later.
TEST_F(TileEditOps, CellInfoIsFreshForOneSecondAndPicksHoldUntilTheCursorMoves) {
  TileEditCellInfo info;
  g_now = 5000 * kMs;
  EXPECT_FALSE(tile_edit_cell_info(&info));
  std::vector<int32_t> heights(kTileEditGridCells, 3);
  std::vector<uint8_t> flags(kTileEditGridCells, kCellInfoNoGround);
  tile_edit_publish_cell_info(7, heights.data(), flags.data(), kCell);
  g_now += 1000 * kMs;
  ASSERT_TRUE(tile_edit_cell_info(&info));
  EXPECT_EQ(info.map, 7);
  EXPECT_EQ(info.cell, kCell);
  EXPECT_EQ(info.heights[100], 3);
  EXPECT_EQ(info.flags[100], kCellInfoNoGround);
  g_now += 1;
  EXPECT_FALSE(tile_edit_cell_info(&info));

  EXPECT_EQ(tile_edit_target_cell(50), 50);
  // The pick replaces the HUD's cell for as long as the same cursor cell is passed in. Moving to
  // 51 drops it for good, so going back to 50 does not revive it.
  tile_edit_pick_cell(900);
  EXPECT_EQ(tile_edit_target_cell(50), 900);  // first look: 50 is the HUD's cursor
  EXPECT_EQ(tile_edit_target_cell(50), 900);
  EXPECT_EQ(tile_edit_target_cell(51), 51);  // the cursor moved: pick dropped
  EXPECT_EQ(tile_edit_target_cell(50), 50);
}

}  // namespace
