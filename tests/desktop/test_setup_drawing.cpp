#include "desktop/setup_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/compiled_fonts.h"

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

// A software renderer over an ARGB surface, so every pixel drawn can be read
// back without a display.
class Canvas : public ::testing::Test {
 protected:
  void SetUp() override { make(320, 120); }
  void TearDown() override {
    font_face_release(regular_);
    font_face_release(bold_);
    destroy();
  }

  void make(int width, int height) {
    destroy();
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface_, nullptr) << SDL_GetError();
    view_.renderer = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(view_.renderer, nullptr) << SDL_GetError();
    view_.output_width = width;
    view_.output_height = height;
    view_.scale = 1.0f;
    font_face_setup(regular_, g_font_roboto_regular);
    font_face_setup(bold_, g_font_roboto_bold);
    clear();
  }
  void destroy() {
    font_face_release(regular_);
    font_face_release(bold_);
    if (view_.renderer) SDL_DestroyRenderer(view_.renderer);
    if (surface_) SDL_FreeSurface(surface_);
    view_.renderer = nullptr;
    surface_ = nullptr;
  }
  void clear() {
    SDL_SetRenderDrawColor(view_.renderer, 0, 0, 0, 255);
    SDL_RenderClear(view_.renderer);
  }
  uint32_t pixel(int x, int y) const {
    return static_cast<const uint32_t*>(surface_->pixels)[y * (surface_->pitch / 4) + x];
  }
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < surface_->h; ++y)
      for (int x = 0; x < surface_->w; ++x) out.push_back(pixel(x, y));
    return out;
  }
  int count_not(uint32_t background) const {
    int n = 0;
    for (uint32_t p : pixels()) n += p != background;
    return n;
  }
  static uint32_t argb(Rgb c) { return 0xFF000000u | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }
  // Inset of each row's drawn span of the rectangle (x, y, width, height),
  // read back from the surface; -1 for an empty or lopsided row.
  std::vector<int> row_insets(int x, int y, int width, int height) const {
    std::vector<int> insets;
    for (int row = 0; row < height; ++row) {
      int first = -1, last = -1;
      for (int col = x - 1; col <= x + width; ++col)
        if (pixel(col, y + row) != kBlack) {
          if (first < 0) first = col;
          last = col;
        }
      insets.push_back(first >= 0 && first - x == x + width - 1 - last ? first - x : -1);
    }
    return insets;
  }

  SDL_Surface* surface_ = nullptr;
  SetupView view_;
  FontFace regular_;
  FontFace bold_;
};

TEST_F(Canvas, BothCompiledInFontsLoad) {
  EXPECT_TRUE(regular_.loaded);
  EXPECT_TRUE(bold_.loaded);
  // Bold is the wider face: proof that the two arrays are different fonts.
  EXPECT_GT(text_width(view_, bold_, "Remove mod", 36), text_width(view_, regular_, "Remove mod", 36));
}

TEST_F(Canvas, SizeThreeIsInvisibleAndSizeFourDraws) {
  EXPECT_EQ(bake_font_atlas(regular_, view_.renderer, 3), nullptr);
  EXPECT_EQ(text_width(view_, regular_, "Hello", 3), 0);
  draw_text(view_, regular_, 10, 10, "Hello", 3, Rgb{255, 255, 255});
  EXPECT_EQ(count_not(kBlack), 0);

  EXPECT_GT(text_width(view_, regular_, "Hello", 4), 0);
  draw_text(view_, regular_, 10, 10, "Hello", 4, Rgb{255, 255, 255});
  EXPECT_GT(count_not(kBlack), 0);
}

TEST_F(Canvas, UnloadedFaceDrawsNothingAndMeasuresZero) {
  FontFace none;
  font_face_setup(none, nullptr);
  EXPECT_FALSE(none.loaded);
  EXPECT_EQ(text_width(view_, none, "Play", 30), 0);
  draw_text(view_, none, 10, 10, "Play", 30, Rgb{255, 255, 255});
  EXPECT_EQ(count_not(kBlack), 0);
}

TEST_F(Canvas, AtlasesAreMadeOncePerSizeAndReleased) {
  FontAtlas* first = bake_font_atlas(regular_, view_.renderer, 26);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(bake_font_atlas(regular_, view_.renderer, 26), first);
  ASSERT_NE(bake_font_atlas(regular_, view_.renderer, 40), nullptr);
  EXPECT_EQ(regular_.atlases.size(), 2u);
  font_face_release(regular_);
  EXPECT_TRUE(regular_.atlases.empty());
  EXPECT_NE(bake_font_atlas(regular_, view_.renderer, 26), nullptr);
}

TEST_F(Canvas, VeryLargeSizeStillGivesAnAtlas) {
  // Far too large for 96 glyphs in 4096 x 4096: the last bake is kept with
  // what fitted, and the first characters did fit.
  const FontAtlas* atlas = bake_font_atlas(regular_, view_.renderer, 1500);
  ASSERT_NE(atlas, nullptr);
  ASSERT_NE(atlas->texture, nullptr);
  int side = 0;
  SDL_QueryTexture(atlas->texture, nullptr, nullptr, &side, nullptr);
  EXPECT_EQ(side, 4096);
  EXPECT_GT(text_width(view_, regular_, "!", 1500), 0);
}

TEST_F(Canvas, AccentedLettersAreSkippedWithoutGap) {
  const std::string accented = "Caf\xC3\xA9 na\xC3\xAFve";  // "Café naïve" in UTF-8
  const std::string ascii = "Caf nave";
  EXPECT_EQ(text_width(view_, regular_, accented, 26), text_width(view_, regular_, ascii, 26));
  draw_text(view_, regular_, 5, 10, accented, 26, Rgb{255, 255, 255});
  const std::vector<uint32_t> with_accents = pixels();
  clear();
  draw_text(view_, regular_, 5, 10, ascii, 26, Rgb{255, 255, 255});
  EXPECT_GT(count_not(kBlack), 0);
  EXPECT_EQ(pixels(), with_accents);
}

TEST_F(Canvas, TextIsColouredAndSitsBelowItsTop) {
  const Rgb red{200, 10, 10};
  const int size = 40;
  const int top = 20;
  draw_text(view_, bold_, 30, top, "H", size, red);
  const FontAtlas* atlas = bake_font_atlas(bold_, view_.renderer, size);
  ASSERT_NE(atlas, nullptr);
  int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
  bool full = false;
  for (int y = 0; y < surface_->h; ++y)
    for (int x = 0; x < surface_->w; ++x) {
      const uint32_t p = pixel(x, y);
      if (p == kBlack) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
      full |= p == argb(red);
      // Every covered pixel is a blend of black and the colour.
      EXPECT_GE((p >> 16) & 0xFF, (p >> 8) & 0xFF);
    }
  EXPECT_TRUE(full) << "the stem of an H is fully covered";
  // A capital stands on the baseline and stays inside the line's ascent.
  EXPECT_GE(min_y, top);
  EXPECT_LE(max_y, top + atlas->baseline);
  EXPECT_GE(max_y, top + atlas->baseline - 2);
  EXPECT_GE(min_x, 30);
  EXPECT_LT(max_x, 30 + text_width(view_, bold_, "H", size));

  // Centred text straddles its centre.
  clear();
  draw_text_centered(view_, bold_, 160, top, "HHHH", size, red);
  int left = 1 << 30, right = -1;
  for (int y = 0; y < surface_->h; ++y)
    for (int x = 0; x < surface_->w; ++x)
      if (pixel(x, y) != kBlack) left = std::min(left, x), right = std::max(right, x);
  EXPECT_NEAR((left + right) / 2.0, 160.0, 4.0);
}

TEST_F(Canvas, FitTextWidthCutsTheMiddleAndKeepsTheTail) {
  const int size = 26;
  // An 8-byte name is never shortened, however narrow the room.
  EXPECT_EQ(fit_text_width(view_, regular_, "abcd.ips", size, 1), "abcd.ips");
  // A 9-byte name too wide even for its shortest cut becomes "..." + tail.
  EXPECT_EQ(fit_text_width(view_, regular_, "abcde.ips", size, 1), "....ips");
  EXPECT_EQ(fit_text_width(view_, regular_, "abcdefghi", size, 1), "...fghi");
  // What fits comes back unchanged; so does an empty text.
  const std::string name = "my_long_mod_name.ips";
  EXPECT_EQ(fit_text_width(view_, regular_, name, size, text_width(view_, regular_, name, size)), name);
  EXPECT_EQ(fit_text_width(view_, regular_, "", size, 0), "");
  // The longest prefix that fits is kept.
  const int room = text_width(view_, regular_, "my_lo....ips", size);
  EXPECT_EQ(fit_text_width(view_, regular_, name, size, room), "my_lo....ips");
}

TEST_F(Canvas, WrapTextJoinsWordsWithSingleSpaces) {
  const int size = 26;
  const int wide = 10000;
  EXPECT_EQ(wrap_text(view_, regular_, "a  b", size, wide), (std::vector<std::string>{"a b"}));
  EXPECT_EQ(wrap_text(view_, regular_, "  a b  ", size, wide), (std::vector<std::string>{"a b"}));
  EXPECT_TRUE(wrap_text(view_, regular_, "   ", size, wide).empty());
  const int room = text_width(view_, regular_, "alpha beta", size);
  EXPECT_EQ(wrap_text(view_, regular_, "alpha beta gamma", size, room),
            (std::vector<std::string>{"alpha beta", "gamma"}));
  // A word wider than the room keeps its own whole line.
  EXPECT_EQ(wrap_text(view_, regular_, "a extraordinarily b", size, text_width(view_, regular_, "a b", size)),
            (std::vector<std::string>{"a", "extraordinarily", "b"}));
}

TEST_F(Canvas, RoundedRectRowsFollowTheCutRadius) {
  struct Case {
    int radius;
    std::vector<int> insets;
  };
  // 10 high: a radius of 12 is cut to 5; row i's inset is 5 - n with n the
  // largest whole number where n^2 + dy^2 <= 25.
  const Case cases[] = {
      {12, {5, 2, 1, 1, 1, 1, 1, 1, 2, 5}},
      {5, {5, 2, 1, 1, 1, 1, 1, 1, 2, 5}},
      {2, {2, 1, 0, 0, 0, 0, 0, 0, 1, 2}},
      {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    clear();
    fill_rounded_rect(view_, 20, 30, 40, 10, c.radius, Rgb{255, 255, 255});
    EXPECT_EQ(row_insets(20, 30, 40, 10), c.insets) << "radius " << c.radius;
    EXPECT_EQ(pixel(20 + 20, 29), kBlack);
    EXPECT_EQ(pixel(20 + 20, 40), kBlack);
  }
  clear();
  fill_rounded_rect(view_, 20, 30, 40, 0, 4, Rgb{255, 255, 255});
  EXPECT_EQ(count_not(kBlack), 0);
}

TEST_F(Canvas, BorderedRectIsARingAroundTheFill) {
  const Rgb fill{255, 255, 255};
  const Rgb border{25, 118, 210};
  // Scale 1: outer radius 12, border 2, inner radius 10.
  fill_bordered_rounded_rect(view_, 10, 10, 60, 40, fill, border, 2);
  EXPECT_EQ(pixel(10 + 30, 10), argb(border));
  EXPECT_EQ(pixel(10 + 30, 11), argb(border));
  EXPECT_EQ(pixel(10 + 30, 12), argb(fill));
  EXPECT_EQ(pixel(10, 10 + 20), argb(border));
  EXPECT_EQ(pixel(10 + 59, 10 + 20), argb(border));
  EXPECT_EQ(pixel(10 + 30, 10 + 20), argb(fill));
  EXPECT_EQ(pixel(10, 10), kBlack);  // the rounded corner
  EXPECT_EQ(pixel(10 + 59, 10 + 39), kBlack);
  EXPECT_EQ(row_insets(10, 10, 60, 40)[0], 12);

  // A scale so small that the radius rounds to 0 still rounds by 1.
  clear();
  view_.scale = 0.01f;
  fill_bordered_rounded_rect(view_, 10, 10, 60, 40, fill, border, 1);
  EXPECT_EQ(pixel(10, 10), kBlack);
  EXPECT_EQ(pixel(11, 10), argb(border));
  EXPECT_EQ(pixel(11, 11), argb(fill));
}

}  // namespace
