// Shade settings and the point queries against a hand-made shadow map.
#include "zan/layers/shade.h"

#include <gtest/gtest.h>

#include "../capture/scene_fixture.h"
#include "layers_doubles.h"
#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/scene.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"

namespace zan {
namespace {

using env_test::ScopedEnv;
using layers_test::g_doubles;

// The lowest int16_t marks a cell without shadow, since no height tested here lies below it.
constexpr int16_t kNone = -32768;

// A 4 x 3 map whose first column is x0 = 2 (world x -1016..-1013) and first
// row z0 = 5 (world z -1004..-1001).
class ShadeTest : public ::testing::Test {
 protected:
  // Each array must hold exactly cols x rows = 12 values, or the queries treat the grid as absent.
  // A floor of 0 makes no band by itself, because the top at kNone lies below it.
  void SetUp() override {
    scene_test::reset_scene_state();
    g_doubles = layers_test::Doubles{};
    env_reset_for_tests();
    g_shadows_on = true;
    g_shadow_map_cols = 4;
    g_shadow_map_rows = 3;
    g_shadow_map_x0 = 2;
    g_shadow_map_z0 = 5;
    g_shadow_map_height.assign(12, kNone);
    g_shadow_map_top.assign(12, kNone);
    g_shadow_map_floor.assign(12, 0);
  }
  // The map and the lamps are globals, so they are emptied here even when a test stops early.
  void TearDown() override {
    g_shadows_on = false;
    g_shadow_map_cols = g_shadow_map_rows = g_shadow_map_x0 = g_shadow_map_z0 = 0;
    g_shadow_map_height.clear();
    g_shadow_map_top.clear();
    g_shadow_map_floor.clear();
    g_lamps.clear();
    env_reset_for_tests();
  }
  // World x, z of the cell (column, row).
  static int wx(int column) { return (column + 2) * 4 - 1024; }
  // Gives the first of the cell's four world units: row 0 starts at 5 * 4 - 1024 = -1004, and + 3
  // is still inside it.
  static int wz(int row) { return (row + 5) * 4 - 1024; }
  // Indexes the arrays row by row from the map's own corner, without x0 and z0.
  static size_t cell(int column, int row) { return static_cast<size_t>(row * 4 + column); }
};

TEST_F(ShadeTest, ShadowHeightIsStrict) {
  g_shadow_map_height[cell(1, 2)] = 10;
  struct Case {
    int x, z;
    float h;
    bool shaded;
  };
  // A point is shaded while its height plus one half is below the map's: 9.4 + 0.5 is under 10,
  // 9.5 + 0.5 is not. The last two points lie in the next column and the previous row, which are
  // empty.
  for (const Case& c : {Case{wx(1), wz(2), 9.4f, true}, Case{wx(1) + 3, wz(2) + 3, 9.4f, true},
                        Case{wx(1), wz(2), 9.5f, false}, Case{wx(1) + 4, wz(2), 0.0f, false},
                        Case{wx(1), wz(2) - 1, 0.0f, false}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.z << " h " << c.h);
    EXPECT_EQ(sun_shadowed_at(c.x, c.z, c.h), c.shaded);
  }
  g_shadows_on = false;
  EXPECT_FALSE(sun_shadowed_at(wx(1), wz(2), 0.0f));
  // 1e9 is the answer for no cut, a row far below any picture.
  EXPECT_EQ(shade_cut_at(wx(1), wz(2), 0, 100.0f), 1e9f);
}

TEST_F(ShadeTest, GridEdges) {
  // x = -1024 is column 0 - x0 = -2: outside this grid, but inside one with x0 = 0.
  g_shadow_map_height.assign(12, 50);
  EXPECT_FALSE(sun_shadowed_at(-1024, wz(0), 0.0f));
  g_shadow_map_x0 = 0;
  g_shadow_map_z0 = 0;
  EXPECT_TRUE(sun_shadowed_at(-1024, -1024, 0.0f));
  // One unit outside must not count as column 0. Integer division would give (-1025 + 1024) / 4 =
  // 0, so the column has to be rounded down, to -1.
  EXPECT_FALSE(sun_shadowed_at(-1025, -1024, 0.0f));
  EXPECT_FALSE(sun_shadowed_at(-1024, -1025, 0.0f));
  EXPECT_EQ(shade_cut_at(-1025, -1024, 0, 100.0f), 1e9f);
  // A grid of another size than cols x rows counts as absent.
  g_shadow_map_height.resize(11);
  EXPECT_FALSE(sun_shadowed_at(-1024, -1024, 0.0f));
}

TEST_F(ShadeTest, BandsAndCuts) {
  // Cell (0, 0): band 20..40 over no plain shadow; cell (2, 1): shadow up to
  // 30 and a band 50..70.
  g_shadow_map_top[cell(0, 0)] = 40;
  g_shadow_map_floor[cell(0, 0)] = 20;
  g_shadow_map_height[cell(2, 1)] = 30;
  g_shadow_map_top[cell(2, 1)] = 70;
  g_shadow_map_floor[cell(2, 1)] = 50;
  struct Case {
    int x, z;
    float h;
    bool shaded;
  };
  // A band includes its floor (20 is shaded) and ends half a unit below its top (39.5 is lit). In
  // cell (2, 1), height 40 is lit because it lies between the plain shadow and the band.
  for (const Case& c : {Case{wx(0), wz(0), 19.0f, false}, Case{wx(0), wz(0), 20.0f, true},
                        Case{wx(0), wz(0), 39.5f, false}, Case{wx(2), wz(1), 10.0f, true},
                        Case{wx(2), wz(1), 40.0f, false}, Case{wx(2), wz(1), 60.0f, true}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.z << " h " << c.h);
    EXPECT_EQ(sun_shadowed_at(c.x, c.z, c.h), c.shaded);
  }
  struct Cut {
    int x, z, y;
    float row;
  };
  // Two height units make one picture row. At y = 10 under a shadow of 30 the cut lies (30 - 10) /
  // 2 = 10 rows above row 100, at 90; inside a band its top counts, (70 - 60) / 2 = 5. A point
  // level with the shadow or below a band's floor gets no cut.
  for (const Cut& c : {Cut{wx(2), wz(1), 10, 90.0f}, Cut{wx(2), wz(1), 30, 1e9f}, Cut{wx(2), wz(1), 60, 95.0f},
                       Cut{wx(0), wz(0), 10, 1e9f}, Cut{wx(0), wz(0), 30, 95.0f}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.z << " y " << c.y);
    EXPECT_EQ(shade_cut_at(c.x, c.z, c.y, 100.0f), c.row);
  }
}

TEST_F(ShadeTest, TuningNumbers) {
  EXPECT_FLOAT_EQ(terrain_soft(), 0.11f);
  EXPECT_FLOAT_EQ(awning_skirt(), 4.0f);
  EXPECT_FLOAT_EQ(awning_sure(), 0.15f);
  EXPECT_FLOAT_EQ(fire_logs_shade(), 1.0f);
  // Values outside 0..1 are clamped to the nearer end.
  for (const auto& [text, value] : {std::pair{"3", 1.0f}, std::pair{"-2", 0.0f}, std::pair{"0.25", 0.25f}}) {
    ScopedEnv logs("ZAN_FIRE_LOGS_SHADE", text);
    // Must follow the change of the variable, so that the next read sees the new text.
    env_reset_for_tests();
    EXPECT_FLOAT_EQ(fire_logs_shade(), value) << text;
  }
}

TEST_F(ShadeTest, PropBaseShadeFollowsTheOcclusionKnob) {
  struct Case {
    float ao;
    float rows, darkness;
  };
  // Darkness follows the knob but stops at 0.9, and at zero the rows vanish too. The raise is 4 in
  // each case. Starting from -1 shows that all three outputs are written even with the knob at 0.
  for (const Case& c : {Case{0.0f, 0.0f, 0.0f}, Case{0.6f, 10.0f, 0.6f}, Case{1.0f, 10.0f, 0.9f}}) {
    g_doubles.ao = c.ao;
    float rows = -1, darkness = -1, raise = -1;
    prop_base_shade(&rows, &darkness, &raise);
    EXPECT_FLOAT_EQ(rows, c.rows) << c.ao;
    EXPECT_FLOAT_EQ(darkness, c.darkness) << c.ao;
    EXPECT_FLOAT_EQ(raise, 4.0f);
  }
}

TEST_F(ShadeTest, LampShadowsNeedADarkScene) {
  settings_set_feature_flag(FeatureFlag::unit_shadows, true);
  g_lamps.push_back(LampRecord{});
  // Full value 1.0 counts as not dark; 0.5 does.
  g_doubles.indoor_dark = 1.0f;
  EXPECT_FALSE(lamp_shadows_on());
  g_doubles.indoor_dark = 0.5f;
  EXPECT_TRUE(lamp_shadows_on());
  g_lamps.clear();
  EXPECT_FALSE(lamp_shadows_on());
  // TearDown does not reset this flag, so the test does it.
  settings_set_feature_flag(FeatureFlag::unit_shadows, false);
}

// FNV-1a over the three truncated products, written out step by step.
TEST_F(ShadeTest, ShadowKeyChain) {
  struct Case {
    int32_t key;
    float slope, x, z;
  };
  for (const Case& c : {Case{0x12345678, 1.7320508f, 0.585f, -0.811f}, Case{-5, 0.0f, -1.0f, 0.0f},
                        Case{0, 57.29f, 0.0006f, -0.0004f}}) {
    uint32_t h = static_cast<uint32_t>(c.key);
    // The cast cuts toward zero, so without the 5000 small values on either side of zero would
    // meet. With it, 0.0006 gives 5000 and -0.0004 gives 4999.
    const int32_t values[3] = {static_cast<int32_t>(c.slope * 1000.0f), static_cast<int32_t>(c.x * 1000.0f + 5000.0f),
                               static_cast<int32_t>(c.z * 1000.0f + 5000.0f)};
    for (int32_t v : values) {
      // Mixes each value in as a whole 32-bit word, not byte by byte.
      h ^= static_cast<uint32_t>(v);
      h *= 16777619u;
    }
    EXPECT_EQ(shadow_key(c.key, c.slope, c.x, c.z), static_cast<int32_t>(h));
  }
  // A thousandth of a unit in the direction is a new key.
  EXPECT_NE(shadow_key(7, 1.0f, 0.5f, 0.5f), shadow_key(7, 1.0f, 0.501f, 0.5f));
}

}  // namespace
}  // namespace zan
