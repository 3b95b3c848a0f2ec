// The Japanese release's help box on the synthetic cartridge: lines from
// the text's own breaks, the gap after a pair ending in code 3, squeezed
// lines, colour codes, the title line, the darkened page and the box, all
// worked out from the layout rule and the fixture's glyph patterns.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pages_fixture.h"
#include "zan/pages/text_page.h"

namespace {

using namespace pages_test;

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

constexpr uint16_t kBreak = 0xF100;
// Codes drawn 8 wide at the pen (none of them measured).
constexpr uint16_t kA = 0x300, kB = 0x301, kC = 0x302, kD = 0x303, kX = 0x304, kY = 0x305;

// Glyph `code` at (x, y) in palette p of bank 1, over anything.
int glyph_in(const Canvas& c, int code, int x, int y, int p) {
  return picture_misses(
      c, x, y, 16, [code](int cx, int r) { return glyph_index(code, cx, r); },
      [p](uint32_t i) { return colour(1, p, static_cast<int>(i)); }, 0);
}
// Whether the cell at (x, y) does not show `code` in palette p (most of its
// ink missing: the box's own tiles may match a pixel here and there).
bool glyph_absent(const Canvas& c, int code, int x, int y, int p) {
  int inked = 0;
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 8; ++k)
      if (glyph_index(code, k, r)) ++inked;
  return glyph_in(c, code, x, y, p) > inked / 2;
}
uint32_t darkened(uint32_t c) {
  const auto ch = [c](int shift) { return (((c >> shift) & 255) * 9 >> 4) << shift; };
  return (c & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

class HelpTextJp : public ::testing::Test {
 protected:
  PagesRom rom;
  const zan::SheetArt* art = zan::sheet_art();
  Canvas canvas;
  zan::PagePainter painter = painter_on(canvas, art, rom);
  std::unique_ptr<zan::UnitSheet> sheet = std::make_unique<zan::UnitSheet>();

  void SetUp() override {
    ASSERT_TRUE(art->ready);
    zan::blank_unit_sheet(sheet.get());
  }
  void text(const std::vector<uint16_t>& codes) {
    ASSERT_LE(codes.size(), static_cast<size_t>(zan::kTextAreaCodes));
    for (size_t k = 0; k < codes.size(); ++k) sheet->text_glyphs[k] = static_cast<int16_t>(codes[k]);
    sheet->text_glyph_count = static_cast<int>(codes.size());
  }
  uint32_t paint(int bottom = 184, const std::vector<uint16_t>& title = {}, int minimum = 0, int palette = 4) {
    std::vector<int16_t> t(title.begin(), title.end());
    return zan::paint_help_text_jp(painter, *sheet, palette, canvas.data(), bottom, t.empty() ? nullptr : t.data(),
                                   static_cast<int>(t.size()), minimum);
  }
};

TEST_F(HelpTextJp, LinesGapsAndSqueezing) {
  struct Case {
    const char* what;
    std::vector<uint16_t> help;
    int bottom;
    uint32_t box;
    std::vector<std::pair<int, int>> glyphs;  // code, y of its line; all at x 12
  };
  std::vector<uint16_t> squeezed;
  for (int i = 0; i < 10; ++i) {
    squeezed.push_back(static_cast<uint16_t>(0x310 + i));
    if (i == 1) squeezed.push_back(3);  // a pair ending in 3, but no room for gaps
    if (i < 9) squeezed.push_back(kBreak);
  }
  const std::vector<Case> cases = {
      // Lines at 11, 27 and 47: the third 4 rows lower after the pair A / B 3.
      {"gap after a pair", {kA, kBreak, kB, 3, kBreak, kC}, 184, 72, {{kA, 11}, {kB, 27}, {kC, 47}}},
      // B = 96, L = 9: pitch (96 - 34) / 9 = 6, text 54 rows, box 88, y0 10.
      {"squeezed", squeezed, 100, 88, {{0x319, 64}}},
      // A single line: text 0 rows, box 8 * (41 / 8) = 40, y0 10 + (40 - 34) / 2.
      {"one line", {kD}, 184, 40, {{kD, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    canvas = Canvas();
    painter.pixels = canvas.data();
    text(c.help);
    EXPECT_EQ(paint(c.bottom), c.box);
    for (const auto& [code, y] : c.glyphs) EXPECT_EQ(glyph_in(canvas, code, 12, y, 4), 0) << code;
    // The box: black band, the frame's corners, the page below darkened.
    EXPECT_EQ(tile_misses(canvas, 0, 0, 9, 1, 4, 0xFF000000u), 0);
    EXPECT_EQ(tile_misses(canvas, 240, static_cast<int>(c.box) - 8, 12, 1, 4, 0xFF000000u), 0);
    EXPECT_EQ(canvas.at(100, static_cast<int>(c.box)), darkened(kBackground));
    EXPECT_EQ(canvas.at(247, 183), darkened(kBackground));
  }
  // Code 3 itself is drawn, 8 wide like the rest of the body.
  canvas = Canvas();
  painter.pixels = canvas.data();
  text(cases[0].help);
  paint();
  EXPECT_EQ(glyph_in(canvas, 3, 20, 27, 4), 0);
}

TEST_F(HelpTextJp, TitleFirstThenTheBodyBelowItsGap) {
  // Title T1 0xEFFF T2: the space takes 4 in the title; the body's 8.
  text({kA, 0xEFFF, kB});
  EXPECT_EQ(paint(184, {kX, 0xEFFF, kY}), 56u);  // two lines, gap 1: text 20 rows
  EXPECT_EQ(glyph_in(canvas, kX, 12, 11, 4), 0);
  EXPECT_EQ(glyph_in(canvas, kY, 24, 11, 4), 0);
  EXPECT_EQ(glyph_in(canvas, kA, 12, 31, 4), 0);
  EXPECT_EQ(glyph_in(canvas, kB, 28, 31, 4), 0);

  // A title alone is a box of its own; a minimum height sets the box and
  // holds the text at row 10.
  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet->text_glyph_count = 0;
  EXPECT_EQ(paint(184, {kX}, 120), 120u);
  EXPECT_EQ(glyph_in(canvas, kX, 12, 10, 4), 0);
}

TEST_F(HelpTextJp, ColourCodesCarryOverAndTakeNoRoom) {
  text({kA, 0xF201, kB, kBreak, kC, 0xF2A0, kD});
  paint();
  // Two lines, no gap: text 16 rows, box 56, y0 13.
  EXPECT_EQ(glyph_in(canvas, kA, 12, 13, 4), 0);
  EXPECT_EQ(glyph_in(canvas, kB, 20, 13, 5), 0);
  EXPECT_EQ(glyph_in(canvas, kC, 12, 29, 5), 0);
  EXPECT_EQ(glyph_in(canvas, kD, 20, 29, 7), 0);

  // The painter's dim flag turns body glyphs to the two greys.
  canvas = Canvas();
  painter.pixels = canvas.data();
  painter.tint = 1;
  text({kA});
  paint();
  EXPECT_EQ(glyph_misses(canvas, kA, 12, 13, true), 0);
}

TEST_F(HelpTextJp, LimitsOfLinesAndCodes) {
  // 32 lines, then a 33rd that is not shown: L = 31, pitch (184 - 34) / 31
  // = 4, text 124 rows, box 160 (a 33rd line would make it 168).
  std::vector<uint16_t> many;
  for (int i = 0; i < 32; ++i) many.insert(many.end(), {kA, kBreak});
  many.push_back(kB);
  text(many);
  EXPECT_EQ(paint(), 160u);

  // A 32-code title and 512 body codes: the buffer keeps 543, so the body's
  // last code (after 510 colour codes and X) is dropped.
  canvas = Canvas();
  painter.pixels = canvas.data();
  std::vector<uint16_t> body(510, 0xF200);
  body.insert(body.end(), {kX, kY});
  text(body);
  paint(184, std::vector<uint16_t>(32, 0));
  EXPECT_EQ(glyph_in(canvas, kX, 12, 31, 4), 0);
  EXPECT_TRUE(glyph_absent(canvas, kY, 20, 31, 4));

  // Nothing to show: 0, the canvas as it was.
  canvas = Canvas();
  painter.pixels = canvas.data();
  sheet->text_glyph_count = 0;
  EXPECT_EQ(paint(), 0u);
  EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
}

TEST_F(HelpTextJp, TextPagePaintsTheBoxOnAClearedCanvas) {
  text({kA});
  Canvas page(184, 0xFFFFFFFF);
  EXPECT_EQ(zan::paint_text_page(nullptr, 0, *sheet, page.data(), 0), 40);
  EXPECT_EQ(glyph_in(page, kA, 12, 13, 4), 0);
  EXPECT_EQ(page.at(100, 100), 0u);  // cleared, then darkened: still 0
  EXPECT_EQ(tile_misses(page, 0, 0, 9, 1, 4, 0xFF000000u), 0);
  sheet->text_glyph_count = 0;
  Canvas untouched(184, 0xFFFFFFFF);
  EXPECT_EQ(zan::paint_text_page(nullptr, 0, *sheet, untouched.data(), 0), 0);
  EXPECT_FALSE(box_painted(untouched, 0, 0, 247, 183, 0xFFFFFFFF));
}

}  // namespace
