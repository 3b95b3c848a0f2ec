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

// No fire-log shade.
WEAK float fire_logs_shade() { return 1.0f; }


// Perspective stages not built yet: the picture and the frame stay as they
// are.
WEAK void rain_frame_begin() {}
WEAK void rain_frame_end() {}
WEAK void snow_frame_begin() {}
WEAK void snow_frame_end() {}
// The reflections and the wet floor: the picture stays.
WEAK void sea_foam_glow(const ScenePixels&, uint8_t*, size_t) {}
WEAK void water_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam*, const uint8_t*) {}
WEAK void falls_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, bool) {}
WEAK void ice_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam*) {}
WEAK void wet_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam*, const uint8_t*) {}
WEAK void build_rain(const ScenePixels&, int, int, const OverlayCam&, WarpOutput*) {}
WEAK void build_snow(const ScenePixels&, int, int, const OverlayCam&, WarpOutput*) {}
WEAK void add_overlay_quads(const ScenePixels&, WarpOutput*, int, int, const OverlayCam&) {}
// The flat grid: no flat light yet, so the frame is presented flat.
WEAK bool draw_flat_grid(const uint8_t*, uint8_t*, int32_t, int32_t, WarpOutput*) { return false; }

}  // namespace zan
