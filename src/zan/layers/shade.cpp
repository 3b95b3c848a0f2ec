/*
 * Turns environment values, feature flags and map settings into shading numbers and switches, and
 * answers point queries against the sun's shadow grids. Each environment value sits in its own
 * function-local slot. Both point queries find the cell through `map_cell` and check a grid's size
 * before indexing it, so a grid that is empty or of another size adds no shadow.
 */
#include "zan/layers/shade.h"

#include <algorithm>
#include <cmath>

#include "runtime/env.h"
#include "zan/layers/sun_model.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace {

// The lowest int16 value marks a cell without a shadow height or band top. It must be tested
// before the cell is used as a height.
constexpr int16_t kNoShadow = -32768;

float number(EnvOnce<float>& slot, const char* name, double fallback) {
  return slot.get([name, fallback] { return static_cast<float>(env_double(name, fallback)); });
}

// The point's shadow-map cell, or -1 outside the grid.
int64_t map_cell(int x, int z) {
  // With this guard the shifts below work on values from 0 up and divide by four: x = -1021 gives
  // 0 and x = -1020 gives 1, before the grid's origin is taken off.
  if (x < -1024 || z < -1024) return -1;
  const int64_t column = ((x + 1024) >> 2) - g_shadow_map_x0;
  const int64_t row = ((z + 1024) >> 2) - g_shadow_map_z0;
  if (column < 0 || column >= g_shadow_map_cols || row < 0 || row >= g_shadow_map_rows) return -1;
  return row * g_shadow_map_cols + column;
}

// A grid counts only while it holds cols x rows cells.
bool grid_ok(const std::vector<int16_t>& grid) {
  return g_shadow_map_cols > 0 && g_shadow_map_rows > 0 &&
         grid.size() == static_cast<size_t>(g_shadow_map_cols) * static_cast<size_t>(g_shadow_map_rows);
}

}  // namespace

float terrain_soft() {
  static EnvOnce<float> v;
  return number(v, "ZAN_TERRAIN_SOFT", 0.11);
}
float awning_skirt() {
  static EnvOnce<float> v;
  return number(v, "ZAN_AWNING_SKIRT", 4.0);
}
float awning_overhang() {
  static EnvOnce<float> v;
  return number(v, "ZAN_AWNING_OVERHANG", 4.0);
}
float awning_sure() {
  static EnvOnce<float> v;
  return number(v, "ZAN_AWNING_SURE", 0.15);
}
float card_shade_soft() {
  static EnvOnce<float> v;
  return number(v, "ZAN_CARD_SHADE_SOFT", 4.0);
}
float fire_logs_shade() {
  static EnvOnce<float> v;
  return v.get([] { return std::clamp(static_cast<float>(env_double("ZAN_FIRE_LOGS_SHADE", 1.0)), 0.0f, 1.0f); });
}

ShadeKnobs& shade_knobs() {
  static ShadeKnobs knobs{.knob_ao = zan::knob_ao, .knob_indoor_dark = zan::knob_indoor_dark};
  return knobs;
}

void prop_base_shade(float* rows, float* darkness, float* raise) {
  static EnvOnce<float> raise_v, rows_v, dark_v;
  *raise = number(raise_v, "ZAN_PROP_BASE_RAISE", 4.0);
  const float a = shade_knobs().knob_ao();
  const int map = scene_map_id();
  // A negative map id skips the lookup, since the cast to unsigned would make it a huge index.
  // Props then keep their foot shade. With the default darkness of 0.5, a = 0.4 gives 0.4, and the
  // 0.9 cap is met from a = 0.9 up.
  const bool no_foot = map >= 0 && map_setting(MapSettingKey::no_prop_foot, static_cast<unsigned>(map));
  *rows = a > 0.0f && !no_foot ? number(rows_v, "ZAN_PROP_BASE_ROWS", 10.0) : 0.0f;
  *darkness = std::min(2.0f * a * number(dark_v, "ZAN_PROP_BASE_DARK", 0.5), 0.9f);
}

bool prop_shade_on() {
  static EnvOnce<bool> off;
  return !off.get([] { return env_switch("ZAN_NO_PROP_SHADE", EnvSwitch::OnWhenSet); }) && g_shadows_on &&
         shadow_strength() > 0.0f;
}

bool unit_shadows_on() { return feature_flag(FeatureFlag::unit_shadows); }

bool unit_shadows_cast() { return unit_shadows_on() && g_shadows_on && shadow_strength() > 0.0f; }

bool lamp_shadows_on() {
  static EnvOnce<bool> off;
  return !off.get([] { return env_switch("ZAN_NO_LAMP_SHADOWS", EnvSwitch::OnWhenSet); }) &&
         shade_knobs().knob_indoor_dark() < 1.0f && unit_shadows_on() && !g_lamps.empty();
}

bool sun_shadowed_at(int x, int z, float h) {
  if (!g_shadows_on) return false;
  const int64_t i = map_cell(x, z);
  if (i < 0) return false;
  if (grid_ok(g_shadow_map_height)) {
    const int16_t s = g_shadow_map_height[static_cast<size_t>(i)];
    // The half unit keeps a surface level with the shadow's top lit: s = 40 shades h = 39.4 but
    // not h = 39.5.
    if (s != kNoShadow && static_cast<float>(s) > h + 0.5f) return true;
  }
  if (grid_ok(g_shadow_map_top) && grid_ok(g_shadow_map_floor)) {
    const int16_t t = g_shadow_map_top[static_cast<size_t>(i)];
    // At or above the band's floor the band alone decides the answer; below the floor it casts
    // nothing on the point.
    if (t != kNoShadow && h >= static_cast<float>(g_shadow_map_floor[static_cast<size_t>(i)]))
      return static_cast<float>(t) > h + 0.5f;
  }
  return false;
}

float shade_cut_at(int x, int z, int y, float foot_row) {
  const int64_t i = g_shadows_on ? map_cell(x, z) : -1;
  int32_t H = kNoShadow;
  if (i >= 0) {
    if (grid_ok(g_shadow_map_height)) H = g_shadow_map_height[static_cast<size_t>(i)];
    if (grid_ok(g_shadow_map_top) && grid_ok(g_shadow_map_floor)) {
      const int16_t t = g_shadow_map_top[static_cast<size_t>(i)];
      if (t != kNoShadow && y >= g_shadow_map_floor[static_cast<size_t>(i)] && y < t) H = std::max<int32_t>(H, t);
    }
  }
  // One screen row spans two height units: H = 60, y = 20 and foot_row = 100 give 80, so the
  // lowest 20 rows are shaded.
  if (H != kNoShadow && y < H) return foot_row - static_cast<float>(H - y) * 0.5f;
  return 1e9f;
}

int32_t shadow_key(int32_t key, float slope, float dir_x, float dir_z) {
  // Products truncate toward zero; the rest wraps modulo 2^32.
  uint32_t h = static_cast<uint32_t>(key) ^ static_cast<uint32_t>(static_cast<int32_t>(slope * 1000.0f));
  h *= 16777619u;
  // The offset makes direction parts from -1 to 1 positive, so truncation always cuts downward:
  // -0.0005 gives 4999 and 0.0005 gives 5000, where both would give 0 without it.
  h ^= static_cast<uint32_t>(static_cast<int32_t>(dir_x * 1000.0f + 5000.0f));
  h *= 16777619u;
  h ^= static_cast<uint32_t>(static_cast<int32_t>(dir_z * 1000.0f + 5000.0f));
  return static_cast<int32_t>(h * 16777619u);
}

}  // namespace zan
