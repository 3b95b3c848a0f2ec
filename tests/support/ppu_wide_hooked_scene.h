// A widened scene with every text-BG hook installed, each answering alike for
// all pixels of one map tile, and the picture those hooks were written to
// give, worked out pixel by pixel from the map, the tiles and the hooks'
// own rules. Shared by the tests with and without the tile-cache check.
//
// BG1 (256-colour solid tiles, priority 1, HOFS 13, VOFS 7): the margin
// hook serves its margins, the override and the fill its picture cells.
// BG0 (16-colour, priority 0): tile 1 has colour number 1 on odd and 2 on
// even columns; the ring provider marks even map tile columns with
// highlight tile 2 (solid colour number 3, palette 6).
#pragma once
#include <cstdint>

#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "support/ppu_scene.h"
#include "support/ppu_wide_row.h"

namespace ppu_test {
namespace hooked {

constexpr int32_t kHofs1 = 13, kVofs1 = 7;  // 13 & 7 = 5
constexpr int32_t kHofs0 = 2, kVofs0 = 250;
constexpr uint16_t kBg0Colour1 = bgr(20, 4, 4), kBg0Colour2 = bgr(4, 20, 4), kHighlight = bgr(2, 6, 30);

inline int32_t floor_div8(int32_t v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }
inline int32_t mod(int32_t v, int32_t m) { return ((v % m) + m) % m; }

inline uint32_t bg1_cell(uint32_t tc, uint32_t tr) { return (tc + tr) % 7 == 0 ? 0 : 1 + (tc * 5 + tr) % 60; }
inline bool bg0_cell(uint32_t tc, uint32_t tr) { return (tc + tr) % 2 == 0; }

// The hooks: answers depend on the unwrapped map tile column only.
inline int32_t margin_entry(uint32_t layer, int32_t gx, int32_t, uint16_t* entry) {
  if (layer != 1) return 2;
  const int32_t k = floor_div8(kHofs1 + gx);
  switch (mod(k, 3)) {
    case 0:
      return 0;
    case 1:
      return 2;
    default:
      *entry = static_cast<uint16_t>(200 + (k & 31));
      return 1;
  }
}
inline int32_t fine_scroll(uint32_t layer) { return layer == 1 ? kHofs1 & 7 : kHofs0 & 7; }
inline int32_t override_entry(uint32_t layer, int32_t gx, int32_t, uint16_t, uint16_t* out) {
  const int32_t k = floor_div8(kHofs1 + gx);
  if (layer != 1 || mod(k, 5) != 0) return 0;
  *out = static_cast<uint16_t>(240 + (k & 7));
  return 1;
}
inline int32_t fill_entry(uint32_t layer, int32_t, int32_t, uint16_t* out) {
  if (layer != 1) return 0;
  *out = 250;
  return 1;
}
inline int32_t ring(uint32_t layer, uint32_t tile_column, uint32_t, uint16_t, uint16_t* out) {
  if (layer != 0 || tile_column % 2 != 0) return 0;
  *out = static_cast<uint16_t>(2 | (6 << 12));
  return 1;
}

inline void build(Scene& s) {
  solid_tiles(s);
  solid_bg(s, 1, 16, 1, bg1_cell);
  s.reg16(gba::kBg1hofs, kHofs1);
  s.reg16(gba::kBg1vofs, kVofs1);
  // BG0: 16-colour, char base 1, screen block 20.
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t c = 0; c < 4; ++c) {
      s.vram[0x4000 + 32 + r * 4 + c] = static_cast<uint8_t>(0x12);  // even column 2, odd column 1
      s.vram[0x4000 + 64 + r * 4 + c] = 0x33;
    }
  for (uint32_t tr = 0; tr < 32; ++tr)
    for (uint32_t tc = 0; tc < 32; ++tc)
      s.vram16(20 * 0x800 + 2 * (tr * 32 + tc), bg0_cell(tc, tr) ? static_cast<uint16_t>(1 | (4 << 12)) : 0);
  s.reg16(gba::kBg0cnt, static_cast<uint16_t>(0 | (1 << 2) | (20 << 8)));
  s.reg16(gba::kBg0hofs, kHofs0);
  s.reg16(gba::kBg0vofs, kVofs0);
  s.bg_colour(4 * 16 + 1, kBg0Colour1);
  s.bg_colour(4 * 16 + 2, kBg0Colour2);
  s.bg_colour(6 * 16 + 3, kHighlight);
  s.reg16(gba::kDispcnt, 0x0300);
}

inline void install() {
  g_ppu_margin_pixel_entry = margin_entry;
  g_ppu_fine_scroll = fine_scroll;
  g_ppu_margin_map_entry_at = override_entry;
  g_ppu_margin_map_entry = fill_entry;
  g_ppu_margin_layers = 2;
  g_ppu_highlight_ring = ring;
  g_ppu_highlight_layers = 1;
  g_ppu_highlight_alpha = 8;
}

// Equal-weight mix of two BGR555 colours with the 6-bit green.
inline uint16_t half_mix(uint16_t p, uint16_t h) {
  auto ch = [](uint32_t a, uint32_t b, uint32_t limit) {
    const uint32_t v = (a * 8 + b * 8 + 8) >> 4;
    return v > limit ? limit : v;
  };
  const uint32_t r = ch(p & 31, h & 31, 31);
  const uint32_t g = ch(((p >> 4) & 62) | (p >> 15), ((h >> 4) & 62) | (h >> 15), 63) >> 1;
  const uint32_t b = ch((p >> 10) & 31, (h >> 10) & 31, 31);
  return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

// What the hooks were written to show at guest column gx of `line`.
inline uint16_t expected(int32_t gx, int32_t line) {
  // BG0 in front where it has a pixel.
  {
    const int32_t mx = mod(kHofs0 + gx, 256), my = mod(kVofs0 + line, 256);
    if (bg0_cell(static_cast<uint32_t>(mx) >> 3, static_cast<uint32_t>(my) >> 3)) {
      const bool odd = (mx & 1) != 0;
      if (!odd) return kBg0Colour2;
      return (mx >> 3) % 2 == 0 ? half_mix(kBg0Colour1, kHighlight) : kBg0Colour1;
    }
  }
  const int32_t mx = mod(kHofs1 + gx, 256), my = mod(kVofs1 + line, 256);
  const int32_t k = floor_div8(kHofs1 + gx);
  const uint32_t vram = bg1_cell(static_cast<uint32_t>(mx) >> 3, static_cast<uint32_t>(my) >> 3);
  uint32_t entry;
  const bool margin = gx < 0 || gx >= 240 || line < 0 || line >= 160;
  if (margin) {
    const int32_t answer = mod(k, 3);
    if (answer == 0) return kWideBackdrop;
    entry = answer == 1 ? vram : static_cast<uint32_t>(200 + (k & 31));
  } else {
    entry = mod(k, 5) == 0 ? static_cast<uint32_t>(240 + (k & 7)) : vram;
    if (entry == 0) entry = 250;
  }
  return entry ? solid_colour(entry) : kWideBackdrop;
}

}  // namespace hooked
}  // namespace ppu_test
