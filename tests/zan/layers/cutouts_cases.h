// Cases of the prop passes: the pixel tests, prop bases and spread, the
// cut-outs pass's frame, spire, outline, pine and mask families. Shared by
// the USA and the Japanese test programs (each links its release's cell
// table and terrain-record offsets).
#pragma once
#include <cstring>
#include <functional>
#include <thread>

#include "cutouts_fixture.h"
#include "zan/scene/cutout_tables.h"

namespace cutouts_test {

// Digests of the golden scenes below (each release's program draws the same
// scenes from its own cell table).
inline constexpr uint64_t kGoldenSpire = 0x11235f523a7c8d3bull;
inline constexpr uint64_t kGoldenPine = 0xa0571efbe900619eull;
inline constexpr uint64_t kGoldenOutline = 0x130fdc5284f0f0d3ull;

using zan::g_cutout_cards;
using zan::g_layer_cutout_mark;
using zan::g_layer_prop;
using zan::g_layer_prop_id;
using zan::g_layer_xz;
using zan::g_layer_y;

// ---------------------------------------------------------------- pixel tests

TEST_F(CutoutsTest, PixelTakesPropByTopLayerAwningAndFlame) {
  flat();
  SceneBuild& b = frame(0, 8, 1, 0, 0);
  zan::g_layer_awning.assign(8, 0);
  zan::g_layer_flame.assign(4, 0);  // shorter than the frame: the rest counts as none
  struct Case {
    int top;
    uint8_t covered, awning, flame;
    bool takes;
  } cases[] = {
      {1, 0, 0, 0, true}, {1, 1, 0, 0, true},  {0, 0, 0, 0, true},  {0, 1, 0, 0, false},
      {4, 0, 0, 0, false}, {1, 0, 1, 0, false}, {1, 0, 0, 1, false}, {2, 0, 0, 0, false},
  };
  for (int i = 0; i < 8; ++i) {
    code(b, i, 0, cases[i].top);
    zan::g_layer_covered[i] = cases[i].covered;
    zan::g_layer_awning[i] = cases[i].awning;
    if (i < 4) zan::g_layer_flame[i] = cases[i].flame;
  }
  zan::g_layer_flame[3] = 0;
  zan::g_layer_flame.resize(7, 0);
  zan::g_layer_flame[6] = 1;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(zan::pixel_takes_prop(b, static_cast<uint32_t>(i)), cases[i].takes) << i;
}

// A covered top face of cell (k, k) under pixel column OX: cell records
// decide whether it closes the prop.
TEST_F(CutoutsTest, CoveredTopFaceInFrontRefusesAPropBehindTakesIt) {
  flat();
  mark_record(9);
  cell(3, 3, 0, 0, false);  // floor: flags bit 7 clear, height 0
  cell(4, 4, 30, 2, true);  // a tree cell (record class 1)
  cell(5, 5, 0, 1, true);   // ground (no class)
  cell(6, 6, 9, 2, true);   // spire byte, marked record
  cell(7, 7, 10, 2, false); // pot byte, unmarked, flags clear but height set
  const int OX = 40, OY = 0;
  SceneBuild& b = frame(0, 80, 120, OX, OY);
  struct Case {
    int k;            // the cell (k, k)
    int prop_sum;     // the prop's cell x + z: depth 32 (x + z)
    bool bg1_props;
    bool hidden;
  } cases[] = {
      {3, 6, false, true},   // floor in front (3 + 3 >= 6 - 1)
      {3, 5, false, true},   // floor on the prop's own diagonal
      {3, 8, false, false},  // floor behind the prop
      {4, 8, false, false},  // a tree cell never closes
      {5, 8, false, true},   // plain ground closes
      {6, 10, false, false}, // a marked spire byte does not
      {7, 12, false, true},  // an unmarked pot byte does
      {4, 8, true, true},    // with BG1 props every cell in front closes
  };
  const uint32_t i = static_cast<uint32_t>(at(b, OX, 10));
  for (const Case& c : cases) {
    b.bg1_props = c.bg1_props;
    zan::g_layer_covered[i] = 1;
    zan::g_layer_surface[i] = 1;
    zan::g_layer_xz[i] = 64 * c.k + 32;
    EXPECT_EQ(zan::prop_pixel_hidden(b, i, 32 * c.prop_sum, 0), c.hidden) << c.k << " " << c.prop_sum;
    zan::g_layer_surface[i] = 2;  // a wall never closes
    EXPECT_FALSE(zan::prop_pixel_hidden(b, i, 32 * c.prop_sum, 0));
    zan::g_layer_covered[i] = 0;  // nor does an uncovered pixel
    zan::g_layer_surface[i] = 1;
    EXPECT_FALSE(zan::prop_pixel_hidden(b, i, 32 * c.prop_sum, 0));
  }
}

// ---------------------------------------------------------------- spread

class SpreadTest : public CutoutsTest {
 public:
  // One seed of code 0 at (c, r) whose prop's foot lies on row `foot`.
  void seed(SceneBuild& b, int c, int r, int foot) {
    zan::layer_reset(g_layer_prop, b.width, b.height, zan::kLayerNoProp);
    zan::layer_reset(g_layer_prop_id, b.width, b.height, zan::kLayerNoPropId);
    const size_t i = at(b, c, r);
    g_layer_prop[i] = 0;
    g_layer_prop_id[i] = 77;
    g_layer_xz[i] = 4 * (foot - b.origin_y);
    g_layer_y[i] = 0;
    zan::g_spread_seeds.assign(1, static_cast<uint32_t>(i));
  }
};

TEST_F(SpreadTest, GrowsAtMostTwoRowsUnderTheFoot) {
  flat();
  struct Case {
    const char* below;  // null: unset
    int deepest;        // last row reached under the seed's column
  } cases[] = {{nullptr, 22}, {"0", 20}, {"5", 25}};
  for (const Case& c : cases) {
    if (c.below) set_switch("ZAN_PROP_BELOW", c.below);
    SceneBuild& b = frame(0, 40, 40, 0, 0);
    seed(b, 20, 20, 20);
    b.spread_pass();
    for (int r = 21; r < 30; ++r)
      EXPECT_EQ(g_layer_prop[at(b, 20, r)] != zan::kLayerNoProp, r <= c.deepest) << (c.below ? c.below : "-") << " " << r;
    EXPECT_EQ(g_layer_prop[at(b, 19, 20)], 1);
    unsetenv("ZAN_PROP_BELOW");
    env_reset_for_tests();
  }
}

TEST_F(SpreadTest, OneSeedOnOpenGroundGrowsADiamondOfRadius24) {
  flat();
  SceneBuild& b = frame(0, 80, 80, 0, 0);
  seed(b, 40, 40, 200);
  b.spread_pass();
  for (int r = 0; r < 80; ++r) {
    for (int c = 0; c < 80; ++c) {
      const int d = std::abs(c - 40) + std::abs(r - 40);
      const size_t i = at(b, c, r);
      if (d <= 24) {
        ASSERT_EQ(g_layer_prop[i], d) << c << "," << r;
        EXPECT_EQ(g_layer_prop_id[i], 77u);
        EXPECT_EQ(g_layer_xz[i], 800);
        if (d > 0) {
          EXPECT_EQ(zan::g_layer_surface[i], 2);
        }
      } else {
        ASSERT_EQ(g_layer_prop[i], zan::kLayerNoProp) << c << "," << r;
      }
    }
  }
  EXPECT_EQ(zan::g_spread_seeds.size(), 1u + 2u * 24u * 25u);
}

TEST_F(SpreadTest, StopsAtAwningsFlamesSpritesAndCoveredBg0) {
  flat();
  SceneBuild& b = frame(0, 20, 5, 0, 0);
  seed(b, 10, 2, 100);
  zan::g_layer_awning.assign(100, 0);
  zan::g_layer_awning[at(b, 11, 2)] = 1;
  zan::g_layer_flame.assign(100, 0);
  zan::g_layer_flame[at(b, 9, 2)] = 3;
  code(b, 10, 1, 4);
  code(b, 10, 3, 0);
  zan::g_layer_covered[at(b, 10, 3)] = 1;
  b.spread_pass();
  EXPECT_EQ(zan::g_spread_seeds.size(), 1u);
  // An empty seed list does nothing.
  zan::g_spread_seeds.clear();
  const std::vector<uint8_t> before = g_layer_prop;
  b.spread_pass();
  EXPECT_EQ(g_layer_prop, before);
}

// ---------------------------------------------------------------- prop bases

TEST_F(CutoutsTest, PropBasesAreKeptOnlyWhenPropsAreLifted) {
  flat();
  struct Case {
    bool lift, warp, side, copied;
  } cases[] = {{true, true, true, true}, {false, true, true, false}, {true, false, true, false}, {true, true, false, false}};
  for (const Case& c : cases) {
    SceneBuild& b = frame(0, 4, 2, 0, 0);
    g_props_lifted = c.lift;
    g_walls_lifted = true;
    zan::g_frame_capture.warp_hook_on = c.warp;
    zan::g_frame_capture.under_valid = c.side;
    g_layer_xz.assign(8, 5);
    zan::g_layer_base_xz.assign(3, -1);
    zan::g_layer_base_y.clear();
    b.propbase_pass();
    EXPECT_EQ(b.pixel_count, 8);
    EXPECT_EQ(b.props_lifted, c.copied);
    EXPECT_EQ(b.walls_lifted, c.warp && c.side);
    if (c.copied) {
      EXPECT_EQ(zan::g_layer_base_xz, g_layer_xz);
      EXPECT_EQ(zan::g_layer_base_surface, zan::g_layer_surface);
      EXPECT_EQ(zan::g_layer_base_y.size(), 8u);
    } else {
      EXPECT_EQ(zan::g_layer_base_xz, std::vector<int32_t>(3, -1));
    }
  }
}

// ---------------------------------------------------------------- frame

// The owner rule between two spire cards: the nearer centre, the later card
// on a tie, always the later one with ZAN_PERSP_CUT_LATER_WINS.
TEST_F(CutoutsTest, SpireOwnerRuleTakesTheNearerCentreTheLaterOnATie) {
  flat();
  SceneBuild& b = frame(0, 40, 10, 0, 0);
  zan::layer_reset(g_layer_prop, 40, 10, zan::kLayerNoProp);
  zan::layer_reset(g_layer_prop_id, 40, 10, zan::kLayerNoPropId);
  using namespace zan::cutouts_detail;
  struct Case {
    int earlier_centre, later_centre;  // columns of the centres, row 5
    bool later_wins;
    bool later_takes;
  } cases[] = {{10, 31, false, false}, {10, 30, false, true}, {12, 27, false, true}, {10, 31, true, true}};
  for (const Case& c : cases) {
    if (c.later_wins) set_switch("ZAN_PERSP_CUT_LATER_WINS");
    Scratch s;
    s.owner.assign(400, -1);
    s.centres.assign(zan::kSceneGridCells, {0, 0});
    s.centres[100] = {c.earlier_centre, 5};
    s.centres[200] = {c.later_centre, 5};
    zan::cutouts_detail::Run r{b, s, switches(), 40, 10, 400, 0, 0, 0, 0, codes_.data(), nullptr, false, false, true};
    SpireCard earlier{}, later{};
    earlier.id = 100;
    later.id = 200;
    const size_t i = at(b, 20, 5);
    ASSERT_TRUE(owner_write(r, earlier, i, 111));
    EXPECT_EQ(owner_write(r, later, i, 222), c.later_takes) << c.earlier_centre << " " << c.later_centre;
    EXPECT_EQ(g_layer_xz[i], c.later_takes ? 222 : 111);
    EXPECT_EQ(s.owner[i], c.later_takes ? 200 : 100);
    EXPECT_EQ(g_layer_prop_id[i], c.later_takes ? 200u : 100u);
    unsetenv("ZAN_PERSP_CUT_LATER_WINS");
    env_reset_for_tests();
  }
}

TEST_F(CutoutsTest, FrameResetsEveryOutputAndRunsFlameCardsFirst) {
  flat();
  SceneBuild& b = frame(0, 30, 20, 15, -200);  // the map lies far above the frame
  g_layer_prop.assign(5, 3);
  g_cutout_cards.assign(3, {1, 2, 3, 4});
  zan::g_layer_bg1_shape.assign(600, 1);
  zan::g_hidden_prop_pixels.resize(2);
  zan::g_spread_seeds.assign(3, 1);
  g_flame_pixels = {at(b, 3, 3)};
  b.cutouts_pass();
  EXPECT_EQ(g_flame_calls, 1);
  EXPECT_EQ(zan::g_layer_flame[at(b, 3, 3)], 1);
  EXPECT_EQ(g_layer_prop, std::vector<uint8_t>(600, zan::kLayerNoProp));
  EXPECT_EQ(g_layer_prop_id, std::vector<uint32_t>(600, zan::kLayerNoPropId));
  EXPECT_EQ(g_layer_cutout_mark, std::vector<uint8_t>(600, 0));
  EXPECT_EQ(zan::g_layer_stand, std::vector<uint8_t>(600, 0));
  ASSERT_EQ(g_cutout_cards.size(), static_cast<size_t>(zan::kSceneGridCells));
  EXPECT_EQ(g_cutout_cards[5].column, -1);
  EXPECT_EQ(zan::g_pine_apex.size(), static_cast<size_t>(zan::kSceneGridCells));
  EXPECT_EQ(zan::g_pine_apex[5].column, INT_MIN);
  EXPECT_EQ(zan::g_cutout_open_front, std::vector<uint8_t>(zan::kSceneGridCells, 0));
  EXPECT_TRUE(zan::g_spread_seeds.empty());
  EXPECT_TRUE(zan::g_layer_bg1_shape.empty());
  EXPECT_TRUE(zan::g_hidden_prop_pixels.empty());
}

// A rock (record 51) at (5, 5) three levels over flat ground.
TEST_F(CutoutsTest, Bg1PropsMapKeepsFlameCardsAndPlacedCutoutsOnly) {
  flat();
  cell(5, 5, 51, 3, true);
  SceneBuild& b = frame(63, 480, 200, 200, 40);
  b.bg1_props = true;
  b.cutouts_pass();
  EXPECT_EQ(g_flame_calls, 1);
  const int sx = column(b, 5, 5);
  EXPECT_FALSE(cut(b, sx, row(b, 5, 5, 1)));
  EXPECT_EQ(g_cutout_cards[id(5, 5)].column, -1);
  int placed = 0;
  for (uint32_t v : g_layer_prop_id) placed += static_cast<int32_t>(v) <= -101 ? 1 : 0;
  EXPECT_GT(placed, 0);
}

// With spire props off a rock is a card-branch cell: a box at the cell's
// centre whose new pixels seed the spread.
TEST_F(CutoutsTest, SpirePropsOffSendsEveryPropCellToTheCardBranch) {
  CELLS_RUN_IN_CHILD("CutoutsTest.SpirePropsOffSendsEveryPropCellToTheCardBranch", {"ZAN_PERSP_NO_SPIRE_PROPS", "1"});
  flat();
  cell(5, 5, 51, 3, true);  // a rock: spire branch while spire props are on
  mark_record(9);
  cell(8, 3, 9, 3, true);   // a marked spire byte: no prop cell with spire props off
  SceneBuild& b = frame(0, 240, 160, 120, 20);
  b.cutouts_pass();
  const int sx = column(b, 5, 5), r = row(b, 5, 5, 1);
  ASSERT_TRUE(cut(b, sx, r));
  EXPECT_EQ(depth(b, sx, r), 32 * 10 + 32);
  EXPECT_FALSE(zan::g_spread_seeds.empty());
  EXPECT_FALSE(cut(b, column(b, 8, 3), row(b, 8, 3, 1)));
}

TEST_F(CutoutsTest, CellNotAboveItsGroundDrawsNothing) {
  flat();
  cell(5, 5, 51, 2, true);
  cell(6, 5, 0, 2, true);  // the ground in front is as high
  cell(5, 6, 0, 2, true);
  cell(4, 5, 0, 2, true);
  cell(5, 4, 0, 2, true);
  SceneBuild& b = frame(0, 240, 160, 120, 20);
  b.cutouts_pass();
  for (uint8_t v : g_layer_prop) ASSERT_EQ(v, zan::kLayerNoProp);
  EXPECT_EQ(g_cutout_cards[id(5, 5)].column, -1);
}

// ---------------------------------------------------------------- spires

TEST_F(CutoutsTest, PotCardStartsThreeLevelsAboveItsGround) {
  for (bool from_top : {false, true}) {
    if (from_top) set_switch("ZAN_PERSP_POT_FROM_TOP");
    flat();
    cell(5, 5, 76, 6, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    b.cutouts_pass();
    const int sx = column(b, 5, 5), top = row(b, 5, 5, from_top ? 6 : 3), bottom = row(b, 5, 5, 0) + 16;
    EXPECT_TRUE(cut(b, sx, top)) << from_top;
    EXPECT_FALSE(cut(b, sx, top - 1)) << from_top;
    EXPECT_TRUE(cut(b, sx - 16, bottom - 9));
    EXPECT_EQ(depth(b, sx, top), 32 * 10 + 32);
    EXPECT_EQ(g_layer_y[at(b, sx, top)], 0);
    EXPECT_FALSE(cut(b, sx + 16, top));
  }
}

TEST_F(CutoutsTest, TopStandMarksSixteenRowsUnderItsShortenedCard) {
  for (bool lift_all : {false, true}) {
    if (lift_all) set_switch("ZAN_TOP_STAND_LIFT_ALL");
    flat();
    cell(5, 5, 83, 3, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    b.cutouts_pass();
    const int sx = column(b, 5, 5), ground = row(b, 5, 5, 0);
    int stand_rows = 0;
    for (int r = 0; r < 160; ++r) stand_rows += zan::g_layer_stand[at(b, sx - 16, r)];
    if (!lift_all) {
      EXPECT_EQ(stand_rows, 16);
      EXPECT_EQ(zan::g_layer_stand[at(b, sx + 15, ground + 8)], 1);
      EXPECT_EQ(zan::g_layer_stand[at(b, sx + 16, ground + 8)], 0);
      EXPECT_TRUE(cut(b, sx, ground + 7));
      EXPECT_FALSE(cut(b, sx, ground + 8));
      EXPECT_EQ(depth(b, sx, ground), 320 + 32);
      EXPECT_EQ(g_cutout_cards[id(5, 5)].column, -1);
    } else {
      EXPECT_EQ(stand_rows, 0);
      EXPECT_EQ(depth(b, sx, ground), 320 + 64);
      EXPECT_EQ(g_cutout_cards[id(5, 5)].column, sx);  // a corner record
      EXPECT_EQ(g_cutout_cards[id(5, 5)].flat_width, 0);
      EXPECT_EQ(zan::g_cutout_open_front[id(5, 5)], 1);
    }
  }
}

TEST_F(CutoutsTest, MiddleVCellGetsItsNotch) {
  for (bool cliff : {false, true}) {
    if (cliff) set_switch("ZAN_MIDDLE_V_CLIFF");
    flat();
    cell(8, 9, 51, 3, true);
    SceneBuild& b = frame(7, 240, 200, 120, 0);
    b.cutouts_pass();
    const int sx = column(b, 8, 9), bottom = row(b, 8, 9, 0) + 16;
    EXPECT_TRUE(cut(b, sx, bottom - 1));
    EXPECT_EQ(cut(b, sx - 16, bottom - 1), cliff) << cliff;
    EXPECT_EQ(cut(b, sx + 15, bottom - 2), cliff);
    EXPECT_EQ(depth(b, sx, bottom - 1), 32 * 17 + 32);
    const zan::CutoutCard card = g_cutout_cards[id(8, 9)];
    EXPECT_EQ(card.column, sx);
    EXPECT_EQ(card.flat_width, 32);
  }
}

TEST_F(CutoutsTest, VStepCellGetsItsStepRecordAndNoFoot) {
  flat();
  cell(3, 2, 33, 7, true);  // record 33: a corner card by its code
  SceneBuild& b = frame(2, 240, 160, 120, 60);
  zan::g_layer_face.assign(240 * 160, 1);  // walls: a foot could take BG0 of its own cell
  b.cutouts_pass();
  const zan::CutoutCard card = g_cutout_cards[id(3, 2)];
  const int sx = column(b, 3, 2);
  EXPECT_EQ(card.column, sx);
  EXPECT_EQ(card.flat_width, 32);
  EXPECT_EQ(card.left_step, 16 * 6);
  EXPECT_EQ(card.right_step, 16 * 5);
  EXPECT_EQ(zan::g_cutout_open_front[id(3, 2)], 1);
  // The steps: the right half reaches 8 rows lower than the left half.
  const int ra = row(b, 3, 2, 6);
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx - 1, ra + 8)], 1);
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx - 1, ra + 7)], 0);
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx - 1, ra + 15)], 1);
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx - 1, ra + 16)], 0);
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx, ra + 23)], 1);
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx, ra + 24)], 0);
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx - 16, ra + 8)], 0);  // q = 8 at the edge: no step row
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx, row(b, 3, 2, 0) + 16)], 0);  // no foot
  EXPECT_EQ(depth(b, sx, row(b, 3, 2, 7)), 32 * 5 + 32);
}

// A rock whose own BG1 pixels end F rows over the card's bottom; under
// them BG0 walls of its own cell.
TEST_F(CutoutsTest, RockEndingEightRowsAboveItsBottomIsAFlatCard) {
  struct Case {
    int gap;  // bottom - F
    bool flat;
  } cases[] = {{5, false}, {8, true}, {11, false}};
  for (const Case& c : cases) {
    flat();
    cell(5, 5, 51, 3, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    const int sx = column(b, 5, 5), bottom = row(b, 5, 5, 0) + 16, F = bottom - c.gap;
    codes_rect(b, 0, F, 240, 160, 0);
    for (size_t i = at(b, 0, F); i < codes_.size(); ++i) {
      zan::g_layer_covered[i] = 1;
      zan::g_layer_face[i] = 1;
      zan::g_layer_cell[i] = static_cast<int16_t>(id(5, 5));
    }
    b.cutouts_pass();
    const zan::CutoutCard card = g_cutout_cards[id(5, 5)];
    EXPECT_EQ(card.column, c.flat ? sx : -1) << c.gap;
    EXPECT_EQ(card.flat_width, c.flat ? 32 : 0);
    // The foot starts at F (bottom - 8 for the flat card).
    EXPECT_EQ(g_layer_cutout_mark[at(b, sx, F)], 1) << c.gap;
    EXPECT_EQ(g_layer_cutout_mark[at(b, sx, F - 1)], 0);
    EXPECT_TRUE(cut(b, sx, F - 1));
  }
}

TEST_F(CutoutsTest, StoneTakesItsOffsetFromItsLowestBg1Row) {
  flat();
  cell(5, 5, 50, 3, true);
  SceneBuild& b = frame(0, 240, 160, 120, 0);
  const int sx = column(b, 5, 5), ground = row(b, 5, 5, 0);
  codes_rect(b, 0, ground + 3, 240, 160, 2);
  b.cutouts_pass();
  // Lowest BG1 row ground + 2: offset (2 * 4 + 4) raised to 16.
  EXPECT_EQ(depth(b, sx, ground), 320 + 16);
  EXPECT_EQ(g_cutout_cards[id(5, 5)].column, -1);  // a corner card whose offset changed
}

// An object of record 86 at (5, 5), six levels, drawn in covered BG0 over
// its base area: without the picture every uncut BG0 pixel there is taken,
// with it only those not in the floor's most frequent colour.
TEST_F(CutoutsTest, Code86BaseTakesBg0PixelsNotOfTheFloorColour) {
  for (bool with_picture : {false, true}) {
    flat();
    cell(5, 5, 86, 6, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    if (!with_picture) zan::g_fill_frame_rgb = nullptr;
    const int sx = column(b, 5, 5), r0 = row(b, 5, 5, 6) + 40, bottom = row(b, 5, 5, 0) + 16;
    codes_rect(b, 0, r0 - 2, 240, bottom, 0);
    for (int r = r0 - 2; r < bottom; ++r)
      for (int c = 0; c < 240; ++c) {
        zan::g_layer_covered[at(b, c, r)] = 1;
        zan::g_layer_surface[at(b, c, r)] = 1;
      }
    if (with_picture) {
      picture(b, 'g');
      for (int r = r0 + 2; r < r0 + 10; ++r)
        for (int c = sx - 4; c <= sx + 4; ++c) paint(at(b, c, r), 'o');
    }
    b.cutouts_pass();
    EXPECT_TRUE(cut(b, sx, r0 + 3));
    EXPECT_EQ(depth(b, sx, r0 + 3), 320 + 64);
    EXPECT_EQ(cut(b, sx + 11, r0 + 12), !with_picture) << with_picture;
    EXPECT_EQ(cut(b, sx - 11, r0), !with_picture);
    EXPECT_FALSE(cut(b, sx + 12, r0 + 3));
    EXPECT_FALSE(cut(b, sx, r0 - 1));  // above the base area
  }
}

// ---------------------------------------------------------------- taller cells

// A rock at (5, 5), two levels; the taller cell (4, 5) at level 5 fills the
// left half of its box and more to the left, coloured 't', with a chain of
// the rock's own colour 'o' and two pixels of neither colour.
class TallerTest : public CutoutsTest {
 public:
  SceneBuild& scene(bool with_picture) {
    flat();
    cell(5, 5, 51, 2, true);
    cell(4, 5, 0, 5, true);
    SceneBuild& b = frame(0, 240, 160, 120, 20);
    sx = column(b, 5, 5);
    top = row(b, 5, 5, 2);
    R = top + 6;
    for (int r = 0; r < 160; ++r)
      for (int c = 0; c < 240; ++c)
        zan::g_layer_cell[at(b, c, r)] = static_cast<int16_t>(c < sx ? (c >= sx - 40 ? id(4, 5) : -1) : id(5, 5));
    if (with_picture) {
      picture(b, 'o');
      for (int r = 0; r < 160; ++r)
        for (int c = sx - 40; c < sx; ++c) paint(at(b, c, r), 't');
      picture_art(b, sx - 6, R, {"oooooo", "     y", "      ", "     y"});
    }
    return b;
  }
  int sx = 0, top = 0, R = 0;
};

TEST_F(TallerTest, OwnColouredChainIsTakenOtherColoursNeedFourCardNeighbours) {
  SceneBuild& b = scene(true);
  b.cutouts_pass();
  for (int c = sx - 6; c < sx; ++c) EXPECT_TRUE(cut(b, c, R)) << c - sx;
  EXPECT_FALSE(cut(b, sx - 7, R));           // the taller cell's own colour stays
  EXPECT_TRUE(cut(b, sx - 1, R + 1));        // 'y' with five card neighbours
  EXPECT_FALSE(cut(b, sx - 1, R + 3));       // 'y' with three
  EXPECT_FALSE(cut(b, sx - 3, R + 4));
  EXPECT_TRUE(cut(b, sx + 3, R + 4));
}

TEST_F(TallerTest, WithoutThePictureNothingIsDeferred) {
  SceneBuild& b = scene(false);
  b.cutouts_pass();
  EXPECT_TRUE(cut(b, sx - 7, R));
  EXPECT_TRUE(cut(b, sx - 16, R + 4));
  EXPECT_TRUE(cut(b, sx - 1, R + 2));
}

// ---------------------------------------------------------------- outline

// A dark-blue object of record 87 at (5, 5), three levels, over BG2; its
// lowest run at ground row + `end`.
TEST_F(CutoutsTest, OutlineOffsetFollowsTheLowestRun) {
  struct Case {
    int end;
    bool picture;
    int offset;
  } cases[] = {{10, true, 40}, {-3, true, 0}, {10, false, 32}};
  for (const Case& c : cases) {
    flat();
    cell(5, 5, 87, 3, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    zan::g_fill_frame_rgb = nullptr;
    const int sx = column(b, 5, 5), ground = row(b, 5, 5, 0), top = row(b, 5, 5, 3);
    codes_rect(b, 0, 0, 240, 160, 2);
    codes_rect(b, sx - 5, top + 2, sx + 6, ground + c.end + 1, 1);
    if (c.picture) {
      picture(b, 'g');
      for (int r = top + 2; r <= ground + c.end; ++r)
        for (int k = sx - 5; k <= sx + 5; ++k) paint(at(b, k, r), 'd');
    }
    b.cutouts_pass();
    EXPECT_TRUE(cut(b, sx, top + 2)) << c.end;
    EXPECT_FALSE(cut(b, sx, top + 1));
    EXPECT_EQ(depth(b, sx, top + 2), 32 * 10 + c.offset) << c.end << " " << c.picture;
    EXPECT_FALSE(cut(b, sx, ground + c.end + 1));
  }
}

TEST_F(CutoutsTest, OutlineEndsAtARowWithNeitherBg1NorBlueBg0) {
  flat();
  cell(5, 5, 87, 3, true);
  SceneBuild& b = frame(0, 240, 160, 120, 0);
  const int sx = column(b, 5, 5), top = row(b, 5, 5, 3);
  codes_rect(b, 0, 0, 240, 160, 2);
  picture(b, 'g');
  for (int r = top + 2; r < top + 20; ++r) {
    if (r == top + 8) continue;  // the gap: BG2 only
    codes_rect(b, sx - 5, r, sx + 6, r + 1, 1);
    for (int k = sx - 5; k <= sx + 5; ++k) paint(at(b, k, r), 'd');
  }
  // A BG0 row continues through blue: the run reaches 3 columns out.
  codes_rect(b, sx - 8, top + 6, sx + 9, top + 7, 0);
  for (int k = sx - 8; k <= sx + 8; ++k) paint(at(b, k, top + 6), 'd');
  b.cutouts_pass();
  EXPECT_TRUE(cut(b, sx + 3, top + 7));
  EXPECT_TRUE(cut(b, sx - 8, top + 6));
  EXPECT_FALSE(cut(b, sx - 9, top + 6));
  EXPECT_FALSE(cut(b, sx, top + 9));  // lower rows match again but the outline ended
  EXPECT_EQ(depth(b, sx, top + 2), 320 + std::clamp(4 * (top + 7 - row(b, 5, 5, 0)), 0, 64));
}

// ---------------------------------------------------------------- pines

// A pine (record 41) at (5, 5), three levels, over covered BG0; `left` and
// `right` BG1 pixels inside its narrow triangle either side of its column.
class PineTest : public CutoutsTest {
 public:
  SceneBuild& scene(int left, int right) {
    flat();
    cell(5, 5, 41, 3, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    sx = column(b, 5, 5);
    top = row(b, 5, 5, 3);
    codes_rect(b, 0, 0, 240, 160, 0);
    std::fill(zan::g_layer_covered.begin(), zan::g_layer_covered.end(), 1);
    for (int k = 0; k < left; ++k) code(b, sx - 1 - k % 3, top + 10 + k / 3, 1);
    for (int k = 0; k < right; ++k) code(b, sx + k % 3, top + 10 + k / 3, 1);
    return b;
  }
  int sx = 0, top = 0;
};

TEST_F(PineTest, Bg0HalfOppositeAPineMostlyDrawnOnOneSide) {
  struct Case {
    int left, right;
    bool right_half, left_half;
  } cases[] = {{9, 2, true, false}, {6, 2, false, false}, {2, 9, false, true}};
  for (const Case& c : cases) {
    SceneBuild& b = scene(c.left, c.right);
    b.cutouts_pass();
    EXPECT_EQ(zan::g_pine_apex[id(5, 5)].column, sx);
    EXPECT_EQ(zan::g_pine_apex[id(5, 5)].top, top);
    EXPECT_EQ(g_layer_cutout_mark[at(b, sx + 5, top + 12)], c.right_half ? 1 : 0) << c.left << "/" << c.right;
    EXPECT_EQ(g_layer_cutout_mark[at(b, sx - 6, top + 12)], c.left_half ? 1 : 0);
    EXPECT_EQ(g_layer_cutout_mark[at(b, sx + 9, top + 12)], 0);  // outside the narrow triangle
    EXPECT_TRUE(cut(b, sx - 1, top + 10));
    EXPECT_EQ(depth(b, sx - 1, top + 10), 320 + 32);
    EXPECT_EQ(g_cutout_cards[id(5, 5)].flat_width, 32);
  }
}

TEST_F(PineTest, LaterTakesLeavesNoApexAndNoBg0Half) {
  set_switch("ZAN_PINE_LATER_TAKES");
  SceneBuild& b = scene(9, 2);
  b.cutouts_pass();
  EXPECT_EQ(zan::g_pine_apex[id(5, 5)].column, INT_MIN);
  EXPECT_EQ(g_layer_cutout_mark[at(b, sx + 5, top + 12)], 0);
  EXPECT_TRUE(cut(b, sx - 1, top + 10));
}

// Pines at (5, 5) and (6, 5) in box mode over open BG1: the later one takes
// the rest of its box only where the earlier one's triangle does not reach,
// unless later pines simply overwrite.
TEST_F(CutoutsTest, OverlappingPinesSettleByTheirTriangles) {
  for (bool later_takes : {false, true}) {
    set_switch("ZAN_PINE_SPREAD");
    if (later_takes) set_switch("ZAN_PINE_LATER_TAKES");
    flat();
    cell(5, 5, 41, 3, true);
    cell(6, 5, 41, 3, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    b.cutouts_pass();
    const int a = column(b, 5, 5), top_a = row(b, 5, 5, 3);
    const int c = column(b, 6, 5);
    // Inside A's triangle, in B's box, outside B's triangle.
    const int px = a + 4, py = top_a + 10;
    ASSERT_LT(std::abs(2 * px + 1 - 2 * c), 64);
    EXPECT_EQ(g_layer_prop_id[at(b, px, py)], static_cast<uint32_t>(later_takes ? id(6, 5) : id(5, 5))) << later_takes;
    // Inside B's own triangle B takes it either way.
    EXPECT_EQ(g_layer_prop_id[at(b, c, row(b, 6, 5, 3) + 2)], static_cast<uint32_t>(id(6, 5)));
    unsetenv("ZAN_PINE_LATER_TAKES");
    env_reset_for_tests();
  }
}

TEST_F(CutoutsTest, FlatBushSwitchDropsTheRecordButNotTheBox) {
  for (bool flat_card : {false, true}) {
    if (flat_card) set_switch("ZAN_BUSH_FLAT_CARD");
    flat();
    cell(5, 5, 30, 3, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    b.cutouts_pass();
    const int sx = column(b, 5, 5);
    EXPECT_EQ(g_cutout_cards[id(5, 5)].column, flat_card ? -1 : sx);
    EXPECT_TRUE(cut(b, sx - 16, row(b, 5, 5, 3)));
    EXPECT_TRUE(cut(b, sx + 15, row(b, 5, 5, 0) + 10));
    EXPECT_EQ(zan::g_pine_apex[id(5, 5)].column, INT_MIN);
  }
}

// ---------------------------------------------------------------- masks

TEST(PlacedCutoutMask, RowsAsDrawn) {
  const char* const expected[21] = {
      ".............##.................", "....##.......###....##..........", "....###......###..####..........",
      ".....###.....###.####...........", "......###....##.####..##....##..", "......####...#######.###...###..",
      ".......#####.#######.###.####...", ".....##################.#####...", "....########################....",
      "...########################.....", "..##############################", "..##..#########################.",
      "......#####################.##..", "..########################..#...", ".#############################..",
      "##############################..", ".....#######################....", "......##################..##....",
      ".........###############........", ".........###.#..#....#..........", ".........##.....................",
  };
  for (int j = 0; j < 21; ++j) EXPECT_STREQ(zan::kPlacedCutoutMask[j], expected[j]) << j;
  const int offsets[5][2] = {{-54, 70}, {-108, 79}, {101, 108}, {92, 45}, {-59, -32}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(zan::kPlacedCutouts[k].map, 63);
    EXPECT_EQ(zan::kPlacedCutouts[k].x, offsets[k][0]);
    EXPECT_EQ(zan::kPlacedCutouts[k].y, offsets[k][1]);
    EXPECT_EQ(zan::kPlacedCutouts[k].level, 1);
    EXPECT_EQ(zan::kPlacedCutouts[k].mask, zan::kPlacedCutoutMask);
    EXPECT_EQ(zan::kPlacedCutouts[k].rows, 21);
  }
}

TEST_F(CutoutsTest, PlacedCutoutsOfMap63CarryTheirNumbers) {
  flat();
  const int OX = 200, OY = 40;
  SceneBuild& b = frame(63, 480, 200, OX, OY);
  b.cutouts_pass();
  const int offsets[5][2] = {{-54, 70}, {-108, 79}, {101, 108}, {92, 45}, {-59, -32}};
  for (int k = 0; k < 5; ++k) {
    // Row 10 of the mask is '#' from column 2 on.
    const size_t i = at(b, OX + offsets[k][0] + 5, OY + offsets[k][1] + 10);
    EXPECT_EQ(static_cast<int32_t>(g_layer_prop_id[i]), -101 - k) << k;
    EXPECT_EQ(g_layer_prop[i], 0);
    EXPECT_EQ(g_layer_y[i], 16);
    EXPECT_EQ(g_layer_xz[i], 4 * (OY + offsets[k][1] + 20 + 1 - OY + 8));
    EXPECT_EQ(zan::g_layer_surface[i], 2);
    EXPECT_EQ(g_layer_prop[at(b, OX + offsets[k][0], OY + offsets[k][1])], zan::kLayerNoProp);  // a hole
  }
  EXPECT_EQ(g_layer_cutout_mark[at(b, OX - 49, OY + 80)], 0);  // BG1 pixels are not marked
}

TEST_F(CutoutsTest, PlacedCutoutClippedAtTheFrameTakesItsLowestVisibleRow) {
  flat();
  const int OX = 200, OY = 40;
  SceneBuild& b = frame(63, 480, 160, OX, OY);  // row 3 starts at 148: 12 rows in view
  codes_rect(b, 0, 150, 480, 160, 0);           // BG0 is visible too, and marked
  b.cutouts_pass();
  const size_t i = at(b, OX + 101 + 5, 158);
  EXPECT_EQ(static_cast<int32_t>(g_layer_prop_id[i]), -103);
  EXPECT_EQ(g_layer_xz[i], 4 * (159 + 1 - OY + 8));
  EXPECT_EQ(g_layer_cutout_mark[i], 1);
  // Hidden under an awning the whole row draws nothing.
  zan::g_layer_awning.assign(480 * 160, 1);
  codes_rect(b, 0, 0, 480, 160, 1);
  b.cutouts_pass();
  for (uint32_t v : g_layer_prop_id) ASSERT_EQ(v, zan::kLayerNoPropId);
}

TEST_F(CutoutsTest, NoPlacedCutoutsSwitch) {
  set_switch("ZAN_NO_PLACED_CUTOUTS");
  flat();
  SceneBuild& b = frame(63, 480, 200, 200, 40);
  b.cutouts_pass();
  for (uint32_t v : g_layer_prop_id) ASSERT_EQ(v, zan::kLayerNoPropId);
}

// Map 85's drawn record of code 56 at cell (4, 13): a spire card one level
// over its ground whose mask shows down to `V`.
TEST_F(CutoutsTest, DrawnMaskEndingEightRowsAboveTheBottomIsAFlatCard) {
  struct Case {
    int above;  // bottom - V
    bool flat;
  } cases[] = {{8, true}, {5, false}};
  for (const Case& c : cases) {
    flat();
    cell(4, 13, 56, 1, true);
    SceneBuild& b = frame(85, 480, 240, 300, 40);
    const zan::DrawnCutoutRecord* record = zan::drawn_cutout_at(85, 56, 4, 13);
    ASSERT_NE(record, nullptr);
    const int sx = column(b, 4, 13), bottom = row(b, 4, 13, 0) + 16, V = bottom - c.above;
    const int col0 = sx + record->column_offset, row0 = row(b, 4, 13, 1) + record->row_offset;
    codes_rect(b, 0, V + 1, 480, 240, 2);
    // The lowest '#' of the mask's row V and one of a middle row.
    int k = 0;
    while (record->mask[V - row0][k] != '#') ++k;
    int m = 0;
    while (record->mask[6][m] != '#') ++m;
    b.cutouts_pass();
    const zan::CutoutCard card = g_cutout_cards[id(4, 13)];
    EXPECT_EQ(card.column, c.flat ? sx : -1) << c.above;
    EXPECT_EQ(depth(b, col0 + k, V), 32 * 17 + (c.flat ? 32 : 4 * (V - row(b, 4, 13, 0)) + 4)) << c.above;
    EXPECT_TRUE(cut(b, col0 + m, row0 + 6));
  }
}

}  // namespace cutouts_test

namespace cutouts_test {

// ---------------------------------------------------------------- golden scenes

// A digest of what the prop passes leave.
inline uint64_t cutout_digest() {
  uint64_t h = 0x14650fb0739d0383ull;
  auto mix = [&h](const auto& layer) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(layer.data());
    for (size_t i = 0; i < layer.size() * sizeof(layer[0]); ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    h = (h ^ layer.size()) * 0x100000001b3ull;
  };
  mix(zan::g_layer_prop);
  mix(zan::g_layer_prop_id);
  mix(zan::g_layer_xz);
  mix(zan::g_layer_y);
  mix(zan::g_layer_surface);
  mix(zan::g_layer_cutout_mark);
  mix(zan::g_layer_stand);
  mix(zan::g_cutout_cards);
  mix(zan::g_cutout_open_front);
  mix(zan::g_spread_seeds);
  return h;
}

// 240 x 160 scenes kept for regression once the cases above hold: a rock
// spire before a taller cell with the picture, a pine half in BG0, and a
// dark outlined object with a sprite in front; each with the spread.
TEST_F(TallerTest, GoldenSpireScene) {
  SceneBuild& b = scene(true);
  b.cutouts_pass();
  b.spread_pass();
  EXPECT_EQ(cutout_digest(), kGoldenSpire) << std::hex << cutout_digest();
}

TEST_F(PineTest, GoldenPineScene) {
  SceneBuild& b = scene(9, 2);
  b.cutouts_pass();
  b.spread_pass();
  EXPECT_EQ(cutout_digest(), kGoldenPine) << std::hex << cutout_digest();
}

TEST_F(CutoutsTest, GoldenOutlineScene) {
  flat();
  cell(5, 5, 87, 3, true);
  SceneBuild& b = frame(0, 240, 160, 120, 0);
  const int sx = column(b, 5, 5), ground = row(b, 5, 5, 0), top = row(b, 5, 5, 3);
  codes_rect(b, 0, 0, 240, 160, 2);
  picture(b, 'g');
  for (int r = top + 2; r <= ground + 6; ++r) {
    const int half = 3 + (r - top) / 4;
    codes_rect(b, sx - half, r, sx + half + 1, r + 1, 1);
    for (int k = sx - half; k <= sx + half; ++k) paint(at(b, k, r), 'd');
  }
  std::vector<uint8_t> layers;
  unit_in_front(b, sx, top, layers);
  b.cutouts_pass();
  EXPECT_TRUE(cut(b, sx, top + 12));  // the unit is cut with the object
  b.spread_pass();
  EXPECT_EQ(cutout_digest(), kGoldenOutline) << std::hex << cutout_digest();
  zan::g_pixel_layers = nullptr;
}

// ---------------------------------------------------------------- keep

// A still camera: the same frame again and again, the terrain layers as the
// terrain pass leaves them each time, the spread after the cut-outs. Once
// the view has held for a run, a frame whose inputs are all the same takes
// the kept outputs; each changed input makes a run of its own. Every frame
// must equal a run without the keep (a fresh thread's first run draws).
class KeepTest : public CutoutsTest {
 public:
  // The outline scene with a unit in front of the object, and a rock with
  // the picture beside it.
  SceneBuild& scene() {
    flat();
    cell(5, 5, 87, 3, true);
    cell(9, 5, 51, 2, true);
    SceneBuild& b = frame(0, 240, 160, 120, 0);
    build = &b;
    sx = column(b, 5, 5);
    top = row(b, 5, 5, 3);
    const int ground = row(b, 5, 5, 0);
    codes_rect(b, 0, 0, 240, 160, 2);
    picture(b, 'g');
    for (int r = top + 2; r <= ground + 6; ++r) {
      const int half = 3 + (r - top) / 4;
      codes_rect(b, sx - half, r, sx + half + 1, r + 1, 1);
      for (int k = sx - half; k <= sx + half; ++k) paint(at(b, k, r), 'd');
    }
    rock_x = column(b, 9, 5);
    rock_top = row(b, 9, 5, 2);
    codes_rect(b, rock_x - 10, rock_top, rock_x + 10, rock_top + 24, 1);
    for (int r = rock_top; r < rock_top + 24; ++r)
      for (int k = rock_x - 10; k < rock_x + 10; ++k) paint(at(b, k, r), 'o');
    unit_in_front(b, sx, top, layers);
    zan::g_layer_base_xz = g_layer_xz;
    zan::g_layer_base_y = g_layer_y;
    zan::g_layer_base_surface = zan::g_layer_surface;
    keep_terrain();
    return b;
  }
  // What the terrain pass and the prop bases leave, as the frame has them now.
  void keep_terrain() {
    xz = g_layer_xz;
    y = g_layer_y;
    surface = zan::g_layer_surface;
    base_xz = zan::g_layer_base_xz;
    base_y = zan::g_layer_base_y;
    base_surface = zan::g_layer_base_surface;
  }
  void terrain_again() {
    g_layer_xz = xz;
    g_layer_y = y;
    zan::g_layer_surface = surface;
    zan::g_layer_base_xz = base_xz;
    zan::g_layer_base_y = base_y;
    zan::g_layer_base_surface = base_surface;
  }
  // The ground-height memo starts each frame empty, as the cell set-up
  // leaves it.
  void memo_again() {
    const zan::zan_focus_detail::HeightSampler& sampler = build->height_sampler[0];
    std::fill(sampler.cache, sampler.cache + zan::kSceneGridCells, static_cast<int32_t>(0x80000000u));
  }
  // One frame with the keep on this thread; answers the cut-outs' digest.
  uint64_t kept_frame() {
    memo_again();
    terrain_again();
    build->cutouts_pass();
    const uint64_t h = cutout_digest();
    build->spread_pass();
    return h;
  }
  uint64_t fresh_frame() {
    uint64_t h = 0;
    std::thread([&] {
      memo_again();
      terrain_again();
      build->cutouts_pass();
      h = cutout_digest();
      build->spread_pass();
      zan::cutouts_detail::release_scratch();
    }).join();
    return h;
  }
  void lower_rock() { cell(9, 5, 51, 1, true); }
  static int grid_at(int x, int z) { return (z + 32) * 96 + (x + 32); }
  // The build's ground heights, one level up under the rock.
  static int32_t raised_ground(const void* context, int x, int z) {
    return zan::prop_ground_height(context, x, z) + (x == 9 && z == 5 ? 1 : 0);
  }
  static long kept() {
    long counters[4];
    zan::cutouts_detail::keep_counters(counters);
    return counters[1];
  }

  SceneBuild* build = nullptr;
  int sx = 0, top = 0, rock_x = 0, rock_top = 0;
  std::vector<uint8_t> layers, surface, base_surface;
  std::vector<int32_t> xz, y, base_xz, base_y;
};

TEST_F(KeepTest, StillFramesTakeTheKeptCardsUntilAnInputChanges) {
  // Frames of the three after the change that take the kept outputs (a
  // changed view or switch settles for a run first, any other change is
  // drawn once), and whether the change shows in the cut-outs.
  struct Case {
    const char* name;
    std::function<void(KeepTest&)> change;
    long kept;
    bool shows;
  } cases[] = {
      {"nothing", [](KeepTest&) {}, 3, false},
      {"a layer code", [](KeepTest& t) { t.code(*t.build, t.rock_x, t.rock_top + 10, 2); }, 2, true},
      {"the picture", [](KeepTest& t) { t.paint(at(*t.build, t.sx - 3, t.top + 2), 'g'); }, 2, true},
      {"the map's cell table", [](KeepTest& t) { t.lower_rock(); }, 2, true},
      // The ground a card stands on: an extra height under the rock, and
      // ground heights from a sampler other than the build's own.
      {"an extra height", [](KeepTest& t) { t.build->extra_heights[t.grid_at(9, 5)] = 1; }, 2, true},
      {"the ground sampler", [](KeepTest& t) { t.build->height_sampler[0].sample = &KeepTest::raised_ground; }, 1, true},
      {"the depth under a card", [](KeepTest& t) { t.xz[at(*t.build, t.sx - 20, t.top + 4)] += 64; }, 2, true},
      {"a covered pixel", [](KeepTest& t) { zan::g_layer_covered[at(*t.build, t.sx + 2, t.top + 30)] = 1; }, 2, false},
      {"the unit's layers", [](KeepTest& t) { t.layers[at(*t.build, t.sx, t.top + 12)] = 0x24; }, 2, true},
      {"the bases", [](KeepTest& t) { t.base_surface[at(*t.build, t.sx, t.top + 6)] = 2; }, 2, false},
      {"the view", [](KeepTest& t) { ++t.build->screen_x; }, 1, true},
      {"a switch", [](KeepTest&) { set_switch("ZAN_SPIRE_MIDDLE"); }, 1, false},
  };
  for (const Case& c : cases) {
    scene();
    zan::cutouts_detail::release_scratch();
    uint64_t still = 0;
    for (int frame = 0; frame < 3; ++frame) {
      still = kept_frame();
      EXPECT_EQ(still, fresh_frame()) << c.name << " " << frame;
    }
    const long before = kept();
    EXPECT_EQ(before, 1) << c.name;  // the first run draws, the second keeps, the third takes it
    c.change(*this);
    for (int frame = 0; frame < 3; ++frame) {
      const uint64_t h = kept_frame();
      EXPECT_EQ(h, fresh_frame()) << c.name << " " << frame;
      EXPECT_EQ(h != still, c.shows) << c.name << " " << frame;
    }
    EXPECT_EQ(kept() - before, c.kept) << c.name;
    unsetenv("ZAN_SPIRE_MIDDLE");
    env_reset_for_tests();
  }
  zan::g_pixel_layers = nullptr;
}

TEST_F(KeepTest, OffAndCheckSwitches) {
  scene();
  set_switch("ZAN_CUTOUT_KEEP", "0");
  zan::cutouts_detail::release_scratch();
  for (int frame = 0; frame < 3; ++frame) kept_frame();
  EXPECT_EQ(kept(), 0);
  unsetenv("ZAN_CUTOUT_KEEP");
  set_switch("ZAN_CUTOUT_KEEP_CHECK");
  zan::cutouts_detail::release_scratch();
  for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(kept_frame(), fresh_frame()) << frame;
  long counters[4];
  zan::cutouts_detail::keep_counters(counters);
  EXPECT_EQ(counters[1], 0);  // every frame drawn
  EXPECT_EQ(counters[2], 2);  // the two that could keep, checked
  EXPECT_EQ(counters[3], 0);
  unsetenv("ZAN_CUTOUT_KEEP_CHECK");
  env_reset_for_tests();
  zan::g_pixel_layers = nullptr;
}

}  // namespace cutouts_test
