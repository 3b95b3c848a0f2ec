// The ice sprite mask: the frame pixels where an 8x8 ice sprite's texel
// shows, also on the screen's repeats in a frame wider than the console's.
#include <algorithm>

#include "zan/lift/lift.h"
#include "zan/lift/oam_parts.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene/focus_cam.h"

namespace zan {

// Walks the 128 captured sprite entries, keeps the upright 8x8 ones whose tile number passes the
// range test, and sets a mask byte where such a sprite has an opaque texel and the sprite layer is
// the one seen. Each entry is tried at every screen repeat.
bool is_ice_sprite_tile(uint16_t attr2) {
  const int tile = attr2 & 0x3FF;
  return tile >= 356 && tile <= 360;
}

void mark_ice_sprite_pixels(const uint8_t* codes, int width, int height, int box_x, int box_y) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Sized and zeroed before the early returns, so a frame without a usable capture gives an
  // all-zero mask, not the last frame's.
  g_layer_ice_sprite.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const FrameCapture& cap = g_frame_capture;
  if (!cap.valid || !cap.video_valid || cap.blocks[2].size() < 0x400 || cap.blocks[3].empty()) return;
  if (codes == nullptr && g_pixel_layers == nullptr) return;
  const uint8_t* oam = cap.blocks[2].data();
  const uint8_t* tiles = cap.blocks[3].data();
  const size_t tiles_size = cap.blocks[3].size();
  for (int i = 0; i < 128; ++i) {
    const uint8_t* e = oam + static_cast<size_t>(i) * 8;
    const uint16_t a0 = static_cast<uint16_t>(e[0] | e[1] << 8), a1 = static_cast<uint16_t>(e[2] | e[3] << 8);
    const uint16_t a2 = static_cast<uint16_t>(e[4] | e[5] << 8);
    // Skips window sprites, affine or disabled entries, and any shape or size but 8x8.
    if (((a0 >> 10) & 3) == 2 || (a0 & 0x0300) != 0 || (a0 >> 14) != 0 || (a1 >> 14) != 0 || !is_ice_sprite_tile(a2))
      continue;
    int y = a0 & 0xFF;
    if (y >= 160) y -= 256;
    // X has nine bits and wraps: 508 also stands for -4, which shows the sprite's right half at
    // the left edge.
    const int xs[2] = {a1 & 0x1FF, (a1 & 0x1FF) - 512};
    for (const ScreenShift& wrap : kScreenWraps) {
      const bool home = wrap.dx == 0 && wrap.dy == 0;
      for (const int x : xs) {
        const int c0 = box_x + x + 240 * wrap.dx, r0 = box_y + y + 160 * wrap.dy - 80 * wrap.dx;
        for (int r = 0; r < 8; ++r) {
          const int row = r0 + r;
          if (row < 0 || row >= height) continue;
          for (int c = 0; c < 8; ++c) {
            const int col = c0 + c;
            if (col < 0 || col >= width) continue;
            // Repeats stay out of the real screen, where only the home copy may mark.
            if (!home && col >= box_x && col < box_x + 240 && row >= box_y && row < box_y + 160) continue;
            const size_t q = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
            int top;
            if (g_pixel_layers != nullptr) {
              top = g_pixel_layers[q] & 15;
            } else {
              top = codes[q] & 15;
              // A background in layer_mask is looked through to the high nibble: 0x42 with bit 2
              // set gives 4, without it -1.
              if (top <= 3) top = ((cap.layer_mask >> top) & 1) ? codes[q] >> 4 : -1;
            }
            if (top != 4) continue;
            if (obj_texel(tiles, tiles_size, a0, a1, a2, 8, 8, false, r, c, ObjTexelRule::kPlain) != 0)
              g_layer_ice_sprite[q] = 1;
          }
        }
      }
    }
  }
}

}  // namespace zan
