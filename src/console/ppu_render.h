// The 240-pixel scanline renderer: one visible line of the console's own
// picture from the display registers, VRAM, OAM and palette RAM (all byte
// images as the guest sees them), built as a front and a behind candidate
// per pixel and finished by the colour-effect stage.
#pragma once
#include <cstdint>

namespace gba {

// One candidate pixel of a line.
struct LinePixel {
  uint8_t red, green, blue;  // 8-bit channels expanded from the 5-bit colour
  uint16_t colour;           // BGR555 as read, bit 15 included
  int32_t key;               // priority key; smaller is in front
  uint8_t layer;             // 0-3 BG0-BG3, 4 OBJ, 5 backdrop or nothing
  uint8_t first_target;
  uint8_t second_target;
  uint8_t opaque;
  uint8_t semi;
};

constexpr int32_t kKeyEmpty = 0x7FFFFFFF;
constexpr int32_t kKeyBackdrop = 0x70000000;
constexpr int32_t kKeyOverride = 0x10000;

// OBJ width and height by shape (attribute 0 bits 14-15) and size
// (attribute 1 bits 14-15); shape 3 is never drawn.
struct ObjSize {
  uint8_t w, h;
};
extern const ObjSize k_obj_sizes[4][4];

// Window edge rule: whether coordinate v lies inside a window whose first
// edge is `a` (X1/Y1) and second edge `b` (X2/Y2) against the limit (240
// across, 160 down).
inline bool window_edge_inside(uint32_t a, uint32_t b, uint32_t limit, uint32_t v) {
  const uint32_t max_bl = b > limit ? b : limit;
  const uint32_t min_bl = b < limit ? b : limit;
  if (max_bl < a) return v < min_bl;
  if (b > limit) return v >= (a < limit ? a : limit) && v < limit;
  if (b < a) return v < b || v >= a;
  return v >= a && v < b;
}

// The 8-bit value of a 5-bit console channel.
inline uint8_t expand5(uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

// Draws line `line` into out + line x 720 (RGB24); lines 160 and above draw
// nothing. `dispcnt` is passed apart from the registers so that the caller
// can hide layers.
void render_line_240(uint8_t* out, uint32_t line, uint16_t dispcnt, const uint8_t* regs,
                     const uint8_t* vram, const uint8_t* oam, const uint8_t* palette);

// The same into any row: 720 bytes at `row` and, when `tag_row` is not
// null, 240 tag bytes there (the line driver and the widened renderer place
// rows in buffers of other widths).
void render_row_240(uint8_t* row, uint8_t* tag_row, uint32_t line, uint16_t dispcnt,
                    const uint8_t* regs, const uint8_t* vram, const uint8_t* oam,
                    const uint8_t* palette);

// mask[x] = 1 where an OBJ in OBJ-window mode has a non-transparent pixel.
void build_obj_window_mask(uint8_t mask[240], uint32_t line, uint8_t dispcnt_low,
                           const uint8_t* vram, const uint8_t* oam);

// The colour-effect stage: turns the front and behind records of one line
// into RGB24 (240 x 3 bytes at out) and, when `tag_row` is not null, 240
// tag bytes there.
void apply_effects_240(const LinePixel* front, const LinePixel* behind, uint16_t bldcnt,
                       uint16_t bldalpha, uint16_t bldy, uint8_t* out, uint8_t* tag_row);

// Alpha blend of two BGR555 colours with weights clamped to 16; bit 15 of
// each input is the low bit of a 6-bit green; the result has bit 15 clear.
uint16_t rgb555_blend(uint16_t a, uint16_t b, uint32_t weight_a, uint32_t weight_b);

}  // namespace gba
