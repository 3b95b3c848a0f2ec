// Scripted stand-ins for what the sun model and shade queries ask of the
// tile editor, the lighting tables and the window light. The test program
// links with --wrap for each (tests/CMakeLists.txt), so the stand-ins take
// the calls whether or not the real ones are in the library. Include it in
// one source of the program only.
#pragma once
#include "zan/lift/window_rooms.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/tile_edit.h"

namespace layers_test {

struct Doubles {
  bool editor_sun = false;
  zan::TileEditSun sun{};
  const zan::EveningRoomRecord* evening = nullptr;
  const zan::WindowTorch* torch = nullptr;
  float flicker[3] = {0.0f, 0.0f, 0.0f};
  bool lit_windows = false;
  float indoor_dark = 1.0f;
  float ao = 0.0f;
};
inline Doubles g_doubles;

}  // namespace layers_test

extern "C" {
bool __wrap__ZN3zan13tile_edit_sunEiPNS_11TileEditSunE(int, zan::TileEditSun* out) {
  if (!layers_test::g_doubles.editor_sun) return false;
  *out = layers_test::g_doubles.sun;
  return true;
}
const zan::EveningRoomRecord* __wrap__ZN3zan17knob_evening_roomEv() { return layers_test::g_doubles.evening; }
const zan::WindowTorch* __wrap__ZN3zan12window_torchEv() { return layers_test::g_doubles.torch; }
void __wrap__ZN3zan20window_torch_flickerEPKNS_11WindowTorchEPfS3_S3_(const zan::WindowTorch*, float* a, float* b,
                                                                               float* c) {
  *a = layers_test::g_doubles.flicker[0];
  *b = layers_test::g_doubles.flicker[1];
  *c = layers_test::g_doubles.flicker[2];
}
bool __wrap__ZN3zan19map_has_lit_windowsEv() { return layers_test::g_doubles.lit_windows; }
float __wrap__ZN3zan16knob_indoor_darkEv() { return layers_test::g_doubles.indoor_dark; }
float __wrap__ZN3zan7knob_aoEv() { return layers_test::g_doubles.ao; }
}
