// The built-in light of indoor and night maps: dark rows with the evening
// room, pools, the dark cover, indoor darkness and the lamp palettes with
// their fades, read from a synthetic capture.
#include "zan/scene/lighting_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../capture/scene_fixture.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"

namespace zan {
namespace {

// Re-runs the named test in a child process that gets the given environment pairs. The parent
// checks only the exit status and returns, so whatever follows the macro runs in the child alone.
// The filter must name the enclosing test, otherwise its body would pass unchecked.
#define LIGHT_RUN_IN_CHILD(filter, ...)                            \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

class LightingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    lighting_detail::reset_lamp_palettes_for_tests();
    // Block 0 needs its full size before map() and room() write into it by offset.
    g_frame_capture.blocks[0].assign(0x40000, 0);
    g_frame_capture.valid = 1;
    g_use_capture = true;
    // Tests change torchlight and shadows and leave them changed, so both are put back here before
    // each test.
    settings_set_feature_flag(FeatureFlag::torchlight, false);
    settings_set_shadows(1);
  }
  void TearDown() override { scene_test::reset_scene_state(); }

  void map(int m) { scene_test::set16(g_frame_capture.blocks[0].data(), rel::kMapNumberEwram, static_cast<uint16_t>(m)); }
  void room(uint8_t value) { g_frame_capture.blocks[0][rel::kEveningRoomByteEwram] = value; }
};

void expect_row(const DarkMapRow* row, int m, float darkness, float lamp, float reach) {
  // A fatal assertion leaves only this helper: the null row is not read, but the calling test goes
  // on.
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->map, m);
  EXPECT_FLOAT_EQ(row->darkness, darkness);
  EXPECT_FLOAT_EQ(row->lamp_level, lamp);
  EXPECT_FLOAT_EQ(row->reach, reach);
}

TEST_F(LightingTest, DarkRowsAndTheEveningRoom) {
  map(51);
  expect_row(knob_dark_map(), 51, 0.3f, 3.0f, 1.6f);
  map(118);
  expect_row(knob_dark_map(), 118, 0.4f, 1.0f, 1.0f);
  map(58);
  expect_row(knob_dark_map(), 58, 0.2f, 1.5f, 1.0f);
  map(12);
  EXPECT_EQ(knob_dark_map(), nullptr);
  map(77);
  // 0 and 5 lie just outside the values that mean evening; 1, 2 and 4 below, and 3 in
  // EveningRoomOverride, lie inside.
  for (uint8_t value : {0, 5}) {
    room(value);
    EXPECT_EQ(knob_evening_room(), nullptr) << int(value);
    expect_row(knob_dark_map(), 77, 0.5f, 3.0f, 1.0f);
  }
  for (uint8_t value : {1, 2, 4}) {
    room(value);
    const EveningRoomRecord* r = knob_evening_room();
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->sun_elevation, 20.0f);
    EXPECT_FLOAT_EQ(r->sun_dir_x, -0.63f);
    // The evening room replaces only the darkness, 0.5 by 0.3; lamp level and reach stay those of
    // map 77.
    expect_row(knob_dark_map(), 77, 0.3f, 3.0f, 1.0f);
  }
  // The room needs map 77.
  map(76);
  // The room byte still holds 4 from the loop, so the map number alone accounts for the null.
  EXPECT_EQ(knob_evening_room(), nullptr);
  // No capture: no map.
  g_frame_capture.valid = 0;
  EXPECT_EQ(knob_dark_map(), nullptr);
  EXPECT_EQ(knob_dark_pool(), nullptr);
}

TEST_F(LightingTest, NightShipOffLeavesMap58Lit) {
  LIGHT_RUN_IN_CHILD("LightingTest.NightShipOffLeavesMap58Lit", {"ZAN_NIGHT_SHIP", "0"});
  map(58);
  EXPECT_EQ(knob_dark_map(), nullptr);
  EXPECT_EQ(knob_lamp_palette(58), nullptr);
  // Map 118 is the control: the switch takes the row and palette of map 58 and leaves other
  // palettes in place.
  EXPECT_NE(knob_lamp_palette(118), nullptr);
}

TEST_F(LightingTest, DarkMapOverrideLosesToTheRoomAndKeepsToItsMap) {
  // The numbers are map, darkness, lamp level and reach. The evening room is asked first, then
  // this override, then the built-in rows.
  LIGHT_RUN_IN_CHILD("LightingTest.DarkMapOverrideLosesToTheRoomAndKeepsToItsMap", {"ZAN_DARK_MAP", "77,0.9,2,1"});
  map(77);
  room(2);
  expect_row(knob_dark_map(), 77, 0.3f, 3.0f, 1.0f);
  room(0);
  expect_row(knob_dark_map(), 77, 0.9f, 2.0f, 1.0f);
  map(51);
  expect_row(knob_dark_map(), 51, 0.3f, 3.0f, 1.6f);
}

TEST_F(LightingTest, EveningRoomOverride) {
  LIGHT_RUN_IN_CHILD("LightingTest.EveningRoomOverride", {"ZAN_EVENING_ROOM", "0.1,30,1,0"});
  map(77);
  room(3);
  const EveningRoomRecord* r = knob_evening_room();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->map, 77);
  EXPECT_FLOAT_EQ(r->darkness, 0.1f);
  EXPECT_FLOAT_EQ(r->sun_elevation, 30.0f);
  // The dark row takes its darkness from the overridden record, while 3.0 and 1.0 still come from
  // map 77.
  expect_row(knob_dark_map(), 77, 0.1f, 3.0f, 1.0f);
}

TEST_F(LightingTest, PoolsAndCover) {
  map(63);
  ASSERT_NE(knob_dark_pool(), nullptr);
  EXPECT_FLOAT_EQ(knob_dark_pool()->centre_x, 76.0f);
  map(64);
  EXPECT_FLOAT_EQ(knob_dark_pool()->centre_z, 38.0f);
  map(65);
  EXPECT_EQ(knob_dark_pool(), nullptr);
  map(91);
  // Without an override the getter answers the built-in record itself, so the addresses can be
  // compared.
  ASSERT_EQ(knob_dark_cover(), &kDarkCover);
  settings_set_shadows(0);
  EXPECT_EQ(knob_dark_cover(), nullptr);
  settings_set_shadows(1);
  map(90);
  EXPECT_EQ(knob_dark_cover(), nullptr);
}

TEST_F(LightingTest, PoolOverrideAppliesEverywhere) {
  LIGHT_RUN_IN_CHILD("LightingTest.PoolOverrideAppliesEverywhere", {"ZAN_DARK_POOL", "1,2,3,4,0.5,0.25"},
                     {"ZAN_DARK_COVER", "0.2,8"});
  // With no valid capture there is no map number, so the pool can only come from the override.
  g_frame_capture.valid = 0;
  const DarkPoolRow* pool = knob_dark_pool();
  ASSERT_NE(pool, nullptr);
  EXPECT_FLOAT_EQ(pool->centre_x, 1.0f);
  EXPECT_FLOAT_EQ(pool->radius_z, 4.0f);
  EXPECT_FLOAT_EQ(pool->soft, 0.25f);
  g_frame_capture.valid = 1;
  map(91);
  const DarkCoverRecord* cover = knob_dark_cover();
  ASSERT_NE(cover, nullptr);
  EXPECT_FLOAT_EQ(cover->light, 0.2f);
  EXPECT_FLOAT_EQ(cover->edge, 8.0f);
  // The variable carries just light and edge; the height limit is not among its numbers and must
  // still be 182.
  EXPECT_FLOAT_EQ(cover->height_limit, 182.0f);
}

TEST_F(LightingTest, FiveNumberPoolIsIgnored) {
  // One number short of six drops the whole override instead of filling part of a pool: map 12
  // gets none and map 63 keeps its own.
  LIGHT_RUN_IN_CHILD("LightingTest.FiveNumberPoolIsIgnored", {"ZAN_DARK_POOL", "1,2,3,4,0.5"});
  map(12);
  EXPECT_EQ(knob_dark_pool(), nullptr);
  map(63);
  EXPECT_FLOAT_EQ(knob_dark_pool()->centre_x, 76.0f);
}

TEST_F(LightingTest, IndoorDarknessAndLamps) {
  g_frame_capture.indoor = 0;
  map(51);
  // Map 51 has a darkness of 0.3, but it applies only while the capture says indoor; 1.0 means no
  // darkening.
  EXPECT_FLOAT_EQ(knob_indoor_dark(), 1.0f);
  EXPECT_FLOAT_EQ(knob_indoor_lamp(), 3.0f);  // no indoor test
  g_frame_capture.indoor = 1;
  EXPECT_FLOAT_EQ(knob_indoor_dark(), 0.3f);
  map(12);
  EXPECT_FLOAT_EQ(knob_indoor_dark(), 1.0f);
  EXPECT_FLOAT_EQ(knob_indoor_lamp(), 1.5f);
  for (int m : {63, 64}) {
    map(m);
    // Switched off again for each map, because the pass for map 63 leaves the flag on.
    settings_set_feature_flag(FeatureFlag::torchlight, false);
    EXPECT_FLOAT_EQ(knob_indoor_dark(), 1.0f) << m;
    settings_set_feature_flag(FeatureFlag::torchlight, true);
    EXPECT_FLOAT_EQ(knob_indoor_dark(), 0.0f) << m;
  }
}

TEST_F(LightingTest, IndoorOverridesAreClamped) {
  LIGHT_RUN_IN_CHILD("LightingTest.IndoorOverridesAreClamped", {"ZAN_INDOOR_DARK", "1.7"}, {"ZAN_INDOOR_LAMP", "-2"},
                     {"ZAN_LAMP_PALETTE_FROM", "3"});
  g_frame_capture.indoor = 1;
  map(51);
  // Map 51 would give 0.3 and 3.0 by itself, so 1.0 and 0.0 show the overrides winning and then
  // being limited: 1.7 down to 1, -2 up to 0.
  EXPECT_FLOAT_EQ(knob_indoor_dark(), 1.0f);
  EXPECT_FLOAT_EQ(knob_indoor_lamp(), 0.0f);
  EXPECT_FLOAT_EQ(knob_lamp_palette_from(), 0.95f);
}

// Widens 5-bit channels to 8 bits by repeating the top three bits at the bottom, so 31 becomes
// exactly 255. Red goes in the low byte: (22, 18, 9) gives 181, 148, 74, or 0x4A94B5.
int32_t widen(int r, int g, int b) {
  auto w = [](int c) { return (c << 3) | (c >> 2); };
  return w(r) | w(g) << 8 | w(b) << 16;
}

TEST_F(LightingTest, BasePalettes) {
  EXPECT_FLOAT_EQ(knob_lamp_palette_from(), 0.3f);
  const int32_t* t = knob_lamp_palette(58);
  ASSERT_NE(t, nullptr);
  // 0x0E11 -> 0x2656: to colour red 22, green 18, blue 9.
  EXPECT_EQ(t[0x0E11], widen(22, 18, 9));
  // -1 marks a colour without a replacement; 0 cannot, since it is a valid black.
  EXPECT_EQ(t[0x0000], -1);
  // A to colour is not itself a key here, so a replaced colour is not replaced again.
  EXPECT_EQ(t[0x2656], -1);
  int entries = 0;
  for (int c = 0; c < kLampPaletteEntries; ++c) entries += t[c] != -1;
  EXPECT_EQ(entries, 26);
  EXPECT_EQ(knob_lamp_palette(58), t);
  EXPECT_EQ(knob_lamp_palette(12), nullptr);
  EXPECT_EQ(knob_lamp_palette(12), nullptr);
}

TEST_F(LightingTest, FirelitScalesEveryColour) {
  LIGHT_RUN_IN_CHILD("LightingTest.FirelitScalesEveryColour", {"ZAN_FIRELIT", "12,1.2,1,0.8"});
  const int32_t* t = knob_lamp_palette(12);
  ASSERT_NE(t, nullptr);
  // White clips in red, 255 x 1.2 = 306 to 255, and blue becomes 255 x 0.8 = 204, which is 0xCC.
  EXPECT_EQ(t[0x7FFF], 0x00CCFFFF);
  EXPECT_EQ(t[0x0000], 0);
  // Red 10 (82) x 1.2 = 98.4, green 20 (165), blue 5 (41) x 0.8 = 32.8.
  EXPECT_EQ(t[10 | 20 << 5 | 5 << 10], 98 | 165 << 8 | 33 << 16);
  EXPECT_EQ(knob_lamp_palette(13), nullptr);
}

TEST_F(LightingTest, PaletteSwitchOffByZero) {
  LIGHT_RUN_IN_CHILD("LightingTest.PaletteSwitchOffByZero", {"ZAN_LAMP_PALETTE", "0"});
  EXPECT_EQ(knob_lamp_palette(118), nullptr);
}

// Map 118's from colours whose channels are all even: halving them is exact.
constexpr uint16_t kEvenFroms[] = {0x3946, 0x3984, 0x5290, 0x5ACA, 0x628E, 0x6AD0};

uint16_t to_of(uint16_t from) {
  for (const LampPaletteRow& row : kLampPalettes) {
    if (row.map == 118 && row.from == from) return row.to;
  }
  return 0;
}

// Scales each 5-bit channel, cuts off the fraction and caps at 31. 0x3946 is (6, 10, 14), so half
// is (3, 5, 7), or 0x1CA3.
uint16_t scaled(uint16_t c, float x) {
  auto ch = [&](int k) { return std::min(static_cast<int>(((c >> (5 * k)) & 31) * x), 31); };
  return static_cast<uint16_t>(ch(0) | ch(1) << 5 | ch(2) << 10);
}

// Builds 256 two-byte colours, low byte first. The from colours sit at indexes 1, 3, 5 up to 11
// and the rest stays black.
std::vector<uint8_t> palette_with(float brightness) {
  std::vector<uint8_t> p(512, 0);
  int i = 1;
  for (uint16_t from : kEvenFroms) {
    const uint16_t c = brightness == 1.0f ? from : scaled(from, brightness);
    p[2 * i] = static_cast<uint8_t>(c);
    p[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    i += 2;
  }
  // A colour at a bank's transparent index never matches.
  p[2 * 16] = 0x46;
  // Index 16 holds 0x3946 at full brightness in each palette, so matching it would mix an unfaded
  // colour into a faded palette.
  p[2 * 16 + 1] = 0x39;
  return p;
}

TEST_F(LightingTest, FadedPaletteFollowsTheFade) {
  const int32_t* base = knob_lamp_palette(118);
  ASSERT_NE(base, nullptr);
  const std::vector<uint8_t> full = palette_with(1.0f);
  EXPECT_EQ(lamp_palette_for_frame(118, full.data()), base);  // not faded
  EXPECT_EQ(lamp_palette_for_frame(118, nullptr), base);

  const std::vector<uint8_t> half = palette_with(0.5f);
  // Rebuilds are counted from here, as a difference, so earlier calls do not matter.
  const uint64_t before = lighting_detail::faded_rebuilds();
  const int32_t* faded = lamp_palette_for_frame(118, half.data());
  ASSERT_NE(faded, nullptr);
  ASSERT_NE(faded, base);
  EXPECT_EQ(lighting_detail::faded_rebuilds(), before + 1);
  for (uint16_t from : kEvenFroms) {
    const uint16_t to = to_of(from);
    // Each to channel at half brightness, halves rounded up.
    auto half_channel = [&](int k) { return (((to >> (5 * k)) & 31) + 1) / 2; };
    EXPECT_EQ(faded[scaled(from, 0.5f)], widen(half_channel(0), half_channel(1), half_channel(2))) << std::hex << from;
    // The faded table is keyed by the dimmed colours, so the full-brightness keys must be empty.
    EXPECT_EQ(faded[from], -1) << std::hex << from;
  }
  // 0x3946 -> 0x514A: red 10, green 10, blue 20 at half: 5, 5, 10.
  EXPECT_EQ(faded[scaled(0x3946, 0.5f)], widen(5, 5, 10));
  int entries = 0;
  for (int c = 0; c < kLampPaletteEntries; ++c) entries += faded[c] != -1;
  // One entry for each from colour placed in the palette, none for the black filling.
  EXPECT_EQ(entries, 6);

  // The same fade next frame: the kept table, no rebuild.
  EXPECT_EQ(lamp_palette_for_frame(118, half.data()), faded);
  EXPECT_EQ(lighting_detail::faded_rebuilds(), before + 1);

  // Another fade rebuilds and clears what the last one set.
  const std::vector<uint8_t> quarter = palette_with(0.25f);
  // The faded table is one reused buffer: the pointer stays the same while its contents change, so
  // a caller cannot keep an earlier fade.
  EXPECT_EQ(lamp_palette_for_frame(118, quarter.data()), faded);
  EXPECT_EQ(lighting_detail::faded_rebuilds(), before + 2);
  EXPECT_EQ(faded[scaled(0x3946, 0.5f)], -1);
  // At a quarter, 0x3946 is cut to (1, 2, 3) and the ratio is no longer exact, so only the
  // presence of an entry is checked.
  EXPECT_NE(faded[scaled(0x3946, 0.25f)], -1);

  // Brighter than the from colours by more than 10 %: the base table.
  const std::vector<uint8_t> bright = palette_with(1.3f);
  EXPECT_EQ(lamp_palette_for_frame(118, bright.data()), base);
}

TEST_F(LightingTest, NoFadeSwitchAnswersTheBase) {
  LIGHT_RUN_IN_CHILD("LightingTest.NoFadeSwitchAnswersTheBase", {"ZAN_LAMP_PALETTE_NO_FADE", ""});
  const std::vector<uint8_t> half = palette_with(0.5f);
  // The same half palette gives a separate table in FadedPaletteFollowsTheFade; with the switch
  // set it must give the base one.
  EXPECT_EQ(lamp_palette_for_frame(118, half.data()), knob_lamp_palette(118));
}

}  // namespace
}  // namespace zan
