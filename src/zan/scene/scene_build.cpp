/*
 * Runs one frame's scene build and remembers its verdict. build_scene_cached answers a repeated
 * request from g_build_memo; otherwise build_scene prepares a SceneBuild on the stack, lends it
 * the thread's kept vectors and lets run_passes take it through the steps. The steps share their
 * results through the SceneBuild's fields, so their order matters. Afterwards the lamps are copied
 * to g_lamp_lights, before cleanup empties the vectors.
 */
#include "zan/scene/scene_build.h"

#include <cstdlib>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"

namespace zan {

namespace scene_build_detail {
// Only the first character decides: "01" is off, while "false" is on.
bool switch_on(const char* text) { return text != nullptr && text[0] != '\0' && text[0] != '0'; }
bool byte_props_switch() {
  static const bool on = switch_on(env_text("ZAN_PERSP_BYTE_PROPS"));
  return on;
}
bool roof_cache_check_switch() {
  static const bool on = switch_on(env_text("ZAN_ROOF_CACHE_CHECK"));
  return on;
}
// Tested for presence only: "0" turns it on too.
bool focus_box_only_switch() {
  static const bool on = env_switch("ZAN_FOCUS_BOX_ONLY", EnvSwitch::OnWhenSet);
  return on;
}
}  // namespace scene_build_detail

namespace zan_focus_detail {

bool SceneBuild::run_passes() {
  if (!focus_cam()) return false;
  stage_timer_lap(timer, "setup.cells");
  setup_cells();
  stage_timer_lap(timer, "setup.roofs+shade");
  roofs_and_shade();
  stage_timer_lap(timer, "setup.lamps");
  setup_lamps();
  stage_timer_lap(timer, "setup.key");
  terrain_pass();
  glow_pass();
  roofs_pass();
  roof_boxes_keep();
  model_pass();
  propbase_pass();
  cutouts_pass();
  bg1_shapes_pass();
  spread_pass();
  proplight_pass();
  atlas_pass();
  scene_build_steps().rest_pass(*this);
  return true;
}

}  // namespace zan_focus_detail

SceneBuildSteps& scene_build_steps() {
  static SceneBuildSteps steps{
      .lamp_and_window_light = [](zan_focus_detail::SceneBuild& build) { build.lamp_and_window_light(); },
      .rest_pass = [](zan_focus_detail::SceneBuild& build) { build.rest_pass(); }};
  return steps;
}

namespace {
UnitPlace start_place() { return UnitPlace{0, 0, 0, 0, 1.0f, -1, -1, 1}; }

// The build's own lists keep their storage on this thread from build to
// build, so that a steady frame allocates nothing; each build starts them
// empty and leaves them empty.
struct BuildLists {
  std::vector<SceneLamp> lamps;
  std::vector<TileEditRoof> roofs;
  std::vector<RoofRect> roof_rects;
  std::vector<BoxRect> boxes;
};
thread_local BuildLists t_build_lists;

// Takes the thread's lists for the build; gives them back emptied and ends
// the build's timer, also when a pass throws.
struct BuildCleanup {
  zan_focus_detail::SceneBuild& build;
  explicit BuildCleanup(zan_focus_detail::SceneBuild& b) : build(b) { exchange(); }
  ~BuildCleanup() {
    exchange();
    stage_timer_end(build.timer);
  }
  // The same swap serves both ends. At the start the build gets the thread's empty vectors with
  // their capacity; at the end the build's vectors are cleared, which keeps their capacity, and
  // handed back. Clearing must come before the swap, or old entries would reach the next build.
  void exchange() {
    BuildLists& lists = t_build_lists;
    build.lamps.clear();
    build.roofs.clear();
    build.roof_rects.clear();
    build.boxes.clear();
    build.lamps.swap(lists.lamps);
    build.roofs.swap(lists.roofs);
    build.roof_rects.swap(lists.roof_rects);
    build.boxes.swap(lists.boxes);
  }
  BuildCleanup(const BuildCleanup&) = delete;
  BuildCleanup& operator=(const BuildCleanup&) = delete;
};

struct BuildMemo {
  int64_t serial = -1;
  const uint8_t* codes = nullptr;
  int32_t width = 0, height = 0;
  int32_t box_x = 0, box_y = 0;
  bool result = false;
};
BuildMemo g_build_memo;
}  // namespace

bool build_scene(const uint8_t* codes, int width, int height) {
  zan_focus_detail::SceneBuild build;
  stage_timer_begin(build.timer, "scene.setup");
  // Declared after build, so it is destroyed first, while the vectors and timer it touches still
  // exist.
  BuildCleanup cleanup{build};
  build.codes = codes;
  build.width = width;
  build.height = height;
  build.capture = &g_frame_capture;
  for (UnitPlace& place : build.units) place = start_place();
  for (UnitPlace& place : build.seats) place = start_place();
  for (int i = 0; i < 256; ++i) {
    // The "not known yet" marks must differ from every cached answer: -1 already means no record
    // in record_ids and never a prop in prop_kinds.
    build.record_ids[i] = static_cast<int32_t>(0x80000000u);
    build.prop_kinds[i] = -128;
    build.drawn_kinds[i] = -1;
  }
  build.byte_props = scene_build_detail::byte_props_switch();
  build.roof_cache_check = scene_build_detail::roof_cache_check_switch();
  build.focus_box_only = scene_build_detail::focus_box_only_switch();
  const bool built = build.run_passes();
  // The lamps outlive the build for the weather's light.
  g_lamp_lights.clear();
  // Copied by value because cleanup empties build.lamps on return. The clear above also runs when
  // run_passes answers false, so the previous frame's lamps do not linger.
  for (const SceneLamp& l : build.lamps)
    g_lamp_lights.push_back(LampLight{l.x, l.y, l.z, l.reach, l.power, l.brightness, static_cast<int32_t>(l.kind)});
  return built;
}

bool build_scene_cached(const uint8_t* codes, int width, int height) {
  const int32_t* box = g_frame_capture.view_box;
  int32_t bx = 0, by = 0;
  // The offset counts only when the box is at least 240 x 160 and lies inside the image: a 240 x
  // 160 box at (8, 16) needs an image of at least 248 x 176. Otherwise the key uses (0, 0).
  if (box[2] >= 240 && box[3] >= 160 && box[0] >= 0 && box[1] >= 0 && width >= box[0] + box[2] && height >= box[1] + box[3]) {
    bx = box[0];
    by = box[1];
  }
  BuildMemo& memo = g_build_memo;
  const int64_t serial = g_frame_capture.serial;
  // codes is compared as a pointer, so new contents in the same buffer are noticed only through a
  // new serial.
  if (serial == memo.serial && codes == memo.codes && width == memo.width && height == memo.height && bx == memo.box_x &&
      by == memo.box_y) {
    // A false verdict is remembered too, so a frame without a scene is not tried again.
    return memo.result;
  }
  const bool result = build_scene(codes, width, height);
  // Stored only once the build has returned; if a pass throws, the memo keeps its earlier key and
  // result.
  memo = BuildMemo{serial, codes, width, height, bx, by, result};
  return result;
}

}  // namespace zan
