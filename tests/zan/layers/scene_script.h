// The rest pass as the layer tests play it, until the sprite side of the
// scene is in every build: it publishes the build's geometry, unit places
// and cursor into g_scene_view, as the rest pass does at its end, then runs
// the case's script, which draws what the passes after the terrain would
// (sprites, cursor box, unit parts, lifted blocks). It stands in the build's
// step table for the program's run. Include it in one source of the program
// only.
#pragma once
#include <algorithm>
#include <functional>

#include "runtime/scoped_calls.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"

namespace layers_test {

inline std::function<void(zan::zan_focus_detail::SceneBuild&)> g_scene_script;
inline int g_rest_runs = 0;

}  // namespace layers_test

namespace layers_test {

inline void scripted_rest_pass(zan::zan_focus_detail::SceneBuild& build) {
  const zan::zan_focus_detail::SceneBuild* b = &build;
  zan::SceneView& v = zan::g_scene_view;
  v.width = b->width;
  v.height = b->height;
  v.screen_x = b->screen_x;
  v.screen_y = b->screen_y;
  v.origin_x = b->origin_x;
  v.origin_y = b->origin_y;
  v.box_x = b->box_x;
  v.box_y = b->box_y;
  v.box_width = b->box_w;
  v.box_height = b->box_h;
  std::copy(b->units, b->units + std::clamp(b->unit_count, 0, zan::kSceneUnits), v.units);
  v.unit_count = b->unit_count;
  v.moved_unit = b->moved_unit;
  v.moved_count = b->moved_count;
  v.cursor_found = b->cursor_found;
  v.cursor_depth = b->cursor_depth;
  v.cursor_height = b->cursor_height;
  ++g_rest_runs;
  if (g_scene_script) g_scene_script(build);
}
inline const ScopedCalls<zan::SceneBuildSteps> g_rest_double{zan::scene_build_steps(), [] {
  zan::SceneBuildSteps steps = zan::scene_build_steps();
  steps.rest_pass = scripted_rest_pass;
  return steps;
}()};

}  // namespace layers_test
