// The backdrop image (each row's starting sky colour, the running sky
// colour across holes, sprites over the sky, the hole switch, indoor
// darkening) and the removal of sprite pixels from the mesh's texture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/capture/capture.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;
using env_test::ScopedEnv;
using Rgb = std::vector<uint8_t>;

// A 6 x 5 frame whose view box is columns 1..4, rows 1..3 (4 x 3); every
// pixel starts as backdrop sky of its own colour (10 x, 10 y, 7).
struct BackdropFrame {
  static constexpr int kW = 6, kH = 5;
  std::vector<uint8_t> codes = std::vector<uint8_t>(kW * kH, 0x55);
  std::vector<uint8_t> sprite = std::vector<uint8_t>(kW * kH, 0);
  std::vector<uint8_t> place = std::vector<uint8_t>(kW * kH, 0);
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kW * kH * 3, 0);
  std::vector<uint8_t> row_backdrop = std::vector<uint8_t>(kH * 3, 0);
  ScenePixels s{};
  WarpFrame f{};
  BackdropFrame() {
    set_scene_pixels_defaults(s);
    s.w = kW, s.h = kH;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) paint(x, y, static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 7);
    for (int y = 0; y < kH; ++y)
      row_backdrop[y * 3] = row_backdrop[y * 3 + 1] = row_backdrop[y * 3 + 2] = static_cast<uint8_t>(200 + y);
    g_frame_capture.layer_mask = 0;
    g_sky_row_colours.clear();
  }
  size_t at(int x, int y) const { return static_cast<size_t>(y) * kW + x; }
  void paint(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* c = &rgb[at(x, y) * 3];
    c[0] = r, c[1] = g, c[2] = b;
  }
  void hole(int x, int y) {
    place[at(x, y)] = 1;
    codes[at(x, y)] = 0x52;
  }
  void hole_row(int y) {
    for (int x = 0; x < kW; ++x) hole(x, y);
  }
  void build() {
    f = WarpFrame{};
    f.scene = &s;
    f.codes = codes.data();
    f.rgb = rgb.data();
    f.width = kW, f.height = kH;
    f.pixel_count = kW * kH;
    f.sprite = sprite.data();
    f.lift = s.lift;
    f.view_x = 1, f.view_y = 1, f.view_w = 4, f.view_h = 3;
    f.view_area = 12;
    f.place_surface = place.data();
    build_backdrop_image(f);
  }
  // The image pixel of view column x, view row y.
  Rgb image(int x, int y) const {
    const uint8_t* c = &g_backdrop_rgb[(static_cast<size_t>(y) * 4 + x) * 3];
    return {c[0], c[1], c[2]};
  }
  Rgb picture(int x, int y) const {
    const uint8_t* c = &rgb[at(x, y) * 3];
    return {c[0], c[1], c[2]};
  }
};

class Backdrop : public ::testing::Test {
 protected:
  void SetUp() override { env_reset_for_tests(); }
  void TearDown() override {
    g_frame_capture.layer_mask = 0;
    g_sky_row_colours.clear();
    env_reset_for_tests();
  }
};

TEST_F(Backdrop, HolesShowTheRunningSkyColourOfTheirRow) {
  BackdropFrame b;
  // View row 0 (frame row 1): hole, hole, sky, hole.
  b.hole(1, 1), b.hole(2, 1), b.hole(4, 1);
  b.build();
  ASSERT_EQ(g_backdrop_rgb.size(), 12u * 3);
  EXPECT_EQ(g_row_first_sky[0], 2);
  EXPECT_EQ(b.image(0, 0), b.picture(3, 1));  // from the row's first sky pixel
  EXPECT_EQ(b.image(1, 0), b.picture(3, 1));
  EXPECT_EQ(b.image(2, 0), b.picture(3, 1));
  EXPECT_EQ(b.image(3, 0), b.picture(3, 1));  // the running colour
  EXPECT_EQ(b.image(0, 1), b.picture(1, 2));  // sky shows itself
}

TEST_F(Backdrop, ARowOfMapPixelsStartsFromItsRowsSkyOrTheNearestRow) {
  struct Case {
    const char* name;
    bool smoothed, row_backdrop, nearest_switch, preset, holes_above, holes_below;
    Rgb expected;  // of view row 1 (frame row 2), made only of holes
  } cases[] = {
      {"smoothed sky of the row", true, true, false, false, false, false, {50, 60, 70}},
      {"the row's backdrop colour", false, true, false, false, false, false, {202, 202, 202}},
      {"nearest row, above wins", false, false, false, false, false, false, {10, 10, 7}},
      {"nearest row with the switch", true, true, true, false, false, false, {10, 10, 7}},
      {"nearest row with a preset", true, true, false, true, false, false, {10, 10, 7}},
      {"nearest row below", false, false, false, false, true, false, {10, 30, 7}},
      {"no sky anywhere: black", false, false, false, false, true, true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    ScopedEnv nearest("ZAN_SKY_NEAREST_ROW", c.nearest_switch ? "1" : nullptr);
    env_reset_for_tests();
    BackdropFrame b;
    b.hole_row(2);
    if (c.holes_above) b.hole_row(1);
    if (c.holes_below) b.hole_row(3);
    if (c.smoothed) {
      g_sky_row_colours.assign(BackdropFrame::kH * 3, 0);
      g_sky_row_colours[6] = 50, g_sky_row_colours[7] = 60, g_sky_row_colours[8] = 70;
    }
    if (c.row_backdrop) b.s.row_backdrop = b.row_backdrop.data();
    if (c.preset) b.s.sky_preset = 2;
    b.build();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.image(x, 1), c.expected) << c.name << " column " << x;
  }
}

TEST_F(Backdrop, HoleSwitchMapPixelsTakenOverAndModelPixels) {
  ScopedEnv holes("ZAN_PERSP_HOLES", "1");
  env_reset_for_tests();
  BackdropFrame b;
  b.hole(2, 1);
  std::vector<uint8_t> model(BackdropFrame::kW * BackdropFrame::kH, 0);
  model[b.at(3, 1)] = 3;  // a model pixel is a hole too
  model[b.at(4, 1)] = 2;  // not above 2: not
  b.s.model_code = model.data();
  // BG2 taken over by the renderer, over BG3: kept but not sky.
  g_frame_capture.layer_mask = 4;
  b.codes[b.at(1, 2)] = 0x32;
  b.build();
  EXPECT_EQ(b.image(1, 0), (Rgb{255, 0, 255}));
  EXPECT_EQ(b.image(2, 0), (Rgb{255, 0, 255}));
  EXPECT_EQ(b.image(3, 0), b.picture(4, 1));
  EXPECT_EQ(g_row_first_sky[1], 1);  // the taken-over pixel is not the row's sky
  EXPECT_EQ(b.image(0, 1), b.picture(1, 2));
}

TEST_F(Backdrop, SpritesOverTheSkyShowTheUnderPictureOrTheSky) {
  BackdropFrame b;
  std::vector<uint8_t> under(BackdropFrame::kW * BackdropFrame::kH * 3, 99);
  std::vector<uint8_t> layers(BackdropFrame::kW * BackdropFrame::kH, 0x54);
  std::vector<uint8_t> fade(BackdropFrame::kW * BackdropFrame::kH, 255);
  b.s.under = under.data();
  b.s.pixel_layers = layers.data();
  b.s.edge_fade = fade.data();
  b.s.sprite = b.sprite.data();
  for (int x = 2; x <= 3; ++x) {
    b.codes[b.at(x, 1)] = 0x54;
    b.sprite[b.at(x, 1)] = 1;
  }
  fade[b.at(3, 1)] = 100;  // an interface sprite inside the edge fade
  b.build();
  EXPECT_EQ(b.image(1, 0), (Rgb{99, 99, 99}));
  EXPECT_EQ(b.image(2, 0), b.picture(1, 1));  // the running sky, not the sprite
  // Without an under picture the sprite's own colour shows.
  b.s.under = nullptr;
  b.build();
  EXPECT_EQ(b.image(1, 0), b.picture(2, 1));
}

TEST_F(Backdrop, IndoorDarkeningScalesEveryByte) {
  struct Case {
    float dark, white;
    int k;
  } cases[] = {{1.0f, 0.0f, 256}, {0.5f, 0.0f, 128}, {0.5f, 1.0f, 256}, {0.25f, 0.5f, 160}, {0.5f, -1.0f, 128}};
  for (const Case& c : cases) {
    BackdropFrame b;
    b.s.indoor_dark = c.dark;
    b.s.backdrop_white = c.white;
    b.build();
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const Rgb own = b.picture(x + 1, y + 1), got = b.image(x, y);
        for (int k = 0; k < 3; ++k) {
          const int expected = c.k == 256 ? own[k] : (own[k] * c.k + 128) >> 8;
          EXPECT_EQ(got[k], expected) << c.dark << " " << c.white;
        }
      }
  }
}

// Sprite removal over one 6-pixel row.
struct UnderRow {
  static constexpr int kW = 6;
  std::vector<uint8_t> codes = std::vector<uint8_t>(kW, 0x52);
  std::vector<uint8_t> sprite = std::vector<uint8_t>(kW, 0);
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kW * 3, 0);
  ScenePixels s{};
  WarpFrame f{};
  UnderRow() {
    set_scene_pixels_defaults(s);
    s.w = kW, s.h = 1;
    for (int x = 0; x < kW; ++x) rgb[x * 3] = static_cast<uint8_t>(10 + x);
  }
  void sprite_at(int x) {
    sprite[x] = 1;
    codes[x] = 0x24;
  }
  std::vector<int> reds() {
    f = WarpFrame{};
    f.scene = &s;
    f.codes = codes.data();
    f.rgb = rgb.data();
    f.width = kW, f.height = 1;
    f.pixel_count = kW;
    f.sprite = sprite.data();
    f.lift = s.lift;
    remove_under_sprites(f);
    std::vector<int> out;
    for (int x = 0; x < kW; ++x) out.push_back(rgb[x * 3]);
    return out;
  }
};

TEST(UnderSprites, BadPixelsTakeTheLastGoodPixelOrTheFirstGoodOneAtTheRowStart) {
  UnderRow a;
  a.sprite_at(0), a.sprite_at(1), a.sprite_at(3);
  EXPECT_EQ(a.reds(), (std::vector<int>{12, 12, 12, 12, 14, 15}));
  UnderRow all;
  for (int x = 0; x < UnderRow::kW; ++x) all.sprite_at(x);
  EXPECT_EQ(all.reds(), (std::vector<int>{10, 11, 12, 13, 14, 15}));  // a wholly bad row stays
  UnderRow marked;
  marked.sprite_at(2);
  std::vector<uint8_t> mark(UnderRow::kW, 0);
  mark[2] = 1;  // the under mark: the driver's moved overlay keeps it
  marked.s.under_sprites = mark.data();
  EXPECT_EQ(marked.reds(), (std::vector<int>{10, 11, 12, 13, 14, 15}));
}

TEST(UnderSprites, SpritesTakeTheUnderPictureAndUnfilledPropPixelsAreFilled) {
  UnderRow r;
  std::vector<uint8_t> under(UnderRow::kW * 3, 77);
  std::vector<uint8_t> layers(UnderRow::kW, 0x24);
  std::vector<uint8_t> lift(UnderRow::kW, 0);
  std::vector<SceneBlock> blocks(2);
  blocks[0] = SceneBlock{}, blocks[1] = SceneBlock{};
  blocks[0].is_prop = 1;
  r.s.under = under.data();
  r.s.pixel_layers = layers.data();
  r.s.lift = lift.data();
  r.s.blocks = blocks.data();
  r.s.block_count = 2;
  r.sprite_at(1);               // over the under picture
  r.sprite_at(3), lift[3] = 1;  // a prop's sprite pixel the cards stage did not fill
  r.sprite_at(4), lift[4] = 1;  // one it filled
  r.sprite_at(5), lift[5] = 2;  // a unit body's: drawn on its card
  layers[0] = 0x52;
  g_card_filled.assign(UnderRow::kW, 0);
  g_card_filled[4] = 1;
  EXPECT_EQ(r.reds(), (std::vector<int>{10, 77, 12, 12, 14, 15}));
  g_card_filled.clear();
}

}  // namespace
