// Scripted stand-ins for what the window getters ask of the scene getters,
// the settings and the lighting tables: a WindowCalls that the window tests
// put in place with ScopedCalls.
#pragma once
#include "zan/lift/window_rooms.h"
#include "zan/scene/lighting_tables.h"
#include "zan/settings/map_settings.h"

namespace windows_test {

struct Doubles {
  int map = -1;
  bool indoor = false;
  float sun_degrees = 60.0f;
  bool unit_shadows = true;
  bool window_unit_shadows = false;  // the map setting, for every map
  bool cone_window_tip = false;
  bool dark_map = false;
};
inline Doubles g_doubles;

// The window calls answering from g_doubles; the sun model and the torch
// stay the real ones.
inline zan::WindowCalls scripted_window_calls() {
  zan::WindowCalls calls = zan::window_calls();
  calls.scene_map_id = [] { return g_doubles.map; };
  calls.scene_indoor = [] { return g_doubles.indoor; };
  calls.settings_sun_degrees = [] { return g_doubles.sun_degrees; };
  calls.unit_shadows_on = [] { return g_doubles.unit_shadows; };
  calls.map_setting = [](zan::MapSettingKey key, unsigned) {
    return (key == zan::MapSettingKey::window_unit_shadows && g_doubles.window_unit_shadows) ||
           (key == zan::MapSettingKey::cone_window_tip && g_doubles.cone_window_tip);
  };
  calls.knob_dark_map = []() -> const zan::DarkMapRow* {
    static const zan::DarkMapRow row{0, 0.5f, 1.0f, 1.0f};
    return g_doubles.dark_map ? &row : nullptr;
  };
  return calls;
}

}  // namespace windows_test
