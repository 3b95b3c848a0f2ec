// The sun model on fixture captures: per-map rows and overrides, tilt and
// turn, the sunset steps and the drop with the turns.
#include "zan/layers/sun_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../capture/scene_fixture.h"
#include "layers_doubles.h"
#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/settings/list_settings.h"

namespace zan {
namespace {

using env_test::ScopedEnv;
using layers_test::g_doubles;

class SunModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    g_doubles = layers_test::Doubles{};
    settings_set_shadows(1);
    frame_.start(240, 160);
    frame_.set_map(-1);
    g_frame_capture.sunset_amount = -1.0f;
    g_use_capture = true;
    env_reset_for_tests();
  }
  void TearDown() override {
    g_sun_steps_ahead = 0;
    scene_test::reset_scene_state();
    env_reset_for_tests();
  }
  void tilt(float degrees) { g_frame_capture.sun_offsets[0] = degrees; }
  void turn(float degrees) { g_frame_capture.sun_offsets[1] = degrees; }

  scene_test::BattleFrame frame_;
};

void expect_direction(float x, float z, float ex, float ez) {
  EXPECT_NEAR(x, ex, 1e-5f);
  EXPECT_NEAR(z, ez, 1e-5f);
}

TEST_F(SunModelTest, NoMapFallsBackToTheDefaultSun) {
  EXPECT_EQ(map_sun_record(), nullptr);
  float x = 0, z = 0;
  sun_direction(&x, &z);
  const float length = std::sqrt(0.585f * 0.585f + 0.811f * 0.811f);
  expect_direction(x, z, 0.585f / length, -0.811f / length);
  EXPECT_FLOAT_EQ(sun_elevation(), 60.0f);
  settings_set_shadows(0);
  EXPECT_FLOAT_EQ(sun_elevation(), 45.0f);
  EXPECT_FLOAT_EQ(shadow_strength(), 0.0f);
}

TEST_F(SunModelTest, MapRowsAndOverridesInOrder) {
  frame_.set_map(89);
  const SunRecord* row = map_sun_record();
  ASSERT_NE(row, nullptr);
  EXPECT_FLOAT_EQ(row->elevation, 18.5f);
  float x = 0, z = 0;
  sun_direction(&x, &z);
  expect_direction(x, z, 2.0f / std::sqrt(5.0f), -1.0f / std::sqrt(5.0f));

  // The evening room beats the row, the tile editor beats both.
  const EveningRoomRecord room{77, 0.3f, 20.0f, -0.63f, 0.78f};
  g_doubles.evening = &room;
  EXPECT_FLOAT_EQ(map_sun_record()->elevation, 20.0f);
  // The room's own number is 77, yet the record still carries the current map, so the room
  // replaces the sun's values and not the map number.
  EXPECT_EQ(map_sun_record()->map, 89);
  g_doubles.editor_sun = true;
  g_doubles.sun = TileEditSun{3.0f, 1.0f, 0.0f};
  EXPECT_FLOAT_EQ(map_sun_record()->elevation, 3.0f);
  // A sun of 3 degrees is never raised by the drop rule.
  frame_.set_turn(40);
  EXPECT_FLOAT_EQ(sun_elevation(), 3.0f);
}

TEST_F(SunModelTest, DirectionSwitch) {
  struct Case {
    const char* text;
    float x, z;
  };
  const float n = std::sqrt(1.0f + 0.811f * 0.811f);
  // A zero vector has no direction and becomes (0, -1). A single number sets X and leaves Z at the
  // default -0.811, and (0, 2) is scaled to length one.
  for (const Case& c : {Case{"0,0", 0.0f, -1.0f}, Case{"1", 1.0f / n, -0.811f / n}, Case{"0,2", 0.0f, 1.0f}}) {
    SCOPED_TRACE(c.text);
    ScopedEnv dir("ZAN_PERSP_SHADOW_DIR", c.text);
    env_reset_for_tests();
    float x = 0, z = 0;
    sun_direction(&x, &z);
    expect_direction(x, z, c.x, c.z);
  }
}

TEST_F(SunModelTest, TurnCounterClampAndDrop) {
  struct Case {
    int16_t turn;
    int expected_turn;
    float elevation;
  };
  // Base 60 (the settings' sun), 2.5 degrees a turn, never below 5.
  for (const Case& c : {Case{0, 1, 60.0f}, Case{-7, 1, 60.0f}, Case{5, 5, 50.0f}, Case{30, 30, 5.0f},
                        Case{5000, 999, 5.0f}}) {
    SCOPED_TRACE(c.turn);
    frame_.set_turn(c.turn);
    EXPECT_EQ(sun_turn(), c.expected_turn);
    // The first turn takes nothing off: turn 5 drops 4 x 2.5 = 10 degrees, while turn 30 drops
    // 72.5 and would end at -12.5 without the floor.
    EXPECT_FLOAT_EQ(sun_drop(), (c.expected_turn - 1) * 2.5f);
    EXPECT_FLOAT_EQ(sun_elevation(), c.elevation);
  }
  ScopedEnv forced("ZAN_SUN_TURN", "3");
  ScopedEnv drop("ZAN_SUN_DROP", "-4");
  env_reset_for_tests();
  // The frame still holds turn 5000 from the last case, so the variable wins over the counter. A
  // negative drop per turn counts as 0 instead of raising the sun.
  EXPECT_EQ(sun_turn(), 3);
  EXPECT_FLOAT_EQ(sun_drop(), 0.0f);
}

TEST_F(SunModelTest, TiltPastTheZenithFoldsAndTurnsTheShadow) {
  tilt(40.0f);  // 60 + 40 = 100
  EXPECT_FLOAT_EQ(sun_elevation_clamped(), 100.0f);
  // Past 90 degrees the sun stands on the other side, so the shadow uses 180 - 100 = 80 and the
  // opposite direction.
  EXPECT_FLOAT_EQ(shadow_elevation(), 80.0f);
  float sx = 0, sz = 0, hx = 0, hz = 0;
  sun_direction(&sx, &sz);
  shadow_direction(&hx, &hz);
  expect_direction(hx, hz, -sx, -sz);

  // The cap: 85 with no tilt, 89 with any.
  ScopedEnv elev("ZAN_PERSP_SHADOW_ELEV", "88");
  env_reset_for_tests();
  tilt(0.0f);
  EXPECT_FLOAT_EQ(shadow_elevation(), 85.0f);
  tilt(1.0f);
  EXPECT_FLOAT_EQ(shadow_elevation(), 89.0f);
  EXPECT_FLOAT_EQ(sun_elevation(), 88.0f);
}

TEST_F(SunModelTest, TurnOffsetRotates) {
  frame_.set_map(62);  // (0, -1)
  turn(90.0f);
  float x = 0, z = 0;
  sun_direction(&x, &z);
  // With x' = x cos a - z sin a and z' = x sin a + z cos a, (0, -1) goes to (1, 0).
  expect_direction(x, z, 1.0f, 0.0f);
}

TEST_F(SunModelTest, SunsetSinksInSixFrameSteps) {
  frame_.set_map(102);
  g_frame_capture.sunset_amount = 1.0f;
  // The sunset spans 955 frames in steps of 6, so the full amount gives floor(955 / 6) = 159
  // steps, or frame 954. One step ahead would be frame 960, which is held at 955 and gives exactly
  // 6 degrees.
  EXPECT_NEAR(sun_elevation(), 60.0f + (6.0f - 60.0f) * 954.0f / 955.0f, 1e-4f);
  g_sun_steps_ahead = 1;
  EXPECT_FLOAT_EQ(sun_elevation(), 6.0f);
  g_sun_steps_ahead = 0;
  // Half-way: floor(477.5 / 6) = 79 steps.
  g_frame_capture.sunset_amount = 0.5f;
  EXPECT_NEAR(sun_elevation(), 60.0f + (6.0f - 60.0f) * (79.0f * 6.0f / 955.0f), 1e-4f);
}

TEST_F(SunModelTest, FixedSunsTakeTheRecordAsIs) {
  frame_.set_turn(9);
  frame_.set_map(59);  // a fixed_sun map of the built-in map settings, 30 degrees
  // Turn 9 would take off 20 degrees; the fixed map ignores that, map 78 does not until lit
  // windows or a torch hold its sun.
  EXPECT_FLOAT_EQ(sun_elevation(), 30.0f);
  frame_.set_map(78);  // 40 degrees
  EXPECT_FLOAT_EQ(sun_elevation(), 20.0f);  // 40 - 8 x 2.5
  g_doubles.lit_windows = true;
  EXPECT_FLOAT_EQ(sun_elevation(), 40.0f);
  g_doubles.lit_windows = false;
  const WindowTorch torch{78, 10.0f, 4.0f, 0.1f, 1};
  g_doubles.torch = &torch;
  g_doubles.flicker[0] = 0.5f;
  g_doubles.flicker[1] = -0.5f;
  // The flicker reaches the shadow's elevation and the direction, not this value.
  EXPECT_FLOAT_EQ(sun_elevation(), 40.0f);
  EXPECT_FLOAT_EQ(shadow_elevation(), 38.0f);  // 40 + 4 x -0.5
  // The direction turns by 10 x 0.5 = 5 degrees.
  float x = 0, z = 0;
  sun_direction(&x, &z);
  const float n = std::sqrt(1.09f), a = 5.0f * 3.1415927f / 180.0f;
  const float x0 = -1.0f / n, z0 = 0.3f / n;
  expect_direction(x, z, x0 * std::cos(a) - z0 * std::sin(a), x0 * std::sin(a) + z0 * std::cos(a));
}

TEST_F(SunModelTest, StrengthSwitchAndHeightRamp) {
  struct Case {
    const char* text;
    float strength;
  };
  for (const Case& c : {Case{"2", 1.0f}, Case{"-1", 0.0f}, Case{"0.4", 0.4f}, Case{"dark", 1.0f}}) {
    SCOPED_TRACE(c.text);
    ScopedEnv s("ZAN_PERSP_SHADOW", c.text);
    env_reset_for_tests();
    EXPECT_FLOAT_EQ(shadow_strength(), c.strength);
  }
  env_reset_for_tests();
  // Turn 50: 60 - 122.5 gives the floor of 5 degrees, the lowest strength.
  frame_.set_turn(50);
  EXPECT_NEAR(shadow_strength(), 0.28f, 1e-4f);
  // 36 degrees reaches 0.5 (turn 10: 60 - 22.5 = 37.5 is just above it).
  ScopedEnv elev("ZAN_PERSP_SHADOW_ELEV", "36");
  env_reset_for_tests();
  // The turn is still 50, so a forced elevation is not lowered by the drop, or the strength would
  // be 0.28 again.
  EXPECT_NEAR(shadow_strength(), 0.5f, 1e-4f);
  g_frame_capture.weather_level = 1.0f;
  EXPECT_NEAR(shadow_strength(), 0.5f * 0.35f, 1e-4f);
  g_frame_capture.indoor = 1;
  EXPECT_FLOAT_EQ(shadow_strength(), 0.0f);
}

}  // namespace
}  // namespace zan
