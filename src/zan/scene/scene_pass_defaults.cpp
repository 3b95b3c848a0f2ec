// Weak defaults of the scene steps that are not in this build yet. Each does
// nothing: the build's layers stay as the earlier steps left them. A step
// that lands deletes its default here (a weak definition in a static library
// can hide the real one).
#include "zan/lift/scene_lift.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"

#define WEAK __attribute__((weak))

namespace zan::zan_focus_detail {

WEAK void SceneBuild::cell_setup() {}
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

// Look knobs of darkened maps: outdoors, no pool, no cover, no palette.
WEAK float knob_indoor_dark() { return 1.0f; }
WEAK float knob_indoor_lamp() { return 1.5f; }
WEAK const DarkPoolRow* knob_dark_pool() { return nullptr; }
WEAK const DarkCoverRecord* knob_dark_cover() { return nullptr; }
WEAK float knob_lamp_palette_from() { return 0.3f; }
WEAK const int32_t* lamp_palette_for_frame(int, const uint8_t*) { return nullptr; }

// Shade: no cast shadows, no fire-log shade.
WEAK float shadow_strength() { return 0.0f; }
WEAK float fire_logs_shade() { return 1.0f; }

// Lifting, models, lamps and windows: nothing lifted, no far backdrop, no
// window light.
WEAK bool lift_props_on() { return false; }
WEAK bool lift_walls_on() { return false; }
WEAK bool falls_on() { return false; }
WEAK int far_share(int, float*) { return -1; }
WEAK bool is_ice_sprite_tile(uint16_t attr2) {
  const int tile = attr2 & 0x3FF;
  return tile >= 356 && tile <= 360;
}
WEAK void mark_ice_sprite_pixels(const uint8_t*, int width, int height, int, int) {
  g_layer_ice_sprite.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}
WEAK float godrays_strength() { return 0.0f; }
WEAK const float* window_light_colour(int) {
  static const float colour[3] = {1.0f, 0.78f, 0.48f};
  return colour;
}
WEAK void shutter_state(const uint8_t*, const uint8_t*, int, int, int, int, int, int) {}
WEAK float shutter_light_curve(float) { return 0.0f; }
WEAK const WindowTorch* window_torch() { return nullptr; }
WEAK void window_torch_flicker(const WindowTorch*, float* a, float* b, float* c) { *a = *b = *c = 0.0f; }

}  // namespace zan
