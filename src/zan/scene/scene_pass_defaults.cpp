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


}  // namespace zan
