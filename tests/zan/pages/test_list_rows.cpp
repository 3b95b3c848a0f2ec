// The unit list's rows on the synthetic cartridge: rows used for the count
// and the capacity, box placement, the portrait frame, numbers, labels and
// marks, each checked against the fixture's tile patterns at the place the
// row layout gives it.
#include <gtest/gtest.h>

#include <vector>

#include "pages_fixture.h"
#include "zan/data/unit_sheet.h"
#include "zan/pages/sheet_page.h"

namespace {

using namespace pages_test;

constexpr uint32_t kBlack = 0xFF000000u;
int first_emblem_tile(int e) { return 100 + 4 * e; }

int32_t paint_rows(const zan::UnitSheet* sheets, int32_t count, uint32_t* canvas, int32_t capacity) {
#if defined(ASHGROVE_RELEASE_JP)
  return zan::paint_list_rows_jp(sheets, count, canvas, capacity);
#else
  return zan::paint_list_rows(sheets, count, canvas, capacity);
#endif
}

struct RowsRom : PagesRom {
  RowsRom() {
    for (int e = 0; e < 8; ++e) u16(zan::rel::kElementEmblems + 2 * e, static_cast<uint32_t>(first_emblem_tile(e)));
  }
};

class ListRows : public ::testing::Test {
 protected:
  RowsRom rom;
  Canvas canvas{1100};
  std::vector<zan::UnitSheet> sheets;

  void SetUp() override { ASSERT_TRUE(zan::sheet_art()->ready); }
  void units(int n) {
    sheets.assign(static_cast<size_t>(n), zan::UnitSheet{});
    for (zan::UnitSheet& s : sheets) zan::blank_unit_sheet(&s);
  }
  int32_t paint(int32_t capacity = 1024) {
    canvas = Canvas(1100);
    return paint_rows(sheets.data(), static_cast<int32_t>(sheets.size()), canvas.data(), capacity);
  }
  int tile(int x, int y, int n, int p) const { return tile_misses(canvas, x, y, n, 1, p, 0); }
  int own(int x, int y, int n) const { return tile(x, y, n, gauge_palette(n)); }
  // The outer box of item w: its first row tile and its end tile.
  int box(int w) const {
    const int x0 = w % 2 ? 124 : 0, y0 = 64 * (w / 2);
    return tile(x0, y0, 9, 4) + tile(x0 + 104, y0 + 56, 11, 4) + tile(x0 + 116, y0 + 8, 16, 4);
  }
};

TEST_F(ListRows, RowsUsedFollowTheCountAndTheCapacity) {
  struct Case {
    int count, capacity, rows, boxes;
  };
  const Case cases[] = {{1, 1024, 184, 1}, {7, 1024, 256, 7}, {40, 1024, 1024, 32}, {1, 100, 64, 1},
                        {3, 100, 64, 2},   {5, 1000, 192, 5}, {1, 63, 0, 0},      {1, -70, -64, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " in " << c.capacity);
    units(c.count);
    EXPECT_EQ(paint(c.capacity), c.rows);
    for (int w = 0; w < c.boxes; ++w) EXPECT_EQ(box(w), 0) << w;
    if (c.rows <= 0) {
      EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 1099));
      continue;
    }
    // Everything past the boxes is black down to the rows used, and
    // nothing below them is touched.
    const int boxes_end = 64 * ((c.boxes + 1) / 2);
    if (c.boxes % 2) {
      EXPECT_FALSE(box_painted(canvas, 124, boxes_end - 64, 247, boxes_end - 1, kBlack));
    }
    if (boxes_end < c.rows) {
      EXPECT_FALSE(box_painted(canvas, 0, boxes_end, 247, c.rows - 1, kBlack));
    }
    EXPECT_FALSE(box_painted(canvas, 0, c.rows, 247, 1099));
  }
  // No items, no canvas: nothing.
  units(0);
  EXPECT_EQ(paint(), 0);
  units(1);
  EXPECT_EQ(paint_rows(sheets.data(), 1, nullptr, 1024), 0);
  EXPECT_EQ(paint_rows(nullptr, 1, canvas.data(), 1024), 0);
}

TEST_F(ListRows, TheBoxAndItsPortraitFrame) {
  units(2);
  sheets[0].portrait = 1;
  sheets[0].portrait_palette = 2;
  ASSERT_EQ(paint(), 184);
  for (int x0 : {0, 124}) {
    SCOPED_TRACE(x0);
    for (int k = 0; k < 14; ++k) {  // the fifteenth lies under the end tile
      EXPECT_EQ(tile(x0 + 8 * k, 0, 9, 4), 0) << k;
      EXPECT_EQ(tile(x0 + 8 * k, 56, 11, 4), 0) << k;
    }
    EXPECT_EQ(tile(x0 + 116, 0, 10, 4) + tile(x0 + 116, 56, 12, 4), 0);
    // The frame: rows 4..6 upside down, column 6 mirrored.
    const auto frame = [&](int c, int t, int n, bool hflip, bool vflip) {
      return picture_misses(
          canvas, x0 + 8 * c, 8 * t, 8,
          [=](int col, int r) { return tile_index(n, hflip ? 7 - col : col, vflip ? 7 - r : r); },
          [](uint32_t i) { return colour(1, 4, static_cast<int>(i)); }, 0);
    };
    if (x0 == 124) {
      EXPECT_EQ(frame(1, 1, 33, false, false) + frame(3, 2, 36, false, false) + frame(6, 3, 37, true, false), 0);
      EXPECT_EQ(frame(1, 4, 37, false, true) + frame(4, 5, 36, false, true) + frame(6, 6, 33, true, true), 0);
    }
  }
  // The right box's end tile ends at x 247.
  EXPECT_EQ(picture_misses(
                canvas, 240, 8, 8, [](int c, int r) { return tile_index(16, c, r); },
                [](uint32_t i) { return colour(1, 4, static_cast<int>(i)); }, 0),
            0);
  // Portrait 1 (six tiles a row) over the left box's frame from (8, 8).
  for (int k : {0, 7, 35})
    EXPECT_EQ(tile_misses(canvas, 8 + 8 * (k % 6), 8 + 8 * (k / 6), portrait_tile(1, k), 3, 2, 0), 0) << k;
}

TEST_F(ListRows, LevelHpAndMpInSmallDigitsEndingAt104) {
  struct Case {
    int32_t value;
    std::vector<int> digits;  // from x 104 leftwards
  };
  const Case cases[] = {{12, {2, 1}}, {7, {7}}, {0, {0}}, {345, {5, 4, 3}}, {-1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    units(3);
    for (zan::UnitSheet& s : sheets) s.level = s.hp_max = s.mp_max = c.value;
    ASSERT_EQ(paint(), 184);
    for (int y0 : {0, 64})
      for (int y : {24, 32, 40}) {
        for (size_t k = 0; k < c.digits.size(); ++k)
          EXPECT_EQ(tile(104 - 8 * static_cast<int>(k), y0 + y, 86 + c.digits[k], 4), 0) << y << " " << k;
        const int left = 104 - 8 * static_cast<int>(c.digits.size());
        // Between the label and the number, only the box's background.
        EXPECT_NE(tile(left, y0 + y, 86 + 1, 4), 0);
      }
    EXPECT_EQ(tile(64, 24, 179, 12) + tile(72, 24, 180, 12) + tile(64, 32, 168, 12) + tile(72, 32, 169, 12), 0);
  }
  // The MP label: SP units take tiles 172 and 173 in tile 172's palette.
  units(2);
  sheets[1].move_sp = 1;
  ASSERT_EQ(paint(), 184);
  EXPECT_EQ(tile(64, 40, 170, 13) + tile(72, 40, 171, 13), 0);
  EXPECT_EQ(tile(124 + 64, 40, 172, gauge_palette(172)) + tile(124 + 72, 40, 173, gauge_palette(172)), 0);
}

TEST_F(ListRows, ElementAndAlignmentMarks) {
  struct Case {
    int32_t element, alignment;
  };
  const Case cases[] = {{1, 1}, {6, 3}, {0, 4}, {7, 0}, {3, -1}};
  units(5);
  for (size_t w = 0; w < 5; ++w) {
    sheets[w].element = cases[w].element;
    sheets[w].alignment = cases[w].alignment;
  }
  ASSERT_EQ(paint(), 192);
  for (int w = 0; w < 5; ++w) {
    SCOPED_TRACE(w);
    const Case& c = cases[w];
    const int x0 = w % 2 ? 124 : 0, y0 = 64 * (w / 2);
    const bool element = c.element >= 1 && c.element <= 6;
    if (element) {
      const int t0 = first_emblem_tile(c.element);
      EXPECT_EQ(own(x0 + 40, y0 + 40, t0) + own(x0 + 48, y0 + 40, t0 + 1) + own(x0 + 40, y0 + 48, t0 + 2) +
                    own(x0 + 48, y0 + 48, t0 + 3),
                0);
    } else {
      EXPECT_NE(tile(x0 + 40, y0 + 40, 1, 4), 0);  // no base box either
    }
    if (c.alignment >= 1 && c.alignment <= 3)
      EXPECT_EQ(own(x0 + 56, y0 + 48, 190 + c.alignment), 0);
    else
      EXPECT_NE(own(x0 + 56, y0 + 48, 191), 0);
  }
}

#if defined(ASHGROVE_RELEASE_USA)
TEST_F(ListRows, NamesAsGlyphRunsFrom64) {
  units(2);
  sheets[1].name_glyph_count = 2;
  sheets[1].name_glyphs[0] = 3;
  sheets[1].name_glyphs[1] = 137;  // a space: 4 pixels
  sheets[1].name_glyph_count = 3;
  sheets[1].name_glyphs[2] = 5;
  ASSERT_EQ(paint(), 184);
  EXPECT_EQ(glyph_misses(canvas, 3, 124 + 64, 8, false, font_width(3)), 0);
  EXPECT_EQ(glyph_misses(canvas, 5, 124 + 64 + font_width(3) + 4, 8), 0);
}
#endif

}  // namespace
