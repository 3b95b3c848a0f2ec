// The Japanese program's cells: its cell table, terrain-table word, mark
// bytes, evening byte and map number, read by the same setup and queries.
#include <gtest/gtest.h>

#include "cells_fixture.h"
#include "zan/scene/cutout_tables.h"
#include "zan/scene/lighting_tables.h"

namespace cells_test {
namespace {

TEST(CellsJapanese, ReleaseValues) {
  // This stops the build at compile time if the test is compiled for another release, before the
  // offsets below could be compared.
  static_assert(zan::rel::kJapanese);
  EXPECT_EQ(zan::rel::kMapCellTableOffset, 0x163C0u);
  EXPECT_EQ(zan::rel::kTerrainTableEwram, 0x4264u);
  EXPECT_EQ(zan::rel::kTerrainRecordMarkOffset, 0x625EA5u);
  EXPECT_EQ(zan::rel::kEveningRoomByteEwram, 0x289Cu);
  EXPECT_EQ(zan::rel::kMapNumberEwram, 0x2A700u);
}

TEST_F(CellsTest, JapaneseTablesAndMarks) {
  tile_record(7, 20);
  tile_record(1, 30);
  mark_record(20);
  cell(2, 3, 7, 5, true);
  cell(4, 4, 1, 2, true);
  auto& b = setup(90);
  EXPECT_EQ(b.terrain_table, kTerrainTable);
  // Starting from 9 proves that cell_height writes the flag itself: the marked record 20 must turn
  // it into 1, while the cell's own height 5 is returned.
  uint8_t prop = 9;
  EXPECT_EQ(b.cell_height(2, 3, &prop), 5);
  EXPECT_EQ(prop, 1);
  EXPECT_EQ(zan::g_cell_prop_flag[grid(4, 4)], 1);
  EXPECT_EQ(extra(-12, -20), 0);
}

// No cell setup runs here. The lookups read the capture when called, so overwriting the map number
// is enough to move from map 77, dark with evening byte 2, to map 63 with its placed cut-outs.
TEST_F(CellsTest, JapaneseMapAndEveningByte) {
  zan::g_use_capture = true;
  scene_test::set16(zan::g_frame_capture.blocks[0].data(), zan::rel::kMapNumberEwram, 77);
  zan::g_frame_capture.blocks[0][zan::rel::kEveningRoomByteEwram] = 2;
  ASSERT_NE(zan::knob_dark_map(), nullptr);
  EXPECT_FLOAT_EQ(zan::knob_dark_map()->darkness, 0.3f);
  scene_test::set16(zan::g_frame_capture.blocks[0].data(), zan::rel::kMapNumberEwram, 63);
  EXPECT_EQ(zan::placed_cutout_flag(2), 1);
}

}  // namespace
}  // namespace cells_test
