// What the frame driver asks of the scene pixels and shadow maps.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/layers/focus_hook.h"
#include "zan/layers/prop_groups.h"
#include "zan/layers/prop_shadows.h"
#include "zan/layers/shade.h"
#include "zan/layers/sun_model.h"

namespace zan {

// Glow, ambient occlusion or shadow strength is above zero.
bool scene_shading_on();
// Props or walls are lifted into the scene.
bool lift_on();

// The casters and the unit shading are in zan/layers/prop_shadows.h.

// The cell viewer's water cells: zeroes out (9216 bytes), marks the water
// cells of the map and answers whether any is marked.
bool viewer_cell_flags(int map, uint8_t* out);

}  // namespace zan
