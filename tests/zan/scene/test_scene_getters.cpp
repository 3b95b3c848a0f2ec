// The scene getters, capture and live, and the knobs; switches read once per
// process run in child runs of this program.
#include <cmath>
#include <cstdlib>
#include <string>

#include "../capture/scene_fixture.h"
#include "runtime/env.h"
#include "runtime/scoped_calls.h"
#include "zan/layers/sun_model.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/settings_state.h"

namespace {

// The turn count of the sun model, as the test sets it.
int g_turn = 1;
// The current table is copied before turn is replaced, so the other calls keep their entries. The
// lambda reads g_turn when it is called, which lets a case change the turn by plain assignment.
const ScopedCalls<zan::SunModelCalls> g_turn_double{zan::sun_model_calls(), [] {
                                                      zan::SunModelCalls calls = zan::sun_model_calls();
                                                      calls.turn = [] { return g_turn; };
                                                      return calls;
                                                    }()};

using scene_test::SceneFixture;
using scene_test::set16;

constexpr int kWetFloorMap = 51;   // wet_floor in the built-in map settings
constexpr int kRainRisesMap = 57;  // rain_rises
// The header's start value, before any fixture resets the offsets.
const float kStartSunTurn = zan::g_persp_sun_turn;

class GetterTest : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    zan::settings_reset_for_tests();
    zan::map_settings_reset_for_tests();
    // Set after the resets so that it stands. scene_evening gives 0 without shadows, so the
    // evening cases need them on.
    zan::settings_set_shadows(1);
    g_turn = 1;
    zan::g_live_indoor = false;
    zan::g_live_weather = 0.0f;
    // With -1 the sunset light is 0 and the evening follows the turn alone.
    zan::g_live_sunset = -1.0f;
    zan::g_live_storm = 0.0f;
  }
  // The live values are globals that outlast the fixture, so they go back to their resting values
  // for the next test in the process.
  void TearDown() override {
    zan::g_live_sunset = -1.0f;
    zan::g_live_weather = 0.0f;
    zan::g_live_storm = 0.0f;
    SceneFixture::TearDown();
  }
  // A complete capture of the live console as it stands.
  void capture_live() { zan::capture_from(source_); }
  // The game's weather effect running, as its bytes show it.
  void start_weather(uint8_t* ewram) {
    // Values under which the effect counts as running. CirclingSun changes them one at a time: on
    // 0, kind 3, count 0 or 11, grade 3 or a drop byte of 0 is each enough to stop it.
    ewram[zan::rel::kWeatherDropsEwram + 20 * 9] = 1;
    ewram[zan::rel::kWeatherOnEwram] = 1;
    ewram[zan::rel::kWeatherKindEwram] = 0;
    ewram[zan::rel::kWeatherCountEwram] = 10;
    ewram[zan::rel::kWeatherGradeEwram] = 2;
  }
};

// The difference wraps into the signed 8-bit range, -128 to 127. 3 - 250 is -247, and one wrap of
// 256 makes it 9; 0x180 - 0 keeps the low byte 0x80, which reads as -128.
TEST(SceneGetters, ScrollDelta8) {
  struct Case {
    int a, b, delta;
  } cases[] = {{3, 250, 9}, {250, 3, -9}, {0x180, 0, -128}, {0, 0, 0}, {127, 0, 127}, {0, 1, -1}, {0x1FF, 0x100, -1}};
  for (const Case& k : cases) EXPECT_EQ(zan::scroll_delta8(k.a, k.b), k.delta) << k.a << " - " << k.b;
}

// Asks the same getters three times: live, inside capture reads, and with no console. The capture
// and the live side hold different values, so an answer shows which side it came from.
TEST_F(GetterTest, CaptureOrLive) {
  set_map(98);
  bus_->iwram[5] = 1;
  capture_live();
  zan::FrameCapture& c = zan::g_frame_capture;
  // Written over the finished capture, since these values must differ from the live ones below.
  c.indoor = 1;
  c.weather_level = 0.25f;
  c.sunset_amount = 0.5f;
  c.storm_ease = 0.5f;
  c.sun_offsets[0] = 4.0f;
  c.sun_offsets[1] = -30.0f;
  c.serial = 41;
  // The live map moves only after the capture was taken, so the capture still holds 98.
  set_map(kWetFloorMap);
  zan::g_live_weather = 0.75f;
  zan::g_persp_sun_tilt = 9.0f;
  zan::g_persp_sun_turn = 12.0f;

  EXPECT_EQ(zan::scene_map_id(), kWetFloorMap);
  EXPECT_EQ(zan::scene_ewram(), bus_->ewram);
  EXPECT_EQ(zan::scene_iwram(), bus_->iwram);
  EXPECT_EQ(zan::scene_persp_sun_tilt(), 9.0f);
  EXPECT_EQ(zan::scene_persp_sun_turn(), 12.0f);
  EXPECT_EQ(zan::scene_weather(), 0.75f);
  EXPECT_FALSE(zan::scene_indoor());
  EXPECT_EQ(zan::scene_sunset_amount(), -1.0f);
  EXPECT_EQ(zan::scene_sunset_light(), 0.0f);
  EXPECT_TRUE(zan::scene_map_wet_floor());
  EXPECT_EQ(zan::scene_evening_record(), nullptr);
  // The serial was written to the capture alone, yet the live side answers it too: this getter
  // does not switch sides.
  EXPECT_EQ(zan::scene_frame_serial(), 41u);

  // From here to capture_reads_end the getters answer from the capture. The flag is handed to both
  // calls, so the two must stay paired.
  bool saved = false;
  zan::capture_reads_begin(&saved);
  EXPECT_EQ(zan::scene_map_id(), 98);
  EXPECT_EQ(zan::scene_ewram(), c.blocks[0].data());
  EXPECT_EQ(zan::scene_iwram()[5], 1);
  EXPECT_EQ(zan::scene_persp_sun_tilt(), 4.0f);
  EXPECT_EQ(zan::scene_persp_sun_turn(), -30.0f);
  EXPECT_EQ(zan::scene_weather(), 0.25f);
  EXPECT_TRUE(zan::scene_indoor());
  EXPECT_EQ(zan::scene_sunset_amount(), 0.5f);
  // A sunset amount of 0.5 gives a light of 0.25, and a storm ease of 0.5 takes 0.35 off it: 0.25
  // * 0.65 = 0.1625.
  EXPECT_FLOAT_EQ(zan::scene_sunset_light(), 0.25f * (1.0f - 0.35f));
  EXPECT_FALSE(zan::scene_map_wet_floor());
  ASSERT_NE(zan::scene_evening_record(), nullptr);
  EXPECT_EQ(zan::scene_frame_serial(), 41u);
  // An incomplete capture answers none, whatever it holds.
  c.valid = 0;
  EXPECT_EQ(zan::scene_map_id(), -1);
  EXPECT_EQ(zan::scene_ewram(), nullptr);
  EXPECT_EQ(zan::scene_evening_record(), nullptr);
  // Ended before the console is removed; otherwise the checks below would still ask the capture
  // and prove nothing about the live side.
  zan::capture_reads_end(&saved);

  // No console: the live none answers.
  set_current_bus(nullptr);
  EXPECT_EQ(zan::scene_map_id(), -1);
  EXPECT_EQ(zan::scene_ewram(), nullptr);
  EXPECT_EQ(zan::scene_iwram(), nullptr);
  EXPECT_FALSE(zan::scene_map_wet_floor());
  EXPECT_EQ(zan::scene_sunset_record(), nullptr);
}

// Compares each getter with a direct lookup of its key over 200 maps, so a getter that asks a
// neighbour's key fails on the first map where the two settings differ.
TEST_F(GetterTest, MapSettingGettersAskTheirKeys) {
  const struct {
    bool (*getter)();
    zan::MapSettingKey key;
  } getters[] = {{zan::scene_map_wet_floor, zan::MapSettingKey::wet_floor},
                 {zan::scene_map_no_look, zan::MapSettingKey::no_look},
                 {zan::scene_map_small_look, zan::MapSettingKey::small_look}};
  for (int map = 0; map < 200; ++map) {
    set_map(static_cast<int16_t>(map));
    for (const auto& g : getters) EXPECT_EQ(g.getter(), zan::map_setting(g.key, map)) << map;
  }
  // A negative map number has no settings, and the getters answer false for it.
  set_map(-3);
  for (const auto& g : getters) EXPECT_FALSE(g.getter());
}

// Map 98 has an evening record and no sunset record, and map 102 the reverse. The exact
// comparisons hold because the fields are plain constants, not computed values.
TEST_F(GetterTest, RecordsOfTheEveningAndSunsetMaps) {
  set_map(98);
  const zan::EveningRecord* evening = zan::scene_evening_record();
  ASSERT_NE(evening, nullptr);
  EXPECT_EQ(evening->map, 98);
  EXPECT_EQ(evening->strength, 1.3f);
  EXPECT_EQ(evening->grade, 1.0f);
  EXPECT_EQ(zan::scene_sunset_record(), nullptr);
  EXPECT_FALSE(zan::scene_sunset_storm_blend());

  set_map(102);
  EXPECT_EQ(zan::scene_evening_record(), nullptr);
  const zan::SunsetRecord* sunset = zan::scene_sunset_record();
  ASSERT_NE(sunset, nullptr);
  EXPECT_EQ(sunset->map, 102);
  EXPECT_EQ(sunset->final_elevation, 6.0f);
  EXPECT_EQ(sunset->length, 955);
  EXPECT_EQ(sunset->evening_strength, 1.3f);
  EXPECT_EQ(sunset->grade_strength, 1.0f);
  EXPECT_EQ(sunset->sky_strength, 1.0f);
  EXPECT_EQ(sunset->trigger, 92);
  EXPECT_EQ(sunset->storm_easing, 360);
  EXPECT_TRUE(zan::scene_sunset_storm_blend());
}

TEST_F(GetterTest, EveningRamp) {
  struct Case {
    int turn;
    int map;
    float weather;
    float evening;
  } cases[] = {
      {6, 10, 0.0f, 0.0f},     {1, 10, 0.0f, 0.0f},      {16, 10, 0.0f, 4.0f / 9.0f},
      {21, 10, 0.0f, 1.0f},    {40, 10, 0.0f, 1.0f},     {16, 98, 0.0f, 1.3f},
      {40, 98, 0.0f, 1.3f},    {21, 10, 0.5f, 0.65f},    {16, 98, 1.0f, 1.3f * 0.3f},
  };
  for (const Case& k : cases) {
    g_turn = k.turn;
    set_map(static_cast<int16_t>(k.map));
    zan::g_live_weather = k.weather;
    EXPECT_FLOAT_EQ(zan::scene_evening(), k.evening) << "turn " << k.turn << " map " << k.map;
  }
  // Turn 21 in clear weather gave 1 above, so a 0 here can come only from being indoors. That is
  // cleared again before shadows go off, so the two conditions are shown separately.
  g_turn = 21;
  set_map(10);
  zan::g_live_weather = 0.0f;
  zan::g_live_indoor = true;
  EXPECT_EQ(zan::scene_evening(), 0.0f);
  zan::g_live_indoor = false;
  zan::settings_set_shadows(0);
  EXPECT_EQ(zan::scene_evening(), 0.0f);
}

TEST_F(GetterTest, SunsetLightsTheEvening) {
  set_map(102);
  zan::g_live_sunset = 0.5f;
  EXPECT_FLOAT_EQ(zan::scene_sunset_light(), 0.25f);
  g_turn = 6;
  zan::g_live_weather = 0.5f;  // no weather step on the sunset map
  // Turn 6 adds nothing of its own, which leaves the record's evening strength times the sunset
  // light: 1.3 * 0.25 = 0.325.
  EXPECT_FLOAT_EQ(zan::scene_evening(), 1.3f * 0.25f);
  g_turn = 21;
  // The greater of the two wins and they are not added: turn 21 gives 1.0 against 0.325 from the
  // sunset.
  EXPECT_FLOAT_EQ(zan::scene_evening(), 1.0f);
  zan::g_live_storm = 0.5f;
  // On this map the storm takes the place of the weather step, with the same factor: 1 - 0.7 * 0.5
  // = 0.65. It dims the sunset light and the evening alike.
  EXPECT_FLOAT_EQ(zan::scene_sunset_light(), 0.25f * 0.65f);
  EXPECT_FLOAT_EQ(zan::scene_evening(), 1.0f * 0.65f);
  zan::g_live_sunset = 0.0f;
  EXPECT_EQ(zan::scene_sunset_light(), 0.0f);
}

TEST_F(GetterTest, CirclingSun) {
  // Live: the weather bytes decide.
  set_map(kRainRisesMap);
  // The angle pointer may be null when only the yes or no is wanted.
  EXPECT_FALSE(zan::scene_circle_sun(nullptr));
  start_weather(bus_->ewram);
  EXPECT_TRUE(zan::scene_circle_sun(nullptr));
  struct Byte {
    uint32_t offset;
    uint8_t value;
  } stoppers[] = {{zan::rel::kWeatherOnEwram, 0},    {zan::rel::kWeatherKindEwram, 3},
                  {zan::rel::kWeatherCountEwram, 0}, {zan::rel::kWeatherCountEwram, 11},
                  {zan::rel::kWeatherGradeEwram, 3}, {zan::rel::kWeatherDropsEwram + 20 * 9, 0}};
  // One byte is changed at a time and then put back, so a false answer is due to that byte alone.
  for (const Byte& b : stoppers) {
    const uint8_t old = bus_->ewram[b.offset];
    bus_->ewram[b.offset] = b.value;
    EXPECT_FALSE(zan::scene_circle_sun(nullptr)) << std::hex << b.offset;
    bus_->ewram[b.offset] = old;
  }
  zan::g_frame_serial_counter = 101;
  float angle = -1.0f;
  ASSERT_TRUE(zan::scene_circle_sun(&angle));
  EXPECT_FLOAT_EQ(angle, 20.0f);  // 100 frames of the 1800 a turn takes
  set_map(kRainRisesMap + 1);
  // A marker value, to show that a false answer leaves the caller's angle untouched.
  angle = -1.0f;
  EXPECT_FALSE(zan::scene_circle_sun(&angle));
  EXPECT_EQ(angle, -1.0f);

  // Capture: the captured storm grade decides, the serial turns the sun.
  set_map(kRainRisesMap);
  capture_live();
  zan::FrameCapture& c = zan::g_frame_capture;
  bool saved = false;
  zan::capture_reads_begin(&saved);
  // The captured memory still shows the weather effect running, but a storm grade of -1 overrules
  // it; grade 0 already counts as a storm.
  c.storm_grade = -1;
  EXPECT_FALSE(zan::scene_circle_sun(&angle));
  c.storm_grade = 0;
  struct Turn {
    uint32_t serial;
    float angle;
  } turns[] = {{900, 180.0f}, {901, 180.0f}, {1801, 0.0f}, {2250, 90.0f}};
  // Odd serials give the angle of the even one before them, so 900 and 901 agree and 1801 counts
  // as 1800, a whole turn. 2250 leaves 450 of 1800 frames, a quarter turn.
  for (const Turn& t : turns) {
    c.serial = t.serial;
    ASSERT_TRUE(zan::scene_circle_sun(&angle));
    EXPECT_NEAR(angle, t.angle, 1e-3f) << t.serial;
  }
  zan::capture_reads_end(&saved);
}

// Child runs: each sets its switches and checks what they give.
class GetterChild : public GetterTest {
 protected:
  // Outside a child the skip comes before the base set-up and keeps the test body from running, so
  // an ordinary run of the whole program passes over this case.
  void SetUp() override {
    if (!scene_test::in_child()) GTEST_SKIP() << "runs in a child started by its parent case";
    GetterTest::SetUp();
  }
};

// KNOB_CASE picks one branch per process. The branches cannot share a process, because a switch
// keeps the value from its first read.
TEST_F(GetterChild, Knobs) {
  const std::string which = env_text("KNOB_CASE");
  const auto flag = [](bool on) { zan::settings_set_feature_flag(zan::FeatureFlag::torchlight, on); };
  if (which == "glow_negative") {
    flag(true);
    // The switch beats the feature flag, and its -2 is raised to 0.
    EXPECT_EQ(zan::knob_glow(), 0.0f);
  } else if (which == "glow_unset") {
    flag(true);
    // Without the switch the flag decides, and it is asked on each call: turning it off changes
    // the next answer.
    EXPECT_EQ(zan::knob_glow(), 1.0f);
    flag(false);
    EXPECT_EQ(zan::knob_glow(), 0.0f);
    EXPECT_EQ(zan::knob_glow_radius(), 128.0f);
    EXPECT_EQ(zan::knob_bump_sun(), 0.0f);
    EXPECT_TRUE(zan::knob_cache_store_twice(false, true));
  } else if (which == "glow_values") {
    flag(false);
    EXPECT_EQ(zan::knob_glow(), 0.7f);
    // The switch asks for 3, but the radius does not go below 8.
    EXPECT_EQ(zan::knob_glow_radius(), 8.0f);
    EXPECT_EQ(zan::knob_bump_sun(), 0.0f);
  } else if (which == "ao_high") {
    EXPECT_EQ(zan::knob_ao(), 1.0f);
  } else if (which == "ao_low") {
    zan::settings_set_ambient_occlusion(2);
    // The switch wins over the setting of 2, and its -1 is raised to 0. In the ao_high case 2 is
    // lowered to 1.
    EXPECT_EQ(zan::knob_ao(), 0.0f);
  } else if (which == "ao_unset") {
    zan::settings_set_ambient_occlusion(0);
    EXPECT_EQ(zan::knob_ao(), 0.0f);
    zan::settings_set_ambient_occlusion(1);
    EXPECT_EQ(zan::knob_ao(), 0.5f);
  } else if (which == "night_ship_off") {
    EXPECT_FALSE(zan::knob_night_ship(58));
    EXPECT_TRUE(zan::knob_night_ship(57));
    EXPECT_TRUE(zan::knob_night_ship(59));
  } else if (which == "night_ship_on") {
    EXPECT_TRUE(zan::knob_night_ship(58));
  } else if (which == "store_twice") {
    // With the switch set, the first argument alone decides. In glow_unset, without it, a true
    // second argument was enough.
    EXPECT_TRUE(zan::knob_cache_store_twice(true, false));
    EXPECT_FALSE(zan::knob_cache_store_twice(false, true));
    EXPECT_FALSE(zan::knob_cache_store_twice(false, false));
  } else if (which == "weather_off" || which == "weather_on") {
    const bool on = which == "weather_on";
    zan::g_live_weather = 0.5f;
    // The switch replaces the live 0.5 altogether: "0" means none and an empty value means full
    // weather.
    EXPECT_EQ(zan::scene_weather(), on ? 1.0f : 0.0f);
    g_turn = 21;
    set_map(10);
    EXPECT_FLOAT_EQ(zan::scene_evening(), on ? 0.3f : 1.0f);
  } else if (which == "storm_step") {
    // On the sunset map the weather step comes back and the storm blend goes.
    set_map(102);
    zan::g_live_sunset = 0.5f;
    zan::g_live_weather = 0.5f;
    g_turn = 6;
    EXPECT_FALSE(zan::scene_sunset_storm_blend());
    // The weather factor 0.65 applies here, while SunsetLightsTheEvening gets 1.3 * 0.25 from the
    // same state without the switch.
    EXPECT_FLOAT_EQ(zan::scene_evening(), 1.3f * 0.25f * 0.65f);
  } else if (which == "no_sunset") {
    set_map(102);
    EXPECT_EQ(zan::scene_sunset_record(), nullptr);
    EXPECT_FALSE(zan::scene_sunset_storm_blend());
  } else if (which == "no_circle") {
    set_map(kRainRisesMap);
    start_weather(bus_->ewram);
    // The parent sets this switch to "0" and the sun still does not circle: being set is what
    // counts, not the value.
    EXPECT_FALSE(zan::scene_circle_sun(nullptr));
  } else if (which == "circle_period") {
    set_map(kRainRisesMap);
    start_weather(bus_->ewram);
    zan::g_frame_serial_counter = 30;  // a turn in 60 frames
    float angle = 0.0f;
    ASSERT_TRUE(zan::scene_circle_sun(&angle));
    EXPECT_FLOAT_EQ(angle, 180.0f);
  } else if (which == "sun_turn_empty") {
    // The start value is taken during static initialization, so the switch has to be in the
    // environment before the process starts. Setting it inside the test would be too late.
    EXPECT_EQ(kStartSunTurn, 0.0f);
    EXPECT_FALSE(zan::g_persp_onmap_only);
  } else if (which == "sun_turn_30") {
    EXPECT_EQ(kStartSunTurn, 30.0f);
    EXPECT_TRUE(zan::g_persp_onmap_only);
  } else {
    // A name in the parent's table without a branch here fails the child instead of passing with
    // nothing checked.
    ADD_FAILURE() << "no case " << which;
  }
}

// Runs GetterChild.Knobs once per row. A null value leaves the variable unset and "" sets it
// empty, which the switches tell apart.
TEST(SceneGetters, KnobsAndSwitchesReadOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
  } cases[] = {
      {"glow_negative", {{"ZAN_PERSP_GLOW", "-2"}}},
      {"glow_unset", {{"ZAN_PERSP_GLOW", nullptr}, {"ZAN_PERSP_GLOW_R", nullptr}, {"ZAN_BUMP_SUN", nullptr}}},
      {"glow_values", {{"ZAN_PERSP_GLOW", "0.7"}, {"ZAN_PERSP_GLOW_R", "3"}, {"ZAN_BUMP_SUN", "-4"}}},
      {"ao_high", {{"ZAN_PERSP_AO", "2"}}},
      {"ao_low", {{"ZAN_PERSP_AO", "-1"}}},
      {"ao_unset", {{"ZAN_PERSP_AO", nullptr}}},
      {"night_ship_off", {{"ZAN_NIGHT_SHIP", "0"}}},
      {"night_ship_on", {{"ZAN_NIGHT_SHIP", ""}}},
      {"store_twice", {{"ZAN_CACHE_STORE_TWICE", ""}}},
      {"weather_off", {{"ZAN_WEATHER", "0"}}},
      {"weather_on", {{"ZAN_WEATHER", ""}}},
      {"storm_step", {{"ZAN_SUNSET_STORM_STEP", "1"}}},
      {"no_sunset", {{"ZAN_NO_SCENE_SUNSET", ""}}},
      {"no_circle", {{"ZAN_NO_CIRCLE_SUN", "0"}}},
      {"circle_period", {{"ZAN_CIRCLE_SUN_SECONDS", "0.5"}}},
      {"sun_turn_empty", {{"ZAN_PERSP_SUN_TURN", ""}, {"ZAN_PERSP_ONMAP_ONLY", "0"}}},
      {"sun_turn_30", {{"ZAN_PERSP_SUN_TURN", "30"}, {"ZAN_PERSP_ONMAP_ONLY", "1"}}},
  };
  for (Case& k : cases) {
    // The case name travels in the environment beside the switches, which is why the loop takes
    // its rows by non-const reference.
    k.env.push_back({"KNOB_CASE", k.name});
    const scene_test::ChildRun run = scene_test::run_child("GetterChild.Knobs", k.env);
    EXPECT_EQ(run.status, 0) << k.name << "\n" << run.output;
  }
}

}  // namespace
