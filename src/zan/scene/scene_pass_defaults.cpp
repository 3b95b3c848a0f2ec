// Weak defaults of the scene steps that are not in this build yet. Each does
// nothing: the build's layers stay as the earlier steps left them. A step
// that lands deletes its default here (a weak definition in a static library
// can hide the real one).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "zan/data/game_state.h"
#include "zan/lift/lift.h"
#include "zan/lift/props_and_walls.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"
#include "zan/warp/warp_stages.h"

#define WEAK __attribute__((weak))

namespace zan {

// Shading: the casters do nothing.
WEAK void cover_shade(int, int, int, int, int, int) {}
WEAK void cast_prop_shadows(int, int, int, int, int, int) {}
WEAK void unit_lamp_shadows(int, int, int, int, int, int) {}
WEAK void unit_ao(int, int, int, int, int, int) {}
WEAK void unit_glow(int, int, int, int, int, int) {}
WEAK void window_sun_shadows(int, int, int, int, int, int) {}

// No fire-log shade.
WEAK float fire_logs_shade() { return 1.0f; }

// The reflections and the wet floor: the picture stays. Both renderers call
// them (the flat grid without a camera).
WEAK void sea_foam_glow(const ScenePixels&, uint8_t*, size_t) {}
WEAK void water_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam*, const uint8_t*) {}
WEAK void falls_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, bool) {}
WEAK void ice_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam*) {}
WEAK void wet_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam*, const uint8_t*) {}

}  // namespace zan
