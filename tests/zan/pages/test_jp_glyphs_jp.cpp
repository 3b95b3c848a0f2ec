// The Japanese glyph text: measuring, the shared metrics cache, the glyph
// run and the text slot on a page canvas.
#include <gtest/gtest.h>

#include <vector>

#include "zan/pages/jp_glyphs.h"
#include "zan/release.h"

namespace {

namespace rel = zan::rel;
static_assert(rel::kJapanese, "linked with the Japanese game layer");

// Subtracting the 0x08000000 base turns the font's address into an offset in the image, where code
// n has its 64 bytes at kFont + 64 * n.
constexpr uint32_t kFont = rel::kFontGlyphs - 0x08000000;

// Nothing here resets the shared metrics cache, so a code measured in one test keeps its left edge
// and width in the next. A new test should ink a code that no other test measures. The 64 KiB of
// zeroed pictures hold codes 0 to 1023.
struct Glyphs : testing::Test {
  std::vector<uint8_t> rom = std::vector<uint8_t>(kFont + 64 * 1024, 0);
  zan::SheetArt art;
  std::vector<uint32_t> canvas = std::vector<uint32_t>(248 * 32, 0);
  zan::PagePainter painter;
  void SetUp() override {
    art.ready = 1;
    // Colour 0 is nonzero too, so a pixel wrongly drawn for index 0 would stand out from the
    // cleared canvas.
    for (uint32_t i = 0; i < 16; ++i) art.bank1[4 * 16 + i] = 0xFF000000u | (i * 0x100 + 0x10);
    painter.art = &art;
    painter.rom = rom.data();
    painter.rom_size = static_cast<uint32_t>(rom.size());
    painter.pixels = canvas.data();
    painter.height = 32;
  }
  void ink(uint32_t code, int row, int column, int n) {
    // Two pixels share a byte, the left one in the low half, and the other half is kept. Row 15,
    // column 5 is the high half of byte 62 in the picture.
    uint8_t& b = rom[kFont + 64 * code + row * 4 + column / 2];
    b = static_cast<uint8_t>(column & 1 ? (b & 0x0F) | n << 4 : (b & 0xF0) | n);
  }
  uint32_t at(int x, int y) const { return canvas[y * 248 + x]; }
};

TEST_F(Glyphs, AMeasuredGlyphIsDrawnAtItsInkAndMeasuredOnce) {
  ink(190, 0, 2, 3);
  ink(190, 15, 5, 4);
  int left = -1, width = -1;
  ASSERT_TRUE(zan::jp_glyph_measure(painter.rom, painter.rom_size, 190, &left, &width));
  // The ink spans columns 2 to 5; the expected width is those four columns plus one.
  EXPECT_EQ(left, 2);
  EXPECT_EQ(width, 5);
  // Measured once: a changed picture keeps the cached metrics.
  ink(190, 7, 0, 1);
  EXPECT_EQ(zan::jp_glyph_advance(painter.rom, painter.rom_size, 190), 5);
  EXPECT_EQ(zan::jp_glyph_metrics.measured[190], 1);
  const uint16_t codes[] = {190, 0x280};
  ink(0x280, 1, 0, 9);
  zan::paint_glyph_run_jp(painter, codes, 2, 10, 4);
  EXPECT_EQ(at(10 + 2 - 2, 4), art.bank1[64 + 3]);
  EXPECT_EQ(at(10 + 5 - 2, 4 + 15), art.bank1[64 + 4]);
  EXPECT_EQ(at(10 - 2, 4 + 7), art.bank1[64 + 1]);  // the new pixel, drawn where the cached left puts it
  EXPECT_EQ(at(10 + 5, 4 + 1), art.bank1[64 + 9]);   // the next glyph at pen + 5
}

TEST_F(Glyphs, EmptyShortAndUnmeasuredCodes) {
  int left = -1, width = -1;
  ASSERT_TRUE(zan::jp_glyph_measure(painter.rom, painter.rom_size, 5, &left, &width));
  EXPECT_EQ(left, 0);
  EXPECT_EQ(width, 4);
  // Too short an image: 4, the cache untouched.
  const uint32_t short_size = kFont + 64 * 200 + 63;
  // The image stops one byte before the end of glyph 200's 64 bytes, so even a nearly whole
  // picture must not be measured.
  EXPECT_EQ(zan::jp_glyph_advance(painter.rom, short_size, 200), 4);
  EXPECT_EQ(zan::jp_glyph_metrics.measured[200], 0);
  EXPECT_FALSE(zan::jp_glyph_measure(painter.rom, short_size, 200, &left, &width));
  EXPECT_EQ(zan::jp_glyph_metrics.width[200], 8);
  EXPECT_EQ(zan::jp_glyph_advance(nullptr, 0, 201), 4);
  // Spaces and the codes without pictures.
  const struct {
    // Codes 4 and 8 expect 8 although their pictures are as blank as that of code 5, which
    // measures 4.
    uint32_t code;
    int advance;
  } cases[] = {{0xEFFF, 4}, {0, 8}, {0xE000, 8}, {0xFFFF, 8}, {0x400, 8}, {4, 8}, {8, 8}};
  for (const auto& c : cases) EXPECT_EQ(zan::jp_glyph_advance(painter.rom, painter.rom_size, c.code), c.advance) << c.code;
  ink(0xE000 & 0x3FF, 0, 0, 5);  // code 0 and the E000 band never draw
  const uint16_t blanks[] = {0, 0xE000, 0xEFFF};
  zan::paint_glyph_run_jp(painter, blanks, 3, 0, 0);
  EXPECT_EQ(canvas, std::vector<uint32_t>(248 * 32, 0));
}

TEST_F(Glyphs, ClippingTintAndTextSlots) {
  for (int k = 0; k < 8; ++k) ink(0x2C0, 2, k, 1 + k);
  const uint16_t code = 0x2C0;
  zan::paint_glyph_run_jp(painter, &code, 1, -3, 0);
  // Columns 0 to 2 fall off the left edge, so x 0 shows column 3, inked with 4, and x 4 shows
  // column 7, inked with 8.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(at(x, 2), art.bank1[64 + 1 + 3 + x]) << x;
  EXPECT_EQ(at(5, 2), 0u);
  // Tint: two flat greys by luminance.
  art.bank1[64 + 1] = 0xFF101010;  // dark
  art.bank1[64 + 2] = 0xFFF0F0F0;  // light
  painter.tint = 1;
  painter.origin_y = 10;
  painter.origin_x = 100;
  zan::paint_glyph_run_jp(painter, &code, 1, 0, 0);
  // The origin is added to the pen: row 2 of a glyph at (0, 0) lands on y 10 + 2.
  EXPECT_EQ(at(100, 12), zan::kTintDark);
  EXPECT_EQ(at(101, 12), zan::kTintLight);
  painter.tint = 0;
  painter.origin_y = painter.origin_x = 0;

  zan::SheetName slot{};
  slot.plate = -1;
  slot.glyph_count = 3;
  slot.glyphs[0] = static_cast<int16_t>(0x2C0);
  // As a signed 16-bit value this is -4097; the 4 pixels expected below require it to be read back
  // as 0xEFFF.
  slot.glyphs[1] = static_cast<int16_t>(0xEFFF);
  slot.glyphs[2] = 5;  // empty measured glyph: 4
  EXPECT_EQ(zan::paint_sheet_text_jp(painter, slot, 0, 16), 8u + 4u + 4u);
  EXPECT_EQ(at(0, 18), art.bank1[64 + 1]);
  std::vector<uint32_t> before = canvas;
  // With a plate other than -1 the slot's glyphs are ignored: no width and no pixels, although the
  // count is still 3.
  slot.plate = 0;
  EXPECT_EQ(zan::paint_sheet_text_jp(painter, slot, 40, 16), 0u);
  EXPECT_EQ(canvas, before);
  slot.plate = -1;
  slot.glyph_count = 0;
  EXPECT_EQ(zan::paint_sheet_text_jp(painter, slot, 40, 16), 0u);
}

}  // namespace
