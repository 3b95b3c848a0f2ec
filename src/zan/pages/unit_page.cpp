// The unit page header, tile by tile straight into the canvas.
#include "zan/pages/unit_page.h"

#include <algorithm>

#include "zan/data/game_data.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/pages/page_pixels.h"
#include "zan/pages/sheet_art.h"
#include "zan/release.h"

namespace zan {

using namespace page_detail;

// Draws the header from 8 x 8 tiles at fixed positions, with the painter's origin row deciding
// where each block lands. The painting function computes an upper and a lower origin row, then
// switches the shared painter between them as it goes from emblem and portrait to the gauges and
// back to the attributes. The small helpers look up a tile's palette in the cartridge, lay out
// labels and right-aligned numbers, and plot the pixels. Order matters, since colour index 0 is
// transparent and later tiles lie over earlier ones.
const uint8_t kSpeedPointTile[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x40, 0x41, 0, 0,  // row 4: 4, 1, 4 in pixels 1..3
    0x10, 0x13, 0, 0,  // row 5: 1, 3, 1
    0x40, 0x41, 0, 0,  // row 6: 4, 1, 4
    0, 0, 0, 0,
};

namespace {

// Tile `tile` (0..1023) with optional left-right and top-bottom flips.
void tile_at(const PagePainter& p, int x, int y, int tile, const uint32_t* palette, bool hflip = false,
             bool vflip = false) {
  if (tile < 0 || tile > 1023) return;
  const uint8_t* t = art_tile(p, tile);
  if (!t) return;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* row = t + 4 * (vflip ? 7 - r : r);
    for (int c = 0; c < 8; ++c) {
      // Mirroring picks the source pixel before the nibble is chosen, so the low and high halves
      // swap correctly as well.
      const int s = hflip ? 7 - c : c;
      const uint32_t index = (s & 1) ? row[s / 2] >> 4 : row[s / 2] & 15;
      if (index != 0) plot(p, x + c, y + r, palette[index]);
    }
  }
}

// Sixteen colours to a palette; the mask keeps the index within the bank's 16 palettes.
const uint32_t* bank1(const PagePainter& p, int palette) { return p.art->bank1 + 16 * (palette & 15); }

// A 4-bit entry of a cartridge table (high half for even n), `fallback`
// when its byte lies outside the image.
int nibble(const PagePainter& p, uint32_t table, int64_t n, int fallback) {
  if (n < 0) return fallback;
  // Added in 64 bits so that a large index cannot wrap round to a valid address; the range is
  // checked before narrowing.
  const uint64_t at = uint64_t{table} + static_cast<uint64_t>(n / 2);
  if (at > 0xFFFFFFFFu || !rom_holds(p, static_cast<uint32_t>(at), 1)) return fallback;
  const uint8_t b = *rom_at(p, static_cast<uint32_t>(at));
  // The order is the reverse of the tile pixels: entry 4 is the high half of byte 2, entry 5 its
  // low half.
  return (n % 2 == 0) ? b >> 4 : b & 15;
}
int tile_palette(const PagePainter& p, int tile) { return nibble(p, rel::kGaugePalettes, tile, 4); }

void tile_own(const PagePainter& p, int x, int y, int tile) {
  if (tile >= 0 && tile <= 1023) tile_at(p, x, y, tile, bank1(p, tile_palette(p, tile)));
}

// Small digits of a value from its ones digit at x leftwards; nothing below 0.
void number(const PagePainter& p, int x, int y, int32_t value) {
  if (value < 0) return;
  uint32_t v = static_cast<uint32_t>(value);
  // Runs at least once, so 0 still shows a digit. 120 at x 80 puts 0 at 80, 2 at 72 and 1 at 64,
  // so a longer number grows to the left.
  do {
    tile_at(p, x, y, 86 + static_cast<int>(v % 10), bank1(p, 4));
    v /= 10;
    x -= 8;
  } while (v != 0);
}

void label(const PagePainter& p, int x, int y, std::initializer_list<int> tiles, int palette) {
  for (int t : tiles) {
    tile_at(p, x, y, t, bank1(p, palette));
    x += 8;
  }
}

void paint_names(const PagePainter& p, const UnitSheet& s, int name_y, int class_y) {
  const int count = std::min(s.name_glyph_count, 16);
  const int class_count = std::clamp(s.class_name.glyph_count, 0, 40);
  // Copies of the painter carry the two origin rows, which leaves the caller's painter unmoved.
  PagePainter at_class = p;
  at_class.origin_y = class_y;
  PagePainter at_name = p;
  at_name.origin_y = name_y;
#if defined(ASHGROVE_RELEASE_USA)
  if (count > 0) paint_glyphs(at_name, s.name_glyphs, count, 16, 8);
  int w = 0;
  if (s.class_name.plate_ref >= 0) {
    uint32_t tiles = 0;
    w = 8 * std::max(0, name_plate_ref(s.class_name.plate_ref, &tiles));
  } else {
    w = glyphs_width(p, s.class_name.glyphs, class_count);
  }
  // The class name is right-aligned to end at x 224, hence the width is worked out first, from the
  // plate's tile count or from its glyphs.
  paint_name_glyphs(at_class, s.class_name, 224 - w, 8);
#else
  if (count > 0) paint_glyph_run_jp(at_name, reinterpret_cast<const uint16_t*>(s.name_glyphs), count, 16, 8);
  // No name graphics in this release: a class that names one paints
  // nothing, so nothing is right-aligned either.
  if (s.class_name.plate < 0) {
    const int w = static_cast<int>(glyph_run_width_jp(p.rom, p.rom_size,
                                                      reinterpret_cast<const uint16_t*>(s.class_name.glyphs), class_count));
    paint_sheet_text_jp(at_class, s.class_name, 224 - w, 8);
  }
#endif
}

// One row of a frame 48 pixels wide: the right edge is the left edge tile mirrored, and `vflip`
// lets the lower half reuse the upper half's tiles.
void frame_row(const PagePainter& p, int y, int edge, int fill, const uint32_t* palette, bool vflip) {
  tile_at(p, 96, y, edge, palette, false, vflip);
  for (int k = 1; k <= 4; ++k) tile_at(p, 96 + 8 * k, y, fill, palette, false, vflip);
  tile_at(p, 136, y, edge, palette, true, vflip);
}

// The value is in tenths: 123 reads 12.3, and 5 reads 0.5, because only a zero hundreds digit is
// left out. Digits above the hundreds are dropped. The value must not be negative, which the
// caller checks.
void paint_speed(const PagePainter& p, int32_t v, int label_palette) {
  label(p, 200, 64, {348, 349, 350}, label_palette);
  const int h = (v / 100) % 10, t = (v / 10) % 10, o = v % 10;
  const auto large = [&](int x, int d) {
    // Each large digit is two tiles high, stored as consecutive top and bottom tiles from 66 on.
    tile_at(p, x, 64, 66 + 2 * d, bank1(p, 4));
    tile_at(p, x, 72, 67 + 2 * d, bank1(p, 4));
  };
  if (h != 0) large(216, h);
  large(224, t);
  large(232, o);
  // Painted after the digits because it overlaps them: its pixels fall on x 230 to 232, across the
  // border between tens and ones at 232.
  const uint32_t* point = p.art->bank2 + 16;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const uint8_t b = kSpeedPointTile[4 * r + c / 2];
      const uint32_t index = (c & 1) ? b >> 4 : b & 15;
      if (index != 0) plot(p, 229 + c, 72 + r, point[index]);
    }
}

}  // namespace

// Only layout 2 uses `base_y` and `slide`; the others take both rows from the painter's origin on
// entry.
void paint_unit_page(PagePainter& painter, const UnitSheet& s, int label_palette, int layout, int base_y, int slide) {
  if (!painter.art || !painter.pixels) return;
  const bool shifted = layout == 2;
  const int entry_y = painter.origin_y;
  const int upper_y = shifted ? base_y : entry_y;
  const int lower_y = shifted ? base_y + slide : entry_y;

  // The unit's name keeps the entry row even in layout 2, while the class name goes with the lower
  // block.
  paint_names(painter, s, entry_y, lower_y);

  painter.origin_y = upper_y;
  if (s.element >= 1 && s.element <= 6) {
    paint_emblem_base(painter, 16, 24, label_palette);
    // The table holds a little-endian 16-bit tile number for each element, the first of four tiles
    // in a 2 x 2 block. Tile 0 is used when the entry lies outside the image.
    const uint32_t at = rel::kElementEmblems + 2 * static_cast<uint32_t>(s.element);
    const int b = rom_holds(painter, at, 2) ? rom_at(painter, at)[0] | rom_at(painter, at)[1] << 8 : 0;
    tile_own(painter, 16, 24, b);
    tile_own(painter, 24, 24, b + 1);
    tile_own(painter, 16, 32, b + 2);
    tile_own(painter, 24, 32, b + 3);
  }
  if (s.alignment >= 1 && s.alignment <= 3) tile_own(painter, 32, 32, 190 + s.alignment);
  label(painter, 48, 24, {179, 180}, 12);
  number(painter, 80, 24, s.level);
  label(painter, 48, 32, {181, 182}, 12);
  number(painter, 80, 32, s.exp);

  const uint32_t* frame = bank1(painter, s.side != 0 ? 7 : 4);
  frame_row(painter, 8, 33, 34, frame, false);
  frame_row(painter, 16, 35, 36, frame, false);
  frame_row(painter, 24, 37, 38, frame, false);
  frame_row(painter, 32, 37, 38, frame, true);
  frame_row(painter, 40, 35, 36, frame, true);
  frame_row(painter, 48, 33, 34, frame, true);
  paint_portrait(painter, s.portrait, s.portrait_palette, 12, 1);
  paint_portrait(painter, s.portrait2, s.portrait2_palette, 12, 1);
  if (s.support_known) {
    for (int k = 0; k < 6; ++k) {
      // Each support step is six tiles, counted downwards: 0 starts at tile 326, 1 at 320 and 2 at
      // 314, where the palette table begins. Lower tiles give a negative table index and get
      // palette 4. This strip covers the frame's bottom row at 48, so it must come after the
      // frame.
      const int64_t tile = 326 - 6 * int64_t{s.support} + k;
      if (tile < 0 || tile > 1023) continue;
      const int palette = nibble(painter, rel::kSupportPalettes, tile - 314, 4);
      tile_at(painter, 96 + 8 * k, 48, static_cast<int>(tile), bank1(painter, palette));
    }
  }

  painter.origin_y = lower_y;
  label(painter, 160, 24, {168, 169}, 12);
  number(painter, 192, 24, s.hp);
  label(painter, 200, 24, {96}, 4);
  number(painter, 224, 24, s.hp_max);
  // A negative `hp_bar_low` means the gauge follows the HP shown as a number.
  paint_gauge_pair(painter, s.hp_bar_low < 0 ? s.hp : s.hp_bar_low, s.hp_bar_high, s.hp_max, s.hp_flash != 0,
                   s.hp_gain != 0);
  // The same test picks the label here and the last argument of the gauge below, so the two must
  // change together.
  if (s.move_sp == 0)
    label(painter, 160, 40, {170, 171}, 13);
  else
    label(painter, 160, 40, {172, 173}, tile_palette(painter, 172));
  number(painter, 192, 40, s.mp);
  label(painter, 200, 40, {96}, 4);
  number(painter, 224, 40, s.mp_max);
  paint_gauge(painter, 6, s.mp, s.mp_max, s.move_sp != 0 ? -1 : 13);

  // Back to the upper row for the attributes. It also sets the origin the caller finds on return,
  // so it has to come before the early return for layouts 1 and 2.
  painter.origin_y = upper_y;
  label(painter, 16, 56, {360, 361, 362}, 12);
  label(painter, 16, 64, {363, 364, 362}, 12);
  label(painter, 16, 72, {365, 366, 362}, 12);
  number(painter, 56, 56, s.total_str);
  number(painter, 56, 64, s.total_int);
  number(painter, 56, 72, s.total_agi);
  label(painter, 72, 64, {231, 232}, 12);
  number(painter, 104, 64, s.atk_melee);
  label(painter, 112, 64, {235, 236}, 12);
  number(painter, 144, 64, s.def);
  label(painter, 72, 72, {233, 234}, 12);
  number(painter, 104, 72, s.atk_magic);
  label(painter, 112, 72, {237, 238}, 12);
  number(painter, 144, 72, s.mdef);
  if (layout == 1 || layout == 2) return;

  // A negative value leaves out that icon, or the speed, on its own.
  if (s.move_land >= 0) paint_archive_icon(painter, rel::kLandIcons, rel::kLandIconPalettes, s.move_land, 168, 64);
  if (s.move_water >= 0)
    paint_archive_icon(painter, rel::kWaterIcons, rel::kWaterIconPalettes, s.move_water, 184, 64);
  if (s.speed >= 0) paint_speed(painter, s.speed, label_palette);
}

}  // namespace zan
