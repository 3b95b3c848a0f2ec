// Rain and snow in the world on a hand-built floor seen through the flat
// camera: the amount ramp and its jumps, the mock-up switches and the shown
// flags, rising rain, the drop cap, the rain light (lamps, lightning, off),
// the log lines, the snow level override and easing, the flake shape and
// the edge mask, and rain and snow in one frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/warp_output.h"
#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/weather.h"

namespace {

using namespace zan;
using namespace zan::weather_detail;
using scene_test::ScenePixelsBuilder;

constexpr int kW = 480, kH = 160;

// Read against the order the camera log test prints, K, pitch and zoom are 1 and the view starts
// at 0, 0. The view size is a parameter apart from the kW x kH frame, so the drop cap test can
// widen the view alone.
OverlayCam flat_cam(int view_w = kW, int view_h = kH) {
  return OverlayCam{0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, view_w, view_h, 1};
}

// A 480 x 160 floor of top faces at height 0 under the whole frame.
struct Floor {
  ScenePixelsBuilder b{kW, kH};
  ScenePixels p{};
  Floor() {
    b.floor(0, 0, kW, kH, 0, 0);
    set_scene_pixels_defaults(p);
    b.record(p);
    // Set after the defaults and the record so that neither can replace it. Tests that need
    // another map overwrite it before their first frame, such as 57 for rising rain.
    p.map_id = 10;
  }
};

// Starting from a reset output is what lets a test read a zero index count or a null weather_xy as
// "this frame wrote no mesh".
WarpOutput fresh_output() {
  WarpOutput out;
  warp_output_reset(out);
  return out;
}

// A null value removes the variable. The reset must come after the change so that a switch already
// read is read again: the mock-up test turns its switch on, asks, turns it off and asks once more.
void set_env(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
  env_reset_for_tests();
}

// The weather keeps its amounts, levels and shown flags between calls in state outside the
// fixture, so each test has to begin from a reset. Frames within one test build on each other
// through that state and the serial.
class Weather : public testing::Test {
 protected:
  void SetUp() override {
    // Variables inherited from the shell would change the expected numbers and log lines, so they
    // go before the environment is reset.
    for (const char* v : {"ZAN_RAIN_MOCKUP", "ZAN_RAIN_LIGHT", "ZAN_RAIN_LOG", "ZAN_RAIN_CAM", "ZAN_SNOW_LEVEL",
                          "ZAN_SNOW_MOCKUP", "ZAN_SNOW_LOG", "ZAN_SNOW_OVER_EDGE", "ZAN_GREEN_SAT"})
      unsetenv(v);
    env_reset_for_tests();
    settings_set_feature_flag(FeatureFlag::own_rain, true);
    settings_set_feature_flag(FeatureFlag::own_snow, true);
    reset_rain_for_tests();
    reset_snow_for_tests();
  }
  // The same steps run again afterwards, so a variable or a feature flag changed by a test does
  // not reach the next one in the process.
  void TearDown() override { SetUp(); }

  // One renderer call's weather: scope, rain, snow.
  WarpOutput frame(const ScenePixels& p, const OverlayCam& cam = flat_cam()) {
    // Both begins come before the builds, and the ends close in reverse order. Rain and snow write
    // to the same output and snow is built second, so its mesh is the one left when both fall. The
    // output points into the weather's own buffers, so read it before building another frame.
    WarpOutput out = fresh_output();
    rain_frame_begin();
    snow_frame_begin();
    build_rain(p, kW, kH, cam, &out);
    build_snow(p, kW, kH, cam, &out);
    snow_frame_end();
    rain_frame_end();
    return out;
  }
};

TEST_F(Weather, JumpsAreMapChangesSerialsGoingBackAndGapsOverSixHundredFrames) {
  struct Case {
    uint32_t serial, last;
    int32_t map, last_map;
    bool jump;
  } cases[] = {
      {700, 100, 3, 3, false},  // 600 frames
      {701, 100, 3, 3, true},   // 601 frames
      {99, 100, 3, 3, true},    // the serial went back
      {101, 100, 4, 3, true},   // another map
      {100, 100, 3, 3, false},
  };
  for (const Case& c : cases) {
    const AmountStep s = amount_step(c.serial, c.last, c.map, c.last_map);
    EXPECT_EQ(s.jump, c.jump) << c.serial << " after " << c.last;
  }
}

TEST_F(Weather, RainShowsAtOnceOnARainyMapAndRampsOverSixtyFramesOnTheSameMap) {
  Floor f;
  f.p.weather_step = 1;
  f.p.serial = 50;
  WarpOutput out = frame(f.p);
  EXPECT_FLOAT_EQ(rain_state().amount, 1.0f) << "entering a rainy map";
  EXPECT_TRUE(rain_shown());
  EXPECT_GT(out.weather_index_count, 0);
  EXPECT_EQ(out.weather_index_count % 3, 0);

  // The rain stops on the same map: down by a sixtieth a frame.
  f.p.weather_step = -1;
  // Serials 51 to 80 are 30 single-frame steps, taking 30/60 off an amount of 1.
  for (uint32_t k = 1; k <= 30; ++k) {
    f.p.serial = 50 + k;
    frame(f.p);
  }
  EXPECT_NEAR(rain_state().amount, 0.5f, 1e-5f);
  EXPECT_EQ(rain_state().level, 1) << "the last level stays while the rain fades";
  EXPECT_TRUE(rain_shown()) << "still fading out";
  // From serial 80 to 111 is 31 frames, a little more than the 30 needed to use up the remaining
  // 0.5, so the amount has to stop at 0. The gap is well under 600 and the map is the same, so
  // this is the ramp and not a jump.
  f.p.serial = 111;
  frame(f.p);
  EXPECT_FLOAT_EQ(rain_state().amount, 0.0f);
  EXPECT_FALSE(rain_shown());

  // It starts again: up by the frames elapsed.
  f.p.weather_step = 2;
  f.p.serial = 113;
  frame(f.p);
  EXPECT_NEAR(rain_state().amount, 2.0f / 60.0f, 1e-6f);
  EXPECT_EQ(rain_state().level, 2);
  // 87 frames at a sixtieth each would pass 1, so this checks the upper limit.
  f.p.serial = 200;
  frame(f.p);
  EXPECT_FLOAT_EQ(rain_state().amount, 1.0f);

  // own_rain off: what is on screen fades out.
  settings_set_feature_flag(FeatureFlag::own_rain, false);
  // The game still asks for level 2 here. Thirty frames with the flag off take the amount from 1
  // to 0.5, so the flag starts a fade and does not cut the rain at once.
  f.p.serial = 230;
  frame(f.p);
  EXPECT_NEAR(rain_state().amount, 0.5f, 1e-5f);
}

TEST_F(Weather, ShownFollowsTheLastCallAndACallWithoutRainClearsIt) {
  Floor f;
  // Step 0 is already rain, the lowest level; -1 is the value for none.
  f.p.weather_step = 0;
  frame(f.p);
  ASSERT_TRUE(rain_shown());
  // A renderer call that returned before the weather (too small a frame).
  rain_frame_begin();
  snow_frame_begin();
  snow_frame_end();
  rain_frame_end();
  EXPECT_FALSE(rain_shown());

  // No height layer: no mesh, nothing shown.
  frame(f.p);
  ASSERT_TRUE(rain_shown());
  ScenePixels bare = f.p;
  bare.y = nullptr;
  bare.serial = f.p.serial + 1;
  WarpOutput out = frame(bare);
  EXPECT_FALSE(rain_shown());
  EXPECT_EQ(out.weather_index_count, 0);
  EXPECT_EQ(out.weather_xy, nullptr);
}

TEST_F(Weather, MockUpDrawsNoRainAndTheGameKeepsItsOwn) {
  set_env("ZAN_RAIN_MOCKUP", "1");
  Floor f;
  // The game asks for its heaviest rain used here, so the switch alone accounts for the empty
  // mesh.
  f.p.weather_step = 2;
  WarpOutput out = frame(f.p);
  EXPECT_TRUE(rain_mockup_on());
  EXPECT_FALSE(rain_shown());
  EXPECT_EQ(out.weather_index_count, 0);
  set_env("ZAN_RAIN_MOCKUP", "0");
  EXPECT_FALSE(rain_mockup_on()) << "a leading 0 is off";
}

TEST_F(Weather, RisingRainIsOpaqueAtTheTopAndNeverSplashes) {
  Floor f;
  f.p.map_id = 57;  // rain that rises
  f.p.weather_step = 1;
  WarpOutput out = frame(f.p);
  ASSERT_GT(out.weather_vertex_count, 0);
  // Only streaks: six vertices and four triangles each.
  ASSERT_EQ(out.weather_vertex_count % 6, 0);
  EXPECT_EQ(out.weather_index_count, out.weather_vertex_count / 6 * 12);
  for (int v = 0; v < out.weather_vertex_count; v += 6) {
    EXPECT_EQ(out.weather_rgba[v] >> 24, 0u) << "bottom centre";
    EXPECT_GT(out.weather_rgba[v + 1] >> 24, 0u) << "top centre";
  }
  // Falling rain on another map splashes: rings and droplets.
  Floor g;
  g.p.weather_step = 2;
  reset_rain_for_tests();
  WarpOutput fall = frame(g.p);
  ASSERT_GT(fall.weather_vertex_count, 0);
  // Streaks alone give 12 indices for 6 vertices, exactly twice as many. Any other ratio means
  // that other shapes are in the mesh.
  EXPECT_NE(fall.weather_index_count, 2 * fall.weather_vertex_count) << "rings and droplets besides the streaks";
}

TEST_F(Weather, TheDropCountStopsAtSixThousand) {
  Floor f;
  f.p.weather_step = 2;
  // Only the view grows, to 4000 wide; the frame and floor stay 480 x 160. The same rain level in
  // the normal view stays below the cap, as checked further down.
  frame(f.p, flat_cam(4000, 160));
  EXPECT_EQ(rain_state().last_count, 6000);
  EXPECT_EQ(rain_state().drop_table_size, 6000u);
  reset_rain_for_tests();
  frame(f.p);
  EXPECT_GT(rain_state().last_count, 100);
  EXPECT_LT(rain_state().last_count, 6000);
}

TEST_F(Weather, RainLightTintsByLampsInTheDarkAndWhitensInLightning) {
  Floor f;
  const LampLight lamp{0.0f, 0.0f, 0.0f, 10.0f, 1.0f, 1.0f, 0};
  f.p.lamp_lights = &lamp;
  f.p.lamp_light_count = 1;
  f.p.indoor_dark = 0.5f;
  f.p.indoor_lamp = 1.5f;
  // At the lamp: weight 1, k = 0.5 + min(1.5, 1.3 - 0.5), colour 60 % of
  // the way to the lamp's (255, 165, 80).
  EXPECT_NEAR(rain_light(f.p, true, 0.0f, 0.0f, 0.0f, 0.0f), 1.3f, 1e-5f);
  // 60 % of the way from the plain (214, 222, 234): red 214 + 0.6 x 41 = 238.6, green 222 - 0.6 x
  // 57 = 187.8, blue 234 - 0.6 x 154 = 141.6, each rounded.
  EXPECT_EQ(rain_colour(), (std::array<uint8_t, 3>{239, 188, 142}));
  // Past 1.75 x radius the lamp does nothing: the base level.
  EXPECT_NEAR(rain_light(f.p, true, 0.0f, 40.0f, 0.0f, 0.0f), 0.5f, 1e-5f);
  EXPECT_EQ(rain_colour(), (std::array<uint8_t, 3>{214, 222, 234}));
  // Lightning at half strength, outdoors.
  EXPECT_NEAR(rain_light(f.p, false, 0.5f, 0.0f, 0.0f, 0.0f), 1.0f, 1e-5f);
  // Halfway to white: 214 + 20.5 = 234.5 rounds up to 235. The lamp stands at this very point, yet
  // outdoors it changes neither the level nor the colour.
  EXPECT_EQ(rain_colour(), (std::array<uint8_t, 3>{235, 239, 245}));
  // A green lamp takes ZAN_GREEN_SAT.
  set_env("ZAN_GREEN_SAT", "0");
  const LampLight green{0.0f, 0.0f, 0.0f, 10.0f, 1.0f, 1.0f, 5};
  f.p.lamp_lights = &green;
  rain_light(f.p, true, 0.0f, 0.0f, 0.0f, 0.0f);
  // With no saturation the lamp's colour becomes one grey of about 166, and the 60 % mix still
  // applies: red 0.4 x 214 + 0.6 x 166 = 185.2.
  EXPECT_EQ(rain_colour(), (std::array<uint8_t, 3>{185, 188, 193}));
}

TEST_F(Weather, ABrightFieldFlashesTheStreaksWhiteUnlessTheRainLightIsOff) {
  Floor f;
  f.p.weather_step = 1;
  f.p.field_bg = 2;
  f.p.field_colour[0] = f.p.field_colour[1] = f.p.field_colour[2] = 250;
  f.p.field_eva = 16;
  // The lamp and the dark level are there to compete with the flash: the first frame must be white
  // in spite of them, and the second must ignore them along with the field.
  const LampLight lamp{100.0f, 0.0f, 100.0f, 200.0f, 1.0f, 1.0f, 4};
  f.p.lamp_lights = &lamp;
  f.p.lamp_light_count = 1;
  f.p.indoor_dark = 0.4f;
  WarpOutput lit = frame(f.p);
  ASSERT_GT(lit.weather_vertex_count, 0);
  // The low 24 bits hold the colour with red lowest. Alpha is masked off because it varies within
  // a streak.
  for (int v = 0; v < lit.weather_vertex_count; ++v) ASSERT_EQ(lit.weather_rgba[v] & 0xFFFFFF, 0xFFFFFFu) << v;

  set_env("ZAN_RAIN_LIGHT", "0");
  reset_rain_for_tests();
  WarpOutput plain = frame(f.p);
  ASSERT_GT(plain.weather_vertex_count, 0);
  for (int v = 0; v < plain.weather_vertex_count; ++v)
    ASSERT_EQ(plain.weather_rgba[v] & 0xFFFFFF, 214u | 222u << 8 | 234u << 16) << v;
}

TEST_F(Weather, TheRainAndCameraLinesAreExact) {
  set_env("ZAN_RAIN_LOG", "1");
  set_env("ZAN_RAIN_CAM", "1");
  Floor f;
  f.p.weather_step = 1;
  f.p.serial = 7;
  f.p.kx = 1, f.p.ky = 2, f.p.ox = 3, f.p.oy = 4;
  // Mostly distinct values, so that two swapped fields would show in the text. The second value
  // and the last one are not printed.
  const OverlayCam cam{12.5f, 3.0f, 100.0f, 4.0f, 300.0f, 0.75f, 1.0f, 240.0f, 80.0f, 241.5f, 5, 6, 470, 150, 0};
  WarpOutput out = fresh_output();
  testing::internal::CaptureStderr();
  build_rain(f.p, kW, kH, cam, &out);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "raincam serial 7 base 12.5000 dref 100.0000 yref 4.0000 K 300.0000 pitch 0.7500 zoom 1.0000 cx 240.00 "
            "cy 80.00 cxp 241.50 view 5 6 470 150 wh 480 160 kx 1 ky 2 ox 3 oy 4\n"
            "rain: serial 7 level 1 amount 1.00\n");
}

TEST_F(Weather, SnowLevelOverrideOnlyActsWhenTheGameSnows) {
  set_env("ZAN_SNOW_LEVEL", "2");
  Floor f;
  // The game's own level is 0, which would give 102 flakes; 384 can only come from the override's
  // level 2.
  f.p.weather_step2 = 0;
  frame(f.p);
  EXPECT_EQ(snow_state().level, 2);
  EXPECT_FLOAT_EQ(snow_state().params.flakes, 384.0f) << "entering a snowy map sets the level's numbers";
  EXPECT_TRUE(snow_shown());

  reset_snow_for_tests();
  f.p.weather_step2 = -1;
  WarpOutput out = frame(f.p);
  EXPECT_EQ(snow_state().level, -1);
  EXPECT_FALSE(snow_shown());
  EXPECT_EQ(out.weather_index_count, 0);
}

TEST_F(Weather, ALevelChangeOnOneMapEasesOverAboutOneHundredTwentyFrames) {
  Floor f;
  f.p.weather_step2 = 1;
  f.p.serial = 10;
  frame(f.p);
  ASSERT_FLOAT_EQ(snow_state().params.flakes, 250.0f);
  const float clock = snow_state().clock;
  f.p.weather_step2 = 2;
  f.p.serial = 11;
  frame(f.p);
  const SnowView one = snow_state();
  // One frame covers 1/120 of the gap still left, here 384 - 250 = 134, so about 1.12 flakes.
  EXPECT_NEAR(one.params.flakes, 250.0f + 134.0f / 120.0f, 1e-3f);
  EXPECT_NEAR(one.params.fall, 1.5f + 2.0f / 120.0f, 1e-5f);
  EXPECT_NEAR(one.clock, clock + 1.0f, 1e-5f);
  // A late frame moves at most four frames on.
  f.p.serial = 111;
  frame(f.p);
  EXPECT_NEAR(snow_state().clock, clock + 5.0f, 1e-4f);
  for (uint32_t k = 1; k <= 120; ++k) {
    f.p.serial = 111 + k;
    frame(f.p);
  }
  // 125 steps of 1/120 (the late frame counts 4): about 1 - 1/e of the way.
  const float share = (snow_state().params.flakes - 250.0f) / 134.0f;
  // 1 - (119/120)^125 is about 0.649. A straight ramp over 120 frames would have arrived at 1 by
  // now and fail the upper bound.
  EXPECT_GT(share, 0.62f);
  EXPECT_LT(share, 0.68f);
}

TEST_F(Weather, AFlakeIsSeventeenVerticesAndTwentyFourTrianglesAndSmallOnesFade) {
  struct Case {
    float radius, alpha;
    uint32_t centre_alpha;
  } cases[] = {{2.0f, 1.0f, 255}, {0.5f, 1.0f, 128}, {1.0f, 0.4f, 102}, {0.8f, 0.5f, 102}, {0.9f, 2.0f, 255}};
  for (const Case& c : cases) {
    // Pushing appends, so without clearing, the second case would find 34 vertices.
    clear_snow_buffers();
    push_snow_flake(10.0f, 20.0f, c.radius, c.alpha);
    ASSERT_EQ(snow_rgba().size(), 17u);
    ASSERT_EQ(snow_indices().size(), 72u);
    // A radius below 1 scales the alpha, and the result is held to 1: 0.5 x 1 gives 127.5, rounded
    // to 128; 0.8 x 0.5 gives 102; 0.9 x 2 is cut to 255.
    EXPECT_EQ(snow_rgba()[0] >> 24, c.centre_alpha) << c.radius;
    EXPECT_EQ(snow_rgba()[0] & 0xFFFFFF, 226u | 248u << 8 | 244u << 16);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(snow_rgba()[1 + 2 * k] >> 24, c.centre_alpha) << "inner";
      EXPECT_EQ(snow_rgba()[2 + 2 * k] >> 24, 0u) << "outer";
      // Vertex 0 is the centre, followed by eight pairs of inner and outer vertices, so outer
      // vertex k is number 2 + 2k and its x is at twice that index.
      const float dx = snow_xy()[2 * (2 + 2 * k)] - 10.0f, dy = snow_xy()[2 * (2 + 2 * k) + 1] - 20.0f;
      EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), c.radius + 0.5f, 1e-4f);
    }
    for (int32_t i : snow_indices()) EXPECT_LT(i, 17);
  }
}

TEST_F(Weather, FlakesOverNoSurfaceAreInvisibleUnlessOverTheEdge) {
  ScenePixelsBuilder b{kW, kH};  // backdrop only: no surface anywhere
  b.edge_fade.assign(static_cast<size_t>(kW) * kH, 255);
  ScenePixels p{};
  set_scene_pixels_defaults(p);
  b.record(p);
  p.map_id = 3;
  p.weather_step2 = 1;
  WarpOutput out = frame(p);
  // The flakes stay in the mesh and only their alpha drops to 0, so the vertex count cannot tell
  // whether snow is visible.
  ASSERT_GT(out.weather_vertex_count, 0);
  for (int v = 0; v < out.weather_vertex_count; ++v) ASSERT_EQ(out.weather_rgba[v] >> 24, 0u);

  set_env("ZAN_SNOW_OVER_EDGE", "1");
  reset_snow_for_tests();
  out = frame(p);
  int seen = 0;
  // Counted, not required of each vertex, because a flake's outer ring has alpha 0 even when the
  // flake shows.
  for (int v = 0; v < out.weather_vertex_count; ++v) seen += (out.weather_rgba[v] >> 24) > 0;
  EXPECT_GT(seen, 0);
}

TEST_F(Weather, RainAndSnowInOneFrameKeepTheSnowMesh) {
  Floor f;
  f.p.weather_step = 1;
  f.p.weather_step2 = 1;
  WarpOutput out = frame(f.p);
  EXPECT_TRUE(rain_shown());
  EXPECT_TRUE(snow_shown());
  // The rain still counts as shown although its mesh is no longer the one in the output.
  EXPECT_EQ(out.weather_xy, snow_xy().data());
  EXPECT_EQ(out.weather_index_count, static_cast<int32_t>(snow_indices().size()));
  EXPECT_EQ(out.weather_vertex_count % 17, 0);
}

TEST_F(Weather, TheSnowLinesAreExact) {
  set_env("ZAN_SNOW_LOG", "1");
  Floor f;
  f.p.weather_step2 = 0;
  f.p.serial = 9;
  WarpOutput out = fresh_output();
  testing::internal::CaptureStderr();
  build_snow(f.p, kW, kH, flat_cam(), &out);
  const std::string err = testing::internal::GetCapturedStderr();
  const SnowView v = snow_state();
  char second[64];
  // The number in view is read back from the state after the build, so this checks the wording and
  // not the count; the last check keeps a count of 0 from passing. The flake count is a float
  // because it eases, hence the rounding up.
  std::snprintf(second, sizeof second, "snow: %d of %d flakes in the view\n", v.last_in_view,
                static_cast<int>(std::ceil(v.last_count)));
  EXPECT_EQ(err, std::string("snow: serial 9 level 0 amount 1.00 fall 0.70 wind 0.00 flakes 102\n") + second);
  EXPECT_GT(v.last_in_view, 0);
}

}  // namespace
