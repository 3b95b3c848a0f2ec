// The wetness state: its restart and continuity rules, the wet modes and
// the environment's forms, the strengths of a half-wet floor, and when the
// unlit copy of the picture is made.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/wetness.h"

namespace {

using env_test::ScopedEnv;
using namespace zan;

class Wetness : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    map_settings_reset_for_tests();
    settings_set_feature_flag(FeatureFlag::wet_rain, false);
    g_wetness = zan::Wetness{};
    g_unlit_picture.clear();
    set_scene_pixels_defaults(s);
    s.map_id = 3;
    s.map_load_count = 1;
    s.serial = 1000;
  }
  void TearDown() override {
    settings_set_feature_flag(FeatureFlag::wet_rain, false);
    env_reset_for_tests();
  }
  // Frames of one second each until `seconds` have passed.
  WetState run(int seconds) {
    WetState w = wetness_state(s);
    for (int i = 0; i < seconds; ++i) {
      s.serial += 60;
      w = wetness_state(s);
    }
    return w;
  }
  ScenePixels s;
};

TEST_F(Wetness, TheFirstCallRestartsDryAndLaterCallsKeepTheLevel) {
  settings_set_feature_flag(FeatureFlag::wet_rain, true);
  EXPECT_FALSE(wetness_state(s).active);
  EXPECT_EQ(g_wetness.level, 0.0f);
  EXPECT_EQ(g_wetness.dry_seconds, 1e9f);
  EXPECT_EQ(g_wetness.last_map, 3);
  // Rain starting on the same map wets it; a second call in the same frame
  // sees no time pass.
  s.weather_step = 2;
  s.serial += 600;
  const WetState a = wetness_state(s);
  const WetState b = wetness_state(s);
  EXPECT_TRUE(a.active);
  EXPECT_NEAR(g_wetness.level, 10.0f * 1.4f / 150.0f, 1e-5f);
  EXPECT_EQ(a.darken, b.darken);
  EXPECT_EQ(a.streak, b.streak);
  EXPECT_EQ(a.puddle, b.puddle);
  // A gap of 601 frames, a new map load, a serial that runs back: restarts.
  const struct {
    const char* what;
    uint32_t serial_step;
    int32_t loads;
    bool back;
  } breaks[] = {{"601 frames", 601, 1, false}, {"new load", 60, 2, false}, {"backwards", 0, 1, true}};
  for (const auto& c : breaks) {
    g_wetness.level = 0.5f;
    s.map_load_count = 1;
    wetness_state(s);
    s.serial = c.back ? s.serial - 1 : s.serial + c.serial_step;
    s.map_load_count = c.loads;
    wetness_state(s);
    EXPECT_EQ(g_wetness.level, 0.0f) << c.what;
    EXPECT_EQ(g_wetness.dry_seconds, 0.0f) << c.what;  // it rains
    s.map_load_count = 1;
  }
}

TEST_F(Wetness, RainLevelZeroWetsAStorySceneInFiftySecondsAndTheFieldInTwoHundredFifty) {
  settings_set_feature_flag(FeatureFlag::wet_rain, true);
  s.weather_step = 0;
  for (const auto& c : {std::pair<uint8_t, int>{1, 50}, std::pair<uint8_t, int>{0, 250}}) {
    g_wetness = zan::Wetness{};
    s.game_flag = c.first;
    run(c.second - 1);
    EXPECT_NEAR(g_wetness.level, (c.second - 1.0f) / c.second, 1e-4f) << c.second;
    s.serial += 60;
    wetness_state(s);
    EXPECT_GT(g_wetness.level, 0.999f) << c.second;
  }
  // After the rain the floor dries over 240 seconds.
  s.weather_step = -1;
  run(120);
  EXPECT_NEAR(g_wetness.level, 0.5f, 1e-3f);
  EXPECT_NEAR(g_wetness.dry_seconds, 120.0f, 1e-3f);
}

TEST_F(Wetness, TheEnvironmentChoosesTheRow) {
  settings_set_feature_flag(FeatureFlag::wet_rain, true);
  const struct {
    const char* value;
    bool active;
    float darken, puddle, drip;
  } cases[] = {{"2", true, 0.16f, 0.30f, 0.18f * 0.6f},
               {"7", true, 0.22f, 0.38f, 0.25f * 0.6f},
               {"0", false, 0, 0, 0},
               {"-1", false, 0, 0, 0}};
  for (const auto& c : cases) {
    ScopedEnv wet("ZAN_WET", c.value);
    env_reset_for_tests();
    g_wetness = zan::Wetness{};
    s.weather_step = 2;  // rain, even: 0 keeps the floor dry
    run(30);
    const WetState w = wetness_state(s);
    EXPECT_EQ(w.active, c.active) << c.value;
    EXPECT_FLOAT_EQ(w.darken, c.darken) << c.value;
    EXPECT_FLOAT_EQ(w.puddle, c.puddle) << c.value;
    EXPECT_FLOAT_EQ(w.drip, c.drip) << c.value;
  }
  // A forced mode wets a dry map at once; the drip opacity scales the drops.
  ScopedEnv wet("ZAN_WET", "2");
  ScopedEnv opacity("ZAN_DRIP_OPACITY", "5");
  env_reset_for_tests();
  g_wetness = zan::Wetness{};
  s.weather_step = -1;
  const WetState w = wetness_state(s);
  EXPECT_TRUE(w.active);
  EXPECT_FLOAT_EQ(w.streak, 0.09f);
  EXPECT_FLOAT_EQ(w.glint, 0.80f);
  EXPECT_FLOAT_EQ(w.drip, 0.18f * 2.0f);
  EXPECT_FLOAT_EQ(w.drip_head, 0.65f * 2.0f);
  EXPECT_FLOAT_EQ(w.sky[2], 170.0f);
}

TEST_F(Wetness, AWetSpeedOfZeroActsAsOneHundredth) {
  settings_set_feature_flag(FeatureFlag::wet_rain, true);
  ScopedEnv speed("ZAN_WET_SPEED", "0");
  env_reset_for_tests();
  s.weather_step = 0;
  run(10);
  EXPECT_NEAR(g_wetness.level, 0.01f * 10.0f * 0.6f / 150.0f, 1e-7f);
}

TEST_F(Wetness, AFloorAtLevelOneTenthDarkensAtAFifthAndHasNoPuddles) {
  settings_set_feature_flag(FeatureFlag::wet_rain, true);
  s.weather_step = 1;
  wetness_state(s);
  g_wetness.level = 0.1f;
  const WetState w = wetness_state(s);  // same frame: no time passes
  ASSERT_TRUE(w.active);
  EXPECT_FLOAT_EQ(w.darken, 0.22f * 0.2f);
  EXPECT_FLOAT_EQ(w.glint, 1.0f * 0.2f);
  EXPECT_FLOAT_EQ(w.puddle, 0.0f);
  EXPECT_FLOAT_EQ(w.streak, 0.14f * 0.3f);  // raining: no dry time
  EXPECT_FLOAT_EQ(w.reflect, 0.55f);
  // On a map without puddles only the puddles go.
  g_wetness.level = 0.5f;
  const WetState wet = wetness_state(s);
  s.map_id = 16;
  g_wetness.last_map = 16;
  const WetState no_puddles = wetness_state(s);
  EXPECT_GT(wet.puddle, 0.0f);
  EXPECT_EQ(no_puddles.puddle, 0.0f);
  EXPECT_FLOAT_EQ(no_puddles.darken, wet.darken);
  // Where the rain rises it does not wet the floor.
  s.map_id = 57;
  g_wetness.last_map = 57;
  s.serial += 60;
  wetness_state(s);
  EXPECT_NEAR(g_wetness.dry_seconds, 1.0f, 1e-5f);
}

TEST_F(Wetness, TheUnlitCopyIsMadeForWaterOrAWetFloorOnly) {
  std::vector<uint8_t> picture(4 * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> water(4, 0);
  // Dry, no water, the wet floor off: nothing copied.
  EXPECT_EQ(unlit_picture_copy(s, picture.data(), 4), nullptr);
  EXPECT_TRUE(g_unlit_picture.empty());
  // Water: a copy whatever the wetness.
  s.water_mask = water.data();
  const uint8_t* copy = unlit_picture_copy(s, picture.data(), 4);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 12), picture);
  // With ZAN_FOAM_UNLIT the water alone no longer asks for one while the
  // wet floor is off; a wet floor does.
  ScopedEnv foam("ZAN_FOAM_UNLIT", "1");
  env_reset_for_tests();
  s.water_mask = nullptr;
  settings_set_feature_flag(FeatureFlag::wet_rain, true);
  EXPECT_EQ(unlit_picture_copy(s, picture.data(), 4), nullptr);  // dry
  ScopedEnv wet("ZAN_WET", "1");
  env_reset_for_tests();
  EXPECT_NE(unlit_picture_copy(s, picture.data(), 4), nullptr);
}

}  // namespace
