// The atlas pass (SceneBuild::atlas_pass), after the proplight pass and
// before the rest pass. Orders the lift, cast and unit-light calls; itself
// re-anchors raised units onto the model above them (the places and blocks
// of g_block_places / g_scene_blocks, the hung pixels' g_layer_xz, _y and
// _surface) and writes the units' lamp light into g_block_lamp_light.
// Writes g_block_lamp_light_on, g_units_window_lit and, when there is
// nothing to lift, clears g_blocks_present, g_lift_marks_present and
// g_card_pixels_present.
#pragma once
#include <cstdint>

namespace zan {

inline bool g_block_lamp_light_on = false;
inline bool g_units_window_lit = false;

namespace zan_focus_detail {
class SceneBuild;
}

namespace atlas_detail {
// The key of the lifted-window memo for this build.
uint32_t lift_window_memo_key(const zan_focus_detail::SceneBuild& build);
// The blur radius of the units' lamp light (ZAN_UNIT_LAMP_SOFT, 0..16).
int unit_lamp_soft_radius();
}  // namespace atlas_detail

// The casting steps the pass orders, the indoor knobs its lamp light reads
// and the sun's slope its memo key folds in, once a pass: filled with the
// real ones; tests record the order and set the knobs and the slope with
// ScopedCalls (runtime/scoped_calls.h).
struct AtlasPassCalls {
  void (*cover_shade)(int width, int height, int c0, int c1);
  void (*cast_prop_shadows)(int width, int height, int c0, int r0, int c1, int r1);
  void (*unit_lamp_shadows)(int width, int height, int c0, int r0, int c1, int r1);
  void (*unit_ao)(int width, int height, int c0, int r0, int c1, int r1);
  void (*unit_glow)(int width, int height, int c0, int r0, int c1, int r1);
  void (*window_sun_shadows)(int width, int height, int c0, int r0, int c1, int r1);
  float (*indoor_dark)();
  float (*indoor_lamp)();
  float (*shadow_slope)();
};
AtlasPassCalls& atlas_pass_calls();

}  // namespace zan
