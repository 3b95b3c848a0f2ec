// Vapour cards on a hand-made frame: a fire actor's flame and its rows below
// the foot, waterfall mist from a falls grid with its fade pairs and its
// ground fade, rising smoke's alpha cap, and the store's reuse and ageing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/waterfall_cards.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/mesh.h"
#include "zan/warp/vapour_cards.h"

namespace {

using namespace zan;

constexpr int32_t kW = 64, kH = 48, kAtlasW = 128;

class VapourCards : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    g_vapour_cache.clear();
    g_cell_corner_alpha.clear();
    set_scene_pixels_defaults(s);
    s.w = kW;
    s.h = kH;
    s.serial = 200;
    atlas.assign(kAtlasW * 32 * 3, 0);
    s.block_atlas = atlas.data();
    s.block_atlas_width = kAtlasW;
    s.block_atlas_height = 32;
    s.block_atlas_columns = 4;
  }
  // One grid of even mist over the whole frame.
  void even_mist(float alpha, float brightness) {
    for (FallGrid& g : grids) {
      g.x0 = g.y0 = 0;
      g.columns = kW / 2 + 2;
      g.rows = kH / 2 + 2;
      g.cells.assign(static_cast<size_t>(g.columns) * g.rows, {alpha, brightness});
    }
    s.falls_record = grids.data();
  }
  static SceneBlock block(int32_t kind, int32_t x, int32_t y, int32_t w, int32_t h) {
    SceneBlock b{};
    b.kind = kind;
    b.x = x, b.y = y, b.w = w, b.h = h;
    b.slot = 1;
    return b;
  }
  const uint8_t* pixel(int32_t i, int32_t j) const { return &atlas[(static_cast<size_t>(j) * kAtlasW + 32 + i) * 3]; }
  uint8_t alpha(int32_t i, int32_t j) const { return g_cell_corner_alpha[kCellCorners + j * 33 + i]; }
  int max_alpha() const {
    return *std::max_element(g_cell_corner_alpha.begin() + kCellCorners, g_cell_corner_alpha.begin() + 2 * kCellCorners);
  }
  ScenePixels s;
  std::vector<uint8_t> atlas;
  std::array<FallGrid, 12> grids;
};

TEST_F(VapourCards, AFireActorBurnsAboveItsFootAndPaintsNothingBelowIt) {
  SceneBlock b = block(1, 10, 8, 16, 24);
  b.flame_x = 18.0f;
  b.flame_y = 8.0f;
  b.base_row = 32.0f;  // foot at the card's bottom: the flame rises over it
  paint_vapour_card(s, b, 1, 0, 0.5f);
  ASSERT_GE(g_cell_corner_alpha.size(), static_cast<size_t>(2 * kCellCorners));
  EXPECT_GT(max_alpha(), 200);
  EXPECT_EQ(alpha(0, 0), 0);  // far off the flame's axis
  // The same actor with every row below its foot.
  g_vapour_cache.clear();
  b.base_row = 0.0f;
  std::fill(atlas.begin(), atlas.end(), 99);
  paint_vapour_card(s, b, 1, 0, 0.5f);
  EXPECT_EQ(max_alpha(), 0);
  for (int32_t j = 0; j < b.h; ++j)
    for (int32_t i = 0; i < b.w; ++i) ASSERT_EQ(pixel(i, j)[0] + pixel(i, j)[1] + pixel(i, j)[2], 0) << i << "," << j;
  EXPECT_EQ(pixel(b.w, 0)[0], 99);  // outside the card's width: untouched
}

TEST_F(VapourCards, MistTakesTheGridsAlphaTheTintAndTheFadePairs) {
  const SceneBlock plain = block(3, 10, 10, 8, 8);
  SceneBlock alt = plain;
  alt.is_flame = 1;  // takes the second fade pair
  // No grids: an empty card.
  paint_vapour_card(s, plain, 1, 0, 0.0f);
  EXPECT_EQ(max_alpha(), 0);
  EXPECT_EQ(pixel(3, 3)[1], 0);
  // The grids are not part of the key: the empty card would be copied.
  g_vapour_cache.clear();
  even_mist(0.5f, 1.0f);
  const struct {
    const char* what;
    const SceneBlock* b;
    float dark, white, alt_dark, alt_white;
    uint8_t rgb[3];
  } cases[] = {
      {"tint x alpha", &plain, 0, 0, 0, 0, {106, 128, 128}},   // 255 x 0.83 x 0.5, 255 x 0.5
      {"fade to black", &plain, 1, 0, 0, 0, {0, 0, 0}},
      {"fade to white", &plain, 0, 1, 0, 0, {128, 128, 128}},  // toward the alpha
      {"half black", &plain, 0.5f, 0, 0, 0, {53, 64, 64}},
      {"second pair", &alt, 1, 1, 0, 0, {106, 128, 128}},
      {"second pair dark", &alt, 0, 0, 1, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    s.fade_black = c.dark;
    s.fade_white = c.white;
    s.sprite_darken = c.alt_dark;
    s.sprite_brighten = c.alt_white;
    paint_vapour_card(s, *c.b, 1, 0, 0.0f);
    EXPECT_EQ(alpha(4, 4), 128) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pixel(4, 4)[k], c.rgb[k]) << c.what << " channel " << k;
  }
  // The mist dim darkens it unless ZAN_VAPOR_NO_DIM is set.
  s.fade_black = s.fade_white = 0;
  s.sky_dim = 0.5f;
  paint_vapour_card(s, plain, 1, 0, 0.0f);
  EXPECT_EQ(pixel(4, 4)[1], 64);
  EXPECT_EQ(alpha(4, 4), 128);
}

TEST_F(VapourCards, GroundNearerThanTheSheetHidesTheMistExceptOverTopWater) {
  even_mist(1.0f, 1.0f);
  std::vector<int32_t> xz(kW * kH, 1000);  // every pixel far in front of the sheet
  std::vector<uint8_t> surface(kW * kH, 1), water(kW * kH, 0);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 14; x < kW; ++x) water[static_cast<size_t>(y) * kW + x] = 1;
  s.xz = xz.data();
  s.surface = surface.data();
  s.water_mask = water.data();
  SceneBlock b = block(3, 10, 10, 8, 8);
  b.xz = 0;
  paint_vapour_card(s, b, 1, 0, 0.0f);
  EXPECT_EQ(alpha(1, 2), 0);    // column 11: ground
  EXPECT_EQ(alpha(6, 2), 255);  // column 16: top water
  // Ground behind the sheet leaves it whole.
  std::fill(xz.begin(), xz.end(), -1000);
  g_vapour_cache.clear();
  paint_vapour_card(s, b, 1, 0, 0.0f);
  EXPECT_EQ(alpha(1, 2), 255);
}

TEST_F(VapourCards, RisingSmokeStaysBelowSevenTenths) {
  SceneBlock b = block(2, 10, 8, 16, 32);
  b.flame_x = 18.0f;
  b.flame_y = 8.0f;
  b.base_row = 40.0f;
  paint_vapour_card(s, b, 1, 0, 1.0f);
  EXPECT_GT(max_alpha(), 60);
  EXPECT_LE(max_alpha(), 179);
  EXPECT_EQ(alpha(8, 32), 0);  // at the foot it has not risen yet
}

TEST_F(VapourCards, TwoFramesOfOnePairPaintOnceAndCopyOnceAndTheStoreAges) {
  even_mist(0.75f, 0.8f);
  const SceneBlock b = block(3, 10, 10, 8, 8);
  const uint64_t paints = vapour_detail::paints(), copies = vapour_detail::copies();
  s.serial = 300;
  paint_vapour_card(s, b, 1, 0, 0.0f);
  const std::vector<uint8_t> painted(atlas);
  const std::vector<uint8_t> alphas(g_cell_corner_alpha);
  std::fill(atlas.begin(), atlas.end(), 0);
  std::fill(g_cell_corner_alpha.begin(), g_cell_corner_alpha.end(), 0);
  s.serial = 301;
  paint_vapour_card(s, b, 1, 0, 0.0f);
  EXPECT_EQ(vapour_detail::paints(), paints + 1);
  EXPECT_EQ(vapour_detail::copies(), copies + 1);
  EXPECT_EQ(atlas, painted);
  EXPECT_EQ(g_cell_corner_alpha, alphas);
  // The next pair has its own key.
  s.serial = 302;
  paint_vapour_card(s, b, 1, 0, 0.0f);
  EXPECT_EQ(vapour_detail::paints(), paints + 2);
  // An entry last used at 100 stays at 104 and goes at 105.
  g_vapour_cache.clear();
  g_vapour_cache[7].serial = 100;
  vapour_cache_age(104);
  EXPECT_EQ(g_vapour_cache.count(7), 1u);
  vapour_cache_age(105);
  EXPECT_EQ(g_vapour_cache.count(7), 0u);
}

}  // namespace
