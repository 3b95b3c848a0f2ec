// Scripted stand-ins for what the sun model and shade queries ask of the
// tile editor, the lighting tables and the window light, put in through the
// sun model's neighbours and the shade knobs.
#pragma once
#include "runtime/scoped_calls.h"
#include "zan/layers/shade.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/tile_edit.h"

namespace layers_test {

// Holds the answers that the functions below give in place of the real queries. Each function
// reads g_doubles when it is called, so a case scripts an answer by assigning a field, with
// nothing to install again. The values last until the next assignment, and g_doubles = {} brings
// back the defaults.
struct Doubles {
  bool editor_sun = false;
  zan::TileEditSun sun{};
  // This pointer and torch are handed out as they are and not owned, so what they point to must
  // outlive the queries.
  const zan::EveningRoomRecord* evening = nullptr;
  const zan::WindowTorch* torch = nullptr;
  float flicker[3] = {0.0f, 0.0f, 0.0f};
  bool lit_windows = false;
  float indoor_dark = 1.0f;
  float ao = 0.0f;
};
inline Doubles g_doubles;

}  // namespace layers_test

namespace layers_test {

// Ignores its int argument. When editor_sun is false it returns before the copy, so *out keeps
// what the caller had in it.
inline bool tile_edit_sun_double(int, zan::TileEditSun* out) {
  if (!g_doubles.editor_sun) return false;
  *out = g_doubles.sun;
  return true;
}
inline const zan::EveningRoomRecord* knob_evening_room_double() { return g_doubles.evening; }
inline const zan::WindowTorch* window_torch_double() { return g_doubles.torch; }
inline void window_torch_flicker_double(const zan::WindowTorch*, float* a, float* b, float* c) {
  *a = g_doubles.flicker[0];
  *b = g_doubles.flicker[1];
  *c = g_doubles.flicker[2];
}
inline bool map_has_lit_windows_double() { return g_doubles.lit_windows; }
inline float knob_indoor_dark_double() { return g_doubles.indoor_dark; }
inline float knob_ao_double() { return g_doubles.ao; }

// Being inline, this is one object for the whole program, however many sources include the header.
// The designated initializers must follow the order in which the struct declares its members.
inline const ScopedCalls<zan::SunModelNeighbours> g_sun_doubles{zan::sun_model_neighbours(),
                                                                {.tile_edit_sun = tile_edit_sun_double,
                                                                 .knob_evening_room = knob_evening_room_double,
                                                                 .map_has_lit_windows = map_has_lit_windows_double,
                                                                 .window_torch = window_torch_double,
                                                                 .window_torch_flicker = window_torch_flicker_double}};
inline const ScopedCalls<zan::ShadeKnobs> g_knob_doubles{
    zan::shade_knobs(), {.knob_ao = knob_ao_double, .knob_indoor_dark = knob_indoor_dark_double}};

}  // namespace layers_test
