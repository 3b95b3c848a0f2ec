// Snow in the world, the twin of the rain: flakes that drift with the wind,
// sway, settle on the relief of the map and fade where they landed. The
// flakes' places come from the weather hash of (flake, fall cycle); the
// level's numbers ease when the game's snow changes on one map.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "host/warp_output.h"
#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/weather.h"

namespace zan {

// Advances the snow's fade, easing and clocks by one frame, then turns a fixed table of flakes
// into one triangle mesh for the warp output. The code shares a single SnowState, whose vectors
// hold the mesh that build_snow hands out by pointer. A frame runs snow_frame_begin, then
// build_snow if snow is handled at all, then snow_frame_end, which withdraws the shown flag when
// no build took place. A flake's place is recomputed from its number and fall cycle, so neither
// falling nor landed flakes are stored between frames.
const SnowParams kSnowLevels[3] = {{102.0f, 0.7f, 8.0f, 0.0f}, {250.0f, 1.5f, 8.0f, 0.35f}, {384.0f, 3.5f, 5.0f, 2.2f}};

namespace {

using namespace weather_detail;

struct SnowSwitches {
  int level = -1;  // -1 no override
  bool mockup = false, log = false, over_edge = false;
};

const SnowSwitches& switches() {
  static EnvOnce<SnowSwitches> once;
  // Unset or empty text leaves the level at -1. Otherwise atoi and the clamp decide: "7" becomes
  // 2, and text that is no number becomes 0.
  return once.get([] {
    SnowSwitches s;
    if (const char* t = env_text("ZAN_SNOW_LEVEL"); t && *t) s.level = std::clamp(std::atoi(t), 0, 2);
    s.mockup = env_switch("ZAN_SNOW_MOCKUP", EnvSwitch::OnUnlessLeadingZero);
    s.log = env_switch("ZAN_SNOW_LOG", EnvSwitch::OnWhenSet);
    s.over_edge = env_switch("ZAN_SNOW_OVER_EDGE", EnvSwitch::OnWhenSet);
    return s;
  });
}

// With hash values in 0..1, phase is a height offset of 0 to 300, speed a factor of 0.75 to 1.25,
// size 0.6 to 1.3, angle a sway offset in radians, and period 110 to 230 frames of the clock.
struct SnowFlake {
  float phase, speed, size, angle, period;
};

constexpr int kMaxFlakes = 4000;
// The top byte is left 0, so the bare constant is fully transparent; push_flake ORs the alpha into
// bits 24 to 31.
constexpr uint32_t kFlakeColour = 226u | 248u << 8 | 244u << 16;
constexpr float kTwoPi = 6.2831855f;

struct SnowState {
  float amount = 0.0f;
  uint32_t last_serial = 0;
  int32_t last_map = -2;
  // Keeps the last wanted level while the snow fades out, so the easing still has a row to aim at;
  // -1 means no snow was wanted so far.
  int32_t level = -1;
  SnowParams params = kSnowLevels[1];
  float clock = 0.0f;
  // Sum of fall speed times frame step. Multiplying the clock by the current speed instead would
  // make flakes jump whenever the speed eases.
  float fall = 0.0f;
  bool built = false;
  // Atomic, unlike the rest of the state, so snow_shown may be asked from another thread; relaxed
  // order means it publishes none of the other fields.
  std::atomic<bool> shown{false};
  std::vector<SnowFlake> flakes;
  GroundGrid grid;
  std::vector<float> xy;
  std::vector<uint32_t> rgba;
  std::vector<int32_t> indices;
  float last_count = 0.0f;
  int32_t last_in_view = 0;
};

SnowState& state() {
  static SnowState s;
  return s;
}

void fill_flake_table(SnowState& s) {
  s.flakes.resize(kMaxFlakes);
  for (int k = 0; k < kMaxFlakes; ++k) {
    float u[5];
    // The seed depends on the flake number alone, so a refill after a reset yields the same table.
    hash_stream((static_cast<uint32_t>(k) * 0x9E3779B1u) ^ 0x5F356495u, u, 5);
    s.flakes[static_cast<size_t>(k)] =
        SnowFlake{300.0f * u[0], 0.5f * u[1] + 0.75f, 0.6999999f * u[2] + 0.6f, kTwoPi * u[3], 120.0f * u[4] + 110.0f};
  }
}

// Cosine and sine of a flake's eight directions (n x 45 degrees).
struct FlakeDirections {
  float cos[8], sin[8];
  FlakeDirections() {
    for (int n = 0; n < 8; ++n) {
      const float a = static_cast<float>(n) * kTwoPi * 0.125f;
      cos[n] = std::cos(a);
      sin[n] = std::sin(a);
    }
  }
};

void push_flake(SnowState& s, float x, float y, float r, float alpha) {
  // The outer ring never gets narrower than half a pixel, so a smaller flake is dimmed instead: r
  // = 0.4 gives a ring of 0.9 and 0.4 of the alpha.
  if (r < 1.0f) alpha *= r;
  const uint32_t a = static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)) << 24;
  const auto vertex = [&s](float vx, float vy, uint32_t rgba) {
    s.xy.push_back(vx);
    s.xy.push_back(vy);
    s.rgba.push_back(rgba);
    // rgba has one entry per vertex while xy has two, so its size gives the index.
    return static_cast<int32_t>(s.rgba.size() - 1);
  };
  const auto triangle = [&s](int32_t p, int32_t q, int32_t t) {
    s.indices.push_back(p);
    s.indices.push_back(q);
    s.indices.push_back(t);
  };
  const int32_t centre = vertex(x, y, kFlakeColour | a);
  // The alpha runs from full at ri to zero at ro, a one-pixel ramp that softens the rim. Each
  // flake costs 17 vertices: the centre, then inner and outer points in turn, so inner ones sit at
  // first + 2n.
  const float ri = std::max(r - 0.5f, 0.0f), ro = r + 0.5f;
  const int32_t first = centre + 1;
  static const FlakeDirections dirs;
  for (int n = 0; n < 8; ++n) {
    const float c = dirs.cos[n], sn = dirs.sin[n];
    vertex(x + ri * c, y + ri * sn, kFlakeColour | a);
    vertex(x + ro * c, y + ro * sn, kFlakeColour);
  }
  for (int n = 0; n < 8; ++n) {
    // The modulo closes the ring: for n = 7, cur is first again. Each of the eight sectors gives
    // one inner triangle and two for the soft rim.
    const int32_t prev = first + 2 * n, cur = first + 2 * ((n + 1) % 8);
    triangle(centre, prev, cur);
    triangle(prev, prev + 1, cur);
    triangle(prev + 1, cur + 1, cur);
  }
}

// Alpha cut by the edge fade under the flake's pixel (view position x, y).
float edge_cut(const ScenePixels& scene, int w, int h, const OverlayCam& cam, float x, float y, float alpha) {
  if (switches().over_edge || !scene.edge_fade) return alpha;
  // Adding the view's origin turns the view position into a frame pixel, since the scene's planes
  // cover the whole frame. Outside it, or where the surface is 0, the flake vanishes; a fade of
  // 128 turns alpha 0.85 into about 0.43.
  const long px = std::lround(static_cast<float>(cam.view_x) + x), py = std::lround(static_cast<float>(cam.view_y) + y);
  if (px < 0 || py < 0 || px >= w || py >= h) return 0.0f;
  const size_t i = static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px);
  if (scene.surface[i] == 0) return 0.0f;
  return alpha * static_cast<float>(scene.edge_fade[i]) / 255.0f;
}

}  // namespace

std::array<float, 2> snow_flake_randoms(uint32_t flake, uint32_t cycle) {
  std::array<float, 2> u{};
  // Depends on nothing but its arguments, which lets build_snow recover the landing place of an
  // earlier cycle without having stored it.
  hash_stream(flake * 0x27D4EB2Fu ^ cycle * 0x165667B1u, u.data(), 2);
  return u;
}

void snow_frame_begin() { state().built = false; }
void snow_frame_end() {
  SnowState& s = state();
  // If build_snow did not run in this frame, its flag from an earlier frame would otherwise stay
  // up.
  if (!s.built) s.shown.store(false, std::memory_order_relaxed);
}
bool snow_shown() { return state().shown.load(std::memory_order_relaxed); }
bool snow_mockup_on() { return switches().mockup; }

void build_snow(const ScenePixels& scene, int w, int h, const OverlayCam& cam, WarpOutput* out) {
  SnowState& s = state();
  const SnowSwitches& sw = switches();
  // 1. The level, with the override.
  int32_t L = scene.weather_step2;
  // The override replaces a level the game already set; it cannot start snow where the step is
  // negative.
  if (L >= 0 && sw.level >= 0) L = sw.level;
  // 2. Amount, level and frame step.
  const AmountStep step = amount_step(scene.serial, s.last_serial, scene.map_id, s.last_map);
  // The range test on L also protects the kSnowLevels lookup below.
  const bool wanted = !sw.mockup && feature_flag(FeatureFlag::own_snow) && L >= 0 && L <= 2;
  float fs;
  // On a jump the amount snaps to full or zero and the numbers take the level's row at once, so no
  // easing carries over.
  if (step.jump) {
    fs = 1.0f;
    if (wanted) {
      s.amount = 1.0f;
      s.level = L;
      s.params = kSnowLevels[L];
    } else {
      s.amount = 0.0f;
    }
  } else {
    // The clocks advance at most 4 frames while the amount uses the whole step: after 10 frames
    // the fade moves by 10/60 but the flakes by 4.
    fs = std::clamp(step.frames, 0.0f, 4.0f);
    if (wanted) {
      s.amount = std::clamp(s.amount + step.frames / 60.0f, 0.0f, 1.0f);
      s.level = L;
    } else {
      s.amount = std::clamp(s.amount - step.frames / 60.0f, 0.0f, 1.0f);
    }
  }
  s.last_serial = scene.serial;
  s.last_map = scene.map_id;
  // 3. Ease the numbers; the clocks run also while nothing is drawn.
  if (s.level >= 0) {
    const SnowParams& row = kSnowLevels[s.level];
    // With fs at most 4, k stays within 1/30, so the numbers approach the row without
    // overshooting.
    const float k = fs / 120.0f;
    s.params.flakes += (row.flakes - s.params.flakes) * k;
    s.params.fall += (row.fall - s.params.fall) * k;
    s.params.sway += (row.sway - s.params.sway) * k;
    s.params.wind += (row.wind - s.params.wind) * k;
  }
  s.clock += fs;
  s.fall += s.params.fall * fs;
  // 4.
  if (sw.log)
    std::fprintf(stderr, "snow: serial %lu level %d amount %.2f fall %.2f wind %.2f flakes %.0f\n",
                 static_cast<unsigned long>(scene.serial), L, static_cast<double>(s.amount),
                 static_cast<double>(s.params.fall), static_cast<double>(s.params.wind),
                 static_cast<double>(s.params.flakes));
  // 5.
  s.built = true;
  if (!(s.amount > 0.0f) || s.level < 0 || !scene.y || !scene.surface) {
    s.shown.store(false, std::memory_order_relaxed);
    return;
  }
  const bool shown = w > 0 && h > 0;
  s.shown.store(shown, std::memory_order_relaxed);
  if (!shown) return;
  // Overwrites the mesh that an earlier call handed out, so its pointers must no longer be in use
  // here.
  s.xy.clear();
  s.rgba.clear();
  s.indices.clear();
  s.last_count = 0.0f;
  s.last_in_view = 0;
  // 6-7.
  if (s.flakes.empty()) fill_flake_table(s);
  s.grid.build(scene, w, h, cam);
  const float A = s.grid.average;
  // 8. Spawn window and count.
  const SnowParams& P = s.params;
  const float vy = static_cast<float>(cam.view_y);
  const float vw = static_cast<float>(cam.view_w), vh = static_cast<float>(cam.view_h);
  const float x0 = cam.xbase, y0 = cam.base;
  // The window works in world units, where one pixel is 2 units of X and 4 of Z. It starts above
  // the view, and drift widens it by the wind's path over a 300-unit fall: wind 2 and fall 3 give
  // 2 * 100 * 1.3 = 260.
  const float B = vy - 0.4f * vh - 60.0f;
  const float drift = P.wind * 300.0f / P.fall * 1.3f;
  const float half = vw / 0.6f + 160.0f;
  const float V = 2.0f * drift + 2.0f * half;
  const float H = 4.0f * (((vy + vh) + 180.0f + 60.0f) - B);
  const float X0 = 2.0f * (cam.cxp - x0) - half;
  const float Z0 = 4.0f * (B - y0) + 2.0f * cam.yref;
  const float a = s.amount;
  // The amount passes through a smoothstep (0.25 becomes about 0.16), and the window's area scales
  // the number so that density holds across view sizes, up to the table's 4000.
  const float count = std::min((3.0f - 2.0f * a) * a * a * P.flakes * V * H / ((drift + 424.0f) * 8.0f * 386.0f),
                               static_cast<float>(kMaxFlakes));
  s.last_count = count;
  const int n = static_cast<int>(std::ceil(count));
  int in_view = 0;
  if (n >= 1) {
    // 9. Light.
    float b = std::clamp(scene.palette_dim, 0.0f, 1.0f);
    if (scene.indoor_dark < 1.0f) b *= std::max(0.35f, scene.indoor_dark);
    const float T = s.clock;
    const int flakes = std::min(n, kMaxFlakes);
    // 10. The flakes.
    for (int j = 0; j < flakes; ++j) {
      const SnowFlake& fl = s.flakes[static_cast<size_t>(j)];
      const float p = fl.phase - fl.speed * s.fall;
      const float cyc = std::floor(p / 300.0f);
      const float I = p - 300.0f * cyc;
      const int32_t cycle = static_cast<int32_t>(cyc);
      // The fraction of count becomes the last flake's alpha: at 10.3, flake 10 gets 0.3, so
      // flakes fade in rather than pop.
      const float q = std::clamp(count - static_cast<float>(j), 0.0f, 1.0f);
      const std::array<float, 2> u = snow_flake_randoms(static_cast<uint32_t>(j), static_cast<uint32_t>(cycle));
      // The hashed place repeats at intervals of V and H, and wrap picks the copy inside the
      // window. Scrolling therefore moves the window while the flakes stay put in the world.
      const float X = X0 + wrap(V * u[0] - X0, V);
      const float Z = Z0 + wrap(H * u[1] - Z0, H);
      float G = A;
      if (!s.grid.at(X, Z, &G)) G = A;
      const float s1 = std::sin(kTwoPi * T / fl.period + fl.angle);
      const float s2 = P.sway * 0.6f * std::sin(kTwoPi * T / (1.3f * fl.period) + 1.7f * fl.angle);
      // I / (fall * speed) is the number of frames left to fall. The wind offset shrinks with it
      // and is gone at I = 0, so the flake comes down where its landed copy will lie.
      const float fx = (P.sway * s1 - s2 + X - 2.0f * P.wind * I / (P.fall * fl.speed)) / 2.0f + x0;
      const Seen seen = project(cam, Z + P.sway * s1 + s2, G + I, fx);
      const float r = fl.size * seen.e;
      if (-r - 2.0f < seen.x && seen.x < vw + r + 2.0f && -r - 2.0f < seen.y && seen.y < vh + r + 2.0f) {
        float alpha = std::min(seen.e, 1.0f) * 0.85f * b * q;
        alpha = edge_cut(scene, w, h, cam, seen.x, seen.y, alpha);
        push_flake(s, seen.x, seen.y, r, alpha);
        ++in_view;
      }
      // The flake of the previous cycle, fading where it landed.
      const float f = (300.0f - I) / (P.fall * fl.speed);
      if (!(f < 30.0f)) continue;
      // Cycles count downwards, so the fall that just ended is cycle + 1.
      const std::array<float, 2> u2 = snow_flake_randoms(static_cast<uint32_t>(j), static_cast<uint32_t>(cycle + 1));
      const float X2 = X0 + wrap(V * u2[0] - X0, V);
      const float Z2 = Z0 + wrap(H * u2[1] - Z0, H);
      float G2 = 0.0f;
      if (!s.grid.at(X2, Z2, &G2)) continue;
      const long lx = std::lround(X2 / 2.0f + x0), ly = std::lround(Z2 / 4.0f + y0 - G2 / 2.0f);
      if (lx < 0 || ly < 0 || lx >= w || ly >= h) continue;
      const size_t li = static_cast<size_t>(ly) * static_cast<size_t>(w) + static_cast<size_t>(lx);
      // Landed flakes need surface 1 without lift, and a pixel height within 6 of the grid's;
      // otherwise something else covers that spot in the picture.
      if (scene.surface[li] != 1 || (scene.lift && scene.lift[li])) continue;
      if (std::fabs(static_cast<float>(scene.y[li]) - G2) > 6.0f) continue;
      // T and f grow together at a steady fall speed, so the sway stays frozen at its value on
      // landing and the flake lies still.
      const float T2 = T - f;
      const float t1 = std::sin(kTwoPi * T2 / fl.period + fl.angle);
      const float t2 = P.sway * 0.6f * std::sin(kTwoPi * T2 / (1.3f * fl.period) + 1.7f * fl.angle);
      const float lfx = (P.sway * t1 - t2 + X2) / 2.0f + x0;
      const Seen land = project(cam, Z2 + P.sway * t1 + t2, G2, lfx);
      if (land.x < -4.0f || land.x > vw + 4.0f || land.y < -4.0f || land.y > vh + 4.0f) continue;
      float alpha = (1.0f - f / 30.0f) * 0.85f * std::min(land.e, 1.0f) * b * q;
      alpha = edge_cut(scene, w, h, cam, land.x, land.y, alpha);
      push_flake(s, land.x, land.y, 0.9f * fl.size * land.e, alpha);
    }
  }
  s.last_in_view = in_view;
  // 11.
  if (sw.log)
    std::fprintf(stderr, "snow: %d of %d flakes in the view\n", in_view, std::max(0, std::min(n, kMaxFlakes)));
  // 12.
  if (!s.indices.empty()) {
    // The output borrows the state's vectors; the next build or clear ends the validity of this
    // data. With no indices the output's fields are left untouched.
    out->weather_xy = s.xy.data();
    out->weather_rgba = s.rgba.data();
    out->weather_vertex_count = static_cast<int32_t>(s.rgba.size());
    out->weather_indices = s.indices.data();
    out->weather_index_count = static_cast<int32_t>(s.indices.size());
  }
}

namespace weather_detail {

SnowView snow_state() {
  const SnowState& s = state();
  return SnowView{s.amount, s.level, s.params, s.clock, s.fall, s.flakes.size(), s.last_count, s.last_in_view};
}

void reset_snow_for_tests() {
  SnowState& s = state();
  s.amount = 0.0f;
  s.last_serial = 0;
  s.last_map = -2;
  s.level = -1;
  s.params = kSnowLevels[1];
  s.clock = 0.0f;
  s.fall = 0.0f;
  s.built = false;
  s.shown.store(false, std::memory_order_relaxed);
  s.flakes.clear();
  // The mesh goes too, so the accessors below do not return flakes of an earlier run.
  clear_snow_buffers();
  s.last_count = 0.0f;
  s.last_in_view = 0;
}

void push_snow_flake(float x, float y, float radius, float alpha) { push_flake(state(), x, y, radius, alpha); }
const std::vector<float>& snow_xy() { return state().xy; }
const std::vector<uint32_t>& snow_rgba() { return state().rgba; }
const std::vector<int32_t>& snow_indices() { return state().indices; }
void clear_snow_buffers() {
  SnowState& s = state();
  s.xy.clear();
  s.rgba.clear();
  s.indices.clear();
}

}  // namespace weather_detail

}  // namespace zan
