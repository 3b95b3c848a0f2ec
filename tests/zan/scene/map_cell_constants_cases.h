// The map-cell table and terrain-record offsets of the program's release,
// checked in each program against the numbers the release was read at:
// `kCellTable` and `kRecordMark` are the expected values of the including
// test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zan/release.h"
#include "zan/scene/cells.h"
#include "zan/scene/scene_build.h"

namespace map_cells_test {

TEST(MapCellConstants, TableAndDerivedOffsets) {
  EXPECT_EQ(zan::rel::kMapCellTableOffset, kCellTable);
  EXPECT_EQ(zan::map_cell_offset(zan::rel::kMapCellTableOffset, 31, 31), kCellTable + 4092);
  EXPECT_EQ(zan::map_cell_offset(zan::rel::kMapCellTableOffset, 31, 31), kLastCell);
  EXPECT_EQ(zan::rel::kMapCellTableEnd - zan::rel::kMapCellTableOffset, 4096u);
  EXPECT_EQ(zan::rel::kMapCellHeightOffset, kCellTable + 1);
  EXPECT_EQ(zan::rel::kMapCellFlagsOffset, kCellTable + 2);
  // Byte 1 of the cell left of column x: 4 (32 z + x) + this offset.
  EXPECT_EQ(zan::rel::kMapCellLeftHeightOffset + 4 * (32 * 3 + 5), zan::map_cell_offset(kCellTable, 4, 3) + 1);
  EXPECT_EQ(zan::rel::kTerrainRecordMarkOffset, kRecordMark);
}

// Terrain id n is marked by byte kRecordMark + 32 n of the image, and a
// byte at or past the image end never reads as 127.
TEST(MapCellConstants, TerrainRecordMarkByte) {
  constexpr uint32_t kTable = 0x08100000;
  struct Case {
    int id;
    uint64_t image_end;  // relative to the id's byte
    bool marked;
  };
  for (const Case& c : {Case{0, 1, true}, Case{5, 1, true}, Case{88, 1, true}, Case{5, 0, false}}) {
    SCOPED_TRACE(c.id);
    const uint64_t mark = kRecordMark + 32u * static_cast<uint64_t>(c.id);
    std::vector<uint8_t> rom(mark + 64, 0);
    rom[kTable - 0x08000000 + 2 * 9] = static_cast<uint8_t>(c.id);  // tile 9 names the id
    rom[mark] = 0x7F;
    auto b = std::make_unique<zan::zan_focus_detail::SceneBuild>();
    b->rom = rom.data();
    b->rom_size = mark + c.image_end;
    b->terrain_table = kTable;
    for (int t = 0; t < 256; ++t) {
      b->record_ids[t] = static_cast<int32_t>(0x80000000u);
      b->drawn_kinds[t] = -1;
    }
    EXPECT_EQ(b->record_id(9), c.id);
    EXPECT_EQ(b->record_marked(9), c.marked);
  }
}

}  // namespace map_cells_test
