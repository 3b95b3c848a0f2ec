// The warp camera: strike and spell holds fed by the function-entry trace,
// the eased strike blend and look, the sun stick, the per-frame snapshot,
// the projection numbers, the margins and row reach the wider picture needs,
// and the pan smoothing of the game's scroll.
//
// The trace, the update, the margins and the snapshot run on the emulation
// thread; the renderer reads the snapshot, g_spell_hold and (in its trim
// check) the live blend and look. Those cross as relaxed atomics: a frame
// early or late changes nothing that matters.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/host_input.h"
#include "runtime/env.h"
#include "runtime/fn_entry_filter.h"
#include "runtime/generated_abi.h"
#include "zan/data/game_state.h"
#include "zan/release.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/warp.h"

namespace zan {

uint8_t g_warp_row_trim[kWarpRowTrimLines] = {};

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
// 1/14 as single precision (0.0714285746).
constexpr float kBlendStep = 1.0f / 14.0f;

// Emulation-thread state.
bool g_strike_trigger = false;
// The trace sets the triggers and the next update_camera_look clears them, so several entries of a
// routine within one frame count as one.
bool g_spell_trigger = false;
bool g_cast_trigger = false;
// Counts updates down from 8, reloaded by a trigger. The blend rises while this is above 0.
int32_t g_strike_hold = 0;
int32_t g_cast_hold = 0;
std::atomic<RuntimeFnEntryHook> g_prev_entry_hook{nullptr};
std::atomic<bool> g_trace_installed{false};
int64_t g_sweep_count = 0;
int64_t g_spin_count = 0;
// True when the last update saw the sun stick deflected; the first update with it centred prints
// once and clears this.
bool g_sun_latch = false;

// The margins last handed out for one view size. The sizes of -1 match no real view, so the first
// call takes its margins unheld; the *_smaller counters hold how many calls in a row wanted less.
struct MarginHold {
  int total_w = -1, total_h = -1;
  int side = 0, top = 0;
  int side_smaller = 0, top_smaller = 0;
};
MarginHold g_margins;

// Renderer-thread pan state.
struct PanState {
  // The last four accumulated scrolls; pos is the slot written next, so the newest entry sits at
  // pos - 1.
  int32_t ring_x[4] = {}, ring_y[4] = {};
  int pos = 0, count = 0;
  // The scroll with its wrap undone: small steps are summed here, so passing from 511 to 0 makes
  // no jump in the mean.
  int32_t acc_x = 0, acc_y = 0;
  int32_t last_map = -1, last_loads = 0, last_x = 0, last_y = 0;
  int dir_x = 0, dir_y = 0;
  // Frames since the last change of direction, capped at 12. Starting at the cap means a fresh
  // scroll is smoothed at once.
  int run_x = 12, run_y = 12;
};
PanState g_pan;

bool is_set(const char* name) { return env_switch(name, EnvSwitch::OnWhenSet); }
bool on_unless_zero(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

// atof when set and not empty, else the fallback.
double number(const char* name, double fallback) {
  const char* v = env_text(name);
  return v && *v ? std::atof(v) : fallback;
}

// set is true when both numbers parse; text such as "0.5" leaves it false even though a was
// written.
struct Pair {
  bool set = false;
  float a = 0, b = 0;
};
Pair pair(const char* name) {
  Pair p;
  const char* v = env_text(name);
  p.set = v && std::sscanf(v, "%f,%f", &p.a, &p.b) == 2;
  return p;
}

struct CameraSwitches {
  bool no_spell_camera, no_strike, strike_force, no_look;
  Pair look, stick;
  double sweep, small_look, look_up_more, sun_spin;
  float k0, strike_k, strike_pitch, strike_zoom, spell_k, spell_pitch, spell_zoom;
  bool overscan_exact, no_pan_smooth, pan_shakes, cam_log;
};

const CameraSwitches& switches() {
  static EnvOnce<CameraSwitches> once;
  return once.get([] {
    CameraSwitches s{};
    s.no_spell_camera = is_set("ZAN_PERSP_NO_SPELL_CAMERA");
    s.no_strike = on_unless_zero("ZAN_PERSP_NO_STRIKE");
    s.strike_force = on_unless_zero("ZAN_PERSP_STRIKE_FORCE");
    s.no_look = on_unless_zero("ZAN_PERSP_NO_LOOK");
    s.look = pair("ZAN_PERSP_LOOK");
    s.stick = pair("ZAN_PERSP_STICK");
    s.sweep = number("ZAN_PERSP_STICK_SWEEP", 0.0);
    s.small_look = std::clamp(number("ZAN_SMALL_LOOK", 0.3), 0.0, 1.0);
    const double up = number("ZAN_LOOK_UP_MORE", 1.3);
    // A factor below 1 is raised to 1, so this setting can extend the look but not shorten it.
    s.look_up_more = up > 1.0 ? up : 1.0;
    s.sun_spin = number("ZAN_PERSP_SUN_SPIN", 0.0);
    const auto factor = [](const char* name, double fallback, double low, double high) {
      return static_cast<float>(std::clamp(number(name, fallback), low, high));
    };
    s.k0 = static_cast<float>(number("ZAN_PERSP_K", 3600.0));
    s.strike_k = factor("ZAN_PERSP_STRIKE_K", 0.4, 0.2, 1.0);
    s.strike_pitch = factor("ZAN_PERSP_STRIKE_PITCH", 0.75, 0.4, 1.0);
    s.strike_zoom = factor("ZAN_PERSP_STRIKE_ZOOM", 1.45, 1.0, 2.5);
    s.spell_k = factor("ZAN_PERSP_SPELL_K", 0.7, 0.2, 1.0);
    s.spell_pitch = factor("ZAN_PERSP_SPELL_PITCH", 0.9, 0.4, 1.0);
    s.spell_zoom = factor("ZAN_PERSP_SPELL_ZOOM", 1.2, 1.0, 2.5);
    s.overscan_exact = on_unless_zero("ZAN_OVERSCAN_EXACT");
    s.no_pan_smooth = is_set("ZAN_NO_PAN_SMOOTH");
    s.pan_shakes = is_set("ZAN_PAN_SMOOTH_SHAKES");
    s.cam_log = is_set("ZAN_CAM_LOG");
    return s;
  });
}

// Dead zone of one stick axis.
float dead_zone(float c) {
  // Beyond the zone the rest is stretched back to 0..1, so the output starts at 0 without a step:
  // 0.575 gives (0.575 - 0.15) / 0.85 = 0.5. The negated test also turns a NaN into 0.
  const float m = std::fabs(c);
  if (!(m > 0.15f)) return 0.0f;
  const float v = std::min((m - 0.15f) / 0.85f, 1.0f);
  return c < 0 ? -v : v;
}

void ease(std::atomic<float>& angle, float target) {
  // Covers a fifth of the remaining way per call: from 0 towards 1.5 it goes 0.3, 0.54 and so on.
  // The snap within 0.003 makes the angle equal the target, which camera_samples needs, as it
  // tests for exact zeros to find a resting camera.
  float a = angle.load(kRelaxed);
  a += 0.2f * (target - a);
  if (std::fabs(a - target) < 0.003f) a = target;
  angle.store(a, kRelaxed);
}

struct Projection {
  float K, pitch, zoom, shift;
};

// Steps 3 to 7 for one look.
Projection project(float a, float y, float p, float hw, float hh, float kf, float pf, float zf, float k0) {
  Projection r;
  // At full blend with a factor of 0.4, K drops from 3600 to 1440; a positive pitch lowers it
  // further, a negative one raises it.
  r.K = ((kf - 1.0f) * a + 1.0f) * k0 * std::exp(-0.4f * p);
  r.pitch = ((pf - 1.0f) * a + 1.0f) * (1.0f - 0.25f * p);
  r.shift = 1.2f * y * hw;
  // The depth term of the view's top row, the same as X in warp_row_trim at that row without its
  // F. v is then the scale of that row, and u the half width the resting camera shows there.
  const float t = 4.0f * hh;
  const float v = r.K / (r.K + t);
  const float u = hw * (t + k0) / k0;
  const float rr = u - std::fabs(r.shift) * (1.0f / v - 1.0f);
  // The zoom at which the shifted, narrower row still stays within the resting width. When the
  // shift uses up all of that width no zoom is enough, and 1e9 makes persp_camera_constants scale
  // the look down.
  const float w = rr > 0 ? hw / v / rr : 1e9f;
  const float A = (zf - 1.0f) * a + 1.0f;
  // The largest of three needs wins: height, width and the blend's own zoom. With no blend and no
  // look, K equals k0 and pitch is 1, so all three come to 1 apart from rounding.
  r.zoom = std::max({(t / r.K + 1.0f - t / k0) / r.pitch, w, A});
  return r;
}

int ceil_pixels(double v) {
  // Negative values and NaN become 0. The cap is applied before the cast, so the 1e9 that
  // warp_overscan uses for "no margin is enough" still fits an int.
  if (!(v > 0)) return 0;
  return static_cast<int>(std::min(std::ceil(v), 1000.0));
}

}  // namespace

// ---- Trace ----

void spell_camera_trace(uint32_t pc) {
  // Called before the tests below because the strike branch returns early; the chained hook would
  // otherwise miss those entries.
  if (RuntimeFnEntryHook prev = g_prev_entry_hook.load(kRelaxed)) prev(pc);
  if (pc == rel::kStrikeRoutine) {
    g_strike_trigger = true;
    return;
  }
  const bool spell_camera = !switches().no_spell_camera;
  if (pc == rel::kSpellRoutine) {
    if (spell_camera) {
      g_spell_trigger = true;
      // The spell hold only picks the projection factors; the blend moves on the strike hold. A
      // spell therefore sets both, or its camera would not ease in.
      g_strike_trigger = true;
    }
  } else if (pc == rel::kCastRoutine) {
    g_cast_trigger = true;
  }
}

void install_spell_camera_trace() {
  // A second run would store the trace as its own previous hook and make it call itself without
  // end.
  if (g_trace_installed.exchange(true)) return;
  // Stored before the trace goes live, so the first traced call already finds the hook to pass on
  // to.
  g_prev_entry_hook.store(g_runtime_fn_entry_hook, kRelaxed);
  g_runtime_fn_entry_hook = spell_camera_trace;
  // The same three addresses the trace compares with; the two must change together.
  const uint32_t pcs[3] = {rel::kStrikeRoutine, rel::kSpellRoutine, rel::kCastRoutine};
  runtime_fn_entry_filter_install(spell_camera_trace, g_prev_entry_hook.load(kRelaxed), pcs, 3);
}

// ---- Per-frame update ----

void update_camera_look(bool active) {
  const CameraSwitches& s = switches();
  // The holds are updated before the perspective test, so they also run down while the warp is
  // off.
  if (g_strike_trigger)
    g_strike_hold = 8;
  else if (g_strike_hold > 0)
    --g_strike_hold;
  g_strike_trigger = false;
  const int32_t h = g_strike_hold;
  int32_t spell = g_spell_hold.load(kRelaxed);
  // 22 updates cover 8 of strike hold plus the 14 that a full blend needs to ease out, so the
  // spell factors stay chosen until the blend is back at about 0. Dropping them sooner would
  // switch a half-eased camera to the strike factors.
  if (g_spell_trigger)
    spell = 22;
  else if (spell > 0)
    --spell;
  g_spell_hold.store(spell, kRelaxed);
  g_spell_trigger = false;
  if (g_cast_trigger)
    g_cast_hold = 8;
  else if (g_cast_hold > 0)
    --g_cast_hold;
  g_cast_trigger = false;

  // Without perspective the blend drops to 0 at once instead of easing.
  if (!active) {
    g_strike_blend.store(0.0f, kRelaxed);
    g_strike_on.store(false, kRelaxed);
  } else {
    // One step per update, so a full swing takes 14. A single trigger from rest gives 8 steps up,
    // to 8/14, and then 8 down; reaching 1 needs further triggers or the force switch.
    const float blend = g_strike_blend.load(kRelaxed);
    if (!s.no_strike && (s.strike_force || h > 0)) {
      g_strike_on.store(true, kRelaxed);
      g_strike_blend.store(std::min(blend + kBlendStep, 1.0f), kRelaxed);
    } else {
      g_strike_on.store(false, kRelaxed);
      g_strike_blend.store(std::max(blend - kBlendStep, 0.0f), kRelaxed);
    }
  }

  // Sun stick: the left trigger turns the right stick onto the sun.
  float sx = 0, sy = 0;
  bool sun_stick = false;
  const bool sun_flag = feature_flag(FeatureFlag::debug_sun_stick);
  if (!sun_flag) {
    sun_stick_reset();
  } else if (active && g_pad_left_trigger > 0.5f) {
    // Holds the look targets at 0 below, so the right stick does not turn sun and camera together;
    // the look eases back to the centre meanwhile.
    sun_stick = true;
    sx = dead_zone(g_pad_right_stick[0]);
    sy = dead_zone(g_pad_right_stick[1]);
    if (sx != 0) sun_stick_tilt(0.75f * sx);
    if (sy != 0) sun_stick_turn(-sy);
  }
  if (s.sun_spin != 0) {
    // Updates per direction before the tilt reverses. A spin of 2 gives 30 steps of 2 one way,
    // then 30 back; the minimum of 2 holds for very fast spins.
    const int64_t period = std::max<int64_t>(2, static_cast<int64_t>(60.0 / std::fabs(s.sun_spin)));
    const float step = static_cast<float>(s.sun_spin);
    sun_stick_tilt((g_spin_count / period) % 2 != 0 ? -step : step);
    ++g_spin_count;
  }
  if (g_sun_latch && sx == 0 && sy == 0) {
    sun_print();
    g_sun_latch = false;
  } else {
    g_sun_latch = sx != 0 || sy != 0;
  }
  sun_apply_requests();

  const bool fixed = s.look.set;
  // Scales the look in battle and on small-look maps: with the default 0.3 a full stick turns the
  // yaw target to 0.45 instead of 1.5. A fixed look from the environment skips both this and the
  // map block.
  float C = 1.0f;
  if (!fixed && (in_battle() || scene_map_small_look())) C = static_cast<float>(s.small_look);
  const bool map_blocks = !fixed && scene_map_no_look();

  float E = 0, D = 0;
  if (s.sweep > 0) {
    ++g_sweep_count;
    // The sweep value is the number of updates per full circle; sine and cosine move the two axes
    // like a stick led round its rim.
    const double theta = static_cast<double>(g_sweep_count) * 2.0 * M_PI / s.sweep;
    E = static_cast<float>(std::sin(theta));
    D = static_cast<float>(std::cos(theta));
  } else if (s.stick.set) {
    E = s.stick.a;
    D = s.stick.b;
  } else {
    E = dead_zone(g_pad_right_stick[0]);
    D = dead_zone(g_pad_right_stick[1]);
  }

  float yaw_target = 0, pitch_target = 0;
  // Whatever blocks the look leaves the targets at 0, so the camera eases home instead of jumping.
  if (active && !s.no_look && !map_blocks && !sun_stick) {
    yaw_target = 1.5f * C * (fixed ? s.look.a : E);
    // Extends negative D alone, and only at full scale: a full stick gives a pitch target of -2.6
    // with the default 1.3, against +2 the other way.
    const float U = C == 1.0f && !fixed && D < 0 ? static_cast<float>(s.look_up_more) : 1.0f;
    pitch_target = 2.0f * U * C * (fixed ? s.look.b : D);
  }
  // Published next to the eased angles so that camera_samples can size the margins for where the
  // look is heading, not just for where it is.
  g_look_yaw_target.store(yaw_target, kRelaxed);
  g_look_pitch_target.store(pitch_target, kRelaxed);
  if (active) {
    ease(g_look_yaw, yaw_target);
    ease(g_look_pitch, pitch_target);
  } else {
    g_look_yaw.store(0.0f, kRelaxed);
    g_look_pitch.store(0.0f, kRelaxed);
  }
}

// ---- Snapshot and accessors ----

void snapshot_camera_look() {
  // Copies the live values so that what reads the snapshot keeps one camera until the next call,
  // even if the update runs in between.
  g_camera_snap[0].store(g_strike_blend.load(kRelaxed), kRelaxed);
  g_camera_snap[1].store(g_look_yaw.load(kRelaxed), kRelaxed);
  g_camera_snap[2].store(g_look_pitch.load(kRelaxed), kRelaxed);
}
float snap_strike_blend() { return g_camera_snap[0].load(kRelaxed); }
float snap_look_angle(bool pitch) { return g_camera_snap[pitch ? 2 : 1].load(kRelaxed); }
CameraSnapCalls& camera_snap_calls() {
  static CameraSnapCalls calls{.strike_blend = snap_strike_blend, .look_angle = snap_look_angle};
  return calls;
}

bool strike_camera_on() {
  // The blend outlasts the flag while it eases out, so the camera counts as on until the picture
  // is back to normal.
  return g_strike_blend.load(kRelaxed) > 0 ? true : g_strike_on.load(kRelaxed);
}
bool strike_camera_hold() {
  // Depends on the spell hold as well as the blend or flag, so a strike without a spell gives
  // false.
  return (g_strike_blend.load(kRelaxed) > 0 || g_strike_on.load(kRelaxed)) && g_spell_hold.load(kRelaxed) > 0;
}
// A cast alone makes this true, although it changes neither the blend nor the projection factors.
// g_cast_hold is plain emulation-thread state, not an atomic.
bool spell_camera_on() { return g_cast_hold > 0 || g_spell_hold.load(kRelaxed) > 0; }

// ---- Projection ----

CameraConstants persp_camera_constants(float s, float y, float p, float hw, float hh) {
  const CameraSwitches& sw = switches();
  // Smoothstep: the linear blend gets a soft start and end. A blend of 8/14 becomes about 0.606,
  // while 0, 0.5 and 1 stay as they are.
  const float a = s * s * (3.0f - 2.0f * s);
  // Both factor sets give the same camera at blend 0, where a cancels them, so changing over there
  // is not visible.
  const bool spell = g_spell_hold.load(kRelaxed) > 0;
  const float kf = spell ? sw.spell_k : sw.strike_k;
  const float pf = spell ? sw.spell_pitch : sw.strike_pitch;
  const float zf = spell ? sw.spell_zoom : sw.strike_zoom;
  Projection r = project(a, y, p, hw, hh, kf, pf, zf, sw.k0);
  if (r.zoom > 2.5f) {
    // With no look there is nothing to scale down, so the zoom is simply capped.
    if (y == 0.0f && p == 0.0f) {
      r.zoom = 2.5f;
    } else {
      // Scale the look down until the zoom fits.
      float lo = 0.0f, hi = 1.0f;
      // Twelve halvings find the share of the look to within 1/4096. lo moves only to shares whose
      // zoom fits, so using lo and not hi errs on the fitting side.
      for (int i = 0; i < 12; ++i) {
        const float F = 0.5f * (lo + hi);
        if (project(a, y * F, p * F, hw, hh, kf, pf, zf, sw.k0).zoom > 2.5f)
          hi = F;
        else
          lo = F;
      }
      r = project(a, y * lo, p * lo, hw, hh, kf, pf, zf, sw.k0);
    }
  }
  // Also caps the case where no share fitted and lo stayed 0.
  r.zoom = std::min(std::max(r.zoom, 1.0f), 2.5f);
  // Removes rounding residue, so a resting camera gets a zoom of exactly 1.
  if (r.zoom < 1.00001f) r.zoom = 1.0f;
  return {r.K, r.pitch, r.zoom, r.shift};
}

int camera_samples(float hw, float hh, CameraConstants out[10]) {
  const float blend = g_strike_blend.load(kRelaxed);
  const float yaw = g_look_yaw.load(kRelaxed), pitch = g_look_pitch.load(kRelaxed);
  const float yaw_t = g_look_yaw_target.load(kRelaxed), pitch_t = g_look_pitch_target.load(kRelaxed);
  // The targets are tested too: a look that is about to start must already widen the margins.
  if (blend == 0 && !g_strike_on.load(kRelaxed) && yaw == 0 && pitch == 0 && yaw_t == 0 && pitch_t == 0) {
    out[0] = persp_camera_constants(0, 0, 0, hw, hh);
    return 1;
  }
  int n = 0;
  // Two blend steps either way, each with the current and the target look. Clamping repeats
  // samples at the ends: blend 0 gives 0, 0, 0, 1/14, 2/14. The caller's array needs room for all
  // ten.
  for (int i = -2; i <= 2; ++i) {
    const float b = std::clamp(blend + static_cast<float>(i) / 14.0f, 0.0f, 1.0f);
    out[n++] = persp_camera_constants(b, yaw, pitch, hw, hh);
    out[n++] = persp_camera_constants(b, yaw_t, pitch_t, hw, hh);
  }
  return n;
}

// ---- Margins ----

void warp_overscan(int total_w, int total_h, int* out) {
  const float hw = static_cast<float>(total_w) / 2.0f, hh = static_cast<float>(total_h) / 2.0f;
  CameraConstants samples[10];
  const int count = camera_samples(hw, hh, samples);
  double side = 0, top = 0;
  for (int i = 0; i < count; ++i) {
    const CameraConstants& c = samples[i];
    // Scale of the view's top row, where the picture shrinks most and the side margin has to reach
    // furthest.
    const double g = c.K / (4.0 * hh + c.K);
    // The shift counts by size, not direction, and 8 pixels are added as slack. At rest with K
    // 3600, a 320 by 240 view needs 0.1333 * 160 + 8 = 29.3, which becomes 30 and then 32 after
    // rounding.
    side = std::max(side, (1.0 / g - 1.0) * std::fabs(c.shift) + (1.0 / (g * c.zoom) - 1.0) * hw + 8.0);
    const double den = static_cast<double>(c.zoom) * c.pitch * c.K - 4.0 * hh;
    // With den at or below 0 no finite margin reaches the top edge; the 1e9 ends as the cap of
    // 1000, or 1008 after rounding.
    top = std::max(top, den > 0 ? c.K * hh / den - hh + 8.0 : 1e9);
  }
  int s = ceil_pixels(side), t = ceil_pixels(top);
  if (!switches().overscan_exact) {
    // Rounding up to 16 keeps small camera movements from changing the margins.
    s = (s + 15) / 16 * 16;
    t = (t + 15) / 16 * 16;
    MarginHold& m = g_margins;
    // A new view size drops the held margins, which were measured for another picture.
    if (m.total_w != total_w || m.total_h != total_h) {
      m = MarginHold{};
      m.total_w = total_w;
      m.total_h = total_h;
      m.side = s;
      m.top = t;
    } else {
      // A larger margin is taken at once, a smaller one after 60 frames in a row.
      const auto hold = [](int v, int& held, int& smaller) {
        // An equal margin restarts the count as well. After 60 smaller ones, the value of that
        // last call is taken, not the largest of the run.
        if (v >= held) {
          held = v;
          smaller = 0;
        } else if (++smaller >= 60) {
          held = v;
          smaller = 0;
        }
      };
      hold(s, m.side, m.side_smaller);
      hold(t, m.top, m.top_smaller);
    }
    s = m.side;
    t = m.top;
  }
  // Both sides get the same margin, since the look can turn either way; the bottom gets none.
  out[0] = s;
  out[1] = s;
  out[2] = t;
  out[3] = 0;
}

bool warp_row_trim(int total_w, int total_h, const int* margins, uint8_t* table, int rows) {
  // The table is left untouched here, so the caller must not use it after false.
  if (!g_yref_ready.load(kRelaxed)) return false;
  const float hw = static_cast<float>(total_w) / 2.0f, hh = static_cast<float>(total_h) / 2.0f;
  CameraConstants samples[10];
  const int count = camera_samples(hw, hh, samples);
  // Raises each row's depth by the reference height plus 32, so that things standing above the
  // ground are covered too.
  const float F = 2.0f * (std::max(g_yref.load(kRelaxed), 0.0f) + 32.0f);
  const int M = std::max(margins[0], margins[1]);
  const int top = margins[2];
  for (int i = 0; i < rows; ++i) {
    // Falls by 4 per row: 4 * hh + F at the view's first row, larger in the overscan above it,
    // smaller below.
    const float X = 4.0f * (hh - static_cast<float>(i - top)) + F;
    float R = 0;
    for (int k = 0; k < count; ++k) {
      const CameraConstants& c = samples[k];
      // The side formula of warp_overscan, taken per row. A negative result means the row needs
      // nothing beyond the view and leaves R at 0.
      R = std::max(R, ((X / c.K + 1.0f) / c.zoom - 1.0f) * hw + std::fabs(c.shift) * X / c.K);
    }
    int v = 0;
    // The same 8 pixels of slack, limited to the margin that is really there.
    if (R > 0) v = std::min(static_cast<int>(std::ceil(R + 8.0f)), M);
    table[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  return true;
}

// ---- Pan smoothing ----

void pan_smooth(const ScenePixels& scene, float* dx, float* dy) {
  *dx = *dy = 0;
  const CameraSwitches& s = switches();
  PanState& p = g_pan;
  // Forgetting the history makes the next usable frame start afresh, with no offset, instead of
  // averaging over the gap.
  if (s.no_pan_smooth || !scene.game_flag || !scene.scroll_set) {
    p.count = 0;
    p.pos = 0;
    return;
  }
  const int32_t raw_x = scene.scroll[0], raw_y = scene.scroll[1];
  // Shortest step on a scroll that wraps at 512: from 510 to 2 the difference -508 becomes 4, and
  // from 2 to 510 it becomes -4.
  const auto wrap9 = [](int32_t d) {
    d &= 511;
    return d >= 256 ? d - 512 : d;
  };
  bool restart = true;
  if (p.count > 0 && scene.map_id == p.last_map && scene.map_load_count == p.last_loads) {
    const int32_t sx = wrap9(raw_x - p.last_x), sy = wrap9(raw_y - p.last_y);
    // More than 6 pixels on either axis counts as a jump, not a scroll; averaging across it would
    // drag the picture along behind.
    if (std::abs(sx) <= 6 && std::abs(sy) <= 6) {
      restart = false;
      p.acc_x += sx;
      p.acc_y += sy;
      const auto direction = [](int32_t step, int& dir, int& run) {
        if (step == 0) return;
        const int sign = step > 0 ? 1 : -1;
        // A reversal restarts the run; a still frame keeps the direction, so a pause between two
        // steps the same way does not.
        if (dir != 0 && dir != sign) run = 0;
        dir = sign;
      };
      direction(sx, p.dir_x, p.run_x);
      direction(sy, p.dir_y, p.run_y);
      // Still frames count as well. A reversal leaves the run at 1 in its own frame, so the offset
      // is held at 0 for that frame and the next ten.
      p.run_x = std::min(p.run_x + 1, 12);
      p.run_y = std::min(p.run_y + 1, 12);
      p.count = std::min(p.count + 1, 4);
      p.ring_x[p.pos] = p.acc_x;
      p.ring_y[p.pos] = p.acc_y;
      p.pos = (p.pos + 1) % 4;
    }
  }
  if (restart) {
    p.acc_x = raw_x;
    p.acc_y = raw_y;
    // One entry equal to the accumulated scroll makes the mean match it, so the offset of this
    // frame is 0.
    p.dir_x = p.dir_y = 0;
    p.run_x = p.run_y = 12;
    p.ring_x[0] = raw_x;
    p.ring_y[0] = raw_y;
    p.pos = 1;
    p.count = 1;
  }
  // Stored after a restart too, so the next step is measured from this frame.
  p.last_map = scene.map_id;
  p.last_loads = scene.map_load_count;
  p.last_x = raw_x;
  p.last_y = raw_y;

  double mx = 0, my = 0;
  for (int i = 0; i < p.count; ++i) {
    // Walks back from the newest entry; adding 4 keeps the index from going negative when pos is
    // 0.
    const int at = (p.pos - 1 - i + 4) % 4;
    mx += p.ring_x[at];
    my += p.ring_y[at];
  }
  // How far the newest scroll is ahead of the mean. At a steady 2 pixels a frame the ring holds 0,
  // 2, 4, 6, the mean is 3 and the offset 3.
  float ox = static_cast<float>(p.acc_x - mx / p.count);
  float oy = static_cast<float>(p.acc_y - my / p.count);
  // A recent reversal on either axis drops the offset on both, so a shaking screen is shown as the
  // game moves it.
  if (!s.pan_shakes && (p.run_x < 12 || p.run_y < 12)) ox = oy = 0;
  *dx = ox;
  *dy = oy;
  if (s.cam_log)
    std::fprintf(stderr, "pan: serial %lu scroll %ld,%ld shown %.2f,%.2f (moved %.2f,%.2f)\n",
                 static_cast<unsigned long>(scene.serial), static_cast<long>(p.acc_x), static_cast<long>(p.acc_y),
                 static_cast<double>(p.acc_x - ox), static_cast<double>(p.acc_y - oy), static_cast<double>(ox),
                 static_cast<double>(oy));
}

namespace warp_camera_detail {
void reset_for_tests() {
  g_strike_trigger = g_spell_trigger = g_cast_trigger = false;
  g_strike_hold = g_cast_hold = 0;
  g_spell_hold.store(0, kRelaxed);
  g_strike_blend.store(0, kRelaxed);
  g_strike_on.store(false, kRelaxed);
  g_look_yaw.store(0, kRelaxed);
  g_look_pitch.store(0, kRelaxed);
  g_look_yaw_target.store(0, kRelaxed);
  g_look_pitch_target.store(0, kRelaxed);
  for (auto& v : g_camera_snap) v.store(0, kRelaxed);
  g_prev_entry_hook.store(nullptr, kRelaxed);
  g_trace_installed.store(false);
  g_sweep_count = g_spin_count = 0;
  g_sun_latch = false;
  g_margins = MarginHold{};
  g_pan = PanState{};
  g_yref.store(0, kRelaxed);
  g_yref_ready.store(false, kRelaxed);
}
int32_t strike_hold() { return g_strike_hold; }
int32_t cast_hold() { return g_cast_hold; }
}  // namespace warp_camera_detail

}  // namespace zan
