// Lamp light on small frames of ground and terrain pixels: falloff, facing,
// reach, door cones, halos, the kind mix, the lamp-number cap, the serial
// twin's check line, torch softening and a pan lit from the kept frame;
// and when "scene.glow" runs it.
#include <algorithm>
#include <cmath>
#include <string>

#include "lamp_fixture.h"
#include "zan/lift/model_light_grid.h"
#include "zan/scene/row_pool.h"

namespace lamp_test {
namespace {

using zan::g_layer_glow;
using zan::SceneLamp;

// A 128 x 64 frame whose projection origin is column 32: the ground pixel
// (col, row) is the world point x = col - 32 + 2 row, z = 2 row - col + 32.
class LampLightTest : public LampTest {
 protected:
  void SetUp() override {
    LampTest::SetUp();
    fresh(62, kWidth, kHeight);
    build_->origin_x = 32;
    for (auto* layer : {&zan::g_layer_covered, &zan::g_layer_face, &zan::g_layer_model, &zan::g_layer_back, &g_layer_glow,
                        &zan::g_layer_lamp_index, &zan::g_layer_lamp_second, &zan::g_layer_lamp_mix})
      layer->clear();
    zan::g_layer_wx.clear();
    zan::g_layer_wz.clear();
    zan::g_layer_y.clear();
    zan::g_layer_slope.clear();
  }
  void light(std::vector<SceneLamp> list) {
    build_->lamps = std::move(list);
    build_->lamp_rebuild = 1;
    build_->lamp_and_window_light();
  }
  static size_t at(int col, int row) { return static_cast<size_t>(row) * kWidth + col; }
  static int glow(int col, int row) { return g_layer_glow[at(col, row)]; }
  // Terrain layers of ground pixels, with one raised pixel.
  void terrain() {
    const size_t n = static_cast<size_t>(kWidth) * kHeight;
    zan::g_layer_covered.assign(n, 0);
    zan::g_layer_wx.assign(n, 0);
    zan::g_layer_wz.assign(n, 0);
    zan::g_layer_y.assign(n, 0);
    zan::g_layer_face.assign(n, 0);
  }
  void surface(int col, int row, int16_t x, int16_t z, int32_t y, uint8_t face) {
    zan::g_layer_covered[at(col, row)] = 1;
    zan::g_layer_wx[at(col, row)] = x;
    zan::g_layer_wz[at(col, row)] = z;
    zan::g_layer_y[at(col, row)] = y;
    zan::g_layer_face[at(col, row)] = face;
  }
  static constexpr int kWidth = 128, kHeight = 64;
};

// The light of a lamp straight above a ground point: facing 1.
long above(double height, double reach) {
  const double dist = height + 0.001, c = height / dist, f = 1.0 - dist / reach;
  return std::lround((0.65 * c + 0.35) * 255.0 * f);
}

TEST_F(LampLightTest, NothingWithoutARebuild) {
  g_layer_glow.assign(kWidth * kHeight, 9);
  zan::g_layer_lamp_index.assign(kWidth * kHeight, 3);
  build_->lamps = {plain_lamp(20, 64, 20, 128)};
  build_->lamp_rebuild = 0;
  build_->lamp_and_window_light();
  EXPECT_TRUE(std::all_of(g_layer_glow.begin(), g_layer_glow.end(), [](uint8_t v) { return v == 9; }));
  EXPECT_TRUE(std::all_of(zan::g_lamp_index_layer.begin(), zan::g_lamp_index_layer.end(), [](uint8_t v) { return v == 3; }));
}

// Ground pixel (32, 10) is the world point (20, 0, 20).
TEST_F(LampLightTest, FalloffFacingAndReach) {
  light({plain_lamp(20, 64, 20, 128)});
  EXPECT_EQ(glow(32, 10), 127);  // 127.4967 worked out by hand
  EXPECT_EQ(glow(32, 10), above(64, 128));
  EXPECT_TRUE(zan::g_lamp_light_on);
  light({plain_lamp(20, 64, 20, 64)});
  EXPECT_EQ(glow(32, 10), 0);  // exactly at reach
  light({plain_lamp(20, 64, 20, 66)});
  EXPECT_EQ(glow(32, 10), 8);  // 7.7: just inside
  light({plain_lamp(20, 64, 20, 0.5f)});
  EXPECT_FALSE(zan::g_lamp_light_on);

  // A wall facing +x at (20, 0, 20): lit from +x only.
  terrain();
  surface(32, 10, 20, 20, 0, 1);
  light({plain_lamp(0, 10, 20, 128)});
  EXPECT_EQ(glow(32, 10), 0);
  light({plain_lamp(40, 10, 20, 128)});
  EXPECT_GT(glow(32, 10), 0);
}

// A door at (0, 20, 20) facing +x, cones of 27 and 60 degrees.
TEST_F(LampLightTest, DoorLightConeAndDoorway) {
  SceneLamp door = plain_lamp(0, 20, 20, 100);
  door.dir_x = 1.0f;
  door.cos_inner = std::cos(27.0f * 3.14159265f / 180.0f);
  door.cos_outer = 0.5f;
  light({door});
  // (20, 0, 20): on the door's axis, inside the inner cone, falloff cubed.
  const double dist = std::sqrt(800.0) + 0.001, c = 20.0 / dist, f = 1.0 - dist / 100.0;
  EXPECT_EQ(glow(32, 10), std::lround((0.65 * c + 0.35) * 255.0 * f * f * f));
  // (-10, 0, 22): behind the doorway.
  EXPECT_EQ(glow(16, 3), 0);
  SceneLamp lamp = door;
  lamp.cos_inner = lamp.cos_outer = -2.0f;
  light({lamp});
  EXPECT_GT(glow(16, 3), 0);  // the same lamp without a cone lights it

  // Half a unit past a wide doorway at (0.5, 20, 20): inside the cone's
  // angle, yet not a whole unit out of the door, so unlit.
  terrain();
  surface(40, 20, 1, 21, 0, 0);
  surface(41, 20, 3, 21, 0, 0);
  SceneLamp wide = door;
  wide.x = 0.5f;
  wide.cos_outer = 0.0f;
  light({wide});
  EXPECT_EQ(glow(40, 20), 0);
  EXPECT_GT(glow(41, 20), 0);
}

TEST_F(LampLightTest, HaloDisc) {
  SceneLamp l = plain_lamp(20, 0, 20, 0.0f);
  l.halo = 4.0f;
  light({plain_lamp(900, 0, 900, 1), l});
  // Centre at screen (32, 10).
  EXPECT_EQ(glow(32, 10), 173);  // 255 (1 - 0.1768)^2
  EXPECT_EQ(glow(35, 10), 3);
  EXPECT_EQ(glow(36, 10), 0);
  EXPECT_EQ(zan::g_lamp_index_layer[at(32, 10)], 1);
  EXPECT_TRUE(zan::g_lamp_light_on);
}

TEST_F(LampLightTest, KindsMixWhereTwoLampsMeet) {
  SceneLamp near = plain_lamp(20, 40, 20, 128);
  near.kind = 2;
  SceneLamp far = plain_lamp(20, 80, 20, 100);
  far.kind = 5;
  light({near, far});
  const long a = above(40, 128), b = above(80, 100);
  ASSERT_GT(b, 0);
  EXPECT_EQ(glow(32, 10), std::min<long>(255, a + b));
  EXPECT_EQ(zan::g_lamp_index_layer[at(32, 10)], 0);
  EXPECT_EQ(zan::g_lamp_kind_layer[at(32, 10)], 5);
  EXPECT_EQ(zan::g_lamp_mix_layer[at(32, 10)], b * 255 / (a + b));
  // (90, 0, 22) is past the far lamp's reach: one kind, no mix.
  EXPECT_GT(glow(66, 28), 0);
  EXPECT_EQ(zan::g_lamp_kind_layer[at(66, 28)], 0);
  EXPECT_EQ(zan::g_lamp_mix_layer[at(66, 28)], 0);
}

TEST_F(LampLightTest, LampNumbersFromThirtyTwoAreRecordedAsThirtyOne) {
  std::vector<SceneLamp> list(32, plain_lamp(5000, 0, 5000, 1));
  list.push_back(plain_lamp(20, 64, 20, 128));
  light(list);
  EXPECT_EQ(glow(32, 10), above(64, 128));
  EXPECT_EQ(zan::g_lamp_index_layer[at(32, 10)], 31);
}

TEST_F(LampLightTest, ParallelCheckSaysTheSameEveryThreeHundred) {
  LAMP_RUN_IN_CHILD("*ParallelCheckSaysTheSameEveryThreeHundred", {"ZAN_LAMP_PAR_CHECK", "1"},
                    {"ZAN_PERSP_THREADS", "3"});
  ASSERT_GT(zan::row_pool_lanes(), 1);
  g_ship_light_map = 62;  // torch softening too
  for (int cx = 0; cx < 6; ++cx) set_height(cx, 1, 3);
  SceneLamp kinded = plain_lamp(60, 30, 60, 90);
  kinded.kind = 4;
  build_->lamps = {plain_lamp(20, 40, 20, 128), kinded};
  zan::lamp_vis_grids_step(*build_, 3);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 601; ++i) {
    build_->lamp_rebuild = 1;
    build_->lamp_and_window_light();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "lamp-par-check: the same (1 checks, 0 with a difference)\n"
            "lamp-par-check: the same (301 checks, 0 with a difference)\n"
            "lamp-par-check: the same (601 checks, 0 with a difference)\n");
  EXPECT_GT(glow(32, 10), 0);
}

// Columns along z = 64..95 shadow part of the ground from a lamp at
// (60, 40, 140); on the night ship the shadow's edge is softened.
TEST_F(LampLightTest, TorchSofteningNeverBrightensBeyondTheUnshadowedLight) {
  const SceneLamp lamp = plain_lamp(60, 40, 140, 160);
  auto run = [&](bool shadows, bool torch) {
    for (int cx = 0; cx < 4; ++cx) set_height(cx, 2, shadows ? 4 : 0);
    g_ship_light_map = torch ? 62 : -1;
    build_->lamps = {lamp};
    zan::g_lamp_vis_grids.clear();
    zan::lamp_vis_grids_step(*build_, 4);
    light({lamp});
    return g_layer_glow;
  };
  const std::vector<uint8_t> open = run(false, true), soft = run(true, true), hard = run(true, false);
  ASSERT_EQ(open, run(false, false));  // nothing to soften without shadows
  int darker = 0, softened = 0;
  for (size_t i = 0; i < open.size(); ++i) {
    ASSERT_LE(soft[i], open[i]) << i;
    darker += soft[i] < open[i];
    softened += hard[i] == 0 && soft[i] > 0;
  }
  EXPECT_GT(darker, 0);
  EXPECT_GT(softened, 0);
}

// Frames of a camera panning over the same ground: layers that move with
// the view, one pixel that changes, halos, a door cone, a ring lamp whose
// visibilities are ninths and two kinds that mix. Each frame lit from the
// kept one must equal the frame lit in full, visibility grids and all.
TEST_F(LampLightTest, APanLightsFromTheKeptFrameAsTheFullRunDoes) {
  for (int cx = 0; cx < 6; ++cx) set_height(cx, 1, 3);
  set_height(2, 3, 2);
  SceneLamp haloed = plain_lamp(20, 40, 20, 128);
  haloed.halo = 6.0f;
  SceneLamp door = plain_lamp(0, 20, 60, 100);
  door.dir_x = 1.0f;
  door.cos_inner = 0.9f;
  door.cos_outer = 0.5f;
  door.kind = 2;
  SceneLamp ring = plain_lamp(60, 30, 60, 90);
  ring.ring = 12.0f;
  ring.kind = 4;
  ring.halo = 3.5f;
  const std::vector<SceneLamp> lamps = {haloed, door, ring};
  // The view offsets of the frames: pans by a pixel or two either way.
  const int offsets[][2] = {{32, 0}, {33, 0}, {34, 1}, {33, 3}, {31, 2}, {31, 2}, {95, 2}};
  struct Frame {
    std::vector<uint8_t> glow, index, second, mix;
    bool on;
  };
  const auto run = [&](bool keep) {
    zan::lamp_detail::forget_keep();
    zan::g_lamp_vis_grids.clear();
    build_->lamps = lamps;
    zan::lamp_vis_grids_step(*build_, 3);
    std::vector<Frame> frames;
    for (size_t f = 0; f < std::size(offsets); ++f) {
      const int ox = offsets[f][0], oy = offsets[f][1];
      build_->origin_x = ox;
      build_->origin_y = oy;
      terrain();
      for (int row = 0; row < kHeight; ++row)
        for (int col = 0; col < kWidth; ++col) {
          const int u = col - ox, v = row - oy;
          if (((u * 3 + v * 5) % 11 + 11) % 11 != 0) continue;
          surface(col, row, static_cast<int16_t>(u + 4 * v), static_cast<int16_t>(4 * v - u), (u + v) & 3,
                  static_cast<uint8_t>(((u % 3) + 3) % 3 == 0 ? 1 : 0));
        }
      if (f == 2) {
        surface(40, 20, 30, 50, 9, 2);  // a pixel that does not move with the view
        for (int col = 20; col < 60; ++col)  // and surfaces that rise in place
          if (zan::g_layer_covered[at(col, 12)]) zan::g_layer_y[at(col, 12)] += 5;
      }
      zan::lamp_detail::lamp_light(*build_, keep ? zan::lamp_detail::LampRows::as_set : zan::lamp_detail::LampRows::serial);
      frames.push_back(Frame{g_layer_glow, zan::g_lamp_index_layer, zan::g_lamp_kind_layer, zan::g_lamp_mix_layer,
                             zan::g_lamp_light_on});
    }
    return frames;
  };
  const std::vector<Frame> full = run(false);
  const std::vector<Frame> kept = run(true);
  long counters[4];
  zan::lamp_detail::keep_counters(counters);
  EXPECT_EQ(counters[0], static_cast<long>(std::size(offsets)));
  EXPECT_EQ(counters[1], static_cast<long>(std::size(offsets)) - 2);  // the first and the jump of 64 columns
  for (size_t f = 0; f < full.size(); ++f) {
    EXPECT_EQ(kept[f].glow, full[f].glow) << "frame " << f;
    EXPECT_EQ(kept[f].index, full[f].index) << "frame " << f;
    EXPECT_EQ(kept[f].second, full[f].second) << "frame " << f;
    EXPECT_EQ(kept[f].mix, full[f].mix) << "frame " << f;
    EXPECT_EQ(kept[f].on, full[f].on) << "frame " << f;
  }
  // The scene is lit, mixed and has ninths somewhere, or the test shows little.
  EXPECT_TRUE(full[3].on);
  EXPECT_TRUE(std::any_of(full[3].mix.begin(), full[3].mix.end(), [](uint8_t v) { return v != 0; }));
}

TEST_F(LampLightTest, TheKeepCheckSaysTheSame) {
  LAMP_RUN_IN_CHILD("*TheKeepCheckSaysTheSame", {"ZAN_LAMP_KEEP_CHECK", "1"});
  build_->lamps = {plain_lamp(20, 40, 20, 128)};
  terrain();
  surface(40, 20, 30, 50, 9, 2);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    build_->origin_x = 32 + i;
    zan::lamp_detail::lamp_light(*build_, zan::lamp_detail::LampRows::as_set);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "lamp-keep-check: the same (1 checks, 0 with a difference)\n");
  long counters[4];
  zan::lamp_detail::keep_counters(counters);
  EXPECT_EQ(counters[2], 2);
  EXPECT_EQ(counters[3], 0);
}

TEST_F(LampLightTest, GlowPassLightsOnlyWithoutAModelGrid) {
  build_->lamps = {plain_lamp(20, 64, 20, 128)};
  build_->lamp_rebuild = 1;
  zan::ModelLightGrid model;
  zan::g_model_light_grid = &model;
  build_->glow_pass();
  EXPECT_TRUE(g_layer_glow.empty());
  zan::g_model_light_grid = nullptr;
  build_->glow_pass();
  ASSERT_EQ(g_layer_glow.size(), static_cast<size_t>(kWidth * kHeight));
  EXPECT_EQ(glow(32, 10), above(64, 128));
}

}  // namespace
}  // namespace lamp_test
