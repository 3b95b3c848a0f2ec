// The lighting pass on dark-map fixtures: the bump decision, the fire
// weights and their per-thread key, warm fire light and flares, spell light,
// the range and cursor tints, and a golden picture of a lit dark map.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/env.h"
#include "runtime/scoped_calls.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/floor_terms.h"
#include "zan/warp/light.h"
#include "zan/warp/light_fixture.h"
#include "zan/warp/lit_dark_map.h"
#include "support/golden_png.h"

// The published sun and the floor terms' call, put in the pass's calls.
namespace {
bool g_sun = false;
float g_sun_numbers[3] = {0, 0, 0};
struct TermsCall {
  int calls = 0;
  bool lamp = false, sun = false;
  float light[3] = {0, 0, 0};
} g_terms;

bool sun_published_double(float* e, float* x, float* z) {
  if (!g_sun) return false;
  *e = g_sun_numbers[0];
  *x = g_sun_numbers[1];
  *z = g_sun_numbers[2];
  return true;
}
void wet_floor_terms_double(const zan::ScenePixels& s, const uint8_t* rgb, size_t n, bool lamp, bool sun,
                            const float* light, std::vector<float>& shade, std::vector<float>& glint) {
  ++g_terms.calls;
  g_terms.lamp = lamp;
  g_terms.sun = sun;
  std::memcpy(g_terms.light, light, sizeof g_terms.light);
  zan::wet_floor_terms(s, rgb, n, lamp, sun, light, shade, glint);
}
const ScopedCalls<zan::LightingPassCalls> g_pass_doubles{
    zan::lighting_pass_calls(), {.sun_published = sun_published_double, .wet_floor_terms = wet_floor_terms_double}};
}  // namespace

namespace {

using light_test::DarkMap;
using namespace zan;

class LightingPass : public ::testing::Test {
 protected:
  void SetUp() override {
    env_reset_for_tests();
    g_sun = false;
    g_terms = TermsCall{};
    floor_terms_detail::reset();
    settings_set_feature_flag(FeatureFlag::bump_map, true);
  }
};

// A 16 x 8 floor whose pixel (4, 2) sits at world (62, 16, 54): depth
// 100 + 4 row + 2 column, c = column, and ky = -19 puts that point's screen
// row at 2.
DarkMap fire_map(float dark) {
  DarkMap d(16, 8, dark, 41, 41, 41);
  d.s.ky = -19;
  return d;
}

TEST_F(LightingPass, TheBumpDecisionPicksLampOrSunOrNeither) {
  struct Case {
    const char* name;
    bool flag;
    float dark;
    uint8_t bump_floor, plain;
    bool glow;
    float bump_sun;
    bool sun;
    bool lamp_mode, sun_mode;
  } cases[] = {
      {"lamp-lit bump floor", true, 0.5f, 1, 0, true, 0, false, true, false},
      {"plain floor still bumps", true, 0.5f, 1, 1, true, 0, false, true, false},
      {"setting off", false, 0.5f, 1, 0, true, 0.5f, true, false, false},
      {"no bump floor, dark: no sun either", true, 0.5f, 0, 0, true, 0.5f, true, false, false},
      {"no glow", true, 0.5f, 1, 0, false, 0, false, false, false},
      {"outdoors in the sun", true, 1.0f, 0, 0, false, 0.5f, true, false, true},
      {"no sun published", true, 1.0f, 0, 0, false, 0.5f, false, false, false},
      {"no sun strength", true, 1.0f, 0, 0, false, 0.0f, true, false, false},
  };
  for (const Case& c : cases) {
    settings_set_feature_flag(FeatureFlag::bump_map, c.flag);
    g_sun = c.sun;
    g_sun_numbers[0] = 30.0f, g_sun_numbers[1] = 1.0f, g_sun_numbers[2] = 0.0f;
    DarkMap d(8, 6, c.dark);
    if (c.glow) d.lamp(0, 3, 3, 1, 1, 6, 5, 100);
    ScenePixels& s = d.record();
    s.wet_floor = c.bump_floor;
    s.wet_floor_map = c.plain;
    s.bump_sun = c.bump_sun;
    g_terms = TermsCall{};
    apply_lighting(s, d.codes(), nullptr, d.rgb(), d.n, true);
    ASSERT_EQ(g_terms.calls, 1) << c.name;
    EXPECT_EQ(g_terms.lamp, c.lamp_mode) << c.name;
    EXPECT_EQ(g_terms.sun, c.sun_mode) << c.name;
    if (c.sun_mode) {
      // (x - z, (x + z) / 2) = (1, 0.5) made unit, times cos 30; sin 30 up.
      EXPECT_NEAR(g_terms.light[0], 0.894427f * 0.866025f, 1e-5f) << c.name;
      EXPECT_NEAR(g_terms.light[1], 0.447214f * 0.866025f, 1e-5f) << c.name;
      EXPECT_NEAR(g_terms.light[2], 0.5f, 1e-5f) << c.name;
    } else {
      EXPECT_EQ(g_terms.light[2], 1.0f) << c.name;
    }
  }
}

TEST_F(LightingPass, FireWeightsAreReusedWhileTheirKeyHolds) {
  DarkMap d = fire_map(1.0f);
  FireGlow fire{62, 16, 54, 4, 0.2f, 0};
  ScenePixels& s = d.record();
  s.fire_glows = &fire;
  s.fire_glow_count = 1;
  struct Step {
    const char* name;
    float dx, strength;
    int ox;
    bool rebuilt;
  } steps[] = {
      {"first frame", 0, 0.2f, 0, true},
      {"same frame", 0, 0.2f, 0, false},
      {"strength within a sixteenth", 0, 0.21f, 0, false},
      {"moved by one", 1, 0.21f, 0, true},
      {"view moved", 1, 0.21f, 1, true},
  };
  for (const Step& st : steps) {
    fire.x = 62 + st.dx;
    fire.strength = st.strength;
    s.ox = st.ox;
    const uint64_t builds = lighting_detail::fire_weight_builds();
    apply_lighting(s, d.codes(), nullptr, d.rgb(), d.n, true);
    EXPECT_EQ(lighting_detail::fire_weight_builds() - builds, st.rebuilt ? 1u : 0u) << st.name;
  }
}

TEST_F(LightingPass, FireLightIsHalvedOnDarkMapsAndCappedAtOneAndAHalf) {
  struct Case {
    float dark;
    float strength;
    uint8_t expected[3];
  } cases[] = {
      // c = min(2, 1.5): 41 (0.95 c + 1) + 30 c, 41 (0.5 c + 1) + 11 c, 41 (0.12 c + 1).
      {1.0f, 2.0f, {144, 88, 48}},
      // Halved: c = 1; the fire's own glow lights the darkness fully first.
      {0.5f, 2.0f, {109, 72, 45}},
  };
  for (const Case& c : cases) {
    DarkMap d = fire_map(c.dark);
    FireGlow fire{62, 16, 54, 4, c.strength, 0};
    ScenePixels& s = d.record();
    s.fire_glows = &fire;
    s.fire_glow_count = 1;
    apply_lighting(s, d.codes(), nullptr, d.rgb(), d.n, true);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d.px(4, 2)[k], c.expected[k]) << c.dark << " channel " << k;
  }
}

TEST_F(LightingPass, AFlareDrawsEvenWhenItsFireReachesNoFloor) {
  DarkMap d = fire_map(1.0f);
  d.b.sprite_box(9, 3, 10, 4);
  d.b.paint(d.at(9, 3), 41, 41, 41);
  // High above the floor: screen row (252 + 236) / 4 - 100 - 19 = 3, column 8.
  FireGlow fire{252, 200, 236, 4, 1.0f, 3.0f};
  ScenePixels& s = d.record();
  s.fire_glows = &fire;
  s.fire_glow_count = 1;
  apply_lighting(s, d.codes(), nullptr, d.rgb(), d.n, true);
  // At the centre a = 0.55: + 140.25, + 82.5, + 24.75, truncated.
  EXPECT_EQ(d.px(8, 3)[0], 181);
  EXPECT_EQ(d.px(8, 3)[1], 123);
  EXPECT_EQ(d.px(8, 3)[2], 65);
  // One pixel right: d / f = 1/3, a = 0.55 x (2/3)^2 on the sprite: untouched.
  EXPECT_EQ(d.px(9, 3)[0], 41);
  EXPECT_EQ(d.px(7, 3)[0], static_cast<int>(41 + 255 * 0.55f * (2.0f / 3) * (2.0f / 3)));
  // Outside the flare nothing changed: the fire left no weight.
  EXPECT_EQ(d.px(4, 2)[0], 41);
  EXPECT_EQ(d.px(12, 3)[0], 41);
}

TEST_F(LightingPass, SeveralSpellsGiveTheirWeightAveragedColour) {
  DarkMap d = fire_map(1.0f);
  const SpellLight spells[2] = {{62, 16, 54, 4, 0.3f, 1, 0, 0}, {62, 16, 54, 4, 0.2f, 0, 0, 1}};
  ScenePixels& s = d.record();
  s.spell_lights = spells;
  s.spell_light_count = 2;
  apply_lighting(s, d.codes(), nullptr, d.rgb(), d.n, true);
  // Weight 0.5, colour (0.3 red + 0.2 blue) / 0.5.
  uint8_t expected[3] = {41, 41, 41};
  const float colour[3] = {0.6f, 0.0f, 0.4f};
  light_colour_mix(expected, 0.5f, colour);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(d.px(4, 2)[k], expected[k]) << k;
  EXPECT_GT(d.px(4, 2)[0], d.px(4, 2)[2]);
  EXPECT_EQ(d.px(15, 7)[0], 41);  // out of reach
}

TEST_F(LightingPass, TheCursorCellIsTintedAlsoWithoutARangeBox) {
  struct Case {
    int32_t cursor;
    int32_t box[4];
    bool range_tint, cursor_tint;
  } cases[] = {
      {33 * 96 + 33, {0, 0, 3, 1}, true, true},
      {33 * 96 + 33, {-1, 0, 3, 1}, false, true},
      {-1, {0, 0, 3, 1}, false, false},
  };
  for (const Case& c : cases) {
    DarkMap d(16, 8, 1.0f, 41, 41, 41);
    // 2 x 2-pixel cells: cell (column / 2, row / 2).
    d.cells.resize(d.n);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) d.cells[d.at(x, y)] = static_cast<int16_t>((y / 2 + 32) * 96 + (x / 2 + 32));
    d.b.sprite_box(3, 3, 4, 4);
    d.b.paint(d.at(3, 3), 41, 41, 41);
    ScenePixels& s = d.record();
    s.viewer_cell = c.cursor;
    std::memcpy(s.viewer_numbers, c.box, sizeof c.box);
    apply_lighting(s, d.codes(), nullptr, d.rgb(), d.n, true);
    // Cursor: (5 x 41 + 1020) / 9, (205 + 880) / 9, (205 + 160) / 9.
    const uint8_t* cursor = d.px(2, 2);
    EXPECT_EQ(cursor[0], c.cursor_tint ? 136 : 41);
    EXPECT_EQ(cursor[1], c.cursor_tint ? 120 : 41);
    EXPECT_EQ(cursor[2], c.cursor_tint ? 40 : 41);
    EXPECT_EQ(d.px(3, 3)[0], 41);  // a sprite in the cursor cell
    // Range: (3 x 41 >> 2) + 30, + 55, (123 + 255) >> 2.
    const uint8_t* range = d.px(0, 0);
    EXPECT_EQ(range[0], c.range_tint ? 60 : 41);
    EXPECT_EQ(range[1], c.range_tint ? 85 : 41);
    EXPECT_EQ(range[2], c.range_tint ? 94 : 41);
    EXPECT_EQ(d.px(8, 0)[0], 41);  // cell column 4 lies outside the box
  }
}

TEST_F(LightingPass, ALitDarkMapMatchesItsGoldenPicture) {
  light_test::LitDarkMap m;
  m.light();
  const std::string path = std::string(ASHGROVE_SOURCE_DIR) + "/tests/zan/warp/golden/lit_dark_map.png";
  test_support::expect_golden_png(path, m.d.rgb(), m.d.b.w, m.d.b.h, 3);
  // The picture is lit, not merely dark: lamps and the window brighten it.
  EXPECT_GT(m.d.px(10, 8)[0], m.d.px(40, 28)[0]);
}

}  // namespace
