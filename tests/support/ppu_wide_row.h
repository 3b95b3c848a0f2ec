// Helpers for tests of the widened line renderer: one row drawn into buffers
// of the test's own (with the capture buffers it asks for), read back by
// guest column, and BG fixtures whose solid tiles name the map cell they
// were placed in.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_wide.h"
#include "support/ppu_scene.h"

namespace ppu_test {

// The colour of solid tile index i (1..255): every index its own colour.
inline constexpr uint16_t solid_colour(uint32_t i) {
  return bgr(i & 31, 8 + ((i >> 5) & 7), 17);
}
// A backdrop no solid tile shares.
inline constexpr uint16_t kWideBackdrop = bgr(3, 1, 9);

// 256-colour tiles 1..255 at character base 0, tile t solid colour index t,
// and the palette for them; the backdrop is kWideBackdrop.
inline void solid_tiles(Scene& s) {
  s.bg_colour(0, kWideBackdrop);
  for (uint32_t t = 1; t < 256; ++t) {
    s.solid_tile8(0, t, static_cast<uint8_t>(t));
    s.bg_colour(t, solid_colour(t));
  }
}

// Text BG `layer` (256-colour, char base 0, screen base block `screen`,
// priority `priority`, 256 x 256) whose map cell (tile column, tile row)
// holds tile index(column, row), 0 for none.
inline void solid_bg(Scene& s, uint32_t layer, uint32_t screen, uint32_t priority,
                     const std::function<uint32_t(uint32_t, uint32_t)>& index) {
  for (uint32_t tr = 0; tr < 32; ++tr)
    for (uint32_t tc = 0; tc < 32; ++tc)
      s.vram16(screen * 0x800 + 2 * (tr * 32 + tc), static_cast<uint16_t>(index(tc, tr)));
  s.reg16(gba::kBg0cnt + 2 * layer, static_cast<uint16_t>(priority | 0x80 | (screen << 8)));
}

// The colour of a pixel of such a BG, from its scroll: map x and y wrap
// around 256 in both directions.
inline uint16_t solid_bg_colour(const std::function<uint32_t(uint32_t, uint32_t)>& index, int32_t hofs,
                                int32_t vofs, int32_t gx, int32_t line, bool* drawn = nullptr) {
  const int32_t mx = ((hofs + gx) % 256 + 256) % 256;
  const int32_t my = ((vofs + line) % 256 + 256) % 256;
  const uint32_t t = index(static_cast<uint32_t>(mx) >> 3, static_cast<uint32_t>(my) >> 3);
  if (drawn) *drawn = t != 0;
  return t ? solid_colour(t) : 0;
}

// Which captures a drawn row should carry.
struct Captures {
  bool layer = false;
  bool sprite = false;
  bool table = false;
};

struct WideRow {
  uint32_t width = 0, origin = 0;
  std::vector<uint8_t> rgb, tags, layer, sprite, sprite_tags, table;

  Rgb at(const std::vector<uint8_t>& plane, int32_t gx) const {
    const uint8_t* p = &plane[static_cast<size_t>(gx + static_cast<int32_t>(origin)) * 3];
    return {p[0], p[1], p[2]};
  }
  Rgb px(int32_t gx) const { return at(rgb, gx); }
  uint8_t tag(int32_t gx) const { return tags[static_cast<size_t>(gx + static_cast<int32_t>(origin))]; }
};

// Marker the buffers start with, which no drawing writes as a whole pixel.
constexpr uint8_t kUnwritten = 0xCD;

// Draws `line` as row 0 of buffers `width` wide with guest column 0 at
// `origin`; the tag capture is always on.
inline WideRow draw_wide(const Scene& s, int32_t line, uint32_t width = 480, uint32_t origin = 120,
                         Captures want = {}) {
  WideRow r;
  r.width = width;
  r.origin = origin;
  r.rgb.assign(width * 3, kUnwritten);
  r.tags.assign(width, kUnwritten);
  r.layer.assign(width * 3, kUnwritten);
  r.sprite.assign(width * 3, kUnwritten);
  r.sprite_tags.assign(width, kUnwritten);
  r.table.assign(3, kUnwritten);
  g_ppu_cap_tag_map = r.tags.data();
  g_ppu_cap_layer_rgb = want.layer ? r.layer.data() : nullptr;
  g_ppu_cap_sprite_rgb = want.sprite ? r.sprite.data() : nullptr;
  g_ppu_cap_sprite_tags = want.sprite ? r.sprite_tags.data() : nullptr;
  g_ppu_cap_line_table = want.table ? r.table.data() : nullptr;
  gba::render_line_wide(r.rgb.data(), 0, line, s.dispcnt(), s.regs.data(), s.vram.data(), s.oam.data(),
                        s.pal.data(), width, origin);
  g_ppu_cap_tag_map = nullptr;
  g_ppu_cap_layer_rgb = nullptr;
  g_ppu_cap_sprite_rgb = nullptr;
  g_ppu_cap_sprite_tags = nullptr;
  g_ppu_cap_line_table = nullptr;
  return r;
}

}  // namespace ppu_test
