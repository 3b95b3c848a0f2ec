// Glyph codes, names and game texts of both releases and class-field
// inheritance, over synthetic cartridge images laid out at the release's
// own table addresses.
#include "zan/data/game_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rom_builder.h"
#include "tools/code_mods.h"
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


namespace rel = zan::rel;
using data_test::Rom;

constexpr uint32_t kImageSize = 0x00760000;
constexpr uint32_t kFree = 0x08100000;  // room for the tests' own strings

std::vector<int> glyphs_of(const int16_t* codes, int count) { return std::vector<int>(codes, codes + count); }
std::vector<int> area_codes(const zan::TextArea& area) {
  std::vector<int> v;
  for (int k = 0; k < area.text_glyph_count; ++k) v.push_back(static_cast<uint16_t>(area.text_glyphs[k]));
  return v;
}

#if defined(ASHGROVE_RELEASE_USA)

// A table of English names: graphic 3 has one, 4 is empty, 5 none.
const char* g_names[209] = {};

class UsaText : public ::testing::Test {
 protected:
  void SetUp() override {
    g_names[3] = "Claymore of Dawn";
    g_names[4] = "";
    g_names[7] = "Oak Staff";
    zan::set_english_names_for_tests(g_names);
  }
  void TearDown() override {
    zan::set_english_names_for_tests(nullptr);
    g_active_patch_name = nullptr;
    g_patch_changed_bytes.clear();
  }
  // Name `id` points at the 0xFF-ended bytes placed at `at`.
  void name(uint32_t id, uint32_t at, std::initializer_list<uint32_t> bytes) {
    rom_.u32(rel::kNameTable + 4 * id, at);
    rom_.bytes_at(at, bytes);
  }
  Rom rom_{kImageSize};
};

TEST_F(UsaText, EnglishNames) {
  EXPECT_EQ(zan::english_name(209), nullptr);
  EXPECT_EQ(zan::english_name(-1), nullptr);
  EXPECT_STREQ(zan::english_name(3), "Claymore of Dawn");
  EXPECT_EQ(zan::english_name(4), nullptr);  // an empty entry reads as none
  EXPECT_EQ(zan::english_name(5), nullptr);
  // The shipped table's shape: null or empty everywhere until filled in.
  zan::set_english_names_for_tests(nullptr);
  for (int n : {0, 75, 191, 202, 208}) EXPECT_EQ(zan::english_name(n), nullptr) << n;
  zan::set_english_names_for_tests(g_names);
  // No patch: the name stands even without any name graphics or image.
  zan::set_rom_image(nullptr, 0);
  EXPECT_STREQ(zan::english_name(3), "Claymore of Dawn");
  rom_.publish();
}

// A patch that redraws a graphic (its record or its columns) shows its own
// graphic in place of the English name.
TEST_F(UsaText, EnglishNameUnderAPatch) {
  const uint32_t record = rel::kNamePlateRecords + 4 * 3;
  rom_.u16(record, 10);     // first tile 10
  rom_.u16(record + 2, 2);  // two columns
  const uint32_t columns = rel::kNamePlateTiles + 10 * 32;
  g_active_patch_name = "test patch";
  struct Case {
    uint32_t changed;
    bool name_kept;
  } cases[] = {{0x08000100, true}, {record + 3, false}, {columns, false}, {columns + 127, false},
               {columns + 128, true}, {record - 1, true}};
  for (const Case& c : cases) {
    g_patch_changed_bytes.assign(kImageSize, 0);
    g_patch_changed_bytes[c.changed - 0x08000000] = 1;
    EXPECT_EQ(zan::english_name(3) != nullptr, c.name_kept) << std::hex << c.changed;
  }
}

TEST_F(UsaText, NamesDecodeToTextAndGlyphs) {
  name(1, kFree, {3, 26 + 14, 137, 52, 0xFF});                   // "Do 0"
  name(2, kFree + 0x20, {0, 0x81, 3, 1, 0xFF});                  // "A" then graphic 3 (English)
  name(3, kFree + 0x40, {0x81, 5, 0xFF});                        // graphic 5 (none)
  name(4, 0x07FFFFF0, {});                                       // below the cartridge
  name(5, kFree + 0x60, {});
  for (int k = 0; k < 45; ++k) rom_.u8(kFree + 0x60 + k, 1 + k % 20);  // no end within 39
  rom_.u32(rel::kNameTable + 4 * 6, 0x08000000 + kImageSize - 2);     // runs off the image
  rom_.bytes_at(0x08000000 + kImageSize - 2, {1, 2});
  zan::SheetName n;

  zan::decode_name_text(1, &n);
  EXPECT_STREQ(n.text, "Do ?");  // digits show as "?"
  EXPECT_EQ(glyphs_of(n.glyphs, n.glyph_count), (std::vector<int>{3, 40, 137, 52}));
  EXPECT_EQ(n.plate, -1);
  EXPECT_EQ(n.plate_ref, -1);

  zan::decode_name_text(2, &n);
  EXPECT_STREQ(n.text, "Claymore of Dawn");
  EXPECT_EQ(n.plate, -1);
  EXPECT_EQ(n.plate_ref, 3);
  EXPECT_EQ(glyphs_of(n.glyphs, n.glyph_count), std::vector<int>{0});

  zan::decode_name_text(3, &n);
  EXPECT_STREQ(n.text, "");
  EXPECT_EQ(n.plate, 5);
  EXPECT_EQ(n.plate_ref, 5);

  for (uint16_t id : {4, 489}) {
    zan::decode_name_text(id, &n);
    EXPECT_STREQ(n.text, "") << id;
    EXPECT_EQ(n.glyph_count, 0) << id;
    EXPECT_EQ(n.plate, -1) << id;
  }

  zan::decode_name_text(5, &n);
  EXPECT_EQ(std::strlen(n.text), 39u);
  EXPECT_EQ(n.glyph_count, 39);

  zan::decode_name_text(6, &n);  // bytes past the end read as code 0, "A"
  EXPECT_EQ(n.glyph_count, 39);
  EXPECT_EQ(std::string(n.text, 3), "BCA");

  // A row table: halfword text id 2 in row 3 of 6-byte rows; id 600 clears.
  rom_.u16(kFree + 0x100 + 18, 2);
  rom_.u16(kFree + 0x100 + 24, 600);
  zan::decode_row_name(kFree + 0x100, 6, 3, &n);
  EXPECT_STREQ(n.text, "Claymore of Dawn");
  zan::decode_row_name(kFree + 0x100, 6, 4, &n);
  EXPECT_EQ(n.plate_ref, -1);
  EXPECT_STREQ(n.text, "");
  zan::decode_row_name(kFree + 0x100, 6, 5, &n);  // text id 0: a zero pointer
  EXPECT_STREQ(n.text, "");
}

TEST_F(UsaText, ShortTextGlyphs) {
  name(1, kFree, {1, 2, 0x81, 7, 9, 0xFF});  // "BC" then "Oak Staff"
  name(2, kFree + 0x20, {1, 0x81, 5, 0xFF});
  name(3, kFree + 0x40, {});
  for (int k = 0; k < 30; ++k) rom_.u8(kFree + 0x40 + k, 10);
  name(4, kFree + 0x80, {});
  for (int k = 0; k < 20; ++k) rom_.u8(kFree + 0x80 + k, 11);
  rom_.bytes_at(kFree + 0x80 + 20, {0x81, 3});  // English name cut to the room left
  int16_t out[24];
  EXPECT_EQ(glyphs_of(out, zan::short_text_glyphs(1, out)),
            (std::vector<int>{1, 2, 14, 26, 36, 137, 18, 45, 26, 31, 31}));
  EXPECT_EQ(glyphs_of(out, zan::short_text_glyphs(2, out)), std::vector<int>{1});
  EXPECT_EQ(zan::short_text_glyphs(3, out), 24);
  EXPECT_EQ(zan::short_text_glyphs(4, out), 24);
  EXPECT_EQ(glyphs_of(out + 20, 4), (std::vector<int>{2, 37, 26, 50}));  // "Clay"
  EXPECT_EQ(zan::short_text_glyphs(5, out), 0);  // pointer 0
  zan::set_rom_image(nullptr, 0);
  EXPECT_EQ(zan::short_text_glyphs(1, out), 0);
}

TEST_F(UsaText, GameTexts) {
  const uint32_t first = rel::kGameTextTable, second = rel::kGameTextTable2;
  // Text 2 of the first table at offset 0x10 past table + 2.
  rom_.u16(first + 4, 0x10);
  const uint32_t t = first + 2 + 0x10;
  rom_.bytes_at(t, {5, 0x80, 1, 0x81, 9, 6, 0x80, 3, 0x87, 2, 0x87, 3, 7, 0xFF});
  rom_.u32(rel::kSubTextTable + 8, kFree);
  rom_.bytes_at(kFree, {20, 0x81, 4, 21, 0xFF});
  rom_.u32(rel::kSubTextTable + 12, 0x04000000);  // not in the cartridge: 16 zeros
  zan::ArgumentRuns args{};
  args.arg_glyphs[1][0] = 40;
  args.arg_glyphs[1][1] = 41;
  args.arg_counts[1] = 2;
  zan::TextArea area{};
  zan::decode_text_id(2, &area, &args);
  std::vector<int> expected{5, 40, 41, 6, 20, 21};
  expected.insert(expected.end(), 16, 0);
  expected.push_back(7);
  EXPECT_EQ(area_codes(area), expected);
  zan::decode_text_id(2, &area, nullptr);  // no runs: nothing inserted
  expected.erase(expected.begin() + 1, expected.begin() + 3);
  EXPECT_EQ(area_codes(area), expected);

  // Id 512 + 1 is text 1 of the second table; a long one stops at 512.
  rom_.u16(second + 2, 0x20);
  for (int k = 0; k < 700; ++k) rom_.u8(second + 2 + 0x20 + k, 30);
  zan::decode_text_id(513, &area, nullptr);
  EXPECT_EQ(area.text_glyph_count, 512);
  // A text that reaches the image's end stops there without its end byte.
  const uint32_t last = 0x08000000 + kImageSize, near_end = last - 0x100;
  rom_.u16(near_end, 0x100 - 2 - 5);
  rom_.bytes_at(last - 5, {1, 2, 3, 4, 5});
  zan::decode_game_text(near_end, 0, &area, nullptr);
  EXPECT_EQ(area_codes(area), (std::vector<int>{1, 2, 3, 4}));
  // No image: an empty text.
  zan::set_rom_image(nullptr, 0);
  zan::decode_text_id(2, &area, &args);
  EXPECT_EQ(area.text_glyph_count, 0);
}

#else  // the Japanese release

class JpText : public ::testing::Test {
 protected:
  Rom rom_{kImageSize};
  // An "m7" table at `table` whose entry `id` points (offset, then the
  // halfword skip) at `codes`, ended by 0xF000 when `end`.
  void m7(uint32_t table, uint32_t count, uint32_t id, std::initializer_list<uint32_t> codes, bool end = true) {
    rom_.bytes_at(table, {'m', '7'});
    rom_.u16(table + 2, count);
    rom_.u32(table + 4 + 12 * id, 0x1000);
    rom_.u16(table + 0x1000, 6);
    rom_.halves_at(table + 0x1006, codes);
    if (end) rom_.u16(table + 0x1006 + 2 * static_cast<uint32_t>(codes.size()), 0xF000);
  }
};

TEST_F(JpText, NameRows) {
  const uint32_t row = kFree;
  int16_t out[8];
  EXPECT_EQ(zan::name_row_glyphs(row, out, 8), 0);  // all zero
  rom_.u16(row + 14, 190);
  EXPECT_EQ(glyphs_of(out, zan::name_row_glyphs(row, out, 8)), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 190}));
  EXPECT_EQ(zan::name_row_glyphs(row, out, 3), 3);
  EXPECT_EQ(zan::name_row_glyphs(0x08000000 + kImageSize - 8, out, 8), 0);  // row cut by the image's end

  rom_.halves_at(rel::kNameTable + 16 * 7, {185, 211, 176, 0x4E2D, 0, 212});
  zan::SheetName n;
  zan::decode_name_text(7, &n);
  EXPECT_STREQ(n.text, "Aa1<4E2D><0>b");
  EXPECT_EQ(glyphs_of(n.glyphs, n.glyph_count), (std::vector<int>{185, 211, 176, 0x4E2D, 0, 212}));
  EXPECT_EQ(n.plate, -1);
  EXPECT_EQ(n.plate_ref, -1);
  zan::decode_name_text(8, &n);  // an empty row
  EXPECT_STREQ(n.text, "");
  EXPECT_EQ(n.glyph_count, 0);
  // Eight wide codes: the text stops growing past 31 characters.
  rom_.halves_at(rel::kNameTable + 16 * 9, {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888});
  zan::decode_name_text(9, &n);
  EXPECT_STREQ(n.text, "<1111><2222><3333><4444><5555><6666>");
  EXPECT_EQ(n.glyph_count, 8);
}

TEST_F(JpText, GameTexts) {
  const uint32_t table = rel::kGameTextTable;
  zan::TextArea area{};
  // Zeros before a line break go; trailing breaks and zeros are trimmed.
  m7(table, 4, 1, {211, 0xF100, 0, 0, 0xF100});
  zan::decode_game_text(table, 1, &area, nullptr);
  EXPECT_EQ(area_codes(area), std::vector<int>{211});

  // Runs, name inserts, kept and dropped controls.
  rom_.halves_at(rel::kNameInsertTable + 16 * 2, {300, 0, 301});
  m7(table, 4, 2, {5, 0xF401, 0xF403, 0xF400, 0xFE02, 0xF205, 0xF3FF, 0xF100, 6});
  zan::ArgumentRuns args{};
  args.arg_glyphs[1][0] = 190;
  args.arg_counts[1] = 1;
  zan::decode_game_text(table, 2, &area, &args);
  EXPECT_EQ(area_codes(area), (std::vector<int>{5, 190, 300, 0, 301, 0xF205, 0xF100, 6}));

  // Nothing is written for a missing end, an id past the count or a table
  // that is not "m7".
  area.text_glyph_count = 77;
  m7(table, 4, 3, {}, false);
  for (uint32_t k = 0; k < 2048; ++k) rom_.u16(table + 0x1006 + 2 * k, 7);
  zan::decode_game_text(table, 3, &area, nullptr);
  EXPECT_EQ(area.text_glyph_count, 77);
  zan::decode_game_text(table, 4, &area, nullptr);
  EXPECT_EQ(area.text_glyph_count, 77);
  zan::decode_game_text(kFree, 0, &area, nullptr);
  EXPECT_EQ(area.text_glyph_count, 77);
  // A terminator as the 2048th code still ends the text.
  rom_.u16(table + 0x1006 + 2 * 2047, 0xF000);
  zan::decode_game_text(table, 3, &area, nullptr);
  EXPECT_EQ(area.text_glyph_count, 512);
}

#endif

}  // namespace
