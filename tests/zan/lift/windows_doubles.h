// Scripted stand-ins for what the window getters ask of the scene getters,
// the settings and the lighting tables. The test program links with --wrap
// for each (tests/CMakeLists.txt). Include it in one source only.
#pragma once
#include "zan/lift/window_rooms.h"
#include "zan/scene/lighting_tables.h"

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

}  // namespace windows_test

extern "C" {
int __wrap__ZN3zan12scene_map_idEv() { return windows_test::g_doubles.map; }
bool __wrap__ZN3zan12scene_indoorEv() { return windows_test::g_doubles.indoor; }
float __wrap__ZN3zan20settings_sun_degreesEv() { return windows_test::g_doubles.sun_degrees; }
bool __wrap__ZN3zan15unit_shadows_onEv() { return windows_test::g_doubles.unit_shadows; }
bool __wrap__ZN3zan11map_settingEij(int key, unsigned) {
  return (key == 14 && windows_test::g_doubles.window_unit_shadows) ||
         (key == 7 && windows_test::g_doubles.cone_window_tip);
}
const zan::DarkMapRow* __wrap__ZN3zan13knob_dark_mapEv() {
  static const zan::DarkMapRow row{0, 0.5f, 1.0f, 1.0f};
  return windows_test::g_doubles.dark_map ? &row : nullptr;
}
}
