// The unit list's rows: two 124 x 64 boxes a row on a tall 248-pixel
// canvas, each with the unit's portrait in its frame, its name, level,
// maximum HP and MP, and its element and alignment marks.
#include <algorithm>
#include <cstdint>

#include "zan/data/unit_records.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/pages/page_pixels.h"
#include "zan/pages/sheet_art.h"
#include "zan/pages/sheet_page.h"
#include "zan/release.h"

namespace zan {

namespace {

using namespace page_detail;

constexpr int kBoxWidth = 124, kBoxHeight = 64;

// Art tile n with optional flips, in palette `palette` of bank 1.
void flipped_tile(const PagePainter& p, int x, int y, int n, int palette, bool hflip, bool vflip) {
  const uint8_t* t = art_tile(p, n);
  if (!t || palette < 0 || palette > 15) return;
  const uint32_t* colours = p.art->bank1 + 16 * palette;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* row = t + 4 * (vflip ? 7 - r : r);
    for (int c = 0; c < 8; ++c) {
      const int s = hflip ? 7 - c : c;
      const uint32_t index = (s & 1) ? row[s / 2] >> 4 : row[s / 2] & 15;
      if (index != 0) plot(p, x + c, y + r, colours[index]);
    }
  }
}

// The palette of art tile n in the cartridge's tile palette table.
int tile_palette(const PagePainter& p, int n) {
  const uint32_t at = rel::kGaugePalettes + static_cast<uint32_t>(n) / 2;
  if (!rom_holds(p, at, 1)) return 4;
  const uint8_t b = *rom_at(p, at);
  return n % 2 == 0 ? b >> 4 : b & 15;
}

void own_palette_tile(const PagePainter& p, int x, int y, int n) {
  if (n >= 0 && n <= 1023) paint_tile(p, x, y, n, tile_palette(p, n));
}

// A number in small digits with its last digit at x 104.
void small_number(const PagePainter& p, int y, int32_t n) {
  if (n < 0) return;
  int x = 104;
  do {
    paint_tile(p, x, y, 86 + n % 10, 4);
    n /= 10;
    x -= 8;
  } while (n > 0);
}

void paint_box(const PagePainter& p, const UnitSheet& s, int row) {
  const int y0 = kBoxHeight * row;
  for (int t = 0; t < 8; ++t) {
    const int tile = t == 0 ? 9 : t == 7 ? 11 : 15;
    for (int k = 0; k < 15; ++k) paint_tile(p, 8 * k, y0 + 8 * t, tile, 4);
    paint_tile(p, 116, y0 + 8 * t, tile + 1, 4);
  }
  // The portrait frame is the same upside down: its lower rows flipped.
  for (int t = 1; t <= 6; ++t) {
    const int b = t == 1 || t == 6 ? 33 : t == 2 || t == 5 ? 35 : 37;
    const bool vflip = t >= 4;
    for (int c = 1; c <= 6; ++c)
      flipped_tile(p, 8 * c, y0 + 8 * t, c == 1 || c == 6 ? b : b + 1, 4, c == 6, vflip);
  }
  paint_portrait(p, s.portrait, s.portrait_palette, 1, 8 * row + 1);
  paint_portrait(p, s.portrait2, s.portrait2_palette, 1, 8 * row + 1);

  const int count = std::clamp<int32_t>(s.name_glyph_count, 0, 16);
#if defined(ASHGROVE_RELEASE_JP)
  paint_glyph_run_jp(p, reinterpret_cast<const uint16_t*>(s.name_glyphs), count, 64, y0 + 8);
#else
  paint_glyphs(p, s.name_glyphs, count, 64, y0 + 8);
#endif

  paint_tile(p, 64, y0 + 24, 179, 12);
  paint_tile(p, 72, y0 + 24, 180, 12);
  small_number(p, y0 + 24, s.level);
  paint_tile(p, 64, y0 + 32, 168, 12);
  paint_tile(p, 72, y0 + 32, 169, 12);
  small_number(p, y0 + 32, s.hp_max);
  if (s.move_sp == 0) {
    paint_tile(p, 64, y0 + 40, 170, 13);
    paint_tile(p, 72, y0 + 40, 171, 13);
  } else {
    const int palette = tile_palette(p, 172);
    paint_tile(p, 64, y0 + 40, 172, palette);
    paint_tile(p, 72, y0 + 40, 173, palette);
  }
  small_number(p, y0 + 40, s.mp_max);

  if (s.element >= 1 && s.element <= 6) {
    paint_emblem_base(p, 40, y0 + 40, 4);
    const uint32_t at = rel::kElementEmblems + 2 * static_cast<uint32_t>(s.element);
    const int t0 = rom_holds(p, at, 2) ? rom_at(p, at)[0] | rom_at(p, at)[1] << 8 : 0;
    own_palette_tile(p, 40, y0 + 40, t0);
    own_palette_tile(p, 48, y0 + 40, t0 + 1);
    own_palette_tile(p, 40, y0 + 48, t0 + 2);
    own_palette_tile(p, 48, y0 + 48, t0 + 3);
  }
  if (s.alignment >= 1 && s.alignment <= 3) own_palette_tile(p, 56, y0 + 48, 190 + s.alignment);
}

}  // namespace

#if defined(ASHGROVE_RELEASE_JP)
int32_t paint_list_rows_jp(const UnitSheet* sheets, int32_t count, uint32_t* canvas, int32_t max_rows) {
#else
int32_t paint_list_rows(const UnitSheet* sheets, int32_t count, uint32_t* canvas, int32_t max_rows) {
#endif
  const SheetArt* art = sheet_art();
  uint32_t size = 0;
  const uint8_t* image = rom_image(&size);
  if (!art->ready || !image || !canvas || !sheets || count < 1) return 0;
  const int64_t wanted = std::max<int64_t>((int64_t{count} + 1) / 2 * kBoxHeight, kPageHeight);
  // The remainder takes the sign of max_rows, so a negative capacity stays
  // negative.
  const int32_t limit = max_rows - max_rows % kBoxHeight;
  const int32_t rows = limit > wanted ? static_cast<int32_t>(wanted) : limit;
  if (rows <= 0) return rows;
  std::fill(canvas, canvas + static_cast<size_t>(rows) * kPageWidth, 0xFF000000u);
  PagePainter painter;
  painter.art = art;
  painter.rom = image;
  painter.rom_size = size;
  painter.pixels = canvas;
  painter.height = rows;
  for (int32_t w = 0; w < count; ++w) {
    const int row = w / 2;
    if (int64_t{kBoxHeight} * row + kBoxHeight > rows) break;
    painter.origin_x = w % 2 == 0 ? 0 : kBoxWidth;
    paint_box(painter, sheets[w], row);
  }
  return rows;
}

}  // namespace zan
