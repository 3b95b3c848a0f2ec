// The USA program's drawing in the game's art: windows, text and symbols,
// backdrops, the host pictures and the frame picture.
#include <gtest/gtest.h>

#include <cmath>

#include "host/host_globals.h"
#include "host/present_pipeline.h"
#include "paint_check.h"
#include "runtime/scoped_calls.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_host.h"

namespace {

using art_test::ArtImage;
using art_test::Picture;
namespace rel = zan::rel;

static_assert(!rel::kJapanese, "linked with the USA game layer");

// The menu's open state as menu_frame_picture sees it in these tests. FramePicture sets it back to
// true before each of its tests, because SerialsAndRefusals leaves it false.
bool g_menu_open = true;
bool menu_open_double() { return g_menu_open; }
// At namespace scope the replacement is in place before the first test runs and lasts for the
// whole program, so no fixture has to install it.
const ScopedCalls<zan::FramePictureCalls> g_open_double{zan::frame_picture_calls(),
                                                        {.menu_is_open = menu_open_double}};

// Palette 4 as the backdrops and buttons style it: 1 darker, 2 grey.
std::vector<uint32_t> styled(int style) {
  // Starts from the plain window palette, which is also the result for style 0. Entry 0 is styled
  // too, but that has no effect, since nibble 0 is not drawn.
  std::vector<uint32_t> palette = art_test::window_palette();
  for (uint32_t& c : palette) {
    if (style == 1) {
      uint32_t d = 0xFF000000u;
      for (int shift : {0, 8, 16}) {
        // Works in five bits a channel: drop to 0..31, take off a quarter rounded down, then widen
        // to eight bits by repeating the top bits. For 248: v is 31, w is 31 - 7 = 24, and the
        // channel becomes 192 | 6 = 198.
        const uint32_t v = ((c >> shift) & 255) >> 3;
        const uint32_t w = v - (v >> 2);
        d |= ((w << 3) | (w >> 2)) << shift;
      }
      c = d;
    } else if (style == 2) {
      // Weighted brightness of red, green and blue. The rounded byte times 0x010101 fills the
      // three channels alike: pure red gives 76.245, so 76, and the colour 0xFF4C4C4C.
      const float lum = 0.299f * ((c >> 16) & 255) + 0.587f * ((c >> 8) & 255) + 0.114f * (c & 255);
      c = 0xFF000000u | static_cast<uint32_t>(std::lround(lum)) * 0x010101u;
    }
  }
  return palette;
}

// Loads the art from a synthetic image for each test. SetUp has to hand the image over before
// load_art, and a failed load there keeps the test body from running. The image is a member and
// dies with the fixture, so TearDown puts null in its place.
struct ArtPaint : testing::Test {
  ArtImage image;
  void SetUp() override {
    art_test::fresh_art(&image);
    ASSERT_EQ(zan::load_art().ok, 1);
  }
  void TearDown() override { art_test::fresh_art(nullptr); }
  // The painter holds a bare pointer into p's pixels, so p must outlive it and its vector must not
  // be resized. Clip and grey keep their defaults unless a test sets them.
  zan::ArtPainter painter(Picture& p) {
    zan::ArtPainter a;
    a.art = &zan::load_art();
    a.pixels = p.pixels.data();
    a.width = p.width;
    a.height = p.height;
    return a;
  }
};

// Window bounds are in tiles and inclusive. Corners are 17 to 20, the top, bottom, left and right
// edges 21 to 24, and the fill runs 5, 6, 7, 8, shifted by two on every second inner row. A single
// row uses the top tiles alone, a single column the left ones.
TEST_F(ArtPaint, WindowsPickCornersEdgesAndShiftedFill) {
  struct Case {
    int x0, y0, x1, y1;
    std::vector<std::vector<int>> tiles;  // rows of tile numbers from (x0, y0)
  };
  const Case cases[] = {
      {1, 1, 1, 1, {{17}}},
      {0, 0, 2, 1, {{17, 21, 18}, {19, 22, 20}}},
      {0, 0, 2, 0, {{17, 21, 18}}},
      {0, 0, 0, 2, {{17}, {23}, {19}}},
      {1, 0, 6, 4, {{17, 21, 21, 21, 21, 18}, {23, 5, 6, 7, 8, 24}, {23, 7, 8, 5, 6, 24}, {23, 5, 6, 7, 8, 24},
                    {19, 22, 22, 22, 22, 20}}},
  };
  for (const Case& c : cases) {
    // 64 x 48 pixels are the 8 x 6 cells walked below, so a tile drawn outside the window is
    // caught as well as a wrong one inside it.
    Picture p(64, 48);
    zan::ArtPainter a = painter(p);
    zan::draw_window(a, c.x0, c.y0, c.x1, c.y1);
    for (int r = 0; r < 6; ++r)
      for (int col = 0; col < 8; ++col) {
        // The cell's place within the window. In the last case, row 2 and column 3 give dr 2 and
        // dc 2, which is tile 8, the second fill tile of a shifted row.
        const int dr = r - c.y0, dc = col - c.x0;
        const bool inside = dr >= 0 && dc >= 0 && dr < static_cast<int>(c.tiles.size()) &&
                            dc < static_cast<int>(c.tiles[0].size());
        bool empty = true;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) empty = empty && p.at(8 * col + x, 8 * r + y) == 0;
        if (inside)
          EXPECT_EQ(art_test::window_tile_at(p, 8 * col, 8 * r), c.tiles[dr][dc])
              << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1 << " cell " << col << "," << r;
        else
          EXPECT_TRUE(empty) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1 << " cell " << col << "," << r;
      }
  }
  // Nothing for an empty rectangle.
  Picture p(32, 32);
  // With inclusive bounds a window is empty once its end is less than its start: first in x (2 to
  // 1), then in y (2 to 1).
  zan::ArtPainter a = painter(p);
  zan::draw_window(a, 2, 0, 1, 1);
  zan::draw_window(a, 0, 2, 1, 1);
  EXPECT_EQ(p.pixels, Picture(32, 32).pixels);
}

TEST_F(ArtPaint, WritesStayInsideThePictureAndTheClip) {
  Picture p(20, 20, 0x11111111);
  zan::ArtPainter a = painter(p);
  a.clip_top = 4;
  a.clip_bottom = 12;
  // Tiles -1 to 4 cover pixels -8 to 39, so the window runs over all four sides of the 20 x 20
  // picture as well as the clip.
  zan::draw_window(a, -1, -1, 4, 4);
  Picture expected(20, 20, 0x11111111);
  Picture full(48, 48);
  zan::ArtPainter b = painter(full);
  // The same 6 x 6 window, moved by one tile so that it fits whole. Pixel (0, 4) of the clipped
  // picture is therefore (8, 12) here. The two agree only if the fill pattern counts from the
  // window's corner and not from the picture's.
  zan::draw_window(b, 0, 0, 5, 5);
  // clip_bottom is exclusive: rows 4 to 11 are drawn, row 12 is not. Pixels that are 0 in the full
  // window must keep the background colour.
  for (int y = 4; y < 12; ++y)
    for (int x = 0; x < 20; ++x)
      if (full.at(x + 8, y + 8)) expected.at(x, y) = full.at(x + 8, y + 8);
  EXPECT_EQ(p.pixels, expected.pixels);
  // The entry point without the art reports it and leaves the picture.
  EXPECT_TRUE(zan::menu_art_window(p.pixels.data(), 20, 20, 0, 0, 0, 0));
}

TEST_F(ArtPaint, TextDrawsGlyphsAndAdvancesByTheWidthTable) {
  Picture p(64, 24);
  // Capitals count from glyph 0 and small letters from 26, so A is 0, b is 27 and c is 28. A space
  // has no glyph here and adds 4 pixels. The result is the advance alone, without the starting x
  // of 3.
  EXPECT_EQ(zan::menu_art_text(p.pixels.data(), 64, 24, "Ab c", 3, 2),
            image.width_byte(0) + image.width_byte(27) + 4 + image.width_byte(28));
  Picture expected(64, 24);
  const std::vector<uint32_t> palette = art_test::window_palette();
  expected.cell(3, 2, image.glyph(0), 16, palette.data());
  expected.cell(3 + image.width_byte(0), 2, image.glyph(27), 16, palette.data());
  expected.cell(3 + image.width_byte(0) + image.width_byte(27) + 4, 2, image.glyph(28), 16, palette.data());
  EXPECT_EQ(p.pixels, expected.pixels);
  EXPECT_EQ(zan::menu_art_text_width("a b"), image.width_byte(26) + 4 + image.width_byte(27));
  // Measuring stops at the line break, so the b adds nothing.
  EXPECT_EQ(zan::menu_art_text_width("a\nb"), image.width_byte(26));

  // A glyph past the image's end draws nothing but still advances.
  zan::Art short_art;
  std::string reason;
  // A record of its own, so that cutting rom_size below does not touch the one load_art returns to
  // the other tests.
  ASSERT_TRUE(zan::parse_art(short_art, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), reason));
  // A glyph takes 64 bytes, so C, glyph 2, needs offsets 128 to 191 and the image now ends after
  // 190. The width table lies before the glyphs and stays readable, which is why the advance is
  // unchanged.
  short_art.rom_size = rel::kFontGlyphs - 0x08000000 + 64 * 2 + 63;  // glyph 2 one byte short
  Picture q(32, 16);
  zan::ArtPainter a;
  a.art = &short_art;
  a.pixels = q.pixels.data();
  a.width = 32;
  a.height = 16;
  EXPECT_EQ(zan::draw_text(a, zan::game_text_from_ascii("C"), 0, 0), image.width_byte(2));
  EXPECT_EQ(q.pixels, Picture(32, 16).pixels);
  // Now just widths 0 and 1 are inside the image. The width of C cannot be read, and the advance
  // falls back to 6.
  short_art.rom_size = rel::kFontWidths - 0x08000000 + 2;  // the width byte too
  EXPECT_EQ(zan::draw_text(a, zan::game_text_from_ascii("C"), 0, 0), 6);
}

TEST_F(ArtPaint, GreyTextAndTheLineBreak) {
  Picture p(16, 16);
  zan::ArtPainter a = painter(p);
  a.grey = 1;
  zan::GameText t;
  // Code 136 is the line break. Drawing ends there, so the advance is that of glyph 5 and glyph 6
  // adds nothing.
  t.codes = {5, 136, 6};
  EXPECT_EQ(zan::draw_text(a, t, 0, 0), image.width_byte(5));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const int n = art_test::nibble(image.glyph(5), x, y);
      uint32_t want = 0;
      if (n) {
        const uint32_t c = art_test::window_colour(4, static_cast<uint32_t>(n));
        float lum = 0.299f * ((c >> 16) & 255) + 0.587f * ((c >> 8) & 255) + 0.114f * (c & 255);
        // Grey text is also moved 55 percent of the way to white, unlike the grey of style 2. A
        // brightness of 100 becomes 100 + 155 * 0.55 = 185.25, so 185.
        lum = lum + (255 - lum) * 0.55f;
        want = 0xFF000000u | static_cast<uint32_t>(std::lround(lum)) * 0x010101u;
      }
      EXPECT_EQ(p.at(x, y), want) << x << "," << y;
    }
}

TEST_F(ArtPaint, NamePlatesDrawTheirColumns) {
  // A plate record is two halfwords, 4 bytes in all. It is written after SetUp has loaded the art,
  // so the test needs the painter to see the image as it is when drawing.
  image.u16(rel::kNamePlateRecords + 4 * 9, 4);      // first tile
  image.u16(rel::kNamePlateRecords + 4 * 9 + 2, 2);  // columns
  for (uint32_t j = 0; j < 128; ++j) image.u8(rel::kNamePlateTiles + 32 * 4 + j, art_test::art_byte(art_test::kPlate, 0, j));
  Picture p(24, 16);
  zan::ArtPainter a = painter(p);
  zan::GameText t = zan::game_text_from_ascii("x");
  // A plate number takes the place of the text: the x is not drawn, and the advance is 2 columns
  // of 8 pixels.
  t.name_plate = 9;
  EXPECT_EQ(zan::draw_text(a, t, 2, 0), 16);
  std::vector<uint8_t> plate(128);
  for (uint32_t j = 0; j < 128; ++j) plate[j] = art_test::art_byte(art_test::kPlate, 0, j);
  Picture expected(24, 16);
  const std::vector<uint32_t> palette = art_test::window_palette();
  // Plate tiles are stored column by column. The first 64 bytes are the left 8 x 16 column, the
  // next 64 the right one.
  expected.cell(2, 0, plate.data(), 16, palette.data());
  expected.cell(10, 0, plate.data() + 64, 16, palette.data());
  EXPECT_EQ(p.pixels, expected.pixels);
  t.name_plate = 10;  // no such plate
  // An unknown plate does not fall back to the text: the advance is 0, not the width of x.
  EXPECT_EQ(zan::draw_text(a, t, 2, 0), 0);
}

// The menu's symbols, row by row as the game's font would have drawn them.
TEST_F(ArtPaint, SymbolsMatchTheirPatterns) {
  // Each row is its line in the 16-line cell and a pattern in which # is ink and a dot leaves the
  // pixel. Each advance is the pattern's width plus one. The order must be that of
  // zan::kGlyphSymbols, because the position gives the character code.
  const struct {
    char ch;
    int advance;
    std::vector<std::pair<int, const char*>> rows;
  } symbols[] = {
      {'#', 6, {{5, ".#.#."}, {6, ".#.#."}, {7, "#####"}, {8, ".#.#."}, {9, ".#.#."}, {10, "#####"}, {11, ".#.#."}, {12, ".#.#."}}},
      {'$', 6, {{3, "..#.."}, {4, ".####"}, {5, "#.#.."}, {6, "#.#.."}, {7, "#.#.."}, {8, ".###."}, {9, "..#.#"}, {10, "..#.#"},
                {11, "..#.#"}, {12, "####."}, {13, "..#.."}}},
      {';', 3, {{6, ".#"}, {11, ".#"}, {12, ".#"}, {13, "#."}}},
      {'@', 6, {{5, ".###."}, {6, "#...#"}, {7, "#.###"}, {8, "#.#.#"}, {9, "#.#.#"}, {10, "#.##."}, {11, "#...."}, {12, ".####"}}},
      {'\\', 6, {{3, "#...."}, {4, "#...."}, {5, ".#..."}, {6, ".#..."}, {7, "..#.."}, {8, "..#.."}, {9, "..#.."}, {10, "...#."},
                 {11, "...#."}, {12, "....#"}, {13, "....#"}}},
      {'^', 6, {{4, "..#.."}, {5, ".#.#."}, {6, "#...#"}}},
      {'`', 3, {{3, "#."}, {4, ".#"}}},
      {'{', 5, {{2, "..##"}, {3, ".#.."}, {4, ".#.."}, {5, ".#.."}, {6, ".#.."}, {7, ".#.."}, {8, "#..."}, {9, ".#.."},
                {10, ".#.."}, {11, ".#.."}, {12, ".#.."}, {13, ".#.."}, {14, "..##"}}},
      {'|', 3, {{2, ".#"}, {3, ".#"}, {4, ".#"}, {5, ".#"}, {6, ".#"}, {7, ".#"}, {8, ".#"}, {9, ".#"}, {10, ".#"}, {11, ".#"},
                {12, ".#"}, {13, ".#"}, {14, ".#"}}},
      {'}', 5, {{2, "##.."}, {3, "..#."}, {4, "..#."}, {5, "..#."}, {6, "..#."}, {7, "..#."}, {8, "...#"}, {9, "..#."},
                {10, "..#."}, {11, "..#."}, {12, "..#."}, {13, "..#."}, {14, "##.."}}},
      {'~', 6, {{7, ".##.#"}, {8, "#.##."}}},
      {'>', 6, {{5, "#...."}, {6, ".#..."}, {7, "..#.."}, {8, "...#."}, {9, "..#.."}, {10, ".#..."}, {11, "#...."}}},
      {'<', 6, {{5, "...#."}, {6, "..#.."}, {7, ".#..."}, {8, "#...."}, {9, ".#..."}, {10, "..#.."}, {11, "...#."}}},
      {'&', 7, {{4, ".##..."}, {5, "#..#.."}, {6, "#..#.."}, {7, ".##..."}, {8, "#.#.#."}, {9, "#..#.."}, {10, "#..#.."},
                {11, ".##.#."}}},
      {'\'', 3, {{3, ".#"}, {4, ".#"}, {5, "#."}}},
      {'*', 6, {{6, "#.#.#"}, {7, ".###."}, {8, "#####"}, {9, ".###."}, {10, "#.#.#"}}},
      {'"', 5, {{3, "#.#."}, {4, "#.#."}, {5, "#.#."}}},
  };
  const uint32_t ink = art_test::window_colour(4, 1);
  // 17 is the number of entries above and has to change with them. Entry i is code 224 + i, so #
  // is 224 and the double quote is 240.
  for (int i = 0; i < 17; ++i) {
    const auto& s = symbols[i];
    EXPECT_EQ(zan::kGlyphSymbols[i].ch, s.ch);
    // The non-zero background shows that the dots of a pattern are left alone and not cleared.
    Picture p(12, 16, 0x22222222);
    zan::ArtPainter a = painter(p);
    zan::GameText t;
    t.codes = {static_cast<uint16_t>(224 + i)};
    EXPECT_EQ(zan::draw_text(a, t, 1, 0), s.advance) << s.ch;
    Picture expected(12, 16, 0x22222222);
    for (const auto& [row, pattern] : s.rows)
      for (int k = 0; pattern[k]; ++k)
        if (pattern[k] == '#') expected.at(1 + k, row) = ink;
    EXPECT_EQ(p.pixels, expected.pixels) << s.ch;
  }
  // Codes 241 and up draw nothing and advance by the byte the width table
  // gives (the table's 88 bytes are followed by the glyphs).
  Picture p(12, 16);
  zan::ArtPainter a = painter(p);
  zan::GameText t;
  // 241 is 224 + 17, the first code after the symbols.
  t.codes = {241};
  EXPECT_EQ(zan::draw_text(a, t, 0, 0), image.width_byte(241));
  EXPECT_EQ(p.pixels, Picture(12, 16).pixels);
}

TEST_F(ArtPaint, Backdrops) {
  std::vector<uint32_t> one(8 * 24, 0x33333333);
  // The size is in tiles. One tile across leaves no room for both a left and a right corner, and
  // the call refuses without touching the buffer.
  EXPECT_FALSE(zan::menu_art_backdrop(one.data(), 1, 3, 0));
  EXPECT_EQ(one, std::vector<uint32_t>(8 * 24, 0x33333333));
  EXPECT_FALSE(zan::menu_art_backdrop(nullptr, 3, 3, 0));
  for (int style : {0, 1, 2}) {
    Picture p(24, 16, 0x44444444);
    // The picture starts filled, yet window_tile_at expects 0 wherever a tile has nibble 0. The
    // backdrop must therefore clear the picture before it draws the window.
    ASSERT_TRUE(zan::menu_art_backdrop(p.pixels.data(), 3, 2, style));
    const std::vector<uint32_t> palette = styled(style);
    EXPECT_EQ(art_test::window_tile_at(p, 0, 0, palette), 17) << style;
    EXPECT_EQ(art_test::window_tile_at(p, 8, 0, palette), 21) << style;
    EXPECT_EQ(art_test::window_tile_at(p, 16, 8, palette), 20) << style;
  }
}

TEST_F(ArtPaint, HostPictures) {
  // The 7s show that the host pictures are written in full: a pixel with nibble 0 has to come out
  // as 0 and not keep the old value.
  std::vector<uint32_t> hand(16 * 8, 7), arrow(8 * 8, 7), button(24 * 24, 7);
  ASSERT_TRUE(zan::menu_art_hand_picture(hand.data()));
  ASSERT_TRUE(zan::menu_art_arrow_picture(arrow.data(), true));
  ASSERT_TRUE(zan::menu_art_button_picture(button.data()));
  EXPECT_FALSE(zan::menu_art_hand_picture(nullptr));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t raw[32];
      for (uint32_t j = 0; j < 32; ++j) raw[j] = art_test::art_byte(art_test::kRaw, x < 8 ? 0 : 1, j);
      const int n = art_test::nibble(raw, x % 8, y);
      EXPECT_EQ(hand[y * 16 + x], n ? art_test::icon_colour(0, static_cast<uint32_t>(n)) : 0u) << x << "," << y;
      // The buffer is used again, now for raw tile 2, the arrow. The hand above took tile 0 for
      // its left half and tile 1 for its right.
      for (uint32_t j = 0; j < 32; ++j) raw[j] = art_test::art_byte(art_test::kRaw, 2, j);
      if (x < 8) {
        // Passing true asks for the arrow upside down, so picture row 0 is compared with tile row
        // 7.
        const int m = art_test::nibble(raw, x, 7 - y);
        EXPECT_EQ(arrow[y * 8 + x], m ? art_test::icon_colour(0, static_cast<uint32_t>(m)) : 0u);
      }
    }
  // The button: a 3 x 3 window and bar icon 2 (tiles 8..11) at (4, 4).
  Picture expected(24, 24);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      static constexpr int kTiles[3][3] = {{17, 21, 18}, {23, 5, 24}, {19, 22, 20}};
      expected.cell(8 * c, 8 * r, art_test::window_tile(static_cast<uint32_t>(kTiles[r][c])).data(), 8,
                    art_test::window_palette().data());
    }
  // The icon is 2 x 2 tiles, and each tile brings its own icon palette. For q = 3 that is tile 11
  // in palette 11, drawn at (12, 12).
  for (int q = 0; q < 4; ++q) {
    uint8_t tile[32];
    for (uint32_t j = 0; j < 32; ++j) tile[j] = art_test::art_byte(art_test::kBar, 8u + q, j);
    std::vector<uint32_t> palette(16);
    for (uint32_t i = 0; i < 16; ++i) palette[i] = art_test::icon_colour((8u + q) % 16, i);
    expected.cell(4 + 8 * (q % 2), 4 + 8 * (q / 2), tile, 8, palette.data());
  }
  EXPECT_EQ(button, expected.pixels);
}

TEST_F(ArtPaint, BarButtonsPressedAndDisabled) {
  const int h = 32;
  std::vector<uint32_t> bar(248 * h);
  // The buttons are 24 pixels high, so a bar of 23 is refused.
  EXPECT_FALSE(zan::menu_art_bar_picture(bar.data(), 23, 0, 0));
  // The inked pixels of a button window's top-left corner (tile 17) in its
  // top four rows, which its icon never covers, are in `style`'s colours.
  const std::vector<uint8_t> corner = art_test::window_tile(17);
  // Buttons are centred in the bar: at height 32 they start at row 4, and rows 4 to 7 are
  // compared. Pixels with nibble 0 are passed over, since the bar shows through there.
  const auto window_style_is = [&](int x, int style) {
    const std::vector<uint32_t> palette = styled(style);
    for (int y = 0; y < 4; ++y)
      for (int k = 0; k < 8; ++k)
        if (const int n = art_test::nibble(corner.data(), k, y))
          if (bar[(h / 2 - 12 + y) * 248 + x + k] != palette[n]) return false;
    return true;
  };
  // The third argument is the pressed button, -1 for none, and the last holds the flags. In this
  // test button 0 is at x 216, button 1 at 160, button 6 at 92 and button 3 at 8.
  ASSERT_TRUE(zan::menu_art_bar_picture(bar.data(), h, -1, 0));
  EXPECT_TRUE(window_style_is(216, 0));
  EXPECT_FALSE(window_style_is(160, 0));  // only button 0
  ASSERT_TRUE(zan::menu_art_bar_picture(bar.data(), h, 1, 1 | 4));
  EXPECT_TRUE(window_style_is(160, 1));  // button 1 pressed
  EXPECT_TRUE(window_style_is(188, 0));
  EXPECT_TRUE(window_style_is(92, 2));   // button 6 off by flag 4
  EXPECT_TRUE(window_style_is(120, 0));
  // Button 1 is still given as pressed, but with flag 2 alone it is disabled, and the grey look
  // wins over the pressed one.
  ASSERT_TRUE(zan::menu_art_bar_picture(bar.data(), h, 1, 2));
  EXPECT_TRUE(window_style_is(160, 2));  // disabled, so not pressed
  EXPECT_TRUE(window_style_is(216, 0));
  EXPECT_TRUE(window_style_is(8, 2));
  ASSERT_TRUE(zan::menu_art_bar_picture(bar.data(), h, 3, 2 | 16));
  EXPECT_TRUE(window_style_is(8, 1));  // button 3, enabled by flag 16, pressed
  // The bar frame's top-left corner (tile 9) at the picture's corner.
  Picture p(248, h);
  p.pixels = bar;
  EXPECT_EQ(art_test::window_tile_at(p, 0, 0), 9);
}

// Adds the globals menu_frame_picture works from: the view box, which each test sets for itself,
// and the picture's place on screen. ArtPaint::SetUp runs first so that the art is loaded, and
// TearDown zeroes both globals because they outlive the test.
struct FramePicture : ArtPaint {
  void SetUp() override {
    ArtPaint::SetUp();
    g_menu_open = true;
    g_picture_rect = {10, 20, 480, 320};
  }
  void TearDown() override {
    g_present_view_box = {0, 0, 0, 0};
    g_picture_rect = {0, 0, 0, 0};
    ArtPaint::TearDown();
  }
  // The border as the cells would paint it, each tile doubled, only within
  // 5 pixels of an edge.
  static Picture expected(int w, int h) {
    Picture p(w, h);
    const std::vector<uint32_t> palette = art_test::window_palette();
    const auto cell = [&](int tile, int x, int y) {
      const std::vector<uint8_t> bytes = art_test::window_tile(static_cast<uint32_t>(tile));
      for (int py = 0; py < 16; ++py)
        for (int px = 0; px < 16; ++px) {
          const int X = x + px, Y = y + py;
          // Distance to the nearest side, 0 on the outermost pixel, so the limit of 5 gives a band
          // of 6. In a 33 x 40 picture, (30, 20) is 2 from the right side and is painted.
          const int edge = std::min(std::min(X, Y), std::min(w - 1 - X, h - 1 - Y));
          const int n = art_test::nibble(bytes.data(), px / 2, py / 2);
          if (n && edge <= 5 && X < w && Y < h) p.at(X, Y) = palette[n];
        }
    };
    // Edge cells step by 16 from the left corner, and the last may run under the right one. At
    // width 32 there are none; at 33 one at x 16; at 70 they are at 16, 32 and 48, the last
    // overlapping the corner at 54.
    for (int x = 16; w - 16 > 16 && x < w - 16; x += 16) cell(21, x, 0), cell(22, x, h - 16);
    for (int y = 16; h - 16 > 16 && y < h - 16; y += 16) cell(23, 0, y), cell(24, w - 16, y);
    // Corners go last so that their ink covers an overlapping edge cell. Where a corner has nibble
    // 0 the edge cell still shows.
    cell(17, 0, 0), cell(18, w - 16, 0), cell(19, 0, h - 16), cell(20, w - 16, h - 16);
    return p;
  }
  static std::vector<uint32_t> pixels_of(const MenuPicture& m) {
    return std::vector<uint32_t>(m.pixels, m.pixels + m.width * m.height);
  }
};

TEST_F(FramePicture, CornersEdgesAndTheBand) {
  for (int side : {32, 33, 70}) {
    // The height differs from the width so that swapping the two would be noticed. The view box
    // gives the picture's size, while its place on screen comes from g_picture_rect.
    g_present_view_box = {0, 0, side, side + 7};
    MenuPicture m{};
    ASSERT_TRUE(zan::menu_frame_picture(&m));
    ASSERT_EQ(m.width, static_cast<uint32_t>(side));
    ASSERT_EQ(m.height, static_cast<uint32_t>(side + 7));
    EXPECT_EQ(pixels_of(m), expected(side, side + 7).pixels) << side;
    EXPECT_EQ(m.x, 10);
    EXPECT_EQ(m.h, 320);
  }
  // Inside the 6-pixel band nothing is drawn.
  g_present_view_box = {0, 0, 32, 32};
  MenuPicture m{};
  ASSERT_TRUE(zan::menu_frame_picture(&m));
  // At side 32, pixel 5 is the last of the near band and pixel 26 the first of the far one, which
  // leaves 6 to 25 empty.
  for (int y = 6; y < 26; ++y)
    for (int x = 6; x < 26; ++x) EXPECT_EQ(m.pixels[y * 32 + x], 0u);
  // 33 wide: column 16 of the top rows is the top edge cell's first column.
  g_present_view_box = {0, 0, 33, 33};
  ASSERT_TRUE(zan::menu_frame_picture(&m));
  // The left corner covers columns 0 to 15 and the right one 17 to 32, so column 16 is the one
  // place where the edge tile shows alone. Tiles are doubled, hence y / 2.
  const std::vector<uint8_t> edge = art_test::window_tile(21);
  for (int y = 0; y < 6; ++y) {
    const int n = art_test::nibble(edge.data(), 0, y / 2);
    EXPECT_EQ(m.pixels[y * 33 + 16], n ? art_test::window_colour(4, static_cast<uint32_t>(n)) : 0u) << y;
  }
}

TEST_F(FramePicture, SerialsAndRefusals) {
  g_present_view_box = {0, 0, 240, 160};
  MenuPicture a{}, b{}, c{};
  ASSERT_TRUE(zan::menu_frame_picture(&a));
  ASSERT_TRUE(zan::menu_frame_picture(&b));
  // With the view box unchanged, the second call returns the same pixels under the same serial. A
  // new size raises the serial by one. The check is relative, since earlier tests may have raised
  // it already.
  EXPECT_EQ(a.serial, b.serial);
  EXPECT_EQ(a.pixels, b.pixels);
  g_present_view_box = {0, 0, 480, 160};
  ASSERT_TRUE(zan::menu_frame_picture(&c));
  EXPECT_EQ(c.serial, a.serial + 1);
  EXPECT_EQ(c.width, 480u);

  MenuPicture none{};
  // 15 pixels is less than one doubled 16-pixel corner, so the frame is refused.
  g_present_view_box = {0, 0, 15, 160};
  EXPECT_FALSE(zan::menu_frame_picture(&none));
  g_present_view_box = {0, 0, 240, 160};
  g_picture_rect = {0, 0, 0, 320};
  EXPECT_FALSE(zan::menu_frame_picture(&none));
  // The rectangle is made valid again, so the closed menu is the one reason left for the next
  // refusal.
  g_picture_rect = {0, 0, 480, 320};
  g_menu_open = false;
  EXPECT_FALSE(zan::menu_frame_picture(&none));
  // The three refused calls must not have filled in the struct: its pointer is still the null it
  // started with.
  EXPECT_EQ(none.pixels, nullptr);
}

}  // namespace
