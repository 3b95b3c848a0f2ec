// The cards stage: pool tasks of two cards, the per-card fire, the drops'
// colour, crystal records and their sparkles, the store's ageing, taking
// lifted pixels out of the picture (under picture, protected prop pixels
// filled from the right, mirror fill without an under picture), the same
// atlas on the stage's thread and on seven workers, and a golden atlas.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/scene/row_pool.h"
#include "zan/warp/card_fixture.h"
#include "zan/warp/card_light.h"
#include "zan/warp/cards_scene.h"
#include "zan/warp/mesh.h"
#include "zan/warp/vapour_cards.h"
#include "zan/warp/warp_cards.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_stages.h"
#include "tools/mesh_dump.h"
#include "support/golden_png.h"

namespace {

using card_test::CardFrame;
using card_test::CardsScene;
using env_test::ScopedEnv;
using namespace zan;

// Built on the first call and not destroyed: the static is a reference to a heap object, so no
// pool destructor runs at process exit. With 0 workers the stage's own thread does the work and
// the task list stays empty.
RowPool& serial_pool() {
  static RowPool& pool = *new RowPool(0);
  return pool;
}
RowPool& wide_pool() {
  static RowPool& pool = *new RowPool(7);
  return pool;
}

// The stage keeps its vapour store, corner alphas, sky rows and wetness in globals, so a case
// would otherwise inherit them from the one before. The sky rows matter most: a case below fills
// them, and others expect the fill used when there are none.
class WarpCards : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    g_vapour_cache.clear();
    g_cell_corner_alpha.clear();
    g_sky_row_colours.clear();
    g_wetness = Wetness{};
    warp_cards_detail::set_pool(&wide_pool());
  }
  // A test's local ScopedEnv objects are gone before TearDown runs, so the reset here drops
  // settings read while they were in force.
  void TearDown() override {
    warp_cards_detail::set_pool(nullptr);
    env_reset_for_tests();
  }
};

TEST_F(WarpCards, CardsAreLitTwoToATaskOnThePoolOnlyWhenThereAreMoreThanTwo) {
  for (const int blocks : {3, 2}) {
    CardFrame c;
    // Starts at 1 because CardFrame already brings block 0. Three cards split into the ranges [0,
    // 2) and [2, 3), the odd card getting a task to itself.
    for (int k = 1; k < blocks; ++k) c.b.lifted_block(4 + 10 * k, 30, 12 + 10 * k, 38, 200, 16);
    for (SceneBlock& b : c.b.blocks) b.shade_row = 0.0f, b.shade = 0.5f;
    c.record();
    warp_cards(c.f);
    const auto& tasks = warp_cards_detail::pool_tasks();
    if (blocks == 3) {
      ASSERT_EQ(tasks.size(), 2u);
      EXPECT_EQ(tasks[0], std::make_pair(0, 2));
      EXPECT_EQ(tasks[1], std::make_pair(2, 3));
    } else {
      EXPECT_TRUE(tasks.empty());
    }
    // The shade of 0.5 halves what each card holds: 100 to 50 in block 0, and the 90 around it to
    // 45 in the added blocks.
    for (int k = 0; k < blocks; ++k) EXPECT_EQ(c.atlas(4, 4, k)[0], k == 0 ? 50 : 45) << "card " << k << " of " << blocks;
  }
}

TEST_F(WarpCards, ACardTenUnitsFromAFireOfRadiusTwentyGetsAQuarter) {
  // Block 0's world point: t = (4 + 16) x 2, X = (140 + 40) / 2, Z = 50, Y = 24.
  const struct {
    float distance;
    bool unlit;
    float fire;
  } cases[] = {{10, false, 0.25f}, {20, false, 0.0f}, {25, false, 0.0f}, {10, true, 0.0f}};
  // The fire sits at X = 90 + distance with the block's own Y and Z, so the distance is along X
  // alone. At 10 of 20 the amount is (1 - 10 / 20) squared = 0.25. At 25 the bare square would
  // give 0.0625, so that case shows the cut at the radius.
  for (const auto& k : cases) {
    CardFrame c;
    c.block().self_lit = k.unlit ? 1 : 0;
    c.record();
    const FireGlow fire{90.0f + k.distance, 24.0f, 50.0f, 20.0f, 1.0f, 0.0f};
    // The scene holds a pointer to this local, which therefore has to stay alive until warp_cards
    // returns.
    c.s.fire_glows = &fire;
    c.s.fire_glow_count = 1;
    warp_cards(c.f);
    ASSERT_EQ(warp_cards_detail::fire_amounts().size(), 1u);
    EXPECT_FLOAT_EQ(warp_cards_detail::fire_amounts()[0], k.fire) << k.distance << " unlit " << k.unlit;
  }
}

TEST_F(WarpCards, TheDropsTakeTheSkyWithItsSaturationHeld) {
  const float sky[3] = {200, 100, 100};
  const struct {
    const char* value;
    float rgb[3];
  } cases[] = {{nullptr, {151, 121, 121}}, {"2", {200, 100, 100}}, {"-1", {130, 130, 130}}, {"x", {130, 130, 130}}};
  // Every expected colour is 130 + k x (sky - 130), where 130 is the sky's weighted grey, 0.3 x
  // 200 + 0.59 x 100 + 0.11 x 100. Unset gives k = 0.3: 130 + 0.3 x 70 = 151 and 130 - 0.3 x 30 =
  // 121. "2" gives k = 1, the sky unchanged; "-1" and the unreadable "x" both give k = 0, plain
  // grey.
  for (const auto& k : cases) {
    ScopedEnv env("ZAN_DRIP_MAX_SAT", k.value);
    env_reset_for_tests();
    float out[3];
    drip_colour(sky, warp_cards_detail::drip_max_saturation(), out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], k.rgb[i], 1e-3f) << (k.value ? k.value : "unset") << " " << i;
  }
}

TEST_F(WarpCards, PropsOfOneCrystalShareARecordWhoseLowestQuarterHoldsNoSparkle) {
  CardFrame c;
  c.block().is_prop = 1;
  c.block().prop_id = 5;
  for (int32_t y = CardFrame::kY; y < CardFrame::kY + 8; ++y)
    for (int32_t x = 24; x < 32; ++x) c.b.paint(c.b.at(x, y), 100, 100, 100);
  c.b.lifted_block(24, CardFrame::kY, 32, CardFrame::kY + 8, 150, 16, true);
  // The shared id joins the two 8-pixel cards into one record of columns 16 to 31. Its rows are 8
  // to 15, so the lowest quarter is rows 14 and 15, and the brightest pixel, at row 15, is passed
  // over for 220 and 210.
  c.block(1).prop_id = 5;
  c.b.paint(c.b.at(30, 15), 255, 255, 255);  // bottom row: the lowest quarter
  c.b.paint(c.b.at(27, 9), 220, 220, 220);
  c.b.paint(c.b.at(18, 10), 210, 210, 210);
  c.b.pixel_layers.assign(c.b.codes.size(), 0x52);
  c.b.under_rgb.assign(c.b.codes.size() * 3, 60);
  c.record();
  warp_cards(c.f);
  const auto& records = warp_cards_detail::crystal_records();
  ASSERT_EQ(records.size(), 1u);
  const CrystalRecord& r = records[0];
  EXPECT_EQ(r.id, 5);
  EXPECT_EQ(r.first_column, 16);
  EXPECT_EQ(r.last_column, 31);
  EXPECT_EQ(r.first_row, 8);
  EXPECT_EQ(r.last_row, 15);
  EXPECT_EQ(r.sparkle[0], static_cast<int64_t>(c.b.at(27, 9)));
  EXPECT_EQ(r.sparkle[1], static_cast<int64_t>(c.b.at(18, 10)));
  EXPECT_EQ(r.sparkle[2], static_cast<int64_t>(c.b.at(16, 8)));  // the first of the even greys
  // A sparkle's own pixel goes to full brightness in its card.
  EXPECT_EQ(c.atlas(27 - 24, 1, 1)[0], 255);
  EXPECT_EQ(c.atlas(30 - 24, 7, 1)[0], 255);  // the white pixel itself, not a sparkle
  EXPECT_LT(c.atlas(30 - 24, 6, 1)[0], 255);  // so nothing spreads around it
}

TEST_F(WarpCards, VapourEntriesLastUsedAtOneHundredGoAtOneHundredFive) {
  for (const uint32_t serial : {104u, 105u}) {
    CardFrame c;
    c.record();
    g_vapour_cache.clear();
    g_vapour_cache[9].serial = 100;
    // The stage ages the store by the scene's serial: a gap of 4 keeps the entry, a gap of 5 drops
    // it.
    c.s.serial = serial;
    warp_cards(c.f);
    EXPECT_EQ(g_vapour_cache.count(9), serial == 104 ? 1u : 0u) << serial;
  }
}

TEST_F(WarpCards, LiftedPixelsTakeTheUnderPictureAndProtectedPropPixelsTheirRightNeighbour) {
  CardFrame c;
  c.block().is_prop = 1;
  const size_t n = c.b.codes.size();
  c.b.under_rgb.assign(n * 3, 1);
  c.b.pixel_layers.assign(n, 0x52);
  c.b.under_sprites.assign(n, 0);
  const int32_t y = CardFrame::kY;
  for (int32_t x = 16; x < 22; ++x) {
    c.b.sprite[c.b.at(x, y)] = 1;
    c.b.pixel_layers[c.b.at(x, y)] = 0x24;
  }
  // The two pixels right of the protected run get different values, 9 and 8, so the result shows
  // that the nearest one is taken.
  std::memset(&c.b.under_rgb[c.b.at(22, y) * 3], 9, 3);
  std::memset(&c.b.under_rgb[c.b.at(23, y) * 3], 8, 3);
  c.b.under_sprites[c.b.at(17, y)] = 1;       // left alone
  c.b.pixel_layers[c.b.at(20, y + 1)] = 0x54;  // the backdrop below it
  c.record();
  warp_cards(c.f);
  auto colour = [&](int32_t x, int32_t row) { return c.b.rgb[c.b.at(x, row) * 3]; };
  EXPECT_EQ(colour(23, y), 8);
  EXPECT_EQ(colour(22, y), 9);
  // The 9 carries leftwards from column 22 through the whole run. Column 16 gets it too, although
  // column 17 between them keeps its 100: the fill passes over a pixel that it leaves alone
  // instead of copying it.
  for (int32_t x : {16, 18, 19, 20, 21}) {
    EXPECT_EQ(colour(x, y), 9) << x;
    EXPECT_EQ(g_card_filled[c.b.at(x, y)], 1) << x;
  }
  EXPECT_EQ(colour(17, y), 100);
  EXPECT_EQ(g_card_filled[c.b.at(17, y)], 0);
  EXPECT_EQ(colour(20, y + 1), 1);  // no sky rows kept: the under picture
  EXPECT_EQ(colour(15, y), 90);     // not lifted
  // With sky rows, lifted pixels over the backdrop take their row's sky.
  CardFrame d;
  d.b.under_rgb.assign(n * 3, 1);
  d.b.pixel_layers.assign(n, 0x32);
  d.b.pixel_layers[d.b.at(20, y + 1)] = 0x54;
  g_sky_row_colours.assign(static_cast<size_t>(CardFrame::kH) * 3, 0);
  // Three bytes to a row, so this sets the first channel of row y + 1. Column 21 of that row has
  // another layer value and still takes the under picture's 1.
  g_sky_row_colours[(y + 1) * 3] = 77;
  d.record();
  warp_cards(d.f);
  EXPECT_EQ(d.b.rgb[d.b.at(20, y + 1) * 3], 77);
  EXPECT_EQ(d.b.rgb[d.b.at(21, y + 1) * 3], 1);
}

TEST_F(WarpCards, WithoutAnUnderPictureARunMirrorsItsNeighbours) {
  CardFrame c;
  for (int32_t x = 0; x < CardFrame::kW; ++x)
    for (int32_t y : {30, 34}) c.b.paint(c.b.at(x, y), static_cast<uint8_t>(x), 0, 0);
  c.b.lifted_block(10, 30, 14, 31, 200, 16);
  c.b.lifted_block(10, 34, 14, 35, 200, 16);
  c.b.sprite[c.b.at(8, 34)] = 1;  // its mirror fails: the other end is tried
  c.record();
  warp_cards(c.f);
  // The run is columns 10 to 13. Each pixel mirrors about its nearer end: 10 and 11 read 19 - x =
  // 9 and 8, 12 and 13 read 27 - x = 15 and 14. In the second row column 8 is a sprite, so pixel
  // 11 turns to the far end and reads 27 - 11 = 16.
  const int expected[2][4] = {{9, 8, 15, 14}, {9, 16, 15, 14}};
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.b.rgb[c.b.at(10 + i, 30 + 4 * r) * 3], expected[r][i]) << r << "," << i;
}

TEST_F(WarpCards, TheAtlasIsTheSameOnTheStagesThreadAndOnSevenWorkers) {
  ScopedEnv wet("ZAN_WET", "3");
  env_reset_for_tests();
  std::vector<uint8_t> atlas[2], picture[2], alphas[2];
  for (int run = 0; run < 2; ++run) {
    warp_cards_detail::set_pool(run == 0 ? &serial_pool() : &wide_pool());
    // Without this the second run would copy the first run's vapour cards instead of painting
    // them, and the comparison would say nothing about the workers. The scene is rebuilt as well,
    // since the stage writes into its atlas and picture.
    g_vapour_cache.clear();
    g_cell_corner_alpha.clear();
    g_wetness = Wetness{};
    CardsScene scene(240, 160, 48);
    warp_cards(scene.f);
    // 48 cards, two to a task, make 24 tasks.
    EXPECT_EQ(warp_cards_detail::pool_tasks().size(), run == 0 ? 0u : 24u);
    atlas[run] = scene.b.atlas;
    picture[run] = scene.b.rgb;
    alphas[run] = g_cell_corner_alpha;
  }
  EXPECT_EQ(atlas[0], atlas[1]);
  EXPECT_EQ(picture[0], picture[1]);
  EXPECT_EQ(alphas[0], alphas[1]);
}

TEST_F(WarpCards, TheLitAtlasOfADarkFrameMatchesItsGoldenPicture) {
  ScopedEnv wet("ZAN_WET", "3");
  env_reset_for_tests();
  CardsScene scene(160, 112, 24);
  // Copied first because the stage lights the atlas in place. The count below is of bytes, three
  // to a pixel.
  const std::vector<uint8_t> before(scene.b.atlas);
  warp_cards(scene.f);
  // Lit, not merely copied: the dark map darkens the far cards and the
  // vapour cards are painted.
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != scene.b.atlas[i];
  EXPECT_GT(changed, static_cast<int>(before.size() / 4));
  const int32_t aw = scene_test::ScenePixelsBuilder::kAtlasColumns * 32;
  const int32_t ah = static_cast<int32_t>(scene.b.atlas.size() / 3 / aw);
  const std::string path = std::string(ASHGROVE_SOURCE_DIR) + "/tests/zan/warp/golden/lit_cards_atlas.png";
  test_support::expect_golden_png(path, scene.b.atlas.data(), aw, ah, 3);
}

// A perspective frame of a dark map with one unit card, dumped on its
// fortieth frame and drawn offline: the card shows its lit cell, and no
// pixel keeps the card's unlit grey.
const scene_test::ScenePixelsBuilder* g_dump_scene = nullptr;
// The fill hook is a plain function pointer and can't capture, so the scene reaches it through
// g_dump_scene. A frame of another size is refused. The darkness is set after record() so that
// record() can't overwrite it.
bool dark_fill(const uint8_t*, int w, int h, ScenePixels& p, const uint8_t*) {
  if (!g_dump_scene || g_dump_scene->w != w || g_dump_scene->h != h) return false;
  g_dump_scene->record(p);
  p.indoor_dark = 0.5f;
  return true;
}

TEST_F(WarpCards, APerspectiveFramesDumpShowsTheCardsLitCells) {
  // The process id keeps parallel runs apart, and removing the file first means a dump left by an
  // earlier run can't be read in its place.
  const std::string path = "/tmp/cards_dump_" + std::to_string(getpid()) + ".bin";
  std::remove(path.c_str());
  ScopedEnv dump_env("ZAN_PERSP_MESH_DUMP", path.c_str());
  ScopedEnv at_env("ZAN_PERSP_MESH_DUMP_AT", nullptr);
  env_reset_for_tests();
  warp_camera_detail::reset_for_tests();
  scene_test::ScenePixelsBuilder b(256, 160);
  b.view(8, 0, 240, 160).floor(0, 40, 256, 160, 100, 16);
  for (int32_t y = 80; y < 100; ++y)
    for (int32_t x = 100; x < 116; ++x) b.paint(b.at(x, y), 100, 100, 100);
  b.lifted_block(100, 80, 116, 100, 300, 16);
  g_dump_scene = &b;
  g_warp_scene_fill = dark_fill;
  const std::vector<uint8_t> picture(b.rgb), atlas(b.atlas);
  WarpOutput out;
  for (int frame = 1; frame <= 40; ++frame) {
    // Both are put back before every frame because the stage changes them in place. Otherwise the
    // card would be darkened again each time, 100 to 50 to 25, and the fortieth frame would hold
    // no grey of 50.
    b.rgb = picture;
    b.atlas = atlas;
    warp_output_reset(out);
    ASSERT_TRUE(draw_warp_frame(b.codes.data(), b.rgb.data(), b.w, b.h, &out)) << frame;
  }
  g_warp_scene_fill = nullptr;
  g_dump_scene = nullptr;
  MeshDump dump;
  std::string error;
  ASSERT_TRUE(read_mesh_dump(path, dump, error)) << error;
  std::remove(path.c_str());
  const std::vector<uint8_t> drawn = render_mesh_dump(dump);
  int lit = 0, unlit = 0;
  for (size_t i = 0; i + 2 < drawn.size(); i += 3) {
    lit += drawn[i] == 50 && drawn[i + 1] == 50 && drawn[i + 2] == 50;
    unlit += drawn[i] == 100 && drawn[i + 1] == 100 && drawn[i + 2] == 100;
  }
  // The card covers 16 x 20 = 320 pixels of the flat picture. Its drawn size depends on the
  // projection, so the check asks for a lower bound, not an exact count.
  EXPECT_GT(lit, 100);
  EXPECT_EQ(unlit, 0);
  // The flat picture lost the card: no grey left where it stood.
  for (int32_t y = 80; y < 100; ++y)
    for (int32_t x = 100; x < 116; ++x) ASSERT_NE(dump.picture[b.at(x, y) * 3 + 2], 50) << x << "," << y;
}

}  // namespace
