// The per-map look: presets and switches, the exact distance transform, the
// edge weights, and the mask composed from a small map of known cells.
#include "zan/scene/map_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../capture/scene_fixture.h"

namespace zan {
namespace {

#define RUN_IN_CHILD(filter, ...)                                  \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

using map_look_detail::look_for;

TEST(MapLook, Presets) {
  RUN_IN_CHILD("MapLook.Presets", {"ZAN_EDGE_FADE", nullptr}, {"ZAN_SKY", nullptr}, {"ZAN_SKY_DESAT", nullptr},
               {"ZAN_EDGE_FADE_ROUND", nullptr});
  struct Case {
    int map, sky;
    float desat;
    int fade;
    float mode;
  };
  const Case cases[] = {{63, 3, 0.0f, 32, -1.0f}, {64, 3, 0.0f, 32, 1.0f}, {89, 2, 0.35f, 32, -1.0f},
                        {93, 4, 0.0f, 32, -1.0f}, {98, 2, 0.0f, 0, -1.0f},  {12, 0, 0.0f, -1, -1.0f}};
  for (const Case& c : cases) {
    const auto look = look_for(c.map);
    EXPECT_EQ(look.sky_preset, c.sky) << c.map;
    EXPECT_FLOAT_EQ(look.sky_desat, c.desat) << c.map;
    EXPECT_EQ(look.fade_width, c.fade) << c.map;
    EXPECT_FLOAT_EQ(look.oval_mode, c.mode) << c.map;
  }
  EXPECT_FLOAT_EQ(look_for(64).oval_scale, 1.05f);
  EXPECT_FLOAT_EQ(look_for(64).oval_fade, 120.0f);
}

TEST(MapLook, FadeZeroTurnsItOffEverywhere) {
  RUN_IN_CHILD("MapLook.FadeZeroTurnsItOffEverywhere", {"ZAN_EDGE_FADE", "0"});
  for (int map : {63, 64, 89, 93, 98, 12}) EXPECT_EQ(look_for(map).fade_width, 0) << map;
}

TEST(MapLook, FadeSixteenAndSkySwitches) {
  RUN_IN_CHILD("MapLook.FadeSixteenAndSkySwitches", {"ZAN_EDGE_FADE", "16"}, {"ZAN_SKY", "9"}, {"ZAN_SKY_DESAT", "2"});
  EXPECT_EQ(look_for(98).fade_width, 16);
  EXPECT_EQ(look_for(12).fade_width, 16);
  EXPECT_EQ(look_for(12).sky_preset, 4);
  EXPECT_FLOAT_EQ(look_for(89).sky_desat, 1.0f);
}

TEST(MapLook, SkyBelowZeroClamps) {
  RUN_IN_CHILD("MapLook.SkyBelowZeroClamps", {"ZAN_SKY", "-3"});
  EXPECT_EQ(look_for(93).sky_preset, 0);
}

TEST(MapLook, EdgeWeights) {
  EXPECT_EQ(map_look_detail::edge_weight(0.0, 32, false), 0);
  EXPECT_EQ(map_look_detail::edge_weight(0.0, 32, true), 255);
  EXPECT_EQ(map_look_detail::edge_weight(1.0, 32, false), 0);  // d = 0.5: a = 1/64
  EXPECT_EQ(map_look_detail::edge_weight(32.5 * 32.5, 32, false), 255);
  // Half way: a = 0.5 gives 127.5, rounded away from zero.
  EXPECT_EQ(map_look_detail::edge_weight(16.5 * 16.5, 32, false), 128);
}

TEST(MapLook, TransformMatchesBruteForce) {
  std::mt19937 random(77);
  for (int trial = 0; trial < 40; ++trial) {
    const int w = 1 + static_cast<int>(random() % 12), h = 1 + static_cast<int>(random() % 12);
    std::vector<uint8_t> inside(static_cast<size_t>(w * h));
    for (auto& cell : inside) cell = random() % 4 != 0;
    inside[random() % inside.size()] = 0;  // at least one outside pixel
    std::vector<double> got(inside.size());
    map_look_detail::squared_distance(inside.data(), w, h, got.data());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        double best = 1e18;
        for (int v = 0; v < h; ++v) {
          for (int u = 0; u < w; ++u) {
            if (!inside[v * w + u]) best = std::min(best, double((x - u) * (x - u) + (y - v) * (y - v)));
          }
        }
        ASSERT_DOUBLE_EQ(got[y * w + x], best) << trial << " at " << x << "," << y;
      }
    }
  }
}

// A map whose known cells are columns 2..9 and rows 1..6; layer 0's origin
// at map pixel (0, 0) with BG0 scroll (0, 0).
class MapLookMask : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    map_look_detail::reset_for_tests();
    FrameCapture& c = g_frame_capture;
    c.map_cells_ok = 1;
    c.regs_valid = 1;
    c.map_cells.rows = 10;
    std::memset(c.map_cells.known, 0, sizeof c.map_cells.known);
    for (int r = 1; r <= 6; ++r) {
      for (int col = 2; col <= 9; ++col) c.map_cells.known[r][col] = 1;
    }
    std::memset(c.map_cells.origin, 0, sizeof c.map_cells.origin);
  }
  void TearDown() override { scene_test::reset_scene_state(); }
  uint8_t at(int x, int y) { return g_edge_fade_mask[static_cast<size_t>(y) * 240 + x]; }
};

TEST_F(MapLookMask, FadesTowardsTheKnownCellsEdge) {
  RUN_IN_CHILD("MapLookMask.FadesTowardsTheKnownCellsEdge", {"ZAN_EDGE_FADE", "8"});
  apply_map_look(240, 160, 0, 0, 12);
  ASSERT_TRUE(g_edge_fade_on);
  ASSERT_EQ(g_edge_fade_mask.size(), 240u * 160u);
  EXPECT_EQ(at(5, 20), 0);     // column 0: unknown
  // First known column, its edge pixel: d = 0.5, a = 1/16,
  // 255 x a x a x (3 - 2a) = 2.86.
  EXPECT_EQ(at(16, 20), 3);
  EXPECT_EQ(at(40, 28), 255);  // deep inside
  EXPECT_EQ(at(100, 100), 0);  // beyond the table
  EXPECT_GT(at(20, 28), 0);
  EXPECT_LT(at(20, 28), 255);
}

TEST_F(MapLookMask, ScrollShiftsTheMaskAndKeepsTheTable) {
  RUN_IN_CHILD("MapLookMask.ScrollShiftsTheMaskAndKeepsTheTable", {"ZAN_EDGE_FADE", "8"});
  g_frame_capture.bg0_scroll[0] = 255;
  g_frame_capture.map_cells.origin[2] = 255;  // layer 0 verified at scroll 255
  apply_map_look(240, 160, 0, 0, 12);
  const std::vector<uint8_t> before = g_edge_fade_mask;
  // Scroll wraps 255 -> 0: one pixel further right on the map.
  g_frame_capture.bg0_scroll[0] = 0;
  apply_map_look(240, 160, 0, 0, 12);
  for (int y = 0; y < 160; y += 7) {
    for (int x = 0; x < 239; ++x) ASSERT_EQ(g_edge_fade_mask[y * 240 + x], before[y * 240 + x + 1]) << x << "," << y;
  }
}

TEST_F(MapLookMask, FadeZeroOnMap64DrawsNothing) {
  RUN_IN_CHILD("MapLookMask.FadeZeroOnMap64DrawsNothing", {"ZAN_EDGE_FADE", "0"}, {"ZAN_EDGE_FADE_ROUND", nullptr});
  apply_map_look(240, 160, 0, 0, 64);
  EXPECT_FALSE(g_edge_fade_on);
}

TEST_F(MapLookMask, EllipseOfMap64Defaults) {
  RUN_IN_CHILD("MapLookMask.EllipseOfMap64Defaults", {"ZAN_EDGE_FADE", nullptr}, {"ZAN_EDGE_FADE_ROUND", nullptr});
  apply_map_look(240, 160, 0, 0, 64);
  ASSERT_TRUE(g_edge_fade_on);
  // Ellipse centre (48, 28), half axes 33.6 x 25.2: a known corner cell
  // lies outside it, 0 there.
  EXPECT_EQ(at(17, 9), 0);
  // The centre is 25 pixels in from the rim, far short of the 120-pixel fade.
  EXPECT_GT(at(48, 28), 0);
  EXPECT_LT(at(48, 28), 255);
}

TEST_F(MapLookMask, NoKnownCellLeavesTheFadeOff) {
  RUN_IN_CHILD("MapLookMask.NoKnownCellLeavesTheFadeOff", {"ZAN_EDGE_FADE", "8"});
  std::memset(g_frame_capture.map_cells.known, 0, sizeof g_frame_capture.map_cells.known);
  apply_map_look(240, 160, 0, 0, 63);
  EXPECT_FALSE(g_edge_fade_on);
  EXPECT_EQ(g_sky_preset, 3);
}

}  // namespace
}  // namespace zan
