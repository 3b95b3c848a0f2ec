// The ice sprite mask: 8x8 ice sprites, their two x readings and the
// screen's repeats in a wide frame.
#include <gtest/gtest.h>

#include "oam_fixture.h"
#include "zan/lift/scene_lift.h"

namespace zan {
namespace {

using oam_test::OamScene;
using oam_test::Sprite;

bool marked(const OamScene& s, int column, int row) { return g_layer_ice_sprite[s.at(column, row)] != 0; }

TEST(IceSprites, IceTilesAreThe356To360Range) {
  for (const int tile : {355, 356, 360, 361})
    EXPECT_EQ(is_ice_sprite_tile(static_cast<uint16_t>(0x0C00 | tile)), tile >= 356 && tile <= 360);
}

TEST(IceSprites, WrappedPositionsAreTriedBothWays) {
  OamScene scene(480, 320, 120, 80);
  scene.add(0, Sprite{20, 200, 0, 0, 356});  // y 200 is -56
  scene.add(1, Sprite{500, 10, 0, 0, 357});  // x 500 is also -12
  scene.add(2, Sprite{60, 60, 0, 1, 358});   // 16x16: no
  Sprite affine{80, 60, 0, 0, 359};
  scene.add(3, affine);
  OamScene::put16(g_frame_capture.blocks[2], 3 * 8, oam_test::attr0_of(affine) | 0x0100);
  mark_ice_sprite_pixels(scene.codes.data(), scene.W, scene.H, scene.bx, scene.by);
  ASSERT_EQ(g_layer_ice_sprite.size(), scene.codes.size());
  EXPECT_TRUE(marked(scene, 140, 24));
  EXPECT_TRUE(marked(scene, 147, 31));
  EXPECT_FALSE(marked(scene, 140, 32));
  EXPECT_TRUE(marked(scene, 108, 90));
  EXPECT_FALSE(marked(scene, 180, 140));
  EXPECT_FALSE(marked(scene, 200, 140));
}

TEST(IceSprites, WideFramesRepeatTheScreen) {
  OamScene scene(480, 160, 120, 0);
  scene.add(0, Sprite{10, 100, 0, 0, 356, 1, 0, true});
  // Texel column 7 is transparent; flipped, it shows at the left edge.
  for (int r = 0; r < 8; ++r) g_frame_capture.blocks[3][356 * 32 + r * 4 + 3] = 0x01;
  scene.codes[scene.at(131, 101)] = 0x42;  // a taken-over BG2 over the sprite layer
  g_frame_capture.layer_mask = 4;
  scene.codes[scene.at(132, 101)] = 0x41;  // BG1 not taken over hides the sprite
  mark_ice_sprite_pixels(scene.codes.data(), scene.W, scene.H, scene.bx, scene.by);
  EXPECT_FALSE(marked(scene, 130, 100));
  EXPECT_TRUE(marked(scene, 137, 100));
  EXPECT_TRUE(marked(scene, 131, 101));
  EXPECT_FALSE(marked(scene, 132, 101));
  EXPECT_FALSE(marked(scene, 370, 20));  // repeat (1, 0): 240 right, 80 up
  EXPECT_TRUE(marked(scene, 371, 20));
  EXPECT_TRUE(marked(scene, 377, 27));
  EXPECT_FALSE(marked(scene, 378, 20));
}

TEST(IceSprites, WithoutVideoBlocksTheMaskIsAllZeros) {
  OamScene scene(100, 50);
  scene.add(0, Sprite{10, 10, 0, 0, 356});
  g_frame_capture.video_valid = 0;
  g_layer_ice_sprite.assign(7, 1);
  mark_ice_sprite_pixels(scene.codes.data(), scene.W, scene.H, 0, 0);
  EXPECT_EQ(g_layer_ice_sprite, std::vector<uint8_t>(100 * 50, 0));
}

}  // namespace
}  // namespace zan
