// What the frame driver asks of the scene pixels and shadow maps.
#pragma once

namespace zan {

// Glow, ambient occlusion or shadow strength is above zero.
bool scene_shading_on();
// Props or walls are lifted into the scene.
bool lift_on();
// Installs or removes the focus (depth-of-field) hook in its slot.
void set_focus_hook(bool on);

// The sun of the scene being built (capture or live, as the scene getters
// answer): elevation in degrees before the user's tilt, its unit direction
// on the ground, the elevation and direction shadows are cast with (the
// tilt applied, folded past the zenith, at most 89), the elevation plus
// tilt in 5..175, the degrees the sun has dropped with the turns, and the
// turn count (1..999).
float sun_elevation();
void sun_direction(float* x, float* z);
float shadow_elevation();
void shadow_direction(float* x, float* z);
float sun_elevation_clamped();
float sun_drop();
int sun_turn();

// How dark cast shadows are, 0 none; the shade the fire logs take, 1 none.
float shadow_strength();
float fire_logs_shade();

}  // namespace zan
