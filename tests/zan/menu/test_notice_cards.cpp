// Notice cards: their size from the texts, the wrapped and shortened body,
// the heading, the right text and the icon.
#include <gtest/gtest.h>

#include <string>

#include "paint_check.h"
#include "zan/menu/menu_art.h"

namespace {

using art_test::ArtImage;
using art_test::Picture;

static_assert(!zan::rel::kJapanese, "linked with the USA game layer");

struct NoticeCard : testing::Test {
  ArtImage image;
  std::vector<uint32_t> pixels;
  int width = -1, height = -1;
  void SetUp() override {
    art_test::fresh_art(&image);
    ASSERT_EQ(zan::load_art().ok, 1);
  }
  void TearDown() override { art_test::fresh_art(nullptr); }
  // A word of letters A (3 px) and E (7 px) of exactly `w` pixels (w >= 3,
  // w != 4, 5, 8, 9: the width table gives A 3, B 4, C 5, D 6, E 7).
  static std::string word(int w) {
    std::string s;
    while (w >= 10 || w == 7) s += 'E', w -= 7;
    static const char* kRest[] = {"", "", "", "A", "B", "C", "D", "E", "AC", "BC"};
    return s + kRest[w];
  }
  void card(const char* heading, const char* right, const char* body, const uint32_t* icon = nullptr) {
    zan::menu_art_notice_card(pixels, heading, right, body, icon, width, height);
  }
  // Glyph `code` of the font drawn at (x, y) on the card, its first
  // `columns` columns (a next glyph may cover the rest).
  bool glyph_at(uint16_t code, int x, int y, int columns = 8) const {
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < columns; ++k)
        if (const int n = art_test::nibble(image.glyph(code), k, r))
          if (pixels[static_cast<size_t>(y + r) * width + x + k] != art_test::window_colour(4, static_cast<uint32_t>(n)))
            return false;
    return true;
  }
};

TEST_F(NoticeCard, WidthFollowsTheNeed) {
  ASSERT_EQ(image.width_byte(0), 3);
  ASSERT_EQ(image.width_byte(4), 7);
  const struct {
    int body_width;
    int card_width;
  } cases[] = {{0, 224}, {196, 224}, {197, 224}, {204, 224}, {205, 232}, {290, 312}, {1000, 320}};
  for (const auto& c : cases) {
    const std::string body = c.body_width ? word(c.body_width) : "";
    card("", "", body.c_str());
    EXPECT_EQ(width, c.card_width) << c.body_width;
    EXPECT_EQ(height, 48) << c.body_width;
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
  }
  // The empty card is just the window: corner tiles at its corners.
  card(nullptr, nullptr, nullptr);
  Picture p(224, 48);
  p.pixels = pixels;
  EXPECT_EQ(art_test::window_tile_at(p, 0, 0), 17);
  EXPECT_EQ(art_test::window_tile_at(p, 216, 40), 20);
  EXPECT_EQ(art_test::window_tile_at(p, 8, 8), 5);
}

TEST_F(NoticeCard, TheBodyWrapsIntoFourLinesAtMost) {
  // Five words of 200 px on a 320 card (text column 300): a line each.
  const std::string w = word(200);
  const std::string five = w + " " + w + " " + w + " " + w + " " + w;
  card("", "", five.c_str());
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 96);
  // Four words: no dots. Two short words share a line.
  card("", "", (w + " " + w + " " + w + " " + w).c_str());
  EXPECT_EQ(height, 96);
  card("", "", "A A");
  EXPECT_EQ(height, 48);
  EXPECT_TRUE(glyph_at(0, 10, 24, 3));
  EXPECT_TRUE(glyph_at(0, 10 + 3 + 4, 24));
}

TEST_F(NoticeCard, HeadingRightTextAndIcon) {
  std::vector<uint32_t> icon(32 * 32);
  for (int i = 0; i < 32 * 32; ++i) icon[i] = i % 3 ? 0xFF000000u | static_cast<uint32_t>(i) : 0u;  // some transparent
  card("B", "C", "D", icon.data());
  ASSERT_EQ(width, 224);
  ASSERT_EQ(height, 48);
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) ASSERT_EQ(pixels[static_cast<size_t>(8 + r) * 224 + 8 + c], icon[r * 32 + c]);
  EXPECT_TRUE(glyph_at(1, 48, 7));            // heading at the icon's margin
  EXPECT_TRUE(glyph_at(2, 214 - 5, 7));       // right text ends at 214
  EXPECT_TRUE(glyph_at(3, 48, 24));           // body line 0
  card("B", "", "D");
  EXPECT_TRUE(glyph_at(1, 10, 7));
}

TEST_F(NoticeCard, ALongHeadingMakesRoomForTheRightText) {
  // 40 letters E: 280 px, more than any room, with a right text of 3 x 7.
  const std::string heading(40, 'E');
  card(heading.c_str(), "EEE", "");
  EXPECT_EQ(width, 320);  // 280 + 21 + 12 + 10 > 206 tiles: (323 + 17) >> 3 = 42, at most 40
  // Room G = 300 - 21 - 12 = 267; "..." is 3 x the full stop's width.
  const int dots = 3 * image.width_byte(64);
  const int kept = (267 - dots) / 7;
  EXPECT_TRUE(glyph_at(4, 10 + 7 * (kept - 1), 7, 7));
  EXPECT_TRUE(glyph_at(64, 10 + 7 * kept, 7, 7));
  EXPECT_TRUE(glyph_at(4, 310 - 21, 7, 7));  // the right text, never shortened
}

TEST_F(NoticeCard, UnlockCardAndNoArt) {
  card("Achievement Unlocked!", "10 pts", "Title");
  const std::vector<uint32_t> notice = pixels;
  const int w = width, h = height;
  zan::menu_art_unlock_card(pixels, "Title", 10, nullptr, width, height);
  EXPECT_EQ(pixels, notice);
  EXPECT_EQ(width, w);
  EXPECT_EQ(height, h);

  art_test::fresh_art(nullptr);
  width = height = -7;
  card("A", "", "B");
  EXPECT_TRUE(pixels.empty());
  EXPECT_EQ(width, -7);
  EXPECT_EQ(height, -7);
}

}  // namespace
