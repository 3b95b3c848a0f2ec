// Graphics unit: object lifetime, line timing, margins and affine reload marks.
#include "console/ppu.h"

#include <algorithm>
#include <cstring>

#include "console/ppu_inputs.h"

// Advances the display clock and resets the state that the line driver and the composition share.
// `step` turns elapsed cycles into dots and lines and reports the events it passed as a bit mask.
// `init` and `set_margins` both invalidate the composed picture and go through
// `forget_frame_writes`, so that the next composition copies everything again. The capture
// pointers start null and are aimed at a Ppu's buffers by the line driver while it draws.
uint8_t* g_ppu_cap_tag_map = nullptr;
uint8_t* g_ppu_cap_layer_rgb = nullptr;
uint8_t* g_ppu_cap_line_table = nullptr;
uint8_t* g_ppu_cap_sprite_rgb = nullptr;
uint8_t* g_ppu_cap_sprite_tags = nullptr;
int16_t* g_ppu_cap_obj_x = nullptr;
int16_t* g_ppu_cap_obj_y = nullptr;
uint64_t* g_ppu_cap_obj_frame = nullptr;
uint64_t g_ppu_cap_frame = 0;
int32_t g_ppu_view_box_on = 0;
gba::PpuViewBox g_ppu_view_box = {0, 0, 0, 0};
int32_t g_ppu_view_top = 0;
int32_t g_ppu_view_bottom = 0;
uint8_t g_ppu_obj_repeat_flags[128] = {};
int32_t g_ppu_obj_repeat_any = 0;

namespace gba {

Ppu::~Ppu() {}

void Ppu::reset() {
  // Every member is plain data (scalars, arrays, pointers), so zero bytes are
  // the cleared state of all of them.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

// Margins, overscan, `skip_period` and the frame record stay as they are, unlike in `reset`. The
// 0xFF fill makes both pictures white.
void Ppu::init() {
  ppu_clear_inputs();
  line = 0;
  dot = 0;
  cycle_rem = 0;
  vcount = 0;
  frame = 0;
  out_valid = 0;
  skip_frame = 0;
  bg2x_latch = bg2y_latch = bg3x_latch = bg3y_latch = 0;
  bg2x_latched = bg2y_latched = bg2x_dirty = bg2y_dirty = 0;
  bg3x_latched = bg3y_latched = bg3x_dirty = bg3y_dirty = 0;
  std::memset(frame_rgb, 0xFF, sizeof(frame_rgb));
  std::memset(out_rgb, 0xFF, sizeof(out_rgb));
  forget_frame_writes();
}

void Ppu::forget_frame_writes() {
  out_copy_current = 0;
  std::memset(row_blank_fill, 0, sizeof(row_blank_fill));
}

// Example: dot 250 with remainder 2 and 10 new cycles gives 12 cycles, so 3 dots; the dot becomes
// 253 and, having crossed 252, reports HBlank.
uint32_t Ppu::step(uint32_t cycles, uint16_t vcount_target) {
  uint32_t total = cycle_rem + cycles;
  if (total < kPpuCyclesPerDot) {
    cycle_rem = total;
    return 0;
  }
  uint32_t events = 0;
  uint32_t d = dot;
  uint32_t l = line;
  uint64_t f = frame;
  uint32_t dots = total / kPpuCyclesPerDot;
  total %= kPpuCyclesPerDot;
  while (dots != 0) {
    // Whole dots up to the line's last one at once; the next dot wraps.
    if (d < kPpuDotsPerLine - 1) {
      const uint32_t run = std::min(dots, kPpuDotsPerLine - 1 - d);
      if (d < kPpuHBlankDot && d + run >= kPpuHBlankDot) events |= kPpuEventHBlank;
      d += run;
      dots -= run;
      continue;
    }
    --dots;
    d = 0;
    ++l;
    if (l >= kPpuLinesPerFrame) {
      l = 0;
      ++f;
      events |= kPpuEventFrameWrap;
    }
    if (l == kPpuVisibleLines) events |= kPpuEventVBlank;
    // Tested only on entering a line, so a target changed to the current line in mid-line raises
    // nothing here.
    if (l == vcount_target) events |= kPpuEventVCount;
  }
  cycle_rem = total;
  dot = d;
  line = l;
  vcount = static_cast<uint16_t>(l);
  frame = f;
  return events;
}

void Ppu::set_margins(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
  if (left > kPpuMaxMarginX) left = kPpuMaxMarginX;
  if (right > kPpuMaxMarginX) right = kPpuMaxMarginX;
  if (top > kPpuMaxMarginY) top = kPpuMaxMarginY;
  if (bottom > kPpuMaxMarginY) bottom = kPpuMaxMarginY;
  if (left != margin_left || right != margin_right || top != margin_top ||
      bottom != margin_bottom) {
    out_valid = 0;
    forget_frame_writes();
    out_has_overscan = 0;
    std::memset(out_overscan, 0, sizeof(out_overscan));
    // After 1 to 159 lines the frame is half drawn in the old layout; the flag makes
    // `render_scanline` redraw its earlier rows.
    if (lines_rendered >= 1 && lines_rendered <= 159) margins_changed = 1;
  }
  margin_left = left;
  margin_right = right;
  margin_top = top;
  margin_bottom = bottom;
}

void Ppu::mark_affine_reload(uint32_t bg, bool y) {
  if (bg == 2) {
    (y ? bg2y_dirty : bg2x_dirty) = 1;
  } else if (bg == 3) {
    (y ? bg3y_dirty : bg3x_dirty) = 1;
  }
}

}  // namespace gba
