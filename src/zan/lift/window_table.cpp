// The map window table, its colours and the per-map window questions.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/layers/shade.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/lighting_tables.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace {
// These fill the seventh column, x_wall, which is kept as 0 or 1; add_env_windows brings its own
// entries to the same two values.
constexpr uint8_t Y = 1, N = 0;
}  // namespace

// A map may have several rows, and they keep this order in the lists handed out. Maps 59 and 61
// list the same rectangle twice: the row with own_elevation 0 serves the ordinary pass, the one
// with 30 the own-light pass, so a size change belongs in both. The last two columns cannot be
// given through ZAN_MAP_WINDOWS and are non-zero here only for map 75.
const WindowRow kMapWindows[kMapWindowCount] = {
    {75, 99, 206, 236, 240, 360, Y, 0, 1, 0, 0, 0, 0, 0, 1, 70, 0.5f},
    {75, 315, 264, 284, 240, 360, Y, 0, 1, 0, 0, 0, 0, 0, 1, 70, 0.5f},
    {55, 32, 327, 349, 272, 386, N, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {55, 64, 519, 541, 269, 381, N, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {101, 32, 193, 211, 94, 188, Y, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {101, 32, 95, 125, 92, 180, Y, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {76, 32, 193, 211, 94, 188, Y, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {76, 32, 95, 125, 92, 180, Y, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {81, 32, 193, 211, 94, 188, N, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {81, 32, 95, 125, 92, 180, N, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {82, 32, 193, 211, 94, 188, N, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {82, 32, 95, 125, 92, 180, N, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {62, 32, 51, 90, 33, 70, N, 0.6f, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {62, 32, 183, 233, 32, 75, N, 0.6f, 0.25f, 0, 0, 0, 0, 0, 1, 0, 0},
    {65, 0, 108, 128, 56, 100, N, 0, 1, 2, 4, 0, 0, 0, 1, 0, 0},
    {77, 1.25f, 80.25f, 102.25f, 45.75f, 100.75f, Y, 0, 1.5f, 0, 0, 0, 0, 0, 1, 0, 0},
    {59, 32, 76.5f, 126.5f, 48, 112, Y, 0, 1.5f, 0, 0, 0, 0, 0, 1, 0, 0},
    {61, 32, 76.5f, 126.5f, 48, 112, Y, 0, 1.5f, 0, 0, 0, 0, 0, 1, 0, 0},
    {59, 32, 76.5f, 126.5f, 48, 112, Y, 0, 1, 0, 0, 30, -1, 0.7f, 0.4f, 0, 0},
    {61, 32, 76.5f, 126.5f, 48, 112, Y, 0, 1, 0, 0, 30, -1, 0.7f, 0.4f, 0, 0},
    {78, -40.5f, 114.5f, 138.5f, 38, 84, Y, 0, 1.5f, 0, 0, 0, 0, 0, 1, 0, 0},
    {65, 0, 204, 224, 56, 100, N, 0, 1, 2, 4, 0, 0, 0, 1, 0, 0},
    {66, 0, 108, 128, 56, 100, N, 0, 1, 2, 4, 0, 0, 0, 1, 0, 0},
    {66, 0, 204, 224, 56, 100, N, 0, 1, 2, 4, 0, 0, 0, 1, 0, 0},
    {67, 2, 70, 170, 96, 240, Y, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {67, 64, 150, 186, 180, 224, N, 0, 1, 4, 1, 46, 0.21f, -1, 0.5f, 0, 0},
    {68, 64, 150, 186, 180, 224, N, 0, 1, 4, 1, 0, 0, 0, 1, 0, 0},
    {39, 64, 354, 382, 154, 262, N, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {39, 64, 502, 530, 154, 262, N, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {71, 32, 186, 200, 62, 104, N, 0.3f, 0.5f, 1, 1, 0, 0, 0, 1, 0, 0},
    {70, 32, 193, 195, 57, 101, N, 0.12f, 0.22f, 1, 1, 0, 0, 0, 1, 0, 0},
};

// Each row is a map, then red, green, blue and haze. Maps without a row, such as 67, fall back to
// kDefaultWindowColour and kDefaultWindowHaze.
const WindowColourRow kWindowColours[12] = {
    {65, 0.55f, 0.7f, 1.0f, 0.04f},  {66, 0.55f, 0.7f, 1.0f, 0.04f},   {68, 0.55f, 0.7f, 1.0f, 0.04f},
    {39, 1.0f, 0.9f, 0.72f, 0.05f},  {71, 0.8f, 0.88f, 1.0f, 0.05f},   {70, 1.0f, 0.93f, 0.76f, 0.05f},
    {59, 1.0f, 0.9f, 0.7f, 0.05f},   {61, 1.0f, 0.9f, 0.7f, 0.05f},    {75, 1.0f, 0.95f, 0.82f, 0.1f},
    {76, 0.35f, 0.434f, 0.665f, 0.05f}, {81, 0.35f, 0.434f, 0.665f, 0.05f}, {82, 1.0f, 0.9f, 0.72f, 0.12f},
};

namespace {

// Appends the entries of "ZAN_MAP_WINDOWS": ';'-separated, nine to fifteen
// numbers each; shorter entries are skipped.
void add_env_windows(std::vector<WindowRow>& list, const char* text) {
  // A null text, from an unset variable, skips the loop, and so does the empty rest after a
  // trailing ';'.
  while (text && *text) {
    WindowRow r{};
    r.strength = 1.0f;
    // own_strength is the fifteenth number, so a shorter entry keeps this 1. The other optional
    // fields stay zero from the initialiser; own_elevation 0 puts such a row in the ordinary pass.
    r.own_strength = 1.0f;
    int x_wall = 0;
    // The conversion stops at the ';' because the format wants a comma there, so n counts the
    // numbers of this entry alone. x_wall goes through an int since %d writes one.
    const int n = std::sscanf(text, "%d,%f,%f,%f,%f,%f,%d,%f,%f,%d,%d,%f,%f,%f,%f", &r.map, &r.plane, &r.u0, &r.u1,
                              &r.y0, &r.y1, &x_wall, &r.beam, &r.strength, &r.panes_across, &r.panes_down,
                              &r.own_elevation, &r.own_dx, &r.own_dz, &r.own_strength);
    // Nine conversions reach as far as strength. "67,2,70,170,96,240,1,0,1" gives n = 9 and is
    // kept; without its last number n is 8 and the entry is dropped.
    if (n > 8) {
      r.x_wall = x_wall != 0 ? 1 : 0;
      list.push_back(r);
    }
    // The search starts from the entry's beginning, not from where sscanf stopped, so a malformed
    // entry costs only itself.
    text = std::strchr(text, ';');
    if (!text) break;
    ++text;
  }
}

bool set(const char* name) { return env_text(name) != nullptr; }

}  // namespace

// The list is built on the first call and then stays fixed, so a later change of the environment
// has no effect. Environment rows are appended: they add to the built-in rows of a map and do not
// replace them.
const std::vector<WindowRow>& map_windows() {
  static const std::vector<WindowRow> list = [] {
    std::vector<WindowRow> v(kMapWindows, kMapWindows + kMapWindowCount);
    add_env_windows(v, env_text("ZAN_MAP_WINDOWS"));
    return v;
  }();
  return list;
}

// A row belongs to exactly one pass, chosen by whether own_elevation is above zero. For map 59 the
// ordinary pass yields the row of strength 1.5 and the own-light pass the row with elevation 30;
// for map 65 the built-in table gives the own-light pass nothing. The caller's vector is emptied
// first, so it can be reused between calls.
void window_rows_for_map(int map, std::vector<WindowRow>& rows) {
  const bool own_pass = g_own_light_pass == 1;
  rows.clear();
  for (const WindowRow& r : map_windows())
    if (r.map == map && (r.own_elevation > 0.0f) == own_pass) rows.push_back(r);
}

std::vector<WindowRow> window_rows_for_map(int map) {
  std::vector<WindowRow> rows;
  window_rows_for_map(map, rows);
  return rows;
}

// The result points at the red field, and green and blue are read from the floats behind it, so
// those three must stay adjacent in WindowColourRow. It refers to static data, which the caller
// must not free.
const float* window_light_colour(int map) {
  for (const WindowColourRow& c : kWindowColours)
    if (c.map == map) return &c.r;
  return kDefaultWindowColour;
}

float window_haze_of_map(int map) {
  for (const WindowColourRow& c : kWindowColours)
    if (c.map == map) return c.haze;
  return kDefaultWindowHaze;
}

// ZAN_GODRAYS overrides both the sun test and the map's own factor. Negative numbers become 0, and
// text that does not start with a number also gives 0 through atof. The text is fetched once,
// while the sun and the map are asked again on every call.
float godrays_strength() {
  static const char* const text = env_text("ZAN_GODRAYS");
  if (text) {
    const float v = static_cast<float>(std::atof(text));
    return v < 0.0f ? 0.0f : v;
  }
  if (window_calls().settings_sun_degrees() <= 0.0f) return 0.0f;
  return window_calls().scene_map_id() == 82 ? 1.6f : 1.0f;
}

// Rows of both passes count here, unlike in window_rows_for_map, so a map whose rows are all
// own-light ones would still answer true.
bool map_has_windows() {
  const int map = window_calls().scene_map_id();
  for (const WindowRow& r : map_windows())
    if (r.map == map) return true;
  return false;
}

bool window_rooms_lit() {
  static const bool off = set("ZAN_WINDOW_ROOMS_LIT");
  // This needs the sun setting at zero or below, the very case in which godrays_strength gives 0
  // unless ZAN_GODRAYS is set.
  if (off || window_calls().settings_sun_degrees() > 0.0f) return false;
  return map_has_windows();
}

float window_beam(const WindowRow& row) { return row.map == 71 ? row.beam * g_shutter_spread : row.beam; }

bool map_has_lit_windows() {
  const int map = window_calls().scene_map_id();
  for (const WindowRow& r : map_windows()) {
    // Own-light rows are passed over, so map 67 is not lit by its built-in rows: the first has
    // neither beam nor panes, and the second has panes but an own_elevation of 46.
    if (r.map != map || r.own_elevation > 0.0f) continue;
    if (window_beam(r) > 0.0f || r.panes_across > 0 || r.panes_down > 0) return true;
  }
  return false;
}

bool window_shadows_on() {
  static const bool off = set("ZAN_NO_WINDOW_SHADOWS");
  const WindowCalls& calls = window_calls();
  // All of these must hold before any window is considered. A godrays strength of 0 therefore ends
  // window shadows too, whatever the map setting says.
  if (off || !calls.scene_indoor() || !calls.unit_shadows_on() || godrays_strength() <= 0.0f) return false;
  if (map_has_lit_windows()) return true;
  // This is how map 67 gets shadows with the built-in torch, since map_has_lit_windows is false
  // for its built-in rows.
  if (calls.window_torch() != nullptr && map_has_windows()) return true;
  const int map = calls.scene_map_id();
  // The sign test comes first because a negative map id would turn into a huge unsigned number in
  // the cast.
  return map >= 0 && calls.map_setting(MapSettingKey::window_unit_shadows, static_cast<unsigned>(map)) && map_has_windows();
}

bool dark_map_windows() {
  const WindowCalls& calls = window_calls();
  return calls.scene_indoor() && calls.knob_dark_map() != nullptr && map_has_windows();
}

// The questions in this namespace reach the scene and settings through this one shared table. It
// is returned by mutable reference, so an entry can be replaced; the callers do not test entries
// for null, so a replacement must be callable.
WindowCalls& window_calls() {
  static WindowCalls calls{.scene_map_id = scene_map_id,
                           .scene_indoor = scene_indoor,
                           .settings_sun_degrees = settings_sun_degrees,
                           .unit_shadows_on = unit_shadows_on,
                           .map_setting = map_setting,
                           .knob_dark_map = knob_dark_map,
                           .shadow_slope = shadow_slope,
                           .shadow_direction = shadow_direction,
                           .window_torch = window_torch};
  return calls;
}

}  // namespace zan
