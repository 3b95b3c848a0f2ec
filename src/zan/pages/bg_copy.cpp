// Copies of the game's own window layers (BG2 and BG3, text mode) onto a
// page canvas, as the console shows them, and which map columns a window
// row uses. Only the display registers go through the bus's halfword read;
// maps, tiles and colours are read from its memory arrays.
#include <cstdint>

#include "console/bus.h"
#include "console/io_registers.h"
#include "zan/pages/page_painter.h"

namespace zan {

namespace {

constexpr uint32_t kBgControl[2] = {gba::kIoBase + gba::kBg2cnt, gba::kIoBase + gba::kBg3cnt};
constexpr uint32_t kBgScroll[2] = {gba::kIoBase + gba::kBg2hofs, gba::kIoBase + gba::kBg3hofs};  // VOFS 2 above

uint16_t vram16(const gba::GbaBus& bus, uint32_t offset) {
  return static_cast<uint16_t>(bus.vram[offset] | bus.vram[offset + 1] << 8);
}

uint32_t map_base(uint16_t control) { return ((control >> 8) & 0x1F) * 0x800u; }

// One layer (0 for BG2, 1 for BG3) of the screen box (sx0, sy0, w, h) to
// canvas (x, y).
void copy_layer(PageCanvas* canvas, gba::GbaBus& bus, int layer, int sx0, int sy0, int w, int h, int x, int y) {
  const uint16_t control = bus.read16(kBgControl[layer]);
  if (control & 0x80) return;  // 256-colour layers are not window layers
  const uint32_t hofs = bus.read16(kBgScroll[layer]) & 0x1FF, vofs = bus.read16(kBgScroll[layer] + 2) & 0x1FF;
  const uint32_t screen = map_base(control), characters = ((control >> 2) & 3) * 0x4000u;
  for (int sy = sy0; sy < sy0 + h; ++sy)
    for (int sx = sx0; sx < sx0 + w; ++sx) {
      const int cx = x + sx - sx0;
      if (cx < 0 || cx >= kPageWidth) continue;
      const uint32_t bx = (static_cast<uint32_t>(sx) + hofs) & 255, by = (static_cast<uint32_t>(sy) + vofs) & 255;
      const uint16_t entry = vram16(bus, screen + ((by >> 3) * 32 + (bx >> 3)) * 2);
      const uint32_t px = (entry & 0x400) ? 7 - (bx & 7) : bx & 7;
      const uint32_t py = (entry & 0x800) ? 7 - (by & 7) : by & 7;
      const uint32_t at = characters + (entry & 0x3FFu) * 32 + py * 4 + (px >> 1);
      if (at > 0xFFFF) continue;
      const uint32_t index = (px & 1) ? bus.vram[at] >> 4 : bus.vram[at] & 15;
      if (index == 0) continue;
      const uint32_t slot = ((entry >> 12) * 16u + index) * 2;
      canvas[(y + sy - sy0) * kPageWidth + cx] = bgr555_to_argb(bus.palette[slot] | bus.palette[slot + 1] << 8);
    }
}

// BG3 under BG2, unless BG3's priority number is the smaller.
void copy_layers(PageCanvas* canvas, gba::GbaBus& bus, int sx0, int sy0, int w, int h, int x, int y) {
  if (!canvas) return;
  const bool bg3_on_top = (bus.read16(kBgControl[1]) & 3) < (bus.read16(kBgControl[0]) & 3);
  const int under = bg3_on_top ? 0 : 1;
  copy_layer(canvas, bus, under, sx0, sy0, w, h, x, y);
  copy_layer(canvas, bus, 1 - under, sx0, sy0, w, h, x, y);
}

}  // namespace

void bg_row_extent(gba::GbaBus& bus, int row, int* left_begin, int* left_end, int* right_begin, int* right_end) {
  const uint32_t maps[2] = {map_base(bus.read16(kBgControl[0])), map_base(bus.read16(kBgControl[1]))};
  const auto used = [&](int c) {
    if (row < 0 || row > 31) return false;
    for (uint32_t map : maps)
      if (vram16(bus, map + static_cast<uint32_t>(row) * 64 + static_cast<uint32_t>(c) * 2) & 0x3FF) return true;
    return false;
  };
  const auto span = [&](int from, int to, int* begin, int* end) {
    *begin = *end = from;
    bool any = false;
    for (int c = from; c < to; ++c)
      if (used(c)) {
        if (!any) *begin = c;
        any = true;
        *end = c + 1;
      }
  };
  int lb, le, rb, re;
  span(0, 15, &lb, &le);
  span(15, 30, &rb, &re);
  if (left_begin) *left_begin = lb;
  if (left_end) *left_end = le;
  if (right_begin) *right_begin = rb;
  if (right_end) *right_end = re;
}

void copy_bg_block(PageCanvas* canvas, gba::GbaBus& bus, int column, int x, int y) {
  copy_layers(canvas, bus, 8 * column, 48, 80, 16, x, y);
}

void copy_bg_rows(PageCanvas* canvas, gba::GbaBus& bus, int column, int n, int x, int y) {
  if (n > 0) copy_layers(canvas, bus, 8 * column, 72, 8 * n, 8, x, y);
}

}  // namespace zan
