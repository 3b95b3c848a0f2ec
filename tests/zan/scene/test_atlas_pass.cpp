// The atlas pass with recording doubles for the lift, cast and godray
// routines: the order of its calls, the hang anchor, the units' lamp light,
// the second window light's exchange and the lifted-window memo key.
#include "zan/scene/atlas_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/scoped_calls.h"
#include "sprite_scene.h"
#include "zan/lift/lamps.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"

namespace zan {

namespace {
struct Script {
  std::vector<std::string> calls;
  bool skip_lift = false;
  float indoor_dark = 0.0f;
  bool throw_second_godrays = false;
  int godrays = 0;
  std::vector<uint32_t> godrays_keys;  // g_window_light.key at each call
  std::vector<int> godrays_override;
  std::vector<size_t> shaft_counts;
  uint32_t memo_key = 0;
};
Script g_script;
void note(const char* name) { g_script.calls.emplace_back(name); }
}  // namespace

void lift_sprites(const uint8_t*, int, int, int, int, int, int, const UnitPlace*, int, int) {
  note("lift_sprites");
  g_block_atlas_pending = g_script.skip_lift;
}
}  // namespace zan
namespace zan {
// The casting steps record their calls; the test sets the indoor knobs.
// The sun model is real; the test sets its slope.
const ScopedCalls<AtlasPassCalls> g_cast_doubles{
    atlas_pass_calls(),
    {.cover_shade = [](int, int, int, int) { note("cover_shade"); },
     .cast_prop_shadows = [](int, int, int, int, int, int) { note("cast_prop_shadows"); },
     .unit_lamp_shadows = [](int, int, int, int, int, int) { note("unit_lamp_shadows"); },
     .unit_ao = [](int, int, int, int, int, int) { note("unit_ao"); },
     .unit_glow = [](int, int, int, int, int, int) { note("unit_glow"); },
     .window_sun_shadows = [](int, int, int, int, int, int) { note("window_sun_shadows"); },
     .indoor_dark = [] { return g_script.indoor_dark; },
     .indoor_lamp = [] { return 1.0f; },
     .shadow_slope = [] { return 0.75f; }}};
void lift_props_and_walls(const uint8_t*, int, int, bool, bool, int, int, int, int) { note("lift_props_and_walls"); }
void over_grow_blocks(const uint8_t*, int, int) { note("over_grow_blocks"); }
void blocks_under_units(const uint8_t*, int, int, bool, bool) { note("blocks_under_units"); }
void lift_window_memo(int, int, int, int, int, int, float, float, const CellHeights&, uint32_t key) {
  note("lift_window_memo");
  g_script.memo_key = key;
}
void godrays_units(int, int, int, int, int, int, float, float, const CellHeights&, uint32_t) {
  note("godrays_units");
  ++g_script.godrays;
  g_script.godrays_keys.push_back(g_window_light.key);
  g_script.godrays_override.push_back(g_own_light_pass);
  g_script.shaft_counts.push_back(g_godray_shafts.size());
  if (g_script.godrays == 2) {
    g_layer_unit_window_sun.assign(4, 9);  // the own light's result
    g_godray_shafts.resize(5);
    if (g_script.throw_second_godrays) throw std::runtime_error("godrays");
    g_unit_godrays_present = true;
  } else {
    g_unit_godrays_present = false;
  }
}
namespace {

using sprite_test::SpriteScene;

class AtlasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SpriteScene::reset_layers();
    g_script = Script{};
    g_scene_blocks.clear();
    g_block_places.clear();
    g_block_atlas_width = 64;
    g_block_atlas_columns = 2;
    g_block_atlas_height = 32;
    g_block_atlas_used.assign(64 * 32, 0);
    g_window_light = WindowLightState{};
    g_window_light_units = WindowLightState{};
    g_own_light_on = 0;
    g_block_atlas_pending = false;
    // No lamp has a visibility grid, so every lamp sees every pixel.
    g_lamp_vis_grids.clear();
    b.ground_saved = true;
    g_layer_lift.assign(SpriteScene::L, 0);
  }
  // A block at frame (x, y) of w x h in slot `slot`, its place standing
  // with its foot at (x + 0.5, y + 0.5) relative to the screen.
  void add_block(int x, int y, int w, int h, int slot, const BlockPlace& place) {
    SceneBlock block{};
    block.x = x;
    block.y = y;
    block.w = w;
    block.h = h;
    block.slot = slot;
    g_scene_blocks.push_back(block);
    g_block_places.push_back(place);
  }
  SpriteScene scene;
  zan_focus_detail::SceneBuild& b = *scene.build;
};

TEST_F(AtlasTest, NothingToLiftOnlyClearsTheFlags) {
  for (const bool box_only : {false, true}) {
    b.focus_box_only = box_only;
    b.ground_saved = box_only;  // either gate alone stops the pass
    g_blocks_present = g_lift_marks_present = g_card_pixels_present = true;
    b.atlas_pass();
    EXPECT_FALSE(g_blocks_present);
    EXPECT_FALSE(g_lift_marks_present);
    EXPECT_FALSE(g_card_pixels_present);
    EXPECT_TRUE(g_script.calls.empty());
  }
}

TEST_F(AtlasTest, CallsInOrderAndTheLiftStepsStopWhenSkipped) {
  b.props_lifted = true;
  b.atlas_pass();
  const std::vector<std::string> all = {"lift_sprites",  "cover_shade",          "cast_prop_shadows",  "unit_lamp_shadows",
                                        "unit_ao",       "unit_glow",            "godrays_units",      "window_sun_shadows",
                                        "lift_props_and_walls", "over_grow_blocks", "blocks_under_units", "lift_window_memo"};
  EXPECT_EQ(g_script.calls, all);
  g_script = Script{};
  g_script.skip_lift = true;
  b.atlas_pass();
  EXPECT_EQ(g_script.calls, std::vector<std::string>(all.begin(), all.begin() + 8));
}

TEST_F(AtlasTest, RaisedUnitHangsFromTheModelAbove) {
  struct Case {
    int model_height;
    bool warp;
    int offset;  // the model height minus the block top's 23, within -96..96
  };
  const Case cases[] = {{60, false, 37}, {300, false, 96}, {60, true, 37}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model_height);
    SetUp();
    // Two places of one unit (the upper piece first), then a unit on the ground.
    BlockPlace raised{1, 40, 60, 0, 10.5f, 28.0f, 10, 20, 0, 1.0f, 1, 1};
    add_block(10, 20, 4, 8, 0, raised);
    raised.upper_piece = 0;
    add_block(10, 28, 4, 8, 1, raised);
    add_block(30, 20, 4, 8, 2, BlockPlace{1, 5, 6, 0, 30.5f, 28.0f, 30, 20, 0, 1.0f, 0, 0});
    for (int j = 0; j < 4; ++j) {
      g_block_atlas_used[static_cast<size_t>(j)] = 1;
      const size_t above = SpriteScene::at(10 + j, 19);
      g_layer_y[above] = c.model_height;
    }
    g_layer_model.assign(SpriteScene::L, 0);
    for (int j = 0; j < 4; ++j) g_layer_model[SpriteScene::at(10 + j, 19)] = 1;
    g_layer_ground_xz.assign(SpriteScene::L, 40);
    g_layer_ground_y.assign(SpriteScene::L, 2);
    g_layer_ground_surface.assign(SpriteScene::L, 1);
    const size_t hung = SpriteScene::at(11, 30), grounded = SpriteScene::at(31, 22);
    g_layer_lift[hung] = 2;
    g_layer_lift[grounded] = 3;
    g_layer_xz[hung] = g_layer_xz[grounded] = 500;
    g_layer_y[hung] = g_layer_y[grounded] = 16;
    g_frame_capture.warp_hook_on = c.warp ? 1 : 0;
    b.atlas_pass();
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(g_block_places[static_cast<size_t>(k)].world_x, 40 + c.offset);
      EXPECT_EQ(g_block_places[static_cast<size_t>(k)].world_z, 60 + c.offset);
      EXPECT_EQ(g_block_places[static_cast<size_t>(k)].base_y, c.offset);
      EXPECT_EQ(g_scene_blocks[static_cast<size_t>(k)].xz, 2 * c.offset);
      EXPECT_EQ(g_scene_blocks[static_cast<size_t>(k)].height, c.offset);
    }
    EXPECT_EQ(g_block_places[2].world_x, 5);
    EXPECT_EQ(g_layer_xz[hung], c.warp ? 40 : 500 + 2 * c.offset);
    EXPECT_EQ(g_layer_y[hung], c.warp ? 2 : 16 + c.offset);
    EXPECT_EQ(g_layer_xz[grounded], 500);
  }
}

// A 1 x 1 unit block whose pixel stands at world (40, 8, 60), with a lamp
// right on it: facing 0, f almost 1, so the light is 127.5 x power.
class LampLightTest : public AtlasTest {
 protected:
  void SetUp() override {
    AtlasTest::SetUp();
    add_block(10, 20, 1, 1, 1, BlockPlace{1, 40, 60, 0, 10.5f, 20.5f, 10, 20, 0, 1.0f, 0, 0});
  }
  SceneLamp lamp_at(float x, float y, float z, float power) {
    SceneLamp lamp{};
    lamp.x = x;
    lamp.y = y;
    lamp.z = z;
    lamp.brightness = 1.0f;
    lamp.reach = 1000.0f;
    lamp.power = power;
    lamp.cos_inner = lamp.cos_outer = -2.0f;
    return lamp;
  }
  void set_lamps(const std::vector<SceneLamp>& lamps) {
    b.lamps = lamps;
  }
  // The lamp light byte of block slot `slot`'s pixel (c, r).
  static int light(int slot, int c = 0, int r = 0) {
    return g_block_lamp_light[static_cast<size_t>((slot / 2) * 32 + r) * 64 + static_cast<size_t>((slot % 2) * 32 + c)];
  }
};

TEST_F(LampLightTest, WrittenValuesRoundAndStopAtTheCap) {
  struct Case {
    float value;
    int written;
  };
  const Case cases[] = {{0.5f, 0}, {0.6f, 1}, {300.0f, 255}, {100.0f, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    set_lamps({lamp_at(40.0f, 8.0f, 60.0f, c.value / 127.5f)});
    b.atlas_pass();
    ASSERT_EQ(g_block_lamp_light.size(), 64u * 32u);
    EXPECT_EQ(light(1), c.written);
    EXPECT_EQ(g_block_lamp_light_on, c.written > 0);
  }
}

TEST_F(LampLightTest, LitMapsConesAndSkippedLifts) {
  // A cone pointing away from the pixel adds nothing; right under a cone
  // lamp the pixel gets the light without the cone factor.
  SceneLamp away = lamp_at(50.0f, 8.0f, 60.0f, 1.0f);
  away.dir_x = 1.0f;
  away.cos_inner = 0.9f;
  away.cos_outer = 0.5f;
  set_lamps({away});
  b.atlas_pass();
  EXPECT_EQ(light(1), 0);
  EXPECT_FALSE(g_block_lamp_light_on);
  SceneLamp above = away;
  above.x = 40.0f;
  above.y = 40.0f;
  set_lamps({above});
  b.atlas_pass();
  EXPECT_GT(light(1), 0);

  set_lamps({lamp_at(40.0f, 8.0f, 60.0f, 1.0f)});
  g_script.indoor_dark = 1.0f;
  g_block_lamp_light.assign(10, 9);
  b.atlas_pass();
  EXPECT_FALSE(g_block_lamp_light_on);
  EXPECT_EQ(g_block_lamp_light.size(), 10u);  // the step did not run
  g_script.indoor_dark = 0.0f;
  g_script.skip_lift = true;
  b.atlas_pass();
  EXPECT_FALSE(g_block_lamp_light_on);
}

// A 5 x 1 block lit on its first pixel only (reach 1.2): the blur of radius
// s spreads 200 over the entries within the block.
TEST_F(LampLightTest, SoftRadiusBlursWithinTheBlock) {
  g_scene_blocks.clear();
  g_block_places.clear();
  add_block(10, 20, 5, 1, 1, BlockPlace{1, 40, 60, 0, 10.5f, 20.5f, 10, 20, 0, 1.0f, 0, 0});
  SceneLamp lamp = lamp_at(40.0f, 8.0f, 60.0f, 0.0f);
  lamp.reach = 1.2f;
  lamp.power = 200.0f / (127.5f * (1.0f - 0.001f / 1.2f));
  set_lamps({lamp});
  b.atlas_pass();
  const int radius = atlas_detail::unit_lamp_soft_radius();
  std::vector<int> got;
  for (int c = 0; c < 5; ++c) got.push_back(light(1, c));
  const std::vector<int> expected = radius == 3    ? std::vector<int>{50, 40, 40, 40, 0}
                                    : radius == 0  ? std::vector<int>{200, 0, 0, 0, 0}
                                                   : std::vector<int>{40, 40, 40, 40, 40};
  EXPECT_EQ(got, expected);
  if (!scene_test::in_child()) {
    EXPECT_EQ(radius, 3);
    for (const char* value : {"40", "-2"}) {
      const auto run = scene_test::run_child("LampLightTest.SoftRadiusBlursWithinTheBlock", {{"ZAN_UNIT_LAMP_SOFT", value}});
      EXPECT_EQ(run.status, 0) << value << run.output;
    }
  } else {
    EXPECT_TRUE(radius == 16 || radius == 0) << radius;
  }
}

TEST_F(AtlasTest, SecondWindowLightIsExchangedAndPutBack) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    g_script = Script{};
    g_script.throw_second_godrays = throws;
    g_window_light.key = 3;
    g_window_light.valid = 1;
    g_window_light_units.key = 7;
    g_window_light_units.valid = 1;
    g_layer_unit_own_sun.assign(4, 2);
    g_atlas_unit_window_haze.clear();
    g_atlas_unit_own_haze.assign(2, 5);
    g_godray_shafts.assign(2, GodrayShaft{});
    g_own_light_on = 1;
    g_own_light_slope = 0.5f;
    g_window_haze = 0.25f;
    g_units_window_lit = false;
    if (throws) {
      EXPECT_THROW(b.atlas_pass(), std::runtime_error);
    } else {
      b.atlas_pass();
      EXPECT_TRUE(g_units_window_lit);
    }
    EXPECT_EQ(g_script.godrays_keys, (std::vector<uint32_t>{3, 7}));
    EXPECT_EQ(g_script.godrays_override, (std::vector<int>{0, 1}));
    EXPECT_EQ(g_window_light.key, 3u);
    EXPECT_EQ(g_window_light_units.key, 7u);
    EXPECT_EQ(g_script.shaft_counts, (std::vector<size_t>{2, 0}));  // the own light has no shafts
    EXPECT_EQ(g_godray_shafts.size(), 2u);
    EXPECT_EQ(g_own_pass_slope, 0.5f);
    // The own result lands in the own copies; the main layers come back.
    EXPECT_EQ(g_layer_unit_own_sun, std::vector<uint8_t>(4, 9));
    EXPECT_EQ(g_atlas_unit_window_haze.size(), 0u);
    EXPECT_EQ(g_atlas_unit_own_haze.size(), 2u);
    EXPECT_EQ(g_own_light_pass, 0);
    EXPECT_FALSE(g_unit_godrays_present);  // what the first call left
    EXPECT_EQ(g_window_haze, 0.25f);
  }
}

uint32_t bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

TEST_F(AtlasTest, LiftedWindowMemoKey) {
  scene.set_map(71);
  b.terrain_keys[0] = 0x1111u;  // the camera's key is not part of it
  b.terrain_keys[3] = 0xABCD1234u;
  b.dark_map_windows = 1;
  g_window_sun_key = 0x55u;
  g_card_window_mask.hash = 9;
  g_shutter_spread = 0.6f;
  g_window_light.valid = 1;
  g_window_light.key = 0x77u;
  g_godray_shafts.resize(3);
  g_window_haze = 1.5f;
  // The chain written out by hand: k = (k ^ v) * 16777619 for each input.
  uint32_t k = 0xABCD1234u;
  for (uint32_t v : {bits(0.75f), 0x55u, 9u, bits(0.6f), 0x77u, 3u, bits(1.5f), 71u}) k = (k ^ v) * 16777619u;
  k |= 1u;
  EXPECT_EQ(atlas_detail::lift_window_memo_key(b), k);
  b.walls_lifted = true;
  b.atlas_pass();
  EXPECT_EQ(g_script.memo_key, k);
  b.dark_map_windows = 0;
  g_window_light.valid = 0;
  uint32_t k2 = 0xABCD1234u;
  for (uint32_t v : {bits(0.75f), 0u, 9u, bits(0.6f), 0u, 3u, bits(1.5f), 71u}) k2 = (k2 ^ v) * 16777619u;
  EXPECT_EQ(atlas_detail::lift_window_memo_key(b), k2 | 1u);
  g_godray_shafts.clear();
  g_window_sun_key = 0;
  g_card_window_mask.hash = 0;
  g_shutter_spread = 1.0f;
  g_window_haze = 0.0f;
}

}  // namespace
}  // namespace zan
