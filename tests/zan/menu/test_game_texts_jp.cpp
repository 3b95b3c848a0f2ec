// The Japanese cartridge's option texts in its two "m7" archives.
#include <gtest/gtest.h>

#include "art_image.h"
#include "zan/menu/game_texts.h"

namespace {

using art_test::ArtImage;
namespace rel = zan::rel;

static_assert(rel::kJapanese, "linked with the Japanese game layer");

using Codes = std::vector<uint16_t>;

TEST(M7Texts, ZerosBeforeTheEndAreDroppedAndBreaksStay) {
  ArtImage image;
  image.m7_archive(rel::kOptionNamesM7, {{0x101, 0, 0, 0xF100, 0x102, 0}, {0x10}});
  image.m7_archive(rel::kOptionHelpsM7, {{0x201, 0, 0}, {0, 0x20}});
  const uint32_t size = static_cast<uint32_t>(image.bytes.size());
  zan::M7TextCursor cursor{image.bytes.data(), size, 0};
  zan::GameText name, help;
  name.name_plate = help.name_plate = 9;
  ASSERT_TRUE(zan::read_m7_text_pair(cursor, name, help));
  EXPECT_EQ(name.codes, (Codes{0x101, 0xF100, 0x102}));
  EXPECT_EQ(help.codes, (Codes{0x201}));
  EXPECT_EQ(name.name_plate, -1);
  EXPECT_EQ(help.name_plate, -1);
  ASSERT_TRUE(zan::read_m7_text_pair(cursor, name, help));
  EXPECT_EQ(help.codes, (Codes{0, 0x20}));
  // Past the count: false, and the entry is used up.
  EXPECT_FALSE(zan::read_m7_text_pair(cursor, name, help));
  EXPECT_EQ(cursor.next, 3u);

  // Without trimming the zeros stay.
  zan::GameText raw;
  ASSERT_TRUE(zan::m7_text_read(image.bytes.data(), size, rel::kOptionHelpsM7, 0, raw, false));
  EXPECT_EQ(raw.codes, (Codes{0x201, 0, 0}));
  EXPECT_FALSE(zan::m7_text_read(image.bytes.data(), size, rel::kOptionHelpsM7, 2, raw, true));
  EXPECT_FALSE(zan::m7_text_read(image.bytes.data(), size, rel::kOptionHelpsM7 + 1, 0, raw, true));
}

TEST(M7Texts, AnEntryPastTheImageOrWithoutAnEndFails) {
  ArtImage image;
  image.m7_archive(rel::kOptionHelpsM7, {{0x201}});
  // The entry's text runs to the image's end without 0xF000.
  const uint32_t entry = rel::kOptionHelpsM7 + 4 + 12;
  const uint32_t end = static_cast<uint32_t>(entry - 0x08000000 + 4);
  zan::GameText t;
  EXPECT_FALSE(zan::m7_text_read(image.bytes.data(), end, rel::kOptionHelpsM7, 0, t, true));
  EXPECT_EQ(t.codes, (Codes{0x201}));
  EXPECT_FALSE(zan::m7_text_read(image.bytes.data(), entry - 0x08000000 + 1, rel::kOptionHelpsM7, 0, t, true));
}

TEST(M7Texts, TheWalkReadsStepByStepAndTheDumpIsHex) {
  ArtImage image;
  zan::Art art;
  std::string reason;
  ASSERT_TRUE(zan::parse_art(art, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), reason)) << reason;
  EXPECT_EQ(art.options[0].name.codes, art_test::codes_of("OptA"));
  EXPECT_EQ(art.options[3].values[1].codes, art_test::codes_of("Off"));
  EXPECT_EQ(art.options[11].value_helps[1].codes, art_test::codes_of("About 1L"));
  zan::GameText plate;
  plate.codes = {0xEFFF, 5};
  plate.name_plate = 3;
  EXPECT_EQ(zan::game_text_to_ascii(plate), "<EFFF><5><strip 03>");
  EXPECT_EQ(zan::game_text_to_ascii(art.options[3].values[0]), "<C7><E0>");  // "On"
}

}  // namespace
