// The terrain steps of the model pass: map 117's sea plane and foam, the
// model's sun-shadow list and how it lands behind covers, and the model AO
// steps. Switches read once per process run in child runs.
#include <algorithm>
#include <optional>
#include <string>

#include "../capture/scene_fixture.h"
#include "model_pass_fixture.h"
#include "zan/capture/scene_state.h"
#include "zan/hooks/ws_state.h"
#include "zan/lift/model_pass_stages.h"
#include "zan/settings/enhancements.h"

using model_pass_test::Frame;
using model_pass_test::P;
using model_pass_test::SyntheticModel;
using model_test::TableScope;
namespace detail = zan::model_pass_detail;

namespace {

class ModelShade : public ::testing::Test {
 protected:
  void SetUp() override { model_pass_test::reset_model_state(); }
  void TearDown() override {
    model_pass_test::reset_model_state();
    zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, false);
  }
};

// ------------------------------------------------------------------- sea

// Map 117's hull: a pyramid of part 0 from height 50 down to 18 over
// (202, 300), crossing the waterline at 34.
SyntheticModel hull() {
  SyntheticModel m(117);
  const P apex{202, 50, 300}, front{202, 18, 260}, right{242, 18, 300}, back{202, 18, 340}, left{162, 18, 300};
  m.triangle(apex, front, right, 0, 0, {0.7f, 0.7f, 0});
  m.triangle(apex, right, back, 0, 0, {0.7f, 0.7f, 0});
  m.triangle(apex, back, left, 0, 0, {-0.7f, 0.7f, 0});
  m.triangle(apex, left, front, 0, 0, {-0.7f, 0.7f, 0});
  return m;
}

// The frame around the hull: every pixel BG1 over the sea (mask 1) except
// row 0, which is not water. Answers whether the sea plane was laid.
void expect_sea(bool sea) {
  SyntheticModel m = hull();
  TableScope table({m.record()});
  model_test::capture_map(117);
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, true);
  Frame f(117, 160, 200, 80, 0);
  zan::g_frame_capture.bg2_mask.assign(f.n(), 1);
  for (int c = 0; c < f.w(); ++c) zan::g_frame_capture.bg2_mask[f.at(c, 0)] = 0;
  zan::g_layer_y.assign(f.n(), 7);
  f.run();
  // A pixel on the hull's face: its apex projects to column 80 - 49, row 125 - 25.
  const size_t on_hull = f.at(80 - 49, 100 + 4);
  const size_t open = f.at(5, 190);
  if (sea) {
    EXPECT_EQ(zan::g_layer_y[open], 32);
    EXPECT_EQ(zan::g_layer_xz[open], 190 * 4 + 64);
    EXPECT_EQ(zan::g_layer_surface[open], 1);
    EXPECT_EQ(zan::g_layer_covered[open], 1);
    EXPECT_EQ(zan::g_layer_y[f.at(5, 0)], 7);  // not water
    EXPECT_FALSE(zan::g_sea_foam_pixels.empty());
    // The placement keeps the sea where BG2 is on top (mask 1).
    EXPECT_EQ(zan::g_layer_model[on_hull], 0);
    EXPECT_EQ(zan::g_layer_y[on_hull], 32);
  } else {
    EXPECT_EQ(zan::g_layer_y[open], 7);
    EXPECT_TRUE(zan::g_sea_foam_pixels.empty());
    EXPECT_EQ(zan::g_layer_model[on_hull], 1);  // no sea test: the hull takes the pixel
  }
}

TEST_F(ModelShade, SeaPlaneAndFoamOnMap117) { expect_sea(true); }

TEST_F(ModelShade, ChildNoSeaPlane) {
  if (!scene_test::in_child()) GTEST_SKIP();
  model_pass_test::reset_model_state();
  expect_sea(false);
}

TEST_F(ModelShade, NoSeaWithoutTheBg2Mask) {
  SyntheticModel m = hull();
  TableScope table({m.record()});
  model_test::capture_map(117);
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, true);
  Frame f(117, 160, 200, 80, 0);
  zan::g_frame_capture.bg2_mask.clear();  // BG2 off
  zan::g_layer_y.assign(f.n(), 7);
  f.run();
  EXPECT_EQ(zan::g_layer_y[f.at(5, 190)], 7);
  EXPECT_TRUE(zan::g_sea_foam_pixels.empty());
}

// ------------------------------------------------------------ the dock

// Map 117: a dock top of part 20 (the dock's parts are 20..29) at height 40
// over x, z 100..140 and a deck of part 0 over x 200..240, z 100..140, over
// flat ground with the sun straight above. The capture's own step reads
// the dock's scroll from BG1's scroll against BG0's.
struct DockRun {
  uint8_t dock_top = 0, deck_top = 0;  // g_layer_model there
  float shadow_near_edge = 0.0f;       // the shadow list's share there
};

DockRun dock_run(int bg1_ahead, int bg0_x = 16) {
  model_pass_test::reset_model_state();
  SyntheticModel m(117);
  model_pass_test::flat_top(m, 100, 140, 100, 140, 40, 20);
  model_pass_test::flat_top(m, 200, 240, 100, 140, 40, 0);
  TableScope table({m.record()});
  model_test::capture_map(117);
  Frame f(117, 200, 120, 100, 0);
  zan::g_layer_surface.assign(f.n(), 1);
  f.scene.shadow_strength = 0.5f;
  zan::FrameCapture& c = zan::g_frame_capture;
  c.regs_valid = 1;
  c.bg0_scroll[0] = bg0_x, c.bg0_scroll[1] = 8;
  c.bg1_scroll[0] = (bg0_x + bg1_ahead) & 0x1FF, c.bg1_scroll[1] = 8;
  c.bg1_on = 1;
  zan::g_ws_battle = true;
  zan::capture_dock_scroll(c);
  zan::g_ws_battle = false;
  f.run();
  DockRun out;
  out.dock_top = zan::g_layer_model[f.at(100, 40)];  // world (120, 40, 120)
  out.deck_top = zan::g_layer_model[f.at(150, 65)];  // world (220, 40, 120)
  // Ground under the dock 4 units in from its x = 140 edge: world (136, 0, 104).
  const int near_edge = static_cast<int>(f.at(116, 60));
  for (const zan::ModelShadowEntry& e : zan::g_model_shadow_list)
    if (e.index == near_edge) out.shadow_near_edge = e.share;
  return out;
}

TEST_F(ModelShade, Map117DockMovesWithBg1AndCastsItsShadowWhereItIs) {
  // BG1 with BG0: the dock is in place and shades the ground under it.
  const DockRun still = dock_run(0);
  EXPECT_EQ(still.dock_top, 21);
  EXPECT_EQ(still.deck_top, 1);
  EXPECT_GT(still.shadow_near_edge, 0.5f);
  // BG1 scrolled 8 pixels right of BG0: its art, and so the dock, shows 8
  // pixels further left (world -8, +8). The dock's faces leave the grid and
  // its shadow moves with it, off the ground near its old x = 140 edge;
  // the deck stays.
  const DockRun moved = dock_run(8);
  EXPECT_EQ(moved.dock_top, 0);
  EXPECT_EQ(moved.deck_top, 1);
  EXPECT_EQ(moved.shadow_near_edge, 0.0f);
  // The same shift across the 9-bit wrap (BG0 at 508, BG1 at 4).
  const DockRun wrapped = dock_run(8, 508);
  EXPECT_EQ(wrapped.dock_top, 0);
  EXPECT_EQ(wrapped.shadow_near_edge, 0.0f);
}

// ---------------------------------------------------------- shadow list

// A pillar of height 64 over x, z 100..110: top and four sides.
SyntheticModel pillar(int map) {
  SyntheticModel m(map);
  const float a = 100, b = 110, t = 64;
  m.quad({a, t, a}, {a, t, b}, {b, t, b}, {b, t, a}, 0, 0, {0, 1, 0});
  m.quad({b, t, a}, {b, t, b}, {b, 0, b}, {b, 0, a}, 0, 0, {1, 0, 0});
  m.quad({a, t, b}, {a, 0, b}, {b, 0, b}, {b, t, b}, 0, 0, {0, 0, 1});
  m.quad({a, t, a}, {a, 0, a}, {a, 0, b}, {a, t, b}, 0, 0, {-1, 0, 0});
  m.quad({a, t, a}, {b, t, a}, {b, 0, a}, {a, 0, a}, 0, 0, {0, 0, -1});
  return m;
}

struct ShadowRun {
  int outside = 0, inside = 0;
};

ShadowRun shadow_run(float sun_x, float slope) {
  SyntheticModel m = pillar(70);
  TableScope table({m.record()});
  model_test::capture_map(70);
  Frame f(70, 160, 120, 80, 0);
  zan::g_layer_surface.assign(f.n(), 1);  // flat ground everywhere
  f.scene.shadow_strength = 0.5f;
  f.scene.sun_dx = sun_x;
  f.scene.sun_slope = slope;
  f.run();
  ShadowRun out;
  const zan::ModelGrid& g = zan::g_model_grid;
  for (const zan::ModelShadowEntry& e : zan::g_model_shadow_list) {
    if (e.index < 0) continue;
    const int col = e.index % f.w(), row = e.index / f.w();
    const bool in = col >= 80 + g.col0 && col < 80 + g.col0 + g.width && row >= g.row0 && row < g.row0 + g.height;
    (in ? out.inside : out.outside) += 1;
  }
  return out;
}

TEST_F(ModelShade, LowSunScansOnlyTheGridRectangle) {
  const ShadowRun high = shadow_run(1.0f, 1.0f);  // the shadow falls 64 units toward -x
  EXPECT_GT(high.outside, 50);
  model_pass_test::reset_model_state();
  const ShadowRun low = shadow_run(1.0f, 0.04f);  // s.y just under 0.05
  EXPECT_EQ(low.outside, 0);
}

TEST_F(ModelShade, EmptyShadowListHoldsTheSentinelAndIsKept) {
  SyntheticModel m = pillar(70);
  TableScope table({m.record()});
  model_test::capture_map(70);
  Frame f(70, 160, 120, 80, 0);
  f.scene.shadow_strength = 0.5f;
  f.scene.sun_dx = 1.0f;
  f.run();  // no pixel has a surface: nothing is shaded
  ASSERT_EQ(zan::g_model_shadow_list.size(), 1u);
  EXPECT_EQ(zan::g_model_shadow_list[0].index, -1);
  zan::g_layer_surface.assign(f.n(), 1);
  f.run();  // the same key keeps the empty answer
  ASSERT_EQ(zan::g_model_shadow_list.size(), 1u);
  EXPECT_EQ(zan::g_model_shadow_list[0].index, -1);
  f.scene.terrain_keys[0] = 5;
  f.run();
  EXPECT_GT(zan::g_model_shadow_list.size(), 50u);
}

// The shadow list applied: share 1 at strength 0.5 is 128.
void expect_behind_shadow(bool mast_allowed) {
  SyntheticModel cover(90);
  model_pass_test::flat_top(cover, 100, 132, 100, 132, 24, 0, zan::kModelFaceCover);
  TableScope table({cover.record()});
  Frame f(90, 4, 1, 0, 0);
  zan::g_layer_surface.assign(4, 1);
  zan::g_layer_ao.assign(4, 200);
  zan::g_layer_back_ao.assign(4, 200);
  zan::g_layer_back.assign(4, 1);
  zan::g_layer_model = {0, 5, 6, 6};  // ground, part 4, the mast (part 5), the mast
  zan::g_layer_back[3] = 0;           // nothing behind the last one
  zan::g_model_grid.any_cover = true;
  zan::g_model_shadow_list = {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {3, 1.0f}, {-1, 0.0f}};
  detail::ModelFrame mf;
  mf.scene = &f.scene;
  mf.map = 90;
  mf.w = 4, mf.h = 1, mf.n = 4;
  mf.model_shade = true;
  f.scene.shadow_strength = 0.5f;
  detail::shade_stage(mf);
  EXPECT_EQ(zan::g_layer_ao[0], 128);  // no model: the ground itself
  EXPECT_EQ(zan::g_layer_back_ao[0], 200);
  EXPECT_EQ(zan::g_layer_ao[1], 200);  // a model pixel: behind its cover
  EXPECT_EQ(zan::g_layer_back_ao[1], 128);
  EXPECT_EQ(zan::g_layer_back_ao[2], mast_allowed ? 128 : 200);
  EXPECT_EQ(zan::g_layer_back_ao[3], 200);
}

TEST_F(ModelShade, ShadowBehindCoversButNotOnTheMast) { expect_behind_shadow(false); }

TEST_F(ModelShade, ChildMastOnDeck) {
  if (!scene_test::in_child()) GTEST_SKIP();
  expect_behind_shadow(true);
}

// ------------------------------------------------------------------ AO

class ModelAo : public ModelShade {
 protected:
  // A 4 x 1 frame of pixels at world (100, 100); one occupied light-grid
  // cell 4 units along +x at the ground's height.
  void frame(int map) {
    frame_.emplace(map, 4, 1, 0, 0);
    zan::g_layer_wx.assign(4, 100);
    zan::g_layer_wz.assign(4, 100);
    grid_.size_x = grid_.size_y = grid_.size_z = 40;
    grid_.occupancy.assign(40 * 40 * 40, 0);
    grid_.occupancy[(25 * 40 + 0) * 40 + 26] = 1;
    zan::g_model_light_grid = &grid_;
    frame_->scene.ao_strength = 1.0f;
    frame_->scene.height_sampler[0] = {cells_, [](const void*, int, int) { return 0; }, nullptr, 0};
    std::fill(std::begin(cells_), std::end(cells_), static_cast<int32_t>(0x80000000u));
  }
  std::optional<Frame> frame_;
  zan::ModelLightGrid grid_;
  int32_t cells_[96 * 96];
};

TEST_F(ModelAo, TopPixelsNeedARadiusAboveFour) {
  for (float R : {4.0f, 16.0f}) {
    zan::g_model_ao.clear();
    frame(71);
    zan::g_layer_surface.assign(4, 1);
    frame_->scene.terrain_ao_radius = R;
    detail::ao_steps(frame_->scene, nullptr);
    EXPECT_EQ(zan::g_layer_ao[0], R > 4.0f ? 207 : 255) << R;
  }
}

TEST_F(ModelAo, SidesMeasureTheirHeightAbove16OnMaps59To61) {
  struct Case {
    int map;
    uint8_t ao;
  } cases[] = {
      {60, 140},  // 20 above 16: 1 - 0.6 x (1 - 4/16) = 0.55
      {71, 255},  // 20 above its cell's ground at 0: beyond the radius 16
  };
  for (const Case& k : cases) {
    zan::g_model_ao.clear();
    frame(k.map);
    zan::g_layer_surface.assign(4, 2);
    zan::g_layer_y.assign(4, 20);
    zan::g_layer_model.assign(4, 1);
    frame_->scene.terrain_ao_radius = 16.0f;
    detail::ao_steps(frame_->scene, nullptr);
    EXPECT_EQ(zan::g_layer_ao[0], k.ao) << k.map;
  }
}

TEST_F(ModelAo, UnderDepthDarkensByDepthBelowTheModel) {
  frame(36);  // D = 16
  zan::g_model_light_grid = nullptr;
  zan::g_layer_model.assign(4, 1);
  zan::g_layer_surface = {1, 2, 1, 1};
  zan::model_under_depth = {8, 16, 0, 16};
  frame_->scene.terrain_ao_radius = 16.0f;
  detail::ao_steps(frame_->scene, nullptr);
  EXPECT_EQ(zan::g_layer_ao[0], 128);  // top: k = 1 - 8/16
  EXPECT_EQ(zan::g_layer_ao[1], 102);  // side: k = 0.6 x min(16/16, 1)
  EXPECT_EQ(zan::g_layer_ao[2], 255);  // not under the model
  EXPECT_EQ(zan::g_layer_ao[3], 0);    // top at the full depth
  zan::model_under_depth.clear();
}

TEST_F(ModelShade, ShadeSwitchesFromTheEnvironment) {
  if (scene_test::in_child()) GTEST_SKIP();
  struct Case {
    const char* test;
    const char* name;
  } cases[] = {{"ChildNoSeaPlane", "ZAN_NO_SEA_PLANE"}, {"ChildMastOnDeck", "ZAN_MAST_ON_DECK"}};
  for (const Case& k : cases) {
    const scene_test::ChildRun run = scene_test::run_child(std::string("ModelShade.") + k.test, {{k.name, "0"}});
    EXPECT_EQ(run.status, 0) << k.test << "\n" << run.output;
  }
}

}  // namespace
