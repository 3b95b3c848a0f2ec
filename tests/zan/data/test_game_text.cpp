// Glyph codes and class-field inheritance over a synthetic class table.
#include "zan/data/game_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace {

#if defined(ASHGROVE_RELEASE_USA)
TEST(GameText, AsciiToGlyphs) {
  int16_t out[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(zan::ascii_to_glyphs("Don't 2!", out, 8), 7);
  const int16_t expected[7] = {3, 40, 39, 70, 45, 137, 54};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(out[k], expected[k]) << k;
  EXPECT_EQ(out[7], -1);
  EXPECT_EQ(zan::ascii_to_glyphs("Zz9\xE9-", out, 2), 2);  // max reached
  EXPECT_EQ(out[0], 25);
  EXPECT_EQ(out[1], 51);
  EXPECT_EQ(zan::ascii_to_glyphs("\xE9-(", out, 8), 0);
}
#endif

TEST(GameText, ClearedSheetName) {
  zan::SheetName name;
  std::memset(&name, 0x55, sizeof name);
  zan::clear_sheet_name(&name);
  EXPECT_EQ(name.plate, -1);
  EXPECT_EQ(name.plate_ref, -1);
  EXPECT_EQ(name.glyph_count, 0);
  EXPECT_EQ(name.text[0], 0);
}

class ClassTable : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_.assign(zan::rel::kClassTable - 0x08000000 + 88 * 16, 0);
    zan::set_rom_image(rom_.data(), static_cast<uint32_t>(rom_.size()));
  }
  void TearDown() override { zan::set_rom_image(nullptr, 0); }
  uint8_t* row(int k) { return &rom_[zan::rel::kClassTable - 0x08000000 + 88 * k]; }
  std::vector<uint8_t> rom_;
};

TEST_F(ClassTable, FieldsInheritAlongTheChain) {
  row(3)[9] = 2;  // 3 -> 2 -> 1
  row(2)[9] = 1;
  row(1)[10] = 6;
  row(2)[10] = 0;
  row(3)[24] = 0x34;
  row(1)[25] = 0x12;
  row(1)[4] = 0x78;
  row(2)[7] = 0x9A;
  EXPECT_EQ(zan::class_u8(3, 3, 10), 6);
  EXPECT_EQ(zan::class_u16(3, 3, 24), 0x0034);  // a non-zero halfword stops there
  EXPECT_EQ(zan::class_u16(2, 2, 24), 0x1200);
  EXPECT_EQ(zan::class_u32(3, 3), 0x9A000000u);
  // 0xFF stands for the unit's class; on that class itself it ends.
  row(5)[9] = 0xFF;
  row(7)[44] = 11;
  EXPECT_EQ(zan::class_u8(5, 7, 44), 11);
  row(7)[9] = 0xFF;
  row(7)[44] = 0;
  row(4)[44] = 1;
  EXPECT_EQ(zan::class_u8(7, 7, 44), 0);
  // A row that is its own parent ends the chain.
  row(8)[9] = 8;
  EXPECT_EQ(zan::class_u8(8, 8, 44), 0);
}

TEST_F(ClassTable, FiveRowsAtMost) {
  for (int k = 9; k < 14; ++k) row(k)[9] = static_cast<uint8_t>(k + 1);  // 9 -> 10 -> ... -> 14
  row(13)[44] = 5;
  EXPECT_EQ(zan::class_u8(9, 9, 44), 5);  // the fifth row answers
  row(13)[44] = 0;
  row(14)[44] = 6;
  EXPECT_EQ(zan::class_u8(9, 9, 44), 0);  // the sixth is never read
  // A loop back to an earlier row (not itself) ends after five rows.
  row(12)[9] = 10;
  EXPECT_EQ(zan::class_u8(9, 9, 44), 0);
  // Rows past the image's end read 0; so does a missing image.
  EXPECT_EQ(zan::class_u8(200, 200, 44), 0);
  row(1)[44] = 3;
  zan::set_rom_image(nullptr, 0);
  EXPECT_EQ(zan::class_u8(1, 1, 44), 0);
}

}  // namespace
