// The palette lag over frames (first frame shown as it is, eased steps,
// snap, reset, freeze and the flash switch, the lower index deciding, the
// stamp table's wrap, serial and pooled rows alike, the under copy and the
// prop cells) and the built-in models' colour swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/palette_lag.h"
#include "zan/warp/par_rows.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;
using env_test::ScopedEnv;

uint16_t bgr555(int r, int g, int b) { return static_cast<uint16_t>(r | g << 5 | b << 10); }

// Eight 5-bit units written back to bytes the way the pass does.
uint8_t byte_of(float k) { return static_cast<uint8_t>(std::lround(255.0f * k / 31.0f)); }

struct LagFrame {
  static constexpr int kW = 4, kH = 2;
  std::vector<uint8_t> palette = std::vector<uint8_t>(512, 0);
  std::vector<uint8_t> codes = std::vector<uint8_t>(kW * kH, 0x50);
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kW * kH * 3, 0);
  ScenePixels s{};

  LagFrame() {
    set_scene_pixels_defaults(s);
    s.w = kW, s.h = kH;
    s.lag_palette = palette.data();
  }
  void entry(int i, uint16_t v) {
    palette[2 * i] = static_cast<uint8_t>(v);
    palette[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Paints pixel p with a byte colour whose top five bits are (r, g, b).
  void show(size_t p, int r, int g, int b, int low = 5) {
    rgb[p * 3] = static_cast<uint8_t>(r << 3 | low);
    rgb[p * 3 + 1] = static_cast<uint8_t>(g << 3 | low);
    rgb[p * 3 + 2] = static_cast<uint8_t>(b << 3 | low);
  }
  std::vector<uint8_t> px(size_t p) const { return {rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]}; }
  void run(size_t n = kW * kH) { palette_lag(s, codes.data(), rgb.data(), n); }
};

class PaletteLag : public ::testing::Test {
 protected:
  void SetUp() override {
    palette_lag_state() = PaletteLagState{};
    env_reset_for_tests();
  }
  void TearDown() override {
    palette_lag_state() = PaletteLagState{};
    par_rows_detail::set_pool(nullptr);
    env_reset_for_tests();
  }
};

TEST_F(PaletteLag, FirstFrameShowsTheGameColoursAndTheSecondTheFirstEasedStep) {
  ScopedEnv rate("ZAN_PALETTE_LAG", "0.5");
  env_reset_for_tests();
  LagFrame f;
  f.entry(0, bgr555(10, 20, 30));
  f.show(0, 10, 20, 30);
  const std::vector<uint8_t> before = f.rgb;
  f.run();
  EXPECT_EQ(f.rgb, before);  // the window's first frame
  EXPECT_TRUE(palette_lag_state().have);
  // The game switches entry 0 to (20, 20, 30): half way is (15, 20, 30).
  f.entry(0, bgr555(20, 20, 30));
  f.show(0, 20, 20, 30);
  f.run();
  EXPECT_EQ(f.px(0), (std::vector<uint8_t>{byte_of(15), byte_of(20), byte_of(30)}));
  f.show(0, 20, 20, 30);
  f.run();
  EXPECT_EQ(f.px(0), (std::vector<uint8_t>{byte_of(17.5f), byte_of(20), byte_of(30)}));
}

TEST_F(PaletteLag, OnlyExactPaletteColoursOfBackgroundLayersZeroOneAndTheBackdropChange) {
  ScopedEnv rate("ZAN_PALETTE_LAG", "0.5");
  env_reset_for_tests();
  LagFrame f;
  f.entry(0, bgr555(0, 0, 0));
  f.run();
  f.entry(0, bgr555(16, 8, 4));
  const uint8_t codes[8] = {0x50, 0x51, 0x55, 0x54, 0x52, 0x53, 0x50, 0x24};
  std::memcpy(f.codes.data(), codes, 8);
  for (size_t p = 0; p < 8; ++p) f.show(p, 16, 8, 4, static_cast<int>(p));  // low bits do not matter
  f.show(6, 17, 8, 4);                                                      // not a palette colour
  const std::vector<uint8_t> before = f.rgb;
  f.run();
  const std::vector<uint8_t> eased = {byte_of(8), byte_of(4), byte_of(2)};
  for (size_t p = 0; p < 8; ++p) {
    const bool changes = p <= 2;
    if (changes)
      EXPECT_EQ(f.px(p), eased) << p;
    else
      EXPECT_EQ(f.px(p), (std::vector<uint8_t>(before.begin() + p * 3, before.begin() + p * 3 + 3))) << p;
  }
}

TEST_F(PaletteLag, RateOfOneSnapsAndRateZeroResetsTheWindow) {
  {
    ScopedEnv rate("ZAN_PALETTE_LAG", "3");
    env_reset_for_tests();
    LagFrame f;
    f.entry(5, bgr555(1, 2, 3));
    f.run();
    f.entry(5, bgr555(30, 29, 28));
    f.show(0, 30, 29, 28);
    const std::vector<uint8_t> before = f.rgb;
    f.run();
    EXPECT_EQ(f.rgb, before);  // caught up at once: nothing to recolour
    EXPECT_FLOAT_EQ(palette_lag_state().kept[5][0], 30.0f);
    EXPECT_FLOAT_EQ(palette_lag_state().kept[5][2], 28.0f);
    EXPECT_FALSE(palette_lag_state().frozen);  // the sunset has not completed
  }
  {
    ScopedEnv rate("ZAN_PALETTE_LAG", "0");
    env_reset_for_tests();
    LagFrame f;
    f.run();
    EXPECT_FALSE(palette_lag_state().have);
  }
  ScopedEnv rate("ZAN_PALETTE_LAG", "0.5");
  env_reset_for_tests();
  LagFrame f;
  f.entry(0, bgr555(20, 20, 20));
  f.show(0, 20, 20, 20);
  const std::vector<uint8_t> before = f.rgb;
  f.run();  // a new window: shown unchanged, whatever was kept before
  EXPECT_EQ(f.rgb, before);
  // And a frame without a palette ends the window too.
  f.s.lag_palette = nullptr;
  f.run();
  EXPECT_FALSE(palette_lag_state().have);
}

TEST_F(PaletteLag, OfTwoEntriesWithOneColourTheLowerIndexDecides) {
  ScopedEnv rate("ZAN_PALETTE_LAG", "0.5");
  env_reset_for_tests();
  LagFrame f;
  f.entry(3, bgr555(0, 0, 0));
  f.entry(7, bgr555(31, 31, 31));
  f.run();
  f.entry(3, bgr555(10, 10, 10));
  f.entry(7, static_cast<uint16_t>(0x8000 | bgr555(10, 10, 10)));  // bit 15 ignored
  f.show(0, 10, 10, 10);
  f.run();
  EXPECT_EQ(f.px(0), (std::vector<uint8_t>{byte_of(5), byte_of(5), byte_of(5)}));
}

TEST_F(PaletteLag, FrozenAfterTheSunsetUnlessFlashIsSet) {
  for (const bool flash : {false, true}) {
    palette_lag_state() = PaletteLagState{};
    ScopedEnv rate("ZAN_PALETTE_LAG", "0.5");
    ScopedEnv flash_env("ZAN_PALETTE_LAG_FLASH", flash ? "1" : nullptr);
    env_reset_for_tests();
    LagFrame f;
    f.s.sunset_step = 1;
    f.entry(0, bgr555(0, 0, 0));
    f.run();
    f.entry(0, bgr555(8, 8, 8));
    for (int frame = 0; frame < 12; ++frame) f.run();  // 8 halves to below 0.05 in eight steps
    EXPECT_EQ(palette_lag_state().frozen, !flash) << flash;
    f.entry(0, bgr555(16, 16, 16));
    f.show(0, 16, 16, 16);
    const std::vector<uint8_t> before = f.rgb;
    f.run();
    if (flash)
      EXPECT_EQ(f.px(0), (std::vector<uint8_t>{byte_of(12), byte_of(12), byte_of(12)}));
    else
      EXPECT_EQ(f.rgb, before);
  }
}

TEST_F(PaletteLag, TheStampTableIsClearedWhenTheGenerationWraps) {
  ScopedEnv rate("ZAN_PALETTE_LAG", "0.5");
  env_reset_for_tests();
  LagFrame f;
  f.run();  // every entry black
  PaletteLagState& st = palette_lag_state();
  st.stamp.assign(32768, 0);
  st.colour.assign(32768, 0);
  st.generation = 0xFFFFFFFFu;
  // A stale entry stamped 1 would match the first generation after the wrap.
  const uint32_t stale = bgr555(3, 3, 3);
  st.stamp[stale] = 1;
  st.colour[stale] = 0xFFFFFF;
  f.entry(0, bgr555(2, 2, 2));
  f.show(0, 3, 3, 3);
  f.show(1, 2, 2, 2);
  const std::vector<uint8_t> stale_before = f.px(0);
  f.run();
  EXPECT_EQ(st.generation, 1u);
  EXPECT_EQ(f.px(0), stale_before);
  EXPECT_EQ(f.px(1), (std::vector<uint8_t>{byte_of(1), byte_of(1), byte_of(1)}));
}

TEST_F(PaletteLag, PartRowsRunSeriallyWithThePooledRowsResult) {
  ScopedEnv rate("ZAN_PALETTE_LAG", "0.25");
  env_reset_for_tests();
  static RowPool& pool = *new RowPool(3);
  par_rows_detail::set_pool(&pool);
  // A 16-wide frame of 40 rows on the pool, then the same with the last
  // pixel left off (no whole number of rows).
  auto frames = [](size_t n) {
    palette_lag_state() = PaletteLagState{};
    LagFrame f;
    f.s.w = 16;
    f.codes.assign(16 * 40, 0x55);
    f.rgb.assign(16 * 40 * 3, 0);
    for (int i = 0; i < 256; ++i) f.entry(i, bgr555(i % 32, (i / 8) % 32, 31 - i % 32));
    f.run(n);
    for (int i = 0; i < 256; ++i) f.entry(i, bgr555(31 - i % 32, i % 32, (i / 4) % 32));
    for (size_t p = 0; p < 16 * 40; ++p) {
      const int i = static_cast<int>(p % 256);
      f.show(p, 31 - i % 32, i % 32, (i / 4) % 32);
    }
    f.run(n);
    return f.rgb;
  };
  const std::vector<uint8_t> whole = frames(16 * 40), part = frames(16 * 40 - 1);
  EXPECT_TRUE(std::equal(part.begin(), part.end() - 3, whole.begin()));
  EXPECT_NE(whole, frames(0));  // the pass did recolour
}

TEST_F(PaletteLag, TheUnderPictureGetsAnEasedCopyAndPropAndWallCellsAreEased) {
  ScopedEnv rate("ZAN_PALETTE_LAG", "0.5");
  env_reset_for_tests();
  LagFrame f;
  std::vector<uint8_t> under(LagFrame::kW * LagFrame::kH * 3, 0);
  f.s.under = under.data();
  // Four 32 x 32 cells in two rows; a prop in slot 1, a wall in slot 2, a
  // plain card in slot 3 and a prop whose slot is outside the atlas.
  const int32_t aw = 64, ah = 64;
  std::vector<uint8_t> atlas(static_cast<size_t>(aw) * ah * 3, 0);
  std::vector<SceneBlock> blocks(4);
  for (SceneBlock& b : blocks) b = SceneBlock{}, b.w = 2, b.h = 2;
  blocks[0].slot = 1, blocks[0].is_prop = 1;
  blocks[1].slot = 2, blocks[1].per_pixel_depth = 1;
  blocks[2].slot = 3;
  blocks[3].slot = 4, blocks[3].is_prop = 1;
  f.s.blocks = blocks.data();
  f.s.block_count = 4;
  f.s.block_atlas = atlas.data();
  f.s.block_atlas_width = aw;
  f.s.block_atlas_height = ah;
  f.s.block_atlas_columns = 2;
  f.entry(0, bgr555(0, 0, 0));
  f.run();
  f.entry(0, bgr555(12, 12, 12));
  const uint8_t c12 = 12 << 3;
  for (uint8_t& v : under) v = c12;
  for (uint8_t& v : atlas) v = c12;
  f.s.under = under.data();
  f.codes.assign(f.codes.size(), 0x54);  // sprites on top: the under copy takes no layer test
  f.run();
  ASSERT_NE(f.s.under, under.data());
  EXPECT_EQ(under[0], c12);  // the capture's picture itself stays
  EXPECT_EQ(f.s.under[0], byte_of(6));
  EXPECT_EQ(f.s.under[under.size() - 1], byte_of(6));
  auto cell = [&](int slot, int i, int j) {
    return atlas[(static_cast<size_t>(slot / 2 * 32 + j) * aw + slot % 2 * 32 + i) * 3];
  };
  EXPECT_EQ(cell(1, 0, 0), byte_of(6));
  EXPECT_EQ(cell(1, 1, 1), byte_of(6));
  EXPECT_EQ(cell(1, 2, 0), c12);  // outside the block
  EXPECT_EQ(cell(2, 1, 1), byte_of(6));
  EXPECT_EQ(cell(3, 0, 0), c12);  // not a prop or a wall
}

TEST(ModelRecolour, MarkedPixelsTakeTheFirstMatchingPair) {
  ScenePixels s{};
  const uint8_t mask[4] = {1, 1, 0, 1};
  const int32_t pairs[6] = {0x102030, 0xAABBCC, 0x102030, 0x111111, 0x405060, 0x010203};
  s.recolour_mask = mask;
  s.recolour_pairs = pairs;
  s.recolour_count = 3;
  std::vector<uint8_t> rgb = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x10, 0x20, 0x30, 9, 9, 9};
  apply_model_recolour(s, rgb.data(), 4);
  EXPECT_EQ(rgb, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03, 0x10, 0x20, 0x30, 9, 9, 9}));
  s.recolour_count = 0;
  std::vector<uint8_t> again = {0x10, 0x20, 0x30};
  apply_model_recolour(s, again.data(), 1);
  EXPECT_EQ(again[0], 0x10);
}

}  // namespace
