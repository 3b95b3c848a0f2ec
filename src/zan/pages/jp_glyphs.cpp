// The Japanese text path. Only the Japanese program carries it: the USA
// cartridge's font has 8-bit codes with a width table (page_painter.h).
#include "zan/pages/jp_glyphs.h"

#if defined(ASHGROVE_RELEASE_JP)

#include <atomic>

#include "zan/release.h"

namespace zan {

namespace {

// Being constexpr, this lets the table be filled before any dynamic initialiser runs. Every
// `measured` flag starts at 0.
constexpr JpGlyphMetrics initial_metrics() {
  JpGlyphMetrics m{};
  for (int c = 0; c < 1024; ++c) m.width[c] = 8;
  return m;
}

// The fields are plain bytes, so every access that may overlap a measurement has to go through
// these two helpers; an ordinary read or write would be a data race.
uint8_t load(uint8_t& byte, std::memory_order order) { return std::atomic_ref<uint8_t>(byte).load(order); }
void store(uint8_t& byte, uint8_t value, std::memory_order order) { std::atomic_ref<uint8_t>(byte).store(value, order); }

// A picture is 16 rows of 4 bytes, two pixels to a byte with the left one in the low nibble; code
// 5 starts 320 bytes into the font. Nothing is checked here, so callers test jp_glyph_usable
// first.
const uint8_t* glyph_bytes(const uint8_t* image, uint32_t code) {
  return image + (rel::kFontGlyphs - 0x08000000u) + 64u * code;
}

}  // namespace

JpGlyphMetrics jp_glyph_metrics = initial_metrics();

bool jp_glyph_usable(const uint8_t* image, uint32_t image_size, uint32_t code) {
  // The sum is done in 64 bits so that a large code cannot wrap round and pass the test.
  return image && uint64_t{rel::kFontGlyphs - 0x08000000u} + 64ull * code + 64 <= image_size;
}

bool jp_glyph_measure(const uint8_t* image, uint32_t image_size, uint32_t code, int* left, int* width) {
  // This also bounds the array index: the highest measured code is 921, below the 1024 entries.
  if (!jp_glyph_is_measured(code)) return false;
  JpGlyphMetrics& m = jp_glyph_metrics;
  // The acquire pairs with the release store of the flag below, so a thread that sees the flag set
  // also sees the finished left and width.
  if (!load(m.measured[code], std::memory_order_acquire)) {
    if (!jp_glyph_usable(image, image_size, code)) return false;
    const uint8_t* g = glyph_bytes(image, code);
    // These start outside the 0..7 range, so the first inked pixel replaces both, and `hi` still
    // being -1 means a blank picture.
    int lo = 8, hi = -1;
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < 8; ++k) {
        const uint8_t b = g[r * 4 + k / 2];
        if ((k & 1 ? b >> 4 : b & 15) == 0) continue;
        if (k < lo) lo = k;
        if (k > hi) hi = k;
      }
    const uint8_t l = hi < 0 ? 0 : static_cast<uint8_t>(lo);
    // The width is the inked span plus one blank column: ink in columns 2 to 5 gives left 2 and
    // width 5. A blank picture gets left 0 and width 4.
    const uint8_t w = hi < 0 ? 4 : static_cast<uint8_t>(hi - lo + 2);
    store(m.left[code], l, std::memory_order_relaxed);
    store(m.width[code], w, std::memory_order_relaxed);
    store(m.measured[code], 1, std::memory_order_release);
  }
  if (left) *left = load(m.left[code], std::memory_order_relaxed);
  if (width) *width = load(m.width[code], std::memory_order_relaxed);
  return true;
}

int jp_glyph_advance(const uint8_t* image, uint32_t image_size, uint32_t code) {
  if (code == 0xEFFF) return 4;
  if (!jp_glyph_is_measured(code)) return 8;
  int width = 4;
  // The result can be ignored because a failed measurement leaves `width` at 4.
  jp_glyph_measure(image, image_size, code, nullptr, &width);
  return width;
}

void paint_glyph_jp(const PagePainter& painter, uint32_t code, int x, int y, int palette) {
  if (!painter.art || !painter.pixels || palette < 0 || palette > 15) return;
  if (code == 0 || code >= 0xE000 || !jp_glyph_usable(painter.rom, painter.rom_size, code)) return;
  const uint32_t* colours = painter.art->bank1 + 16 * palette;
  const uint8_t* g = glyph_bytes(painter.rom, code);
  for (int r = 0; r < 16; ++r) {
    const int row = y + r + painter.origin_y;
    if (row < 0 || row >= painter.height) continue;
    for (int k = 0; k < 8; ++k) {
      const uint8_t b = g[r * 4 + k / 2];
      const int n = k & 1 ? b >> 4 : b & 15;
      if (n == 0) continue;
      // The cast turns a negative column into a huge number, so the single comparison below clips
      // both edges.
      const uint32_t column = static_cast<uint32_t>(x + k + painter.origin_x);
      if (column > 247) continue;
      uint32_t colour = colours[n];
      if (painter.tint) {
        const uint32_t red = (colour >> 16) & 255, green = (colour >> 8) & 255, blue = colour & 255;
        // The weights add up to 10, so a grey turns light from level 100 upwards: 64 gives 640 and
        // is dark, 128 gives 1280 and is light.
        colour = 3 * red + 6 * green + blue < 1000 ? kTintDark : kTintLight;
      }
      painter.pixels[row * kPageWidth + static_cast<int>(column)] = colour;
    }
  }
}

void paint_glyph_run_jp(const PagePainter& painter, const uint16_t* codes, int count, int x, int y) {
  if (!codes || count < 1) return;
  int pen = x;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = codes[i];
    if (code == 0 || code >= 0xE000) {
      // Codes without a picture still move the pen, by the same amounts as jp_glyph_advance; the
      // two must agree or measured widths would not match what is painted.
      pen += code == 0xEFFF ? 4 : 8;
      continue;
    }
    int draw_x = pen;
    int advance = 8;
    if (jp_glyph_is_measured(code)) {
      int left = 0;
      if (!jp_glyph_measure(painter.rom, painter.rom_size, code, &left, &advance)) {
        pen += 4;
        continue;
      }
      // Taking off the blank left columns puts the first ink on the pen: with the pen at 20 and
      // left 2, the picture starts at 18.
      draw_x = pen - left;
    }
    paint_glyph_jp(painter, code, draw_x, y, 4);
    pen += advance;
  }
}

uint32_t glyph_run_width_jp(const uint8_t* image, uint32_t image_size, const uint16_t* codes, int count) {
  uint32_t width = 0;
  for (int i = 0; codes && i < count; ++i) width += static_cast<uint32_t>(jp_glyph_advance(image, image_size, codes[i]));
  return width;
}

uint32_t paint_sheet_text_jp(const PagePainter& painter, const SheetName& text, int x, int y) {
  if (text.plate >= 0) return 0;
  const auto* codes = reinterpret_cast<const uint16_t*>(text.glyphs);
  // Painting and measuring share this capped count, so the returned width covers just the codes
  // that were handed to the painter.
  const int count = text.glyph_count > 40 ? 40 : text.glyph_count;
  paint_glyph_run_jp(painter, codes, count, x, y);
  return glyph_run_width_jp(painter.rom, painter.rom_size, codes, count);
}

}  // namespace zan

#endif
