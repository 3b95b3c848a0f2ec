// The sprite lifting on small part tables: body cutting and size rules,
// shadow-blob detach, the console's colour effects, card shade rows, fire
// actors, the map flames and the debug lines.
#include "zan/lift/sprite_lift.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>

#include "lift_fixture.h"
#include "zan/data/game_state.h"
#include "zan/layers/shade.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"

namespace zan {
namespace {

using lift_test::EnvGuard;
using lift_test::LiftScene;

// RGB555 of red 10, green 20, blue 5: plain 8-bit channels 82, 165, 41.
constexpr uint16_t kColour = 10 | 20 << 5 | 5 << 10;

// The tables use these four numbers in two ways: for a part's place on the console's screen and
// for a block's place in the picture. The second has the scene's box_x and box_y added.
struct Box {
  int x, y, w, h;
};
void expect_block(const SceneBlock& b, Box box, int slot) {
  EXPECT_EQ(b.x, box.x);
  EXPECT_EQ(b.y, box.y);
  EXPECT_EQ(b.w, box.w);
  EXPECT_EQ(b.h, box.h);
  EXPECT_EQ(b.slot, slot);
}

// One scene is lifted twice and nothing but the blend register differs. BLDCNT bits 6..7 choose
// the effect and bit 4 makes sprites a first target, so 0x0050 is alpha blending with that bit set
// and 0x0040 is the same without it.
TEST(SpriteLift, AlphaBlendedSpritesStayFlat) {
  LiftScene s;
  s.regs(0, 0x0050, 0x0808, 0);  // alpha blending, OBJ first target
  s.unit(100, 0, 60);
  s.part(10, 20, 16, 16, 0);
  // A marker value: the flat path must leave it as it is, while the lift further down stores 0 in
  // its place.
  g_card_objy_rule = 1234;
  s.lift();
  EXPECT_TRUE(g_scene_blocks.empty());
  EXPECT_FALSE(g_blocks_present);
  // The flat path leaves the block atlas marked as pending. The bodies that are too large, in a
  // later test, stay flat without setting this mark.
  EXPECT_TRUE(g_block_atlas_pending);
  EXPECT_EQ(g_card_objy_rule.load(), 1234u);
  for (const uint8_t v : g_layer_lift) ASSERT_EQ(v, 0);
  // Alpha blending with OBJ only a second target lifts.
  s.regs(0, 0x0040, 0x0808, 0);
  s.lift();
  EXPECT_EQ(g_scene_blocks.size(), 1u);
  EXPECT_FALSE(g_block_atlas_pending);
  EXPECT_EQ(g_card_objy_rule.load(), 0u);
}

// The two parts span 40 x 50 pixels. The width is halved into columns of 20; in height the lower
// piece takes the last 32 rows, 38..69, and the upper piece the 18 rows left over, 20..37. The
// order is column by column with the upper piece first, which is why even indices are upper
// pieces.
TEST(SpriteLift, AWideTallBodyIsCutIntoTwoColumnsOfTwoPieces) {
  LiftScene s;
  // An offset different in x and y shows which results are in picture pixels and which in console
  // pixels: the block of column 10, row 20 lands at (13, 22), while its BlockPlace keeps 10 and
  // 20.
  s.box_x = 3;
  s.box_y = 2;
  s.unit(100, 16, 60);
  s.part(10, 20, 32, 32, 0);
  s.part(18, 38, 32, 32, 0);  // box 10..50 x 20..70: 40 x 50
  s.lift();
  ASSERT_EQ(g_scene_blocks.size(), 4u);
  ASSERT_EQ(g_block_places.size(), 4u);
  const Box boxes[] = {{13, 22, 20, 18}, {13, 40, 20, 32}, {33, 22, 20, 18}, {33, 40, 20, 32}};
  const int lefts[] = {10, 10, 30, 30}, tops[] = {20, 38, 20, 38};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const SceneBlock& b = g_scene_blocks[static_cast<size_t>(i)];
    expect_block(b, boxes[i], i);
    // Depth is the unit's x plus z, 100 + 60. All four pieces share it and the height 16, so
    // cutting a body does not change how it sorts.
    EXPECT_EQ(b.xz, 160);
    EXPECT_EQ(b.height, 16);
    EXPECT_EQ(b.order, 0);
    const BlockPlace& p = g_block_places[static_cast<size_t>(i)];
    EXPECT_EQ(p.left, lefts[i]);
    EXPECT_EQ(p.top, tops[i]);
    EXPECT_EQ(p.upper_piece, i % 2 == 0 ? 1 : 0);
    EXPECT_EQ(p.casts, 1);
    // Half the unit's height of 16. It goes into the foot row below, where half of it again is
    // taken off.
    EXPECT_EQ(p.base_y, 8);
    EXPECT_EQ(p.foot_x, 20.0f);          // (100 - 60) / 2
    EXPECT_EQ(p.foot_y, 40.0f - 4.0f);   // 160 / 4 - 8 / 2
    EXPECT_EQ(p.ground_y, 16);
    EXPECT_EQ(p.alpha, 1.0f);
  }
  EXPECT_TRUE(g_blocks_present);
  // The lift layer holds the block's index plus one, and 0 means not lifted. The corner (13, 22)
  // belongs to block 0 and reads 1; the body's last pixel (52, 71) belongs to block 3 and reads 4.
  EXPECT_EQ(g_layer_lift[s.at(13, 22)], 1);
  EXPECT_EQ(g_layer_lift[s.at(52, 71)], 4);
  EXPECT_EQ(g_layer_lift[s.at(13, 70)], 0);  // outside both parts
  // Atlas positions count from the block's own corner, so (19, 31) is the last pixel of a piece 20
  // wide and 32 tall.
  EXPECT_EQ(s.atlas_used(3, 19, 31), 1);
  EXPECT_EQ(s.atlas_used(0, 7, 0), 1);
}

// The limits are tried from just outside or a little beyond. A body 40 wide is lifted in the test
// above, so the width of 33 fails here because of the OBJ-window part, not by itself.
TEST(SpriteLift, BodiesBreakingTheSizeRuleStayFlat) {
  struct Case {
    const char* name;
    Box a, b;
    uint16_t b_attr0;
  };
  // The sizes come from the union of both parts: 1 + 32 = 33 wide, 6 + 64 = 70 wide, and 12 + 16 =
  // 28 wide by 34 + 32 = 66 tall. The value 0x800 is the OBJ-window mode in the sprite's first
  // attribute.
  const Case cases[] = {
      {"33 wide with an OBJ-window part", {0, 0, 32, 32}, {1, 0, 32, 32}, 0x800},
      {"70 wide", {0, 0, 64, 32}, {6, 0, 64, 32}, 0},
      {"28 wide, 66 tall", {0, 0, 16, 32}, {12, 34, 16, 32}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiftScene s;
    s.unit(100, 0, 60);
    s.part(c.a.x, c.a.y, c.a.w, c.a.h, 0);
    s.part(c.b.x, c.b.y, c.b.w, c.b.h, 0, 0, c.b_attr0);
    s.lift();
    EXPECT_TRUE(g_scene_blocks.empty());
    EXPECT_FALSE(g_blocks_present);
    EXPECT_FALSE(g_block_atlas_pending);
  }
}

// The body part covers rows 20..51 and the blob, tile 339, rows 45..52, so the blob adds one row
// to the box. Detaching it brings the body back to 32 rows and a single block; with the switch set
// it stays a part and the body is cut in two.
TEST(SpriteLift, AShadowBlobThatStretchesTheBodyIsDetached) {
  for (const bool join : {false, true}) {
    SCOPED_TRACE(join);
    LiftScene s;
    // The pointer lets the switch exist in one pass of the loop and go away with that pass, before
    // the next scene is built.
    std::unique_ptr<EnvGuard> env(join ? new EnvGuard("ZAN_NO_BLOB_JOIN") : nullptr);
    s.unit(100, 0, 60);
    s.part(10, 20, 16, 32, 0);
    const int blob = s.part(10, 45, 16, 8, 0, 339);  // box would be 33 tall
    // A false depth on the rows around the blob's end. Row 52 belongs to the blob alone, so
    // reading 100 there afterwards proves that the detach put the ground back.
    for (int r = 50; r < 53; ++r) g_layer_xz[s.at(12, r)] = 555;
    s.lift();
    if (!join) {
      ASSERT_EQ(g_scene_blocks.size(), 1u);
      expect_block(g_scene_blocks[0], {10, 20, 16, 32}, 0);
      EXPECT_EQ(g_oam_parts[static_cast<size_t>(blob)].owner, -1);
      EXPECT_EQ(g_part_blob_unit[blob], 0);
      EXPECT_EQ(g_layer_xz[s.at(12, 52)], 100);  // the ground is back
      EXPECT_EQ(g_layer_sprite[s.at(12, 52)], 0);
      EXPECT_EQ(g_layer_lift[s.at(12, 52)], 0);
    } else {
      ASSERT_EQ(g_scene_blocks.size(), 2u);
      // The 33 rows are cut from below: 32 for the lower piece and the single row 20 for the upper
      // one. Row 52 is in the lower piece, block 1, hence the mark 2.
      expect_block(g_scene_blocks[0], {10, 20, 16, 1}, 0);
      expect_block(g_scene_blocks[1], {10, 21, 16, 32}, 1);
      EXPECT_EQ(g_oam_parts[static_cast<size_t>(blob)].owner, 0);
      EXPECT_EQ(g_layer_lift[s.at(12, 52)], 2);
    }
  }
}

// Two parts cover the same 8 x 8 pixels with the same tile and differ in palette bank, so the
// colour in the atlas tells which of them won.
TEST(SpriteLift, EqualPrioritiesKeepTheLowerPartAndALowerPriorityWins) {
  LiftScene s;
  s.unit(100, 0, 60);
  s.palette(1, 31);         // part tiles 0: colour 1, red
  s.palette(16 + 1, 31 << 10);  // bank 1 colour 1: blue
  s.part(0, 0, 8, 8, 0);
  const int second = s.part(0, 0, 8, 8, 0, 0);
  // Adding the bit to the word changes the palette bank to 1 and leaves the priority bits alone,
  // so both parts are still level and the earlier one, red, must win.
  g_oam_parts[static_cast<size_t>(second)].attr2 |= 1 << 12;
  s.lift();
  ASSERT_EQ(g_scene_blocks.size(), 1u);
  EXPECT_EQ(s.atlas_rgb(0, 0, 0)[0], 255);
  EXPECT_EQ(s.atlas_rgb(0, 0, 0)[2], 0);
  // This replaces the whole word: bank 1, tile 0 and priority 1 in bits 10..11. The smaller number
  // is in front on the console, so the later part now covers the earlier one and blue replaces
  // red.
  g_oam_parts[static_cast<size_t>(second)].attr2 = static_cast<uint16_t>(1 << 12 | 1 << 10);  // priority 1
  s.lift();
  EXPECT_EQ(s.atlas_rgb(0, 0, 0)[0], 0);
  EXPECT_EQ(s.atlas_rgb(0, 0, 0)[2], 255);
}

TEST(SpriteLift, ColourEffectsMatchTheConsole) {
  struct Case {
    const char* name;
    // Raw register values. With sprites as first target, 0x90 in BLDCNT means brighten and 0xD0
    // darken, by BLDY sixteenths. BLDALPHA has EVA in its low byte and EVB in its high byte, so
    // 0x0408 is 8/16 of the sprite and 4/16 of what is below.
    uint16_t dispcnt, bldcnt, bldalpha, bldy;
    // The upper half holds the controls for outside the windows, where 0x20 is the colour effects
    // bit. The cases with -1 leave the windows off in dispcnt; 0x2000 there turns window 0 on.
    int32_t window_ctl;
    uint16_t attr0;
    bool backdrop;
    // Expected 8-bit channels. Five bits widen as (c << 3) | (c >> 2), so the brightened red 21
    // becomes 168 + 5 = 173 and the darkened blue 3 becomes 24.
    uint8_t r, g, b;
  };
  // Worked by hand from red 10, green 20 (six bits: 40), blue 5.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, -1, 0, false, 82, 165, 41},
      // 10 + ((21 x 8 + 8) >> 4) = 21; 40 + 12 = 52 -> 26; 5 + 13 = 18.
      {"brightened", 0, 0x90, 0, 8, -1, 0, false, 173, 214, 148},
      // 10 - ((80 + 7) >> 4) = 5; 40 - 20 = 20 -> 10; 5 - 2 = 3.
      {"darkened", 0, 0xD0, 0, 8, -1, 0, false, 41, 82, 24},
      {"brightened, window without effects outside", 0x2000, 0x90, 0, 8, 0, 0, false, 82, 165, 41},
      {"brightened, window with effects outside", 0x2000, 0x90, 0, 8, 0x20 << 16, 0, false, 173, 214, 148},
      {"a semi-transparent part is not faded", 0, 0x90, 0, 8, -1, 0x400, false, 82, 165, 41},
      // EVA 8, EVB 4 over (100, 50, 200): (4 x 100 + 8 x 82 + 8) >> 4 = 66 ...
      {"semi-transparent over the under-picture", 0, 0x40, 0x0408, 0, -1, 0x400, true, 66, 95, 71},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiftScene s;
    s.regs(c.dispcnt, c.bldcnt, c.bldalpha, c.bldy);
    g_frame_capture.window_ctl = c.window_ctl;
    s.palette(1, kColour);
    s.unit(100, 0, 60);
    s.part(4, 4, 8, 8, 0, 0, c.attr0);
    // The blend with the under-picture applies where the frame's pixel is not the body's own. The
    // mark 0xFFFF makes (4, 4) such a pixel; without it the sprite's plain colour would be stored,
    // as the next test shows.
    if (c.backdrop) {
      FrameCapture& cap = g_frame_capture;
      cap.under.assign(s.N * 3, 0);
      cap.under_valid = 1;
      const size_t p = s.at(4, 4);
      cap.under[3 * p] = 100;
      cap.under[3 * p + 1] = 50;
      cap.under[3 * p + 2] = 200;
      g_layer_blob[p] = 0xFFFF;  // a sprite pixel of no part of this body
    }
    s.lift();
    ASSERT_EQ(g_scene_blocks.size(), 1u);
    const uint8_t* rgb = s.atlas_rgb(0, 0, 0);
    EXPECT_EQ(rgb[0], c.r);
    EXPECT_EQ(rgb[1], c.g);
    EXPECT_EQ(rgb[2], c.b);
    // A pixel that is not the body's own still gets its colour in the atlas, but the frame's pixel
    // is not claimed for the block, so its lift mark stays 0.
    EXPECT_EQ(g_layer_lift[s.at(4, 4)], c.backdrop ? 0 : 1);
  }
}

// Two kinds of transparency meet here. EVA 12 gives 12 / 16 = 0.75 and the unit's own fade is
// 0.25; the alpha is their product, 0.1875, while the block's fade field keeps the 0.25 alone.
TEST(SpriteLift, ASemiTransparentBodyAndAFadingUnitSetTheAlphaAndMix) {
  LiftScene s;
  s.regs(0, 0x0040, 0x000C, 0);  // EVA 12
  s.palette(1, kColour);
  FrameCapture& cap = g_frame_capture;
  cap.under.assign(s.N * 3, 200);
  cap.under_valid = 1;
  s.unit(100, 0, 60, -1, 0.25f);
  s.part(4, 4, 8, 8, 0, 0, 0x400);
  s.lift();
  ASSERT_EQ(g_block_places.size(), 1u);
  EXPECT_FLOAT_EQ(g_block_places[0].alpha, 0.75f * 0.25f);
  EXPECT_EQ(g_scene_blocks[0].fade, 0.25f);
  // Own pixel: no backdrop blend; the fade mixes 82 with 200 at 1/4.
  EXPECT_EQ(s.atlas_rgb(0, 0, 0)[0], 171);  // round(82 x 0.25 + 200 x 0.75 = 170.5)
}

// This test calls lift_body_piece directly to choose the shade row and factor itself, so it has to
// do the preparation by hand: size the atlas, fill the context and clear the lift layer.
TEST(SpriteLift, CardShadeRowsAreSoftOverFourRows) {
  LiftScene s;
  s.palette(1, kColour);
  s.unit(100, 0, 60);
  s.part(0, 0, 8, 32, 0);
  ASSERT_TRUE(size_block_atlas(s.W));
  LiftContext c{};
  c.codes = s.codes.data();
  c.width = s.W;
  c.height = s.H;
  c.units = s.units.data();
  c.object_count = c.unit_count = 1;
  c.tiles = g_frame_capture.blocks[3].data();
  c.palette = g_frame_capture.blocks[4].data();
  g_layer_lift.assign(s.N, 0);
  const int parts[] = {0};
  std::vector<uint32_t> hidden;
  // The shade row is 10 and the factor 0.5. Red 82 is whole up to row 8, has 1 - 0.5 x 0.5 = 0.75
  // of itself at row 10 (61.5, stored as 62) and half from row 12 on.
  lift_body_piece(c, 0, parts, 1, 0, 8, 0, 32, 0, 0, 0, 10.0f, 0.5f, hidden);
  const struct {
    int row;
    uint8_t red;
  } rows[] = {{7, 82}, {8, 82}, {10, 62}, {12, 41}, {20, 41}};  // t = 0 untouched; t = 0.5: 1 - 0.25 = 0.75
  for (const auto& r : rows) EXPECT_EQ(s.atlas_rgb(0, 3, r.row)[0], r.red) << r.row;
  EXPECT_TRUE(hidden.empty());
}

TEST(SpriteLift, WithUnitShadowsTheFootBlobStaysFlatAndTheShadeMapGivesTheRow) {
  // The strength is what the shade takes away, so the block's shade must come out as 1 - 0.4 =
  // 0.6.
  EnvGuard strength("ZAN_PERSP_SHADOW", "0.4");
  LiftScene s;
  settings_set_feature_flag(FeatureFlag::unit_shadows, true);
  g_shadows_on = true;
  ASSERT_TRUE(unit_shadows_cast());
  // One shade-map cell over the unit's point, shaded up to height 40.
  g_shadow_map_cols = g_shadow_map_rows = 1;
  // A map cell is 4 units wide and counts from -1024, so the unit at (100, 60) is in cell 281,
  // 271. Using that cell as the map's origin lets a map of one cell cover it.
  g_shadow_map_x0 = (100 + 1024) >> 2;
  g_shadow_map_z0 = (60 + 1024) >> 2;
  g_shadow_map_height.assign(1, 40);
  g_shadow_map_top.assign(1, -32768);
  g_shadow_map_floor.assign(1, -32768);
  s.box_y = 5;
  s.unit(100, 16, 60);  // foot row 40 - 4 = 36, foot column 20
  s.part(12, 8, 16, 32, 0);
  const int blob = s.part(12, 34, 16, 8, 0, 339);  // would make the body 34 tall
  s.lift();
  ASSERT_EQ(g_scene_blocks.size(), 1u);
  const SceneBlock& b = g_scene_blocks[0];
  EXPECT_EQ(g_part_blob_unit[blob], 0);
  // Shade row 36 - (40 - 16 + 8) / 2 = 20 console rows, plus the box.
  EXPECT_EQ(b.shade_row, 25.0f);
  EXPECT_FLOAT_EQ(b.shade, 0.6f);
  // The blob's own pixels leave the ground picture with the body's mark.
  EXPECT_EQ(g_layer_lift[s.at(14, 5 + 41)], 1);
  // Colour 1 from the foot row - 7 down stays on the ground; row - 8 only
  // beside the foot's columns 16..23.
  const struct {
    int column, row;
    uint8_t used;
  } cells[] = {{12, 28, 1}, {16, 28, 0}, {23, 28, 0}, {24, 28, 1}, {12, 29, 0}, {12, 27, 1}};
  // The table is in console pixels and the block begins at (12, 8), so both are subtracted to
  // reach the atlas. With the foot row at 36, row 29 is the first to be left out over the full
  // width and row 28 just under the foot.
  for (const auto& c : cells) {
    EXPECT_EQ(s.atlas_used(0, c.column - 12, c.row - 8), c.used) << c.column << "," << c.row;
  }
  // These are globals that outlive the scene, so they are put back by hand; a later test would
  // otherwise run with shadows on.
  g_shadows_on = false;
  g_shadow_map_cols = g_shadow_map_rows = 0;
  g_shadow_map_height.clear();
  settings_set_feature_flag(FeatureFlag::unit_shadows, false);
}

TEST(SpriteLift, PixelsBehindASideFaceAreHiddenSeeds) {
  LiftScene s;
  s.unit(100, 0, 60);
  s.part(4, 4, 8, 8, 0);
  // The low four bits of a code name the top layer and the high four bits the one below it: 0x41
  // is layer 1 over layer 4, the sprites.
  s.codes[s.at(5, 5)] = 0x41;  // BG1 over the sprite
  g_layer_surface[s.at(5, 5)] = 2;
  s.codes[s.at(6, 5)] = 0x41;  // BG1 top face: dropped
  s.lift();
  ASSERT_EQ(g_body_groups.size(), 1u);
  const BodyGroup& g = g_body_groups[0];
  ASSERT_EQ(g.pixels.size(), 1u);
  EXPECT_EQ(g.pixels[0], s.at(5, 5));
  // The group's box is the body's, 4..12, widened by 64 on each side. On the left 4 - 64 would be
  // negative and is held at 0.
  EXPECT_EQ(g.min_x, 0);
  EXPECT_EQ(g.max_x, 12 + 64);
  EXPECT_EQ(g.max_y, 12 + 64);
  EXPECT_EQ(g.block, 0);
  EXPECT_EQ(g.xz, 160);
  EXPECT_EQ(g_layer_under_mark[s.at(5, 5)], 1);
  // Owners are stored as block index plus one, like the lift marks. The covered pixel has no lift
  // mark, yet its colour is kept in the atlas at (1, 1).
  EXPECT_EQ(g_layer_under_owner[s.at(5, 5)], 1);
  EXPECT_TRUE(g_under_marks_present);
  EXPECT_EQ(g_layer_lift[s.at(5, 5)], 0);
  EXPECT_EQ(s.atlas_used(0, 1, 1), 1);
  EXPECT_EQ(s.atlas_used(0, 2, 1), 0);
  {
    // With this switch the body is cut where the wall covers it: the pixel is missing from the
    // atlas and no group is left to grow.
    EnvGuard cut("ZAN_UNIT_PRIORITY_CUT");
    s.lift();
    EXPECT_TRUE(g_body_groups.empty());
    EXPECT_EQ(s.atlas_used(0, 1, 1), 0);
  }
}

// Colours 1 and 2 alternate by column, one above the brightness limit and one below it. With
// effects on, the bright pixels become the flame block and the others go to the log layer; with
// effects off the sprite is lifted whole. In both cases it is self-lit and casts no shadow.
TEST(SpriteLift, AFireActorKeepsItsBrightPixelsAndLeavesTheLogs) {
  EnvGuard logs("ZAN_FIRE_LOGS_SHADE", "0.5");
  // The pass without effects comes last, which leaves the feature flag off for the tests that
  // follow.
  for (const bool effects : {true, false}) {
    SCOPED_TRACE(effects);
    LiftScene s;
    s.set_map(63);
    settings_set_feature_flag(FeatureFlag::special_effects, effects);
    std::vector<uint8_t>& tiles = g_frame_capture.blocks[3];
    for (int i = 0; i < 32; ++i) tiles[5 * 32 + static_cast<size_t>(i)] = 0x21;  // even columns 1, odd 2
    s.palette(1, 31);  // red 255
    s.palette(2, 27);  // red (27 << 3) | (27 >> 2) = 222: not above 229
    s.unit(96, 32, 64, 116);
    s.part(20, 20, 8, 8, 0, 5);
    s.lift();
    ASSERT_EQ(g_scene_blocks.size(), 1u);
    const SceneBlock& b = g_scene_blocks[0];
    ASSERT_EQ(g_fire_points.size(), 1u);
    EXPECT_EQ(g_fire_points[0][0], 96);
    EXPECT_EQ(g_fire_points[0][1], 64);
    EXPECT_EQ(g_block_places[0].casts, 0);
    EXPECT_EQ(b.self_lit, 1);
    if (!effects) {
      EXPECT_EQ(b.kind, 0);
      EXPECT_EQ(g_layer_lift[s.at(21, 20)], 1);
      continue;
    }
    EXPECT_EQ(b.kind, 1);
    EXPECT_EQ(b.is_flame, 1);
    // The phase depends on depth and height alone: 1120 + 416 = 1536, and the mask leaves 512.
    EXPECT_EQ(b.phase, (160 * 7 + 32 * 13) & 1023);
    // The same projection as for a unit's foot: 160 / 4 - 32 / 2 = 24 for the row and (96 - 64) /
    // 2 = 16 for the column.
    EXPECT_EQ(b.base_row, 40.0f - 16.0f);
    EXPECT_EQ(b.flame_x, 16.0f);
    EXPECT_EQ(b.flame_y, 20.0f);
    EXPECT_EQ(b.flame_heat, 0.7f);
    EXPECT_EQ(b.flame_palette, 1);
    EXPECT_TRUE(g_fire_actor_present);
    EXPECT_EQ(g_fire_actor_x, 16.0f);
    EXPECT_EQ(s.atlas_used(0, 0, 0), 1);
    EXPECT_EQ(g_layer_lift[s.at(20, 20)], 1);
    EXPECT_EQ(s.atlas_used(0, 1, 0), 0);
    EXPECT_EQ(g_layer_lift[s.at(21, 20)], 0);
    ASSERT_TRUE(g_fire_logs_present);
    EXPECT_EQ(g_layer_fire_logs[s.at(21, 20)], 1);
    EXPECT_EQ(g_layer_fire_logs[s.at(20, 20)], 0);
  }
}

class MapFlames : public ::testing::Test {
 protected:
  void SetUp() override {
    s.set_map(9);
    // The offsets bring the flames into the picture. The third has depth 96 and height 230, so its
    // row is 96 / 4 - 230 / 2 = -91, which is above the picture until 140 is added and gives 49.
    s.origin_x = 100;
    s.origin_y = 140;
    settings_set_feature_flag(FeatureFlag::special_effects, true);
  }
  LiftScene s{240, 280};
};

TEST_F(MapFlames, MapNineGivesThreeFlameCards) {
  s.lift();
  ASSERT_EQ(g_scene_blocks.size(), 3u);
  // A card is 32 x 32 with its top 27 rows above the base row. The first has depth 352 and height
  // 70: 140 + 88 - 35 = 193, and 193 - 27 = 166.
  const Box boxes[] = {{116, 166, 32, 32}, {52, 198, 32, 32}, {116, 22, 32, 32}};
  const int depths[] = {352, 480, 96}, heights[] = {70, 70, 230};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const SceneBlock& b = g_scene_blocks[static_cast<size_t>(i)];
    expect_block(b, boxes[i], i);
    EXPECT_EQ(b.xz, depths[i]);
    EXPECT_EQ(b.height, heights[i]);
    EXPECT_EQ(b.kind, 1);
    EXPECT_EQ(b.is_flame, 1);
    EXPECT_EQ(b.self_lit, 1);
    EXPECT_EQ(b.flame_palette, 1);
    EXPECT_EQ(s.atlas_used(i, 31, 31), 1);
  }
  EXPECT_EQ(g_scene_blocks[0].base_row, 193.0f);
  EXPECT_EQ(g_scene_blocks[0].flame_x, 132.0f);
  EXPECT_EQ(g_scene_blocks[0].flame_y, 171.0f);
  EXPECT_EQ(g_scene_blocks[0].phase, 256);  // 208 x 7 + 144 x 13 = 3328
  EXPECT_FLOAT_EQ(g_scene_blocks[0].flame_width, 0.5f);
  EXPECT_TRUE(g_blocks_present);
  s.set_map(10);
  // The block list is built anew by a lift, so the three cards from before must be gone on a map
  // without flames.
  s.lift();
  EXPECT_TRUE(g_scene_blocks.empty());
  s.set_map(9);
  settings_set_feature_flag(FeatureFlag::special_effects, false);
  s.lift();
  EXPECT_TRUE(g_scene_blocks.empty());
}

TEST_F(MapFlames, TheFlameSwitchNeedsAllThreeNumbers) {
  {
    // With two numbers the whole switch is ignored, the valid ones included: the width stays 0.5
    // and does not become 0.3.
    EnvGuard two("ZAN_MAP_FLAME", "5,0.3");
    s.lift();
    ASSERT_EQ(g_scene_blocks.size(), 3u);
    EXPECT_EQ(g_scene_blocks[0].flame_y, 171.0f);
    EXPECT_FLOAT_EQ(g_scene_blocks[0].flame_width, 0.5f);
    EXPECT_FLOAT_EQ(g_scene_blocks[0].flame_heat, 0.9f);
  }
  // The first number is a whole count of rows above the base row, so 5.7 counts as 5 and the flame
  // is at 193 - 5 = 188.
  EnvGuard three("ZAN_MAP_FLAME", "5.7,0.3,0.8");
  s.lift();
  ASSERT_EQ(g_scene_blocks.size(), 3u);
  EXPECT_EQ(g_scene_blocks[0].flame_y, 188.0f);
  EXPECT_FLOAT_EQ(g_scene_blocks[0].flame_width, 0.3f);
  EXPECT_FLOAT_EQ(g_scene_blocks[0].flame_heat, 0.8f);
}

// The unit's body takes slot 0 and the map flames follow in slots 1..3. The 64 lifted pixels are
// the 8 x 8 body alone; the flame cards add none.
TEST_F(MapFlames, TheDebugLinesListEveryBlock) {
  EnvGuard debug("ZAN_SPRITE_DEBUG");
  s.regs(0, 0x0040, 0, 0);
  s.unit(0, 0, 0);
  s.part(4, 4, 8, 8, 0);
  ::testing::internal::CaptureStderr();
  s.lift();
  // The time taken differs from run to run, so its number is replaced before the text is compared.
  const std::string out = std::regex_replace(::testing::internal::GetCapturedStderr(), std::regex(" [0-9]+ us\n"),
                                             " N us\n");
  EXPECT_EQ(out,
            "[sprites] blocks=4 lifted=64 bldcnt=0040 N us\n"
            "   slot 0 at (4,4) 8x8 xz=0 y=0\n"
            "   slot 1 at (116,166) 32x32 xz=352 y=70\n"
            "   slot 2 at (52,198) 32x32 xz=480 y=70\n"
            "   slot 3 at (116,22) 32x32 xz=96 y=230\n");
}

}  // namespace
}  // namespace zan
