// Shared state of one row of the widened view, as the wide line renderer and
// its layer drawers see it. Internal to the graphics unit: only the
// ppu_wide* sources include it.
//
// Candidate pixels are packed into 64-bit records so that choosing the front
// and the behind record is a plain integer comparison: from the top bit
// down the priority key (bits 63-32), the BGR555 colour (31-16), the layer
// (11-8: 0-3 BG, 4 OBJ, 5 backdrop or nothing) and four flags.
#pragma once
#include <cstdint>

#include "console/ppu.h"

namespace gba {

using WideRecord = uint64_t;

constexpr WideRecord kWideFirst = 8;   // may be the first target of an effect
constexpr WideRecord kWideSecond = 4;  // may be the second target of alpha blending
constexpr WideRecord kWideOpaque = 2;  // holds a drawn pixel
constexpr WideRecord kWideSemi = 1;    // belongs to a semi-transparent OBJ

constexpr WideRecord wide_record(uint32_t key, uint16_t colour, uint32_t layer, WideRecord flags) {
  return (static_cast<WideRecord>(key) << 32) | (static_cast<WideRecord>(colour) << 16) |
         (static_cast<WideRecord>(layer) << 8) | flags;
}
constexpr WideRecord kWideEmpty = wide_record(0x7FFFFFFF, 0, 5, 0);

inline uint32_t wide_key(WideRecord r) { return static_cast<uint32_t>(r >> 32); }
inline uint16_t wide_colour(WideRecord r) { return static_cast<uint16_t>(r >> 16); }
inline uint32_t wide_layer(WideRecord r) { return static_cast<uint32_t>(r >> 8) & 15; }

constexpr uint32_t kWideMaxColumns = kPpuMaxFrameWidth;  // 576

struct WideLine {
  // The row being drawn.
  int32_t line;      // console line; negative in the top margin, 160 on in the bottom one
  uint32_t width;    // columns drawn (at most 576)
  int32_t origin;    // buffer column of guest column 0
  int32_t view_origin;  // buffer column of view column 0 (the view box x0, else 0)
  uint16_t dispcnt;
  uint16_t bldcnt;
  const uint8_t* regs;
  const uint8_t* vram;
  const uint8_t* oam;
  const uint8_t* palette;

  // Scene-layer restriction: layers in `scene_layers` (bit 4 for OBJs) are
  // drawn only inside the box while `box_on` is set.
  bool box_on;
  PpuViewBox box;
  uint32_t scene_layers;

  // Window controls (six bits: BG0-BG3, OBJ, effects) of every picture
  // column and of every buffer column of the row.
  uint8_t picture_control[240];
  uint8_t control[kWideMaxColumns];
  bool windows;  // false: every control is 0x3F

  // What the BG drawers produce: a colour per layer and column, and a bit
  // per layer in `bg_present` where that layer drew an opaque pixel.
  uint16_t bg_colour[4][kWideMaxColumns];
  uint8_t bg_present[kWideMaxColumns];

  // The two front-most OBJ candidates of every column.
  WideRecord obj_front[kWideMaxColumns];
  WideRecord obj_behind[kWideMaxColumns];
};

// Columns [first, end) of the row in which layer bit `layer_bit` (bit 4 for
// OBJs) may draw under the scene-layer restriction; false when none.
bool wide_layer_columns(const WideLine& s, uint32_t layer_bit, uint32_t& first, uint32_t& end);

// Text BG `layer` across the row (BGxCNT at `cnt_offset`, BGxHOFS at
// `hofs_offset` of the register copy).
void render_text_bg_wide(WideLine& s, uint32_t layer, uint32_t cnt_offset, uint32_t hofs_offset);
// Affine BG `layer` across the row (parameters PA, PB, PC, PD, X, Y from
// `param_offset`).
void render_affine_bg_wide(WideLine& s, uint32_t layer, uint32_t cnt_offset, uint32_t param_offset);
// Bitmap BG2 of modes 3-5 across the row, without wrap.
void render_bitmap_bg_wide(WideLine& s, uint32_t mode);
// Every OBJ of the row, into the two OBJ candidate arrays.
void render_objs_wide(WideLine& s);

}  // namespace gba
