// Ice: a pale tint, a slow glint, rare twinkles, the reflection of what
// stands above the ice and of the sky, and the mirror image of falling
// flakes. Lifted walls that carry ice get the same look in the block atlas.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/reflect.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Ice pixels are recoloured from a snapshot of the picture, so the result does not depend on the
// order in which rows run. ice_effect fills an IceJob from the switches and the scene, takes the
// snapshot, measures the sky rows and traces the rays, and only then runs ice_colour over the ice
// and over lifted walls in the atlas. Flake reflections come last because they blend over finished
// ice. The snapshot and the sky rows are shared buffers, so two calls must not overlap.
struct IceSwitches {
  float p[3] = {1.0f, 1.0f, 1.0f};        // tint and glint, reflection, sparkle
  float sky[3] = {1.0f, 1.1f, 0.35f};     // sky strength, sky gain, own-brightness weight
  bool no_fade = false;
  bool no_flakes = false;
  bool range_effects = false;
};

// Short or partly readable text changes just the leading values: "0.5" replaces out[0] and keeps
// the other two defaults, because sscanf reports how many numbers it converted.
void read_triple(const char* name, float out[3]) {
  const char* v = env_text(name);
  if (!v) return;
  float r[3] = {out[0], out[1], out[2]};
  const int got = std::sscanf(v, "%f,%f,%f", &r[0], &r[1], &r[2]);
  for (int i = 0; i < got && i < 3; ++i) out[i] = r[i];
}

const IceSwitches& ice_switches() {
  static EnvOnce<IceSwitches> once;
  return once.get([] {
    IceSwitches s;
    read_triple("ZAN_ICE", s.p);
    read_triple("ZAN_ICE_SKY", s.sky);
    s.no_fade = env_switch("ZAN_ICE_NO_FADE", EnvSwitch::OnWhenSet);
    s.no_flakes = env_switch("ZAN_ICE_NO_FLAKES", EnvSwitch::OnWhenSet);
    s.range_effects = env_switch("ZAN_RANGE_EFFECTS", EnvSwitch::OnWhenSet);
    return s;
  });
}

std::vector<uint8_t> g_ice_copy;
std::vector<float> g_ice_sky_rows;  // R, G, B a row; -1 not measured

// Filled before the rows start and only read while they run. When reflection and sky are both off,
// hits stays null and b stays 0, and ice_colour skips the whole ray step.
struct IceJob {
  const ScenePixels* s;
  const uint8_t* copy;
  const RayHit* hits;  // null without rays
  int32_t width, height, b;
  float P1, P2, P3, S, Gs, Kb;
  float fade, white, t;
};

// The pixel layers decide alone when they are present; the surface is asked only without them.
// With neither layer no pixel counts as sky.
bool sky_pixel(const ScenePixels& s, size_t q) {
  if (s.pixel_layers) return (s.pixel_layers[q] & 15) == 5;
  return s.surface && s.surface[q] == 0;
}

// The ice colour of picture position (x, y) from start colour `in`.
void ice_colour(const IceJob& j, int32_t x, int32_t y, const uint8_t* in, uint8_t* out) {
  const ScenePixels& s = *j.s;
  const size_t p = static_cast<size_t>(y) * j.width + x;
  float C[3] = {static_cast<float>(in[0]), static_cast<float>(in[1]), static_cast<float>(in[2])};
  const float c = static_cast<float>(x - s.kx - s.ox);
  const float xz = s.xz ? static_cast<float>(s.xz[p]) : 0.0f;
  // The glint and the sparkle are laid out in u and v instead of screen columns and rows. With xz
  // = 100 and c = 10, u is 60 and v is 40.
  const float u = (xz + 2.0f * c) * 0.5f, v = (xz - 2.0f * c) * 0.5f;
  // 2. Reflection weight and the sky.
  float l = 0.0f;
  const uint8_t* hit = nullptr;
  if (j.hits) {
    const RayHit& r = j.hits[ray_entry(j.width, x, y, j.b)];
    if (r.hit) {
      hit = r.hit;
      // The weight falls in a straight line and reaches 0 at distance 60: at strength 1 a hit 30
      // away gets 0.35 * 0.5 = 0.175.
      l = j.P2 * 0.35f * std::max(0.0f, 1.0f - r.dist / 60.0f);
    }
    if (j.S > 0.0f) {
      float sky[3] = {-1.0f, -1.0f, -1.0f};
      if (r.sky) {
        for (int k = 0; k < 3; ++k) sky[k] = static_cast<float>(r.sky[k]);
      } else if (!g_ice_sky_rows.empty()) {
        const int32_t row = std::clamp(r.row, 0, j.height - 1);
        for (int k = 0; k < 3; ++k) sky[k] = g_ice_sky_rows[static_cast<size_t>(row) * 3 + k];
      }
      if (sky[0] >= 0.0f) {
        desaturate_sky(sky);
        // At sky strength 1 the sky replaces the pixel's colour, and this offset is what keeps the
        // floor's own pattern visible: brightness 200 adds 50 * 0.35 * 0.6 = 10.5 with the default
        // weight, brightness 100 takes 10.5 away.
        const float o = (0.3f * C[0] + 0.55f * C[1] + 0.15f * C[2] - 150.0f) * j.Kb * 0.6f;
        static constexpr float kSkyTint[3] = {0.88f, 1.0f, 1.18f};
        for (int k = 0; k < 3; ++k) C[k] += (j.Gs * sky[k] * kSkyTint[k] + o - C[k]) * j.S;
      }
    }
  }
  // 3. Tint.
  static constexpr float kPale[3] = {200.0f, 228.0f, 245.0f};
  // The stronger the sky, the weaker the pale tint; at the default sky strength of 1 it vanishes.
  const float tint = 0.12f * j.P1 * (1.0f - j.S);
  for (int k = 0; k < 3; ++k) C[k] += (j.fade * kPale[k] - C[k]) * tint;
  // 4. Glint.
  const float wave = 0.5f * effect_sine(static_cast<int32_t>(std::floor(256.0f * (0.7f * u + v) / 70.0f))) + 0.5f;
  const float g = j.P1 * 0.35f * std::pow(wave, 6.0f);
  for (int k = 0; k < 3; ++k) C[k] += (j.white - C[k]) * g;
  // 5. Reflection.
  if (hit) {
    static constexpr float kHitTint[3] = {0.85f, 0.95f, 1.05f};
    for (int k = 0; k < 3; ++k) C[k] = static_cast<float>(hit[k]) * kHitTint[k] * l + C[k] * (1.0f - l);
  }
  // 6. Sparkle of one two-pixel cell in 180.
  if (j.P3 > 0.0f) {
    // Going through a signed integer matters: u and v can be negative, and converting a negative
    // float straight to unsigned is undefined. The remainder of n picks the cell, its upper bits
    // shift the twinkle's phase.
    const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(std::floor(u / 2.0f))) * 73856093u;
    const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(std::floor(v / 2.0f))) * 19349663u;
    const uint32_t n = a ^ b;
    if (n % 180u == 0) {
      const float jj = 0.5f * std::sin(2.3f * j.t + static_cast<float>(n >> 8) * 0.001f) + 0.5f;
      const float h = j.P3 * jj * jj * jj * jj;
      for (int k = 0; k < 3; ++k) C[k] += (j.white - C[k]) * h;
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = effect_byte(C[k]);
}

// Averages the sky pixels of every second column, leaving sprites out. Rows without sky then copy
// the row above, and rows over the first measured one copy that one, so no -1 is left: if only row
// 2 of five has sky, the other four take its colour. Without any sky the rows become 40.
void measure_sky_rows(const ScenePixels& s, const uint8_t* copy, int32_t width, int32_t height) {
  g_ice_sky_rows.assign(static_cast<size_t>(height) * 3, -1.0f);
  const bool can = s.pixel_layers || s.surface;
  int32_t first = -1;
  for (int32_t y = 0; can && y < height; ++y) {
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int32_t x = 0; x < width; x += 2) {
      const size_t q = static_cast<size_t>(y) * width + x;
      if (!sky_pixel(s, q) || (s.sprite && s.sprite[q])) continue;
      for (int k = 0; k < 3; ++k) sum[k] += copy[q * 3 + k];
      ++count;
    }
    if (count == 0) continue;
    for (int k = 0; k < 3; ++k) g_ice_sky_rows[static_cast<size_t>(y) * 3 + k] = static_cast<float>(sum[k] / count);
    if (first < 0) first = y;
  }
  if (first < 0) {
    std::fill(g_ice_sky_rows.begin(), g_ice_sky_rows.end(), 40.0f);
    return;
  }
  for (int32_t y = first + 1; y < height; ++y)
    if (g_ice_sky_rows[static_cast<size_t>(y) * 3] < 0.0f)
      for (int k = 0; k < 3; ++k)
        g_ice_sky_rows[static_cast<size_t>(y) * 3 + k] = g_ice_sky_rows[static_cast<size_t>(y - 1) * 3 + k];
  for (int32_t y = 0; y < first; ++y)
    for (int k = 0; k < 3; ++k)
      g_ice_sky_rows[static_cast<size_t>(y) * 3 + k] = g_ice_sky_rows[static_cast<size_t>(first) * 3 + k];
}

}  // namespace

void ice_effect(const ScenePixels& s, uint8_t* rgb, int32_t width, int32_t height, const WarpCam* cam) {
  const bool lifted_ice = s.ice_top_mask && cam && s.lift && s.block_atlas;
  if ((!s.ice_mask && !lifted_ice) || !rgb || width < 1 || height < 1) return;
  const IceSwitches& sw = ice_switches();
  IceJob j{};
  j.s = &s;
  j.width = width;
  j.height = height;
  j.P1 = sw.p[0], j.P2 = sw.p[1], j.P3 = sw.p[2];
  j.S = sw.sky[0], j.Gs = sw.sky[1], j.Kb = sw.sky[2];
  if (s.map_id >= 0 && map_setting(MapSettingKey::polished_floor, static_cast<unsigned>(s.map_id))) {
    // On these maps only the ray reflection remains, at up to 2 * 0.35 = 0.7; with S at 0 the sky
    // rows are not measured either.
    j.P1 = 0.0f, j.P2 = 2.0f, j.P3 = 0.0f, j.S = 0.0f;
  }
  j.fade = sw.no_fade ? 1.0f : std::clamp(s.palette_dim, 0.0f, 1.0f);
  j.white = 255.0f * j.fade;
  j.t = effect_time(s.serial);
  const size_t n = static_cast<size_t>(width) * height;
  // 1. The copy every colour is read from.
  g_ice_copy.assign(rgb, rgb + n * 3);
  j.copy = g_ice_copy.data();
  // 2. The backdrop colour of each row.
  if (j.S > 0.0f)
    measure_sky_rows(s, j.copy, width, height);
  else
    g_ice_sky_rows.clear();
  // 3. Rays from the ice.
  if (j.P2 > 0.0f || j.S > 0.0f) {
    RayRule rule;
    rule.context = &s;
    rule.qualify = [](const void* c, size_t p) {
      const ScenePixels& sc = *static_cast<const ScenePixels*>(c);
      // Lifted wall pixels must qualify too, because step 5 reads ray results for them. Either
      // mask may be null.
      return (sc.ice_mask && sc.ice_mask[p]) || (sc.ice_top_mask && sc.ice_top_mask[p]);
    };
    rule.only_where[0] = s.ice_mask;
    rule.only_where[1] = s.ice_top_mask;
    block_rays(s, j.copy, s.ice_mask, width, height, cam, g_ice_hits, rule, &g_ice_keep, nullptr);
    j.hits = g_ice_hits.data();
    j.b = ray_block_size();
  }
  const bool range_off = s.range_mask && !sw.range_effects;
  // 4. The ice pixels.
  if (s.ice_mask) {
    effect_rows(height, row_pool_chunk_small(), [&j, rgb, range_off](int32_t first, int32_t end) {
      const ScenePixels& sc = *j.s;
      for (int32_t y = first; y < end; ++y)
        for (int32_t x = 0; x < j.width; ++x) {
          const size_t p = static_cast<size_t>(y) * j.width + x;
          if (!sc.ice_mask[p] || (range_off && sc.range_mask[p])) continue;
          ice_colour(j, x, y, j.copy + p * 3, rgb + p * 3);
        }
    });
  }
  // 5. Lifted walls on ice, in the atlas.
  if (s.ice_top_mask) {
    for_each_lifted_wall_pixel(s, width, height, [&](size_t p, int32_t x, int32_t y, uint8_t* a) {
      if (!s.ice_top_mask[p] || (range_off && s.range_mask[p])) return;
      // The start colour is the atlas pixel, not the snapshot, while x and y still choose the ray
      // and the pattern of the picture position.
      const uint8_t own[3] = {a[0], a[1], a[2]};
      ice_colour(j, x, y, own, a);
    });
  }
  // 6. The mirror images of falling flakes.
  if (s.ice_streaks && s.ice_sprites && s.ice_mask && j.P2 > 0.0f && !sw.no_flakes && s.ice_streak_count > 0) {
    for (int32_t f = 0; f < s.ice_streak_count; ++f) {
      const IceStreak& fl = s.ice_streaks[f];
      for (int32_t jj = 0; jj < 8; ++jj)
        for (int32_t ii = 0; ii < 8; ++ii) {
          const int32_t x = fl.x + ii, y = fl.top + jj;
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          const size_t p = static_cast<size_t>(y) * width + x;
          if (!s.ice_sprites[p]) continue;
          // Mirrors the row about the flake's bottom: with bottom 100, row 96 lands on row 104
          // and, at strength 1, gets the weight 0.6 * (1 - 4 / 60) = 0.56. The flake is read from
          // the snapshot and blended into the current picture, so overlapping images build up.
          const int32_t m = 2 * fl.bottom - y;
          if (m < 0 || m >= height) continue;
          const size_t q = static_cast<size_t>(m) * width + x;
          if (!s.ice_mask[q]) continue;
          const float a = j.P2 * 0.6f * std::max(0.0f, 1.0f - static_cast<float>(fl.bottom - y) / 60.0f);
          for (int k = 0; k < 3; ++k)
            rgb[q * 3 + k] = effect_byte(static_cast<float>(j.copy[p * 3 + k]) * a +
                                         static_cast<float>(rgb[q * 3 + k]) * (1.0f - a));
        }
    }
  }
}

}  // namespace zan
