// The page primitives that paint through a painter: tiles, frames, numbers,
// icons and glyph runs.
#include "zan/pages/page_painter.h"

#include <vector>

#include "zan/pages/a7_decode.h"
#include "zan/pages/page_pixels.h"
#include "zan/release.h"

namespace zan {

using namespace page_detail;

// Draws tiles, window frames, numbers, icons and glyph runs on the canvas a painter borrows. Each
// piece ends in plot, which adds the painter's origin and drops pixels outside the canvas, and
// colour index 0 is left unpainted so the background shows through. Tiles, digits and archive
// icons take their colours from bank 1, item icons from bank 2. paint_signed_number only splits a
// value into magnitude and sign for paint_digits. The glyph functions exist in USA builds alone
// and share one width rule, so measured and painted runs agree.
void paint_tile(const PagePainter& painter, int x, int y, int tile, int palette) {
  if (!painter.art || palette < 0 || palette > 15) return;
  paint_art_tile(painter, tile, x, y, painter.art->bank1 + 16 * palette);
}

// Corners are tiles 9 to 12, edges 13 to 16 and the inside 5 to 8. A window one column wide gets
// only left-hand tiles, and one row high only the top row, because those cases are tested first.
void paint_window(const PagePainter& painter, int x0, int y0, int x1, int y1, int palette) {
  if (x1 < x0 || y1 < y0) return;
  for (int r = y0; r <= y1; ++r)
    for (int c = x0; c <= x1; ++c) {
      const bool first = c == x0, last = c == x1 && x1 > x0;
      int tile;
      if (r == y0) {
        tile = first ? 9 : last ? 10 : 13;
      } else if (r == y1) {
        tile = first ? 11 : last ? 12 : 14;
      } else if (first || last) {
        tile = first ? 15 : 16;
      } else {
        // The inside's four tiles shift by two from one row to the next.
        const int shift = ((r - y0) % 2 == 0) ? 2 : 0;
        // Row y0 + 1 runs 5, 6, 7, 8 from column x0 + 1, and row y0 + 2 runs 7, 8, 5, 6.
        tile = 5 + ((c - x0 - 1 + shift) % 4);
      }
      paint_tile(painter, 8 * c, 8 * r, tile, palette);
    }
}

// Columns 0 to 30 are 31 tiles, the whole 248-pixel width; rows = 22 fills the 184-pixel page.
void paint_page_frame(const PagePainter& painter, int rows) {
  if (rows >= 0) paint_window(painter, 0, 0, 30, rows, 4);
}

int paint_digits(const PagePainter& painter, int x_last, int y, uint32_t magnitude, uint32_t sign_colour, int mark) {
  if (!painter.art) return x_last;
  const uint32_t* palette = painter.art->bank1 + 4 * 16;
  const auto colour = [palette, sign_colour](uint32_t i) {
    const uint32_t c = palette[i];
    return sign_colour != 0 && dark(c) ? sign_colour : c;
  };
  int x = x_last;
  // Works leftwards from the ones digit and tests for zero after painting, so 0 still shows one
  // digit. With x_last 40, 120 puts its digits at 40, 32 and 24 and returns 24.
  for (;;) {
    if (const uint8_t* t = art_tile(painter, 86 + static_cast<int>(magnitude % 10)))
      paint_cells(painter, t, 8, x, y, colour);
    magnitude /= 10;
    if (magnitude == 0) break;
    x -= 8;
  }
  if (mark != 0) {
    for (int bx = x - 7; bx <= x - 2; ++bx) {
      plot(painter, bx, y + 3, sign_colour);
      plot(painter, bx, y + 4, sign_colour);
    }
    if (mark > 0)
      for (int by = y + 1; by <= y + 6; ++by) {
        plot(painter, x - 5, by, sign_colour);
        plot(painter, x - 4, by, sign_colour);
      }
  }
  return x;
}

void paint_signed_number(const PagePainter& painter, int column, int row, int32_t value) {
  // Negating in unsigned arithmetic gives the lowest int32_t its true magnitude, 2147483648,
  // without signed overflow.
  const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  const uint32_t sign = value > 0 ? kGainColour : value < 0 ? kLossColour : 0;
  paint_digits(painter, 8 * column, 8 * row, magnitude, sign, value > 0 ? 1 : value < 0 ? -1 : 0);
}

void paint_archive_icon(const PagePainter& painter, uint32_t archive, uint32_t table, int n, int x, int y) {
  if (!painter.art || n < 0) return;
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> half;
    // Each entry is one 16 x 8 half, two tiles of 32 bytes. If the second entry fails, the top
    // half stays painted.
    if (!a7_archive_decode(painter.rom, painter.rom_size, archive, static_cast<uint32_t>(2 * n + k), &half) ||
        half.size() < 64)
      return;
    const uint32_t at = table + static_cast<uint32_t>(2 * n + k);
    const int palette = rom_holds(painter, at, 1) ? *rom_at(painter, at) >> 4 : 4;
    const uint32_t* colours = painter.art->bank1 + 16 * palette;
    const auto colour = [colours](uint32_t i) { return colours[i]; };
    paint_cells(painter, half.data(), 8, x, y + 8 * k, colour);
    paint_cells(painter, half.data() + 32, 8, x + 8, y + 8 * k, colour);
  }
}

void paint_item_icon(const PagePainter& painter, int id, int x, int y) {
  if (!painter.art || id < 1 || id > 199 || !rom_holds(painter, rel::kItemIconTable, 2)) return;
  const uint8_t* head = rom_at(painter, rel::kItemIconTable);
  // The table's first halfword, low byte first, is the offset of the pictures. Item 5 has its
  // picture at first + 640 and its palette byte at 14 from the table.
  const uint32_t first = head[0] | head[1] << 8;
  const uint32_t icon = rel::kItemIconTable + first + 128 * static_cast<uint32_t>(id);
  const uint32_t palette_byte = rel::kItemIconTable + 4 + 2 * static_cast<uint32_t>(id);
  if (!rom_holds(painter, icon, 128) || !rom_holds(painter, palette_byte, 1)) return;
  const uint32_t* colours = painter.art->bank2 + 16 * (*rom_at(painter, palette_byte) >> 4);
  const auto colour = [colours](uint32_t i) { return colours[i]; };
  const uint8_t* tiles = rom_at(painter, icon);
  paint_cells(painter, tiles, 8, x, y, colour);
  paint_cells(painter, tiles + 32, 8, x + 8, y, colour);
  paint_cells(painter, tiles + 64, 8, x, y + 8, colour);
  paint_cells(painter, tiles + 96, 8, x + 8, y + 8, colour);
}

#if defined(ASHGROVE_RELEASE_USA)
int glyph_width(const PagePainter& painter, int code) {
  if (code == 137) return 4;
  const uint32_t at = rel::kFontWidths + static_cast<uint32_t>(code);
  return code >= 0 && rom_holds(painter, at, 1) ? *rom_at(painter, at) : 6;
}

int glyphs_width(const PagePainter& painter, const int16_t* codes, int count) {
  int width = 0;
  for (int k = 0; codes && k < count; ++k) width += glyph_width(painter, codes[k]);
  return width;
}

void paint_glyph_cell(const PagePainter& painter, uint32_t address, int x, int y) {
  if (!rom_holds(painter, address, 64)) return;
  paint_cells(painter, rom_at(painter, address), 16, x, y,
              [&painter](uint32_t i) { return glyph_colour(painter, i); });
}

void paint_glyphs(const PagePainter& painter, const int16_t* codes, int count, int x, int y) {
  for (int k = 0; codes && k < count; ++k) {
    const int code = codes[k];
    // Code 137 and negative codes paint nothing but still move the pen, by 4 and 6.
    if (code != 137 && code >= 0) paint_glyph_cell(painter, rel::kFontGlyphs + 64 * static_cast<uint32_t>(code), x, y);
    x += glyph_width(painter, code);
  }
}
#endif

}  // namespace zan
