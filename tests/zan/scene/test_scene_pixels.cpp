// The scene pixels record and its fill with the USA program's offsets.
#include "scene_pixels_cases.h"

static_assert(!zan::rel::kJapanese, "linked with the USA game layer");

namespace scene_pixels_test {

// The unit table's address comes from game RAM: a table that does not lie
// wholly in EWRAM is never read (run under the address sanitizer too).
TEST_F(ScenePixelsTest, UnitRecordLookupBounds) {
  std::vector<uint8_t>& e = g_frame_capture.blocks[0];
  const int x = 32 * 2 + 16, z = 32 * 5 + 16;
  const auto entry = [&](int k, uint32_t unit, uint8_t in_use) {
    const size_t at = kUnitTable - 0x02000000 + 208 * k;
    put32(e, at, unit);
    e[at + 11] = in_use;
    put16(e, at + 16, static_cast<uint16_t>(x));
    put16(e, at + 20, static_cast<uint16_t>(z));
  };
  entry(3, 0x02001000, 0);
  entry(5, 0x03000000, 1);     // an IWRAM pointer: never returned
  entry(7, 0x0203FF99, 1);     // a record running past EWRAM
  const uint32_t e3 = kUnitTable + 208 * 3;
  struct Case {
    uint32_t first, skip;
    bool need_in_use;
    uint32_t result;
  };
  const uint32_t last_first = 0x02040000 - 26 * 208;
  const Case cases[] = {
      {kUnitTable, 0, false, e3},  {kUnitTable, 0, true, 0}, {kUnitTable, e3, false, 0},
      {last_first, 0, false, 0},   {last_first + 4, 0, false, 0}, {0x01FFFFF0, 0, false, 0}, {0xFFFFFF00, 0, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.first);
    EXPECT_EQ(find_unit_record(e.data(), k.first, x, z, k.skip, k.need_in_use), k.result);
  }
  EXPECT_EQ(find_unit_record(e.data(), kUnitTable, x + 1, z, 0, false), 0u);
  EXPECT_EQ(find_unit_record(nullptr, kUnitTable, x, z, 0, false), 0u);
  // The table's last entry at the very end of EWRAM is still read.
  std::vector<uint8_t> copy(e);
  const size_t last = 0x40000 - 208;
  put32(copy, last, 0x02000100);
  put16(copy, last + 16, static_cast<uint16_t>(x));
  put16(copy, last + 20, static_cast<uint16_t>(z));
  EXPECT_EQ(find_unit_record(copy.data(), last_first, x, z, 0, false), 0x02040000u - 208);
}

}  // namespace scene_pixels_test
