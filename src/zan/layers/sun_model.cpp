/*
 * Answers where the sun stands and how dark its shadows are by layering sources: an environment
 * variable first, then the settings and the map's own sun, then sunset, turn count and user tilt.
 * Elevation passes from sun_elevation through tilted into shadow_elevation, which feeds both slope
 * and strength, while sun_direction feeds shadow_direction. Questions to the tile editor, evening
 * room and window light go through one table of function pointers.
 */
#include "zan/layers/sun_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/tile_edit.h"

namespace zan {

// Directions are normalised in sun_direction, so {2, -1} serves as about (0.894, -0.447). Each map
// has one row here, so the row order does not affect the result.
const SunRecord kSunRecords[kSunRecordCount] = {
    {75, 75.6f, -0.707f, 0.707f}, {89, 18.5f, 2.0f, -1.0f},     {101, 40.0f, -0.9f, -0.35f},
    {76, 23.6f, -0.992f, -0.124f}, {81, 27.1f, -0.275f, -0.961f}, {82, 27.1f, -0.275f, -0.961f},
    {55, 49.5f, 0.589f, -0.808f}, {62, 24.0f, 0.0f, -1.0f},      {65, 40.0f, 0.0f, -1.0f},
    {66, 40.0f, 0.0f, -1.0f},     {77, 30.0f, -1.0f, 0.6f},      {59, 30.0f, -1.0f, 0.2f},
    {61, 30.0f, -1.0f, 0.2f},     {78, 40.0f, -1.0f, 0.3f},      {67, 30.0f, -1.0f, 0.0f},
    {68, 65.0f, 0.21f, -1.0f},    {39, 28.0f, 0.0f, -1.0f},      {71, 22.0f, 0.3f, -1.0f},
    {70, 22.0f, 0.3f, -1.0f},
};

namespace {

constexpr float kPi = 3.1415927f;
// The game's turn counter, signed 16 bits, the same in both releases.
constexpr size_t kTurnCounterEwram = 0x21CC;

// map_sun_record returns a pointer, so a record built from an override needs storage that outlives
// the call.
thread_local SunRecord t_editor_sun{};
thread_local SunRecord t_evening_sun{};

// Variables whose text is kept and converted on every call.
const char* kept_text(EnvOnce<const char*>& slot, const char* name) {
  return slot.get([name] { return env_text(name); });
}
const char* turn_text() {
  static EnvOnce<const char*> v;
  return kept_text(v, "ZAN_SUN_TURN");
}
const char* elevation_text() {
  static EnvOnce<const char*> v;
  return kept_text(v, "ZAN_PERSP_SHADOW_ELEV");
}
const char* strength_text() {
  static EnvOnce<const char*> v;
  return kept_text(v, "ZAN_PERSP_SHADOW");
}
const char* direction_text() {
  static EnvOnce<const char*> v;
  return kept_text(v, "ZAN_PERSP_SHADOW_DIR");
}
float drop_per_turn() {
  static EnvOnce<float> v;
  // A negative setting becomes 0, so that passing turns cannot raise the sun.
  return v.get([] { return std::max(0.0f, static_cast<float>(env_double("ZAN_SUN_DROP", 2.5))); });
}
float circle_elevation() {
  static EnvOnce<float> v;
  return v.get([] { return static_cast<float>(env_double("ZAN_CIRCLE_SUN_DEG", 40.0)); });
}
bool shadow_by_height() {
  static EnvOnce<bool> v;
  return v.get([] { return env_switch("ZAN_SHADOW_BY_HEIGHT", EnvSwitch::OnUnlessSetLeadingZero); });
}
float lowest_strength() {
  static EnvOnce<float> v;
  return v.get([] { return static_cast<float>(env_double("ZAN_SHADOW_LOWEST", 0.28)); });
}

// The elevation plus the user's tilt, in 5..175.
float tilted(float elevation) { return std::clamp(elevation + scene_persp_sun_tilt(), 5.0f, 175.0f); }

}  // namespace

const SunRecord* map_sun_record() {
  const int m = scene_map_id();
  // Callers must handle null: sun_elevation then uses the settings' degrees and sun_direction its
  // built-in direction.
  if (m < 0) return nullptr;
  TileEditSun edited{};
  if (sun_model_neighbours().tile_edit_sun(m, &edited)) {
    t_editor_sun = SunRecord{m, edited.elevation, edited.x, edited.z};
    return &t_editor_sun;
  }
  if (const EveningRoomRecord* room = sun_model_neighbours().knob_evening_room()) {
    t_evening_sun = SunRecord{m, room->sun_elevation, room->sun_dir_x, room->sun_dir_z};
    return &t_evening_sun;
  }
  for (const SunRecord& row : kSunRecords) {
    if (row.map == m) return &row;
  }
  return nullptr;
}

// Text that is not a number reads as 0 and is lifted to 1 by the clamp. Without memory to read,
// the answer is also 1, which means no drop at all.
int sun_turn() {
  int t = 0;
  if (const char* text = turn_text()) {
    t = std::atoi(text);
  } else {
    const uint8_t* ewram = scene_ewram();
    if (!ewram) return 1;
    // The capture's copy may be short; past its end there is no turn count.
    const size_t size = g_use_capture ? g_frame_capture.blocks[0].size() : 0x40000;
    // Both bytes of the counter are read, so the copy must hold at least 0x21CE bytes.
    if (size < kTurnCounterEwram + 2) return 1;
    // The low byte comes first. Values from 0x8000 up turn negative in the cast and end as turn 1.
    t = static_cast<int16_t>(ewram[kTurnCounterEwram] | ewram[kTurnCounterEwram + 1] << 8);
  }
  return std::clamp(t, 1, 999);
}

// Turn 1 gives 0. With the default of 2.5 degrees a turn, turn 5 gives 10.
float sun_drop() { return static_cast<float>(sun_turn() - 1) * drop_per_turn(); }

// The early returns, for the variable, switched-off degrees, the circle sun and fixed suns, skip
// both the sunset and the turn drop. The last two steps apply only to what falls through.
float sun_elevation() {
  if (const char* text = elevation_text()) return static_cast<float>(std::atof(text));
  const float degrees = settings_sun_degrees();
  if (degrees <= 0.0f) return 45.0f;
  if (scene_circle_sun(nullptr)) return circle_elevation();
  const SunRecord* r = map_sun_record();
  if (r) {
    const int m = scene_map_id();
    // These maps keep their record's elevation whatever the turn or sunset. Without a record the
    // test is not made and the settings' degrees go on to sink as usual.
    if (sun_model_neighbours().map_has_lit_windows() || sun_model_neighbours().window_torch() != nullptr ||
        map_setting(MapSettingKey::fixed_sun, static_cast<unsigned>(m)))
      return r->elevation;
  }
  float e = r ? r->elevation : degrees;
  // The sunset only sinks the sun toward its target, in steps of 6 frames.
  if (const SunsetRecord* sunset = scene_sunset_record()) {
    const float a = scene_sunset_amount();
    if (a > 0.0f && sunset->length > 0) {
      const float frames = static_cast<float>(sunset->length);
      // With length 60 and amount 0.5 this is step 5, so t is 0.5 and a sun at 40 with target 10
      // stands at 25. One step ahead gives t = 0.6 and 22.
      int n = static_cast<int>(std::floor(a * frames / 6.0f));
      if (g_sun_steps_ahead != 0) n += g_sun_steps_ahead;
      const float t = static_cast<float>(n) * 6.0f / frames;
      // A target above the present elevation is replaced by that elevation, so the sun stays put
      // instead of rising. The cap on t stops a step ahead from passing the target.
      e = e + (std::min(sunset->final_elevation, e) - e) * std::min(t, 1.0f);
    }
  }
  const float d = static_cast<float>(sun_turn() - 1) * drop_per_turn();
  // The drop stops at 5 degrees: from 40, turn 11 gives 15 and turn 21 gives 5. A sun already
  // below 5 stays where it is rather than being lifted.
  return std::max(e - d, std::min(e, 5.0f));
}

float sun_elevation_clamped() { return tilted(sun_elevation()); }

float shadow_elevation() {
  const float e = tilted(sun_elevation());
  // Past the zenith the angle is measured from the other horizon: 120 becomes 60. shadow_direction
  // turns the direction round for the same case.
  float f = std::min(180.0f - e, e);
  if (const WindowTorch* torch = sun_model_neighbours().window_torch()) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    sun_model_neighbours().window_torch_flicker(torch, &a, &b, &c);
    // The second flicker value moves the elevation; the first one turns the direction in
    // sun_direction.
    f += torch->elevation_amp * b;
  }
  // The cap comes after the flicker and stays below 90, where the tangent in shadow_slope would
  // blow up: it is about 11.4 at 85 and 57.3 at 89.
  return std::min(f, scene_persp_sun_tilt() == 0.0f ? 85.0f : 89.0f);
}

float shadow_slope() { return std::tan(shadow_elevation() * kPi / 180.0f); }

float shadow_strength() {
  if (const char* text = strength_text()) {
    // Text that is not a number gives full strength, not atof's 0.
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text) return 1.0f;
    return std::clamp(v, 0.0f, 1.0f);
  }
  // Only the variable above can give shadows indoors or with the sun switched off.
  if (settings_sun_degrees() <= 0.0f || scene_indoor()) return 0.0f;
  float v = 0.5f;
  if (shadow_by_height()) {
    // The ratio s is 1 at 36 degrees, where the strength is 0.5. A higher sun darkens shadows up
    // to 0.65.
    const float s = std::sin(shadow_elevation() * 0.017453292f) / 0.58778524f;
    const float r = std::sqrt(std::max(s, 0.0f));
    v = std::clamp(0.5f * r, 0.15f, 0.65f);
    const float lowest = lowest_strength();
    // Below 36 degrees a ramp replaces the clamped value: r is about 0.385 at 5 degrees, which
    // gives the lowest strength, and it reaches 0.5 where s is 1. A negative lowest strength turns
    // the ramp off.
    if (lowest >= 0.0f && s < 1.0f)
      v = lowest + (0.5f - lowest) * std::max(0.0f, (r - 0.38506907f) / 0.6149309f);
  }
  if (scene_sunset_storm_blend() || scene_circle_sun(nullptr)) return v;
  // A weather value of 1 leaves 35 percent, so 0.5 becomes 0.175.
  return v * (1.0f - 0.65f * scene_weather());
}

void sun_direction(float* out_x, float* out_z) {
  float x = 0.585f, z = -0.811f;
  const char* text = direction_text();
  if (text) {
    // A field that does not parse keeps its default.
    std::sscanf(text, "%f,%f", &x, &z);
  } else if (settings_sun_degrees() > 0.0f) {
    if (const SunRecord* r = map_sun_record()) {
      x = r->dir_x;
      z = r->dir_z;
    }
  }
  // The rotation below keeps length, so normalising once is enough. A zero vector cannot be
  // divided and becomes (0, -1).
  const float length = std::sqrt(x * x + z * z);
  if (length > 0.0f) {
    x /= length;
    z /= length;
  } else {
    x = 0.0f;
    z = -1.0f;
  }
  float a = scene_persp_sun_turn();
  float circle = 0.0f;
  // A direction given as text ignores the circle's angle, but the user's turn and the torch
  // flicker still apply to it.
  if (!text && scene_circle_sun(&circle)) a += circle;
  if (const WindowTorch* torch = sun_model_neighbours().window_torch()) {
    float fa = 0.0f, fb = 0.0f, fc = 0.0f;
    sun_model_neighbours().window_torch_flicker(torch, &fa, &fb, &fc);
    a += torch->turn_amp * fa;
  }
  if (a != 0.0f) {
    const float s = std::sin(a * kPi / 180.0f), c = std::cos(a * kPi / 180.0f);
    // A turn of 90 takes (0, -1) to (1, 0).
    const float rx = x * c - z * s, rz = x * s + z * c;
    x = rx;
    z = rz;
  }
  *out_x = x;
  *out_z = z;
}

void shadow_direction(float* x, float* z) {
  sun_direction(x, z);
  // The same tilted elevation is tested here as is folded in shadow_elevation, so the flip and the
  // fold happen together.
  if (tilted(sun_elevation()) > 90.0f) {
    *x = -*x;
    *z = -*z;
  }
}

SunModelCalls& sun_model_calls() {
  static SunModelCalls calls{.turn = sun_turn,
                             .drop = sun_drop,
                             .elevation = sun_elevation,
                             .elevation_clamped = sun_elevation_clamped,
                             .shadow_elevation = shadow_elevation,
                             .direction = sun_direction,
                             .shadow_direction = shadow_direction};
  return calls;
}

// The queries fetch this table anew at each use, so a replaced entry counts from the next call on.
SunModelNeighbours& sun_model_neighbours() {
  static SunModelNeighbours calls{.tile_edit_sun = zan::tile_edit_sun,
                                  .knob_evening_room = zan::knob_evening_room,
                                  .map_has_lit_windows = zan::map_has_lit_windows,
                                  .window_torch = zan::window_torch,
                                  .window_torch_flicker = zan::window_torch_flicker};
  return calls;
}

}  // namespace zan
