// The lighting pass: once a frame it decides which light passes run,
// prepares their per-frame values, has the floor terms computed, and runs
// three timed stages: the fire and spell weights ("light.pools"), the
// per-pixel light on the row pool ("light.px"), and the fire flares, warm
// fire light, spell light and range and cursor tints ("light.rest").
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/stage_timer.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/floor_terms.h"
#include "zan/scene/row_pool.h"
#include "zan/warp/light.h"
#include "zan/warp/par_rows.h"

namespace zan {

namespace {

struct PassSwitches {
  bool hud_map_frame = false;
  float slime = 1.0f, slime_bump = 0.5f, plain_bump = 0.6f;
  bool bump_on_range = false;
};

// Values come from environment variables read in the lambda given to the function-static EnvOnce;
// apply_lighting takes the result by const reference and never changes it.
const PassSwitches& pass_switches() {
  static EnvOnce<PassSwitches> once;
  return once.get([] {
    PassSwitches s;
    s.hud_map_frame = env_switch("ZAN_HUD_MAP_FRAME", EnvSwitch::OnWhenSet);
    s.slime = static_cast<float>(env_double("ZAN_SLIME", 1.0));
    s.slime_bump = static_cast<float>(env_double("ZAN_SLIME_BUMP", 0.5));
    s.plain_bump = static_cast<float>(env_double("ZAN_PLAIN_BUMP", 0.6));
    s.bump_on_range = env_switch("ZAN_BUMP_ON_RANGE", EnvSwitch::OnWhenSet);
    return s;
  });
}

constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;
// FNV-1a's xor-then-multiply, applied to a whole 32-bit word instead of a byte. Unsigned
// wrap-around is part of the hash.
inline uint32_t fnv_word(uint32_t h, uint32_t word) { return (h ^ word) * kFnvPrime; }
// Quantises to sixteenths so tiny jitter can keep the same key: 2.03 gives 32.48, rounded to 32,
// the same as 2.0. Going through int32_t keeps negative positions well defined.
inline uint32_t round16(float v) { return static_cast<uint32_t>(static_cast<int32_t>(std::lround(16.0f * v))); }

// Per thread: the fire weights and the key they were made for.
struct FireCache {
  std::vector<float> weights;
  uint32_t key = 0;
};
// The weight functions return pointers into these buffers, so a result holds until the next call
// on the same thread rebuilds it.
thread_local FireCache t_fire;
thread_local std::vector<float> t_spell_weights;
thread_local std::vector<float> t_spell_sums;
// Counts rebuilds, not cache hits. Relaxed order is enough because no other data depends on the
// counter.
std::atomic<uint64_t> g_fire_builds{0};
std::atomic<uint64_t> g_light_pixel_calls{0};

// The floor glow of one light, added to `weights` (and, with `sums`, its
// colour times the weight).
void add_floor_glow(const ScenePixels& s, float X, float Y, float Z, float radius, float strength, bool spell,
                    float* weights, float* sums, const float* colour) {
  const int w = s.w, h = s.h;
  // Written as a negation so that NaN is refused too; the falloff below divides by radius.
  if (!(radius > 0.0f)) return;
  // Projects the light to the screen. With all offsets zero, X=40, Z=20, Y=8 gives row 60/4 - 4 =
  // 11 and column 20/2 = 10.
  const int row0 = static_cast<int>((X + Z) / 4.0f - Y / 2.0f + s.ky + s.oy);
  const int col0 = static_cast<int>((X - Z) / 2.0f + s.kx + s.ox);
  // The box must hold the projected sphere. A step of length R moves the row by at most
  // R*sqrt(1/16+1/16+1/4), about 0.612R, and the column by at most R*sqrt(1/2), about 0.707R; the
  // factors round these up. Spells get extra rows for half the light's height.
  const int hr = static_cast<int>(std::ceil(spell ? 0.62f * radius + 0.5f * Y : 0.62f * radius));
  const int hc = static_cast<int>(std::ceil(0.71f * radius));
  // The spare pixel on each side absorbs truncation of the centre. Clamping keeps indices inside
  // the image, and a light far off screen leaves an empty range.
  const int r0 = std::max(0, row0 - hr - 1), r1 = std::min(h - 1, row0 + hr + 1);
  const int c0 = std::max(0, col0 - hc - 1), c1 = std::min(w - 1, col0 + hc + 1);
  const float rr = radius * radius;
  for (int r = r0; r <= r1; ++r)
    for (int col = c0; col <= c1; ++col) {
      const size_t p = static_cast<size_t>(r) * w + col;
      if (s.surface[p] == 0) continue;
      const float c = static_cast<float>(col - s.kx - s.ox);
      // Undoes the projection: the layer gives x+z and the column gives (x-z)/2. A stored 60 at
      // c=10 yields x=40, z=20.
      const float x = (s.xz[p] + 2.0f * c) / 2.0f, z = (s.xz[p] - 2.0f * c) / 2.0f;
      const float dy = s.y[p] - Y, dx = x - X, dz = z - Z;
      const float d2 = dy * dy + dx * dx + dz * dz;
      if (!(d2 < rr)) continue;
      const float f = 1.0f - std::sqrt(d2) / radius;
      // Squared falloff reaches zero smoothly at the rim: at half the radius f is 0.5, so a
      // quarter of the strength is added. Overlapping lights accumulate.
      const float add = strength * f * f;
      weights[p] += add;
      // Storing colour times weight lets spell_light_scene divide by the total weight and get the
      // weighted mean colour.
      if (sums) {
        sums[p * 3] += add * colour[0];
        sums[p * 3 + 1] += add * colour[1];
        sums[p * 3 + 2] += add * colour[2];
      }
    }
}

// Fire weights for this frame, from the thread's cache when the key holds.
const float* fire_weights(const ScenePixels& s, size_t n) {
  // A null result tells apply_lighting to skip the fire stage.
  if (s.fire_glow_count == 0 || !s.fire_glows || !s.xz || !s.y || !s.surface) return nullptr;
  // The key covers view size, offsets and the glow values handed to add_floor_glow. disc_radius is
  // left out because it shapes the flares, not the weights; any new glow value that affects the
  // weights must be hashed here.
  uint32_t key = kFnvBasis;
  for (int32_t v : {s.w, s.h, s.ox, s.oy, s.kx, s.ky}) key = fnv_word(key, static_cast<uint32_t>(v + 0x10000));
  for (int i = 0; i < s.fire_glow_count; ++i) {
    const FireGlow& f = s.fire_glows[i];
    for (float v : {f.x, f.y, f.z, f.radius, f.strength}) key = fnv_word(key, round16(v));
  }
  FireCache& cache = t_fire;
  // The size test also rejects a fresh cache, whose vector is empty, even if a computed key
  // happened to be 0.
  if (key == cache.key && cache.weights.size() == n) return cache.weights.data();
  cache.key = key;
  // Must be zeroed before the loop, since add_floor_glow adds to what is there.
  cache.weights.assign(n, 0.0f);
  g_fire_builds.fetch_add(1, std::memory_order_relaxed);
  for (int i = 0; i < s.fire_glow_count; ++i) {
    const FireGlow& f = s.fire_glows[i];
    add_floor_glow(s, f.x, f.y, f.z, f.radius, f.strength, false, cache.weights.data(), nullptr, nullptr);
  }
  return cache.weights.data();
}

// Unlike the fire weights, these are rebuilt on every call that has spell lights. Both outputs are
// null or both are set, so the caller tests just one.
void spell_weights(const ScenePixels& s, size_t n, const float** weights, const float** sums) {
  *weights = *sums = nullptr;
  if (s.spell_light_count == 0 || !s.spell_lights || !s.xz || !s.y || !s.surface) return;
  t_spell_weights.assign(n, 0.0f);
  t_spell_sums.assign(n * 3, 0.0f);
  for (int i = 0; i < s.spell_light_count; ++i) {
    const SpellLight& l = s.spell_lights[i];
    const float colour[3] = {l.r, l.g, l.b};
    add_floor_glow(s, l.x, l.y, l.z, l.radius, l.strength, true, t_spell_weights.data(), t_spell_sums.data(),
                   colour);
  }
  *weights = t_spell_weights.data();
  *sums = t_spell_sums.data();
}

inline uint8_t add_limit(uint8_t c, float add) {
  // Capping before the cast keeps the value in byte range: 250 plus 20 gives 255. Negative sums
  // and NaN fail the next test and become 0.
  const float v = std::min(c + add, 255.0f);
  return v > 0.0f ? static_cast<uint8_t>(v) : 0;
}

// Flares and warm light of the fires.
void fire_light_scene(const ScenePixels& s, uint8_t* rgb, size_t n, const float* weights) {
  const int w = s.w, h = s.h;
  for (int i = 0; i < s.fire_glow_count; ++i) {
    const FireGlow& f = s.fire_glows[i];
    const float flare = f.disc_radius;
    // A fire without a disc draws no flare but still warms the floor through its weights.
    if (!(flare > 0.0f)) continue;
    // Same projection as add_floor_glow, but the centre stays fractional so the distance below is
    // not snapped to whole pixels.
    const float rc = (f.x + f.z) / 4.0f - f.y / 2.0f + s.ky + s.oy;
    const float cc = (f.x - f.z) / 2.0f + s.kx + s.ox;
    const int k = static_cast<int>(std::ceil(flare));
    const int r0 = std::max(0, static_cast<int>(rc) - k), r1 = std::min(h - 1, static_cast<int>(rc) + k);
    const int c0 = std::max(0, static_cast<int>(cc) - k), c1 = std::min(w - 1, static_cast<int>(cc) + k);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        const size_t p = static_cast<size_t>(r) * w + c;
        const float d = std::hypot(c - cc, r - rc) / flare;
        if (!(d < 1.0f) || (s.sprite && s.sprite[p])) continue;
        // Peaks at 0.55 in the centre, adding about 140 red, 82 green and 24 blue; halfway out it
        // is 0.1375, about 35 red.
        const float a = 0.55f * (1.0f - d) * (1.0f - d);
        uint8_t* px = rgb + p * 3;
        px[0] = add_limit(px[0], 255.0f * a);
        px[1] = add_limit(px[1], 150.0f * a);
        px[2] = add_limit(px[2], 45.0f * a);
      }
  }
  // Fire light is halved when the scene is darkened; the flares above are not affected.
  const float factor = s.indoor_dark < 1.0f ? 0.5f : 1.0f;
  const uint8_t* sprite = s.sprite;
  auto fire_light_rows = [&](size_t p) {
    const float weight = weights[p];
    if (!(weight > 0.0f) || (sprite && sprite[p])) return;
    const float scaled = weight * factor;
    if (!(scaled > 0.0f)) return;
    const float c = std::min(scaled, 1.5f);
    uint8_t* px = rgb + p * 3;
    // Each channel gets a gain plus, for red and green, an offset that lights even black pixels.
    // At c=1 a grey of 100 becomes about 225, 161, 112. The cap of 1.5 on c limits overlapping
    // fires.
    px[0] = static_cast<uint8_t>(std::min(255.0f, px[0] * (0.95f * c + 1.0f) + 30.0f * c));
    px[1] = static_cast<uint8_t>(std::min(255.0f, px[1] * (0.5f * c + 1.0f) + 11.0f * c));
    px[2] = static_cast<uint8_t>(std::min(255.0f, px[2] * (0.12f * c + 1.0f)));
  };
  // The lambda writes just its own pixel's three bytes and reads shared data, so pixels may be
  // handled in any order.
  par_px(w, n, fire_light_rows);
}

void spell_light_scene(const ScenePixels& s, uint8_t* rgb, size_t n, const float* weights, const float* sums) {
  const uint8_t* sprite = s.sprite;
  auto spell_light_rows = [&](size_t p) {
    const float c = weights[p];
    // This test also protects the division below from a zero weight.
    if (!(c > 0.0f) || (sprite && sprite[p])) return;
    // Weighted mean: red at weight 0.3 and blue at 0.1 give sums 0.3, 0, 0.1 and c=0.4, so the
    // colour is 0.75, 0, 0.25.
    const float colour[3] = {sums[p * 3] / c, sums[p * 3 + 1] / c, sums[p * 3 + 2] / c};
    light_colour_mix(rgb + p * 3, c, colour);
  };
  par_px(s.w, n, spell_light_rows);
}

// The move range's cells and the cursor's cell.
void range_and_cursor(const ScenePixels& s, uint8_t* rgb, size_t n) {
  const int32_t cursor = s.viewer_cell;
  // Without a cursor cell the range is not drawn either.
  if (cursor < 0 || !s.cells) return;
  int32_t box[4];
  static_assert(sizeof box == sizeof s.viewer_numbers, "four cell numbers");
  std::memcpy(box, s.viewer_numbers, sizeof box);
  // The box is first column, first row, last column, last row, all inclusive. A negative first
  // column turns the range off, while the cursor loop still runs.
  if (box[0] >= 0) {
    for (size_t p = 0; p < n; ++p) {
      const int id = s.cells[p];
      // The cursor's cell is left out here so it does not receive both tints.
      if (id < 0 || id == cursor || (s.sprite && s.sprite[p])) continue;
      // Ids run 96 to a row with a border of 32: id 3300 is 34*96 + 36, so column 4, row 2.
      const int column = id % 96 - 32, row = id / 96 - 32;
      if (column < box[0] || column > box[2] || row < box[1] || row > box[3]) continue;
      uint8_t* px = rgb + p * 3;
      // Keeps three quarters of the colour and adds a tint. White gives 221, 246, 255, so no clamp
      // is needed.
      px[0] = static_cast<uint8_t>(((3 * px[0]) >> 2) + 30);
      px[1] = static_cast<uint8_t>(((3 * px[1]) >> 2) + 55);
      px[2] = static_cast<uint8_t>((3 * px[2] + 255) >> 2);
    }
  }
  for (size_t p = 0; p < n; ++p) {
    if (s.cells[p] != cursor || (s.sprite && s.sprite[p])) continue;
    uint8_t* px = rgb + p * 3;
    // Mixes five ninths of the pixel with four ninths of (255, 220, 40); the result cannot pass
    // 255.
    px[0] = static_cast<uint8_t>((5 * px[0] + 1020) / 9);
    px[1] = static_cast<uint8_t>((5 * px[1] + 880) / 9);
    px[2] = static_cast<uint8_t>((5 * px[2] + 160) / 9);
  }
}

void build_glint_wave() {
  // The static initialiser fills the table once, even with concurrent callers. Values swing
  // between about 0.1 and 1.0 over 256 steps.
  static const bool built = [] {
    for (int i = 0; i < 256; ++i) g_glint_wave[i] = 0.55f + 0.45f * std::sin(i * 6.28318530717958647692f / 256.0f);
    g_glint_wave[0] = 0.55f;
    return true;
  }();
  (void)built;
}

}  // namespace

namespace lighting_detail {
uint64_t fire_weight_builds() { return g_fire_builds.load(std::memory_order_relaxed); }
uint64_t light_pixel_calls() { return g_light_pixel_calls.load(std::memory_order_relaxed); }
}  // namespace lighting_detail

// Returns a modifiable reference, and apply_lighting makes both calls through it, so replacing a
// member redirects the pass.
LightingPassCalls& lighting_pass_calls() {
  static LightingPassCalls calls{.sun_published = sun_published, .wet_floor_terms = wet_floor_terms};
  return calls;
}

void apply_lighting(const ScenePixels& s, const uint8_t* codes, const uint8_t* mask, uint8_t* rgb, size_t n,
                    bool warp) {
  if (!rgb || n == 0) return;
  // 1.
  const PassSwitches& sw = pass_switches();
  LightFrame f;
  f.scene = &s;
  f.codes = codes;
  f.scene_mask = mask;
  f.warp = warp;
  f.rgb = rgb;
  f.ignore_pixel_layers = sw.hud_map_frame;
  f.takeover = static_cast<uint32_t>(capture_layer_mask());
  const bool plain = s.wet_floor_map != 0, panel = s.wet_floor_own != 0;
  // Both bump kinds require this. The product is taken in size_t so it cannot overflow int.
  const bool sized = s.w >= 3 && s.h >= 3 && n == static_cast<size_t>(s.w) * static_cast<size_t>(s.h);
  // 2. Slime and bump strengths.
  const float slime = plain ? 0.0f : sw.slime;
  // The panel case wins over plain. With default switches and a depth of 0.5, panel gives 0.3,
  // plain 0.6 and neither 0.5.
  const float bump = panel ? s.wet_floor_depth * sw.plain_bump : (plain ? sw.plain_bump : sw.slime_bump);
  // 3-4. Lamp bump, else sun bump.
  const bool lamp_bump = feature_flag(FeatureFlag::bump_map) && (slime > 0.0f || bump > 0.0f) && s.wet_floor &&
                         s.indoor_dark < 1.0f && s.glow && s.lamp_x && s.lamp_id && sized;
  float light[3] = {0.0f, 0.0f, 1.0f};
  bool sun = false;
  if (!lamp_bump && s.bump_sun > 0.0f && feature_flag(FeatureFlag::bump_map) && s.indoor_dark >= 1.0f && sized) {
    float elevation = 0, dx = 0, dz = 0;
    if (lighting_pass_calls().sun_published(&elevation, &dx, &dz)) {
      // Turns the ground direction into screen axes: u and v are twice the column and row steps of
      // the projection used for the glows.
      float u = dx - dz, v = (dx + dz) / 2.0f;
      const float length = std::sqrt(u * u + v * v);
      // A direction this short is left unscaled to avoid dividing by almost zero.
      if (length > 0.0001f) {
        u /= length;
        v /= length;
      }
      // Elevation is in degrees. At 30 the horizontal part is scaled by 0.866 and the height is
      // 0.5, so a normalised direction yields a unit vector.
      const float e = elevation * 3.14159265358979323846f / 180.0f;
      light[0] = u * std::cos(e);
      light[1] = v * std::cos(e);
      light[2] = std::sin(e);
      sun = true;
    }
  }
  // 5. Floor terms.
  lighting_pass_calls().wet_floor_terms(s, rgb, n, lamp_bump, sun, light, g_bump_shade, g_bump_glint);
  // Both buffers must match the frame's pixel count; otherwise both pointers stay null.
  const bool terms = g_bump_shade.size() == n && g_bump_glint.size() == n;
  f.bump_shade = terms ? g_bump_shade.data() : nullptr;
  f.bump_glint = terms ? g_bump_glint.data() : nullptr;
  f.slime = slime;
  f.bump_strength = bump;
  f.sun_bump = s.bump_sun;

  // 6-9. Fire and spell weights.
  StageTimer timer;
  stage_timer_begin(timer, "light.pools");
  const float* fires = fire_weights(s, n);
  const float *spells = nullptr, *spell_sums = nullptr;
  spell_weights(s, n, &spells, &spell_sums);
  f.fire_weights = fires;
  f.spell_weights = spells;

  // 10-14. Per-frame values.
  f.ambient256 = static_cast<int32_t>(std::round(256.0f * s.indoor_dark));
  f.backdrop256 = static_cast<int32_t>(std::round(256.0f * std::clamp(s.backdrop_white, 0.0f, 1.0f)));
  bool fire_ground = false;
  if (s.fire_ground_on && s.fire_ground[0] > 0.0f && s.w >= 1) {
    // The ground area is half as tall as it is wide. Radius 21 at (100, 50) gives rows 39 to 61
    // and columns 79 to 121 before clamping to the view.
    const int k = static_cast<int>(std::ceil(s.fire_ground[0]));
    const int cx = static_cast<int>(std::lround(s.fire_x)), cy = static_cast<int>(std::lround(s.fire_y));
    f.ground_rows[0] = std::max(0, cy - k / 2 - 1);
    f.ground_rows[1] = std::min(s.h - 1, cy + k / 2 + 1);
    f.ground_cols[0] = std::max(0, cx - k);
    f.ground_cols[1] = std::min(s.w - 1, cx + k);
    fire_ground = true;
  }
  f.bump_range = sw.bump_on_range ? nullptr : s.range_mask;
  if (lamp_bump && s.glow) {
    // The table has to be filled before the per-pixel stage starts.
    build_glint_wave();
    f.lamp255 = s.indoor_lamp / 255.0f;
    // 256 / 2 pi steps of 0.21 radians a frame; only the low eight bits count.
    f.glint_phase = static_cast<int32_t>(static_cast<int64_t>(s.serial * 0.21 * 40.743664) & 255);
  }
  const bool window1 = s.window_light && s.window_light2;
  const bool window2 = s.unit_window_shadow && s.unit_window_shadow2;
  if (s.window_white_cap > 0.0f && (window1 || window2)) {
    // Copies the colours before the per-pixel stage, which works on rgb in place.
    g_prelight_rgb.assign(rgb, rgb + n * 3);
    f.prelight = g_prelight_rgb.data();
  }

  // 15-18. The per-pixel light.
  stage_timer_lap(timer, "light.px");
  LightPasses passes = 0;
  if (s.indoor_dark < 1.0f && s.lamp_palette) passes |= kLightPalette;
  if (s.ao) passes |= kLightAo;
  if (s.indoor_dark < 1.0f) passes |= kLightDark;
  if (s.fire_logs) passes |= kLightFireLogs;
  if (s.glow) passes |= kLightGlow;
  if (fire_ground) passes |= kLightFireGround;
  // Same condition as the block that sets lamp255 and glint_phase, so the flag is never set
  // without them. Keep the two in step.
  if (lamp_bump && s.glow) passes |= kLightLampBump;
  if (sun) passes |= kLightSunBump;
  if (window1) passes |= kLightWindow;
  if (window2) passes |= kLightWindow2;
  if (s.evening > 0.0f) passes |= kLightEvening;
  if (s.sunset_grade > 0.0f) passes |= kLightSunsetGrade;
  f.passes = passes;
  if (s.glow) {
    // resize zeroes just newly added entries; values from an earlier frame remain.
    g_leaned_glow.resize(n, 0);
    f.leaned_glow = g_leaned_glow.data();
  }
  // With no pass chosen the pool is not started, but the fire, spell and cursor stages still run.
  if (passes != 0) {
    g_light_pixel_calls.fetch_add(1, std::memory_order_relaxed);
    // Every lane's scratch gets room for a whole chunk of rows on the first
    // frame of a view size, whichever lanes that frame's chunks reach.
    static size_t lanes_room = 0;
    // Never more than the frame itself: 16 rows of 640 would need 10240 pixels, fewer if n is
    // smaller. The room only grows.
    const size_t room = std::min(n, static_cast<size_t>(row_pool_chunk()) * static_cast<size_t>(std::max(s.w, 1)));
    if (room > lanes_room) {
      light_pixel_lanes(room);
      lanes_room = room;
    }
    // The frame lives on this function's stack and the lambda holds its address, so the row work
    // must finish before returning.
    const LightFrame* frame = &f;
    auto light_rows = [frame](size_t begin, size_t end) { light_pixel(*frame, begin, end); };
    par_runs(s.w, n, light_rows);
  }

  // 19-22. Fire, spell, range and cursor.
  stage_timer_lap(timer, "light.rest");
  if (fires) fire_light_scene(s, rgb, n, fires);
  if (spells) spell_light_scene(s, rgb, n, spells, spell_sums);
  // Runs last so the tints lie over the fire and spell light instead of being brightened by it.
  range_and_cursor(s, rgb, n);
  stage_timer_end(timer);
}

}  // namespace zan
