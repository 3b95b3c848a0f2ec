// The per-card light on one grey card: which steps an outdoor, a dark, an
// unlit, a wet, a wall and a field-layer card take, the flame glow, the
// last-bucket and hidden pixels, the foot sample of props and the edge
// bleed of prop cells.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/warp/card_fixture.h"
#include "zan/warp/card_light.h"

namespace {

using card_test::CardFrame;
using env_test::ScopedEnv;
using namespace zan;

// Resets the env module before and after each test, so a switch set for one test is not still in
// force in the next.
class CardLight : public ::testing::Test {
 protected:
  void SetUp() override { env_reset_for_tests(); }
  void TearDown() override { env_reset_for_tests(); }
};

// One row of the table. `setup` changes a grey 100 card, `rgb` is what the atlas must hold at
// texel (4, 4) after lighting, and `env`, if given, names a switch that is set for this row alone.
struct Case {
  const char* what;
  std::function<void(CardFrame&)> setup;
  uint8_t rgb[3];
  const char* env = nullptr;
  const char* env_value = nullptr;
};

TEST_F(CardLight, EachKindOfCardTakesItsSteps) {
  // The setups hand the scene raw pointers into these vectors, so they must live outside the row
  // loop. As locals of a setup they would be gone before light() reads them.
  std::vector<uint8_t> rays, ao, range;
  const size_t n = static_cast<size_t>(CardFrame::kW) * CardFrame::kH;
  auto dark = [](CardFrame& c) { c.s.indoor_dark = 0.5f; };
  // Halves the card: 100 x 0.5 = 50. The unlit row in the dark also gives 50, so self_lit takes
  // off the darkness but not this shade.
  auto shade = [](CardFrame& c) {
    c.block().shade_row = 0.0f;
    c.block().shade = 0.5f;
  };
  // Darkening by 0.2 leaves 0.8 of the colour. The wet prop in the dark shows both factors: 100 x
  // 0.5 x 0.8 = 40.
  auto wet = [](CardFrame& c) {
    c.job.wet.active = true;
    c.job.wet.darken = 0.2f;
  };
  // Builds a setup for one range value. An occlusion of 128 is about half of 255, so range 0 gives
  // 100 x 128/255 x 0.5, about 25.
  auto wall_with_ao = [&](uint8_t range_value) {
    // `range_value` is captured by copy because the parameter ends with the outer call, while the
    // setup runs later in the loop. The vectors are captured by reference, since the scene must
    // point at the test's own storage.
    return [&, range_value](CardFrame& c) {
      c.block().per_pixel_depth = 1;
      ao.assign(n, 128);
      range.assign(n, range_value);
      c.s.ground_ao = ao.data();
      c.s.range_mask = range.data();
      c.block().shade_row = 0.0f;
      c.block().shade = 0.5f;
    };
  };
  // Every row starts from the same grey, so an expected value of 100 means that no step changed
  // the card, and 50 that exactly one halving was applied.
  const Case cases[] = {
      {"outdoor: copied as it is", [](CardFrame&) {}, {100, 100, 100}},
      {"outdoor: card shade", shade, {50, 50, 50}},
      {"outdoor: evening", [](CardFrame& c) { c.s.evening = 1.0f; }, {116, 95, 66}},
      {"outdoor: its own fire", [](CardFrame& c) { c.fire[0] = 0.3f; }, {137, 118, 103}},
      {"outdoor: its spell light",
       [](CardFrame& c) {
         c.spell[0] = 1.0f;
         c.spell[1] = 1.0f;
       },
       {153, 92, 92}},
      {"outdoor: sunset grade", [](CardFrame& c) { c.s.sunset_grade = 1.0f; }, {112, 95, 74}},
      {"outdoor: window rays",
       [&](CardFrame& c) {
         // One byte per atlas texel, each 51, a fifth of 255.
         rays.assign(c.b.atlas_used.size(), 51);
         c.s.sun_units2 = rays.data();
         c.s.sun_units_size = rays.size();
         c.s.godray_level = 1.0f;
       },
       {130, 123, 114}},
      {"outdoor: a faded card takes the under picture out",
       [](CardFrame& c) {
         // The under picture is 40 everywhere. At fade 0.5 half of it is subtracted: 100 - 0.5 x
         // 40 = 80.
         c.b.under_rgb.assign(c.b.codes.size() * 3, 40);
         c.block().fade = 0.5f;
       },
       {80, 80, 80}},
      {"outdoor: a see-through card mixes with the under picture",
       [](CardFrame& c) {
         // At alpha 0.5 the two pictures are averaged: 0.5 x 100 + 0.5 x 40 = 70. Unlike the fade
         // above, the card's own part shrinks too.
         c.b.under_rgb.assign(c.b.codes.size() * 3, 40);
         c.block().alpha_scale = 0.5f;
       },
       {70, 70, 70}},
      {"dark: the darkness level", dark, {50, 50, 50}},
      {"dark: an unlit card", [&](CardFrame& c) { dark(c), c.block().self_lit = 1; }, {100, 100, 100}},
      {"dark: an unlit card keeps its shade", [&](CardFrame& c) { dark(c), shade(c), c.block().self_lit = 1; },
       {50, 50, 50}},
      {"dark: a wet prop", [&](CardFrame& c) { dark(c), wet(c), c.block().is_prop = 1; }, {40, 40, 40}},
      {"dark: an unlit prop is not wet",
       [&](CardFrame& c) { dark(c), wet(c), c.block().is_prop = 1, c.block().self_lit = 1; }, {100, 100, 100}},
      {"dark: a last-bucket card copies", [&](CardFrame& c) { dark(c), c.block().is_overlay = 1; }, {100, 100, 100}},
      {"wall: ground occlusion and shade", wall_with_ao(0), {25, 25, 25}},
      {"wall: range 2 keeps it lit", wall_with_ao(2), {100, 100, 100}},
      {"wall: range 1 softens both", wall_with_ao(1), {64, 64, 64}},
      {"wall: range lift shaded", wall_with_ao(2), {25, 25, 25}, "ZAN_RANGE_LIFT_SHADED", "1"},
      {"field layer over a bit that is clear",
       [](CardFrame& c) {
         // With the sprite's bit clear nothing is blended, so the field colour replaces the card's
         // 100 completely.
         c.s.field_bg = 2;
         c.s.field_second_targets = 1 << 1;  // BG1 only: the unit card is a sprite
         c.s.field_colour[0] = 10, c.s.field_colour[1] = 20, c.s.field_colour[2] = 30;
       },
       {10, 20, 30}},
      {"field layer blended over a set bit",
       [](CardFrame& c) {
         c.s.field_bg = 3;
         c.s.field_second_targets = 1 << 4;
         // Two equal weights of 8 sixteenths: (100 x 8 + 10 x 8) / 16 = 55 in red, and likewise 60
         // and 65.
         c.s.field_eva = c.s.field_evb = 8;
         c.s.field_colour[0] = 10, c.s.field_colour[1] = 20, c.s.field_colour[2] = 30;
       },
       {55, 60, 65}},
      {"flame glow whatever the darkness",
       [&](CardFrame& c) {
         // Darkness alone would halve the paint to 20, 60, 65. The expected values lie above the
         // paint itself, so the flame must escape the darkness as well as glow.
         dark(c);
         c.paint(40, 120, 130);
         c.block().glow_flame = 1;
       },
       {44, 134, 145}},
  };
  for (const Case& k : cases) {
    // A row without a switch still needs a name here, so it passes one that no row uses, with a
    // null value. The env reset must come after this line, so that lighting reads this row's
    // setting.
    ScopedEnv env(k.env ? k.env : "ZAN_CARD_LIGHT_TEST_UNUSED", k.env_value);
    env_reset_for_tests();
    CardFrame c;
    c.record();
    k.setup(c);
    c.light();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.atlas(4, 4)[i], k.rgb[i]) << k.what << ", channel " << i;
  }
}

TEST_F(CardLight, HiddenPixelsOfUnitCardsAreLitFromTheAtlasUnlessAsked) {
  for (const bool unlit : {false, true}) {
    ScopedEnv env("ZAN_PERSP_HIDDEN_UNLIT", unlit ? "1" : nullptr);
    env_reset_for_tests();
    for (const bool last_bucket : {false, true}) {
      CardFrame c;
      // The atlas will hold 200 and the frame 100, so the result shows which source was used: 200
      // is the atlas unlit, 100 the atlas halved, and 50 the frame halved.
      c.s.indoor_dark = 0.5f;
      c.block().is_overlay = last_bucket ? 1 : 0;
      // Another card covers the pixel; the atlas keeps this card's colour.
      c.b.lift[c.b.at(CardFrame::kX + 4, CardFrame::kY + 4)] = 0;
      c.atlas(4, 4)[0] = c.atlas(4, 4)[1] = c.atlas(4, 4)[2] = 200;
      c.job.hidden_unlit = unlit;
      c.light();
      // A last-bucket card copies without darkening, so its hidden pixel stays 200 with or without
      // the switch, and its visible neighbour stays 100.
      const uint8_t expected = unlit || last_bucket ? 200 : 100;
      EXPECT_EQ(c.atlas(4, 4)[0], expected) << "unlit " << unlit << " last bucket " << last_bucket;
      EXPECT_EQ(c.atlas(3, 4)[0], last_bucket ? 100 : 50);  // a visible neighbour
    }
  }
}

TEST_F(CardLight, APropInTheDarkSamplesTheBrightestFootPixelUnlessSquare) {
  for (const bool square : {false, true}) {
    ScopedEnv env("ZAN_PROP_FOOT_SQUARE", square ? "1" : nullptr);
    env_reset_for_tests();
    CardFrame c;
    c.s.indoor_dark = 0.5f;
    c.block().is_prop = 1;
    // Only one pixel, in column 6, has glow, yet texel (1, 1) is checked: the foot sample holds
    // for the whole prop, not per pixel. Finding that pixel cancels the darkness (100); the square
    // foot misses it (50).
    std::vector<uint8_t> glow(static_cast<size_t>(CardFrame::kW) * CardFrame::kH, 0);
    // The card's bottom row is lit; the plain foot just below it is not.
    glow[c.b.at(CardFrame::kX + 6, CardFrame::kY + CardFrame::kSize - 1)] = 255;
    c.record();
    c.s.glow = glow.data();
    light_card(c.job, 0);
    EXPECT_EQ(c.atlas(1, 1)[0], square ? 50 : 100) << "square " << square;
  }
}

TEST_F(CardLight, TheEdgeBleedIsOnePixelWide) {
  CardFrame c;
  c.block().is_prop = 1;
  c.block().h = 1;  // one row: nothing above or below is used
  // Fills the whole 32 x 32 cell with 7 as a marker, so any texel that lighting or the bleed wrote
  // stands out. Only row 0 is used, with a gap at columns 4 to 6.
  for (int32_t i = 0; i < 32; ++i)
    for (int32_t j = 0; j < 32; ++j) {
      const size_t a = c.atlas_index(i, j);
      c.b.atlas_used[a] = j == 0 && (i <= 3 || i >= 7) && i < CardFrame::kSize ? 1 : 0;
      std::memset(&c.b.atlas[a * 3], 7, 3);
    }
  for (int32_t i = 4; i <= 6; ++i) c.b.lift[c.b.at(CardFrame::kX + i, CardFrame::kY)] = 0;
  // The two sides of the gap get different colours, so each filled texel shows which neighbour it
  // came from.
  c.b.paint(c.b.at(CardFrame::kX + 3, CardFrame::kY), 30, 30, 30);
  c.b.paint(c.b.at(CardFrame::kX + 7, CardFrame::kY), 70, 70, 70);
  c.light();
  EXPECT_EQ(c.atlas(3, 0)[0], 30);
  EXPECT_EQ(c.atlas(4, 0)[0], 30);  // from its left
  // Its neighbours 4 and 6 were themselves filled by the bleed. A bleed that read its own output
  // would spread 30 or 70 to here.
  EXPECT_EQ(c.atlas(5, 0)[0], 7);   // the middle of the gap stays
  EXPECT_EQ(c.atlas(6, 0)[0], 70);  // from its right
  EXPECT_EQ(c.atlas(8, 0)[0], 70);
  EXPECT_EQ(c.atlas(7, 1)[0], 70);  // below a used pixel
  // The texel above it, (5, 0), is unused, so there is no colour to take.
  EXPECT_EQ(c.atlas(5, 1)[0], 7);
}

TEST_F(CardLight, WetWallsCarryRunningDropsThatMoveWithTheClock) {
  // Lights a fresh wall on each call and returns the red channel of its texels row by row. Only
  // streak and time differ between calls, so any difference in the result comes from them.
  auto wet_wall = [](float streak, float time) {
    CardFrame c;
    c.block().per_pixel_depth = 1;
    // Gives the wall real heights, 2 per row: 42 in the bottom row up to 56 in the top one.
    for (int32_t y = CardFrame::kY; y < CardFrame::kY + CardFrame::kSize; ++y)
      for (int32_t x = CardFrame::kX; x < CardFrame::kX + CardFrame::kSize; ++x)
        c.b.y[c.b.at(x, y)] = 40 + 2 * (CardFrame::kY + CardFrame::kSize - y);
    c.record();
    c.job.wet.active = true;
    c.job.wet.darken = 0.2f;  // grey 100 becomes 80
    c.job.wet.streak = streak;
    c.job.wet.drip = 1.0f;
    c.job.wet.drip_head = 1.0f;
    c.job.drip[0] = c.job.drip[1] = c.job.drip[2] = 200.0f;
    c.job.time = time;
    light_card(c.job, 0);
    std::vector<uint8_t> cell;
    for (int32_t j = 0; j < CardFrame::kSize; ++j)
      for (int32_t i = 0; i < CardFrame::kSize; ++i) cell.push_back(c.atlas(i, j)[0]);
    return cell;
  };
  // With streak 0 no drops appear although the drip values are set, which leaves the flat wet grey
  // as the baseline for the counts below.
  const std::vector<uint8_t> dry = wet_wall(0.0f, 0.0f);
  for (uint8_t v : dry) EXPECT_EQ(v, 80);
  const std::vector<uint8_t> early = wet_wall(1.0f, 0.0f), later = wet_wall(1.0f, 0.5f);
  int drops = 0;
  for (uint8_t v : early) {
    EXPECT_GE(v, 80);
    // 0.9 x 200 = 180, so the bound is 80 + 1.6 x (180 - 80) = 240.
    EXPECT_LE(v, 240);  // a body weight of at most 1.6 toward 0.9 x 200, from 80
    drops += v > 80;
  }
  // Without this the range checks above would also pass on a wall with no drops at all.
  EXPECT_GT(drops, 0);
  EXPECT_NE(early, later);
}

TEST_F(CardLight, TheHandRowFillGivesUnderPixelsOfPropsTheirNearestRowNeighbour) {
  for (const bool fill : {false, true}) {
    ScopedEnv env("ZAN_HAND_ROW_FILL", fill ? "1" : nullptr);
    env_reset_for_tests();
    CardFrame c;
    c.block().is_prop = 1;
    const size_t n = c.b.codes.size();
    // An under picture of 1 cannot be mistaken for the card's 100 or the painted 150, so a 1 in
    // the atlas means the texel was not filled from its row.
    c.b.under_rgb.assign(n * 3, 1);
    c.b.pixel_layers.assign(n, 0x02);
    c.b.under_sprites.assign(n, 0);
    // Two listed pixels side by side: each has just one usable neighbour at distance one, the left
    // for column 2 and the right for column 3. The test therefore does not settle which side wins
    // a tie.
    for (int32_t x : {CardFrame::kX + 2, CardFrame::kX + 3}) {
      const size_t p = c.b.at(x, CardFrame::kY);
      c.b.sprite[p] = 1;
      c.b.pixel_layers[p] = 0x04;
      c.b.under_sprites[p] = 1;
    }
    c.b.paint(c.b.at(CardFrame::kX + 4, CardFrame::kY), 150, 150, 150);
    c.light();
    EXPECT_EQ(c.atlas(2, 0)[0], fill ? 100 : 1);  // one to the left
    EXPECT_EQ(c.atlas(3, 0)[0], fill ? 150 : 1);  // its left is listed: one to the right
  }
}

// A card's rows are read 32 pixels at a time where the frame has them: cards
// in the frame's corners (the last rows end the frame) and cut by the frame's
// edge light every visible pixel and, on a unit card, the hidden ones too.
TEST_F(CardLight, CardsInTheFramesCornersLightEveryPixelTheyShow) {
  struct Place {
    int32_t x0, y0, shift;  // shift: the record's card starts this far left
  } places[] = {{0, 0, 0}, {56, 40, 0}, {56, 0, 0}, {0, 40, 0}, {0, 20, 3}, {30, 20, 0}};
  for (const Place& at : places) {
    scene_test::ScenePixelsBuilder b{CardFrame::kW, CardFrame::kH};
    b.floor(0, 0, CardFrame::kW, CardFrame::kH, 100, 16);
    for (size_t i = 0; i < static_cast<size_t>(CardFrame::kW) * CardFrame::kH; ++i) b.paint(i, 100, 100, 100);
    b.lifted_block(at.x0, at.y0, at.x0 + 8, at.y0 + 8, 140, 16);
    const size_t hidden = b.at(at.x0 + 3, at.y0 + 5);
    b.lift[hidden] = 0;
    // Marks the hidden texel, row 5 and column 3 of the cell, in red only, the one channel checked
    // below. It is set before the shift so that the move carries it along to column 6.
    b.atlas[((5) * scene_test::ScenePixelsBuilder::kAtlasColumns * 32 + 3) * 3] = 200;
    if (at.shift > 0) {
      // The card's box reaches past the frame's left edge; its cell keeps
      // the columns inside the frame from column `shift` on.
      b.blocks[0].x -= at.shift;
      // Widening by the same amount keeps the right edge in place: with shift 3 the box runs from
      // -3 to 8.
      b.blocks[0].w += at.shift;
      for (int32_t j = 0; j < 8; ++j) {
        uint8_t* row = &b.atlas[static_cast<size_t>(j) * scene_test::ScenePixelsBuilder::kAtlasColumns * 32 * 3];
        // Source and target overlap, 8 texels moved by 3, so this has to be memmove. The used
        // flags below move by the same amount to stay matched to their colours.
        std::memmove(row + at.shift * 3, row, 8 * 3);
        uint8_t* used = &b.atlas_used[static_cast<size_t>(j) * scene_test::ScenePixelsBuilder::kAtlasColumns * 32];
        std::memmove(used + at.shift, used, 8);
      }
    }
    ScenePixels s;
    set_scene_pixels_defaults(s);
    b.record(s);
    s.indoor_dark = 0.5f;
    WarpFrame f{};
    f.scene = &s;
    f.codes = b.codes.data();
    f.rgb = b.rgb.data();
    f.width = CardFrame::kW;
    f.height = CardFrame::kH;
    f.pixel_count = static_cast<uint64_t>(CardFrame::kW) * CardFrame::kH;
    f.sprite = b.sprite.data();
    // Taken from the scene, so it must follow b.record(s), which fills it in.
    f.lift = s.lift;
    std::vector<float> fire(1, 0.0f), spell(4, 0.0f);
    CardLightJob job;
    job.frame = &f;
    job.fire = fire.data();
    job.spell = spell.data();
    light_card(job, 0);
    for (int32_t j = 0; j < 8; ++j)
      for (int32_t i = 0; i < 8; ++i) {
        // Frame column i of the card lies `shift` columns further right in its cell.
        const int32_t cell = i + at.shift;
        const uint8_t got = b.atlas[(static_cast<size_t>(j) * scene_test::ScenePixelsBuilder::kAtlasColumns * 32 + cell) * 3];
        const bool is_hidden = b.at(at.x0 + i, at.y0 + j) == hidden;
        // The hidden pixel is its atlas colour halved, 200 to 100, and the others are the frame's
        // 100 halved. A pixel missed by the wide row reads would keep another value.
        EXPECT_EQ(got, is_hidden ? 100 : 50) << "card at " << at.x0 << "," << at.y0 << " pixel " << i << "," << j;
      }
  }
}

}  // namespace
