// Text pages on the synthetic cartridge's font (widths 3 + code % 6, the
// space 4): paragraphs, line breaks, the window's height and each line's
// place, worked out from the layout rules by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pages_fixture.h"
#include "zan/data/unit_records.h"
#include "zan/pages/text_page.h"

namespace {

#if defined(ASHGROVE_RELEASE_USA)
// Literal texts through the fixture's character table.
const ScopedCalls<zan::SheetArtCalls> g_text_double{zan::sheet_art_calls(),
                                                    {.menu_text_to_glyphs = pages_test::text_to_glyphs}};
#endif

using namespace pages_test;

// Width 4 in this font. In the tables below 142 is a line break, 136 a soft space and 141 ends the
// text.
constexpr int16_t kSpace = 137;

// Fills text_glyphs with at most 512 codes and drops the rest; the count is clamped to the same
// limit, so it never exceeds what was copied.
std::unique_ptr<zan::UnitSheet> sheet_with(const std::vector<int16_t>& codes) {
  auto sheet = std::make_unique<zan::UnitSheet>();
  zan::blank_unit_sheet(sheet.get());
  for (size_t k = 0; k < codes.size() && k < 512; ++k) sheet->text_glyphs[k] = codes[k];
  sheet->text_glyph_count = static_cast<int32_t>(codes.size() < 512 ? codes.size() : 512);
  return sheet;
}
// `count` words of `length` glyphs `code` (code 3: 6 pixels, 5: 8), one
// space apart.
std::vector<int16_t> words(int count, int length, int16_t code = 3) {
  // Spaces go between words, not after the last, so the result holds count * length + count - 1
  // codes: 34 words of 14 make 509, within the sheet's 512.
  std::vector<int16_t> out;
  for (int w = 0; w < count; ++w) {
    if (w) out.push_back(kSpace);
    out.insert(out.end(), static_cast<size_t>(length), code);
  }
  return out;
}

struct Place {
  int code, x, y;
};
struct Case {
  const char* name;
  std::vector<int16_t> title, text;
  int minimum;
  int window;
  std::vector<Place> places;  // glyphs that must stand there
  // When the line pitch is under 16, the next line paints over the foot of this one, so the
  // squeezed cases set this to their pitch (15, 7 or 4).
  int rows = 16;              // rows of each glyph that no later line covers
};

class TextPage : public ::testing::Test {
 protected:
  // Members are built in this order, so the cartridge exists before sheet_art() is called; keep
  // rom first.
  PagesRom rom;
  const zan::SheetArt* art = zan::sheet_art();
  void SetUp() override { ASSERT_TRUE(art->ready); }
};

TEST_F(TextPage, LaysOutParagraphsLinesAndTheWindow) {
  // A window is the text height plus 34, rounded up to a multiple of 8, with half the spare rows
  // above the text. Three lines span 32 rows: 66 becomes 72, the spare 6 puts the first line at 10
  // + 3 = 13. A title adds a gap of 4 rows (11, then 31). When lines at pitch 16 no longer fit,
  // the pitch is 150 divided by the steps between lines, rounded down: 150 / 10 = 15, 150 / 19 =
  // 7, 150 / 31 = 4. A minimum height is cut to a multiple of 8 (100 gives 96) and holds the text
  // at row 10.
  const std::vector<Case> cases = {
      {"only spaces", {}, {kSpace, kSpace}, 0, 0, {}},
      {"an end code first", {}, {141, 0, 1}, 0, 0, {}},
      {"a title and only spaces", {2, 2}, {kSpace}, 0, 40, {{2, 12, 13}}},
      {"one line", {}, {4, 0}, 0, 40, {{4, 12, 13}, {0, 19, 13}}},
      {"three lines", {}, words(3, 19), 0, 72, {{3, 12, 13}, {3, 12, 29}, {3, 12, 45}}},
      {"a title and one line", {5}, {4}, 0, 56, {{5, 12, 11}, {4, 12, 31}}},
      {"a break after a full stop", {}, {0, 64, 142, 2}, 0, 56, {{0, 12, 11}, {2, 12, 31}}},
      {"a break elsewhere is a space", {}, {0, 1, 142, 2}, 0, 40, {{2, 23, 13}}},
      {"no space after a hyphen", {}, {0, 76, 142, 2}, 0, 40, {{2, 22, 13}}},
      {"one space kept", {}, {0, kSpace, 142, 2}, 0, 40, {{2, 19, 13}}},
      {"a soft space", {}, {0, 136, 2}, 0, 40, {{2, 19, 13}}},
      {"a soft space after a hyphen", {}, {0, 76, 136, 2}, 0, 40, {{2, 22, 13}}},
      {"138 after a break is dropped", {}, {0, 142, 138, 2}, 0, 40, {{2, 19, 13}}},
      {"spaces collapse", {}, {0, kSpace, kSpace, 2}, 0, 40, {{2, 19, 13}}},
      {"two words of 108 share a line", {}, words(2, 18), 0, 40, {{3, 124, 13}}},
      {"two words of 114 take two lines", {}, words(2, 19), 0, 56, {{3, 12, 13}, {3, 12, 29}}},
      {"a word of 228 stands alone", {}, words(1, 38), 0, 40, {{3, 12, 13}, {3, 234, 13}}},
      {"eleven lines step 15", {}, words(11, 19), 0, 184, {{3, 12, 10}, {3, 12, 160}}, 15},
      {"twenty lines step 7", {}, words(20, 19), 0, 168, {{3, 12, 10}, {3, 12, 143}}, 7},
      // 34 words of 112 pixels (the most the 512 codes hold): 32 lines.
      {"lines past the 32nd are cut", {}, words(34, 14, 5), 0, 160, {{5, 12, 11}, {5, 12, 135}}, 4},
      {"minimum height 100", {}, {4}, 100, 96, {{4, 12, 10}}},
      {"minimum height 8", {}, {4}, 8, 40, {{4, 12, 10}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Canvas canvas;
    zan::PagePainter painter = painter_on(canvas, art, rom);
    const auto sheet = sheet_with(t.text);
    const int16_t* title = t.title.empty() ? nullptr : t.title.data();
    const int window = zan::layout_text_runs(painter, *sheet, 4, canvas.data(), 184, title,
                                             static_cast<int>(t.title.size()), t.minimum);
    EXPECT_EQ(window, t.window);
    // A window of 0 means nothing to show, so the canvas must have stayed as it was, not even
    // dimmed.
    if (window == 0) {
      EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
      continue;
    }
    for (const Place& p : t.places) {
      // Compares the glyph's own width, as its neighbour starts right after it, and stops at the
      // canvas edge, column 248.
      const int columns = p.x + 8 > 248 ? 248 - p.x : font_width(p.code);
      EXPECT_EQ(glyph_misses(canvas, p.code, p.x, p.y, false, columns, t.rows), 0)
          << "code " << p.code << " at " << p.x << "," << p.y;
    }
  }
}

TEST_F(TextPage, DimsThePageAndFramesTheBand) {
  const uint32_t behind = 0x80F0A050;
  Canvas canvas(184, behind);
  zan::PagePainter painter = painter_on(canvas, art, rom);
  const auto sheet = sheet_with(words(3, 19));
  ASSERT_EQ(zan::layout_text_runs(painter, *sheet, 6, canvas.data(), 184, nullptr, 0, 0), 72);
  // Each colour channel drops to 9/16 (240 to 135, 160 to 90, 80 to 45), while the alpha of 0x80
  // is kept.
  const uint32_t dimmed = 0x80000000u | (0xF0 * 9 / 16) << 16 | (0xA0 * 9 / 16) << 8 | (0x50 * 9 / 16);
  // Row 72 is the first below the window and 183 the last of the page.
  for (int y : {72, 100, 183}) EXPECT_EQ(canvas.at(123, y), dimmed) << y;
  EXPECT_EQ(tile_misses(canvas, 0, 0, 9, 1, 6, 0xFF000000u), 0);
  EXPECT_EQ(tile_misses(canvas, 240, 64, 12, 1, 6, 0xFF000000u), 0);
  EXPECT_EQ(tile_misses(canvas, 232, 8, 5, 1, 6, 0), 0);  // the inside's second row, column 29

  // A painter of 32 rows: the band and the dimming stop there.
  Canvas cut(184, behind);
  zan::PagePainter short_painter = painter_on(cut, art, rom);
  short_painter.height = 32;
  // The height limit clips the painting, not the layout: the result is still 40.
  ASSERT_EQ(zan::layout_text_runs(short_painter, *sheet_with({4}), 4, cut.data(), 184, nullptr, 0, 0), 40);
  EXPECT_FALSE(box_painted(cut, 0, 32, 247, 183, behind));
  // Dimming keeps alpha 0x80, so 0xFF shows that the band itself reached the last permitted row.
  EXPECT_EQ(cut.at(100, 31) >> 24, 0xFFu);
}

TEST_F(TextPage, TheCodeBufferHolds543Codes) {
  // A 32-code title and 512 text codes: the last text code is left out,
  // as if the text ended one code earlier; with a 31-code title it stays.
  std::vector<int16_t> text = words(25, 19);
  // The 25 words of 114 pixels take a line each; with the title that is 26 lines, under the limit
  // of 32. The short word added here fits beside the last one (114 + 4 + 76 = 194), so the final
  // code stands on a line that is neither cut nor covered.
  text.push_back(kSpace);
  text.insert(text.end(), 10, 3);
  text.push_back(5);
  ASSERT_EQ(text.size(), 511u);
  text.push_back(5);
  const std::vector<int16_t> title(32, 1);
  // Returns the whole page's pixels, so two pages can be compared. The count is passed apart from
  // the vector, which lets one 32-code title serve as 31 codes too.
  const auto page = [&](const std::vector<int16_t>& codes, int title_count) {
    Canvas c;
    zan::PagePainter p = painter_on(c, art, rom);
    zan::layout_text_runs(p, *sheet_with(codes), 4, c.data(), 184, title.data(), title_count, 0);
    return c.pixels;
  };
  // 32 + 512 is one over 543, so dropping the last code by hand must change nothing.
  EXPECT_EQ(page(text, 32), page(std::vector<int16_t>(text.begin(), text.end() - 1), 32));
  // 31 + 512 is exactly 543. This also proves that the last code leaves a visible mark, without
  // which the equality above would mean little.
  EXPECT_NE(page(text, 31), page(std::vector<int16_t>(text.begin(), text.end() - 1), 31));
}

TEST_F(TextPage, PaintsAPageOfItsOwn) {
  Canvas canvas(184, 0xFFFFFFFF);
  const auto sheet = sheet_with({4, 0});
  EXPECT_EQ(zan::paint_text_page(nullptr, 0, *sheet, canvas.data(), 0), 40);
  // The canvas began white, so 0 here, below the 40-row window, shows that the old pixels were
  // wiped before dimming.
  EXPECT_EQ(canvas.at(100, 100), 0u);  // cleared, then dimmed
  EXPECT_EQ(glyph_misses(canvas, 4, 12, 13, false, 7), 0);
  const int16_t title[] = {2};
  EXPECT_EQ(zan::paint_text_page(title, 1, *sheet_with({}), canvas.data(), 0), 0);  // a title alone is not a page
  EXPECT_EQ(zan::paint_text_page(title, 1, *sheet, nullptr, 0), 0);
  // Comes last because it takes the cartridge image away: the same call then has a sheet and a
  // destination but still returns 0.
  zan::set_rom_image(nullptr, 0);
  EXPECT_EQ(zan::paint_text_page(title, 1, *sheet, canvas.data(), 0), 0);
}

}  // namespace
