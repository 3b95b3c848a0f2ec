// Open water: every water pixel is darkened and rippled, takes the
// reflection of what stands above it (or of the sky) and foams along the
// water's edges. Reflections come from one ray per water pixel, or, with
// ZAN_WATER_COLUMN_MIRROR, from a mirror of each water column about its top.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/stage_timer.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/reflect.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Reflection strengths are shares from 0 to 1 at no distance, and `fade` is the distance in pixels
// at which they reach zero.
struct WaterSwitches {
  float refl = 0.4f;
  float fade = 30.0f;
  bool column_mirror = false;
  bool sky_at_exit = false;
  float sky_refl = 0.25f;
  bool sky_fade = false;
  bool range_effects = false;
};

// An unset or empty variable gives the fallback, but text that is not a number gives 0, because
// atof reports no error.
float number_or(const char* name, float fallback) {
  const char* v = env_text(name);
  return v && *v ? static_cast<float>(std::atof(v)) : fallback;
}

const WaterSwitches& water_switches() {
  static EnvOnce<WaterSwitches> once;
  return once.get([] {
    WaterSwitches s;
    s.refl = number_or("ZAN_WATER_REFL", 0.4f);
    s.fade = number_or("ZAN_WATER_FADE", 30.0f);
    s.column_mirror = env_switch("ZAN_WATER_COLUMN_MIRROR", EnvSwitch::OnWhenSet);
    s.sky_at_exit = env_switch("ZAN_WATER_SKY_AT_EXIT", EnvSwitch::OnWhenSet);
    s.sky_refl = number_or("ZAN_WATER_SKY_REFL", 0.25f);
    s.sky_fade = env_switch("ZAN_WATER_SKY_FADE", EnvSwitch::OnWhenSet);
    s.range_effects = env_switch("ZAN_RANGE_EFFECTS", EnvSwitch::OnWhenSet);
    return s;
  });
}

// Kept between calls so their storage is reused: the picture before the water pass, the top row of
// each water pixel's vertical run, and the row where each column's open run began (-1 for none).
std::vector<uint8_t> g_water_copy;
std::vector<int16_t> g_water_runs;
std::vector<int32_t> g_column_start;

constexpr float kTint[3] = {0.72f, 0.86f, 0.98f};
constexpr float kFoam[3] = {215.0f, 232.0f, 235.0f};

// Borrowed pointers for one call of water_effect. `unlit` may be null, and `hits` is read only
// when `column_mirror` is off.
struct WaterJob {
  const ScenePixels* s;
  uint8_t* rgb;
  const uint8_t* copy;
  const uint8_t* unlit;
  const int16_t* runs;
  const RayHit* hits;
  int32_t width, height, b;
  float t;
  bool no_foam;
  const WaterSwitches* sw;
};

// The world position (u, v) of pixel (x, y).
inline void world_uv(const ScenePixels& s, int32_t x, size_t p, float& u, float& v) {
  // This makes u + v equal to xz and u - v equal to 2c: xz 100 and c 10 give u 60 and v 40.
  // Without an xz plane, u is c and v is -c.
  const float c = static_cast<float>(x - s.kx - s.ox);
  const float xz = s.xz ? static_cast<float>(s.xz[p]) : 0.0f;
  u = (xz + 2.0f * c) * 0.5f;
  v = (xz - 2.0f * c) * 0.5f;
}

// Sideways sway of a reflection in whole pixels: a sine of 1 gives 1.6, rounded to 2, and a sine
// within about 0.31 of zero gives no shift.
inline int32_t ripple_shift(float u, float v, float t) {
  const int32_t phase = effect_phase((u + v) / 20.0f - t / 1.2f + (u - v) / 110.0f);
  return static_cast<int32_t>(std::round(1.6f * effect_sine(phase)));
}

struct ShiftContext {
  const ScenePixels* s;
  float t;
};

// Looks for mask value 2 along the row and the column, not diagonally, nearest distance first: 1
// pixel away weighs 1.0, 2 weighs 0.5, 3 weighs 0.2, and further away 0. Each bounds test must
// come before its read.
float foam_weight(const ScenePixels& s, int32_t x, int32_t y, int32_t width, int32_t height) {
  static const float kWeights[3] = {1.0f, 0.5f, 0.2f};
  const uint8_t* w = s.water_mask;
  for (int32_t d = 1; d <= 3; ++d) {
    const bool edge = (x + d < width && w[static_cast<size_t>(y) * width + x + d] == 2) ||
                      (x - d >= 0 && w[static_cast<size_t>(y) * width + x - d] == 2) ||
                      (y + d < height && w[static_cast<size_t>(y + d) * width + x] == 2) ||
                      (y - d >= 0 && w[static_cast<size_t>(y - d) * width + x] == 2);
    if (edge) return kWeights[d - 1];
  }
  return 0.0f;
}

// Reads neighbours from the copy and writes just its own pixel of `rgb`, so pixels can be done in
// any order.
void water_pixel(const WaterJob& j, int32_t x, int32_t y) {
  const ScenePixels& s = *j.s;
  const WaterSwitches& sw = *j.sw;
  const int32_t width = j.width;
  const size_t p = static_cast<size_t>(y) * width + x;
  float u, v;
  world_uv(s, x, p, u, v);
  // 1. The ripple moves the sample one pixel sideways at the wave crests.
  const float a = effect_sine(effect_phase(u / 22.0f - j.t / 1.5f)) + effect_sine(effect_phase(v / 30.0f + j.t * 0.5f));
  const int32_t k = a > 1.1f ? 1 : a < -1.1f ? -1 : 0;
  size_t sp = p;
  // The shifted sample must stay in the row and on water, or shore colours would be pulled into
  // the water; otherwise the pixel samples itself.
  if (k != 0 && x + k >= 0 && x + k < width && s.water_mask[p + k] == 1) sp = p + k;
  const uint8_t* sample = j.copy + sp * 3;
  // 2. Base colour and depth in the run.
  float colour[3];
  for (int c = 0; c < 3; ++c) colour[c] = 0.82f * static_cast<float>(sample[c]);
  // Reflections blend against this darkened colour. With a sample of 100 the base is 82, and a
  // source red of 200 at strength 0.4 gives 200 * 0.72 * 0.4 + 82 * 0.6 = 106.8.
  const float base[3] = {colour[0], colour[1], colour[2]};
  const float lum = 0.3f * sample[0] + 0.55f * sample[1] + 0.15f * sample[2];
  // Water that is already very bright, judged before darkening, takes a quarter of the reflection.
  const float bright = lum > 200.0f ? 0.25f : 1.0f;
  const int32_t top = j.runs[p];
  const float depth = static_cast<float>(y - top);
  auto mix = [&](const float src[3], float strength) {
    for (int c = 0; c < 3; ++c) colour[c] = src[c] * kTint[c] * strength + base[c] * (1.0f - strength);
  };
  if (sw.column_mirror) {
    // 3. The mirror of the column about its top.
    const int32_t mx = x + ripple_shift(u, v, j.t), my = 2 * top - y - 2;
    // The row at the top of the run mirrors row top - 2, and the row three below it mirrors top -
    // 5. A mirror point outside the frame leaves the darkened water as it is.
    if (mx >= 0 && mx < width && my >= 0 && my < j.height) {
      const size_t m = static_cast<size_t>(my) * width + mx;
      // Water and sprite pixels are not mirrored, and this branch has no sky to fall back on.
      if (s.water_mask[m] != 1 && !(s.sprite && s.sprite[m])) {
        const float strength = sw.refl * std::max(0.0f, 1.0f - depth / sw.fade) * bright;
        const float src[3] = {static_cast<float>(j.copy[m * 3]), static_cast<float>(j.copy[m * 3 + 1]),
                              static_cast<float>(j.copy[m * 3 + 2])};
        mix(src, strength);
      }
    }
  } else {
    // 4. The ray: what it hit, else the sky.
    const RayHit& r = j.hits[ray_entry(width, x, y, j.b)];
    if (r.hit) {
      // With the defaults, a hit 15 pixels away gives 0.4 * 0.5 = 0.2, or 0.05 on bright water;
      // from 30 pixels on it adds nothing.
      const float strength = sw.refl * std::max(0.0f, 1.0f - r.dist / sw.fade) * bright;
      const float src[3] = {static_cast<float>(r.hit[0]), static_cast<float>(r.hit[1]), static_cast<float>(r.hit[2])};
      mix(src, strength);
    } else {
      const uint8_t* sky = nullptr;
      if (!sw.sky_at_exit && s.row_backdrop && s.vh > 0) {
        // Flips the row within the view: with vy 8 and vh 224, row 231 takes row 8 and row 100
        // takes row 139. The clamp covers water outside the view. The sky stage's row colours come
        // first, then the scene's own backdrop rows.
        const int32_t row = std::clamp(2 * s.vy + s.vh - 1 - y, s.vy, s.vy + s.vh - 1);
        if (row >= 0 && static_cast<size_t>(row) * 3 + 2 < g_sky_row_colours.size())
          sky = &g_sky_row_colours[static_cast<size_t>(row) * 3];
        else if (row >= 0 && row < j.height)
          sky = s.row_backdrop + static_cast<size_t>(row) * 3;
      } else {
        sky = r.sky;
      }
      if (sky) {
        // The sky has no hit distance, so its strength is constant unless `sky_fade` is set, which
        // fades it by depth below the top of the run.
        const float strength =
            (sw.sky_fade ? sw.refl * std::max(0.0f, 1.0f - depth / sw.fade) : sw.sky_refl) * bright;
        float src[3] = {static_cast<float>(sky[0]), static_cast<float>(sky[1]), static_cast<float>(sky[2])};
        desaturate_sky(src);
        mix(src, strength);
      }
    }
  }
  // 5. Foam along the water's edge.
  if (!j.no_foam) {
    const float o = foam_weight(s, x, y, width, j.height);
    if (o > 0.0f) {
      const int32_t q = effect_phase((u + v) / 90.0f + (u - v) / 140.0f - j.t / 3.0f);
      // A sine of 1 clamps to full foam, 0.45 of the colour beside the edge and 0.09 three pixels
      // out; a sine of 0 gives 0.18 beside the edge, and -1 gives none.
      const float f = std::clamp((0.5f * effect_sine(q) + 0.5f) * 1.4f - 0.3f, 0.0f, 1.0f) * 0.45f * o;
      const float light = std::clamp(s.palette_dim, 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c) {
        float tint = 1.0f;
        // Foam follows the lighting through the ratio of lit to unlit colour in each channel: 60
        // over 120 halves it. The floor of 24 and the cap of 1.6 keep dark pixels from blowing it
        // up.
        if (j.unlit)
          tint = std::min(1.6f, static_cast<float>(j.copy[p * 3 + c]) /
                                    std::max(24.0f, static_cast<float>(j.unlit[p * 3 + c])));
        colour[c] = light * kFoam[c] * tint * f + colour[c] * (1.0f - f);
      }
    }
  }
  for (int c = 0; c < 3; ++c) j.rgb[p * 3 + c] = effect_byte(colour[c]);
}

}  // namespace

void water_effect(const ScenePixels& s, uint8_t* rgb, int32_t width, int32_t height, const WarpCam* cam,
                  const uint8_t* unlit) {
  if (!s.water_mask || !rgb || width < 1 || height < 1) return;
  const WaterSwitches& sw = water_switches();
  const size_t n = static_cast<size_t>(width) * height;
  StageTimer timer;
  stage_timer_begin(timer, "water.copy");
  // Ripples and reflections read other pixels, so they need the picture as it was before this
  // pass; reading `rgb` would mix in water already darkened.
  g_water_copy.assign(rgb, rgb + n * 3);
  stage_timer_lap(timer, "water.runs");
  // Entries off the water may hold values from an earlier frame; water_pixel reads this only at
  // water pixels.
  g_water_runs.resize(n, 0);
  g_column_start.assign(static_cast<size_t>(width), -1);
  // Water is a small share of most frames: a row without any leaves every
  // column's run closed, which needs doing only once after a row with water.
  bool open = false;
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    if (!std::memchr(s.water_mask + row, 1, static_cast<size_t>(width))) {
      if (open) std::fill(g_column_start.begin(), g_column_start.end(), -1);
      open = false;
      continue;
    }
    open = true;
    for (int32_t x = 0; x < width; ++x) {
      int32_t& start = g_column_start[static_cast<size_t>(x)];
      // Water in rows 10 to 12, land in 13 and water in 14 stores 10, 10, 10 and then 14, as any
      // other mask value closes the run.
      if (s.water_mask[row + x] == 1) {
        if (start < 0) start = y;
        g_water_runs[row + x] = static_cast<int16_t>(start);
      } else {
        start = -1;
      }
    }
  }
  stage_timer_lap(timer, "water.rays");
  const float t = effect_time(s.serial);
  if (!sw.column_mirror) {
    // The rule's callbacks reach the scene and the time through this pointer, so the context must
    // outlive the block_rays call.
    const ShiftContext ctx{&s, t};
    RayRule rule;
    rule.context = &ctx;
    rule.qualify = [](const void* c, size_t p) { return static_cast<const ShiftContext*>(c)->s->water_mask[p] == 1; };
    rule.only_where[0] = s.water_mask;
    rule.only_value = 1;
    rule.shift = [](const void* c, int32_t x, int32_t, size_t p) {
      const ShiftContext& sc = *static_cast<const ShiftContext*>(c);
      float u, v;
      world_uv(*sc.s, x, p, u, v);
      return ripple_shift(u, v, sc.t);
    };
    block_rays(s, g_water_copy.data(), s.water_mask, width, height, cam, g_water_hits, rule, &g_water_keep,
               g_water_runs.data());
  }
  // A negative map id skips the lookup, which takes an unsigned id, and leaves the foam on.
  const bool no_foam = s.map_id >= 0 && map_setting(MapSettingKey::no_foam, static_cast<unsigned>(s.map_id));
  stage_timer_lap(timer, "water.pixels");
  // Built after the rays, since block_rays is handed the hits buffer and a pointer taken earlier
  // could go stale.
  const WaterJob job{&s, rgb, g_water_copy.data(), unlit, g_water_runs.data(), g_water_hits.data(), width, height,
                     ray_block_size(), t, no_foam, &sw};
  effect_rows(height, row_pool_chunk_small(), [&job](int32_t first, int32_t end) {
    const ScenePixels& sc = *job.s;
    const size_t w = static_cast<size_t>(job.width);
    for (int32_t y = first; y < end; ++y) {
      // The row's water pixels, found a run of bytes at a time.
      const uint8_t* row = sc.water_mask + static_cast<size_t>(y) * w;
      // The search length shrinks as `at` moves on; after a match in the last column it is 0, so
      // memchr returns null and the loop ends.
      for (const uint8_t* at = row; (at = static_cast<const uint8_t*>(std::memchr(at, 1, w - (at - row))));
           ++at) {
        const int32_t x = static_cast<int32_t>(at - row);
        const size_t p = static_cast<size_t>(y) * w + x;
        // Pixels under the range mask keep their incoming colour unless ZAN_RANGE_EFFECTS is set,
        // though they still counted as water when the runs were built.
        if (sc.range_mask && sc.range_mask[p] && !job.sw->range_effects) continue;
        water_pixel(job, x, y);
      }
    }
  });
  stage_timer_end(timer);
}

}  // namespace zan
