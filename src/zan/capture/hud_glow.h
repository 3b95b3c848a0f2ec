// HUD pixels the game blends over the map on BG2 or BG3, unblended so the
// perspective scene can draw them over its own picture, and the apex a
// radial HUD glow spreads from, held steady between frames; and the bright
// BG2 pixels of spell frames. Writes spell_pixels, glow_pixels, glow_bake,
// glow_layers, glow_found, glow_added, glow_eva and glow_apex; reads the
// capture's display registers, camera flags, window light and circle, and
// the source's picture, tags and lower picture.
#pragma once
#include <cstdint>

namespace zan {

struct CaptureSource;
struct FrameCapture;

// Records, 8 bytes each (low to high).
// Spell pixel: u16 x, u16 y, R, G, B, 0.
inline uint64_t spell_pixel(int x, int y, const uint8_t rgb[3]) {
  return static_cast<uint64_t>(x & 0xFFFF) | static_cast<uint64_t>(y & 0xFFFF) << 16 |
         static_cast<uint64_t>(rgb[0]) << 32 | static_cast<uint64_t>(rgb[1]) << 40 |
         static_cast<uint64_t>(rgb[2]) << 48;
}
// Glow pixel: i16 x, i16 y, unblended R, G, B, pad.
inline uint64_t glow_pixel(int x, int y, const uint8_t rgb[3]) { return spell_pixel(x, y, rgb); }
inline int glow_x(uint64_t record) { return static_cast<int16_t>(record & 0xFFFF); }
inline int glow_y(uint64_t record) { return static_cast<int16_t>(record >> 16 & 0xFFFF); }
inline uint8_t glow_channel(uint64_t record, int channel) { return static_cast<uint8_t>(record >> (32 + 8 * channel)); }
// Baked pixel: i32 lower-picture index, R, G, B as drawn, pad.
inline uint64_t baked_pixel(int32_t index, const uint8_t rgb[3]) {
  return static_cast<uint32_t>(index) | static_cast<uint64_t>(rgb[0]) << 32 | static_cast<uint64_t>(rgb[1]) << 40 |
         static_cast<uint64_t>(rgb[2]) << 48;
}

void capture_spell_pixels(FrameCapture& c, const CaptureSource& s);
void capture_hud_glow(FrameCapture& c, const CaptureSource& s);

// The held apex and the previous found flag back to their start.
void hud_glow_reset_for_tests();

}  // namespace zan
