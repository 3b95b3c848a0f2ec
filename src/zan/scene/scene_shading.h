// What the frame driver asks of the scene pixels and shadow maps.
#pragma once
#include <cstdint>
#include <vector>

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

// What the sprite-side passes ask of the shading.
// Prop shading is on: not ZAN_NO_PROP_SHADE, cast shadows on this frame and
// a shadow strength above 0.
bool prop_shade_on();
// Darkness of cast shadows this frame, 0..1.
float shadow_strength();
// Shadow length per unit of height this frame.
float shadow_slope();
// The prop foot numbers: fade rows, darkness and reach over the base.
void prop_base_shade(float* rows, float* darkness, float* reach);
// The frame row below which the world point lies in cast shade (1e9 none).
float shade_cut_at(int x, int z, int y, float ground_row);
// Softness of the shade edge on cards.
float card_shade_soft();

// A group of the frame's prop pixels with its anchor (first pixel).
struct PropGroup {
  int32_t xz, y;
  int32_t min_column, min_row, max_column, max_row;
  int32_t prop_ref, shape_ref;
  std::vector<uint32_t> members;
};
// What the prop grouping keeps from frame to frame, one per thread.
struct PropsKeepState {
  std::vector<PropGroup> kept;
  uint64_t key = 0;
};
void scene_props_keep(std::vector<PropGroup>& out, int width, int height, PropsKeepState& state);

// Casters and unit shading; each takes width, height, screen x, screen y,
// origin x, origin y.
void cover_shade(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void cast_prop_shadows(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void unit_lamp_shadows(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void unit_ao(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void unit_glow(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void window_sun_shadows(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);

// Zeroes out (9216 bytes) and marks the game map's cells whose terrain
// record carries the mark.
void viewer_cell_flags(int map, uint8_t* out);

}  // namespace zan
