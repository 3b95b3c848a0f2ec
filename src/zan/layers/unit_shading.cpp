// The units' occlusion disc, their glow near fires and torches, and the
// covered band of six maps.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/env.h"
#include "zan/layers/prop_shadows.h"
#include "zan/layers/shade.h"
#include "zan/lift/lamps.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"

namespace zan {

// Read by `cover_shade`, which applies the rows whose map matches the current one. The rows differ
// only in their first number. A row needs z_max above z_min, because the fade divides by their
// difference.
const CoverShade kCoverShades[6] = {
    {21, 152, 290, 31, 120, 84, 0.3f, 1.0f},  {22, 152, 290, 31, 120, 84, 0.3f, 1.0f},
    {23, 152, 290, 31, 120, 84, 0.3f, 1.0f},  {24, 152, 290, 31, 120, 84, 0.3f, 1.0f},
    {25, 152, 290, 31, 120, 84, 0.3f, 1.0f},  {114, 152, 290, 31, 120, 84, 0.3f, 1.0f},
};

namespace {

// Squares a little above 18^2, and above each glow reach and halo squared:
// a squared distance beyond one is surely beyond the radius however the
// exact distance rounds, so the pixel can skip it.
constexpr float kDiscOuter2 = 18.0f * 18.0f * 1.001f;
// A radius of 10 gives 100.1. Without a positive radius the result is -1, which any squared
// distance exceeds, so the source is skipped without a separate test.
inline float outer_square(float radius) { return radius > 0.0f ? radius * radius * 1.001f : -1.0f; }

// A glow source as every unit pixel tests it: its halo centre on the
// screen is the same for all of them.
struct GlowTest {
  // Squared limits from `outer_square`, -1 where the source has no reach or halo. They only rule
  // pixels out; the exact distance still decides near the edge.
  float reach2, halo2;
  float sx, sy;
};

}  // namespace

// Darkens the light layer in a disc of 18 world units round each casting unit's foot. It
// multiplies what the layer already holds, so that light must be filled in first, and a second run
// on the same layer would darken it again.
void unit_ao(int W, int H, int c0, int r0, int c1, int r1) {
  const PropShadowCalls& calls = prop_shadow_calls();
  const float a = calls.knob_ao();
  if (!unit_shadows_on() || !(a > 0.0f) || g_block_places.empty() || W <= 0 || H <= 0) return;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (g_layer_ao.size() != n) return;
  // Without all three layers at full size, every pixel is treated as uncovered ground at height 0.
  const bool covered_sized = g_layer_covered.size() == n && g_layer_y.size() == n && g_layer_xz.size() == n;
  const bool faces = g_layer_face.size() == n;
  const bool props = g_layer_prop.size() == n;
  // Each pixel meets the places in the same order whatever rows a chunk
  // holds, and reads and writes its own bytes only: chunks of rows run on
  // the lanes.
  const auto rows = [&](int, int first_row, int end_row) {
    for (const BlockPlace& place : g_block_places) {
      if (!place.casts || place.upper_piece || place.aloft_no_ground) continue;
      const int x = place.world_x, z = place.world_z, foot = place.ground_y;
      // The row and, further down, the column `m` of the foot. A disc of 18 units reaches about
      // 6.4 rows and 12.7 columns from it, so the box of 10 by 19 leaves room for rounding and the
      // allowed height difference.
      const int t = (x + z) / 4 + r0 + r1 - foot / 2;
      const int row0 = std::max(t - 10, first_row), row1 = std::min(t + 10, end_row - 1);
      if (row0 > row1) continue;
      bool by_fire = false;
      for (const std::array<int32_t, 2>& spot : g_fire_points)
        by_fire = by_fire || (std::abs(place.world_x - spot[0]) <= 40 && std::abs(place.world_z - spot[1]) <= 40);
      // A unit within 40 units of a fire point on both axes gets no disc at all.
      if (by_fire) continue;
      const int m = (x - z) / 2 + c0 + c1;
      for (int row = row0; row <= row1; ++row) {
        for (int col = std::max(m - 19, 0); col <= std::min(m + 19, W - 1); ++col) {
          const size_t i = static_cast<size_t>(row) * static_cast<size_t>(W) + static_cast<size_t>(col);
          const bool covered = covered_sized && g_layer_covered[i] != 0;
          int height = 0;
          if (covered) {
            // Walls take no disc; only pixels with face 0, the tops, go on.
            if (faces && g_layer_face[i] != 0) continue;
            height = g_layer_y[i];
          }
          // Keeps the disc on the surface the unit stands on, so it doesn't spill onto a ledge
          // above or the floor below.
          if (std::abs(height - foot) > 2) continue;
          if (props && g_layer_prop[i] != kLayerNoProp) continue;
          const float e = 2.0f * static_cast<float>(col - c0 - c1);
          // x + z of the pixel: taken from the layer where terrain covers it, else from the row
          // alone, which holds for height 0. Together with `e`, which is x - z, it gives the world
          // position.
          const float d = covered ? static_cast<float>(g_layer_xz[i]) : 4.0f * static_cast<float>(row - r0 - r1);
          const float px = (d + e) * 0.5f, pz = (d - e) * 0.5f;
          const float dx = static_cast<float>(x) - px, dz = static_cast<float>(z) - pz;
          // Most of the box lies outside the disc: a squared test with room
          // for rounding skips the exact distance there.
          if (dx * dx + dz * dz > kDiscOuter2) continue;
          const float r = std::hypot(dx, dz);
          if (!(r < 18.0f)) continue;
          // Strongest at the foot and capped at 0.7. With a = 0.5 and r = 9 it is 0.7 * 0.5^0.7,
          // about 0.43, so at alpha 1 a light of 200 becomes 114. Overlapping discs multiply.
          const float f = std::min(1.4f * a * std::pow(1.0f - r / 18.0f, 0.7f), 0.7f);
          g_layer_ao[i] = static_cast<uint8_t>(std::clamp<long>(
              std::lround(static_cast<float>(g_layer_ao[i]) * (1.0f - f * place.alpha)), 0, 255));
        }
      }
    }
  };
  row_pool_for(H, row_pool_chunk(), rows);
}

void unit_glow(int W, int H, int c0, int r0, int c1, int r1) {
  const PropShadowCalls& calls = prop_shadow_calls();
  // Cleared before the early returns, which leave the glow layers as they were; this flag tells
  // whether the current run lit anything.
  g_units_glow_any = false;
  if (g_glow_sources.empty() || !(calls.knob_glow() > 0.0f) || W <= 0 || H <= 0) return;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (g_layer_lift.size() != n) return;
  g_layer_unit_glow.assign(n, 0);
  g_layer_unit_glow_colour.assign(n, 0);
  static thread_local std::vector<GlowTest> tests;
  tests.resize(g_glow_sources.size());
  for (size_t k = 0; k < g_glow_sources.size(); ++k) {
    const GlowSource& s = g_glow_sources[k];
    GlowTest& t = tests[k];
    t.reach2 = outer_square(s.reach);
    t.halo2 = s.halo > 0.0f ? outer_square(s.halo) : -1.0f;
    // Projects the source to the screen once: x - z sets the column, while x + z and the height
    // set the row.
    t.sx = (s.x - s.z) / 2.0f + static_cast<float>(c0 + c1);
    t.sy = (s.x + s.z) / 4.0f - s.y / 2.0f + static_cast<float>(r0 + r1);
  }
  const size_t sources = g_glow_sources.size();
  // Places and scene blocks are matched by index, so only the length both lists share is used.
  const size_t blocks = std::min(g_block_places.size(), g_scene_blocks.size());
  for (size_t i = 0; i < blocks; ++i) {
    const BlockPlace& place = g_block_places[i];
    if (!place.casts) continue;
    const SceneBlock& block = g_scene_blocks[i];
    const uint8_t mark = static_cast<uint8_t>(i + 1);
    for (int row = std::max(block.y, 0); row < std::min(block.y + block.h, H); ++row) {
      for (int col = std::max(block.x, 0); col < std::min(block.x + block.w, W); ++col) {
        const size_t p = static_cast<size_t>(row) * static_cast<size_t>(W) + static_cast<size_t>(col);
        // Within the block's rectangle only pixels carrying its own mark, index plus one, are lit.
        if (g_layer_lift[p] != mark) continue;
        // Treats the unit as an upright plane facing the viewer. Ten columns right of the foot
        // means x + 10 and z - 10, and each row upward adds 2 to the height.
        const float b = static_cast<float>(col - c0) + 0.5f - place.foot_x;
        const float h = (place.foot_y - static_cast<float>(row - r0) - 0.5f) * 2.0f + static_cast<float>(place.base_y) + 8.0f;
        const float wx = static_cast<float>(place.world_x) + b, wz = static_cast<float>(place.world_z) - b;
        long sum = 0, best = 0;
        uint8_t colour = 0;
        for (size_t k = 0; k < sources; ++k) {
          const GlowSource& s = g_glow_sources[k];
          const GlowTest& t = tests[k];
          const float d2 = (wx - s.x) * (wx - s.x) + (h - s.y) * (h - s.y) + (wz - s.z) * (wz - s.z);
          long v = 0;
          if (!(d2 > t.reach2)) {
            const float g = std::sqrt(d2);
            // Falls off linearly in world space: power 1 at half the reach gives 255 * 0.8 * 0.5 =
            // 102.
            if (g < s.reach) v = std::lround(255.0f * s.power * 0.8f * (1.0f - g / s.reach));
          }
          if (s.halo > 0.0f) {
            const float hx = static_cast<float>(col) + 0.5f - t.sx, hy = static_cast<float>(row) + 0.5f - t.sy;
            if (!(hx * hx + hy * hy > t.halo2)) {
              // The halo is measured on the screen, ignores power and fades with the square:
              // halfway out it adds 64, for 166 together with the 102 above.
              const float q = std::hypot(hx, hy) / s.halo;
              if (q < 1.0f) v += std::lround(255.0f * (1.0f - q) * (1.0f - q));
            }
          }
          if (v < 1) continue;
          sum += v;
          // The pixel takes the colour of its strongest source; on a tie the earlier one in the
          // list keeps it.
          if (v > best) {
            best = v;
            colour = static_cast<uint8_t>(s.lamp);
          }
        }
        if (sum > 0) {
          g_layer_unit_glow[p] = static_cast<uint8_t>(std::min<long>(sum, 255));
          g_layer_unit_glow_colour[p] = colour;
          g_units_glow_any = true;
        }
      }
    }
  }
}

// Scales the light inside a box of world space on the listed maps. As it multiplies the values
// already there, it has to run after they are set and only once per filling.
void cover_shade(int W, int H, int c0, int c1) {
  const PropShadowCalls& calls = prop_shadow_calls();
  static EnvOnce<bool> off;
  if (off.get([] { return env_switch("ZAN_NO_COVER_SHADE", EnvSwitch::OnWhenSet); })) return;
  if (W <= 0 || H <= 0) return;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (g_layer_ao.size() != n || g_layer_xz.size() != n || g_layer_y.size() != n) return;
  const int map = calls.scene_map_id();
  const bool covered_sized = g_layer_covered.size() == n;
  for (const CoverShade& band : kCoverShades) {
    if (band.map != map) continue;
    for (int row = 0; row < H; ++row) {
      for (int col = 0; col < W; ++col) {
        const size_t i = static_cast<size_t>(row) * static_cast<size_t>(W) + static_cast<size_t>(col);
        if (covered_sized && g_layer_covered[i] == 0) continue;
        // Pixels above the row's height limit keep their light even when they lie inside the box.
        if (static_cast<float>(g_layer_y[i]) > band.height_limit) continue;
        const float e = 2.0f * static_cast<float>(col - c0 - c1), d = static_cast<float>(g_layer_xz[i]);
        const float x = (d + e) * 0.5f, z = (d - e) * 0.5f;
        if (x < band.x_min || x > band.x_max || z < band.z_min || z > band.z_max) continue;
        const float t = std::clamp((z - band.z_min) / (band.z_max - band.z_min), 0.0f, 1.0f);
        // A smooth step between the two shades, flat at both ends: t = 0.25 goes only 0.156 of the
        // way. Midway between 0.3 and 1.0 the factor is 0.65, so a light of 200 becomes 130.
        const float factor = t * t * (3.0f - 2.0f * t) * (band.shade_z_max - band.shade_z_min) + band.shade_z_min;
        g_layer_ao[i] = static_cast<uint8_t>(std::clamp<long>(std::lround(factor * static_cast<float>(g_layer_ao[i])), 0, 255));
      }
    }
  }
}

}  // namespace zan
