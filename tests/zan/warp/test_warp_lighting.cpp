// The lighting stage: its calls and laps in order, the effects generation
// step, the light mask, the copy for the white fade, and the fall scene's
// measure. The passes it calls are recording doubles: the reflections
// replace their weak defaults, the unlit copy and the light and screen
// passes are put in the stage's calls, the laps in the timer's. The lighting
// double brightens red by half and halves blue, so the measure's expected
// ratios are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/scoped_calls.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/stage_timer.h"
#include "zan/warp/light.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace {

std::vector<std::string> g_calls;
const uint8_t kUnlit[3] = {1, 2, 3};
const uint8_t* g_water_unlit = nullptr;
const uint8_t* g_wet_unlit = nullptr;
const zan::WarpCam* g_water_cam = nullptr;
std::vector<uint8_t> g_mask_seen;
bool g_mask_null = false;
std::vector<uint8_t> g_white_target;
float g_white_level = 0;
uint32_t g_generation_at_water = 0;

const uint8_t* unlit_picture_copy_double(const zan::ScenePixels&, const uint8_t*, size_t) {
  g_calls.push_back("unlit_picture_copy");
  return kUnlit;
}

}  // namespace

namespace zan {
void sea_foam_glow(const ScenePixels&, uint8_t*, size_t) { g_calls.push_back("sea_foam_glow"); }
void water_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam* cam, const uint8_t* unlit) {
  g_calls.push_back("water_effect");
  g_water_unlit = unlit;
  g_water_cam = cam;
  g_generation_at_water = g_effect_generation.load();
}
void falls_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, bool grids) {
  g_calls.push_back(grids ? "falls_effect grids" : "falls_effect");
}
void ice_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam*) { g_calls.push_back("ice_effect"); }
void wet_effect(const ScenePixels&, uint8_t*, int32_t, int32_t, const WarpCam*, const uint8_t* unlit) {
  g_calls.push_back("wet_effect");
  g_wet_unlit = unlit;
}
}  // namespace zan

namespace {

void restore_flagged_colours_double(const zan::ScenePixels& s, uint8_t* rgb, size_t n) {
  g_calls.push_back("restore_flagged_colours");
  zan::restore_flagged_colours(s, rgb, n);
}
void apply_lighting_double(const zan::ScenePixels& s, const uint8_t*, const uint8_t* mask, uint8_t* rgb, size_t n,
                           bool warp) {
  g_calls.push_back(warp ? "apply_lighting" : "apply_lighting flat");
  g_mask_null = mask == nullptr;
  g_mask_seen.assign(mask ? mask : rgb, mask ? mask + n : rgb);
  (void)s;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* c = rgb + i * 3;
    c[0] = static_cast<uint8_t>(std::min(255, c[0] * 3 / 2));
    c[2] = static_cast<uint8_t>(c[2] / 2);
  }
}
void circle_light_double(const zan::ScenePixels&, uint8_t*, int32_t, int32_t) { g_calls.push_back("circle_light"); }
void under_white_all_double(const zan::ScenePixels&, uint8_t*, const std::vector<uint8_t>& target, size_t,
                            float level) {
  g_calls.push_back("under_white_all");
  g_white_target = target;
  g_white_level = level;
}
void field_all_double(const zan::ScenePixels&, uint8_t*, size_t, bool backdrop) {
  g_calls.push_back(backdrop ? "field_all backdrop" : "field_all");
}
void stage_timer_lap_double(zan::StageTimer& t, const char* name) {
  t.name = name;
  g_calls.push_back(std::string("lap ") + name);
}

const ScopedCalls<zan::LightingStageCalls> g_stage_doubles{zan::lighting_stage_calls(),
                                                           {.restore_flagged_colours = restore_flagged_colours_double,
                                                            .unlit_picture_copy = unlit_picture_copy_double,
                                                            .apply_lighting = apply_lighting_double,
                                                            .circle_light = circle_light_double,
                                                            .under_white_all = under_white_all_double,
                                                            .field_all = field_all_double}};
const ScopedCalls<zan::StageTimerCalls> g_lap_double{zan::stage_timer_calls(), [] {
  zan::StageTimerCalls calls = zan::stage_timer_calls();
  calls.lap = stage_timer_lap_double;
  return calls;
}()};

}  // namespace

namespace {

using namespace zan;

// A w x h frame of one colour, every pixel placed on a top face.
struct Stage {
  int32_t w, h;
  size_t n;
  std::vector<uint8_t> rgb, codes, sprite, lift, place, lit_as_map;
  std::vector<int32_t> place_xz, place_y;
  ScenePixels s;
  WarpFrame f{};
  Stage(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b)
      : w(width), h(height), n(static_cast<size_t>(width) * height), rgb(n * 3), codes(n, 0x50), sprite(n, 0),
        place(n, 1), place_xz(n, 0), place_y(n, 0) {
    for (size_t i = 0; i < n; ++i) rgb[i * 3] = r, rgb[i * 3 + 1] = g, rgb[i * 3 + 2] = b;
    set_scene_pixels_defaults(s);
    s.w = w, s.h = h;
  }
  uint8_t* px(int x, int y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  void run() {
    f.scene = &s;
    f.codes = codes.data();
    f.rgb = rgb.data();
    f.width = w;
    f.height = h;
    f.pixel_count = n;
    f.sprite = sprite.data();
    f.lift = lift.empty() ? nullptr : lift.data();
    f.place_surface = place.data();
    f.place_xz = place_xz.data();
    f.place_y = place_y.data();
    s.unlit_mask = lit_as_map.empty() ? nullptr : lit_as_map.data();
    StageTimer timer;
    warp_lighting(f, &timer);
  }
  // The fall scene with the card's first two source points.
  void fall_scene(int32_t x0, int32_t x1, int32_t y0, int32_t y1, bool card_drawn) {
    s.fall_card_on = 1;
    s.fall_card_flag = card_drawn ? 1 : 0;
    s.fall_card_geometry[0] = x0, s.fall_card_geometry[1] = x1;
    s.fall_card_geometry[3] = y0, s.fall_card_geometry[4] = y1;
  }
};

class WarpLighting : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_fall_tint = FallTint{};
  }
};

TEST_F(WarpLighting, ThePassesRunInTheirOrderWithTheStagesLaps) {
  Stage st(16, 8, 100, 100, 100);
  SeaFoamPixel foam[2] = {{3, 0, 0, 0, 0}, {4, 0, 0, 0, 0}};
  st.s.foam_list = foam;
  st.s.foam_count = 2;
  st.s.under_white = 0.5f;
  st.s.field_bg = 2;
  const uint32_t generation = g_effect_generation.load();
  st.run();
  const std::vector<std::string> order = {
      "restore_flagged_colours", "unlit_picture_copy", "apply_lighting", "sea_foam_glow", "circle_light",
      "lap warp.water",          "water_effect",       "falls_effect",   "ice_effect",    "lap warp.wet",
      "wet_effect",              "under_white_all",    "field_all"};
  EXPECT_EQ(g_calls, order);
  // One generation step, taken before the water.
  EXPECT_EQ(g_effect_generation.load(), generation + 1);
  EXPECT_EQ(g_generation_at_water, generation + 1);
  EXPECT_EQ(g_water_unlit, kUnlit);
  EXPECT_EQ(g_wet_unlit, kUnlit);
  EXPECT_EQ(g_water_cam, &st.f.cam);
  // The white fade's target is the picture before the stage.
  ASSERT_EQ(g_white_target.size(), st.n * 3);
  EXPECT_EQ(g_white_target[0], 100);
  EXPECT_EQ(g_white_level, 0.5f);
  EXPECT_EQ(st.px(0, 0)[0], 150);

  // A plain frame: no foam, no white fade, no field layer above 1.
  Stage plain(16, 8, 100, 100, 100);
  plain.s.field_bg = 1;
  g_calls.clear();
  plain.run();
  const std::vector<std::string> fewer = {"unlit_picture_copy", "apply_lighting", "circle_light",
                                          "lap warp.water",     "water_effect",   "falls_effect",
                                          "ice_effect",         "lap warp.wet",   "wet_effect"};
  EXPECT_EQ(g_calls, fewer);
  EXPECT_EQ(g_effect_generation.load(), generation + 2);
}

TEST_F(WarpLighting, TheLightMaskJoinsGroundMarksAndLiftedPixels) {
  Stage st(8, 2, 100, 100, 100);
  st.run();
  EXPECT_TRUE(g_mask_null);  // neither: no mask
  st.lift.assign(st.n, 0);
  st.lift[3] = 2;
  st.run();
  ASSERT_FALSE(g_mask_null);
  EXPECT_EQ(g_mask_seen[3], 2);  // the lift layer itself
  st.lit_as_map.assign(st.n, 0);
  st.lit_as_map[5] = 4;
  st.run();
  ASSERT_EQ(g_mask_seen.size(), st.n);
  EXPECT_EQ(g_mask_seen[3], 1);
  EXPECT_EQ(g_mask_seen[5], 4);
  EXPECT_EQ(g_mask_seen[0], 0);
}

TEST_F(WarpLighting, OutsideTheFallSceneTheFactorsStayOneAndTheTintIsOff) {
  g_fall_tint.on = true;
  g_fall_tint.factors[0] = 0.3f;
  Stage st(64, 40, 100, 100, 100);
  st.run();
  EXPECT_FALSE(g_fall_tint.on);
  for (float f : g_fall_tint.factors) EXPECT_EQ(f, 1.0f);
}

TEST_F(WarpLighting, TheFallSceneMeasuresRatiosAndFactors) {
  // Box: x 0..319 (300 - 300 .. 300 + 140), y 0..159 (80 - 80 ..); centre
  // ((300 + 310) / 2, (80 + 90) / 2) = (305, 85).
  Stage st(320, 160, 100, 100, 100);
  st.fall_scene(300, 310, 80, 90, false);
  st.sprite[5] = 1;  // a sprite pixel gets no entry
  st.place[6] = 0;  // nor an unplaced one
  st.px(7, 0)[1] = 20;  // a dark green source channel
  st.run();
  const FallTint& t = g_fall_tint;
  ASSERT_TRUE(t.on);
  EXPECT_EQ(t.x0, -300);
  EXPECT_EQ(t.y0, -80);
  EXPECT_EQ(t.width, 320);
  EXPECT_EQ(t.height, 160);
  EXPECT_EQ(t.ref_scroll[0], -1);
  ASSERT_EQ(t.picture.size(), 320u * 160u * 3u);
  // (100, 100, 100) -> (150, 100, 50): 1.5 x 128 + 0.5, 128.5, 64.5.
  EXPECT_EQ(t.picture[0], 192);
  EXPECT_EQ(t.picture[1], 128);
  EXPECT_EQ(t.picture[2], 64);
  EXPECT_EQ(t.picture[5 * 3], 0);
  EXPECT_EQ(t.picture[6 * 3], 0);
  // Green below 24 takes the pixel's whole ratio: 220 / 220.
  EXPECT_EQ(t.picture[7 * 3 + 1], 128);
  EXPECT_EQ(t.picture[7 * 3], 192);
  // The top ground in the centre square brightened red by half, blue half.
  EXPECT_FLOAT_EQ(t.factors[0], 1.5f);
  EXPECT_FLOAT_EQ(t.factors[1], 1.0f);
  EXPECT_FLOAT_EQ(t.factors[2], 0.5f);
}

TEST_F(WarpLighting, SmallSumsKeepTheirFactorAndLiftedPixelsAddOnlyToTheSums) {
  // Only a 3 x 3 square of top ground at the centre (305, 85); red 120 sums
  // to 1080 only with the lifted middle pixel, green 100 sums to 900.
  Stage st(320, 160, 120, 100, 100);
  st.fall_scene(300, 310, 80, 90, false);
  std::fill(st.place.begin(), st.place.end(), 2);
  st.lift.assign(st.n, 0);
  for (int y = 84; y <= 86; ++y)
    for (int x = 304; x <= 306; ++x) st.place[static_cast<size_t>(y) * 320 + x] = 1;
  st.lift[85 * 320 + 305] = 1;
  st.run();
  const FallTint& t = g_fall_tint;
  EXPECT_FLOAT_EQ(t.factors[0], 1.5f);  // 1620 / 1080
  EXPECT_FLOAT_EQ(t.factors[1], 1.0f);  // 900: kept
  EXPECT_FLOAT_EQ(t.factors[2], 1.0f);  // 900: kept
  // The lifted pixel has no ratio entry; its neighbour has.
  const size_t lifted = (static_cast<size_t>(85) * t.width + 305) * 3;
  EXPECT_EQ(t.picture[lifted], 0);
  EXPECT_EQ(t.picture[lifted + 3], 192);  // 180 / 120
}

TEST_F(WarpLighting, WhileTheCardIsDrawnTheMeasureTakenBeforeItStays) {
  Stage st(320, 160, 100, 100, 100);
  st.fall_scene(300, 310, 80, 90, false);
  st.run();
  const std::vector<uint8_t> measured = g_fall_tint.picture;
  // The card is drawn: the picture keeps its ratios, the factors are new.
  Stage drawn(320, 160, 100, 100, 40);
  drawn.fall_scene(300, 310, 80, 90, true);
  drawn.run();
  EXPECT_TRUE(g_fall_tint.on);
  EXPECT_EQ(g_fall_tint.picture, measured);
  EXPECT_FLOAT_EQ(g_fall_tint.factors[2], 0.5f);
}

}  // namespace
