// The OAM classification on small fixture scenes: the fit of a sprite to a
// unit, the ownership steps, the joins, the debug log and the part layer.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "oam_fixture.h"
#include "zan/release.h"
#include "zan/scene/scene_getters.h"

namespace zan {
namespace {

using oam_test::EnvGuard;
using oam_test::OamScene;
using oam_test::Sprite;

// Unit 0 of most scenes: world (160, 0, 160) with origin (100, 0) stands at
// screen x 100 with its feet on row 84.
struct Fit {
  // The position is given as the sprite attributes store it, x in 9 bits and y in 8, so values
  // past the screen stand for negative ones. The size is in pixels.
  int x9, y8, w, h;
  bool card;
  bool fits;
  // Expected position after unwrapping, checked whether or not the sprite fits.
  int placed_x, placed_y;
};

TEST(OamClassify, SpriteFitsUnitPlacesAndReaches) {
  OamScene scene;
  scene.ox = 0;
  scene.unit(160, 0, 160);  // screen x 0, feet 84
  OamScan scan{};
  // The scan is filled in by hand to test the fit alone, without a full classification. It points
  // into the scene's units, so the scene must outlive it.
  scan.units = scene.units.data();
  scan.unit_count = 1;
  scan.origin_x = 0;
  // The cases agree with a box test: the whole sprite must lie within 18 pixels either side of the
  // unit, and from 34 rows above the feet to 8 below. For a card that grows to 34 pixels and 50
  // rows.
  const Fit cases[] = {
      {500, 60, 16, 16, false, true, -12, 60},   // x 500 is the copy at -12
      {0, 68, 8, 24, false, true, 0, 68},        // bottom 92: slack 8 still fits
      {0, 69, 8, 24, false, false, 0, 69},       // bottom 93: one past the slack
      {-28 & 0x1FF, 60, 8, 8, false, false, -28, 60},  // 28 left: beyond reach 16 + 2
      {-28 & 0x1FF, 60, 8, 8, true, true, -28, 60},    // an object card reaches 32 + 2
      {0, 35, 8, 8, false, false, 0, 35},        // above feet - 34
      {0, 35, 8, 8, true, true, 0, 35},          // a card reaches 48 + 2 up
  };
  for (const Fit& c : cases) {
    // Set anew for each case, because the same scan is used for all of them.
    scan.card_marks[0] = c.card ? 1 : 0;
    int px = 0, py = 0;
    EXPECT_EQ(sprite_fits_unit(scan, 0, c.x9, c.y8, c.w, c.h, &px, &py), c.fits) << c.x9 << "," << c.y8;
    // The rejected sprite at x 484 still has to come back as 484 - 512 = -28, so the position is
    // written even when the answer is no.
    EXPECT_EQ(px, c.placed_x);
    EXPECT_EQ(py, c.placed_y);
  }
}

TEST(OamClassify, ANinthFittingUnitIsNotRecorded) {
  OamScene scene;
  scene.ox = 100;
  for (int k = 0; k < 9; ++k) scene.unit(160 + k, 0, 160 + k);  // all at screen x 100, feet 84
  scene.add(0, Sprite{96, 70, 0, 1, 0x100});
  scene.classify();
  const OamCandidates& c = g_part_candidates[0];
  // A part holds at most eight candidates. Units are taken in order, so the ninth, number 8, is
  // the one dropped.
  ASSERT_EQ(c.count, 8);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(c.unit[k], k);
}

// All three sprites have priority 0, and only the second is both larger than 8x8 and drawn from
// the unit's tiles. The first fails on size, the third on its tile, 0x120 = 288, which is far
// outside 48 to 63.
TEST(OamClassify, PriorityZeroSpritesAreSearchedOnlyAsRaisedBodies) {
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160, 3);  // tile block 3: tiles 48..63
  scene.add(0, Sprite{96, 76, 0, 0, 48, 0});  // 8x8, priority 0: never searched
  scene.add(1, Sprite{92, 68, 0, 1, 48, 0});  // 16x16 on the unit's block: raised
  scene.add(2, Sprite{92, 68, 0, 1, 0x120, 0});  // 16x16 elsewhere: flat
  scene.classify();
  EXPECT_EQ(g_part_candidates[0].count, 0);
  EXPECT_EQ(g_part_raised[0], 0);
  EXPECT_EQ(g_part_raised[1], 1);
  EXPECT_EQ(g_part_candidates[1].count, 1);
  EXPECT_EQ(scene.part(1).owner, 0);
  EXPECT_EQ(g_part_candidates[2].count, 0);
  // The raised body is drawn at its unit's depth, the flat one stays flat.
  EXPECT_EQ(scene.xz[scene.at(93, 69)], 320);
  // The pixel lies in both 16x16 sprites at (92, 68). The raised one shows because it has the
  // lower OAM number at equal priority, and its depth of 320 is the unit's x + z, 160 + 160.
  EXPECT_EQ(scene.sprite[scene.at(93, 69)], 0);
}

TEST(OamClassify, FirstAmbiguousPartAtEqualDistanceGoesToTheLargerDepthKey) {
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160);  // x 100, feet 84
  scene.unit(168, 0, 168);  // x 100, feet 88, nearer
  // The sprite spans x 92 to 108, so its middle is at 100, exactly on both units, and distance
  // cannot decide between them.
  scene.add(0, Sprite{92, 70, 0, 1, 0x100});
  scene.classify();
  EXPECT_EQ(g_part_candidates[0].count, 2);
  // The depth keys are 160 + 160 = 320 and 168 + 168 = 336, so unit 1 wins.
  EXPECT_EQ(scene.part(0).owner, 1);
}

TEST(OamClassify, FeetRulesFollowTheSwitch) {
  // A shadow half 10 rows below the feet fits no unit; the feet rule owns it.
  const Sprite blob{92, 86, 0, 0, 331};
  {
    OamScene scene;
    scene.ox = 100;
    scene.unit(160, 0, 160);
    scene.add(0, blob);
    scene.classify();
    EXPECT_EQ(g_part_candidates[0].count, 0);
    EXPECT_EQ(scene.part(0).owner, 0);
  }
  {
    // Both halves run in one process, so the classification has to notice the switch between calls
    // and must not keep its first reading, unlike the model switches that need child runs.
    EnvGuard off("ZAN_NO_BLOB_FEET");
    OamScene scene;
    scene.ox = 100;
    scene.unit(160, 0, 160);
    scene.add(0, blob);
    scene.classify();
    EXPECT_EQ(scene.part(0).owner, -1);
  }
}

TEST(OamClassify, FarBlobsBecomeFlyBlobs) {
  struct Case {
    // Rows from the unit's feet down to the bottom of the blob.
    int below;
    int blob_unit;
    // Height of the ground under a flying unit, or -100000 when none was found. A row is (x + z) /
    // 4 - y / 2 + 4, so a blob ending on row 104 under x + z = 320 gives y = (80 - 104) * 2 + 8 =
    // -40.
    int ground;
  } cases[] = {{20, 0, (80 - 104) * 2 + 8}, {12, -1, -100000}};
  for (const Case& c : cases) {
    OamScene scene;
    scene.ox = 100;
    scene.unit(160, 0, 160);
    // The sprite is 8 high, so its top is 8 rows above the wanted bottom: for 20 below, 84 + 20 -
    // 8 = 96, which ends on row 104.
    scene.add(0, Sprite{96, 84 + c.below - 8, 0, 0, 331});
    scene.classify();
    EXPECT_EQ(g_part_blob_unit[0], c.blob_unit) << c.below;
    // There is one entry for each unit, and the next line reads the first.
    ASSERT_EQ(g_unit_fly_ground.size(), 1u);
    EXPECT_EQ(g_unit_fly_ground[0], c.ground) << c.below;
  }
}

// Each stray reaches x 124, 24 pixels right of the unit and so past its reach of 18, and can only
// get an owner through the body. Sharing an edge is enough, meeting at a corner is not, and a big
// stray also needs a tile number near the body's: 0x020 joins 0x010, 0x110 does not.
TEST(OamClassify, StrayPartsJoinBodiesTheyTouch) {
  struct Case {
    const char* name;
    Sprite body, stray;
    int owner;
  } cases[] = {
      {"edge", {100, 52, 2, 2, 0x010}, {116, 52, 0, 0, 0x012}, 0},
      {"corner", {100, 52, 2, 2, 0x010}, {116, 84, 0, 0, 0x012}, -1},
      {"big, near tile", {84, 52, 0, 2, 0x010}, {108, 60, 0, 1, 0x020}, 0},
      {"big, far tile", {84, 52, 0, 2, 0x010}, {108, 60, 0, 1, 0x110}, -1},
  };
  for (const Case& c : cases) {
    OamScene scene;
    scene.ox = 100;
    scene.unit(160, 0, 160);
    scene.add(0, c.body);
    scene.add(1, c.stray);
    scene.classify();
    // The body has to be owned first, since the stray takes its owner from it.
    ASSERT_EQ(scene.part(0).owner, 0) << c.name;
    EXPECT_EQ(g_part_candidates[1].count, 0) << c.name;
    EXPECT_EQ(scene.part(1).owner, c.owner) << c.name;
  }
  // Repeats the big stray that joined above. Only the switch differs, so it alone must keep the
  // stray unowned.
  EnvGuard small("ZAN_NO_BIG_JOIN");
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160);
  scene.add(0, cases[2].body);
  scene.add(1, cases[2].stray);
  scene.classify();
  EXPECT_EQ(scene.part(1).owner, -1);
}

TEST(OamClassify, ACaptureWithoutOamLeavesEveryOutputAsItWas) {
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160);
  scene.add(0, Sprite{92, 52, 2, 2, 0x010});
  g_frame_capture.video_valid = 0;
  // Odd values are planted in the outputs beforehand, so any write by the classification shows.
  // The layer gets five entries, unlike one for a whole frame, which would reveal a resize as
  // well.
  g_blob_count = 7;
  g_layer_blob.assign(5, 3);
  g_blobs_ready = false;
  scene.classify();
  EXPECT_EQ(g_blob_count, 7);
  EXPECT_EQ(g_layer_blob, std::vector<uint16_t>(5, 3));
  EXPECT_FALSE(g_blobs_ready);
  // The body covers this pixel and would have given it the unit's depth.
  EXPECT_EQ(scene.xz[scene.at(95, 60)], 0);
}

// Runs one classification with the debug log on and returns what it wrote to stderr. Callers
// compare the whole text, so any other message printed there meanwhile breaks them.
std::string classify_log(OamScene& scene) {
  EnvGuard debug("ZAN_OAM_DEBUG");
  testing::internal::CaptureStderr();
  scene.classify();
  return testing::internal::GetCapturedStderr();
}

TEST(OamClassifyLog, TwoUnitsSideBySide) {
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160);  // x 100, feet 84
  scene.unit(260, 0, 160);  // x 150, feet 109, nearer: drawn first
  scene.add(0, Sprite{142, 77, 2, 2, 0x010});
  scene.add(1, Sprite{92, 52, 2, 2, 0x020});
  // Units come first, then the parts in OAM order. The numbers after "fits:" are the candidate
  // units, while owner is the final choice, and the two can differ.
  EXPECT_EQ(classify_log(scene),
            "[oam] unit 0 xyz=(160,0,160) feet=(100,84)\n"
            "[oam] unit 1 xyz=(260,0,160) feet=(150,109)\n"
            "[oam] #0 (142,77) 16x32 tile=0x010 pal=0 prio=2 mode=0 owner=1 blob=-1 fits: 1\n"
            "[oam] #1 (92,52) 16x32 tile=0x020 pal=0 prio=2 mode=0 owner=0 blob=-1 fits: 0\n");
  EXPECT_EQ(g_blob_count, 2);
}

TEST(OamClassifyLog, AUnitWithItsShadowBlob) {
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160);
  scene.add(0, Sprite{92, 52, 2, 2, 0x010});
  // The blob's halves lie 10 rows under the feet, left of where the feet
  // rule looks: they fit nobody and join the body drawn before them.
  scene.add(1, Sprite{84, 86, 0, 0, 331});
  // Tile 332 is the 0x14C of the log. The halves at x 84 and 92 have their shared middle at 92, 8
  // pixels left of the unit.
  scene.add(2, Sprite{92, 86, 0, 0, 332});
  EXPECT_EQ(classify_log(scene),
            "[oam] unit 0 xyz=(160,0,160) feet=(100,84)\n"
            "[oam] #0 (92,52) 16x32 tile=0x010 pal=0 prio=2 mode=0 owner=0 blob=-1 fits: 0\n"
            "[oam] #1 (84,86) 8x8 tile=0x14B pal=0 prio=2 mode=0 owner=-1 blob=0 fits:\n"
            "[oam] #2 (92,86) 8x8 tile=0x14C pal=0 prio=2 mode=0 owner=-1 blob=0 fits:\n");
  // Laid on the ground: not flat, not at the unit's depth.
  EXPECT_EQ(scene.sprite[scene.at(86, 88)], 0);
  EXPECT_EQ(scene.xz[scene.at(86, 88)], 0);
}

TEST(OamClassifyLog, MenuIconsAndParkedParts) {
  const char* const iface =
      "[oam] #0 (10,20) 8x8 tile=0x1D7 pal=0 prio=1 mode=0 owner=-1 blob=-1 iface fits:\n"
      "[oam] #1 (30,20) 8x8 tile=0x203 pal=0 prio=1 mode=0 owner=-1 blob=-1 iface fits:\n"
      "[oam] #2 (50,20) 8x8 tile=0x1D6 pal=0 prio=1 mode=0 owner=-1 blob=-1 fits:\n";
  const char* const boxed =
      "[oam] #0 (10,20) 8x8 tile=0x1D7 pal=0 prio=1 mode=0 owner=-1 blob=-1 fits:\n"
      "[oam] #1 (30,20) 8x8 tile=0x203 pal=0 prio=1 mode=0 owner=-1 blob=-1 fits:\n"
      "[oam] #2 (50,20) 8x8 tile=0x1D6 pal=0 prio=1 mode=0 owner=-1 blob=-1 fits:\n";
  for (const bool box : {false, true}) {
    // Held by a pointer because only the second pass sets the switch, and it must stay set until
    // the classification has run.
    std::unique_ptr<EnvGuard> guard;
    if (box) guard = std::make_unique<EnvGuard>("ZAN_MENU_ICONS_BOXED");
    OamScene scene;
    scene.add(0, Sprite{10, 20, 0, 0, 471, 1});
    scene.add(1, Sprite{30, 20, 0, 0, 515, 1});
    scene.add(2, Sprite{50, 20, 0, 0, 470, 1});
    // Row 168 stands for 168 - 256 = -88, so the sprite is above the screen. It gets no line in
    // the log, yet it is still counted and still marked as an icon.
    scene.add(3, Sprite{248, 168, 0, 0, 471, 1});  // parked at (248, -88)
    EXPECT_EQ(classify_log(scene), box ? boxed : iface);
    EXPECT_EQ(g_blob_count, 4);
    EXPECT_EQ(scene.part(3).x, 248);
    EXPECT_EQ(scene.part(3).y, -88);
    EXPECT_EQ(g_part_iface[3], box ? 0 : 1);
  }
}

// Two owned parts come before the unexplained one and a single one after it, and the single one is
// cut. It loses its owner and is marked iface although it fits unit 0, and the log still lists
// that fit.
TEST(OamClassifyLog, ALoneOwnedPartAfterAnUnexplainedOneEndsTheRun) {
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160);
  scene.add(0, Sprite{92, 52, 2, 2, 0x010});
  scene.add(1, Sprite{92, 68, 0, 1, 0x014});
  scene.add(2, Sprite{10, 10, 0, 0, 0x120});  // unexplained
  scene.add(3, Sprite{100, 68, 0, 1, 0x018});
  EXPECT_EQ(classify_log(scene),
            "[oam] unit 0 xyz=(160,0,160) feet=(100,84)\n"
            "[oam] #0 (92,52) 16x32 tile=0x010 pal=0 prio=2 mode=0 owner=0 blob=-1 fits: 0\n"
            "[oam] #1 (92,68) 16x16 tile=0x014 pal=0 prio=2 mode=0 owner=0 blob=-1 fits: 0\n"
            "[oam] #2 (10,10) 8x8 tile=0x120 pal=0 prio=2 mode=0 owner=-1 blob=-1 fits:\n"
            "[oam] #3 (100,68) 16x16 tile=0x018 pal=0 prio=2 mode=0 owner=-1 blob=-1 iface fits: 0\n");
}

TEST(OamClassify, SeatedClaimOnMap101GivesCutPartsToTheFirstUnitWithATileBlock) {
  for (const int map : {0, 101}) {
    OamScene scene;
    scene.ox = 100;
    scene.unit(160, 0, 160, 2);
    // The map number is read from the captured memory, which needs both this write and the flag on
    // the next line.
    OamScene::put16(g_frame_capture.blocks[0], rel::kMapNumberEwram, map);
    g_use_capture = true;
    // The unexplained part moves the run's start past the body, which the
    // run then cuts; it fits unit 0.
    scene.add(0, Sprite{92, 52, 2, 2, 0x010});
    scene.add(1, Sprite{10, 10, 0, 0, 0x120});  // unexplained
    scene.add(2, Sprite{100, 68, 0, 1, 0x018});
    scene.classify();
    // The flag is global, so it is cleared before the checks and does not reach the next pass or
    // other tests.
    g_use_capture = false;
    // On map 101 the cut body goes back to unit 0. Its tile 0x010 is not in the unit's block,
    // tiles 32 to 47, so it is not the tile that earns the claim.
    EXPECT_EQ(scene.part(0).owner, map == 101 ? 0 : -1) << map;
    EXPECT_EQ(g_part_iface[0], map == 101 ? 0 : 1) << map;
    EXPECT_EQ(scene.part(2).owner, 0) << map;
    // The unexplained part fits no unit and stays unowned on either map.
    EXPECT_EQ(scene.part(1).owner, -1);
  }
}

TEST(OamClassifyLog, AUnitInTheSkyAcrossSerials) {
  struct Frame {
    uint32_t serial;
    bool in_sky;
    bool body;  // the body that fits only the unit in the sky, else a stray of its tile block
    bool cut;
  } frames[] = {
      {0, true, true, true},     // only candidate in the sky: cut, block 1 remembered as sky
      {30, true, false, true},   // a stray of block 1 while the memory is fresh
      {60, true, false, false},  // 60 past: no longer fresh
      {61, false, false, false},  // nobody in the sky: memory cleared
      {62, true, false, false},   // undecided again
  };
  // The frames depend on each other and must run in this order, since the memory of block 1
  // survives from one scene to the next. The cut at serial 30 does not renew it, otherwise it
  // would be only 30 old at serial 60 and still fresh.
  for (const Frame& f : frames) {
    OamScene scene;
    scene.ox = 100;
    scene.unit(160, 0, 160);
    scene.unit(260, 0, 160);
    g_unit_in_sky[0] = f.in_sky ? 1 : 0;
    g_frame_capture.serial = f.serial;
    // Tiles 0x010 and 0x012 both belong to block 1, tiles 16 to 31. The stray at (10, 10) is near
    // neither unit, so only the remembered block can cut it.
    scene.add(0, f.body ? Sprite{92, 52, 2, 2, 0x010} : Sprite{10, 10, 0, 0, 0x012});
    const std::string log = classify_log(scene);
    if (f.serial == 0) {
      EXPECT_EQ(log,
                "[oam] unit 0 xyz=(160,0,160) feet=(100,84)\n"
                "[oam] unit 1 xyz=(260,0,160) feet=(150,109)\n"
                "[oam] #0 (92,52) 16x32 tile=0x010 pal=0 prio=2 mode=0 owner=-1 blob=-1 iface fits: 0\n");
    }
    EXPECT_EQ(g_part_iface[0], f.cut ? 1 : 0) << f.serial;
    // The part has no owner whether it was cut or merely left unexplained, so the iface mark above
    // is what tells the two apart.
    EXPECT_EQ(scene.part(0).owner, -1) << f.serial;
    // Global state, cleared so that later tests do not find a unit in the sky.
    g_unit_in_sky[0] = 0;
  }
}

TEST(OamClassifyLog, ATileBlockOwner) {
  const char* const quiet =
      "[oam] unit 0 xyz=(160,0,160) feet=(100,84)\n"
      "[oam] unit 1 xyz=(260,0,160) feet=(150,109)\n"
      "[oam] #0 (142,77) 16x32 tile=0x020 pal=0 prio=2 mode=0 owner=0 blob=-1 fits: 1\n"
      "[oam] #1 (92,68) 16x16 tile=0x150 pal=0 prio=2 mode=0 owner=-1 blob=-1 iface fits: 0\n";
  const char* const strike =
      "[oam] unit 0 xyz=(160,0,160) feet=(100,84)\n"
      "[oam] unit 1 xyz=(260,0,160) feet=(150,109)\n"
      "[oam] #0 (142,77) 16x32 tile=0x020 pal=0 prio=2 mode=0 owner=0 blob=-1 fits: 1\n"
      "[oam] #1 (92,68) 16x16 tile=0x150 pal=0 prio=2 mode=0 owner=0 blob=-1 fits: 0\n";
  // The first part goes to unit 0 in both passes, because the tile block outweighs the fit to unit
  // 1. The second fits unit 0 but has tile 0x150 = 336, which is cut in the quiet pass and kept
  // while a strike is on.
  for (const bool striking : {false, true}) {
    OamScene scene;
    scene.ox = 100;
    scene.unit(160, 0, 160, 2);  // draws from tiles 32..47
    scene.unit(260, 0, 160);
    g_frame_capture.strike_on = striking ? 1 : 0;
    scene.add(0, Sprite{142, 77, 2, 2, 0x020});  // fits unit 1 only, but from unit 0's block
    scene.add(1, Sprite{92, 68, 0, 1, 0x150});   // a tile past 255 on unit 0
    EXPECT_EQ(classify_log(scene), striking ? strike : quiet);
  }
}

TEST(OamBlobLayer, PriorityAndOamOrderPickThePixel) {
  // A lower priority number is in front, and at equal priority the lower OAM number wins, hence
  // part 0 for 2 and 2.
  struct Case {
    int first_priority, second_priority, part;
  } cases[] = {{2, 2, 0}, {2, 1, 1}, {1, 2, 0}};
  for (const Case& c : cases) {
    OamScene scene;
    scene.add(0, Sprite{10, 10, 0, 0, 1, c.first_priority});
    scene.add(1, Sprite{12, 12, 0, 0, 2, c.second_priority});
    scene.classify();
    // The 8x8 boxes cover 10 to 17 and 12 to 19 on both axes, so (13, 13) is in both, (10, 10)
    // only in the first, (19, 19) only in the second and (20, 20) just past the second.
    EXPECT_EQ(scene.blob_at(13, 13), c.part);
    EXPECT_EQ(g_layer_blob_prio[scene.at(13, 13)], std::min(c.first_priority, c.second_priority));
    EXPECT_EQ(scene.blob_at(10, 10), 0);
    EXPECT_EQ(scene.blob_at(19, 19), 1);
    EXPECT_EQ(scene.blob_at(20, 20), -1);
  }
}

TEST(OamBlobLayer, OwnedBoxesAreFilledAndTakeTheUnitsDepth) {
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160);
  scene.add(0, Sprite{92, 52, 2, 2, 0x010});
  g_frame_capture.blocks[3].assign(0x8000, 0);  // every texel transparent
  scene.codes[scene.at(95, 60)] = 0x40;         // a background not taken over
  scene.classify();
  EXPECT_TRUE(g_blobs_ready);
  EXPECT_EQ(scene.blob_at(92, 52), 0);
  // The 16x32 box at (92, 52) ends at (107, 83). Its corners count although every texel is
  // transparent, because an owned part is filled as a box.
  EXPECT_EQ(scene.blob_at(107, 83), 0);
  // The background code set above keeps this pixel out of the box, and its surface stays 1.
  EXPECT_EQ(scene.blob_at(95, 60), -1);
  EXPECT_EQ(scene.blob_at(91, 52), -1);
  EXPECT_EQ(scene.xz[scene.at(100, 70)], 320);
  EXPECT_EQ(scene.surface[scene.at(100, 70)], 2);
  EXPECT_EQ(scene.surface[scene.at(95, 60)], 1);
}

TEST(OamBlobLayer, StrayLowSpritesLieOnTheSeaOfMap117) {
  // With priority 2 the stray is laid on the sea, with priority 1 it is not. There is no unit in
  // the scene that could own it.
  for (const int priority : {2, 1}) {
    OamScene scene;
    g_frame_capture.map_id = 117;
    g_frame_capture.bg2_mask.assign(scene.codes.size(), 1);
    // 777 is a depth that no unit supplies, so finding it under the sprite shows that it was
    // copied from the ground layer.
    g_layer_ground_xz.assign(scene.codes.size(), 777);
    g_layer_ground_y.assign(scene.codes.size(), 5);
    g_layer_ground_surface.assign(scene.codes.size(), 1);
    scene.add(0, Sprite{40, 40, 0, 1, 0x120, priority});
    scene.classify();
    const bool sea = priority == 2;
    EXPECT_EQ(g_sea_sprites_seen, sea);
    ASSERT_EQ(g_layer_sea_sprite.size(), scene.codes.size());
    EXPECT_EQ(g_layer_sea_sprite[scene.at(45, 45)], sea ? 1 : 0);
    EXPECT_EQ(scene.xz[scene.at(45, 45)], sea ? 777 : 0);
    // The ground layers are global and would otherwise carry over into the next pass and later
    // tests.
    g_layer_ground_xz.clear();
    g_layer_ground_y.clear();
    g_layer_ground_surface.clear();
  }
}

TEST(OamBlobLayer, FocusObjectLineIsExact) {
  EnvGuard stats("ZAN_FOCUS_OBJ_STATS");
  OamScene scene;
  scene.ox = 100;
  scene.unit(160, 0, 160);
  scene.add(0, Sprite{92, 52, 2, 2, 0x010});
  testing::internal::CaptureStderr();
  scene.classify();
  const std::string line = testing::internal::GetCapturedStderr();
  // The time taken differs from run to run, so its digits are replaced before the exact
  // comparison, and a line without them fails first.
  const std::regex us(" us=[0-9]+\n$");
  EXPECT_TRUE(std::regex_search(line, us)) << line;
  // The counts are pixels: 240 x 160 = 38400 in the frame, 16 x 32 = 512 for the owned box, and
  // 38400 - 512 = 37888 left unexplained.
  EXPECT_EQ(std::regex_replace(line, us, " us=#\n"),
            "[focus-obj] sprite=38400 units=512 by_rect=0 unexplained=37888 changed=512 us=#\n");
}

}  // namespace
}  // namespace zan
