// Weak defaults of the scene steps that are not in this build yet. Each does
// nothing: the build's layers stay as the earlier steps left them. A step
// that lands deletes its default here (a weak definition in a static library
// can hide the real one).
#include "zan/lift/model_light.h"
#include "zan/scene/scene_build.h"

#define WEAK __attribute__((weak))

namespace zan::zan_focus_detail {

WEAK void SceneBuild::roofs_and_shade() {}
WEAK void SceneBuild::setup_lamps() {}
WEAK void SceneBuild::terrain_pass() {}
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

// No built-in models yet: no map has a light grid.
WEAK const ModelLightGrid* model_light_grid(int) { return nullptr; }

}  // namespace zan
