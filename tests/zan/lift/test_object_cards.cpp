// Scene-object cards: tiles laid on map 67's card plane or put on the
// ground, which objects are carded, the decal mask and map 3's front rule.
#include "zan/lift/object_cards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lift_fixture.h"
#include "zan/lift/window_rooms.h"

namespace zan {
namespace {

using lift_test::EnvGuard;
using lift_test::LiftScene;

class ObjectCards : public ::testing::Test {
 protected:
  void SetUp() override {
    s.set_map(67);
    g_card_window_mask = WindowMask{};
    for (uint8_t& c : carded) c = 0;
  }
  void cards() {
    scene_object_cards(s.W, s.H, s.box_x, s.box_y, s.origin_x, s.origin_y, s.units.data(),
                       static_cast<int>(s.units.size()), g_frame_capture.blocks[3].data(), carded, &rule);
  }
  // OBJ tile `tile` transparent but for its top-left texel.
  static void one_texel(int tile) {
    std::vector<uint8_t>& tiles = g_frame_capture.blocks[3];
    for (int i = 0; i < 32; ++i) tiles[static_cast<size_t>(32 * tile + i)] = 0;
    tiles[static_cast<size_t>(32 * tile)] = 0x01;
  }
  LiftScene s;
  uint8_t carded[kSceneUnits];
  uint32_t rule = 0;
};

TEST_F(ObjectCards, MapSixtySevenLaysItsLowTilesOnThePlane) {
  s.unit(64, 0, 64, 111);  // the card object
  s.unit(32, 0, 32);       // a unit
  s.part(40, 20, 8, 8, 0, 100);   // G
  s.part(60, 20, 8, 8, 0, 123);   // G + 23: still on the plane
  s.part(80, 20, 8, 8, 0, 124);   // G + 24: on the ground
  s.part(100, 20, 8, 8, 1, 163);  // G + 63: taken from the unit, ground
  s.part(120, 20, 8, 8, 1, 164);  // G + 64: stays the unit's sprite
  for (const int x : {80, 100, 120}) g_layer_xz[s.at(x, 20)] = 777;
  cards();
  EXPECT_EQ(carded[0], 1);
  EXPECT_EQ(carded[1], 0);
  ASSERT_TRUE(g_card_pixels_present);
  // On the plane x = 90: depth code 2 x 90 - 2 x column, height from the row.
  struct Pixel {
    int x, y;
    int32_t xz, height;
  };
  const Pixel plane[] = {{40, 20, 100, 10}, {47, 27, 86, -11}, {60, 20, 60, -10}};
  for (const Pixel& p : plane) {
    SCOPED_TRACE(p.x);
    const size_t i = s.at(p.x, p.y);
    EXPECT_EQ(g_layer_surface[i], 2);
    EXPECT_EQ(g_layer_xz[i], p.xz);
    EXPECT_EQ(g_layer_y[i], p.height);
    EXPECT_EQ(g_layer_card[i], 1);
    EXPECT_EQ(g_layer_sprite[i], 0);
  }
  for (const int x : {80, 100}) {
    SCOPED_TRACE(x);
    const size_t i = s.at(x, 20);
    EXPECT_EQ(g_layer_xz[i], 100);
    EXPECT_EQ(g_layer_surface[i], 1);
    EXPECT_EQ(g_layer_card[i], 1);
  }
  EXPECT_EQ(g_oam_parts[3].owner, 0);
  EXPECT_EQ(g_oam_parts[4].owner, 1);
  EXPECT_EQ(g_layer_xz[s.at(120, 20)], 777);
  EXPECT_EQ(g_layer_card[s.at(120, 20)], 0);
  EXPECT_EQ(g_layer_sprite[s.at(120, 20)], 1);
  EXPECT_EQ(rule, 0u);  // no window light on this map
}

TEST_F(ObjectCards, LateAloftAndSwitchedOffObjectsAreNotCarded) {
  for (int k = 0; k < 27; ++k) s.unit(32 * k, 0, 0, k == 3 || k == 26 || k == 5 ? 111 : -1);
  g_unit_aloft[3] = 1;
  s.part(40, 20, 8, 8, 26, 100);
  s.part(60, 20, 8, 8, 3, 100);
  cards();
  for (int k = 0; k < kSceneUnits; ++k) EXPECT_EQ(carded[k], k == 5 ? 1 : 0) << k;
  EXPECT_FALSE(g_card_pixels_present);
  EXPECT_EQ(g_layer_surface[s.at(40, 20)], 1);
  EXPECT_EQ(g_oam_parts[0].owner, 26);
  EnvGuard off("ZAN_SCENE_OBJECT_CARD");
  carded[5] = 0;
  cards();
  EXPECT_EQ(carded[5], 0);
}

TEST_F(ObjectCards, TheLaterDecalMaskStays) {
  s.unit(64, 0, 64, 111);
  s.unit(96, 0, 64, 111);
  s.unit(128, 0, 64, 111);
  one_texel(100);
  one_texel(200);
  std::vector<uint8_t>& tiles = g_frame_capture.blocks[3];
  for (int i = 0; i < 32; ++i) tiles[static_cast<size_t>(32 * 300 + i)] = 0;
  s.part(40, 20, 8, 8, 0, 100);  // point (z 10, y 10)
  s.part(50, 30, 8, 8, 1, 200);  // point (z -10, y -20)
  s.part(70, 30, 8, 8, 2, 300);  // no opaque texel: no point
  cards();
  const WindowMask& m = g_card_window_mask;
  EXPECT_EQ(m.map, 67);
  EXPECT_EQ(m.plane, 90.0f);
  EXPECT_EQ(m.origin_u, -12);
  EXPECT_EQ(m.origin_y, -22);
  ASSERT_EQ(m.width, 5);
  ASSERT_EQ(m.height, 5);
  std::vector<uint8_t> cells(25, 0);
  cells[0] = cells[1] = cells[5] = cells[6] = 1;
  EXPECT_EQ(m.cells, cells);
  uint32_t hash = 0x811c9dc5u;
  for (const uint8_t v : cells) hash = (hash ^ v) * 16777619u;
  hash = (hash ^ static_cast<uint32_t>(-12 * 131 - 22)) * 16777619u;
  EXPECT_EQ(m.hash, hash);
}

TEST_F(ObjectCards, OnMapThreeOnlyUnitsInFrontKeepTheirPixelsOverTheCard) {
  s.set_map(3);
  for (const bool in_front : {true, false}) {
    SCOPED_TRACE(in_front);
    s.units.clear();
    g_blob_count = 0;
    s.unit(in_front ? 200 : 60, 0, 100);  // x + z 300 or 160
    s.unit(100, 0, 100, 112);              // the card, x + z 200
    s.part(44, 24, 8, 8, 0);
    s.part(40, 20, 16, 16, 1);  // over the unit's sprite
    s.lift(1);
    EXPECT_EQ(g_card_front_xz, 200);
    ASSERT_EQ(g_layer_card.size(), s.N);
    EXPECT_EQ(g_layer_card[s.at(44, 24)], 2);
    ASSERT_EQ(g_scene_blocks.size(), 1u);  // the card is no body
    EXPECT_EQ(s.atlas_used(0, 0, 0), in_front ? 1 : 0);
  }
}

}  // namespace
}  // namespace zan
