// The cell setup on a synthetic EWRAM copy and a cartridge image made here:
// built-in drawn cells, editor heights, water, floors, the cell key and
// bounds, round blocks and the cell marks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cells_fixture.h"

namespace cells_test {
namespace {

using zan::RoundBlock;

// The cell key as the terrain cache is keyed: cells (grid order) with their
// drawn heights, then the round blocks' first cells and sides.
uint32_t reference_key(const std::vector<std::pair<int, int>>& cells_in_grid_order,
                       const std::vector<RoundBlock>& blocks = {}) {
  uint32_t key = 0;
  // Shifting the index left by eight leaves the low byte for the height, so heights must stay
  // within 0 to 255 here. Xor followed by multiplication makes the key depend on order, so cells
  // must be listed as the setup visits them. The added 1 makes index 0 with height 0 count too: it
  // takes the key from 0 to 1, while two empty lists leave it at 0.
  for (const auto& [k, v] : cells_in_grid_order) key = ((static_cast<uint32_t>(k) << 8 | v) ^ key) * 16777619u + 1u;
  for (const RoundBlock& b : blocks) {
    // The offsets keep coordinates down to -32 from going negative, and z0 up to 63 gives at most
    // 127 << 4 = 2032, which stays below the x part. Cell (40, 40) with sides 8 becomes (120 <<
    // 12) + (104 << 4) + 8 = 493192. The far corner and the cornice do not enter the key.
    const uint32_t value = ((b.x0 + 80) << 12) + ((b.z0 + 64) << 4) + b.sides;
    key = (value ^ key) * 16777619u + 1u;
  }
  return key;
}

// The bounds are the lowest x, lowest z, highest x and highest z, inclusive. They start from the
// map's own 0 to 31, so the floor moves the two minimums to -12 and -20, while its far corner (30,
// 22) lies inside 31 and changes nothing.
TEST_F(CellsTest, Map90DrawsTheWholeFloorAndWidensTheBounds) {
  auto& b = setup(90);
  for (auto [x, z] : {std::pair{-12, -20}, {30, 22}, {-12, 22}, {30, -20}, {0, 0}, {15, 7}}) {
    EXPECT_EQ(extra(x, z), 0) << x << "," << z;
  }
  // The first four probes sit one cell beyond the four edges, so a floor one cell too wide would
  // fail. A value of -1 means the cell has no drawn height, which differs from a drawn height of
  // 0.
  for (auto [x, z] : {std::pair{-13, 0}, {31, 0}, {0, -21}, {0, 23}, {40, 40}}) {
    EXPECT_EQ(extra(x, z), -1) << x << "," << z;
  }
  EXPECT_EQ(b.cell_bounds[0], -12);
  EXPECT_EQ(b.cell_bounds[1], -20);
  EXPECT_EQ(b.cell_bounds[2], 31);
  EXPECT_EQ(b.cell_bounds[3], 31);
  EXPECT_EQ(b.slit_end[grid(0, 0)], 0);
}

TEST_F(CellsTest, SlitValuesComeWithTheDrawnRows) {
  setup(9);
  EXPECT_EQ(extra(1, 1), 18);
  EXPECT_EQ(build_->slit_offset[grid(1, 1)], 0);
  EXPECT_EQ(build_->slit_end[grid(1, 1)], 22);
  EXPECT_EQ(build_->slit_start[grid(1, 1)], 12);
  EXPECT_EQ(build_->slit_flag[grid(1, 1)], 0);
  EXPECT_EQ(build_->slit_flag[grid(3, 8)], 1);
  // The second setup replaces what extra and build_ show, so the checks on map 9 have to come
  // before it.
  setup(36);
  EXPECT_EQ(extra(5, 0), 27);
  EXPECT_EQ(build_->slit_offset[grid(5, 0)], 8);
  EXPECT_EQ(build_->slit_flag[grid(5, 0)], 1);
  EXPECT_EQ(build_->slit_flag[grid(3, 7)], 0);
  EXPECT_EQ(extra(3, 7), 11);
}

// Grid order runs along x within a row of z, as (14, 17), (15, 17), (14, 18) shows. Listing the
// same cells in another order would give another key. Map 97 adds no round blocks here, so the
// cells alone make up the key.
TEST_F(CellsTest, CellKeyFollowsTheDrawnCellsInGridOrder) {
  auto& b = setup(97);
  std::vector<std::pair<int, int>> cells = {
      {grid(14, 12), 3}, {grid(14, 13), 3}, {grid(14, 14), 3}, {grid(14, 15), 1}, {grid(14, 16), 1},
      {grid(14, 17), 1}, {grid(15, 17), 1}, {grid(14, 18), 1}, {grid(15, 18), 1}, {grid(16, 18), 1},
  };
  EXPECT_EQ(b.cells_key, reference_key(cells));
  // Cells on the map do not widen the bounds.
  EXPECT_EQ(b.cell_bounds[0], 0);
  EXPECT_EQ(b.cell_bounds[2], 31);
}

// Tags 1 and 3 put a floor at height 0 under a cell that is neither walkable nor raised, and cells
// outside the map count as bare. A walkable cell, a raised one and a cell tagged 2 stay at -1.
TEST_F(CellsTest, WaterFloorsOnlyBareCells) {
  zan::settings_set_feature_flag(zan::FeatureFlag::water, true);
  std::vector<uint8_t> tags(zan::kTileEditGridCells, 0);
  cell(5, 5, 0, 0, true);    // walkable: keeps its own ground
  cell(6, 5, 0, 0, false);   // neither walkable nor raised
  cell(7, 5, 0, 2, false);   // raised
  tags[grid(5, 5)] = 1;
  tags[grid(6, 5)] = 1;
  tags[grid(7, 5)] = 3;
  tags[grid(-3, 4)] = 1;
  tags[grid(-4, 4)] = 3;
  tags[grid(8, 5)] = 2;  // dry
  tags[grid(-6, 4)] = 1;
  g_water_tags[10] = tags;
  std::vector<int32_t> heights(zan::kTileEditGridCells, -1);
  // This cell is tagged as water as well, so it shows which source wins: 5 from the editor instead
  // of 0 from the water.
  heights[grid(-6, 4)] = 5;
  g_editor_heights[10] = heights;
  setup(10);
  EXPECT_EQ(extra(5, 5), -1);
  EXPECT_EQ(extra(6, 5), 0);
  EXPECT_EQ(extra(7, 5), -1);
  EXPECT_EQ(extra(-3, 4), 0);
  EXPECT_EQ(extra(-4, 4), 0);
  EXPECT_EQ(extra(8, 5), -1);
  EXPECT_EQ(extra(-6, 4), 5);  // the editor's height stays
  // The westmost drawn cell is (-6, 4), so it sets the minimum rather than (-4, 4) or (-3, 4).
  EXPECT_EQ(build_->cell_bounds[0], -6);

  // The flag is read during the setup, so the map has to be set up again before the water floors
  // disappear.
  zan::settings_set_feature_flag(zan::FeatureFlag::water, false);
  setup(10);
  EXPECT_EQ(extra(6, 5), -1);
  EXPECT_EQ(extra(-3, 4), -1);
}

TEST_F(CellsTest, EditorHeightsReplaceBuiltInOnes) {
  // An entry of -1 means the editor gives no height there, and the built-in row stays, as at (14,
  // 13). An entry of 0 is a real height, as at (-5, -7), and widens the bounds like any other.
  std::vector<int32_t> heights(zan::kTileEditGridCells, -1);
  heights[grid(14, 12)] = 9;   // over a built-in row of map 97
  heights[grid(-5, -7)] = 0;
  heights[grid(63, 63)] = 2;
  g_editor_heights[97] = heights;
  auto& b = setup(97);
  EXPECT_EQ(extra(14, 12), 9);
  EXPECT_EQ(extra(14, 13), 3);
  EXPECT_EQ(extra(-5, -7), 0);
  EXPECT_EQ(b.cell_bounds[0], -5);
  EXPECT_EQ(b.cell_bounds[1], -7);
  EXPECT_EQ(b.cell_bounds[2], 63);
  EXPECT_EQ(b.cell_bounds[3], 63);
}

// Bare cells and cells outside the map get a floor at height 1 up to the edge of the grid at -32.
// The walkable cell (3, 3) and the raised cell (5, 4) keep their own ground. Map 62 checks that
// the rule does not reach the neighbouring number.
TEST_F(CellsTest, FloorsOnMaps63And64) {
  cell(3, 3, 0, 0, true);
  cell(4, 4, 0, 0, false);
  cell(5, 4, 0, 2, false);
  for (int map : {63, 64}) {
    setup(map);
    EXPECT_EQ(extra(-10, 40), 1) << map;
    EXPECT_EQ(extra(63, -32), 1) << map;
    EXPECT_EQ(extra(3, 3), -1) << map;
    EXPECT_EQ(extra(4, 4), 1) << map;
    EXPECT_EQ(extra(5, 4), -1) << map;
    EXPECT_EQ(build_->cell_bounds[0], -32) << map;
  }
  setup(62);
  EXPECT_EQ(extra(-10, 40), -1);
}

TEST_F(CellsTest, NoMapFloorsSwitchTestsPresence) {
  // The filter text has to match this test's own name, so rename both together. The value is "0"
  // on purpose: the switch acts because the variable exists, whatever it holds.
  CELLS_RUN_IN_CHILD("CellsTest.NoMapFloorsSwitchTestsPresence", {"ZAN_NO_MAP_FLOORS", "0"});
  setup(63);
  EXPECT_EQ(extra(-10, 40), -1);
  EXPECT_EQ(extra(4, 4), -1);
}

// With the switch set, the built-in floor of map 90 and the editor's 4 in every entry are both
// ignored. No cell is folded in, so the key stays 0 and the bounds keep their start at 0. Map 55
// then shows that the round blocks go as well.
TEST_F(CellsTest, NoDrawnHeightsLeavesOnlyTheGamesCells) {
  CELLS_RUN_IN_CHILD("CellsTest.NoDrawnHeightsLeavesOnlyTheGamesCells", {"ZAN_PERSP_NO_DRAWN_HEIGHTS", "1"});
  std::vector<int32_t> heights(zan::kTileEditGridCells, 4);
  g_editor_heights[90] = heights;
  auto& b = setup(90);
  EXPECT_EQ(extra(-12, -20), -1);
  EXPECT_EQ(extra(5, 5), -1);
  EXPECT_EQ(b.cells_key, 0u);
  EXPECT_EQ(b.cell_bounds[0], 0);
  EXPECT_EQ(b.cell_bounds[1], 0);
  setup(55);
  EXPECT_TRUE(zan::g_terrain_scratch.empty());
  EXPECT_EQ(build_->round_block_ids[grid(13, 2)], -1);
}

// The built-in row of map 55 applies where the tile's terrain record is 77, so (8, 7) gets 7 and
// (7, 6) gets nothing. The list holds seven built-in blocks followed by three editor shapes, and
// where blocks overlap the later index is kept.
TEST_F(CellsTest, Map55RoundBlocksAndEditorShapesLaterWinning) {
  tile_record(9, 77);
  cell(8, 7, 9, 4, true);   // record 77: the drawn row applies
  cell(7, 6, 5, 4, true);   // another record: it does not
  g_cell_shapes[55] = {{13, 2, zan::kShapeRight}, {40, 40, zan::kShapeBack}, {-32, 63, zan::kShapeLeft}};
  auto& b = setup(55);
  EXPECT_EQ(extra(8, 7), 7);
  EXPECT_EQ(extra(7, 6), -1);

  const std::vector<RoundBlock>& blocks = zan::g_terrain_scratch;
  ASSERT_EQ(blocks.size(), 10u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(blocks[i].x0, zan::kRoundBlocks[i].x0) << i;
    EXPECT_EQ(blocks[i].sides, zan::kRoundBlocks[i].sides) << i;
  }
  // An editor shape becomes a block of one cell, so its first and last corners are equal. Right
  // gives sides 4, back gives 8 and left gives 1.
  const RoundBlock right{55, 13, 2, 13, 2, 32, 4, 12};
  EXPECT_EQ(blocks[7].x0, right.x0);
  EXPECT_EQ(blocks[7].z1, right.z1);
  EXPECT_EQ(blocks[7].sides, 4);
  EXPECT_EQ(blocks[7].cornice, 12);
  EXPECT_EQ(blocks[8].sides, 8);
  EXPECT_EQ(blocks[9].sides, 1);

  // Each id is an index into g_terrain_scratch, and -1 means no block covers the cell. Changing
  // the order of that list changes these numbers.
  const int32_t* ids = b.round_block_ids;
  EXPECT_EQ(ids[grid(13, 2)], 7);  // the editor's block over block 0
  EXPECT_EQ(ids[grid(14, 2)], 0);
  EXPECT_EQ(ids[grid(19, 2)], 1);
  EXPECT_EQ(ids[grid(2, 3)], 3);
  EXPECT_EQ(ids[grid(2, 10)], 5);
  EXPECT_EQ(ids[grid(1, 6)], 5);
  EXPECT_EQ(ids[grid(6, 8)], 6);
  EXPECT_EQ(ids[grid(40, 40)], 8);
  EXPECT_EQ(ids[grid(-32, 63)], 9);
  EXPECT_EQ(ids[grid(3, 6)], -1);

  // The expected list must follow the order of g_terrain_scratch, built-in blocks first and then
  // the editor's shapes as entered, because the key depends on order.
  std::vector<RoundBlock> expected(zan::kRoundBlocks, zan::kRoundBlocks + 7);
  expected.push_back(right);
  expected.push_back({55, 40, 40, 40, 40, 32, 8, 12});
  expected.push_back({55, -32, 63, -32, 63, 32, 1, 12});
  EXPECT_EQ(b.cells_key, reference_key({{grid(8, 7), 7}}, expected));
}

// Null stands for no setting and gives 12, the same cornice the editor's blocks carry on map 55. A
// negative number is raised to 0, and text without a number also gives 0.
TEST(CellsCornice, TypeCorniceRule) {
  EXPECT_EQ(zan::cells_detail::cornice_from(nullptr), 12);
  EXPECT_EQ(zan::cells_detail::cornice_from("20"), 20);
  EXPECT_EQ(zan::cells_detail::cornice_from("-3"), 0);
  EXPECT_EQ(zan::cells_detail::cornice_from("abc"), 0);
}

// Records 30 and 55 set the prop flag, 56 and 57 set the anchor mark, and 33 leaves the prop flag
// clear. The setup resolves record_ids for tile 1 but leaves its prop_kinds entry at -128.
TEST_F(CellsTest, CellMarksFromTerrainRecords) {
  tile_record(1, 30);
  tile_record(2, 55);
  tile_record(3, 56);
  tile_record(4, 57);
  tile_record(5, 33);
  cell(0, 0, 1, 0, false);
  cell(31, 31, 2, 0, false);
  cell(4, 9, 3, 0, false);
  cell(5, 9, 4, 0, false);
  cell(6, 9, 5, 0, false);
  // This cell lies outside the map, so the check for 0 proves that the setup clears the grid
  // beyond the 32 by 32 map cells too.
  zan::g_cell_prop_flag[grid(-5, -5)] = 1;  // left from an earlier frame
  setup(20);
  EXPECT_EQ(zan::g_cell_prop_flag[grid(0, 0)], 1);
  EXPECT_EQ(zan::g_cell_prop_flag[grid(31, 31)], 1);
  EXPECT_EQ(zan::g_cell_prop_flag[grid(6, 9)], 0);
  EXPECT_EQ(zan::g_cell_prop_flag[grid(-5, -5)], 0);
  EXPECT_EQ(zan::g_cell_anchor_mark[grid(4, 9)], 1);
  EXPECT_EQ(zan::g_cell_anchor_mark[grid(5, 9)], 1);
  EXPECT_EQ(zan::g_cell_anchor_mark[grid(0, 0)], 0);
  EXPECT_EQ(build_->record_ids[1], 30);
  EXPECT_EQ(build_->prop_kinds[1], -128);
}

// Variant 0 has no image, variant 1 points just below 0x08000000, where cartridge addresses begin,
// and variant 2 points at the last byte. In these cases record_id gives -1, so the row that needs
// record 77 is not applied and no prop flag is set.
TEST_F(CellsTest, NoImageOrBadTableMeansNoRecords) {
  tile_record(9, 77);
  tile_record(1, 30);
  cell(8, 7, 9, 4, true);
  cell(0, 0, 1, 0, false);
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    attach_rom(variant != 0);
    uint32_t table = variant == 1 ? 0x07FFFFFE : kTerrainTable;
    if (variant == 2) table = 0x08000000 + static_cast<uint32_t>(rom_.size()) - 1;  // the id's high byte past the end
    // The setup takes the table address from the captured EWRAM, so it must be written there
    // before setup is called.
    std::memcpy(&zan::g_frame_capture.blocks[0][zan::rel::kTerrainTableEwram], &table, 4);
    auto& b = setup(55);
    EXPECT_EQ(b.record_id(9), -1);
    EXPECT_EQ(extra(8, 7), -1);
    EXPECT_EQ(zan::g_cell_prop_flag[grid(0, 0)], 0);
  }
}

TEST_F(CellsTest, Bg1PropsFromTheMapSetting) {
  EXPECT_TRUE(setup(57).bg1_props);
  EXPECT_FALSE(setup(56).bg1_props);
  EXPECT_FALSE(setup(-1).bg1_props);
}

TEST_F(CellsTest, NoBg1PropsSwitchTestsPresence) {
  CELLS_RUN_IN_CHILD("CellsTest.NoBg1PropsSwitchTestsPresence", {"ZAN_NO_BG1_PROPS", "0"});
  EXPECT_FALSE(setup(57).bg1_props);
}

// Both samplers share one cache and differ in their flag. Entries start at the smallest int32
// value, so a cached height of 0 can be told from an empty entry. The second setup checks that the
// light grid of map 55 does not stay behind on map 90.
TEST_F(CellsTest, SamplersAndLightGrid) {
  g_light_grid_map = 55;
  auto& b = setup(55);
  EXPECT_EQ(zan::g_model_light_grid, kFakeLightGrid);
  EXPECT_EQ(b.height_sampler[0].flag, 0);
  EXPECT_EQ(b.height_sampler[1].flag, 1);
  EXPECT_EQ(b.height_sampler[0].cache, b.height_sampler[1].cache);
  EXPECT_EQ(b.height_sampler[0].context, &b);
  EXPECT_EQ(b.height_sampler[1].sample, &zan::prop_ground_height);
  EXPECT_EQ(b.height_sampler[0].cache[grid(0, 0)], static_cast<int32_t>(0x80000000u));
  setup(90);
  EXPECT_EQ(zan::g_model_light_grid, nullptr);
}

TEST_F(CellsTest, ImageAndTableComeFromTheCapture) {
  auto& b = setup(20);
  // The build borrows the image rather than copying it, so rom_ must not be resized or freed while
  // the build is in use.
  EXPECT_EQ(b.rom, rom_.data());
  EXPECT_EQ(b.rom_size, rom_.size());
  EXPECT_EQ(b.terrain_table, kTerrainTable);
}

}  // namespace
}  // namespace cells_test
