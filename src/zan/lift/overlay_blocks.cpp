// Overlay blocks: pixel sets of the rest pass lifted into the block atlas
// at one depth, tile by tile.
#include <algorithm>
#include <cstring>
#include <vector>

#include "zan/lift/block_atlas.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"

namespace zan {

// Cuts the bounding box of a pixel set into tiles of at most kBlockSlot a side and appends one
// overlay block, all at the given xz and y, for each tile that holds a pixel. Pixels are row-major
// frame indices and should not repeat, because a second visit would find the slot number written
// by the first and count as an overlap. The lift plane, the overlap plane, the atlas use map and
// the depth layers are updated on the way.
void lift_pixels_to_blocks(const int32_t* width, const int32_t* height, const std::vector<uint32_t>& pixels, int xz,
                           int y) {
  if (pixels.empty() || width == nullptr || height == nullptr || *width <= 0 || *height <= 0) return;
  const uint32_t W = static_cast<uint32_t>(*width);
  const size_t frame = static_cast<size_t>(W) * static_cast<size_t>(*height);
  // Starts inverted so the first pixel sets all four bounds; x1 and y1 are inclusive, hence the +
  // 1 in the tile sizes.
  uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  for (const uint32_t p : pixels) {
    const uint32_t px = p % W, py = p / W;
    x0 = std::min(x0, px);
    x1 = std::max(x1, px);
    y0 = std::min(y0, py);
    y1 = std::max(y1, py);
  }
  const bool lift_ok = g_layer_lift.size() == frame;
  const bool ground_ok = g_layer_ground_xz.size() == frame && g_layer_ground_y.size() == frame &&
                         g_layer_ground_surface.size() == frame && g_layer_xz.size() == frame &&
                         g_layer_y.size() == frame && g_layer_surface.size() == frame;
  const uint8_t* picture = g_fill_frame_rgb;
  const size_t atlas_w = static_cast<size_t>(std::max(g_block_atlas_width, 0));
  for (uint32_t ty = y0; ty <= y1; ty += kBlockSlot) {
    for (uint32_t tx = x0; tx <= x1; tx += kBlockSlot) {
      // Slot numbers are stored plus one in a byte. Tiles not reached by then are dropped, while
      // blocks already appended stay.
      if (g_scene_blocks.size() > 253) return;  // the lift plane names at most 255 blocks
      int sx = 0, sy = 0;
      const int slot = alloc_block(&sx, &sy, 0, true);
      const uint32_t tw = std::min<uint32_t>(kBlockSlot, x1 - tx + 1), th = std::min<uint32_t>(kBlockSlot, y1 - ty + 1);
      bool any = false;
      for (const uint32_t p : pixels) {
        const uint32_t px = p % W, py = p / W;
        if (px < tx || px >= tx + tw || py < ty || py >= ty + th || p >= frame) continue;
        any = true;
        // The pixel keeps its offset within the tile: with the slot at (32, 0), a pixel 3 right
        // and 2 down lands at atlas_w * 2 + 35.
        const size_t a = atlas_w * (static_cast<size_t>(sy) + (py - ty)) + static_cast<size_t>(sx) + (px - tx);
        if (a < g_block_atlas_used.size()) g_block_atlas_used[a] = 1;
        if (lift_ok && g_layer_lift[p] != 0) {
          // Already a unit's or prop's pixel: the overlay takes a copy of it.
          if (picture != nullptr && 3 * a + 2 < g_block_atlas.size()) {
            std::memcpy(&g_block_atlas[3 * a], picture + 3 * static_cast<size_t>(p), 3);
          }
          // The first overlap clears the plane, so marks from an earlier use do not survive.
          if (!g_lift_overlap_present || g_layer_lift_overlap.size() != frame) g_layer_lift_overlap.assign(frame, 0);
          g_layer_lift_overlap[p] = 1;
          g_lift_overlap_present = true;
        } else if (lift_ok) {
          // 0 means not lifted, so the slot is stored plus one. No colour is copied on this
          // branch.
          g_layer_lift[p] = static_cast<uint8_t>(slot + 1);
        }
        if (ground_ok) {
          // With the pixel held by a block, the layers beneath fall back to the ground's depth.
          g_layer_xz[p] = g_layer_ground_xz[p];
          g_layer_y[p] = g_layer_ground_y[p];
          g_layer_surface[p] = g_layer_ground_surface[p];
        }
      }
      if (!any) continue;  // nothing appended: the next allocation reuses the slot
      SceneBlock block{};
      block.x = static_cast<int32_t>(tx);
      block.y = static_cast<int32_t>(ty);
      block.w = static_cast<int32_t>(tw);
      block.h = static_cast<int32_t>(th);
      block.slot = slot;
      block.xz = xz;
      block.height = y;
      block.is_overlay = 1;
      g_scene_blocks.push_back(block);
      g_blocks_present = true;
    }
  }
}

}  // namespace zan
