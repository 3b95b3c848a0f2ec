// Flame and smoke cards found in the captured map cells (the scene of
// flame_scene.h).
#include <gtest/gtest.h>

#include <string>

#include "flame_scene.h"

namespace {

using lift_test::EnvGuard;
using lift_test::FlameScene;
using lift_test::PropWallScene;

TEST(FlameCards, AMovedCameraOrAnUnalignedGridMakesNoCard) {
  struct Case {
    int scroll_lead, origin_x;
  };
  for (const Case& k : {Case{17, 16}, Case{-17, 16}, Case{0, 17}, Case{0, 20}}) {
    SCOPED_TRACE(testing::Message() << k.scroll_lead << " " << k.origin_x);
    FlameScene s(98);
    s.flame(10, 5);
    zan::g_frame_capture.view_scroll[0] += k.scroll_lead;
    s.origin_x = k.origin_x;
    s.cards();
    EXPECT_TRUE(zan::g_layer_flame.empty());
    EXPECT_EQ(zan::g_flame_card_x.size(), 3u);  // untouched
  }
  // The same scene with a 16-pixel lead still has its card.
  FlameScene s(98);
  s.flame(10, 5);
  zan::g_frame_capture.view_scroll[0] += 16;
  s.cards();
  EXPECT_EQ(zan::g_flame_card_x.size(), 1u);
}

TEST(FlameCards, ASingleFlameTileGivesAFourByFourCardOnTheGridsParity) {
  struct Case {
    int column, origin_x, window;
  };
  // Even parity with origin x 16, odd with 24.
  for (const Case& k : {Case{5, 16, 2}, Case{6, 16, 4}, Case{5, 24, 3}, Case{1, 16, -2}}) {
    SCOPED_TRACE(k.column);
    FlameScene s(98);
    s.origin_x = k.origin_x;
    s.flame(10, k.column);
    s.cards();
    const std::vector<zan::FlameGroup>& g = zan::flame_card_groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].col, k.window);
    EXPECT_EQ(g[0].row, 10);
    EXPECT_EQ(g[0].top_row, 7);
    EXPECT_FLOAT_EQ(zan::g_flame_card_x[0], 8.0f * (k.window + 2));
    EXPECT_FLOAT_EQ(zan::g_flame_card_top[0], 56.0f);
  }
}

TEST(FlameCards, ACardTakesItsDepthFromTheMatchingCellAndMarksItsPixels) {
  // Card centre X = 32, so d = 1: cells (s/2, (s-2)/2); with flat cells
  // the match is s = r + 2 = 12, cell (6, 5).
  FlameScene s(98);
  s.flame(10, 5);
  s.flame(9, 4);
  s.cards();
  const std::vector<zan::FlameGroup>& g = zan::flame_card_groups();
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].has_depth, 1);
  EXPECT_EQ(g[0].xz, 384);
  EXPECT_EQ(g[0].height, 0);
  ASSERT_EQ(zan::g_layer_flame.size(), s.N);
  for (const auto& [x, y] : {std::pair{40, 80}, std::pair{47, 87}, std::pair{32, 72}}) {
    const size_t i = s.at(x, y);
    EXPECT_EQ(zan::g_layer_flame[i], 1);
    EXPECT_EQ(zan::g_layer_xz[i], 384);
    EXPECT_EQ(zan::g_layer_surface[i], 2);
    EXPECT_EQ(zan::g_layer_prop[i], 0);
    EXPECT_EQ(static_cast<int32_t>(zan::g_layer_prop_id[i]), -2);
  }
  EXPECT_EQ(zan::g_layer_flame[s.at(48, 80)], 0);
  // a = 32 - 16: the world point (384 + 32) / 2, 0, (384 - 32) / 2.
  ASSERT_EQ(zan::g_flame_points.size(), 1u);
  EXPECT_FLOAT_EQ(zan::g_flame_points[0][0], 208.0f);
  EXPECT_FLOAT_EQ(zan::g_flame_points[0][2], 176.0f);

  // A raised cell on the same column matches first (far to near).
  FlameScene t(98);
  t.flame(10, 5);
  t.height(10, 9, 8);  // s = 20, h 8: 20 - 8 = 12
  t.cards();
  ASSERT_EQ(zan::flame_card_groups().size(), 1u);
  EXPECT_EQ(zan::flame_card_groups()[0].xz, 640);
  EXPECT_EQ(zan::flame_card_groups()[0].height, 128);
}

TEST(FlameCards, ACardWithoutDepthMarksNothingButKeepsItsNumber) {
  EnvGuard trace("ZAN_FLAME_TRACE");
  FlameScene s(98);
  s.flame(20, 5);  // card 0: r = 20, s = 22 matches
  s.flame(11, 5);  // card 1: r = 11 needs an odd s: no cell
  testing::internal::CaptureStderr();
  s.cards();
  const std::string log = testing::internal::GetCapturedStderr();
  const std::vector<zan::FlameGroup>& g = zan::flame_card_groups();
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].has_depth, 1);
  EXPECT_EQ(g[1].has_depth, 0);
  ASSERT_EQ(zan::g_flame_card_x.size(), 2u);
  EXPECT_FLOAT_EQ(zan::g_flame_card_top[1], 64.0f);
  EXPECT_EQ(zan::g_layer_flame[s.at(42, 90)], 0);
  EXPECT_EQ(static_cast<int32_t>(zan::g_layer_prop_id[s.at(42, 90)]), -1);
  EXPECT_EQ(zan::g_layer_flame[s.at(42, 162)], 1);
  EXPECT_EQ(zan::g_flame_points.size(), 1u);
  EXPECT_EQ(log,
            "flame block r11 c2 (32 px tall at 32,96): NO CELL xz 0 y 0\n"
            "flame block r20 c2 (32 px tall at 32,168): cell xz 704 y 0\n");
}

TEST(FlameCards, SmokeColumnsMakeTallCards) {
  // Map 100 has smoke; a card's X must lie on the 16-pixel grid to search.
  FlameScene s(100);
  for (int r = 2; r <= 6; ++r) {
    s.flame(r, 10);
    s.flame(r, 11);
  }
  s.flame(8, 0);
  s.cards();
  const std::vector<zan::FlameGroup>& g = zan::flame_card_groups();
  ASSERT_EQ(g.size(), 2u);
  // Visited bottom first: the lone tile at row 8, then the column.
  EXPECT_EQ(g[0].row, 8);
  EXPECT_EQ(g[0].col, -2);
  EXPECT_FLOAT_EQ(zan::g_flame_card_x[0], 0.0f);
  EXPECT_EQ(g[1].row, 6);
  EXPECT_EQ(g[1].top_row, 2);
  EXPECT_EQ(g[1].col, 9);
  EXPECT_FLOAT_EQ(zan::g_flame_card_x[1], 88.0f);
  EXPECT_FLOAT_EQ(zan::g_flame_card_top[1], 16.0f);
  // X = 88: 88 - 16 = 72 is not on the 16 grid: no cell search, and the
  // fallback pixel (88, 55) is covered ground.
  EXPECT_EQ(g[1].has_depth, 1);
  EXPECT_EQ(g[1].xz, 100);
  EXPECT_EQ(zan::g_layer_flame[s.at(80, 20)], 2);
  EXPECT_EQ(zan::g_layer_flame[s.at(95, 50)], 2);
  EXPECT_EQ(zan::g_layer_flame[s.at(96, 50)], 0);
  EXPECT_TRUE(zan::g_flame_points.empty());
}

TEST(FlameCards, TheCellHeightsAreReadAtThisProgramsOffset) {
  static_assert(!zan::rel::kJapanese, "linked with the USA game layer");
  lift_test::check_flame_height_offset(0x16441, 0x163C1);
}

}  // namespace
