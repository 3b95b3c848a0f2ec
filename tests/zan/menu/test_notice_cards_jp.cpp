// Notice cards in the Japanese program: measured in its font, cut with the
// font's full stops, and non-ASCII bytes as spaces.
#include "text_path_fixture.h"
#include "zan/menu/menu_art.h"

namespace {

using text_path::TextPath;

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

struct Card {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
};

Card card(const std::string& heading, const std::string& body) {
  Card c;
  zan::menu_art_notice_card(c.pixels, heading.c_str(), "", body.c_str(), nullptr, c.width, c.height);
  return c;
}

// A heading wider than its room loses letters until it and "..." fit, and
// then ends in three code-895 glyphs: the same card as one whose heading is
// already that short text and "...".
TEST_F(TextPath, ATooWideHeadingEndsInThreeFullStops) {
  jp_font::glyph(image, 895, {{0, 13}, {1, 13}});  // '.': advance 3
  const std::string body(70, 'w');                  // one word past 40 columns: both cards 320 wide
  ASSERT_GT(text_path::letters_width(body), 320);
  std::string heading;
  while (text_path::letters_width(heading) <= 320) heading += "Heading ";
  const int room = 40 * 8 - 10 - 10;
  std::string kept = heading;
  while (text_path::letters_width(kept) + 9 > room) kept.pop_back();

  const Card cut = card(heading, body);
  const Card expected = card(kept + "...", body);
  ASSERT_EQ(cut.width, 320);
  EXPECT_EQ(expected.width, 320);
  EXPECT_EQ(cut.height, expected.height);
  EXPECT_EQ(cut.pixels, expected.pixels);
  EXPECT_NE(cut.pixels, card(kept, body).pixels);
}

TEST_F(TextPath, BytesAboveAsciiShowAsSpaces) {
  const Card accented = card("T\xC3\xA9", "a\xC3\xA9" "b \xE3\x81\x82");
  const Card spaced = card("T  ", "a  b    ");
  ASSERT_FALSE(accented.pixels.empty());
  EXPECT_EQ(accented.width, 224);
  EXPECT_EQ(accented.pixels, spaced.pixels);
  EXPECT_NE(accented.pixels, card("T", "ab").pixels);
}

TEST_F(TextPath, NoCardWithoutTheArt) {
  art_test::fresh_art(nullptr);
  Card c{{1, 2}, 7, 9};
  zan::menu_art_notice_card(c.pixels, "Title", "", "Body", nullptr, c.width, c.height);
  EXPECT_TRUE(c.pixels.empty());
  EXPECT_EQ(c.width, 7);
  EXPECT_EQ(c.height, 9);
}

}  // namespace
