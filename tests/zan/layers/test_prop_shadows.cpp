// Shadows of lifted blocks and prop groups for the sun, lamps and windows,
// and the units' occlusion, glow and cover shade, on the shadow fixture's
// flat 240 x 200 frame. A unit at world (200, 200) has its foot on screen
// pixel (40, 60).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "shadow_fixture.h"
#include "zan/settings/map_settings.h"

namespace {

using shadow_test::at;
using shadow_test::C0;
using shadow_test::C1;
using shadow_test::g_script;
using shadow_test::H;
using shadow_test::N;
using shadow_test::R0;
using shadow_test::R1;
using shadow_test::ShadowTest;
using shadow_test::W;
using zan::ShadowPixel;

// Keying the list by pixel index lets a test compare shadows without depending on the order in
// which the caster emits pixels. Pixels that get no shadow are absent from the map rather than
// present with alpha 0, which is why the tests ask for count() and not for a value.
std::map<uint32_t, uint32_t> by_pixel(const std::vector<ShadowPixel>& list) {
  std::map<uint32_t, uint32_t> m;
  for (ShadowPixel p : list) m[zan::shadow_index(p)] = zan::shadow_alpha(p);
  return m;
}

// The oracle: every screen pixel on flat ground traced back to the block's
// picture plane, hard or with the box count done pixel by pixel.
std::map<uint32_t, uint32_t> oracle(size_t b, float dx, float dz, float slope, int blur_k_times_100) {
  const zan::SceneBlock& block = zan::g_scene_blocks[b];
  const zan::BlockPlace& place = zan::g_block_places[b];
  // A slot number is turned into the top left corner of its 32 x 32 cell, counted along the atlas
  // row first. The mask lookup below adds the block's own column and row to that corner and steps
  // 128 bytes for each atlas row.
  const int ac = (block.slot % zan::g_block_atlas_columns) * 32, ar = (block.slot / zan::g_block_atlas_columns) * 32;
  auto mask = [&](int c, int v) { return zan::g_block_atlas_used[static_cast<size_t>(ar + v) * 128 + static_cast<size_t>(ac + c)] != 0; };
  const float k = static_cast<float>(blur_k_times_100) / 100.0f;
  std::map<uint32_t, uint32_t> out;
  for (int row = 0; row < H; ++row) {
    for (int col = 0; col < W; ++col) {
      // The screen position gives x + z (four units a row) and x - z (two units a column), and
      // half their sum and difference give the ground point. With R0 + R1 = -40 and C0 + C1 = 40,
      // pixel (39, 60) has d = 400 and e = -2, so x = 199 and z = 201.
      const float d = 4.0f * static_cast<float>(row - R0 - R1), e = 2.0f * static_cast<float>(col - C0 - C1);
      const float x = (d + e) / 2.0f, z = (d - e) / 2.0f;
      // Signed distance of the receiver from the block's foot along the direction to the light. It
      // is positive on the lit side, where the block can't stand between the ground and the light.
      const float q = (x - static_cast<float>(place.world_x)) * dx + (z - static_cast<float>(place.world_z)) * dz;
      if (q > 0.0f) continue;
      // Height above the block's base at which the ray to the light crosses the picture plane: the
      // slope times the distance behind the foot. At slope 0.25 and 120 units behind a base at 0,
      // that is 30.
      const float a = slope * -q - static_cast<float>(place.base_y);
      // The sideways distance is divided by sqrt(2) because one screen column is a step of (1, -1)
      // on the ground, which is sqrt(2) long.
      const float u = ((x - static_cast<float>(place.world_x)) * -dz + (z - static_cast<float>(place.world_z)) * dx) /
                          std::sqrt(2.0f) + place.foot_x;
      // Rounding has to go down and not toward zero: a value of -0.5 must land on column -1,
      // outside the block, while a plain cast would put it in column 0.
      const int c = static_cast<int>(std::floor(u)) - place.left;
      // One picture row stands for two units of height, hence a / 2, and rows count downward,
      // hence the subtraction.
      const int v = static_cast<int>(std::floor(place.foot_y - a / 2.0f)) - place.top;
      // The blur radius grows with the distance behind the foot. At k = 0.06, 20 units give
      // lround(1.2) = 1, a 3 x 3 box; close to the foot the radius rounds to 0 and the shadow
      // stays hard even in a soft cast.
      const long b_radius = std::lround(k * -q);
      if (b_radius < 1) {
        // The limit of 64 is the full 32 rows of a cell at two units a row.
        if (a < 0.0f || a > 64.0f || c < 0 || c >= block.w || v < 0 || v >= block.h || !mask(c, v)) continue;
        out[static_cast<uint32_t>(row * W + col)] = 255;
      } else {
        const int r = static_cast<int>(b_radius);
        // The height range widens by two units for each row of the radius, because a box centred
        // just above or below the picture still reaches into it.
        if (a < -2.0f * r || a > 64.0f + 2.0f * r) continue;
        int count = 0, cells = 0;
        for (int j = v - r; j <= v + r; ++j)
          for (int i = c - r; i <= c + r; ++i) {
            if (i < 0 || i >= block.w || j < 0 || j >= block.h) continue;
            ++cells;
            count += mask(i, j);
          }
        if (cells == 0) continue;
        // The divisor is the whole box, including cells beyond the block's edge, so those count as
        // empty and the shadow thins toward its rim. A radius of 1 with 6 of 9 cells set gives 6 *
        // 255 / 9 = 170; the division rounds down, as the caster must too for the maps to be
        // equal.
        const uint32_t alpha = static_cast<uint32_t>(count * 255 / ((2 * r + 1) * (2 * r + 1)));
        if (alpha > 0) out[static_cast<uint32_t>(row * W + col)] = alpha;
      }
    }
  }
  return out;
}

// Runs the caster under test with the atlas corner worked out the same way as in the oracle. The
// oracle knows no distance fade, so comparisons with it rely on the default fade of 0, which
// leaves the alpha unreduced.
std::vector<ShadowPixel> cast(size_t b, float dx, float dz, float slope, float k, float fade = 0.0f) {
  std::vector<ShadowPixel> out;
  const zan::SceneBlock& block = zan::g_scene_blocks[b];
  zan::g_block_places[b].cast_block_shadow(block, (block.slot % zan::g_block_atlas_columns) * 32,
                                           (block.slot / zan::g_block_atlas_columns) * 32, dx, dz, slope, k, false, W, H,
                                           C0, R0, C1, R1, out, fade);
  return out;
}

// ---------------------------------------------------------------------------
// The casters

struct OracleCase {
  const char* name;
  float dx, dz, slope;
  int k100;
};

TEST_F(ShadowTest, BlockShadowOnFlatGroundMatchesTheTracedOracle) {
  const OracleCase cases[] = {
      {"hard, light along x", 1.0f, 0.0f, 1.0f, 0},
      {"hard, light from the side", 0.6f, 0.8f, 0.7f, 0},
      {"hard, low light", -0.8f, 0.6f, 0.35f, 0},
      {"soft, the default softness", 0.6f, 0.8f, 0.7f, 6},
      {"soft, light from behind", -0.8f, -0.6f, 0.5f, 6},
  };
  // (Much softer shadows lose their faintest fringe to the footprint, which
  // bounds the work by design.)
  const size_t b = unit(200, 200, 8, 16, 1.0f,
                        {"..####..", ".######.", "########", "########", "###..###", "###..###", "########", "########",
                         "########", "########", ".######.", ".######.", "..####..", "..####..", "..#..#..", "..#..#.."});
  for (const OracleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The oracle must find some shadow first; otherwise two empty maps would compare equal and the
    // case would prove nothing.
    const std::map<uint32_t, uint32_t> expect = oracle(b, c.dx, c.dz, c.slope, c.k100);
    ASSERT_FALSE(expect.empty());
    const std::map<uint32_t, uint32_t> got = by_pixel(cast(b, c.dx, c.dz, c.slope, static_cast<float>(c.k100) / 100.0f));
    // Comparing whole maps catches surplus pixels as well as missing ones and wrong alphas.
    EXPECT_EQ(got, expect);
  }
}

TEST_F(ShadowTest, ReceiverOnTheLightSideGetsNothing) {
  // The foot's own pixel, at q = 0, belongs to the shadow; the first column toward the light does
  // not. In row 60 each column moves x by one unit and z by one the other way, so with light along
  // x the column offset is q itself.
  const size_t b = unit(200, 200, 8, 16);
  const std::map<uint32_t, uint32_t> got = by_pixel(cast(b, 1.0f, 0.0f, 1.0f, 0.0f));
  EXPECT_EQ(got.count(static_cast<uint32_t>(at(40, 60))), 1u) << "q = 0, at the foot";
  EXPECT_EQ(got.count(static_cast<uint32_t>(at(41, 60))), 0u) << "q = 1";
  EXPECT_EQ(got.count(static_cast<uint32_t>(at(39, 60))), 1u) << "q = -1";
}

TEST_F(ShadowTest, EmptyMaskCastsNothingAndHardCastsBuildNoTable) {
  const size_t empty = unit(200, 200, 8, 16, 1.0f, std::vector<std::string>(16, "........"));
  EXPECT_TRUE(cast(empty, 1.0f, 0.0f, 1.0f, 0.06f).empty());
  const size_t full = unit(260, 200, 8, 16);
  // The count is read after the empty cast, so only the two casts of the full block are measured:
  // the hard one must leave it alone and the soft one must raise it by exactly one.
  const int64_t before = zan::prop_shadows_detail::g_summed_area_builds;
  EXPECT_FALSE(cast(full, 1.0f, 0.0f, 1.0f, 0.0f).empty());
  EXPECT_EQ(zan::prop_shadows_detail::g_summed_area_builds, before);
  EXPECT_FALSE(cast(full, 1.0f, 0.0f, 1.0f, 0.06f).empty());
  EXPECT_EQ(zan::prop_shadows_detail::g_summed_area_builds, before + 1);
}

TEST_F(ShadowTest, PropPixelsReceiveNoBlockShadow) {
  const size_t b = unit(200, 200, 8, 16);
  // Any value other than kLayerNoProp makes the pixel part of a prop. Only this one is changed, so
  // the next pixel along the shadow shows that the cast itself still happened.
  zan::g_layer_prop[at(39, 60)] = 0;
  const std::map<uint32_t, uint32_t> got = by_pixel(cast(b, 1.0f, 0.0f, 1.0f, 0.0f));
  EXPECT_EQ(got.count(static_cast<uint32_t>(at(39, 60))), 0u);
  EXPECT_EQ(got.count(static_cast<uint32_t>(at(38, 60))), 1u);
}

// Light toward +z at slope 0.25 from a 32-row block: the receivers 120 and
// 240 units behind it are pixels (100, 30) and (160, 0).
TEST_F(ShadowTest, FadeHalvesTheShadowHalfWayAndEndsItAtTheDistance) {
  // The block has to be 32 rows high: at 240 units and slope 0.25 the ray passes at height 60,
  // just under the top at 64. The hard cast therefore still reaches (160, 0), and its absence
  // later is due to the fade alone.
  const size_t b = unit(200, 200, 8, 32);
  const std::map<uint32_t, uint32_t> hard = by_pixel(cast(b, 0.0f, 1.0f, 0.25f, 0.0f));
  ASSERT_EQ(hard.at(static_cast<uint32_t>(at(100, 30))), 255u);
  ASSERT_EQ(hard.at(static_cast<uint32_t>(at(160, 0))), 255u);
  const std::map<uint32_t, uint32_t> faded = by_pixel(cast(b, 0.0f, 1.0f, 0.25f, 0.0f, 240.0f));
  // Half of the 240 unit fade distance is used up at 120 units, so 255 * 0.5 = 127.5, which rounds
  // to 128.
  EXPECT_EQ(faded.at(static_cast<uint32_t>(at(100, 30))), 128u);
  EXPECT_EQ(faded.count(static_cast<uint32_t>(at(160, 0))), 0u);
}

TEST_F(ShadowTest, GroupWhoseFootIsAtItsTopCastsNothing) {
  // The first field is the foot's x + z, four units to a row: 100 gives row 25 and 400 gives row
  // 100, before R1 = -40 is added.
  zan::PropGroup g{100, 0, 40, 70, 44, 60, -1, -1, {}};  // foot row 25 + R1 = -15, above the top
  zan::prop_shadows_detail::GroupReach reach;
  const zan::prop_shadows_detail::View view{W, H, C0, R0, C1, R1};
  EXPECT_FALSE(zan::prop_shadows_detail::group_reach(g, {1.0f, 0.0f, 1.0f, 0.0f, true}, view, reach));
  zan::PropGroup standing{400, 0, 40, 40, 44, 60, -1, -1, {}};  // foot row 60
  EXPECT_TRUE(zan::prop_shadows_detail::group_reach(standing, {1.0f, 0.0f, 1.0f, 0.0f, true}, view, reach));
  EXPECT_EQ(reach.picture_height, 40);
}

// ---------------------------------------------------------------------------
// The sun step

TEST_F(ShadowTest, SunStepDoesNothingWhenNeitherUnitsNorPropsCast) {
  // Units and props are switched off separately, and both must be off: either kind alone would
  // still make the step write its mask.
  zan::settings_set_feature_flag(zan::FeatureFlag::unit_shadows, false);
  set_switch("ZAN_NO_PROP_SHADOWS");
  unit(200, 200, 8, 16);
  prop_rect(100, 104, 480, 20);
  // Filling the mask with an odd value shows that the step returns without touching it. A mask
  // cleared to 0 would fail here too.
  zan::g_sun_cast_mask.assign(N, 9);
  cast_sun();
  EXPECT_EQ(zan::g_sun_cast_mask, std::vector<uint8_t>(N, 9));
  EXPECT_EQ(zan::g_layer_ao, std::vector<uint8_t>(N, 200));
}

TEST_F(ShadowTest, SunStepDarkensTheOcclusionUnderTheMask) {
  g_script.strength = 0.5f;
  set_switch("ZAN_NO_PROP_SHADOWS");
  unit(200, 200, 8, 16);
  cast_sun();
  ASSERT_EQ(zan::g_sun_cast_mask.size(), N);
  EXPECT_EQ(zan::g_sun_cast_mask[at(39, 60)], 255);
  // Full mask at strength 0.5 takes half of the fixture's occlusion of 200. The pixel one column
  // toward the light keeps its 200.
  EXPECT_EQ(zan::g_layer_ao[at(39, 60)], 100);
  EXPECT_EQ(zan::g_layer_ao[at(41, 60)], 200);
}

TEST_F(ShadowTest, HiddenUnitCastsOnlyWhenAskedTo) {
  set_switch("ZAN_NO_PROP_SHADOWS");
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    // Calling SetUp again gives each round the fixture's starting state, so the unit and the casts
    // of the first round don't carry into the second. The switches are therefore set after it.
    SetUp();
    set_switch("ZAN_NO_PROP_SHADOWS");
    if (asked) set_switch("ZAN_HIDDEN_UNITS_CAST");
    unit(200, 200, 8, 16);
    zan::g_layer_lift.assign(N, 0);  // sized, but no pixel carries the unit's mark
    cast_sun();
    EXPECT_EQ(zan::g_sun_cast_mask[at(39, 60)], asked ? 255 : 0);
  }
}

TEST_F(ShadowTest, HalfTransparentUnitCastsHalfAsDarkUnderAnotherKey) {
  set_switch("ZAN_NO_PROP_SHADOWS");
  unit(200, 200, 8, 16, 1.0f);
  cast_sun();
  const uint32_t full_key = zan::g_unit_sun_casts.previous.at(0).key;
  EXPECT_EQ(zan::g_sun_cast_mask[at(39, 60)], 255);
  // The alpha is changed in place and everything else about the unit stays the same, so a new key
  // can only come from the alpha. Were it left out of the key, the full shadow of the last frame
  // would be taken over.
  zan::g_block_places[0].alpha = 0.5f;
  cast_sun();
  EXPECT_NE(zan::g_unit_sun_casts.previous.at(0).key, full_key);
  // 255 * 0.5 = 127.5, rounded to 128.
  EXPECT_EQ(zan::g_sun_cast_mask[at(39, 60)], 128);
  // Unchanged: the shadow is taken over.
  const std::vector<ShadowPixel> kept = zan::g_unit_sun_casts.previous.at(0).pixels;
  cast_sun();
  EXPECT_EQ(zan::g_unit_sun_casts.previous.at(0).pixels, kept);
}

class PropShadowTest : public ShadowTest {
 protected:
  // Two flat props: one in the middle of the frame, one whose shadow runs
  // off the left edge (light from +x: shadows fall toward -x).
  void two_props(int shift) {
    // The three layers are wiped before drawing, because a second call with another shift would
    // otherwise leave a column of the old rectangles behind and change the groups.
    zan::g_layer_prop.assign(N, zan::kLayerNoProp);
    zan::g_layer_surface.assign(N, 1);
    zan::g_layer_xz.assign(N, 0);
    prop_rect(120 + shift, 126 + shift, 480, 24);
    prop_rect(2 + shift, 6 + shift, 480, 24);
  }
  static int32_t counter(const std::atomic<int32_t>& c) { return c.load(); }
};

TEST_F(PropShadowTest, OneColumnScrollMovesWholeShadowsAndRecastsClippedOnes) {
  two_props(0);
  cast_sun();
  ASSERT_EQ(zan::g_prop_sun_casts.previous.size(), 2u);
  std::vector<uint32_t> keys;
  // The keys are copied out because the next cast replaces the records they are read from.
  for (const zan::SunCast& c : zan::g_prop_sun_casts.previous) keys.push_back(c.key);
  EXPECT_EQ(counter(zan::g_sun_cast_cast), 2);
  ASSERT_FALSE(zan::g_prop_sun_casts.previous[1].pixels.empty());

  // The view scrolls one column: the props move with it.
  two_props(1);
  // Raising C1 by one together with the shift leaves col - C0 - C1 as it was, so both props keep
  // their place in the world and with it their keys.
  zan::cast_prop_shadows(W, H, C0, R0, C1 + 1, R1);
  ASSERT_EQ(zan::g_prop_sun_casts.previous.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(zan::g_prop_sun_casts.previous[i].key, keys[i]);
  // The shadow that lay wholly inside the frame is shifted by a column. The one cut off at the
  // left edge has pixels that were never cast and now come into view, so it is cast again, taking
  // the count from 2 to 3.
  EXPECT_EQ(counter(zan::g_sun_cast_moved), 1);
  EXPECT_EQ(counter(zan::g_sun_cast_cast), 3);
  const std::vector<uint8_t> moved_mask = zan::g_sun_cast_mask;

  // The same frame cast from scratch gives the same shadows.
  zan::prop_shadows_detail::forget_sun_records();
  zan::prop_groups_detail::forget_keep();
  zan::cast_prop_shadows(W, H, C0, R0, C1 + 1, R1);
  EXPECT_EQ(zan::g_sun_cast_mask, moved_mask);

  // A still frame takes both over.
  zan::cast_prop_shadows(W, H, C0, R0, C1 + 1, R1);
  EXPECT_EQ(counter(zan::g_sun_cast_still), 2);
}

TEST_F(PropShadowTest, ChangedGroupsAreCastTenAFrameAfterTheSunMoves) {
  set_switch("ZAN_PROP_SHADOW_SPREAD_LOG");
  // Each prop starts 7 columns after the one before and stays clear of it, so they form 30
  // separate groups, as the log lines confirm.
  for (int p = 0; p < 30; ++p) prop_rect(8 + 7 * p, 11 + 7 * p, 560, 12);
  testing::internal::CaptureStderr();
  cast_sun();
  // With a new sun key all 30 shadows are out of date at once. Ten are recast in each frame while
  // the rest go on showing their old shadow, which spreads the cost over three frames.
  zan::g_shadow_map_key = 0x4321;  // the sun moved; the cell heights stay
  cast_sun();
  const uint32_t moved_key = zan::g_shadow_map_key;
  cast_sun();
  cast_sun();
  cast_sun();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prop-spread: props 30 cast 30 kept-old 0 spreading 0\n"
            "prop-spread: props 30 cast 10 kept-old 20 spreading 1\n"
            "prop-spread: props 30 cast 10 kept-old 10 spreading 1\n"
            "prop-spread: props 30 cast 10 kept-old 0 spreading 1\n");
  EXPECT_EQ(moved_key, 0x4321u);
  // 30 in the first frame and 10 in each of the next three make 60.
  EXPECT_EQ(counter(zan::g_sun_cast_cast), 60);
  // A shadow kept although out of date is not counted as still. Frame three has the 10 recast
  // before it, frame four 20, and the fifth all 30; that last frame recasts nothing and prints no
  // line.
  EXPECT_EQ(counter(zan::g_sun_cast_still), 10 + 20 + 30);
}

TEST_F(PropShadowTest, CounterLineAppearsAtTheStartOfEach2000Shadows) {
  set_switch("ZAN_PROP_SHADOW_LOG");
  two_props(0);
  testing::internal::CaptureStderr();
  cast_sun();  // nothing counted yet when the first group is looked at
  cast_sun();
  // The total checked is still, moved and cast together, as it stands when a frame begins. Both
  // props stay unchanged, so cast remains 2 throughout. The four frames begin at 0, 2, 1992 and
  // 2000, and only the second and fourth print.
  zan::g_sun_cast_still = 1990;  // 1992 in all: past the first 60 of 2000
  cast_sun();
  zan::g_sun_cast_still = 1998;  // 2000
  cast_sun();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prop_shadows: still 0 moved 0 cast 2\n"
            "prop_shadows: still 1998 moved 0 cast 2\n");
}

TEST_F(PropShadowTest, LiftedGroundUnderAPropReceivesGroupShadowsOnItsBase) {
  two_props(0);
  // A prop pixel in the shadow of the middle prop, lifted: its ground is the
  // base layer's.
  zan::g_layer_ground_mask.assign(N, 0);
  zan::g_layer_base_xz.assign(N, 0);
  zan::g_layer_base_y.assign(N, 0);
  // This pixel has x + z = 460 and x - z = 146, so it lies at (303, 157). The prop's foot at
  // column 123 has 480 and 166, so it lies at (323, 157), straight toward the light.
  const size_t receiver = at(113, 75);  // 20 units behind the middle prop
  cast_sun();
  ASSERT_GT(zan::g_sun_cast_mask[receiver], 0) << "flat ground there is shaded";
  // Shadows are kept by their caster's key: start afresh for each receiver.
  zan::prop_shadows_detail::forget_sun_records();
  zan::g_layer_prop[receiver] = 0;
  zan::g_layer_surface[receiver] = 1;
  cast_sun();
  EXPECT_EQ(zan::g_sun_cast_mask[receiver], 0) << "a prop pixel receives nothing";
  zan::g_layer_ground_mask[receiver] = 1;
  zan::g_layer_covered[receiver] = 1;
  // The base layer is given the x + z that flat ground has at this row, 4 * 115 = 460, with height
  // 0. The receiver then stands where the bare ground was shaded in the first cast.
  zan::g_layer_base_xz[receiver] = 4 * (75 - R0 - R1);
  zan::prop_shadows_detail::forget_sun_records();
  cast_sun();
  EXPECT_GT(zan::g_sun_cast_mask[receiver], 0);
}

// ---------------------------------------------------------------------------
// Lamps

zan::LampRecord lamp_at(float x, float y, float z, float carry = 0.0f) {
  zan::LampRecord l{};
  l.x = x;
  l.y = y;
  l.z = z;
  l.radius = 1000.0f;
  l.power = 10.0f;
  l.shadow = 1.0f;
  // Both cone limits lie below -1, the smallest cosine there is, so no direction falls outside the
  // cone and the lamp shines all round. Tests that want a directed lamp overwrite them.
  l.cone_edge = -2.0f;
  l.cone_full = -2.0f;
  l.carry_radius = carry;
  return l;
}

// Returns 0 for an empty layer as well as for an unshaded one, so a test that expects 0 needs
// another check if the difference matters.
uint8_t layer_max() {
  uint8_t m = 0;
  for (uint8_t v : zan::g_layer_lamp_shadow) m = std::max(m, v);
  return m;
}

TEST_F(ShadowTest, LampShadowsNeedDarknessAndEmptyTheirKeep) {
  unit(200, 200, 8, 16);
  zan::g_lamps = {lamp_at(300, 60, 200)};
  zan::unit_lamp_shadows(W, H, C0, R0, C1, R1);
  ASSERT_EQ(zan::g_layer_lamp_shadow.size(), N);
  EXPECT_EQ(layer_max(), 255);
  EXPECT_EQ(zan::prop_shadows_detail::lamp_cast_strengths().size(), 1u);
  // At 1.0 the step makes no lamp shadows. It must also drop the layer and the strengths of the
  // call before, or stale shadows would still be there to read.
  g_script.indoor_dark = 1.0f;
  zan::unit_lamp_shadows(W, H, C0, R0, C1, R1);
  EXPECT_TRUE(zan::g_layer_lamp_shadow.empty());
  EXPECT_TRUE(zan::prop_shadows_detail::lamp_cast_strengths().empty());
}

struct CarrierCase {
  const char* name;
  std::vector<zan::LampRecord> lamps;
  uint8_t strongest;
};

// A carried lamp counts as the unit's own when the unit is within its carry radius: the one at x =
// 204 is 4 units away with a radius of 20, the one at 300 is 100 away. A unit with its own lamp
// gets only about three tenths of the shadow from another carried lamp, 77 of 255, while fixed
// lamps and units without a lamp keep the full 255.
TEST_F(ShadowTest, CarriersCastNothingFromTheirOwnLampAndLessFromCarriedOnes) {
  const CarrierCase cases[] = {
      {"its own lamp only", {lamp_at(204, 60, 200, 20)}, 0},
      {"its own and another unit's", {lamp_at(204, 60, 200, 20), lamp_at(300, 60, 200, 20)}, 77},
      {"its own and a fixed lamp", {lamp_at(204, 60, 200, 20), lamp_at(300, 60, 200)}, 255},
      {"another unit's lamp, not carrying one", {lamp_at(300, 60, 200, 20)}, 255},
  };
  for (const CarrierCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    unit(200, 200, 8, 16);
    zan::g_lamps = c.lamps;
    zan::unit_lamp_shadows(W, H, C0, R0, C1, R1);
    EXPECT_EQ(layer_max(), c.strongest);
  }
}

TEST_F(ShadowTest, DoorLightFadesWithDistance) {
  const struct {
    float distance;
    int casts;
    float strength;
  } cases[] = {{100.0f, 1, 0.775f}, {219.0f, 1, 0.03125f}, {221.0f, 0, 0.0f}};
  // Both expected strengths lie on the line (224 - distance) / 160: 124 / 160 = 0.775 and 5 / 160
  // = 0.03125. At 221 that line would still give about 0.019, yet no cast is made, so weak casts
  // are dropped before they fade out entirely.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    SetUp();
    unit(200, 200, 8, 16);
    zan::LampRecord door = lamp_at(200 + c.distance, 40, 200);
    door.power = 1.0f;
    door.dir_x = -1.0f;  // shining toward the unit
    door.cone_edge = 0.5f;
    door.cone_full = 0.9f;
    door.shadow_slope = 0.5f;
    zan::g_lamps = {door};
    zan::unit_lamp_shadows(W, H, C0, R0, C1, R1);
    const std::vector<float> strengths = zan::prop_shadows_detail::lamp_cast_strengths();
    // The size is asserted first, since strengths[0] exists only when a cast was made.
    ASSERT_EQ(strengths.size(), static_cast<size_t>(c.casts));
    if (c.casts) {
      EXPECT_NEAR(strengths[0], c.strength, 1e-5f);
    }
  }
}

TEST_F(ShadowTest, PropLampShadowsOnlyOnTheirMapAndFromOrdinaryLamps) {
  const struct {
    int map;
    bool directed;
    bool shaded;
  } cases[] = {{79, false, true}, {78, false, false}, {79, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.map) + (c.directed ? " directed" : " ordinary"));
    SetUp();
    g_script.map = c.map;
    // There is no unit in the scene, so whatever appears in the layer comes from the prop.
    prop_rect(120, 126, 480, 24);
    zan::LampRecord l = lamp_at(300, 60, 220);
    l.power = 1.0f;
    if (c.directed) {
      l.dir_x = -1.0f;
      l.cone_edge = 0.5f;
      l.cone_full = 0.9f;
    }
    zan::g_lamps = {l};
    zan::unit_lamp_shadows(W, H, C0, R0, C1, R1);
    // The layer is made even when nothing is cast into it. Checking its size keeps a missing layer
    // from passing as an unshaded one.
    ASSERT_EQ(zan::g_layer_lamp_shadow.size(), N);
    EXPECT_EQ(layer_max() > 0, c.shaded);
  }
}

// ---------------------------------------------------------------------------
// Windows

TEST_F(ShadowTest, UnitsDarkenTheWindowPoolByTheirAlphaAndTheStrongerWins) {
  const struct {
    std::vector<float> alphas;
    uint8_t pool;
  } cases[] = {{{0.5f}, 100}, {{0.5f, 0.8f}, 40}, {{0.8f}, 40}};
  for (const auto& c : cases) {
    SetUp();
    for (float a : c.alphas) unit(200, 200, 8, 16, a);
    std::vector<uint8_t> pool(N, 200);
    zan::window_shadows(pool, 1.0f, 0.0f, 1.0f, W, H, C0, R0, C1, R1);
    // Light left is 200 * (1 - alpha): 100 for 0.5 and 40 for 0.8. With both units in the same
    // place the result is still 40; multiplying the two shadows would give 20.
    EXPECT_EQ(pool[at(36, 60)], c.pool);  // well inside the shadow
    EXPECT_EQ(pool[at(60, 60)], 200);
  }
}

TEST_F(ShadowTest, WindowShadowsSkipHiddenUnitsAndEmptyLight) {
  unit(200, 200, 8, 16);
  std::vector<uint8_t> pool(N, 200);
  // One pixel of the pool has no light to lose and must stay at 0, while its neighbour in the same
  // shadow shows that the unit does cast.
  pool[at(36, 60)] = 0;
  zan::window_shadows(pool, 1.0f, 0.0f, 1.0f, W, H, C0, R0, C1, R1);
  EXPECT_EQ(pool[at(36, 60)], 0);
  EXPECT_LT(pool[at(35, 60)], 200);
  zan::g_layer_lift.assign(N, 0);  // no pixel carries the unit's mark
  std::vector<uint8_t> again(N, 200);
  zan::window_shadows(again, 1.0f, 0.0f, 1.0f, W, H, C0, R0, C1, R1);
  EXPECT_EQ(again, std::vector<uint8_t>(N, 200));
}

TEST_F(ShadowTest, ModelOverFacesShadeThePoolBehindThemAlongTheRay) {
  // A wall x = 100 of the model's over faces; the model pass marked its
  // pixels in the over mask everywhere but on the receivers.
  g_script.plane = true;
  g_script.offset = 100.0f;
  zan::g_model_over_mask.assign(N, 1);
  zan::g_layer_wx.assign(N, 0);
  zan::g_layer_wz.assign(N, 0);
  struct Receiver {
    // With light along +x the distance to the wall is 100 - wx: 10, 1 and 0 units. Only the first
    // is shaded, so a receiver on the wall or right in front of it isn't darkened by that same
    // wall.
    size_t pixel;
    int16_t wx;
  } receivers[] = {{at(50, 50), 90}, {at(60, 50), 99}, {at(70, 50), 100}};
  for (const Receiver& r : receivers) {
    zan::g_model_over_mask[r.pixel] = 0;
    zan::g_layer_covered[r.pixel] = 1;
    zan::g_layer_wx[r.pixel] = r.wx;
    zan::g_layer_wz[r.pixel] = 100;
  }
  std::vector<uint8_t> pool(N, 200);
  zan::window_shadows(pool, 1.0f, 0.0f, 0.5f, W, H, C0, R0, C1, R1);
  EXPECT_EQ(pool[at(50, 50)], 0) << "t = 10";
  EXPECT_EQ(pool[at(60, 50)], 200) << "t = 1";
  EXPECT_EQ(pool[at(70, 50)], 200) << "on the plane";
  std::vector<uint8_t> parallel(N, 200);
  // A ray along z never meets a wall of constant x, so no distance exists and the pool stays
  // whole.
  zan::window_shadows(parallel, 0.0f, 1.0f, 0.5f, W, H, C0, R0, C1, R1);
  EXPECT_EQ(parallel, std::vector<uint8_t>(N, 200));
  // A frame on which the model pass drew no over faces leaves the mask
  // empty: nothing is shaded.
  zan::g_model_over_mask.clear();
  std::vector<uint8_t> none(N, 200);
  zan::window_shadows(none, 1.0f, 0.0f, 0.5f, W, H, C0, R0, C1, R1);
  EXPECT_EQ(none, std::vector<uint8_t>(N, 200));
}

TEST_F(ShadowTest, OwnLightPoolIsDarkenedInACopyEveryFrame) {
  zan::map_setting(zan::MapSettingKey::window_unit_shadows, 10);
  zan::map_settings_parse("window_unit_shadows 10\n", "test");
  unit(200, 200, 8, 16);
  zan::g_window_light_present = 0;
  zan::g_own_light_on = 1;
  zan::g_own_light_present = 1;
  zan::g_own_light_dir[0] = 1.0f;
  zan::g_own_light_dir[1] = 0.0f;
  zan::g_own_light_slope = 1.0f;
  zan::g_layer_window_shadow2.assign(N, 180);
  zan::window_sun_shadows(W, H, C0, R0, C1, R1);
  const std::vector<uint8_t> first = zan::g_layer_window_shadow2_copy;
  ASSERT_EQ(first.size(), N);
  EXPECT_LT(first[at(36, 60)], 180);
  // The second call with unchanged input must give the same copy. Darkening the source layer
  // itself would make the shadow deeper with every frame.
  zan::window_sun_shadows(W, H, C0, R0, C1, R1);
  EXPECT_EQ(zan::g_layer_window_shadow2, std::vector<uint8_t>(N, 180));
  EXPECT_EQ(zan::g_layer_window_shadow2_copy, first);

  g_script.window_shadows = false;
  // The copy is emptied by hand so that the check below shows the step didn't fill it again once
  // window shadows are off.
  zan::g_layer_window_shadow2_copy.clear();
  zan::window_sun_shadows(W, H, C0, R0, C1, R1);
  EXPECT_TRUE(zan::g_layer_window_shadow2_copy.empty());
  // The own light lives in globals, so it is turned off here to keep it from reaching the tests
  // that follow.
  zan::g_own_light_on = 0;
  zan::g_own_light_present = 0;
}

// ---------------------------------------------------------------------------
// Occlusion, glow, cover

TEST_F(ShadowTest, UnitOcclusionDiscAroundTheFeet) {
  // Inside the disc the occlusion falls from 200 to 60. Column 53 is 13 columns from the foot,
  // which is 13 * sqrt(2), about 18.4 units on the ground, and lies outside. Heights up to 2 still
  // count as the ground the unit stands on.
  const struct {
    const char* name;
    int col, row;
    int32_t height;
    bool fire;
    uint8_t ao;
  } cases[] = {
      {"at the foot", 40, 60, 0, false, 60},
      {"two units up", 40, 60, 2, false, 60},
      {"three units up", 40, 60, 3, false, 200},
      {"18 units away", 53, 60, 0, false, 200},
      {"by a fire actor", 40, 60, 0, true, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    unit(200, 200, 8, 16);
    // The fire point is about 42 units from the unit, near enough to take away its occlusion
    // altogether.
    if (c.fire) zan::g_fire_points = {{230, 230}};
    if (c.height != 0) {
      const size_t i = at(c.col, c.row);
      zan::g_layer_covered[i] = 1;
      // The pixel gets the x + z that flat ground has there, 400 for row 60, so only the height
      // differs from the plain case.
      zan::g_layer_xz[i] = 4 * (c.row - R0 - R1);
      zan::g_layer_y[i] = c.height;
    }
    zan::unit_ao(W, H, C0, R0, C1, R1);
    EXPECT_EQ(zan::g_layer_ao[at(c.col, c.row)], c.ao);
  }
  SetUp();
  unit(200, 200, 8, 16);
  g_script.ao = 0.0f;
  zan::unit_ao(W, H, C0, R0, C1, R1);
  EXPECT_EQ(zan::g_layer_ao, std::vector<uint8_t>(N, 200));
}

TEST_F(ShadowTest, GlowSumsTheSourcesAndKeepsTheStrongestLamp) {
  const size_t b = unit(200, 200, 8, 16);
  // Only pixels carrying a unit's lift mark receive glow, so the marks must be laid before the
  // step runs.
  lift_marks(b);
  // The lifted pixel (40, 50) shows the card's point (200.5, 19 + 8, 199.5).
  const zan::GlowSource near{200.5f, 27.0f, 199.5f, 100.0f, 1.0f, 0.0f, 7};  // 204 there
  // This source is 50 units from the point, half its radius of 100, and gives half of what the
  // near one gives at distance 0.
  const zan::GlowSource far{200.5f, 27.0f, 149.5f, 100.0f, 1.0f, 0.0f, 3};   // 102 there
  for (const auto& order : {std::vector<zan::GlowSource>{near, far}, std::vector<zan::GlowSource>{far, near}}) {
    zan::g_glow_sources = order;
    zan::unit_glow(W, H, C0, R0, C1, R1);
    EXPECT_TRUE(zan::g_units_glow_any);
    // 204 + 102 = 306 is capped at 255. The colour is that of the stronger source, whichever order
    // they are listed in.
    EXPECT_EQ(zan::g_layer_unit_glow[at(40, 50)], 255);
    EXPECT_EQ(zan::g_layer_unit_glow_colour[at(40, 50)], 7);
  }
  zan::g_glow_sources = {far};
  zan::unit_glow(W, H, C0, R0, C1, R1);
  // After two frames at 255 the pixel drops to 102, so the layer is built anew in each call and
  // not added to.
  EXPECT_EQ(zan::g_layer_unit_glow[at(40, 50)], 102);
  EXPECT_EQ(zan::g_layer_unit_glow[at(100, 100)], 0) << "not a lifted pixel";
}

TEST_F(ShadowTest, CoverShadeRunsAlongTheBandOfItsMaps) {
  const struct {
    int map;
    int32_t x, z, y;
    uint8_t ao;
  } cases[] = {{21, 201, 31, 0, 60}, {21, 200, 120, 0, 200}, {21, 201, 31, 85, 200}, {114, 201, 31, 84, 60},
               {20, 201, 31, 0, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.map) + " z " + std::to_string(c.z) + " y " + std::to_string(c.y));
    SetUp();
    g_script.map = c.map;
    // The column carries x - z and the layer below carries x + z, and together they give back the
    // world point: for (201, 31) the column is 85 + 40 = 125 and the sum is 232. The row can be
    // any, since the step is passed no row offsets.
    const int col = (c.x - c.z) / 2 + C0 + C1;
    const size_t i = at(col, 10);
    zan::g_layer_covered[i] = 1;
    zan::g_layer_xz[i] = c.x + c.z;
    zan::g_layer_y[i] = c.y;
    zan::cover_shade(W, H, C0, C1);
    EXPECT_EQ(zan::g_layer_ao[i], c.ao);
  }
}

}  // namespace
