// Shade settings shared by the shadow builders and light passes, and point
// queries against the frame's sun shadow map (g_shadow_map_*, zan/scene.h).
// All read-only; the point queries run on row workers while the map is
// stable (only the roofs-and-shade step replaces it, before its readers).
#pragma once
#include <cstdint>

namespace zan {

float terrain_soft();
float awning_skirt();
float awning_overhang();
float awning_sure();
float card_shade_soft();
float fire_logs_shade();  // 0..1
// Rows of foot shade under a prop, their darkness and the raise.
void prop_base_shade(float* rows, float* darkness, float* raise);
bool prop_shade_on();
bool unit_shadows_on();
bool unit_shadows_cast();
bool lamp_shadows_on();

// The world point (x, z) at height h lies in the sun's shadow.
bool sun_shadowed_at(int x, int z, float height);
// For a card standing at (x, z) with its foot at height y drawn on screen
// row foot_row: the row up to which the card is shaded, 1e9 when it is not.
float shade_cut_at(int x, int z, int foot_height, float foot_row);
// Folds the sun into a shadow-map key: a change of a thousandth in the
// slope or direction gives a new key.
int32_t shadow_key(int32_t key, float slope, float dir_x, float dir_z);

// The lighting knobs the foot shade and the lamp switch read, once a pass
// or a block: filled with the real ones; tests script them with ScopedCalls
// (runtime/scoped_calls.h).
struct ShadeKnobs {
  float (*knob_ao)();
  float (*knob_indoor_dark)();
};
ShadeKnobs& shade_knobs();

}  // namespace zan
