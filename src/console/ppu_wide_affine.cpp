// Affine and bitmap BGs of the widened view: the console's per-pixel steps
// continued to the left and right of the picture, so that the margins show
// the wrapped (or transparent) map beside it.
#include "console/ppu_hooks.h"
#include "console/ppu_wide_line.h"

namespace gba {

namespace {

// Draws one row of a rotated and scaled tile map or of a bitmap into the layer's bg_colour row,
// and marks each opaque column in bg_present. Both drawers take their columns from
// wide_layer_columns and their start point from affine_start, then step through the texture in
// fixed point with 8 fraction bits. They read s.control for the windows, so it must be filled
// beforehand. A skipped column keeps its old colour, so only the bg_present bit tells whether a
// colour counts.
constexpr uint32_t kVramSize = 0x18000;

inline uint16_t rd16(const uint8_t* p, uint32_t off) {
  return static_cast<uint16_t>(p[off] | (p[off + 1] << 8));
}
inline uint32_t rd32(const uint8_t* p, uint32_t off) {
  return p[off] | (p[off + 1] << 8) | (p[off + 2] << 16) | (static_cast<uint32_t>(p[off + 3]) << 24);
}
// The left shift drops the top four bits and the arithmetic right shift copies bit 27 down:
// 0x0FFFFF00 becomes -256, one texel left of the map.
inline int32_t sext28(uint32_t v) { return static_cast<int32_t>(v << 4) >> 4; }

// The start point of buffer column 0: the line's reference point moved left
// by the picture origin. Unsigned so that it wraps like the 32-bit latch.
struct AffineStart {
  uint32_t x, y;
  int32_t pa, pc;
};
AffineStart affine_start(const WideLine& s, uint32_t param_offset) {
  AffineStart a;
  a.pa = static_cast<int16_t>(rd16(s.regs, param_offset));
  const int32_t pb = static_cast<int16_t>(rd16(s.regs, param_offset + 2));
  a.pc = static_cast<int16_t>(rd16(s.regs, param_offset + 4));
  const int32_t pd = static_cast<int16_t>(rd16(s.regs, param_offset + 6));
  const uint32_t line = static_cast<uint32_t>(s.line);
  const uint32_t origin = static_cast<uint32_t>(s.origin);
  // The line product replaces a running sum, so margin lines work too: line -8 with pb 0x100 gives
  // -0x800, eight texels higher up the map.
  a.x = static_cast<uint32_t>(sext28(rd32(s.regs, param_offset + 8))) + line * static_cast<uint32_t>(pb) -
        origin * static_cast<uint32_t>(a.pa);
  a.y = static_cast<uint32_t>(sext28(rd32(s.regs, param_offset + 12))) + line * static_cast<uint32_t>(pd) -
        origin * static_cast<uint32_t>(a.pc);
  return a;
}

}  // namespace

void render_affine_bg_wide(WideLine& s, uint32_t b, uint32_t cnt_offset, uint32_t param_offset) {
  if (!(s.dispcnt & (0x100u << b))) return;
  uint32_t first, end;
  if (!wide_layer_columns(s, 1u << b, first, end)) return;
  const uint16_t cnt = rd16(s.regs, cnt_offset);
  const uint32_t size = 128u << ((cnt >> 14) & 3);
  const uint32_t mask = size - 1;
  const bool wrap = (cnt & 0x2000) != 0;
  const uint32_t char_base = ((cnt >> 2) & 3) * 0x4000;
  const uint32_t screen_base = ((cnt >> 8) & 31) * 0x800;
  const uint32_t tiles_per_row = size / 8;
  const AffineStart a = affine_start(s, param_offset);
  bool bilinear = false;
  if (g_ppu_affine_filter_on && g_ppu_affine_filter) {
    // The hook gets the high bytes of BGxCNT and PB, and only bit 0 of its answer counts.
    const uint8_t pb_high = static_cast<uint8_t>(rd16(s.regs, param_offset + 2) >> 8);
    bilinear = (g_ppu_affine_filter(b, s.line, static_cast<uint8_t>(cnt >> 8), pb_high) & 1) != 0;
  }
  const uint32_t bit = 1u << b;
  uint16_t* const colour_row = s.bg_colour[b];

  // Colour index of texel (tx, ty), 0 when transparent or off the map.
  auto index_at = [&](uint32_t tx, uint32_t ty) -> uint32_t {
    // Masking also wraps negative coordinates because size is a power of two: -1 & 127 is 127.
    // Without wrap, a negative coordinate is a huge unsigned number, so one comparison rejects
    // both sides.
    if (wrap) {
      tx &= mask;
      ty &= mask;
    } else if (tx >= size || ty >= size) {
      return 0;
    }
    // Map entries are single bytes. The highest map read is 0xF800 + 0x3FFF = 0x137FF, within
    // VRAM, so no bounds check is needed.
    const uint32_t tile = s.vram[screen_base + (ty >> 3) * tiles_per_row + (tx >> 3)];
    return s.vram[char_base + tile * 64 + (ty & 7) * 8 + (tx & 7)];
  };

  uint32_t fx = a.x + first * static_cast<uint32_t>(a.pa);
  uint32_t fy = a.y + first * static_cast<uint32_t>(a.pc);
  // The steps stand in the loop header so that a skipped column still advances the texture
  // position.
  for (uint32_t x = first; x < end; ++x, fx += static_cast<uint32_t>(a.pa), fy += static_cast<uint32_t>(a.pc)) {
    if (!(s.control[x] & bit)) continue;
    // The shift must be signed: -0x80, half a texel left of the map, has to give -1 and not a
    // large positive column.
    const uint32_t tx = static_cast<uint32_t>(static_cast<int32_t>(fx) >> 8);
    const uint32_t ty = static_cast<uint32_t>(static_cast<int32_t>(fy) >> 8);
    const uint32_t index = index_at(tx, ty);
    if (!index) continue;
    uint16_t colour = rd16(s.palette, index * 2);
    if (bilinear) {
      const uint32_t right = index_at(tx + 1, ty), below = index_at(tx, ty + 1), diagonal = index_at(tx + 1, ty + 1);
      // Blending needs four opaque texels; otherwise the nearest texel stays, and palette entry 0
      // never bleeds into an edge.
      if (right && below && diagonal) {
        const uint32_t u = fx & 0xFF, v = fy & 0xFF;
        // The weights add up to 65536; at u = v = 128 each is 16384.
        const uint32_t w[4] = {(256 - u) * (256 - v), u * (256 - v), (256 - u) * v, u * v};
        const uint16_t c[4] = {colour, rd16(s.palette, right * 2), rd16(s.palette, below * 2),
                               rd16(s.palette, diagonal * 2)};
        uint32_t mixed = 0;
        for (uint32_t shift = 0; shift <= 10; shift += 5) {
          // Starting at one half rounds to nearest: a channel of 31, 0, 0, 0 at equal weights is
          // 7.75 and gives 8. The maximum stays 31, so no channel spills into the next.
          uint32_t sum = 0x8000;
          for (int i = 0; i < 4; ++i) sum += w[i] * ((c[i] >> shift) & 31);
          mixed |= (sum >> 16) << shift;
        }
        colour = static_cast<uint16_t>(mixed);
      }
    }
    colour_row[x] = colour;
    s.bg_present[x] |= static_cast<uint8_t>(bit);
  }
}

void render_bitmap_bg_wide(WideLine& s, uint32_t mode) {
  if (!(s.dispcnt & 0x0400)) return;
  uint32_t first, end;
  if (!wide_layer_columns(s, 4, first, end)) return;
  const uint32_t width = mode == 5 ? 160 : 240;
  const uint32_t height = mode == 5 ? 128 : 160;
  const uint32_t bytes = mode == 4 ? 1 : 2;
  // Mode 3 ignores the page bit, since its 240 x 160 x 2 = 0x12C00 bytes reach past 0xA000.
  const uint32_t base = (mode != 3 && (s.dispcnt & 0x10)) ? 0xA000 : 0;
  const AffineStart a = affine_start(s, 0x20);
  uint16_t* const colour_row = s.bg_colour[2];

  uint32_t fx = a.x + first * static_cast<uint32_t>(a.pa);
  uint32_t fy = a.y + first * static_cast<uint32_t>(a.pc);
  for (uint32_t x = first; x < end; ++x, fx += static_cast<uint32_t>(a.pa), fy += static_cast<uint32_t>(a.pc)) {
    if (!(s.control[x] & 4)) continue;
    const uint32_t tx = static_cast<uint32_t>(static_cast<int32_t>(fx) >> 8);
    const uint32_t ty = static_cast<uint32_t>(static_cast<int32_t>(fy) >> 8);
    // Both axes are tested before the offset is formed, or a column past the right edge would show
    // the next row's pixels.
    if (tx >= width || ty >= height) continue;
    const uint32_t pixel = tx + width * ty;
    if (base + bytes * (pixel + 1) > kVramSize) continue;
    uint16_t colour;
    if (bytes == 1) {
      const uint32_t index = s.vram[base + pixel];
      // Only the paletted mode has a transparent value; a direct colour of 0 is drawn as opaque
      // black.
      if (!index) continue;
      colour = rd16(s.palette, index * 2);
    } else {
      colour = rd16(s.vram, base + 2 * pixel);
    }
    colour_row[x] = colour;
    s.bg_present[x] |= 4;
  }
}

}  // namespace gba
