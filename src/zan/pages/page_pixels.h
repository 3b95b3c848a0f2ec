// The pixel rules the page painters share: the plot rule, the dark test,
// the 4bpp tile format and checked reads of the painter's cartridge image.
#pragma once
#include <cstdint>

#include "zan/pages/page_painter.h"

namespace zan::page_detail {

inline constexpr uint32_t kCartridgeBase = 0x08000000;

inline void plot(const PagePainter& p, int x, int y, uint32_t colour) {
  const int cx = x + p.origin_x, cy = y + p.origin_y;
  if (cx < 0 || cx >= kPageWidth || cy < 0 || cy >= p.height) return;
  p.pixels[cy * kPageWidth + cx] = colour;
}

// The pixel as it stands, for painters that read back (0 outside).
inline uint32_t* pixel_at(const PagePainter& p, int x, int y) {
  const int cx = x + p.origin_x, cy = y + p.origin_y;
  if (cx < 0 || cx >= kPageWidth || cy < 0 || cy >= p.height) return nullptr;
  return &p.pixels[cy * kPageWidth + cx];
}

// Luminance 3R + 6G + B below 1000.
inline bool dark(uint32_t c) {
  return 3 * ((c >> 16) & 0xFF) + 6 * ((c >> 8) & 0xFF) + (c & 0xFF) < 1000;
}

inline bool rom_holds(const PagePainter& p, uint32_t address, uint64_t n) {
  return p.rom && address >= kCartridgeBase && (address - kCartridgeBase) + n <= p.rom_size;
}
inline const uint8_t* rom_at(const PagePainter& p, uint32_t address) { return p.rom + (address - kCartridgeBase); }

// An 8 x rows picture of 4bpp bytes (four a row, low nibble left) at (x, y);
// colour(i) for every index i != 0. `mirror` reads each row from its right.
template <typename Colour>
void paint_cells(const PagePainter& p, const uint8_t* bytes, int rows, int x, int y, Colour colour,
                 bool mirror = false) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 8; ++c) {
      const int source = mirror ? 7 - c : c;
      const uint8_t b = bytes[r * 4 + source / 2];
      const uint32_t index = (source & 1) ? b >> 4 : b & 15;
      if (index != 0) plot(p, x + c, y + r, colour(index));
    }
}

// Art tile n's bytes, or null when the art holds no such tile.
inline const uint8_t* art_tile(const PagePainter& p, int n) {
  if (!p.art || n < 0 || static_cast<uint64_t>(n + 1) * 32 > p.art->tiles.size()) return nullptr;
  return p.art->tiles.data() + 32 * n;
}

// Art tile n in the 16 colours of `palette` (an array of 16).
inline void paint_art_tile(const PagePainter& p, int n, int x, int y, const uint32_t* palette, bool mirror = false) {
  const uint8_t* t = art_tile(p, n);
  if (t) paint_cells(p, t, 8, x, y, [palette](uint32_t i) { return palette[i]; }, mirror);
}

// The glyph colour of index i: palette 4 of bank 1, or the tint pair.
inline uint32_t glyph_colour(const PagePainter& p, uint32_t i) {
  const uint32_t c = p.art ? p.art->bank1[4 * 16 + i] : 0xFF000000u;
  if (!p.tint) return c;
  return dark(c) ? kTintDark : kTintLight;
}

}  // namespace zan::page_detail
