// The readers of the game's BG2 and BG3 window layers on a console whose
// maps, tiles and palettes the test lays out: used columns, the 80 x 16
// block and the row strip, with layer order, flips, palettes and scroll.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "pages_fixture.h"
#include "zan/pages/page_painter.h"

namespace {

#if defined(ASHGROVE_RELEASE_USA)
// Literal texts through the fixture's character table.
const ScopedCalls<zan::SheetArtCalls> g_text_double{zan::sheet_art_calls(),
                                                    {.menu_text_to_glyphs = pages_test::text_to_glyphs}};
#endif

using namespace pages_test;

constexpr uint32_t kBg2Screen = 30 * 0x800, kBg3Screen = 31 * 0x800;
constexpr uint32_t kBg2Chars = 0x4000, kBg3Chars = 0;

class BgCopyTest : public ::testing::Test {
 protected:
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();

  void SetUp() override {
    control(2, 1, 1, 30);
    control(3, 2, 0, 31);
    for (int p = 0; p < 16; ++p)
      for (int i = 0; i < 16; ++i) {
        const uint32_t c = bgr(5, p, i);
        bus->palette[2 * (16 * p + i)] = static_cast<uint8_t>(c);
        bus->palette[2 * (16 * p + i) + 1] = static_cast<uint8_t>(c >> 8);
      }
    // BG3: tile 1 is solid colour 5; BG2: tiles 2.. carry patterns.
    for (int b = 0; b < 32; ++b) bus->vram[kBg3Chars + 32 + b] = 0x55;
    for (int t = 2; t < 6; ++t) {
      const std::vector<uint8_t> bytes = tile_bytes(7000 + t);
      for (int b = 0; b < 32; ++b) bus->vram[kBg2Chars + 32 * t + b] = bytes[b];
    }
  }
  void control(int layer, int priority, int chars, int screen, bool colours256 = false) {
    bus->write16(gba::kIoBase + gba::kBg0cnt + 2 * layer,
                 static_cast<uint16_t>(priority | chars << 2 | (colours256 ? 0x80 : 0) | screen << 8));
  }
  void entry(uint32_t screen, int column, int row, uint32_t value) {
    const uint32_t at = screen + static_cast<uint32_t>(row * 64 + column * 2);
    bus->vram[at] = static_cast<uint8_t>(value);
    bus->vram[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  void fill_bg3(uint32_t palette) {
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 32; ++c) entry(kBg3Screen, c, r, 1 | palette << 12);
  }
};

TEST_F(BgCopyTest, RowExtentsCountColumnsUsedByEitherLayer) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, int>> used;  // (BG2?, column) on row 7
    int expected[4];
  };
  const std::vector<Case> cases = {
      {"nothing used", {}, {0, 0, 15, 15}},
      {"only column 29", {{false, 29}}, {0, 0, 29, 30}},
      {"columns 30 and 31 never count", {{true, 30}, {false, 31}}, {0, 0, 15, 15}},
      {"both layers, both spans", {{true, 3}, {false, 10}, {true, 14}, {false, 15}, {true, 20}}, {3, 15, 15, 21}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    for (int c = 0; c < 32; ++c) entry(kBg2Screen, c, 7, 0), entry(kBg3Screen, c, 7, 0);
    // Flip and palette bits alone do not make a column used.
    entry(kBg2Screen, 5, 7, 0xFC00);
    for (auto [bg2, column] : t.used) entry(bg2 ? kBg2Screen : kBg3Screen, column, 7, 0x0200);
    int out[4] = {-1, -1, -1, -1};
    zan::bg_row_extent(*bus, 7, &out[0], &out[1], &out[2], &out[3]);
    EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(t.expected, t.expected + 4));
  }
}

TEST_F(BgCopyTest, BlockCopiesBg2OverBg3WithFlipsAndPalettes) {
  fill_bg3(2);
  // Screen (16, 48) onward: map column 4 of row 6 holds tile 3, flipped
  // both ways, palette 9.
  entry(kBg2Screen, 4, 6, 3 | 0x400 | 0x800 | 9 << 12);
  Canvas canvas;
  zan::copy_bg_block(canvas.data(), *bus, 2, 10, 20);
  const uint32_t under = colour(5, 2, 5);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 80; ++x) {
      uint32_t expected = under;
      if (x >= 16 && x < 24 && y < 8) {
        const uint32_t i = tile_index(7003, 7 - (x - 16), 7 - y);
        if (i) expected = colour(5, 9, static_cast<int>(i));
      }
      ASSERT_EQ(canvas.at(10 + x, 20 + y), expected) << x << "," << y;
    }
  EXPECT_FALSE(box_painted(canvas, 90, 20, 247, 35));
  EXPECT_FALSE(box_painted(canvas, 0, 36, 247, 40));

  // BG3 with the smaller priority number goes on top; a 256-colour BG2 is
  // not copied at all.
  for (const bool swap : {true, false}) {
    control(3, swap ? 0 : 2, 0, 31);
    control(2, 1, 1, 30, !swap);
    Canvas c;
    zan::copy_bg_block(c.data(), *bus, 2, 10, 20);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 80; ++x) ASSERT_EQ(c.at(10 + x, 20 + y), under) << swap << " " << x << "," << y;
  }
}

TEST_F(BgCopyTest, RowsWrapTheScrolledMapAndClipAtTheRightEdge) {
  // Screen row 72 is map row 9; HOFS 250 starts at map column 31, pixel 2.
  bus->write16(gba::kIoBase + gba::kBg2hofs, 250);
  entry(kBg2Screen, 31, 9, 4);
  entry(kBg2Screen, 0, 9, 5);
  Canvas canvas;
  zan::copy_bg_rows(canvas.data(), *bus, 0, 2, 0, 100);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t i = x < 6 ? tile_index(7004, x + 2, y) : x < 14 ? tile_index(7005, x - 6, y) : 0;
      ASSERT_EQ(canvas.at(x, 100 + y), i ? colour(5, 0, static_cast<int>(i)) : kBackground) << x << "," << y;
    }
  // Copied to x 240: columns beyond 247 are dropped, not wrapped.
  Canvas right;
  zan::copy_bg_rows(right.data(), *bus, 0, 2, 240, 100);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t i = x < 6 ? tile_index(7004, x + 2, y) : tile_index(7005, x - 6, y);
      ASSERT_EQ(right.at(240 + x, 100 + y), i ? colour(5, 0, static_cast<int>(i)) : kBackground);
    }
  EXPECT_FALSE(box_painted(right, 0, 101, 239, 108));
}

}  // namespace
