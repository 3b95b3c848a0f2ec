// Records the frame's pixel count and whether props and walls are lifted,
// and keeps the depth, height and surface layers as they are before any
// prop is placed (the props' bases, for the prop light and shadows).
#include "zan/layers/cutouts.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene/layer_copy.h"

namespace zan::zan_focus_detail {

void SceneBuild::propbase_pass() {
  stage_timer_lap(timer, "scene.propbase");
  pixel_count = static_cast<int64_t>(width) * height;
  const bool lifting_frame = capture != nullptr && capture->warp_hook_on != 0 && capture->under_valid != 0;
  props_lifted = lift_props_on() && lifting_frame;
  walls_lifted = lift_walls_on() && lifting_frame;
  if (!props_lifted) return;
  LayerCopies copies;
  copies.add(g_layer_base_xz, g_layer_xz);
  copies.add(g_layer_base_y, g_layer_y);
  copies.add(g_layer_base_surface, g_layer_surface);
  copies.run();
}

}  // namespace zan::zan_focus_detail
