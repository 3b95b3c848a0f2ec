// What the frame driver asks of the scene pixels and shadow maps.
#pragma once

#include "zan/layers/focus_hook.h"
#include "zan/layers/sun_model.h"

namespace zan {

// Glow, ambient occlusion or shadow strength is above zero.
bool scene_shading_on();
// Props or walls are lifted into the scene.
bool lift_on();

}  // namespace zan
