// The Japanese release's text page: the same page set-up, laid out by that
// release's own layout, recorded here.
#include <gtest/gtest.h>

#include <memory>

#include "pages_fixture.h"
#include "zan/pages/text_page.h"

namespace {

struct Call {
  int count = 0;
  zan::PagePainter painter;
  int palette = 0, available = 0, title_count = 0, minimum = 0;
  const int16_t* title = nullptr;
  zan::PageCanvas* canvas = nullptr;
  uint32_t first_pixel = 1;
};
Call g_call;

}  // namespace

namespace zan {
int layout_text_runs_jp(const PagePainter& painter, const UnitSheet&, int palette, PageCanvas* canvas,
                        int available_height, const int16_t* title, int title_count, int minimum_height) {
  ++g_call.count;
  g_call.painter = painter;
  g_call.palette = palette;
  g_call.canvas = canvas;
  g_call.available = available_height;
  g_call.title = title;
  g_call.title_count = title_count;
  g_call.minimum = minimum_height;
  g_call.first_pixel = canvas[0];
  return 48;
}
}  // namespace zan

namespace {

using namespace pages_test;

TEST(TextPageJp, CallsTheReleaseLayoutOnAClearedPage) {
  PagesRom rom;
  ASSERT_TRUE(zan::sheet_art()->ready);
  Canvas canvas(184, 0xFFFFFFFF);
  auto sheet = std::make_unique<zan::UnitSheet>();
  zan::blank_unit_sheet(sheet.get());
  sheet->text_glyphs[0] = 0x0123;
  sheet->text_glyph_count = 1;
  const int16_t title[] = {0x0201, 0x0202};
  g_call = Call{};
  EXPECT_EQ(zan::paint_text_page(title, 2, *sheet, canvas.data(), 64), 48);
  ASSERT_EQ(g_call.count, 1);
  EXPECT_EQ(g_call.palette, 4);
  EXPECT_EQ(g_call.available, 184);
  EXPECT_EQ(g_call.title, title);
  EXPECT_EQ(g_call.title_count, 2);
  EXPECT_EQ(g_call.minimum, 64);
  EXPECT_EQ(g_call.canvas, canvas.data());
  EXPECT_EQ(g_call.first_pixel, 0u);
  EXPECT_EQ(g_call.painter.pixels, canvas.data());
  EXPECT_EQ(g_call.painter.height, 184);
  EXPECT_EQ(g_call.painter.tint, 0);
  EXPECT_EQ(g_call.painter.art, zan::sheet_art());
  EXPECT_EQ(g_call.painter.rom, rom.bytes.data());

  sheet->text_glyph_count = 0;
  EXPECT_EQ(zan::paint_text_page(title, 2, *sheet, canvas.data(), 0), 0);
  EXPECT_EQ(g_call.count, 1);
}

}  // namespace
