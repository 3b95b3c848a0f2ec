// The far backdrop share and the model shadow plane.
#include <cstdlib>
#include <string>

#include "../capture/scene_fixture.h"
#include "model_fixture.h"
#include "runtime/env.h"
#include "zan/lift/far_share.h"

namespace {

using model_test::SyntheticModel;
using model_test::TableScope;

// Checks which map gets a far backdrop share, how environment variables change it, and which model
// face supplies the shadow plane. The switch cases each run ChildMap93 in a child process with its
// own environment; in_child() keeps the parent's tests and the child's apart. The plane test
// builds small models, registers them in a table and captures one map at a time.
TEST(FarShare, OnlyMap93) {
  if (scene_test::in_child()) GTEST_SKIP();
  // The range includes -1, and share is reset for each map so that a stray write shows.
  for (int map = -1; map < 512; ++map) {
    float share = 1.0f;
    const int32_t part = zan::far_share(map, &share);
    if (map == 93) {
      EXPECT_EQ(part, 32);
      EXPECT_FLOAT_EQ(share, 0.35f);
    } else {
      EXPECT_EQ(part, -1) << map;
      EXPECT_EQ(share, 1.0f) << "the preset share is left on map " << map;
    }
  }
}

// The parent names the part and share map 93 must give (FAR_TEST_PART,
// FAR_TEST_SHARE).
TEST(FarShare, ChildMap93) {
  // The expected values exist only in the child's environment, so an ordinary run must skip this.
  if (!scene_test::in_child()) GTEST_SKIP();
  float share = 1.0f;
  EXPECT_EQ(zan::far_share(93, &share), std::atoi(env_text("FAR_TEST_PART")));
  EXPECT_FLOAT_EQ(share, static_cast<float>(std::atof(env_text("FAR_TEST_SHARE"))));
}

TEST(FarShare, Switches) {
  if (scene_test::in_child()) GTEST_SKIP();
  // ZAN_NO_FAR set to "0" still switches the share off, giving part -1 and the caller's 1
  // untouched. A negative share falls back to 0.35, while "abc" reads as 0 and is used.
  struct Case {
    const char* no_far;
    const char* share_text;
    const char* part;
    const char* share;
  } cases[] = {
      {nullptr, "0", "32", "0"},       {nullptr, "-2", "32", "0.35"}, {nullptr, "abc", "32", "0"},
      {nullptr, "0.8", "32", "0.8"},   {"0", nullptr, "-1", "1"},     {"", "0.5", "-1", "1"},
  };
  for (const Case& k : cases) {
    const scene_test::ChildRun run = scene_test::run_child(
        "FarShare.ChildMap93",
        {{"ZAN_NO_FAR", k.no_far}, {"ZAN_FAR_SHARE", k.share_text}, {"FAR_TEST_PART", k.part}, {"FAR_TEST_SHARE", k.share}});
    EXPECT_EQ(run.status, 0) << (k.no_far ? k.no_far : "-") << " " << (k.share_text ? k.share_text : "-") << "\n"
                             << run.output;
  }
}

class ShadowPlane : public ::testing::Test {
 protected:
  // Runs after a failed assert too, so the capture flag does not carry over into the next test.
  void TearDown() override { zan::g_use_capture = false; }
};

TEST_F(ShadowPlane, FirstOverFace) {
  SyntheticModel m59(59), m117(117), m60(60), m61(61);
  m59.triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0x0201);
  // The over face: P (10, 20, 30), Q - P = (4, 0, 0), R - P = (0, 2, 6):
  // n = (0 x 6 - 0 x 2, 0 x 0 - 4 x 6, 4 x 2 - 0 x 0) = (0, -24, 8),
  // offset = -480 + 240 = -240.
  m59.triangle({10, 20, 30}, {14, 20, 30}, {10, 22, 36}, 1, 0x3400);
  // A second over face, with n = (0, -81, 0) and offset -405, so taking the last one instead of
  // the first would show.
  m59.triangle({0, 5, 0}, {9, 5, 0}, {0, 5, 9}, 2, 0x3400);
  m117.triangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0x1825);
  m60.triangle({1, 1, 1}, {2, 2, 2}, {4, 4, 4}, 0, 0x2804);  // on one line
  TableScope scope({m59.record(), m117.record(), m60.record(), m61.record()});

  float n[3] = {7, 7, 7}, offset = 7;
  model_test::capture_map(59);
  ASSERT_TRUE(zan::model_shadow_plane(n, &offset));
  EXPECT_FLOAT_EQ(n[0], 0);
  EXPECT_FLOAT_EQ(n[1], -24);
  EXPECT_FLOAT_EQ(n[2], 8);
  EXPECT_FLOAT_EQ(offset, -240);

  model_test::capture_map(60);
  // Points on one line give a zero cross product, yet the call still returns true; success does
  // not promise a usable normal.
  ASSERT_TRUE(zan::model_shadow_plane(n, &offset));
  EXPECT_EQ(n[0], 0.0f);
  EXPECT_EQ(n[1], 0.0f);
  EXPECT_EQ(n[2], 0.0f);
  EXPECT_EQ(offset, 0.0f);

  // No over face, no faces, no model: nothing written.
  for (int map : {117, 61, 62}) {
    float m[3] = {7, 7, 7}, o = 7;
    model_test::capture_map(map);
    EXPECT_FALSE(zan::model_shadow_plane(m, &o)) << map;
    EXPECT_TRUE(m[0] == 7 && m[1] == 7 && m[2] == 7 && o == 7) << map;
  }
}

}  // namespace
