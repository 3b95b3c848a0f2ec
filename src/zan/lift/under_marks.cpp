// Under-unit marks: which frame pixels go with a unit card and which map
// pixels the warp renderer draws under (behind) a unit card although their
// depth would put them in front. Reads g_body_groups, the block store and
// places, the scene and ground layers, g_layer_blob and the sprite parts;
// writes g_layer_under_mark, g_layer_under_owner and g_under_marks_present.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/lift.h"
#include "zan/lift/oam_parts.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/sprite_lift.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"
#include "zan/warp/warp.h"

namespace zan {

namespace {

// Zero in the mark layer means unmarked. Value 1 is a seed beside a hidden body pixel, 2 a pixel
// of the unit's own sprite reached by the growth, and 3 a map pixel in front of the unit. Only a
// pixel marked 3 can change its owner later, in blocks_under_units.
constexpr uint8_t kHiddenMark = 1, kSpriteMark = 2, kUnderMark = 3;

// The top layer for the marks: a background the scene renderer took over
// counts as map layer 0; 255 none.
int mark_layer(const uint8_t* codes, size_t i) {
  // The test for 255 has to come before the mask, because 255 & 15 is 15 and the "none" value
  // would be lost.
  if (g_pixel_layers != nullptr) return g_pixel_layers[i] == 255 ? 255 : (g_pixel_layers[i] & 15);
  if (codes[i] == 255) return 255;
  const int low = codes[i] & 15;
  if (low < 4 && (g_frame_capture.layer_mask >> low & 1)) return 0;
  return low;
}
// Accepts the four backgrounds and pixels with no layer at all; layer 4, the sprites, is refused.
bool map_or_none(int layer) { return layer <= 3 || layer == 255; }

// Depth of one pixel as depth_at returns it; surface 0 means there is no depth to compare, and the
// growth stops there.
struct Depth {
  int32_t xz, y;
  uint8_t surface;
};

bool is_unit_block(size_t j, size_t n) {
  // Owners are stored in a byte as block number + 1, with 0 for none. Block 254 gives 255, the
  // last value that fits; block 255 would wrap to 0.
  if (j >= n || j >= 255) return false;
  const SceneBlock& b = g_scene_blocks[j];
  return g_block_places[j].casts && !b.is_prop && !b.per_pixel_depth && !b.is_overlay && !b.has_card;
}

}  // namespace

// Works in two steps that share group.pixels. The first marks a small patch around each hidden
// pixel and appends the new pixels to the list; the second uses the same list as the stack of a
// flood fill through whatever stands in front of the unit. Marks already set are kept, so the
// earlier group wins a contested pixel.
void over_grow_blocks(const uint8_t* codes, int W, int H) {
  const size_t frame = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  if (g_body_groups.empty() || g_layer_under_mark.size() != frame || g_layer_under_owner.size() != frame ||
      codes == nullptr || g_layer_surface.size() != frame) {
    return;
  }
  // Seeds: 7 x 7 around every hidden body pixel.
  for (BodyGroup& group : g_body_groups) {
    // The count is taken before the loop because the body appends to the same vector. With a live
    // size the patches would seed further patches and spread three pixels at a time without any
    // depth test.
    const size_t seeds = group.pixels.size();
    const uint8_t owner = static_cast<uint8_t>(group.block + 1);
    for (size_t s = 0; s < seeds; ++s) {
      const int x = static_cast<int>(group.pixels[s] % static_cast<uint32_t>(W));
      const int y = static_cast<int>(group.pixels[s] / static_cast<uint32_t>(W));
      for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
          const int px = x + dx, py = y + dy;
          if (px < 0 || px >= W || py < 0 || py >= H) continue;
          const size_t q = static_cast<size_t>(py) * static_cast<size_t>(W) + static_cast<size_t>(px);
          // Seeds need a surface and a map or empty top layer, but no depth comparison with the
          // unit; that test belongs to the growth below.
          if (g_layer_under_mark[q] != 0 || !map_or_none(mark_layer(codes, q)) || g_layer_surface[q] == 0) continue;
          g_layer_under_mark[q] = kHiddenMark;
          g_layer_under_owner[q] = owner;
          g_under_marks_present = true;
          group.pixels.push_back(static_cast<uint32_t>(q));
        }
      }
    }
  }
  static EnvOnce<bool> grow_all;
  const int map = scene_map_id();
  // On these three maps the work ends with the seeds unless the switch is on; the seed marks stay
  // in place.
  if (!grow_all.get([] { return env_switch("ZAN_OVER_GROW_ALL", EnvSwitch::OnWhenSet); }) &&
      (map == 59 || map == 60 || map == 61)) {
    return;
  }
  if (g_layer_xz.size() != frame || g_layer_y.size() != frame) return;
  // The ground layers are used only when all of them match the frame; otherwise depth_at falls
  // back to the scene layers for every pixel.
  const bool lifted = g_layer_lift.size() == frame && g_layer_ground_xz.size() == frame &&
                      g_layer_ground_y.size() == frame && g_layer_ground_surface.size() == frame;
  const bool blobs = g_layer_blob.size() == frame;
  const size_t blocks = g_scene_blocks.size();
  const auto depth_at = [&](size_t q) -> Depth {
    if (lifted && g_layer_lift[q] != 0) {
      // The lift layer holds block number + 1, so a value of 5 is block 4. A value beyond the
      // block store skips the lookup and takes the ground depth.
      const size_t t = g_layer_lift[q];
      // Walls and props keep their own depth; a lifted body shows the ground.
      if (t <= blocks && (g_scene_blocks[t - 1].per_pixel_depth || g_scene_blocks[t - 1].is_prop)) {
        return {g_layer_xz[q], g_layer_y[q], g_layer_surface[q]};
      }
      return {g_layer_ground_xz[q], g_layer_ground_y[q], g_layer_ground_surface[q]};
    }
    return {g_layer_xz[q], g_layer_y[q], g_layer_surface[q]};
  };
  for (BodyGroup& group : g_body_groups) {
    const uint8_t owner = static_cast<uint8_t>(group.block + 1);
    std::vector<uint32_t>& stack = group.pixels;
    // A pixel is pushed only when its mark changes from 0, so it enters the stack once at most and
    // the fill ends. The group's pixel list is empty afterwards.
    while (!stack.empty()) {
      const uint32_t p = stack.back();
      stack.pop_back();
      const int x = static_cast<int>(p % static_cast<uint32_t>(W)), y = static_cast<int>(p / static_cast<uint32_t>(W));
      static constexpr int kSteps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& step : kSteps) {
        const int nx = x + step[0], ny = y + step[1];
        if (nx < group.min_x || nx > group.max_x || ny < group.min_y || ny > group.max_y) continue;
        if (nx < 0 || nx >= W || ny < 0 || ny >= H) continue;
        const size_t q = static_cast<size_t>(ny) * static_cast<size_t>(W) + static_cast<size_t>(nx);
        if (g_layer_under_mark[q] != 0) continue;
        const Depth d = depth_at(q);
        // The pixel must lie strictly in front of the unit and more than 4 above its height. For a
        // unit at xz 100 and height 20, a pixel at xz 101 and y 25 passes, while y 24 does not.
        if (d.surface == 0 || d.xz <= group.xz || d.y <= group.height + 4) continue;
        const int layer = mark_layer(codes, q);
        uint8_t mark = 0;
        if (map_or_none(layer)) {
          mark = kUnderMark;
        } else if (layer == 4 && blobs) {
          // The cast turns 0xFFFF into -1, which the range check then rejects before the part
          // table is indexed.
          const int part = static_cast<int16_t>(g_layer_blob[q]);
          if (part >= 0 && part < g_blob_count && g_oam_parts[static_cast<size_t>(part)].owner == group.owner) {
            mark = kSpriteMark;
          }
        }
        // A pixel that gets no mark is not pushed either, so other units' sprites act as borders
        // the fill can't cross.
        if (mark == 0) continue;
        g_layer_under_mark[q] = mark;
        g_layer_under_owner[q] = owner;
        g_under_marks_present = true;
        stack.push_back(static_cast<uint32_t>(q));
      }
    }
  }
}

// Adds marks from the block list instead of growing from hidden pixels: first lifted props and
// walls, then plain terrain, each tested against the units' grown boxes. It respects marks that
// are already there, except that a nearer unit may take over a pixel marked 3.
void blocks_under_units(const uint8_t* codes, int W, int H, bool props_lifted, bool walls_lifted) {
  const size_t frame = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  if (frame == 0 || codes == nullptr || g_layer_lift.size() != frame || g_layer_under_mark.size() != frame ||
      g_layer_under_owner.size() != frame) {
    return;
  }
  const bool layers = g_layer_xz.size() == frame && g_layer_y.size() == frame && g_layer_surface.size() == frame;
  const size_t n = std::min(g_scene_blocks.size(), g_block_places.size());
  struct Rect {
    int x0, y0, x1, y1;  // inclusive, clamped to the frame
  };
  // For example, a block at x 20 with width 32 gives columns 0 to 115: 20 - 64 is clamped to 0,
  // and 20 + 32 - 1 + 64 is 115.
  const auto grown = [W, H](const SceneBlock& b) {
    return Rect{std::max(b.x - 64, 0), std::max(b.y - 64, 0), std::min(b.x + b.w - 1 + 64, W - 1),
                std::min(b.y + b.h - 1 + 64, H - 1)};
  };
  // These switches work in reverse: turning one on disables its pass. The props switch also
  // disables the walls, since walls_under requires art_under.
  static EnvOnce<bool> props_off, walls_off, terrain_off;
  // Lifted map art in front of a unit goes under its card.
  const bool art_under =
      layers && !props_off.get([] { return env_switch("ZAN_PROPS_UNDER_UNITS", EnvSwitch::OnWhenSet); });
  const bool walls_under =
      art_under && walls_lifted && !walls_off.get([] { return env_switch("ZAN_WALLS_UNDER_UNITS", EnvSwitch::OnWhenSet); });
  // Terrain in front of a unit, while the camera is turned away from the
  // flat view (straight on, the flat picture already shows it right).
  bool terrain_under = layers && !terrain_off.get([] { return env_switch("ZAN_TERRAIN_UNDER_UNITS", EnvSwitch::OnWhenSet); });
  if (terrain_under) {
    const CameraSnapCalls& snap = camera_snap_calls();
    terrain_under =
        std::fabs(snap.look_angle(false)) + std::fabs(snap.look_angle(true)) > 0.01f || snap.strike_blend() > 0.0f;
  }
  if (!art_under && !terrain_under) return;
  // The unit blocks and their grown boxes, once for every chunk.
  struct Unit {
    size_t index;
    Rect box;
  };
  static thread_local std::vector<Unit> units;
  units.clear();
  units.reserve(255);  // at most 255 blocks are units: no allocation after the first call
  for (size_t j = 0; j < n; ++j)
    if (is_unit_block(j, n)) units.push_back(Unit{j, grown(g_scene_blocks[j])});
  if (units.empty()) return;
  // The chunks must go through this pointer. A thread_local vector named inside the lambda would
  // mean the running thread's own instance, not the one filled here.
  const Unit* unit_list = units.data();
  const size_t unit_count = units.size();
  const SceneBlock* blocks = g_scene_blocks.data();
  // Lift values are bytes holding block number + 1, so blocks past the first 255 can't be named
  // there.
  const size_t block_total = std::min<size_t>(g_scene_blocks.size(), 255);
  const BlockPlace* places = g_block_places.data();
  const uint8_t* lift = g_layer_lift.data();
  // The null case is never dereferenced, because both passes require layers and the function has
  // returned if neither is on.
  const int32_t* xz = layers ? g_layer_xz.data() : nullptr;
  const int32_t* ys = layers ? g_layer_y.data() : nullptr;
  const uint8_t* surface = layers ? g_layer_surface.data() : nullptr;
  uint8_t* marks = g_layer_under_mark.data();
  uint8_t* owners = g_layer_under_owner.data();
  // A pixel's marks depend on its own bytes and the blocks only, and each
  // pixel meets the blocks in the same order whatever rows a chunk holds:
  // chunks of rows run on the lanes, both passes each.
  std::atomic<bool> any{false};
  const auto rows = [&](int, int row0, int row_end) {
    bool marked = false;
    // Here o is the unit's block number + 1, the form in which owners are stored.
    const auto mark = [&](size_t p, size_t o) {
      uint8_t& m = marks[p];
      uint8_t& owner = owners[p];
      if (m == 0) {
        m = kUnderMark;
        owner = static_cast<uint8_t>(o);
        marked = true;
        return;
      }
      if (m != kUnderMark) return;
      const size_t q = owner;
      // The nearer unit keeps a contested pixel.
      if (q >= 1 && q <= n && places[q - 1].casts && blocks[q - 1].xz < blocks[o - 1].xz) {
        owner = static_cast<uint8_t>(o);
      }
    };
    const int last_row = row_end - 1;
    if (art_under) {
      for (size_t i = 0; i < block_total; ++i) {
        const SceneBlock& art = blocks[i];
        // Wall is decided first, so a block that is both wall and prop is treated as a prop only
        // while walls are off.
        const bool wall = art.per_pixel_depth && walls_under;
        const bool prop = !wall && art.is_prop && props_lifted;
        if (!wall && !prop) continue;
        // Clamping to the chunk's rows keeps each chunk writing only its own part of the mark and
        // owner layers, so no locking is needed.
        const Rect a{std::max(art.x, 0), std::max(art.y, row0), std::min(art.x + art.w - 1, W - 1),
                     std::min(art.y + art.h - 1, last_row)};
        if (a.y0 > a.y1) continue;
        const uint8_t mark_value = static_cast<uint8_t>(i + 1);
        for (size_t k = 0; k < unit_count; ++k) {
          const size_t j = unit_list[k].index;
          const SceneBlock& unit = blocks[j];
          // Props are compared as a whole block, with spire_size added to their depth: a prop at
          // xz 100 with size 16 covers a unit at 115 but not one at 116. Walls are compared pixel
          // by pixel below.
          if (prop && !(unit.xz < art.xz + art.spire_size)) continue;
          const Rect& u = unit_list[k].box;
          const int x0 = std::max(a.x0, u.x0), x1 = std::min(a.x1, u.x1);
          const int y0 = std::max(a.y0, u.y0), y1 = std::min(a.y1, u.y1);
          for (int y = y0; y <= y1; ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(W);
            for (size_t p = row + static_cast<size_t>(x0), end = row + static_cast<size_t>(x1) + 1; p < end; ++p) {
              if (lift[p] != mark_value) continue;
              if (wall && (xz[p] <= unit.xz || ys[p] <= unit.height + 4)) continue;
              mark(p, j + 1);
            }
          }
        }
      }
    }
    if (terrain_under) {
      for (size_t k = 0; k < unit_count; ++k) {
        const size_t i = unit_list[k].index;
        const SceneBlock& unit = blocks[i];
        const Rect& u = unit_list[k].box;
        const int left = unit.x, right = unit.x + unit.w - 1, top = unit.y, bottom = unit.y + unit.h - 1;
        for (int y = std::max(u.y0, row0); y <= std::min(u.y1, last_row); ++y) {
          for (int x = u.x0; x <= u.x1; ++x) {
            const size_t p = static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x);
            // Lifted pixels are left to the art pass above; this one handles only map pixels still
            // in the flat layers.
            if (lift[p] != 0 || surface[p] == 0) continue;
            const int32_t d = xz[p] - unit.xz;
            if (d < 1 || ys[p] <= unit.height + 4) continue;
            // Distance in pixels to the unit's ungrown rectangle, taken as the larger of the two
            // axes, and 0 inside it.
            const int outside = std::max({left - x, x - right, top - y, y - bottom, 0});
            // The allowed reach grows with the depth gap: d of 1 gives 8 pixels and d of 40 gives
            // 10 + 8 = 18. From d of 224 the reach is 64 and the grown box becomes the limit.
            if (outside > (d >> 2) + 8) continue;
            if (!map_or_none(mark_layer(codes, p))) continue;
            mark(p, i + 1);
          }
        }
      }
    }
    if (marked) any.store(true, std::memory_order_relaxed);
  };
  // The lambda holds references to locals of this function, so the call must not return before all
  // rows are done. The shared flag is then written once, on the calling thread.
  row_pool_for(H, row_pool_chunk(), rows);
  if (any.load(std::memory_order_relaxed)) g_under_marks_present = true;
}

}  // namespace zan
