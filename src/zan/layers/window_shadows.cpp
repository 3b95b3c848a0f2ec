// Units and other lifted blocks standing in window light darken its pools,
// and so do the over faces of the map's built-in model where they block
// the light.
#include <algorithm>
#include <cmath>

#include "runtime/env.h"
#include "zan/layers/prop_shadows.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/far_share.h"
#include "zan/lift/props_and_walls.h"
#include "zan/lift/window_light.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace {

// Blur growth per step along the light ray. In the over-face pass a pixel 10 steps from the plane
// gets a radius of 10 * 0.09 + 0.5 = 1.4 pixels by default.
float window_soft() {
  static EnvOnce<float> k;
  return k.get([] { return static_cast<float>(env_double("ZAN_WINDOW_SHADOW_SOFT", 0.09)); });
}

// shade holds the strongest shadow found for each frame pixel, and touched lists the pixels where
// it isn't 0, so applying and resetting visit just those.
struct Scratch {
  std::vector<uint8_t> shade;  // 0 between calls
  std::vector<uint32_t> touched;
  std::vector<ShadowPixel> cast;
};
Scratch& scratch() {
  static thread_local Scratch s;
  return s;
}

}  // namespace

// Collects shadows from blocks and then from over faces in the scratch plane, and darkens target
// once at the end. A target that isn't W x H is left alone.
void window_shadows(std::vector<uint8_t>& target, float dx, float dz, float slope, int W, int H, int c0, int r0, int c1,
                    int r1) {
  if (W <= 0 || H <= 0) return;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (target.size() != n) return;
  Scratch& s = scratch();
  // Zeroed in full on a size change alone; at an unchanged size this relies on the last step
  // having put every touched pixel back to 0.
  if (s.shade.size() != n) s.shade.assign(n, 0);
  s.touched.clear();
  // Overlapping shadows take the maximum, not the sum, so two casters over one pixel don't darken
  // it twice. A pixel enters touched on its first value above 0, hence once.
  auto shade_at = [&s](size_t i, uint8_t value) {
    uint8_t& v = s.shade[i];
    if (v >= value) return;
    if (v == 0) s.touched.push_back(static_cast<uint32_t>(i));
    v = value;
  };

  // 1. Blocks.
  const float k = window_soft();
  // Without a lift layer of this frame's size the visibility test is skipped and blocks cast
  // whether or not they show.
  const bool lift_sized = g_layer_lift.size() == n;
  const int32_t columns = g_block_atlas_columns;
  const size_t blocks = std::min(g_block_places.size(), g_scene_blocks.size());
  for (size_t i = 0; i < blocks && columns > 0; ++i) {
    const BlockPlace& place = g_block_places[i];
    const SceneBlock& block = g_scene_blocks[i];
    if (!place.casts || block.hidden) continue;
    if (lift_sized && !block_shows_in_lift(i, block, W, H)) continue;
    s.cast.clear();
    place.cast_block_shadow(block, (block.slot % columns) * 32, (block.slot / columns) * 32, dx, dz, slope, k, false, W,
                            H, c0, r0, c1, r1, s.cast, 0.0f);
    for (ShadowPixel p : s.cast) {
      const size_t at = shadow_index(p);
      if (at >= n) continue;
      // Clamped before the narrowing, which would otherwise wrap: alpha 200 with a place alpha of
      // 0.5 gives 100.
      const long v = std::lround(static_cast<float>(shadow_alpha(p)) * place.alpha);
      shade_at(at, static_cast<uint8_t>(std::clamp<long>(v, 0, 255)));
    }
  }

  // 2. The model's over faces: the model pass marks their pixels in its over
  // mask (sized to the frame only on frames it drew them); a pool pixel whose
  // ray to the light crosses their plane where the mask is set lies in their
  // shadow.
  const std::vector<uint8_t>& over = g_model_over_mask;
  float normal[3] = {0.0f, 0.0f, 0.0f}, offset = 0.0f;
  if (over.size() == n && g_layer_wx.size() == n && g_layer_wz.size() == n && g_layer_y.size() == n &&
      g_layer_covered.size() == n && prop_shadow_calls().model_shadow_plane(normal, &offset)) {
    // How fast n . p changes along the ray (dx, slope, dz). Near 0 the ray runs parallel to the
    // plane and the division below would blow up.
    const float denominator = normal[0] * dx + normal[1] * slope + normal[2] * dz;
    if (std::fabs(denominator) > 1e-4f) {
      for (int row = 0; row < H; ++row) {
        for (int col = 0; col < W; ++col) {
          const size_t i = static_cast<size_t>(row) * static_cast<size_t>(W) + static_cast<size_t>(col);
          // Skips pixels with no light to take away, pixels with no surface, and the over faces'
          // own pixels.
          if (target[i] == 0 || g_layer_covered[i] == 0 || over[i] != 0) continue;
          const float px = g_layer_wx[i], py = static_cast<float>(g_layer_y[i]), pz = g_layer_wz[i];
          // Solves n . (p + t * d) = offset. With normal (0, 1, 0), offset 64, slope 2 and a point
          // at y 0, t is 64 / 2 = 32.
          const float t = (offset - (normal[0] * px + normal[1] * py + normal[2] * pz)) / denominator;
          // Drops planes behind the point or within one step of it; written negated so that a NaN
          // is dropped too.
          if (!(t > 1.0f)) continue;
          const float r = std::min(t * k + 0.5f, 4.0f);
          const float qx = px + dx * t, qy = py + slope * t, qz = pz + dz * t;
          // Projects the crossing point back to the frame: x 100, y 40, z 20 lands at column 40,
          // row 10, before the offsets are added.
          const float j = (qx - qz) * 0.5f + static_cast<float>(c0 + c1);
          const float l = (qx + qz) * 0.25f - qy * 0.5f + static_cast<float>(r0 + r1);
          const float points[5][2] = {{j, l}, {j - r, l}, {j + r, l}, {j, l - r}, {j, l + r}};
          int count = 0;
          for (const auto& pt : points) {
            const int sc = static_cast<int>(std::floor(pt[0])), sr = static_cast<int>(std::floor(pt[1]));
            if (sc < 0 || sc >= W || sr < 0 || sr >= H) continue;
            count += over[static_cast<size_t>(sr) * static_cast<size_t>(W) + static_cast<size_t>(sc)] != 0;
          }
          // Five hits make 255, full shadow; two make 102, which takes away 40 percent.
          if (count > 0) shade_at(i, static_cast<uint8_t>(51 * count));
        }
      }
    }
  }

  // 3. Apply.
  for (uint32_t i : s.touched) {
    uint8_t& v = target[i];
    // A pool value of 200 under shade 102 becomes 0.6 * 200 = 120.
    if (v != 0)
      v = static_cast<uint8_t>(std::clamp<long>(
          std::lround((1.0f - static_cast<float>(s.shade[i]) / 255.0f) * static_cast<float>(v)), 0, 255));
    // Reset even where target is 0, or the next call would start with an old shadow here.
    s.shade[i] = 0;
  }
  s.touched.clear();
}

// Shadows the window pool in place along the scene's light, then the second window layer along the
// own light's direction and slope.
void window_sun_shadows(int W, int H, int c0, int r0, int c1, int r1) {
  const PropShadowCalls& calls = prop_shadow_calls();
  if (!calls.window_shadows_on() || W <= 0 || H <= 0) return;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (g_window_light_present && g_layer_window_pool.size() == n) {
    float dx = 0.0f, dz = 0.0f;
    calls.shadow_direction(&dx, &dz);
    window_shadows(g_layer_window_pool, dx, dz, calls.shadow_slope(), W, H, c0, r0, c1, r1);
  }
  if (!g_own_light_on || !g_own_light_present) return;
  const int map = calls.scene_map_id();
  // The sign test must come before the cast, which would turn -1 into a huge map number.
  if (g_layer_window_shadow2.size() == n && map >= 0 &&
      map_setting(MapSettingKey::window_unit_shadows, static_cast<unsigned>(map))) {
    // The shadows go into a copy, so g_layer_window_shadow2 itself stays unshadowed.
    g_layer_window_shadow2_copy = g_layer_window_shadow2;
    window_shadows(g_layer_window_shadow2_copy, g_own_light_dir[0], g_own_light_dir[1], g_own_light_slope, W, H, c0, r0,
                   c1, r1);
  }
}

}  // namespace zan
