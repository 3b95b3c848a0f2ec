// The focus camera on synthetic captures: a unit table, unit records, the
// task list and OBJs placed by hand.
#include "zan/scene/focus_cam.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../capture/scene_fixture.h"
#include "zan/release.h"
#include "zan/scene/scene_build.h"

namespace zan {
namespace {

// Both addresses lie in EWRAM, which begins at 0x02000000. A full table takes 26 entries of 208
// bytes, 5408 in all, and ends at 0x02011520, below the records.
constexpr uint32_t kTable = 0x02010000;
constexpr uint32_t kRecords = 0x02012000;

void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
// The cast keeps the low 16 bits, so negative coordinates are stored in two's complement.
void put16(std::vector<uint8_t>& bytes, uint32_t offset, int value) { scene_test::set16(bytes.data(), offset, static_cast<uint16_t>(value)); }

// The three blocks have the sizes of the console's EWRAM, IWRAM and OBJ attribute memory. Tests
// place units, tasks and OBJs in them by hand, then call run once for each frame.
class FocusCamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    // Votes and camera history outlive a SceneBuild, so without this reset one test's frames would
    // steer the next test's origin.
    focus_cam_detail::reset_focus_state();
    FrameCapture& c = g_frame_capture;
    c.blocks[0].assign(0x40000, 0);
    c.blocks[1].assign(0x8000, 0);
    c.blocks[2].assign(0x400, 0);
    // Every OBJ hidden until a test shows one.
    for (int i = 0; i < 128; ++i) put16(c.blocks[2], i * 8, 0x0200);
    put32(c.blocks[0], rel::kFocusUnitTableEwram, kTable);
    c.valid = 1;
    c.video_valid = 1;
    c.view_box[2] = 240;
    c.view_box[3] = 160;
    g_use_capture = true;
  }
  void TearDown() override { scene_test::reset_scene_state(); }

  std::vector<uint8_t>& ewram() { return g_frame_capture.blocks[0]; }
  std::vector<uint8_t>& iwram() { return g_frame_capture.blocks[1]; }

  void unit(int k, int x, int h, int z) {
    // The offset is relative to the start of EWRAM, while the word stored in the entry is a full
    // address. Entries left at zero are not counted as units.
    const uint32_t entry = kTable - 0x02000000 + 208 * k;
    put32(ewram(), entry, kRecords + 0x80 * k);
    put16(ewram(), entry + 16, x);
    put16(ewram(), entry + 18, h);
    put16(ewram(), entry + 20, z);
  }
  // A task at screen (L, M) with world x, y, z; param is its unit's entry.
  void task(int slot, uint32_t routine, uint32_t param, int x, int y, int z, int L, int M) {
    const uint32_t t = rel::kTaskListIwram + 32 * slot;
    put32(iwram(), t, routine);
    put32(iwram(), t + 4, param);
    put16(iwram(), t + 8, x);
    put16(iwram(), t + 10, y);
    put16(iwram(), t + 12, z);
    put16(iwram(), t + 0x1C, L);
    put16(iwram(), t + 0x1E, M);
  }
  // A shown 16 x 16 OBJ covering screen point (L, M).
  void obj(int index, int L, int M) {
    // The OBJ spans L - 8 to L + 7 and M - 16 to M - 1, so the point lies at the middle of its
    // bottom edge. The masks wrap y at 256 and x at 512, and writing the first halfword also
    // clears the hidden bit set in SetUp.
    put16(g_frame_capture.blocks[2], index * 8, (M - 16) & 0xFF);
    put16(g_frame_capture.blocks[2], index * 8 + 2, ((L - 8) & 0x1FF) | 1 << 14);
  }
  // A unit k standing where origin (ox, oy) puts it, with its task and OBJ.
  void seen_unit(int k, int ox, int oy, int x, int h, int z) {
    unit(k, x, h, z);
    // This is the isometric projection the camera has to invert. For origin (40, 30) and a unit at
    // x 48, height 24, z 16, L is 40 + 16 = 56 and M is 30 + 16 - 8 = 38. The task stores the
    // height less 8, so the same 8 is taken off here.
    const int L = ox + (x - z) / 2, M = oy + (x + z) / 4 - (h - 8) / 2;
    // Slot k + 1 leaves slot 0 free for the cursor, and the parameter ties the task to the unit's
    // table entry.
    task(k + 1, 0x08001001, kTable + 208 * k, x, h - 8, z, L, M);
    obj(k, L, M);
  }
  void camera(int X, int Y, int SX, int SY) {
    put16(ewram(), rel::kFocusCameraXEwram, X);
    put16(ewram(), rel::kFocusCameraYEwram, Y);
    put16(ewram(), rel::kFocusCameraScrollXEwram, SX);
    put16(ewram(), rel::kFocusCameraScrollYEwram, SY);
  }
  bool run(zan_focus_detail::SceneBuild& b, int w = 240, int h = 160) {
    b.capture = &g_frame_capture;
    b.width = w;
    b.height = h;
    return b.focus_cam();
  }
  bool has_vote(int x, int y) {
    for (const FocusVote& v : g_focus_votes) {
      // The count must be tested as well, because an empty slot holding zeros would otherwise pass
      // for a vote at (0, 0).
      if (v.count > 0 && v.x == x && v.y == y) return true;
    }
    return false;
  }
  uint32_t vote_total() {
    uint32_t n = 0;
    for (const FocusVote& v : g_focus_votes) n += v.count;
    return n;
  }
};

// The first table starts inside EWRAM but runs past its end, the second starts below it, and the
// last two frames are one pixel too narrow or too low. Below, a table starting 5408 bytes before
// the end fits exactly and must be accepted.
TEST_F(FocusCamTest, NoSceneWithoutATableOrASmallFrame) {
  struct Case {
    uint32_t table;
    int w, h;
  };
  const Case cases[] = {{0x0203FFFF, 240, 160}, {0x01FFFFFF, 240, 160}, {kTable, 239, 160}, {kTable, 240, 159}};
  for (const Case& c : cases) {
    put32(ewram(), rel::kFocusUnitTableEwram, c.table);
    zan_focus_detail::SceneBuild b;
    EXPECT_FALSE(run(b, c.w, c.h)) << std::hex << c.table << " " << c.w << "x" << c.h;
  }
  // The last full table that fits still builds.
  put32(ewram(), rel::kFocusUnitTableEwram, 0x02040000 - 5408);
  zan_focus_detail::SceneBuild b;
  EXPECT_TRUE(run(b));
}

// Unit 0 is lifted by 64 on all three axes, which leaves its screen position unchanged: x - z
// stays the same, and the 128 / 4 = 32 pixels down cancel the 64 / 2 = 32 up. Unit 1 is not
// lifted. Movement is measured against the previous build, so the first frame reports none.
TEST_F(FocusCamTest, DeckLiftOnMap117AndMovedUnit) {
  g_frame_capture.map_id = 117;
  unit(0, 100, 16, 40);
  unit(1, 50, 8, 60);
  zan_focus_detail::SceneBuild first;
  ASSERT_TRUE(run(first));
  ASSERT_EQ(first.unit_count, 2);
  EXPECT_EQ(first.units[0].x, 164);
  EXPECT_EQ(first.units[0].height, 80);
  EXPECT_EQ(first.units[0].z, 104);
  EXPECT_EQ(first.units[0].depth_key, ((164 + 104) << 10) + 80);
  EXPECT_EQ(first.units[1].height, 8);
  EXPECT_EQ(first.moved_unit, -1);
  EXPECT_EQ(first.moved_count, 0);
  zan_focus_detail::SceneBuild still;
  ASSERT_TRUE(run(still));
  EXPECT_EQ(still.moved_count, 0);
  unit(1, 52, 8, 60);
  zan_focus_detail::SceneBuild moved;
  ASSERT_TRUE(run(moved));
  EXPECT_EQ(moved.moved_unit, 1);
  EXPECT_EQ(moved.moved_count, 1);
}

TEST_F(FocusCamTest, CursorOutweighsSevenUnits) {
  g_frame_capture.view_scroll_set = 1;
  // Cursor at world (32, 0, 16) drawn at (100, 60): origin (92, 48).
  task(0, rel::kCursorTaskRoutine, 0, 32, 0, 16, 100, 60);
  // With these steps the projection divides evenly, 4k across and 6k down, so rounding cannot
  // split the seven units' votes. They agree on (40, 30) with one vote each and still lose to the
  // cursor's 8, for a total of 15.
  for (int k = 0; k < 7; ++k) seen_unit(k, 40, 30, 16 * k, 8, 8 * k);
  zan_focus_detail::SceneBuild b;
  ASSERT_TRUE(run(b));
  EXPECT_EQ(b.cursor_found, 1);
  EXPECT_EQ(b.origin_x, 92);
  EXPECT_EQ(b.origin_y, 48);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(focus_cam_detail::top_vote(&x, &y));
  EXPECT_EQ(x, 92);
  EXPECT_EQ(y, 48);
  EXPECT_EQ(vote_total(), 8u + 7u);
}

TEST_F(FocusCamTest, UnitOriginWithoutCursor) {
  seen_unit(3, 40, 30, 48, 24, 16);
  zan_focus_detail::SceneBuild b;
  ASSERT_TRUE(run(b));
  EXPECT_EQ(b.cursor_found, 0);
  EXPECT_EQ(b.origin_x, 40);
  EXPECT_EQ(b.origin_y, 30);
}

// The extra vote brings the first count to 4096, which halves the whole table: 4096 becomes 2048
// and 11 becomes 5, rounded down.
TEST_F(FocusCamTest, VoteAtFourThousandNinetySixHalvesTheTable) {
  focus_cam_detail::vote(1, 1, 4095);
  focus_cam_detail::vote(2, 2, 11);
  EXPECT_EQ(g_focus_votes[0].count, 4095u);
  focus_cam_detail::vote(1, 1, 1);
  EXPECT_EQ(g_focus_votes[0].count, 2048u);
  EXPECT_EQ(g_focus_votes[1].count, 5u);
}

TEST_F(FocusCamTest, ScrollJumpOverSixteenIsACut) {
  struct Case {
    int from_x, to_x, from_y, to_y;
    bool cut;
  };
  // Differences are taken around the wrap, 512 across and 256 down. Going from 510 to 2 is a step
  // of 4, and from 250 to 10 a step of exactly 16, so neither is a cut, while 17 on either axis
  // is.
  const Case cases[] = {{0, 17, 0, 0, true}, {0, 16, 0, 0, false}, {510, 2, 0, 0, false}, {0, 0, 250, 10, false}, {0, 0, 0, 17, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to_x * 1000 + c.to_y);
    // Votes left from the previous case could satisfy or spoil has_vote, so the table is cleared
    // for each case.
    focus_cam_detail::reset_focus_state();
    g_frame_capture.view_scroll_set = 1;
    task(0, rel::kCursorTaskRoutine, 0, 32, 0, 16, 100, 60);
    g_frame_capture.view_scroll[0] = c.from_x;
    g_frame_capture.view_scroll[1] = c.from_y;
    zan_focus_detail::SceneBuild a;
    ASSERT_TRUE(run(a));
    g_frame_capture.view_scroll[0] = c.to_x;
    g_frame_capture.view_scroll[1] = c.to_y;
    zan_focus_detail::SceneBuild b;
    ASSERT_TRUE(run(b));
    // The second frame casts no vote of its own while votes remain and the
    // game camera counts as moving: the first frame's vote shows the cut.
    EXPECT_EQ(has_vote((92 + c.from_x) & 0x1FF, (48 + c.from_y) & 0xFF), !c.cut);
  }
}

// No unit or cursor votes here, so the game camera alone sets the origin. The first frame takes it
// at once because there is no history. After the change the old 344 holds for three frames, and
// 360 is taken on the fourth with the same value.
TEST_F(FocusCamTest, GameCameraTakenOnItsFourthSteadyFrame) {
  camera(10, 5, 0, 0);  // (8 * 11 + 256, 8 * 4 + 256) = (344, 288)
  zan_focus_detail::SceneBuild first;
  ASSERT_TRUE(run(first));
  EXPECT_EQ(first.origin_x, 344);
  EXPECT_EQ(first.origin_y, 288);
  camera(12, 5, 0, 0);  // (360, 288)
  for (int frame = 1; frame <= 4; ++frame) {
    zan_focus_detail::SceneBuild b;
    ASSERT_TRUE(run(b));
    EXPECT_EQ(b.origin_x, frame < 4 ? 344 : 360) << frame;
  }
}

TEST_F(FocusCamTest, PlaceOutsideTheBoxStaysValid) {
  // Origin (40, 30) from unit 0; unit 1 sits in view without an OBJ, unit 2
  // far to the right of the screen.
  seen_unit(0, 40, 30, 48, 8, 16);
  // Unit 1 projects to (40, 70), inside the frame, where the missing OBJ makes it invalid. Unit 2
  // projects to (340, 180), outside the frame, so a missing OBJ says nothing about it and it stays
  // valid.
  unit(1, 80, 8, 80);
  unit(2, 600, 8, 0);
  zan_focus_detail::SceneBuild b;
  ASSERT_TRUE(run(b));
  ASSERT_EQ(b.unit_count, 3);
  EXPECT_EQ(b.units[0].valid, 1);
  EXPECT_EQ(b.units[1].valid, 0);
  EXPECT_EQ(b.units[2].valid, 1);
  // The sprite layer has one entry for each pixel of the 240 by 160 frame, and focus_cam leaves
  // the bodies unclassified.
  EXPECT_EQ(g_layer_sprite.size(), 240u * 160u);
  EXPECT_FALSE(g_bodies_classified);
}

}  // namespace
}  // namespace zan
