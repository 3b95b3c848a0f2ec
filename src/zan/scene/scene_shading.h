// What the frame driver asks of the scene pixels and shadow maps.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/layers/focus_hook.h"
#include "zan/layers/prop_groups.h"
#include "zan/layers/shade.h"
#include "zan/layers/sun_model.h"

namespace zan {

// Glow, ambient occlusion or shadow strength is above zero.
bool scene_shading_on();
// Props or walls are lifted into the scene.
bool lift_on();

// Casters and unit shading; each takes width, height, screen x, screen y,
// origin x, origin y.
void cover_shade(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void cast_prop_shadows(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void unit_lamp_shadows(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void unit_ao(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void unit_glow(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);
void window_sun_shadows(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y);

// The cell viewer's water cells: zeroes out (9216 bytes), marks the water
// cells of the map and answers whether any is marked.
bool viewer_cell_flags(int map, uint8_t* out);

}  // namespace zan
