// The OBJ y remap from a synthetic task list in IWRAM: the median unwrap,
// ambiguous buckets, the near search, sticky records, the continuity fix
// and what a state load forgets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/guest_state.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "zan/release.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/sprites/obj_index.h"

namespace {

constexpr uint32_t kUnitRoutine = 0x08012345;
constexpr uint16_t kSize16 = 0x4000, kSize32 = 0x8000;

class ObjYRemap : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::obj_hooks_reset_for_tests();
    testing::internal::CaptureStderr();  // the cull lines
  }
  void TearDown() override {
    testing::internal::GetCapturedStderr();
    zan::obj_hooks_reset_for_tests();
  }
  void task(int n, uint32_t routine, int16_t t8, int16_t t10, int16_t t12, int16_t x, int16_t y) {
    uint8_t* p = console_->bus->iwram + zan::rel::kTaskListIwram + n * zan::rel::kTaskSize;
    auto put16 = [&](int at, int16_t v) {
      p[at] = static_cast<uint8_t>(v);
      p[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    };
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(routine >> (8 * i));
    put16(8, t8), put16(10, t10), put16(12, t12), put16(28, x), put16(30, y);
  }
  void clear(int n) { task(n, 0, 0, 0, 0, 0, 0); }
  // Three tasks that set the median of the corrected y to 70 (terms 40, 0, 0:
  // corrected y = y - 10), and the unit at screen (100, 250) whose terms put
  // it at -6.
  void camera_and_unit() {
    task(0, kUnitRoutine, 40, 0, 0, 50, 60);
    task(1, kUnitRoutine, 40, 0, 0, 150, 80);
    task(2, kUnitRoutine, 40, 0, 0, 200, 40);
    task(3, kUnitRoutine, 40, 172, 0, 100, 250);
  }
  static void frame() {
    zan::obj_frame_tick();
    zan::obj_cull(120, 120, 60, 60);
  }
  static int remap(int c, uint16_t a0, uint16_t a1, int32_t* y, uint16_t a2 = 5) {
    return zan::objy_remap(c, a0, a1, a2, y);
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
};

TEST_F(ObjYRemap, MedianUnwrapPlacesTheUnitInTheTopMargin) {
  camera_and_unit();
  frame();
  int32_t y = 0;
  ASSERT_EQ(remap(0, 218, kSize16 | 92, &y), 1);
  EXPECT_EQ(y, -38);
  ASSERT_EQ(remap(1, 234, kSize16 | 92, &y), 1);
  EXPECT_EQ(y, -22);
  ASSERT_EQ(remap(2, 218, kSize16 | 108, &y), 1);
  EXPECT_EQ(y, -38);
  EXPECT_EQ(remap(3, 100, kSize16 | 30, &y), 0);  // no task there

  int32_t fx = 0, fy = 0;
  EXPECT_EQ(zan::obj_index_find(92, 234, false, &fx, &fy), 1);
  EXPECT_EQ(fx, 92);
  EXPECT_EQ(fy, -22);
  // Without the unwrap the same sprites lie in the bottom margin.
  zan::obj_hooks_reset_for_tests();
  env_test::ScopedEnv off("ZAN_OBJY_NO_UNWRAP", "");
  frame();
  ASSERT_EQ(remap(0, 218, kSize16 | 92, &y), 1);
  EXPECT_EQ(y, 218);
}

TEST_F(ObjYRemap, AmbiguousBucketIsNotRemapped) {
  camera_and_unit();
  task(4, kUnitRoutine, 0, 0, 0, 100, 250);  // no terms: stays at 250, same bucket
  frame();
  int32_t y = 0, fx, fy;
  EXPECT_EQ(remap(0, 218, kSize16 | 92, &y), 0);
  EXPECT_EQ(zan::obj_index_find(92, 218, false, &fx, &fy), -1);
}

TEST_F(ObjYRemap, NearSearchFindsTheRightColumnWithoutItsEntries) {
  env_test::ScopedEnv no_right("ZAN_OBJY_NO_RIGHT", "");
  camera_and_unit();
  frame();
  int32_t y = 0;
  ASSERT_EQ(remap(0, 218, kSize16 | 108, &y), 1);  // 16 x 16: near search
  EXPECT_EQ(y, -38);
  EXPECT_EQ(remap(1, 218, kSize32 | 108, &y), 0);  // 32 x 32: exact only
  ASSERT_EQ(remap(2, 218, kSize32 | 92, &y), 1);
  EXPECT_EQ(y, -38);
}

TEST_F(ObjYRemap, ContinuityKeepsTheOtherPositionAtMostTwice) {
  // Frame 1: the task at screen y -24 puts the OBJ at y 200 into the top
  // margin (-56).
  task(0, kUnitRoutine, 0, 0, 0, 58, -24);
  frame();
  int32_t y = 0;
  ASSERT_EQ(remap(7, 200, kSize16 | 50, &y), 1);
  EXPECT_EQ(y, -56);
  // Then the task jumps to 242 and the OBJ to y 210: its lookup says 210,
  // 266 lines from where it was; y - 256 = -46 lies within 64.
  task(0, kUnitRoutine, 0, 0, 0, 58, 242);
  const int32_t expected[] = {-46, -46, 210, 210};
  for (int f = 0; f < 4; ++f) {
    frame();
    ASSERT_EQ(remap(7, 210, kSize16 | 50, &y), 1) << f;
    EXPECT_EQ(y, expected[f]) << f;
  }
}

// Frame 1 remaps an OBJ at y 100 to 356 (bottom margin) from the task list;
// frame 2 has no task left but the previous build; frame 3 only the sticky
// record, which a state load between frames forgets.
TEST_F(ObjYRemap, StickyRecordUntilAStateLoad) {
  for (const bool state_load : {false, true}) {
    SCOPED_TRACE(state_load ? "state load" : "no state load");
    zan::obj_hooks_reset_for_tests();
    task(0, kUnitRoutine, 0, 0, 0, 48, 388);
    frame();
    int32_t y = 0;
    ASSERT_EQ(remap(5, 100, kSize32 | 40, &y), 1);
    EXPECT_EQ(y, 356);
    clear(0);
    frame();
    ASSERT_EQ(remap(5, 100, kSize32 | 40, &y), 1);  // the previous build
    EXPECT_EQ(y, 356);
    frame();
    if (state_load) ++g_guest_state_epoch;
    y = 0;
    EXPECT_EQ(remap(5, 100, kSize32 | 40, &y), state_load ? 0 : 1);
    if (!state_load) {
      EXPECT_EQ(y, 356);
    }
    // A changed OBJ drops the record.
    frame();
    EXPECT_EQ(remap(5, 100, kSize32 | 41, &y), 0);
  }
}

TEST_F(ObjYRemap, FollowsTheWrappedNeighbourOfTheSameActor) {
  frame();
  int32_t y = 0;
  // OBJ 11 at y 160 is above the top (-96); OBJ 10 at y 150 reaches down
  // to it only when it too is taken above the top (-106..-90).
  EXPECT_EQ(remap(11, 160, kSize16 | 60, &y, 40), 0);
  ASSERT_EQ(remap(10, 150, kSize16 | 60, &y, 42), 1);
  EXPECT_EQ(y, 150 - 256);
  EXPECT_EQ(remap(9, 150, kSize16 | 100, &y, 42), 0);  // no horizontal overlap
  EXPECT_EQ(remap(8, 150, kSize16 | 60, &y, 200), 0);  // another actor's tiles
  EXPECT_EQ(remap(7, 120, kSize16 | 60, &y, 42), 0);   // too far above
}

}  // namespace
