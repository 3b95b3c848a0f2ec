// What the frame hook asks before a frame: whether the scene build must
// prepare shading, and whether it lifts props or walls.
#include "zan/lift/scene_lift.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"

namespace zan {

bool scene_shading_on() { return knob_ao() > 0.0f || shadow_strength() > 0.0f || knob_glow() > 0.0f; }

bool lift_on() { return lift_props_on() || lift_walls_on(); }

}  // namespace zan
