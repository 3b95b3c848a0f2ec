// Prop classes and height queries over cells the setup left: record classes
// and their exclusions, the ground a prop stands on, the base of a cut-out
// prop, and the cell height the cut-out pass and the viewer read.
#include <gtest/gtest.h>

#include "cells_fixture.h"

namespace cells_test {
namespace {

using Build = zan::zan_focus_detail::SceneBuild;

struct KindCase {
  int map, record, kind;
};

TEST_F(CellsTest, RecordClassesAndExclusions) {
  const KindCase cases[] = {
      {75, 54, -1}, {75, 51, -1}, {20, 54, 2}, {20, 51, 2}, {20, 30, 1}, {20, 55, 1}, {20, 87, 2},
      {39, 60, -1}, {20, 60, 0},  {90, 50, -1}, {91, 50, 2}, {20, 78, -1}, {20, 71, -1}, {20, 5, 0},
  };
  for (const KindCase& c : cases) {
    tile_record(12, c.record);
    EXPECT_EQ(setup(c.map).record_prop_kind(12), c.kind) << "map " << c.map << " record " << c.record;
  }
  attach_rom(false);
  EXPECT_EQ(setup(20).record_prop_kind(12), 0);
}

TEST_F(CellsTest, NoTerrainRecordsKeepsExcludedRecords) {
  CELLS_RUN_IN_CHILD("CellsTest.NoTerrainRecordsKeepsExcludedRecords", {"ZAN_PERSP_NO_TERRAIN_RECORDS", "1"});
  tile_record(12, 54);
  tile_record(13, 51);
  tile_record(14, 78);
  auto& b = setup(75);
  EXPECT_EQ(b.record_prop_kind(12), 2);
  EXPECT_EQ(b.record_prop_kind(13), 2);
  EXPECT_EQ(b.record_prop_kind(14), 0);
}

TEST_F(CellsTest, NoTorchPropsLeavesOnlyMarkedSpecialBytes) {
  CELLS_RUN_IN_CHILD("CellsTest.NoTorchPropsLeavesOnlyMarkedSpecialBytes", {"ZAN_PERSP_NO_TORCH_PROPS", "1"});
  tile_record(7, 20);
  mark_record(20);
  cell(1, 1, 30, 4, true);  // tree record
  cell(2, 1, 7, 4, true);
  auto& b = setup(20);
  EXPECT_EQ(b.record_prop_kind(30), 0);
  uint8_t prop = 9;
  EXPECT_EQ(b.cell_height(1, 1, &prop), 4);
  EXPECT_EQ(prop, 0);
  EXPECT_EQ(b.cell_height(2, 1, &prop), 4);
  EXPECT_EQ(prop, 1);
}

// A cut-out prop (record 46) of height 6 at (10, 10) with neighbours
// +x, +z, -x, -z; 0 is a bare cell that counts nothing.
struct BaseCase {
  int px, pz, mx, mz;  // neighbour heights
  int base, ground;
};

TEST_F(CellsTest, CutoutPropsStandOnTheirFrontNeighbours) {
  const BaseCase cases[] = {
      {2, 3, 5, 1, 3, 3},   // front 3 wins over the higher back 5
      {0, 0, 5, 1, 5, 5},   // no front: the highest back one
      {6, 2, 1, 1, -1, 6},  // a base at the own height: the own height
      {0, 0, 0, 0, -1, 6},  // nothing around
      {0, 4, 0, 0, 4, 4},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.px << " " << c.pz << " " << c.mx << " " << c.mz);
    cell(10, 10, 46, 6, true);
    auto put = [&](int x, int z, int h) { cell(x, z, 5, h, h != 0); };
    put(11, 10, c.px);
    put(10, 11, c.pz);
    put(9, 10, c.mx);
    put(10, 9, c.mz);
    auto& b = setup(20);
    EXPECT_EQ(b.prop_base_height(10, 10), c.base);
    EXPECT_EQ(zan::prop_ground_height(&b, 10, 10), c.ground);
  }
}

TEST_F(CellsTest, BytePropsNeedABaseTwoBelow) {
  cell(10, 10, 46, 6, true);
  cell(11, 10, 5, 5, true);  // front 5
  cell(9, 10, 5, 7, true);   // back 7
  EXPECT_EQ(setup(20).prop_base_height(10, 10), 5);
  EXPECT_EQ(setup(20, true).prop_base_height(10, 10), -1);
  cell(9, 10, 5, 2, true);   // every neighbour below the own height
  EXPECT_EQ(setup(20, true).prop_base_height(10, 10), 5);
  cell(9, 10, 5, 7, true);
  cell(11, 10, 5, 4, true);  // front 4: r + 1 below 6
  EXPECT_EQ(setup(20, true).prop_base_height(10, 10), 4);
}

TEST_F(CellsTest, TreePropsStandOnTheHighestLowerNeighbour) {
  struct Case {
    int h[4];
    int ground;
  };
  // -1 marks a neighbour that is itself a prop (record 46, height 3).
  const Case cases[] = {
      {{1, 2, 6, -1}, 4},
      {{1, 2, 3, 0}, 3},
      {{1, 2, -1, 0}, 2},
      {{0, 0, 0, 0}, 4},
      {{4, 4, 0, 0}, 4},
  };
  const int nx[4] = {21, 19, 20, 20}, nz[4] = {20, 20, 21, 19};
  for (const Case& c : cases) {
    cell(20, 20, 30, 4, true);
    for (int i = 0; i < 4; ++i) {
      if (c.h[i] < 0)
        cell(nx[i], nz[i], 46, 3, true);
      else
        cell(nx[i], nz[i], 5, c.h[i], c.h[i] != 0);
    }
    auto& b = setup(20);
    EXPECT_EQ(zan::prop_ground_height(&b, 20, 20), c.ground) << c.h[0] << c.h[1] << c.h[2] << c.h[3];
  }
}

TEST_F(CellsTest, GroundHeightsOfOtherCells) {
  cell(3, 3, 5, 7, true);    // plain ground
  cell(4, 3, 78, 5, true);   // never a prop (record 78)
  cell(5, 3, 46, 6, true);   // a prop with an editor height
  cell(6, 3, 5, 0, false);   // not part of the field
  std::vector<int32_t> heights(zan::kTileEditGridCells, -1);
  heights[grid(5, 3)] = 2;
  heights[grid(6, 3)] = 1;
  heights[grid(-4, 50)] = 3;
  heights[grid(3, 3)] = 9;
  g_editor_heights[20] = heights;
  auto& b = setup(20);
  EXPECT_EQ(zan::prop_ground_height(&b, 3, 3), 9);
  EXPECT_EQ(zan::prop_ground_height(&b, 4, 3), 5);
  EXPECT_EQ(zan::prop_ground_height(&b, 5, 3), 2);
  EXPECT_EQ(zan::prop_ground_height(&b, 6, 3), 1);
  EXPECT_EQ(zan::prop_ground_height(&b, 7, 3), -1);
  EXPECT_EQ(zan::prop_ground_height(&b, -4, 50), 3);
  EXPECT_EQ(zan::prop_ground_height(&b, -33, 0), -1);
  EXPECT_EQ(zan::prop_ground_height(&b, 0, 64), -1);
  // Through the memo: sampled once, then answered from it.
  EXPECT_EQ(b.height_sampler[1].at(3, 3), 9);
  b.height_sampler[0].cache[grid(4, 3)] = 42;
  EXPECT_EQ(b.height_sampler[0].at(4, 3), 42);
  EXPECT_EQ(b.height_sampler[0].at(64, 0), -1);
}

TEST_F(CellsTest, SpecialBytesCountByTheirMark) {
  tile_record(9, 20);
  tile_record(10, 20);
  tile_record(7, 20);
  mark_record(20);
  // Each a prop of height 6 with front neighbour 2 and back neighbour 5.
  auto place = [&](int x, int tile) {
    cell(x, 10, tile, 6, true);
    cell(x + 1, 10, 5, 2, true);
    cell(x, 9, 5, 5, true);
    cell(x - 1, 10, 0, 0, false);
    cell(x, 11, 0, 0, false);
  };
  place(3, 9);
  place(8, 10);
  place(13, 7);
  auto& b = setup(20);
  EXPECT_EQ(zan::prop_ground_height(&b, 3, 10), 2);   // spire: a cut-out on its base
  EXPECT_EQ(zan::prop_ground_height(&b, 8, 10), 2);   // pot: a cut-out too
  EXPECT_EQ(zan::prop_ground_height(&b, 13, 10), 5);  // tree-like: the highest lower neighbour
  EXPECT_EQ(b.drawn_kinds[9], 1);
  mark_record(20, 0);
  auto& unmarked = setup(20);
  EXPECT_EQ(zan::prop_ground_height(&unmarked, 3, 10), 6);  // plain ground
  auto& by_byte = setup(20, true);
  EXPECT_EQ(zan::prop_ground_height(&by_byte, 3, 10), 2);
}

TEST_F(CellsTest, NoPotPropsMakesPotsStandLikeTrees) {
  CELLS_RUN_IN_CHILD("CellsTest.NoPotPropsMakesPotsStandLikeTrees", {"ZAN_PERSP_NO_POT_PROPS", "1"});
  tile_record(10, 20);
  mark_record(20);
  cell(8, 10, 10, 6, true);
  cell(9, 10, 5, 2, true);
  cell(8, 9, 5, 5, true);
  auto& b = setup(20);
  EXPECT_EQ(zan::prop_ground_height(&b, 8, 10), 5);
}

TEST_F(CellsTest, CellHeightAndDrawnProps) {
  tile_record(7, 200);  // its mark would lie past the image
  tile_record(8, 20);
  tile_record(10, 21);
  tile_record(9, 20);
  mark_record(20);
  cell(3, 4, 5, 9, true);
  cell(4, 4, 7, 3, true);
  cell(5, 4, 8, 3, true);
  cell(6, 4, 10, 3, true);
  cell(7, 4, 30, 3, true);
  cell(8, 4, 78, 3, true);
  cell(9, 4, 9, 3, true);
  cell(10, 4, 5, 4, false);  // raised, not walkable: still a map cell
  cell(11, 4, 5, 0, false);
  std::vector<int32_t> heights(zan::kTileEditGridCells, -1);
  heights[grid(40, 40)] = 7;
  heights[grid(11, 4)] = 2;
  g_editor_heights[20] = heights;
  auto& b = setup(20);
  EXPECT_EQ(b.cell_height(-33, 0), -1);
  EXPECT_EQ(b.cell_height(64, 5), -1);
  EXPECT_EQ(b.cell_height(3, 4), 9);
  uint8_t prop = 9;
  EXPECT_EQ(b.cell_height(40, 40, &prop), 7);
  EXPECT_EQ(prop, 0);
  EXPECT_EQ(b.cell_height(40, 41, &prop), -1);
  EXPECT_EQ(b.cell_height(11, 4, &prop), 2);
  struct Case {
    int x, expected;
  };
  for (const Case& c : {Case{3, 0}, {4, 0}, {5, 1}, {6, 0}, {7, 1}, {8, 0}, {9, 1}, {10, 0}}) {
    prop = 9;
    EXPECT_EQ(b.cell_height(c.x, 4, &prop), c.x == 3 ? 9 : (c.x == 10 ? 4 : 3)) << c.x;
    EXPECT_EQ(prop, c.expected) << c.x;
  }
  EXPECT_EQ(b.drawn_kinds[7], 0);
  auto& by_byte = setup(20, true);
  EXPECT_EQ(by_byte.cell_height(4, 4, &prop), 3);
  EXPECT_EQ(prop, 1);
  auto& bg1 = setup(57);
  EXPECT_EQ(bg1.cell_height(7, 4, &prop), 3);
  EXPECT_EQ(prop, 0);
}

TEST_F(CellsTest, NoSpirePropsDropsTileNine) {
  CELLS_RUN_IN_CHILD("CellsTest.NoSpirePropsDropsTileNine", {"ZAN_PERSP_NO_SPIRE_PROPS", "1"});
  tile_record(9, 20);
  tile_record(7, 20);
  mark_record(20);
  cell(1, 1, 9, 3, true);
  cell(2, 1, 7, 3, true);
  cell(3, 1, 30, 3, true);
  auto& b = setup(20);
  uint8_t prop = 9;
  b.cell_height(1, 1, &prop);
  EXPECT_EQ(prop, 0);
  b.cell_height(2, 1, &prop);
  EXPECT_EQ(prop, 1);
  b.cell_height(3, 1, &prop);
  EXPECT_EQ(prop, 1);
}

TEST_F(CellsTest, OnMapOnlyNeedsTheWalkableBit) {
  CELLS_RUN_IN_CHILD("CellsTest.OnMapOnlyNeedsTheWalkableBit", {"ZAN_PERSP_ONMAP_ONLY", "1"});
  cell(10, 4, 5, 4, false);
  cell(11, 4, 5, 4, true);
  auto& b = setup(20);
  EXPECT_EQ(b.cell_height(10, 4), -1);
  EXPECT_EQ(b.cell_height(11, 4), 4);
  EXPECT_EQ(zan::prop_ground_height(&b, 10, 4), -1);
}

}  // namespace
}  // namespace cells_test
