// Weak defaults of the scene steps that are not in this build yet. Each does
// nothing: the build's layers stay as the earlier steps left them. A step
// that lands deletes its default here (a weak definition in a static library
// can hide the real one).
#include "zan/lift/window_rooms.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"

#define WEAK __attribute__((weak))

namespace zan::zan_focus_detail {

WEAK void SceneBuild::cell_setup() {}
WEAK void SceneBuild::roofs_and_shade() {}
WEAK void SceneBuild::setup_lamps() {}
// No terrain drawn: the layers are sized and empty.
WEAK void SceneBuild::terrain_pass() { reset_terrain_layers(width, height, screen_y, origin_y, 0); }
WEAK void SceneBuild::glow_pass() {}
WEAK void SceneBuild::lamp_and_window_light() {}
WEAK void SceneBuild::roofs_pass() {}
WEAK void SceneBuild::roof_boxes_keep() {}
WEAK void SceneBuild::model_pass() {}
WEAK void SceneBuild::propbase_pass() {}
WEAK void SceneBuild::cutouts_pass() {}
WEAK void SceneBuild::bg1_shapes_pass() {}
WEAK void SceneBuild::spread_pass() {}
WEAK void SceneBuild::proplight_pass() {}
WEAK void SceneBuild::atlas_pass() {}
WEAK void SceneBuild::rest_pass() {}

}  // namespace zan::zan_focus_detail

namespace zan {

// Lighting tables: no evening room, a fully lit scene.
WEAK const EveningRoomRecord* knob_evening_room() { return nullptr; }
WEAK float knob_indoor_dark() { return 1.0f; }

// Window light: no torch, no lit windows.
WEAK const WindowTorch* window_torch() { return nullptr; }
WEAK void window_torch_flicker(const WindowTorch*, float* a, float* b, float* c) { *a = *b = *c = 0.0f; }
WEAK bool map_has_lit_windows() { return false; }

}  // namespace zan
