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
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"

#define WEAK __attribute__((weak))

namespace zan::zan_focus_detail {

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

}  // namespace zan::zan_focus_detail

namespace zan {

// Shading: no groups; casters do nothing.
WEAK void scene_props_keep(std::vector<PropGroup>& out, int, int, PropsKeepState&) { out.clear(); }
WEAK void cover_shade(int, int, int, int, int, int) {}
WEAK void cast_prop_shadows(int, int, int, int, int, int) {}
WEAK void unit_lamp_shadows(int, int, int, int, int, int) {}
WEAK void unit_ao(int, int, int, int, int, int) {}
WEAK void unit_glow(int, int, int, int, int, int) {}
WEAK void window_sun_shadows(int, int, int, int, int, int) {}

// Lifting: no props or walls lifted, nothing in window light.
WEAK void lift_props_and_walls(const uint8_t*, int, int, bool, bool, int, int, int, int) {}
WEAK void lift_window_memo(int, int, int, int, int, int, float, float, const zan_focus_detail::HeightSampler*,
                           uint32_t) {}
WEAK void godrays_units(int, int, int, int, int, int, float, float, const zan_focus_detail::HeightSampler*) {
  g_units_in_window_light = 0;
}
WEAK float lamp_visibility_at(const zan_focus_detail::SceneBuild&, int, float, float, float) { return 1.0f; }

// No fire-log shade.
WEAK float fire_logs_shade() { return 1.0f; }


}  // namespace zan
