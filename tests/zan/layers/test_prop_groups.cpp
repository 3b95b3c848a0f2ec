// Prop groups on hand-made 8 x 6 layers, and their keep across frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/env.h"
#include "zan/layers/cutouts.h"
#include "zan/layers/prop_groups.h"
#include "zan/scene.h"

namespace {

// Checks how pixels of the global scene layers are joined into prop groups, and when a grouping
// already made is reused for the next ask. A test writes prop pixels into the layers, then either
// calls group_scene_props, which fills a group list and a per-pixel map of group numbers, or
// scene_props_keep, which may answer from its kept result. The layers, switches and counters are
// shared global state, so the fixture puts them back before each test. Switches and the optional
// layers have to be set before the call that reads them.
constexpr int W = 8, H = 6;
constexpr size_t N = W * H;

// Both SetUp and TearDown unset the names in this list. A switch a test sets but this list lacks
// would stay set for the tests that follow.
const char* const kSwitches[] = {"ZAN_PROP_GROUP_BY_PLACE", "ZAN_SCENE_PROPS_KEEP", "ZAN_SCENE_PROPS_CHECK"};

class PropGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
    // Drops the result kept by an earlier test and restarts the counters, which is why tests can
    // expect absolute values such as generation 1.
    zan::prop_groups_detail::forget_keep();
    zan::g_layer_prop.assign(N, zan::kLayerNoProp);
    // Surface 1 is a top face, which the flood skips, so a pixel becomes a candidate only once
    // prop() gives it surface 2.
    zan::g_layer_surface.assign(N, 1);
    zan::g_layer_xz.assign(N, 0);
    zan::g_layer_y.assign(N, 0);
    // The optional layers start empty, not filled with a "none" value. A test that wants prop ids,
    // shapes or flames assigns the layer itself.
    zan::g_layer_prop_id.clear();
    zan::g_layer_bg1_shape.clear();
    zan::g_layer_flame.clear();
    zan::g_hidden_prop_pixels.clear();
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    env_reset_for_tests();
  }
  // The environment change is followed by env_reset_for_tests, as in SetUp and TearDown. Nothing
  // is restored here; TearDown does that.
  static void set_switch(const char* name, const char* value = "1") {
    setenv(name, value, 1);
    env_reset_for_tests();
  }
  static size_t at(int c, int r) { return static_cast<size_t>(r) * W + c; }
  // A prop pixel on a side face.
  static void prop(int c, int r, int32_t xz, int32_t y, uint32_t id = 0) {
    const size_t i = at(c, r);
    zan::g_layer_prop[i] = 0;
    zan::g_layer_surface[i] = 2;
    zan::g_layer_xz[i] = xz;
    zan::g_layer_y[i] = y;
    // The id is stored only if the test has already assigned g_layer_prop_id. With the layer still
    // empty the argument is silently dropped, so assign the layer before calling prop().
    if (!zan::g_layer_prop_id.empty()) zan::g_layer_prop_id[i] = id;
  }
  std::vector<zan::PropGroup> groups;
  std::vector<int32_t> map;
};

TEST_F(PropGroupsTest, FloodJoinsEqualDepthAndHeightAcrossDiagonals) {
  prop(1, 1, 50, 0);
  prop(2, 2, 50, 0);  // diagonal: same group
  prop(3, 2, 50, 16);  // touching, another height: its own group
  prop(6, 4, 70, 0);
  prop(6, 5, 70, 0);
  // Written after prop(), which would set the surface back to 2. The third group therefore ends at
  // row 4, and this pixel maps to -1.
  zan::g_layer_surface[at(6, 5)] = 1;  // a top face is no candidate
  zan::group_scene_props(groups, W, H, map);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].xz, 50);
  EXPECT_EQ(groups[0].min_column, 1);
  EXPECT_EQ(groups[0].min_row, 1);
  EXPECT_EQ(groups[0].max_column, 2);
  EXPECT_EQ(groups[0].max_row, 2);
  EXPECT_EQ(groups[0].shape, -1);
  EXPECT_EQ(groups[0].prop_id, -1);
  EXPECT_EQ(groups[1].y, 16);
  EXPECT_EQ(groups[2].xz, 70);
  EXPECT_EQ(groups[2].max_row, 4);
  ASSERT_EQ(map.size(), N);
  EXPECT_EQ(map[at(1, 1)], 0);
  EXPECT_EQ(map[at(2, 2)], 0);
  EXPECT_EQ(map[at(3, 2)], 1);
  EXPECT_EQ(map[at(6, 4)], 2);
  EXPECT_EQ(map[at(6, 5)], -1);
  EXPECT_EQ(map[at(0, 0)], -1);
}

// Two arms that meet only two rows down are one group, numbered by its
// first pixel; a diagonal touch joins, a pixel of another depth between two
// equal ones does not.
TEST_F(PropGroupsTest, ArmsThatMeetLowerDownAreOneGroupNumberedByTheFirstPixel) {
  for (int r : {0, 1}) {
    prop(1, r, 10, 0);
    prop(4, r, 10, 0);
  }
  // This pixel is group 1 although the scan meets the right arm at (4, 0) first: that arm ends up
  // in group 0 and must not use up a number.
  prop(6, 0, 10, 0);  // two columns from the right arm: its own group
  for (int c = 1; c <= 4; ++c) prop(c, 2, 10, 0);
  prop(5, 3, 20, 0);  // touches the bottom bar diagonally, another depth
  prop(4, 4, 20, 0);
  prop(6, 4, 20, 0);
  prop(0, 5, 30, 0);
  prop(1, 5, 31, 0);
  prop(2, 5, 30, 0);
  zan::group_scene_props(groups, W, H, map);
  struct Expected {
    int32_t xz, min_column, min_row, max_column, max_row;
  };
  const Expected expected[] = {{10, 1, 0, 4, 2}, {10, 6, 0, 6, 0}, {20, 4, 3, 6, 4},
                               {30, 0, 5, 0, 5}, {31, 1, 5, 1, 5}, {30, 2, 5, 2, 5}};
  ASSERT_EQ(groups.size(), std::size(expected));
  for (size_t g = 0; g < groups.size(); ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(groups[g].xz, expected[g].xz);
    EXPECT_EQ(groups[g].min_column, expected[g].min_column);
    EXPECT_EQ(groups[g].min_row, expected[g].min_row);
    EXPECT_EQ(groups[g].max_column, expected[g].max_column);
    EXPECT_EQ(groups[g].max_row, expected[g].max_row);
  }
  // The expected map drawn as a picture: a digit is the pixel's group number, a dash is -1. Row 5
  // reads 345 because depths 30, 31, 30 give three groups, the two equal ones being kept apart by
  // the middle pixel.
  const std::string rows[H] = {"-0--0-1-", "-0--0---", "-0000---", "-----2--", "----2-2-", "345-----"};
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      const char want = rows[r][static_cast<size_t>(c)];
      EXPECT_EQ(map[at(c, r)], want == '-' ? -1 : want - '0') << "column " << c << ", row " << r;
    }
}

TEST_F(PropGroupsTest, FlameCardsTakePixelsOutOfTheGroups) {
  prop(1, 1, 50, 0);
  prop(2, 1, 50, 0);
  // The layer stops right at the flame pixel, at 8 + 2 + 1 = 11 entries instead of 48, so a flame
  // layer shorter than the frame is covered too. A nonzero entry takes the pixel out.
  zan::g_layer_flame.assign(at(2, 1) + 1, 0);
  zan::g_layer_flame[at(2, 1)] = 3;
  zan::group_scene_props(groups, W, H, map);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].max_column, 1);
  EXPECT_EQ(map[at(2, 1)], -1);
}

TEST_F(PropGroupsTest, PropIdsSplitTouchingPixelsUnlessGroupedByPlace) {
  zan::g_layer_prop_id.assign(N, zan::kLayerNoPropId);
  prop(1, 1, 50, 0, 7);
  prop(2, 1, 50, 0, 8);
  zan::group_scene_props(groups, W, H, map);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].prop_id, -1) << "flood groups carry no prop id";

  set_switch("ZAN_PROP_GROUP_BY_PLACE");
  // The same vectors are passed again, so a count of 1 also shows that the old two groups are
  // replaced and not added to.
  zan::group_scene_props(groups, W, H, map);
  EXPECT_EQ(groups.size(), 1u);
}

// Shape groups come first in the list and flood groups after them. The pot is therefore number 3,
// behind even the shape that has only a hidden pixel.
TEST_F(PropGroupsTest, Bg1ShapesGroupByShapeAndFootWithTheirHiddenPixels) {
  zan::g_layer_prop_id.assign(N, zan::kLayerNoPropId);
  zan::g_layer_bg1_shape.assign(N, zan::kLayerNoBg1Shape);
  // Shape 0 on two feet: two groups; then a flood group of a pot.
  for (int r = 0; r < 3; ++r) {
    prop(4, r, 96, 0, 3201);
    zan::g_layer_bg1_shape[at(4, r)] = 0;
  }
  prop(5, 2, 128, 16, 3202);
  zan::g_layer_bg1_shape[at(5, 2)] = 0;
  prop(1, 4, 60, 0, 500);
  // Hidden pixels: one of the first group in the right margin, one of a
  // shape wholly hidden.
  zan::g_hidden_prop_pixels = {{0, 3201, 9, -2, 96, 0}, {1, 4000, -5, 3, 40, 32}};
  zan::group_scene_props(groups, W, H, map);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].shape, 0);
  EXPECT_EQ(groups[0].prop_id, 3201);
  EXPECT_EQ(groups[0].min_row, -2);
  EXPECT_EQ(groups[0].max_row, 2);
  EXPECT_EQ(groups[0].max_column, 9);
  ASSERT_EQ(groups[0].extra.size(), 1u);
  EXPECT_EQ(groups[0].extra[0].col, 9);
  EXPECT_EQ(groups[0].extra[0].row, -2);
  EXPECT_EQ(groups[1].prop_id, 3202);
  EXPECT_EQ(groups[1].y, 16);
  EXPECT_EQ(groups[2].shape, 1);
  EXPECT_EQ(groups[2].xz, 40);
  EXPECT_EQ(groups[2].y, 32);
  EXPECT_EQ(groups[2].min_column, -5);
  EXPECT_EQ(groups[3].shape, -1);
  EXPECT_EQ(groups[3].xz, 60);
  EXPECT_EQ(map[at(4, 1)], 0);
  EXPECT_EQ(map[at(5, 2)], 1);
  EXPECT_EQ(map[at(1, 4)], 3);
}

// Shape numbers without per-pixel prop ids: the shape pass cannot key its
// pixels, the hidden pixels still make their groups and the flood groups
// the rest.
TEST_F(PropGroupsTest, ShapesWithoutPropIdsStillFlood) {
  zan::g_layer_bg1_shape.assign(N, zan::kLayerNoBg1Shape);
  prop(4, 1, 96, 0);
  prop(4, 2, 96, 0);
  zan::g_layer_bg1_shape[at(4, 1)] = zan::g_layer_bg1_shape[at(4, 2)] = 0;
  zan::group_scene_props(groups, W, H, map);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].shape, -1);
  EXPECT_EQ(groups[0].max_row, 2);

  // The hidden pixel carries its own prop id, so it can be keyed without the id layer. Its group
  // takes number 0 and moves the flood group to 1.
  zan::g_hidden_prop_pixels = {{0, 3201, 9, 1, 96, 0}};
  zan::group_scene_props(groups, W, H, map);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].shape, 0);
  EXPECT_EQ(groups[0].extra.size(), 1u);
  EXPECT_EQ(groups[1].shape, -1);
  EXPECT_EQ(map[at(4, 1)], 1);
}

// One edit made between two asks, with what the second ask should do. The edit is a plain function
// pointer, so its lambda cannot capture and works on the global layers only.
struct KeepCase {
  const char* name;
  void (*change)();
  bool regroups;
  int32_t group_of_pixel;  // the map's entry at (3, 2) afterwards
};

// The cases pin down what the keep compares. Moving a prop pixel leaves the count at two, so
// counting alone would miss it. An added prop pixel on a top face forces a regroup even though it
// joins no group, while a change under a non-prop pixel does not.
TEST_F(PropGroupsTest, KeepHoldsWhileThePropPixelsStay) {
  const KeepCase cases[] = {
      {"nothing changes", [] {}, false, 0},
      {"one pixel one unit higher", [] { zan::g_layer_y[2 * W + 3] += 1; }, true, 0},
      {"only the hidden pixels", [] { zan::g_hidden_prop_pixels.push_back({0, 1, 9, 1, 20, 0}); }, true, 0},
      {"a flame card over a prop pixel", [] { zan::g_layer_flame.assign(N, 0); zan::g_layer_flame[2 * W + 3] = 1; }, true, -1},
      {"a change off the prop pixels", [] { zan::g_layer_surface[0] = 3; }, false, 0},
      {"as many prop pixels, one moved elsewhere",
       [] {
         zan::g_layer_prop[2 * W + 4] = zan::kLayerNoProp;
         zan::g_layer_prop[4 * W + 6] = 0;
         zan::g_layer_surface[4 * W + 6] = 2;
         zan::g_layer_xz[4 * W + 6] = 50;
       },
       true, 0},
      {"one prop pixel more", [] { zan::g_layer_prop[5 * W + 7] = 0; }, true, 0},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand so that one case's edits do not reach the next.
    SetUp();
    prop(3, 2, 50, 0);
    prop(4, 2, 50, 0);
    ASSERT_EQ(zan::scene_props_keep(W, H).groups.size(), 1u);
    // A copy taken after the first ask, so the differences below belong to the second ask alone:
    // it raises either generation or kept, by one.
    const auto before = zan::g_scene_props_counters;
    EXPECT_TRUE(zan::g_scene_props_trusted);
    c.change();
    const zan::PropGroupsKept kept = zan::scene_props_keep(W, H);
    const std::vector<int32_t>& second_map = kept.map;
    const auto after = zan::g_scene_props_counters;
    EXPECT_EQ(after.asked, before.asked + 1);
    EXPECT_EQ(after.generation, before.generation + (c.regroups ? 1 : 0));
    EXPECT_EQ(after.kept, before.kept + (c.regroups ? 0 : 1));
    ASSERT_EQ(second_map.size(), N);
    EXPECT_EQ(second_map[at(3, 2)], c.group_of_pixel);
    EXPECT_EQ(second_map[at(0, 0)], -1);
  }
}

// The keep counts the prop pixels a word at a time: a pixel added anywhere
// in a long row (in the first word, past the 255th word, in the bytes left
// over after the last whole word) is seen.
TEST_F(PropGroupsTest, KeepSeesAPropPixelAddedAnywhereInALongRow) {
  // 2051 pixels are 256 whole words of 8 plus 3 bytes left over. Pixel 1 lies in the first word,
  // 2042 in the word with index 255, and 2049 and 2050 in the leftover bytes.
  constexpr int kWide = 255 * 8 + 3 + 8;
  for (const int added : {1, 8 * 255 + 2, kWide - 2, kWide - 1}) {
    SCOPED_TRACE(added);
    zan::prop_groups_detail::forget_keep();
    zan::g_layer_prop.assign(kWide, zan::kLayerNoProp);
    zan::g_layer_surface.assign(kWide, 2);
    zan::g_layer_xz.assign(kWide, 0);
    zan::g_layer_y.assign(kWide, 0);
    zan::g_layer_prop[0] = 0;
    ASSERT_EQ(zan::scene_props_keep(kWide, 1).groups.size(), 1u);
    // The second ask with unchanged layers must leave generation at 1, so that the later step to 2
    // can only come from the added pixel.
    ASSERT_EQ(zan::scene_props_keep(kWide, 1).groups.size(), 1u);
    EXPECT_EQ(zan::g_scene_props_counters.generation, 1u);
    zan::g_layer_prop[static_cast<size_t>(added)] = 0;
    zan::g_layer_y[static_cast<size_t>(added)] = 16;  // its own group, also beside the first
    const zan::PropGroupsKept kept = zan::scene_props_keep(kWide, 1);
    EXPECT_EQ(zan::g_scene_props_counters.generation, 2u);
    EXPECT_EQ(kept.groups.size(), 2u);
    EXPECT_EQ(kept.map[static_cast<size_t>(added)], 1);
  }
}

// Having no groups is still a result worth keeping: the first ask builds it, with a full-size map
// of -1, and the second is counted as kept.
TEST_F(PropGroupsTest, EmptyFrameGivesNoGroupsAndIsKept) {
  const zan::PropGroupsKept kept = zan::scene_props_keep(W, H);
  EXPECT_TRUE(kept.groups.empty());
  ASSERT_EQ(kept.map.size(), N);
  for (int32_t v : kept.map) EXPECT_EQ(v, -1);
  zan::scene_props_keep(W, H);
  EXPECT_EQ(zan::g_scene_props_counters.kept, 1);
  EXPECT_EQ(zan::g_scene_props_counters.generation, 1u);
}

TEST_F(PropGroupsTest, CheckModeRegroupsEveryAskAndReportsEvery600) {
  set_switch("ZAN_SCENE_PROPS_CHECK");
  prop(3, 2, 50, 0);
  testing::internal::CaptureStderr();
  // The 600th ask is made separately, because its result is examined and it triggers the report.
  // The first ask has nothing to be compared with, hence 599 kept, while generation reaches 600
  // because each ask regroups.
  for (int i = 0; i < 599; ++i) zan::scene_props_keep(W, H);
  const zan::PropGroupsKept kept = zan::scene_props_keep(W, H);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zan-focus: scene props check: asked 600, kept 599, bad 0\n");
  EXPECT_FALSE(zan::g_scene_props_trusted);
  EXPECT_EQ(zan::g_scene_props_counters.generation, 600u);
  ASSERT_EQ(kept.groups.size(), 1u);
  EXPECT_EQ(kept.map[at(3, 2)], 0);
}

// With the keep off, the groups are still returned but the counters are not touched, so asked and
// generation stay at 0 after two asks.
TEST_F(PropGroupsTest, KeepOffGroupsEveryTimeAndIsNotTrusted) {
  set_switch("ZAN_SCENE_PROPS_KEEP", "0");
  prop(3, 2, 50, 0);
  zan::scene_props_keep(W, H);
  EXPECT_EQ(zan::scene_props_keep(W, H).groups.size(), 1u);
  EXPECT_FALSE(zan::g_scene_props_trusted);
  EXPECT_EQ(zan::g_scene_props_counters.asked, 0);
  EXPECT_EQ(zan::g_scene_props_counters.generation, 0u);
}

}  // namespace
