// The places of a frame's pixels: the scene layers, the ground under lifted
// blocks, the spread into holes, the card mask and the mean view height.
#include <gtest/gtest.h>

#include <vector>

#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"

namespace {

using namespace zan;
using scene_test::ScenePixelsBuilder;

struct Placed {
  ScenePixels scene{};
  WarpFrame frame{};
};

void place(const ScenePixelsBuilder& b, Placed& p) {
  set_scene_pixels_defaults(p.scene);
  b.record(p.scene);
  p.frame = WarpFrame{};
  p.frame.scene = &p.scene;
  p.frame.codes = b.codes.data();
  p.frame.rgb = nullptr;
  p.frame.width = b.w;
  p.frame.height = b.h;
  p.frame.pixel_count = static_cast<uint64_t>(b.w) * b.h;
  p.frame.lift = p.scene.lift;
  p.frame.view_x = b.view_x;
  p.frame.view_y = b.view_y;
  p.frame.view_w = b.view_w;
  p.frame.view_h = b.view_h;
  warp_places(p.frame);
}

TEST(WarpPlaces, HolesTakeTheNearestSurfaceUpToThreePixels) {
  // One row: floor at columns 0..3, then BG0 holes (code 0x50) at 4..11.
  ScenePixelsBuilder b(12, 1);
  b.floor(0, 0, 4, 1, 100, 16);
  for (int x = 4; x < 12; ++x) b.codes[b.at(x, 0)] = 0x50;
  Placed p;
  place(b, p);
  const WarpFrame& f = p.frame;
  // The last floor pixel (depth 106) seeds: columns 4, 5, 6 take it.
  for (int x = 4; x <= 6; ++x) {
    EXPECT_EQ(f.place_surface[x], 1) << x;
    EXPECT_EQ(f.place_xz[x], 106) << x;
    EXPECT_EQ(f.place_y[x], 16) << x;
  }
  // Four steps away stays without a place.
  EXPECT_EQ(f.place_surface[7], 0);
  EXPECT_TRUE(warp_places_card_mask().empty());
}

TEST(WarpPlaces, OnlyLowLayerPixelsAreHoles) {
  struct Case {
    uint8_t code;
    uint8_t surface_after;
  } cases[] = {
      {0x51, 1},  // BG1 on top: a hole
      {0x50, 1},  // BG0 on top: a hole
      {0x52, 0},  // BG2: no hole
      {0x55, 0},  // backdrop: no hole
      {0xFF, 0},  // no code never makes a hole
  };
  for (const Case& c : cases) {
    ScenePixelsBuilder b(3, 1);
    b.floor(0, 0, 1, 1, 100, 16);
    b.codes[1] = c.code;
    Placed p;
    place(b, p);
    EXPECT_EQ(p.frame.place_surface[1], c.surface_after) << int(c.code);
  }
}

TEST(WarpPlaces, NoCodeDropsTheSurfaceOnlyInAFrameWiderThanItsView) {
  for (const bool wider : {false, true}) {
    ScenePixelsBuilder b(6, 2);
    b.floor(0, 0, 6, 2, 100, 16);
    b.codes[b.at(2, 1)] = 0xFF;
    if (wider) b.view(1, 0, 4, 2);
    Placed p;
    place(b, p);
    EXPECT_EQ(p.frame.place_surface[b.at(2, 1)], wider ? 0 : 1) << wider;
  }
}

TEST(WarpPlaces, LiftedPixelsTakeTheGroundAndPropsAndWallsMakeTheCardMask) {
  ScenePixelsBuilder b(64, 40);
  b.floor(0, 0, 64, 40, 100, 16);
  b.lifted_block(10, 5, 20, 15, 400, 48);                    // a unit body
  b.lifted_block(30, 5, 36, 15, 420, 48, /*prop=*/true);     // a prop
  b.lifted_block(40, 5, 44, 15, 440, 48, false, /*wall=*/true);
  Placed p;
  place(b, p);
  const WarpFrame& f = p.frame;
  const size_t body = b.at(12, 8);
  EXPECT_EQ(f.place_xz[body], 100 + 4 * 8 + 2 * 12);  // the floor's depth there
  EXPECT_EQ(f.place_y[body], 16);
  EXPECT_EQ(f.place_surface[body], 1);
  const std::vector<uint8_t>& mask = warp_places_card_mask();
  ASSERT_EQ(mask.size(), static_cast<size_t>(64 * 40));
  EXPECT_EQ(mask[body], 0);
  EXPECT_EQ(mask[b.at(32, 8)], 1);
  EXPECT_EQ(mask[b.at(41, 8)], 1);
  EXPECT_EQ(mask[b.at(50, 8)], 0);
}

TEST(WarpPlaces, LiftedHolesFollowTheLayerBelowAndSkipModelPixels) {
  // A lifted pixel whose ground has no surface: a hole when the layer below
  // the top is 0 or 1 (pixel_layers below 32), not over a model pixel.
  ScenePixelsBuilder b(8, 1);
  b.floor(0, 0, 2, 1, 100, 16);
  b.lifted_block(2, 0, 5, 1, 300, 16);
  b.ground_surface[2] = b.ground_surface[3] = b.ground_surface[4] = 0;
  b.pixel_layers.assign(8, 0x55);
  b.pixel_layers[2] = 0x14;  // sprite over BG1
  b.pixel_layers[3] = 0x24;  // sprite over BG2: no hole
  b.pixel_layers[4] = 0x14;
  std::vector<uint8_t> model(8, 0);
  model[4] = 3;
  Placed p;
  set_scene_pixels_defaults(p.scene);
  b.record(p.scene);
  p.scene.model_code = model.data();
  p.frame = WarpFrame{};
  p.frame.scene = &p.scene;
  p.frame.codes = b.codes.data();
  p.frame.width = 8;
  p.frame.height = 1;
  p.frame.pixel_count = 8;
  p.frame.lift = p.scene.lift;
  p.frame.view_w = 8;
  p.frame.view_h = 1;
  warp_places(p.frame);
  EXPECT_EQ(p.frame.place_surface[2], 1);
  EXPECT_EQ(p.frame.place_xz[2], 102);
  EXPECT_EQ(p.frame.place_surface[3], 0);
  EXPECT_EQ(p.frame.place_surface[4], 0);
}

TEST(WarpPlaces, TheMeanHeightCountsPlacedViewPixelsOnly) {
  ScenePixelsBuilder b(10, 4);
  b.floor(0, 0, 10, 1, 100, 40);  // row 0, outside the view
  b.floor(0, 2, 4, 3, 100, 10);
  b.floor(4, 2, 6, 3, 100, 20);
  b.view(0, 1, 10, 3);
  Placed p;
  place(b, p);
  EXPECT_FLOAT_EQ(place_mean_height(p.frame), (4 * 10 + 2 * 20) / 6.0f);
  ScenePixelsBuilder empty(10, 4);
  place(empty, p);
  EXPECT_EQ(place_mean_height(p.frame), 0.0f);
}

TEST(WarpPlaces, TheReferenceHeightMovesFivePercentOnceTheGapReachesTheHold) {
  warp_camera_detail::reset_for_tests();
  EXPECT_FLOAT_EQ(hold_reference_height(20.0f), 20.0f);  // first frame: the mean
  EXPECT_FLOAT_EQ(hold_reference_height(20.4f), 20.0f);
  EXPECT_FLOAT_EQ(hold_reference_height(20.5f), 20.025f);  // at the hold it moves
  warp_camera_detail::reset_for_tests();
  hold_reference_height(10.0f);
  // A view without places (mean 0) pulls it 5 % a frame toward 0.
  EXPECT_FLOAT_EQ(hold_reference_height(0.0f), 9.5f);
  EXPECT_FLOAT_EQ(hold_reference_height(0.0f), 9.025f);
  warp_camera_detail::reset_for_tests();
}

}  // namespace
