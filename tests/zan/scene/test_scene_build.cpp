// The scene build driver with recording doubles for every step after the
// focus camera; the focus camera itself runs on a small synthetic capture.
#include "zan/scene/scene_build.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../capture/scene_fixture.h"
#include "zan/release.h"
#include "zan/scene/focus_cam.h"

namespace zan {
namespace {

std::vector<std::string> g_steps;
// Name of the step that should throw, or null for none. SetUp and TearDown both clear it, so a
// throw cannot carry over to the next test.
const char* g_throw_in = nullptr;
// Each starts at the opposite of what SwitchesCopiedIntoTheBuild expects, so that test fails if
// setup_cells never copied them.
bool g_seen_box_only = false, g_seen_byte_props = true, g_seen_roof_check = true;

// The lap comes before the throw, so a throwing step has already opened its own stage, and ending
// the timer can count it.
void step(zan_focus_detail::SceneBuild& build, const char* name, const char* lap = nullptr) {
  g_steps.push_back(name);
  if (lap) stage_timer_lap(build.timer, lap);
  if (g_throw_in && std::string(g_throw_in) == name) throw std::runtime_error(name);
}

}  // namespace

namespace zan_focus_detail {
// As the first step of the build, this sees the switches as the driver set them, before another
// step could change them.
void SceneBuild::setup_cells() {
  g_seen_box_only = focus_box_only;
  g_seen_byte_props = byte_props;
  g_seen_roof_check = roof_cache_check;
  step(*this, "cells");
}
// A lap closes the running stage and opens the named one. The second lap therefore returns the
// time after the shade map to the surrounding stage.
void SceneBuild::roofs_and_shade() { step(*this, "roofs_and_shade", "shade.map"); stage_timer_lap(timer, "setup.roofs+shade"); }
void SceneBuild::setup_lamps() { step(*this, "lamps"); }
void SceneBuild::terrain_pass() { step(*this, "terrain", "scene.terrain"); }
void SceneBuild::glow_pass() { step(*this, "glow", "scene.glow"); }
void SceneBuild::roofs_pass() { step(*this, "roofs", "scene.roofs"); }
void SceneBuild::roof_boxes_keep() { step(*this, "boxes", "scene.boxes"); }
void SceneBuild::model_pass() { step(*this, "model", "scene.model"); }
void SceneBuild::propbase_pass() { step(*this, "propbase", "scene.propbase"); }
void SceneBuild::cutouts_pass() { step(*this, "cutouts", "scene.cutouts"); }
void SceneBuild::bg1_shapes_pass() { step(*this, "bg1_shapes", "scene.bg1_shapes"); }
void SceneBuild::spread_pass() { step(*this, "spread", "scene.spread"); }
void SceneBuild::proplight_pass() { step(*this, "proplight", "scene.proplight"); }
void SceneBuild::atlas_pass() { step(*this, "atlas", "scene.unit_ao+glow+win"); }
void SceneBuild::rest_pass() { step(*this, "rest", "scene.rest"); }
// Run only by the glow and model passes above; the build's step table names
// it, so the real one (with the real glow pass beside it) stays out.
void SceneBuild::lamp_and_window_light() { step(*this, "lamp_light"); }
}  // namespace zan_focus_detail

namespace {

// For tests that depend on environment switches read once per process. It is a macro because the
// parent has to return from the test body itself; filter must be the full name of the test using
// it, or the child runs something else.
#define RUN_IN_CHILD(filter, ...)                                  \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

// A capture the focus camera accepts: a unit table in EWRAM, no units, no
// tasks, so the game camera gives the origin.
class SceneBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    focus_cam_detail::reset_focus_state();
    FrameCapture& c = g_frame_capture;
    c.blocks[0].assign(0x40000, 0);
    c.blocks[1].assign(0x8000, 0);
    c.blocks[2].assign(0x400, 0);
    const uint32_t table = 0x02010000;
    // The table pointer is a console address: 0x02010000 is offset 0x10000 in EWRAM, inside the
    // 0x40000 bytes of block 0, and the zeros there mean no units.
    std::memcpy(&c.blocks[0][rel::kFocusUnitTableEwram], &table, 4);
    c.valid = 1;
    c.serial = 5;
    c.view_box[0] = c.view_box[1] = 0;
    c.view_box[2] = 240;
    c.view_box[3] = 160;
    g_steps.clear();
    g_throw_in = nullptr;
    g_use_capture = true;
  }
  void TearDown() override {
    g_throw_in = nullptr;
    scene_test::reset_scene_state();
  }
  // Both buffers hold the same zeros, so a rebuild on switching between them can come only from
  // the buffer's address. They are sized for the largest frame used here, 480 x 320.
  std::vector<uint8_t> codes_a = std::vector<uint8_t>(480 * 320), codes_b = std::vector<uint8_t>(480 * 320);
};

// lamp_light is absent because the doubles of the glow and model passes do not call it; if it
// shows up in g_steps, the driver has called it directly.
const std::vector<std::string> kOrder = {"cells", "roofs_and_shade", "lamps", "terrain", "glow", "roofs", "boxes", "model",
                                         "propbase", "cutouts", "bg1_shapes", "spread", "proplight", "atlas", "rest"};

TEST_F(SceneBuildTest, StepsRunInOrderUnderTheirStageNames) {
  RUN_IN_CHILD("SceneBuildTest.StepsRunInOrderUnderTheirStageNames", {"ZAN_WORKER_TIME", "1"}, {"ZAN_WORKER_SLOW", nullptr});
  testing::internal::CaptureStderr();
  for (int job = 0; job < 300; ++job) {
    g_steps.clear();
    ASSERT_TRUE(build_scene(codes_a.data(), 240, 160));
    ASSERT_EQ(g_steps, kOrder);
    if (job == 0) {
      const StageTable& t = g_stage_totals.job_stages;
      // A row appears when its stage ends; the roofs step laps back to its own name.
      const std::vector<std::string> first = {"scene.setup", "setup.cells", "setup.roofs+shade", "shade.map", "setup.lamps", "setup.key"};
      ASSERT_GE(t.count, 6);
      for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(t.rows[i].name, first[i]);
    }
    // Called after each job, yet the captured text has to start with the line for 300 jobs, so
    // nothing may be printed before the last round.
    worker_time_report();
  }
  const std::string out = testing::internal::GetCapturedStderr();
  // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
  EXPECT_EQ(out.rfind("[worker-time] 300 jobs, mean per job: total ", 0), 0u) << out;
  for (const char* name : {" setup.roofs+shade ", " scene.unit_ao+glow+win ", " scene.rest ", " scene.setup "}) {
    EXPECT_NE(out.find(name), std::string::npos) << name << " in " << out;
  }
}

TEST_F(SceneBuildTest, MemoBuildsOncePerFrame) {
  EXPECT_TRUE(build_scene_cached(codes_a.data(), 240, 160));
  EXPECT_TRUE(build_scene_cached(codes_a.data(), 240, 160));
  EXPECT_EQ(g_steps.size(), kOrder.size());
  EXPECT_TRUE(build_scene_cached(codes_b.data(), 240, 160));  // another buffer
  // The memo holds one build: buffer b replaced the build for a, so a is built again. That makes
  // three builds from four calls.
  EXPECT_TRUE(build_scene_cached(codes_a.data(), 240, 160));  // and the first again
  EXPECT_EQ(g_steps.size(), 3 * kOrder.size());
  g_frame_capture.serial = 6;
  EXPECT_TRUE(build_scene_cached(codes_a.data(), 240, 160));
  // The new serial caused the fourth build; one more row at the same serial causes the fifth, so
  // the frame size is part of the key.
  EXPECT_TRUE(build_scene_cached(codes_a.data(), 240, 161));
  EXPECT_EQ(g_steps.size(), 5 * kOrder.size());
}

TEST_F(SceneBuildTest, ViewBoxThatDoesNotApplyKeysTheMemoAtZero) {
  struct Case {
    int32_t box[4];
    bool rebuilds;  // against the memo of a build with box (0, 0, 240, 160)
  };
  // Width 239 is not the expected 240, and 300 + 240 = 540 runs past the 480 columns, so both
  // boxes are keyed as (0, 0) and match the memo. The last two fit, 10 + 240 = 250 and 20 + 160 =
  // 180, and their offsets force a rebuild.
  const Case cases[] = {{{0, 0, 240, 160}, false}, {{10, 0, 239, 160}, false}, {{300, 0, 240, 160}, false},
                        {{10, 0, 240, 160}, true}, {{0, 20, 240, 160}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box[0] * 1000 + c.box[1]);
    const int32_t whole[4] = {0, 0, 240, 160};
    std::memcpy(g_frame_capture.view_box, whole, sizeof whole);
    // A new serial makes the reference build below run afresh, whatever the case before left in
    // the memo.
    g_frame_capture.serial += 1;
    ASSERT_TRUE(build_scene_cached(codes_a.data(), 480, 320));
    g_steps.clear();
    std::memcpy(g_frame_capture.view_box, c.box, sizeof c.box);
    build_scene_cached(codes_a.data(), 480, 320);
    EXPECT_EQ(!g_steps.empty(), c.rebuilds);
  }
}

TEST_F(SceneBuildTest, TooLowFrameHasNoSceneAndOnlySetupTime) {
  RUN_IN_CHILD("SceneBuildTest.TooLowFrameHasNoSceneAndOnlySetupTime", {"ZAN_WORKER_TIME", "1"});
  g_stage_totals.job_stages.count = 0;
  // One row short of 160: the driver gives up before the first step, yet still ends the timer,
  // which leaves the single scene.setup row.
  EXPECT_FALSE(build_scene(codes_a.data(), 240, 159));
  EXPECT_TRUE(g_steps.empty());
  ASSERT_EQ(g_stage_totals.job_stages.count, 1);
  EXPECT_STREQ(g_stage_totals.job_stages.rows[0].name, "scene.setup");
}

TEST_F(SceneBuildTest, ThrowingPassPropagatesAfterTheCleanUp) {
  RUN_IN_CHILD("SceneBuildTest.ThrowingPassPropagatesAfterTheCleanUp", {"ZAN_WORKER_TIME", "1"});
  g_throw_in = "model";
  // The exception has to reach the caller unchanged, and the steps after model must not run.
  EXPECT_THROW(build_scene(codes_a.data(), 240, 160), std::runtime_error);
  EXPECT_EQ(g_steps.back(), "model");
  // The timer was ended: the thrower's own stage was counted.
  bool counted = false;
  for (int i = 0; i < g_stage_totals.job_stages.count; ++i) counted = counted || std::string(g_stage_totals.job_stages.rows[i].name) == "scene.model";
  EXPECT_TRUE(counted);
}

TEST_F(SceneBuildTest, SwitchesCopiedIntoTheBuild) {
  RUN_IN_CHILD("SceneBuildTest.SwitchesCopiedIntoTheBuild", {"ZAN_FOCUS_BOX_ONLY", "0"}, {"ZAN_PERSP_BYTE_PROPS", "0"},
               {"ZAN_ROOF_CACHE_CHECK", "0"});
  ASSERT_TRUE(build_scene(codes_a.data(), 240, 160));
  // The text "0" turns box-only on but the other two off, so the three switches do not read their
  // text the same way. For switch_on, empty and unset text both mean off.
  EXPECT_TRUE(g_seen_box_only);
  EXPECT_FALSE(g_seen_byte_props);
  EXPECT_FALSE(g_seen_roof_check);
  EXPECT_TRUE(scene_build_detail::switch_on("yes"));
  EXPECT_FALSE(scene_build_detail::switch_on(""));
  EXPECT_FALSE(scene_build_detail::switch_on(nullptr));
}

}  // namespace
}  // namespace zan
