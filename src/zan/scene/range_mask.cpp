// The move-range highlight mask: the game's highlight-coloured pixels on
// the two floor layers, the dark outline it draws inside a highlight tile,
// and the map cursor the scene build laid flat onto the ground.
#include <bit>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"

namespace zan {

namespace {
// Rounds down for negatives too, where plain division would round toward zero: -1 gives -1 and -9
// gives -2. Pixels just left of or above the map thus get a negative index and are rejected, not
// folded into tile 0.
int floor_div8(int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }
}  // namespace

// Returns g_range_mask's data with 1 for highlight and 2 for flat cursor pixels, or null when
// nothing is marked. The early return leaves the old mask in place, so go by the pointer.
const uint8_t* range_line_mask(const uint8_t* codes, int w, int h, const uint8_t* rgb) {
  static const bool no_lines = env_text("ZAN_RANGE_NO_LINES") != nullptr;
  static const bool cursor_lit = env_text("ZAN_CURSOR_LIT") != nullptr;
  const FrameCapture& c = g_frame_capture;
  const size_t len = static_cast<size_t>(w) * static_cast<size_t>(h);
  const bool cursor_flat = !cursor_lit && g_layer_cursor_flat.size() == len;
  bool present[2];
  // A map row is 128 tiles of 8 bytes, hence 1024; this size test keeps the copy below in bounds.
  for (int layer = 0; layer < 2; ++layer)
    present[layer] = c.highlight_on[layer] && c.highlight_rows[layer] > 0 &&
                     c.highlight_maps[layer].size() >= static_cast<size_t>(c.highlight_rows[layer]) * 1024;
  if (!present[0] && !present[1] && !cursor_flat) return nullptr;
  g_range_mask.assign(len, 0);
  bool marked = false;
  if (cursor_flat)
    for (size_t i = 0; i < len; ++i)
      if (g_layer_cursor_flat[i]) {
        g_range_mask[i] = 2;
        marked = true;
      }
  if ((present[0] || present[1]) && codes) {
    const bool sprites = g_layer_sprite.size() == len;
    const int ox = g_scene_view.screen_x, oy = g_scene_view.screen_y;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        const int layer = codes[i] & 15;
        if (layer > 1 || !present[layer] || g_range_mask[i] || (sprites && g_layer_sprite[i])) continue;
        const int32_t* origin = c.highlight_origin[layer];
        // Origin entries 0 and 1 are the tile column and row, 2 and 3 the pixel offsets. With
        // column 5, offset 3 and x 14 past ox, lx is 17: column 7, bit column 1.
        const int ly = origin[3] + (y - oy), lx = origin[2] + (x - ox);
        const int row = origin[1] + floor_div8(ly), col = origin[0] + floor_div8(lx);
        if (row < 0 || row >= c.highlight_rows[layer] || col < 0 || col > 127) continue;
        uint64_t entry;
        std::memcpy(&entry, c.highlight_maps[layer].data() + (static_cast<size_t>(row) * 128 + col) * 8, 8);
        const int bit = (lx & 7) + 8 * (ly & 7);
        if (entry >> bit & 1) {
          g_range_mask[i] = 1;
          marked = true;
        } else if (!no_lines && rgb) {
          // The colour test first: it is cheaper than counting the bits.
          const uint8_t* px = rgb + 3 * i;
          // A dark pixel counts as outline only where its tile has at least 10 highlight bits of
          // 64.
          if (px[0] <= 64 && px[1] <= 64 && px[2] <= 64 && std::popcount(entry) > 9) {
            g_range_mask[i] = 1;
            marked = true;
          }
        }
      }
    }
  }
  return marked ? g_range_mask.data() : nullptr;
}

}  // namespace zan
