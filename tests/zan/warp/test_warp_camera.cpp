// The warp camera: trace and holds, strike blend, stick look, projection
// numbers, margins with their hold, row reach and pan smoothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_input.h"
#include "runtime/env.h"
#include "runtime/generated_abi.h"
#include "zan/release.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/warp.h"

namespace {

using namespace zan;
constexpr float kStep = 0.0714285746f;

struct Env {
  std::vector<std::string> names;
  void set(const char* name, const char* value) {
    setenv(name, value, 1);
    names.push_back(name);
    env_reset_for_tests();
  }
  ~Env() {
    for (const std::string& n : names) unsetenv(n.c_str());
    env_reset_for_tests();
  }
};

class WarpCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    warp_camera_detail::reset_for_tests();
    g_runtime_fn_entry_hook = nullptr;
    g_pad_right_stick[0] = g_pad_right_stick[1] = 0;
    g_pad_left_trigger = 0;
  }
  void TearDown() override {
    g_runtime_fn_entry_hook = nullptr;
    warp_camera_detail::reset_for_tests();
  }
};

std::vector<uint32_t> g_seen;
void recorder(uint32_t pc) { g_seen.push_back(pc); }

TEST_F(WarpCamera, TheTraceCallsTheHookItReplacedOnceAndSetsTheStrikeHold) {
  g_seen.clear();
  g_runtime_fn_entry_hook = recorder;
  install_spell_camera_trace();
  install_spell_camera_trace();  // once per process: no second chain link
  ASSERT_EQ(g_runtime_fn_entry_hook, &spell_camera_trace);
  g_runtime_fn_entry_hook(rel::kStrikeRoutine);
  EXPECT_EQ(g_seen, std::vector<uint32_t>{rel::kStrikeRoutine});
  update_camera_look(true);
  EXPECT_EQ(warp_camera_detail::strike_hold(), 8);
  g_runtime_fn_entry_hook(rel::kCastRoutine);
  update_camera_look(true);
  EXPECT_EQ(warp_camera_detail::cast_hold(), 8);
  EXPECT_EQ(warp_camera_detail::strike_hold(), 7);
  EXPECT_TRUE(spell_camera_on());
  EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(WarpCamera, AStrikeRisesForEightFramesThenFallsByOneFourteenth) {
  spell_camera_trace(rel::kStrikeRoutine);
  float blend = 0;
  for (int frame = 1; frame <= 8; ++frame) {
    update_camera_look(true);
    blend = g_strike_blend.load();
    EXPECT_NEAR(blend, frame / 14.0f, 1e-6f) << "frame " << frame;
    EXPECT_TRUE(strike_camera_on());
  }
  for (int frame = 9; frame <= 12; ++frame) {
    update_camera_look(true);
    const float now = g_strike_blend.load();
    EXPECT_FLOAT_EQ(blend - now, kStep) << "frame " << frame;
    EXPECT_FALSE(g_strike_on.load());
    blend = now;
  }
  // Leaving the perspective view drops the blend at once.
  update_camera_look(false);
  EXPECT_EQ(g_strike_blend.load(), 0.0f);
  EXPECT_FALSE(strike_camera_on());
}

TEST_F(WarpCamera, ASpellHoldsTwentyTwoFramesAndHoldsTheStrikeOnlyWhileTheBlendLasts) {
  spell_camera_trace(rel::kSpellRoutine);
  for (int frame = 1; frame <= 22; ++frame) {
    update_camera_look(true);
    EXPECT_EQ(g_spell_hold.load(), 23 - frame);
    EXPECT_TRUE(spell_camera_on());
    if (frame <= 8) {
      EXPECT_TRUE(strike_camera_hold()) << frame;  // the spell trips the strike too
    }
  }
  // The blend is back at 0 after 8 rising and 8 falling frames.
  EXPECT_FALSE(strike_camera_hold());
  update_camera_look(true);
  EXPECT_EQ(g_spell_hold.load(), 0);
  EXPECT_FALSE(spell_camera_on());
}

TEST_F(WarpCamera, WithoutTheSpellCameraOnlyTheCastRoutineTriggers) {
  Env env;
  env.set("ZAN_PERSP_NO_SPELL_CAMERA", "");
  spell_camera_trace(rel::kSpellRoutine);
  update_camera_look(true);
  EXPECT_EQ(g_spell_hold.load(), 0);
  EXPECT_EQ(warp_camera_detail::strike_hold(), 0);
  spell_camera_trace(rel::kCastRoutine);
  update_camera_look(true);
  EXPECT_EQ(warp_camera_detail::cast_hold(), 8);
}

TEST_F(WarpCamera, TheRightStickHasADeadZoneAndAimsTheLook) {
  struct Case {
    float stick, input;
  } cases[] = {{0.15f, 0.0f}, {0.575f, 0.5f}, {1.0f, 1.0f}, {-0.575f, -0.5f}, {0.1f, 0.0f}};
  for (const Case& c : cases) {
    warp_camera_detail::reset_for_tests();
    g_pad_right_stick[0] = c.stick;
    g_pad_right_stick[1] = 0;
    update_camera_look(true);
    // Outside battle, no small look: yaw target = 1.5 x input.
    EXPECT_NEAR(g_look_yaw_target.load(), 1.5f * c.input, 1e-5f) << c.stick;
    // The eased yaw moves a fifth of the way.
    EXPECT_NEAR(g_look_yaw.load(), c.input == 0 ? 0.0f : 0.3f * c.input, 1e-5f) << c.stick;
  }
  // Looking down (D < 0) at full scale pitches 1.3 times as far.
  warp_camera_detail::reset_for_tests();
  g_pad_right_stick[0] = 0;
  g_pad_right_stick[1] = -1.0f;
  update_camera_look(true);
  EXPECT_NEAR(g_look_pitch_target.load(), -2.6f, 1e-5f);
  // Inactive: targets and angles are 0.
  update_camera_look(false);
  EXPECT_EQ(g_look_pitch_target.load(), 0.0f);
  EXPECT_EQ(g_look_pitch.load(), 0.0f);
}

TEST_F(WarpCamera, TheSnapshotHoldsUntilTheNextCapture) {
  g_pad_right_stick[0] = 1.0f;
  update_camera_look(true);
  snapshot_camera_look();
  const float yaw = snap_look_angle(false);
  EXPECT_NEAR(yaw, 0.3f, 1e-5f);
  update_camera_look(true);
  EXPECT_EQ(snap_look_angle(false), yaw);
  EXPECT_EQ(snap_look_angle(true), 0.0f);
  EXPECT_EQ(snap_strike_blend(), 0.0f);
}

TEST_F(WarpCamera, ProjectionNumbersAtRestAndAtTheZoomLimit) {
  const CameraConstants rest = persp_camera_constants(0, 0, 0, 120, 80);
  EXPECT_EQ(rest.K, 3600.0f);
  EXPECT_EQ(rest.pitch, 1.0f);
  EXPECT_EQ(rest.zoom, 1.0f);  // exactly: a zoom below 1.00001 snaps to 1
  EXPECT_EQ(rest.shift, 0.0f);
  // Full strike on a tall view: (4000 / 1440 + 1 - 4000 / 3600) / 0.75 = 3.56.
  // With no look the zoom is cut to 2.5 and K keeps the strike value.
  const CameraConstants tall = persp_camera_constants(1, 0, 0, 120, 1000);
  EXPECT_EQ(tall.zoom, 2.5f);
  EXPECT_NEAR(tall.K, 1440.0f, 1e-2f);
  EXPECT_NEAR(tall.pitch, 0.75f, 1e-6f);
  // A look is scaled down until the zoom fits; the result never passes 2.5.
  const CameraConstants looking = persp_camera_constants(1, 0.8f, 0.5f, 120, 1000);
  EXPECT_LE(looking.zoom, 2.5f);
  EXPECT_GE(looking.zoom, 1.0f);
  // A yaw shifts the centre by 1.2 x yaw x half width.
  EXPECT_NEAR(persp_camera_constants(0, 0.5f, 0, 120, 80).shift, 72.0f, 1e-4f);
  // The spell numbers apply while the spell hold runs: K factor 0.7.
  spell_camera_trace(rel::kSpellRoutine);
  update_camera_look(true);
  EXPECT_NEAR(persp_camera_constants(1, 0, 0, 120, 80).K, 0.7f * 3600.0f, 1e-2f);
}

TEST_F(WarpCamera, CameraSamplesAreOneAtRestAndTenWhileMoving) {
  CameraConstants out[10];
  EXPECT_EQ(camera_samples(240, 80, out), 1);
  g_look_yaw_target.store(0.5f);
  EXPECT_EQ(camera_samples(240, 80, out), 10);
}

TEST_F(WarpCamera, MarginsRoundToSixteenAndShrinkOnlyOnTheSixtiethFrame) {
  int m[4];
  // At rest on 480 x 2000: g = 3600 / 7600, side = (1 / g - 1) x 240 + 8 =
  // 274.7 -> 275 -> 288; the top has no finite margin (10^9) -> 1000 -> 1008.
  warp_overscan(480, 2000, m);
  EXPECT_EQ(m[0], 288);
  EXPECT_EQ(m[1], 288);
  EXPECT_EQ(m[2], 1008);
  EXPECT_EQ(m[3], 0);
  // 480 x 160 at rest: g = 3600 / 3920, side = 29.3 -> 30 -> 32.
  warp_overscan(480, 160, m);
  EXPECT_EQ(m[0], 32);
  // The full strike camera zooms in: it needs no side margin, but the held
  // one shrinks only on the 60th smaller frame in a row.
  g_strike_blend.store(1.0f);
  g_strike_on.store(true);
  for (int frame = 1; frame < 60; ++frame) {
    warp_overscan(480, 160, m);
    ASSERT_EQ(m[0], 32) << frame;
  }
  warp_overscan(480, 160, m);
  EXPECT_EQ(m[0], 0);
  // Back at rest the larger margin comes back at once.
  g_strike_blend.store(0.0f);
  g_strike_on.store(false);
  warp_overscan(480, 160, m);
  EXPECT_EQ(m[0], 32);
}

TEST_F(WarpCamera, ExactMarginsAreNotRoundedOrHeld) {
  Env env;
  env.set("ZAN_OVERSCAN_EXACT", "1");
  int m[4];
  warp_overscan(480, 2000, m);
  EXPECT_EQ(m[0], 275);
  EXPECT_EQ(m[2], 1000);
}

TEST_F(WarpCamera, RowReachWaitsForTheReferenceHeightAndCapsAtAByte) {
  uint8_t table[256];
  std::fill(std::begin(table), std::end(table), 0xAA);
  const int margins[4] = {288, 288, 16, 0};
  EXPECT_FALSE(warp_row_trim(480, 160, margins, table, 256));
  for (uint8_t v : table) ASSERT_EQ(v, 0xAA);
  g_yref_ready.store(true);
  g_yref.store(0.0f);
  EXPECT_TRUE(warp_row_trim(480, 160, margins, table, 256));
  // Row 0: X = 4 (80 + 16) + 64 = 448; reach = 448 / 3600 x 240 = 29.9 -> 38.
  EXPECT_EQ(table[0], 38);
  // Far below the view the reach is negative: 0.
  EXPECT_EQ(table[200], 0);
  // A reach above 255 is stored as 255 (the graphics unit's "no table").
  const int wide[4] = {1000, 1000, 1000, 0};
  EXPECT_TRUE(warp_row_trim(480, 160, wide, table, 1));
  EXPECT_EQ(table[0], 255);
  EXPECT_TRUE(warp_row_trim(480, 160, wide, table, 0));
}

ScenePixels pan_scene(int32_t x, int32_t y, uint32_t serial) {
  ScenePixels s{};
  s.game_flag = 1;
  s.scroll_set = 1;
  s.map_id = 5;
  s.map_load_count = 1;
  s.scroll[0] = x;
  s.scroll[1] = y;
  s.serial = serial;
  return s;
}

TEST_F(WarpCamera, PanSmoothingFollowsSmallStepsAndRestartsOnABigOne) {
  Env env;
  env.set("ZAN_CAM_LOG", "");
  float dx = 1, dy = 1;
  testing::internal::CaptureStderr();
  pan_smooth(pan_scene(100, 50, 7), &dx, &dy);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "pan: serial 7 scroll 100,50 shown 100.00,50.00 (moved 0.00,0.00)\n");
  EXPECT_EQ(dx, 0.0f);
  pan_smooth(pan_scene(103, 50, 8), &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 1.5f);  // 103 - mean(100, 103)
  EXPECT_EQ(dy, 0.0f);
  testing::internal::CaptureStderr();
  pan_smooth(pan_scene(110, 50, 9), &dx, &dy);  // a step of 7 restarts
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "pan: serial 9 scroll 110,50 shown 110.00,50.00 (moved 0.00,0.00)\n");
  EXPECT_EQ(dx, 0.0f);
  // A reversal within 12 frames shows no offset.
  pan_smooth(pan_scene(114, 50, 10), &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 2.0f);
  pan_smooth(pan_scene(112, 50, 11), &dx, &dy);
  EXPECT_EQ(dx, 0.0f);
  // The 9-bit scroll wraps: 511 -> 1 is a step of +2.
  pan_smooth(pan_scene(511, 0, 12), &dx, &dy);
  pan_smooth(pan_scene(1, 0, 13), &dx, &dy);
  EXPECT_FLOAT_EQ(dx, 1.0f);
  // No field view: no offset, the ring empties.
  ScenePixels off = pan_scene(3, 0, 14);
  off.game_flag = 0;
  pan_smooth(off, &dx, &dy);
  EXPECT_EQ(dx, 0.0f);
}

}  // namespace
