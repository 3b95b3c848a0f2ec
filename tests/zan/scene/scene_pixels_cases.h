// The scene pixels record and its fill, on a synthetic capture: an EWRAM
// image with the game's variables at the release's places, a zero-filled
// cartridge long enough for both releases' terrain tables, and layers set
// by hand for small scenes. Included by the USA and the Japanese test
// programs, so every case runs with both releases' offsets.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../capture/scene_fixture.h"
#include "zan/lift/far_share.h"
#include "zan/lift/scene_lift.h"
#include "runtime/scoped_calls.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/map_look.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_shading.h"
#include "zan/scene/viewer_hud.h"
#include "zan/capture/scene_state.h"
#include "zan/warp/warp_stages.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/tile_edit.h"

// Recording doubles of the tile editor's water tags and the far backdrop.
namespace scene_pixels_test {
inline uint8_t g_tags[9216] = {};
inline bool g_tags_on = false;
inline int g_far_map = -1;
}  // namespace scene_pixels_test

// The tile editor is linked in (the capture asks it about indoor maps): its
// water tags come from the case, put in its query table.
namespace scene_pixels_test {
inline bool water_tags_double(int, uint8_t* out) {
  std::memcpy(out, g_tags, 9216);
  return g_tags_on;
}
inline const ScopedCalls<zan::TileEditQueries> g_water_tags_double{zan::tile_edit_queries(), [] {
  zan::TileEditQueries q = zan::tile_edit_queries();
  q.water_tags = water_tags_double;
  return q;
}()};
}  // namespace scene_pixels_test

namespace scene_pixels_test {
inline int32_t far_share_double(int map, float* share) {
  if (map != g_far_map) return -1;
  *share = 0.6f;
  return 2;
}
inline const ScopedCalls<zan::ModelQueries> g_far_double{zan::model_queries(), [] {
  zan::ModelQueries q = zan::model_queries();
  q.far_share = far_share_double;
  return q;
}()};
}  // namespace scene_pixels_test

namespace scene_pixels_test {

using namespace zan;

#define RUN_IN_CHILD(filter, ...)                                  \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

constexpr uint32_t kUnitTable = 0x02010000;
constexpr int kCellIndex(int x, int z) { return (z + 32) * 96 + (x + 32); }

inline void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  put16(bytes, at, v & 0xFFFF);
  put16(bytes, at + 2, v >> 16);
}

class ScenePixelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    focus_cam_detail::reset_focus_state();
    scene_pixels_detail::sky_dim_reset();
    scene_pixels_detail::ice_streaks_reset();
    g_scene_view = scene_detail::start_scene_view();  // a build's rest pass publishes its own
    for (auto* v : {&g_layer_sprite, &g_layer_surface, &g_layer_face, &g_layer_ao, &g_layer_model, &g_layer_model_code,
                    &g_layer_lamp_shadow, &g_layer_cursor_box, &g_layer_cursor_flat, &g_layer_lift, &g_layer_ground_surface,
                    &g_edge_fade_mask, &g_ice_mask})
      v->clear();
    g_layer_cell.clear();
    g_layer_xz.clear();
    g_layer_y.clear();
    g_layer_blob.clear();
    g_blocks_present = false;
    g_pixel_layers = nullptr;
    g_bodies_classified = false;
    g_blob_count = 0;
    g_edge_fade_on = false;
    std::memset(g_tags, 0, sizeof g_tags);
    g_tags_on = false;
    g_far_map = -1;
    settings_set_feature_flag(FeatureFlag::water, true);
    settings_set_feature_flag(FeatureFlag::torchlight, true);
    settings_set_feature_flag(FeatureFlag::special_effects, true);
    FrameCapture& c = g_frame_capture;
    c.blocks[0].assign(0x40000, 0);
    c.blocks[1].assign(0x8000, 0);
    c.blocks[2].assign(0x400, 0);
    c.blocks[3].assign(0x8000, 0);
    c.blocks[4].assign(0x400, 0);
    put32(c.blocks[0], rel::kFocusUnitTableEwram, kUnitTable);
    rom_.assign(0x700000, 0);
    c.rom = rom_.data();
    c.rom_size = rom_.size();
    c.valid = 1;
    c.serial = 5;
    c.view_box[2] = 240;
    c.view_box[3] = 160;
    set_map(1);
    g_use_capture = true;
  }
  void TearDown() override { scene_test::reset_scene_state(); }

  void set_map(int map) {
    put16(g_frame_capture.blocks[0], rel::kMapNumberEwram, static_cast<uint16_t>(map));
    g_frame_capture.map_id = map;
  }
  void set_regs(uint16_t dispcnt, uint16_t bldcnt, uint16_t bldalpha, uint16_t bldy) {
    g_frame_capture.display_regs = dispcnt | static_cast<uint64_t>(bldcnt) << 16 |
                                   static_cast<uint64_t>(bldalpha) << 32 | static_cast<uint64_t>(bldy) << 48;
  }
  void set_view(int ox, int oy, int kx, int ky) {
    g_scene_view.screen_x = ox;
    g_scene_view.screen_y = oy;
    g_scene_view.origin_x = kx;
    g_scene_view.origin_y = ky;
  }
  // Fills a fresh record for a w x h frame.
  bool fill(int w, int h, const uint8_t* rgb = nullptr) {
    codes_.assign(static_cast<size_t>(w) * h, 0);
    set_scene_pixels_defaults(p_);
    return fill_scene_pixels(codes_.data(), w, h, p_, rgb);
  }
  // The BG map buffer: `count` entries with tile 1 in `bank`.
  void set_bg_map(int bank, int count = 1) {
    std::vector<uint8_t>& e = g_frame_capture.blocks[0];
    put32(e, rel::kBgMapPointerEwram, 0x02030000);
    for (int i = 0; i < count; ++i) put16(e, 0x30000 + 2 * i, static_cast<uint16_t>(bank << 12 | 1));
  }
  void set_bg_colour(int entry, uint16_t colour) { put16(g_frame_capture.blocks[4], 2 * entry, colour); }

  std::vector<uint8_t> rom_;
  std::vector<uint8_t> codes_;
  ScenePixels p_{};
};

// ---- Fill: the game's fades from its display registers ----

TEST_F(ScenePixelsTest, FadesFromBlendRegisters) {
  struct Case {
    uint16_t bldcnt, bldy;
    float fade_black, fade_white, sprite_darken, sprite_brighten, palette_dim, under_white, backdrop_white;
    bool hud_kept;
  };
  const Case cases[] = {
      {0x00C2, 8, 0.5f, 0, 0, 0, 1, 0, 0, true},        // BG1 darkened, sprites not
      {0x00D2, 8, 0.5f, 0, 0.5f, 0, 1, 0, 0, true},     // and the sprites
      {0x00C3, 16, 1, 0, 0, 0, 0, 0, 0, true},          // BG0 and BG1 black: the palette counts as dimmed out
      {0x00A3, 16, 0, 1, 0, 0, 1, 1, 1, false},         // full white over BG0, BG1, backdrop
      {0x0093, 4, 0, 0.25f, 0, 0.25f, 1, 0.25f, 0, true},
      {0x00B0, 8, 0, 0, 0, 0.5f, 1, 0, 0.5f, true},     // sprites and backdrop only
      {0x00D0, 24, 0, 0, 1, 0, 1, 0, 0, true},          // BLDY bit 4: EVY 16
  };
  g_frame_capture.glow_pixels.assign(3, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bldcnt);
    set_regs(0, k.bldcnt, 0, k.bldy);
    ASSERT_TRUE(fill(240, 160));
    EXPECT_FLOAT_EQ(p_.fade_black, k.fade_black);
    EXPECT_FLOAT_EQ(p_.fade_white, k.fade_white);
    EXPECT_FLOAT_EQ(p_.sprite_darken, k.sprite_darken);
    EXPECT_FLOAT_EQ(p_.sprite_brighten, k.sprite_brighten);
    EXPECT_FLOAT_EQ(p_.palette_dim, k.palette_dim);
    EXPECT_FLOAT_EQ(p_.under_white, k.under_white);
    EXPECT_FLOAT_EQ(p_.backdrop_white, k.backdrop_white);
    EXPECT_EQ(p_.hud_glow != nullptr, k.hud_kept);
    EXPECT_EQ(p_.hud_glow_count, k.hud_kept ? 3 : 0);
  }
}

TEST_F(ScenePixelsTest, WhitePaletteTestStartsAtFourteenWhites) {
  set_bg_map(0);
  struct Case {
    int bank, whites;
    float under_white;
  };
  // Bank 0 is the one the BG map uses.
  const Case cases[] = {{0, 13, 0}, {0, 14, 1}, {0, 15, 1}, {2, 14, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bank * 100 + k.whites);
    std::fill(g_frame_capture.blocks[4].begin(), g_frame_capture.blocks[4].end(), 0);
    for (int e = 1; e <= k.whites; ++e) set_bg_colour(k.bank * 16 + e, 0x7FFF);
    ASSERT_TRUE(fill(240, 160));
    EXPECT_FLOAT_EQ(p_.under_white, k.under_white);
  }
  // A BG map pointer outside EWRAM skips the test.
  put32(g_frame_capture.blocks[0], rel::kBgMapPointerEwram, 0x0203C000);
  ASSERT_TRUE(fill(240, 160));
  EXPECT_FLOAT_EQ(p_.under_white, 0);
}

TEST_F(ScenePixelsTest, PaletteDimAndFlameFades) {
  std::vector<uint8_t>& e = g_frame_capture.blocks[0];
  // Forty buffer colours (16, 16, 16) shown at (8, 8, 8): half, over 0.95.
  for (int i = 1; i <= 40; ++i) {
    put16(e, rel::kBgPaletteBufferEwram + 2 * i, 0x4210);
    set_bg_colour(i, 0x2108);
  }
  ASSERT_TRUE(fill(240, 160));
  EXPECT_NEAR(p_.palette_dim, 0.5f / 0.95f, 1e-6);
  // 31 entries are too few to tell.
  for (int i = 32; i <= 40; ++i) put16(e, rel::kBgPaletteBufferEwram + 2 * i, 0);
  ASSERT_TRUE(fill(240, 160));
  EXPECT_FLOAT_EQ(p_.palette_dim, 1.0f);

  // Flame maps compare entries 241..255 with the game's own buffer.
  std::fill(e.begin() + rel::kBgPaletteBufferEwram, e.begin() + rel::kBgPaletteBufferEwram + 512, 0);
  std::fill(g_frame_capture.blocks[4].begin(), g_frame_capture.blocks[4].end(), 0);
  set_map(98);
  for (int i = 241; i <= 255; ++i) put16(e, rel::kBgPaletteBufferEwram + 2 * i, 0x0421);  // 3 each: 45
  ASSERT_TRUE(fill(240, 160));
  EXPECT_FLOAT_EQ(p_.fade_black, 1.0f);  // shown all black
  for (int i = 241; i <= 255; ++i) set_bg_colour(i, 0x0842);  // 6 each: 90
  ASSERT_TRUE(fill(240, 160));
  EXPECT_FLOAT_EQ(p_.fade_black, 0.0f);
  EXPECT_NEAR(p_.fade_white, 45.0f / 1350.0f, 1e-6);
  set_map(1);  // not a flame map
  ASSERT_TRUE(fill(240, 160));
  EXPECT_FLOAT_EQ(p_.fade_white, 0.0f);
}

TEST_F(ScenePixelsTest, FieldOverlayOnAShownBackground) {
  struct Case {
    int layer;
    uint16_t dispcnt;
    int field_bg;
  };
  const Case cases[] = {{3, 0x0800, 3}, {3, 0x0400, -1}, {2, 0x0400, 2}, {-1, 0x0F00, -1}};
  FrameCapture& c = g_frame_capture;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.layer * 100000 + k.dispcnt);
    c.panel_layer = k.layer;
    set_regs(k.dispcnt, 0, 0, 0);
    ASSERT_TRUE(fill(240, 160));
    EXPECT_EQ(p_.field_bg, k.field_bg);
  }
  // Alpha blend with BG3 a first target takes BLDALPHA; a darken fades the colour.
  c.panel_layer = 3;
  const uint8_t colour[3] = {100, 200, 0};
  std::memcpy(c.panel_rgb, colour, 3);
  set_regs(0x0800, 0x0848, 0x0A06, 0);
  ASSERT_TRUE(fill(240, 160));
  EXPECT_EQ(p_.field_eva, 6);
  EXPECT_EQ(p_.field_evb, 10);
  EXPECT_EQ(p_.field_second_targets, 8);
  EXPECT_EQ(p_.field_colour[1], 200);
  set_regs(0x0800, 0x00C8, 0, 8);
  ASSERT_TRUE(fill(240, 160));
  EXPECT_EQ(p_.field_eva, 16);
  EXPECT_EQ(p_.field_evb, 0);
  EXPECT_EQ(p_.field_colour[0], 50);
  EXPECT_EQ(p_.field_colour[1], 100);
  set_regs(0x0800, 0x0088, 0, 8);  // brighten
  ASSERT_TRUE(fill(240, 160));
  EXPECT_EQ(p_.field_colour[0], 100 + (155 * 8 >> 4));
}

TEST_F(ScenePixelsTest, WindowWhiteCapPerMap) {
  for (const int map : {59, 61, 82, 60}) {
    set_map(map);
    ASSERT_TRUE(fill(240, 160));
    EXPECT_FLOAT_EQ(p_.window_white_cap, map == 60 ? 0.0f : 1.08f) << map;
    EXPECT_FLOAT_EQ(p_.window_colour[0], map == 59 || map == 61 ? 1.0f : 0.55f) << map;
  }
}

// The godray level: the shutter curve plus lightning, times the godray
// strength, wavering with map 67's torch; the colour is the map's.
TEST_F(ScenePixelsTest, GodrayLevelAndColourPerMap) {
  // The godray strength is read once per process: a fresh run, since the
  // lamp step of an earlier case's build may have read it already.
  RUN_IN_CHILD("*GodrayLevelAndColourPerMap", {"ZAN_GODRAYS", "2"});
  const float torch = 0.625f * std::sin(0.9f * 5.0f) + 0.375f * std::sin(2.3f * 5.0f + 0.6f);  // serial 5
  struct Case {
    int map;
    float level, r, g, b;
  } cases[] = {{1, 1.0f, 1.0f, 0.78f, 0.48f},
               {71, 1.0f, 0.8f, 0.88f, 1.0f},
               {67, 1.0f + 0.08f * torch, 1.0f, 0.78f, 0.48f}};
  for (const Case& c : cases) {
    set_map(c.map);
    ASSERT_TRUE(fill(240, 160));
    EXPECT_NEAR(p_.godray_level, c.level, 1e-5) << c.map;
    EXPECT_FLOAT_EQ(p_.godray_colour[0], c.r) << c.map;
    EXPECT_FLOAT_EQ(p_.godray_colour[1], c.g) << c.map;
    EXPECT_FLOAT_EQ(p_.godray_colour[2], c.b) << c.map;
  }
}

TEST_F(ScenePixelsTest, WindowWhiteCapSwitchZero) {
  RUN_IN_CHILD("*WindowWhiteCapSwitchZero", {"ZAN_WIN_WHITE_CAP", "0"});
  for (const int map : {59, 61, 82, 60}) {
    set_map(map);
    ASSERT_TRUE(fill(240, 160));
    EXPECT_FLOAT_EQ(p_.window_white_cap, 0.0f) << map;
  }
}

TEST_F(ScenePixelsTest, FailedBuildLeavesTheRecordAsSet) {
  set_scene_pixels_defaults(p_);
  p_.w = 12345;
  ScenePixels before;
  std::memcpy(static_cast<void*>(&before), &p_, sizeof p_);
  codes_.assign(240 * 159, 0);
  EXPECT_FALSE(fill_scene_pixels(codes_.data(), 240, 159, p_, nullptr));
  EXPECT_EQ(std::memcmp(&before, &p_, sizeof p_), 0);
  EXPECT_TRUE(g_use_capture);  // the thread's flag put back as it was
}

TEST_F(ScenePixelsTest, LayersOfAnotherSizeGiveNullFields) {
  g_layer_lamp_shadow.assign(240 * 160, 7);
  ASSERT_TRUE(fill(240, 160));
  EXPECT_EQ(p_.lamp_shadow, g_layer_lamp_shadow.data());
  EXPECT_EQ(p_.viewer_cell, -1);  // the viewer is off in this program
  EXPECT_EQ(p_.cells, nullptr);
  g_layer_lamp_shadow.assign(240 * 161, 7);
  ASSERT_TRUE(fill(240, 160));
  EXPECT_EQ(p_.lamp_shadow, nullptr);
  // Without lifted blocks the lift fields stay empty even with sized layers.
  g_layer_lift.assign(240 * 160, 1);
  g_layer_model_code.assign(240 * 160, 1);
  ASSERT_TRUE(fill(240, 160));
  EXPECT_EQ(p_.lift, nullptr);
  EXPECT_EQ(p_.model_code, nullptr);
  EXPECT_EQ(p_.blocks, nullptr);
  EXPECT_EQ(p_.under, nullptr);
  EXPECT_EQ(p_.viewer_text, g_viewer_text.c_str());
}

// ---- Water cells, unit lookup, saved pixels ----

TEST_F(ScenePixelsTest, WaterCellsFromTerrainAndTags) {
  std::vector<uint8_t>& e = g_frame_capture.blocks[0];
  const auto tile_at = [&](int x, int z, uint8_t tile) { e[rel::kFocusMapCellsEwram + 4 * (z * 32 + x)] = tile; };
  // Tile 5 maps to terrain record 3, whose kind is water; every other tile to record 0.
  put16(rom_, 0x100000 + 2 * 5, 3);
  rom_[rel::kTerrainKindRom + 32 * 3] = 2;
  tile_at(4, 7, 5);
  struct Case {
    uint32_t slot;
    int tag_x, tag_z;
    uint8_t tag;
    bool result;
    int marked;  // cell index, -1 none
  };
  const Case cases[] = {
      {0x08100000, 0, 0, 0, true, kCellIndex(4, 7)},        // terrain alone
      {0x08100000, 4, 7, 2, false, -1},                     // its only cell tagged dry
      {0x08100000, 4, 7, 3, false, -1},                     // or ice
      {0x07FFFFFF, 10, 10, 1, true, kCellIndex(10, 10)},    // no table: the tags still count
      {0x07FFFFFF, 0, 0, 0, false, -1},
      {0x08100000 + 0x600000, 0, 0, 0, false, -1},          // a table past the cartridge image
  };
  uint8_t cells[9216];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.slot + k.tag);
    put32(e, rel::kTerrainTablePointerEwram, k.slot);
    std::memset(g_tags, 0, sizeof g_tags);
    g_tags_on = k.tag != 0;
    if (k.tag) g_tags[kCellIndex(k.tag_x, k.tag_z)] = k.tag;
    EXPECT_EQ(map_cell_flags(1, cells), k.result);
    EXPECT_EQ(viewer_cell_flags(1, cells), k.result);
    for (int i = 0; i < 9216; ++i) ASSERT_EQ(cells[i], i == k.marked ? 1 : 0) << i;
  }
}

TEST_F(ScenePixelsTest, SavedPixelsOnlyForTheirFrameSize) {
  const uint8_t colour[3] = {1, 2, 3};
  FrameCapture& c = g_frame_capture;
  c.glow_bake = {baked_pixel(5, colour), baked_pixel(240 * 160, colour)};
  c.frame_size[0] = 240;
  c.frame_size[1] = 160;
  std::vector<uint8_t> rgb(480 * 160 * 3, 9);
  restore_saved_pixels(rgb.data(), 480, 160);
  EXPECT_EQ(rgb[15], 9);
  restore_saved_pixels(rgb.data(), 240, 160);
  EXPECT_EQ(rgb[15], 1);
  EXPECT_EQ(rgb[17], 3);
  EXPECT_EQ(rgb[3 * 240 * 160], 9);  // past the frame: not written
  restore_saved_pixels(nullptr, 240, 160);
}

// ---- Lights ----

// Spell points as the capture lists them (game-picture coordinates).
inline void add_spell_points(int x, int y, int count) {
  const uint8_t red[3] = {200, 40, 40};
  for (int i = 0; i < count; ++i) g_frame_capture.spell_pixels.push_back(spell_pixel(x + i % 4, y + i / 4, red));
}
// A listed unit whose screen column is sx and foot row 100 (kx = ky = 0).
inline void place_unit(int index, int sx) {
  UnitPlace& u = g_scene_view.units[index];
  u.x = sx + 200;
  u.z = 200 - sx;
  u.height = 8;
  g_scene_view.unit_count = std::max(g_scene_view.unit_count, index + 1);
}

TEST_F(ScenePixelsTest, SpellLightGroups) {
  FrameCapture& c = g_frame_capture;
  c.spell_camera = 1;
  place_unit(0, 100);
  struct Case {
    int points;
    int lights;
  };
  for (const Case k : {Case{5, 0}, Case{6, 1}, Case{12, 1}}) {
    c.spell_pixels.clear();
    add_spell_points(100, 90, k.points);
    set_scene_pixels_defaults(p_);
    spell_light(480, 160, p_);
    ASSERT_EQ(p_.spell_light_count, k.lights) << k.points;
    if (k.lights) {
      const SpellLight& l = p_.spell_lights[0];
      EXPECT_FLOAT_EQ(l.x, 300);
      EXPECT_FLOAT_EQ(l.z, 100);
      EXPECT_GE(l.y, 0);  // never below the unit's y - 8
      EXPECT_NEAR(l.r, 1.0f, 1e-6);
      EXPECT_NEAR(l.g, 0.2f, 1e-6);
      EXPECT_FLOAT_EQ(l.radius, 155);
    } else {
      EXPECT_EQ(p_.spell_lights, nullptr);
    }
  }
  // A group far below every foot row has no owner.
  c.spell_pixels.clear();
  add_spell_points(100, 120, 8);
  spell_light(480, 160, p_);
  EXPECT_EQ(p_.spell_light_count, 0);
}

TEST_F(ScenePixelsTest, AtMostEightDetectedPlusTheCircle) {
  FrameCapture& c = g_frame_capture;
  c.spell_camera = 1;
  for (int k = 0; k < 10; ++k) {
    add_spell_points(2 + 48 * k, 84, 8);  // every other 24-pixel cell
    place_unit(k, 4 + 48 * k);
  }
  spell_light(480, 160, p_);
  EXPECT_EQ(p_.spell_light_count, 8);
  c.circle_on = 1;
  c.circle_mask.assign(65536, 1);
  const int32_t box[4] = {0, 0, 20, 20};
  std::memcpy(c.circle_box, box, sizeof box);
  g_layer_xz.assign(480 * 160, 0);
  g_layer_y.assign(480 * 160, 0);
  g_layer_xz[10 * 480 + 10] = 40;
  g_layer_y[10 * 480 + 10] = 8;
  struct Case {
    uint8_t rgb[3];
    int lights;
  };
  for (const Case& k : {Case{{200, 100, 50}, 9}, Case{{7, 7, 7}, 8}}) {
    std::memcpy(c.circle_rgb, k.rgb, 3);
    spell_light(480, 160, p_);
    ASSERT_EQ(p_.spell_light_count, k.lights);
    EXPECT_EQ(p_.circle_mask, c.circle_mask.data());
  }
  const uint8_t lit[3] = {200, 100, 50};
  std::memcpy(c.circle_rgb, lit, 3);
  spell_light(480, 160, p_);
  const SpellLight& l = p_.spell_lights[8];
  EXPECT_FLOAT_EQ(l.x, 30);
  EXPECT_FLOAT_EQ(l.y, 32);
  EXPECT_FLOAT_EQ(l.z, 10);
  EXPECT_NEAR(l.radius, 14.1f, 1e-5);
  EXPECT_NEAR(l.strength, 0.4f * 200 / 174, 1e-6);
  EXPECT_FLOAT_EQ(l.b, 0.25f);
}

TEST_F(ScenePixelsTest, SpriteSpellPointsReadTheTileCopyWithBounds) {
  FrameCapture& c = g_frame_capture;
  c.spell_camera = 1;
  c.video_valid = 1;
  g_bodies_classified = true;
  std::fill(c.blocks[3].begin(), c.blocks[3].end(), 0x11);  // colour 1 everywhere
  put16(c.blocks[4], 512 + 2, 0x001F);                        // OBJ colour 1: bright red
  place_unit(0, 104);
  g_blob_count = 1;
  g_layer_blob.assign(480 * 160, 0xFFFF);
  // An 8 x 16 sprite at (100, 70); only its lower tile row is in the blob layer.
  for (int y = 78; y < 86; ++y)
    for (int x = 100; x < 108; ++x) g_layer_blob[static_cast<size_t>(y) * 480 + x] = 0;
  struct Case {
    uint16_t tile;
    int owner;
    int lights;
  };
  // Tile 1000's second row (2D mapping: tile 1032) lies past the 32 KB copy.
  for (const Case& k : {Case{0, -1, 1}, Case{1000, -1, 0}, Case{0, 2, 0}}) {
    g_oam_parts[0] = OamPart{100, 70, 8, 16, k.owner, 0x8000, 0, static_cast<uint16_t>(0x0400 | k.tile), 0};
    spell_light(480, 160, p_);
    EXPECT_EQ(p_.spell_light_count, k.lights) << k.tile;
  }
}

TEST_F(ScenePixelsTest, FireGlowsOfLampsAndUnits) {
  std::vector<uint8_t>& e = g_frame_capture.blocks[0];
  const size_t entry = kUnitTable - 0x02000000 + 208 * 2;
  put32(e, entry, 0x02005000);
  e[0x5000 + 0x4E] = 107;
  put16(e, entry + 0x10, 40);
  put16(e, entry + 0x12, 24);
  put16(e, entry + 0x14, 72);
  struct Case {
    int map, glows;
  };
  for (const Case k : {Case{98, 1}, Case{97, 0}, Case{37, 4}, Case{36, 2}}) {
    set_map(k.map);
    fire_glow_params(p_);
    ASSERT_EQ(p_.fire_glow_count, k.glows) << k.map;
  }
  set_map(98);
  fire_glow_params(p_);
  const FireGlow& g = p_.fire_glows[0];
  EXPECT_FLOAT_EQ(g.x, 40);
  EXPECT_FLOAT_EQ(g.y, 24);
  EXPECT_FLOAT_EQ(g.z, 72);
  EXPECT_FLOAT_EQ(g.radius, 48);
  EXPECT_FLOAT_EQ(g.disc_radius, 10);
  e[0x5000 + 0x4E] = 110;
  fire_glow_params(p_);
  EXPECT_EQ(p_.fire_glow_count, 0);
  set_map(37);
  fire_glow_params(p_);
  EXPECT_FLOAT_EQ(p_.fire_glows[0].y, 208);  // 198 + 10
}

// ---- Masks ----

TEST_F(ScenePixelsTest, IceFloorOnThePolishedMap) {
  const int w = 8, h = 4;
  const size_t len = w * h;
  g_layer_cell.assign(len, static_cast<int16_t>(kCellIndex(0, 0)));
  g_layer_cell[1] = static_cast<int16_t>(kCellIndex(3, 0));  // not in a rectangle
  g_layer_cell[2] = -1;
  g_layer_surface.assign(len, 1);
  g_layer_surface[3] = 2;  // a side face
  g_layer_sprite.assign(len, 0);
  std::vector<uint8_t> codes(len, 0x21), rgb(len * 3, 0);
  for (size_t i = 0; i < len; ++i) {
    rgb[3 * i] = 60;
    rgb[3 * i + 1] = 90;
    rgb[3 * i + 2] = 120;
  }
  rgb[3 * 4] = 100;  // reddish: red above green
  codes[5] = 0x02;   // BG2 on top
  set_map(91);
  const uint8_t* mask = ice_floor_mask(codes.data(), w, h, rgb.data());
  ASSERT_NE(mask, nullptr);
  for (size_t i = 0; i < len; ++i) EXPECT_EQ(mask[i], i >= 1 && i <= 5 ? 0 : 1) << i;
  set_map(90);  // not polished, no ice tile
  EXPECT_EQ(ice_floor_mask(codes.data(), w, h, rgb.data()), nullptr);
  set_map(91);
  settings_set_feature_flag(FeatureFlag::water, false);
  EXPECT_EQ(ice_floor_mask(codes.data(), w, h, rgb.data()), nullptr);
}

TEST_F(ScenePixelsTest, IceFromTilesTagsAndSpritesOverIt) {
  std::vector<uint8_t>& e = g_frame_capture.blocks[0];
  put32(e, rel::kTerrainTablePointerEwram, 0x08100000);
  put16(rom_, 0x100000 + 2 * 9, 22);  // tile 9: ice terrain
  e[rel::kFocusMapCellsEwram + 4 * (2 * 32 + 1)] = 9;  // cell (1, 2)
  e[rel::kFocusMapCellsEwram + 4 * (2 * 32 + 3)] = 9;  // cell (3, 2), tagged dry below
  g_tags_on = true;
  g_tags[kCellIndex(3, 2)] = 2;
  const int w = 4, h = 1;
  g_layer_cell = {static_cast<int16_t>(kCellIndex(1, 2)), static_cast<int16_t>(kCellIndex(3, 2)),
                  static_cast<int16_t>(kCellIndex(1, 2)), static_cast<int16_t>(kCellIndex(1, 2))};
  g_layer_surface.assign(4, 1);
  g_layer_sprite = {0, 0, 1, 1};
  g_layer_cursor_box = {0, 0, 0, 1};
  std::vector<uint8_t> layers = {0x00, 0x00, 0x14, 0x14};
  g_pixel_layers = layers.data();
  std::vector<uint8_t> codes = {0, 0, 4, 4};
  const uint8_t* mask = ice_floor_mask(codes.data(), w, h, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(mask, mask + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
}

TEST_F(ScenePixelsTest, IceUnderLiftedBlocks) {
  g_tags_on = true;
  g_tags[kCellIndex(1, 2)] = 3;
  g_layer_cell.assign(2, static_cast<int16_t>(kCellIndex(1, 2)));
  g_layer_surface = {1, 1};          // the blocks' own top faces
  g_layer_ground_surface = {1, 2};   // the ground under them: top, side
  g_layer_sprite = {1, 1};
  g_blocks_present = true;
  g_layer_lift = {1, 1};
  std::vector<uint8_t> layers = {0x04, 0x14};
  g_pixel_layers = layers.data();
  std::vector<uint8_t> codes = {4, 4};
  g_ice_top_marked = false;
  const uint8_t* mask = ice_floor_mask(codes.data(), 2, 1, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(mask, mask + 2), (std::vector<uint8_t>{1, 0}));
  ASSERT_TRUE(g_ice_top_marked);
  EXPECT_EQ(g_ice_top_mask, (std::vector<uint8_t>{1, 1}));
  layers = {0x24, 0x24};  // BG2 under the blocks: neither
  g_ice_top_marked = false;
  EXPECT_EQ(ice_floor_mask(codes.data(), 2, 1, nullptr), nullptr);
  EXPECT_FALSE(g_ice_top_marked);
}

TEST_F(ScenePixelsTest, RangeMaskHighlightLinesAndCursor) {
  FrameCapture& c = g_frame_capture;
  const int w = 24, h = 8;
  c.highlight_on[0] = 1;
  c.highlight_rows[0] = 1;
  c.highlight_maps[0].assign(1024, 0);
  const int32_t origin[4] = {1, 0, 0, 0};  // origin column 1, row 0, no scroll
  std::memcpy(c.highlight_origin[0], origin, sizeof origin);
  const auto set_entry = [&](int col, uint64_t bits) { std::memcpy(&c.highlight_maps[0][8 * col], &bits, 8); };
  set_view(10, 0, 0, 0);
  set_entry(0, 1ull << 7);                 // tile column 0: pixel x 9 (lx -1) on row 0
  set_entry(1, 0x3FFull << 8);             // tile column 1: ten bits on row 1
  set_entry(2, 0x1FFull << 8);             // tile column 2: nine bits
  std::vector<uint8_t> codes(w * h, 0), rgb(w * h * 3, 200);
  for (int x : {12, 20}) std::fill_n(&rgb[3 * (3 * w + x)], 3, 30);  // dark pixels, row 3
  g_layer_sprite.assign(w * h, 0);
  g_layer_sprite[1 * w + 11] = 1;
  g_layer_cursor_flat.assign(w * h, 0);
  g_layer_cursor_flat[1 * w + 12] = 1;
  const uint8_t* mask = range_line_mask(codes.data(), w, h, rgb.data());
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask[0 * w + 9], 1);   // lx = -1 reads column c0 - 1
  EXPECT_EQ(mask[0 * w + 8], 0);
  EXPECT_EQ(mask[1 * w + 10], 1);  // a highlight pixel
  EXPECT_EQ(mask[1 * w + 11], 0);  // a sprite over it
  EXPECT_EQ(mask[1 * w + 12], 2);  // the cursor keeps 2
  EXPECT_EQ(mask[3 * w + 12], 1);  // dark line in a ten-bit tile
  EXPECT_EQ(mask[3 * w + 20], 0);  // not in a nine-bit tile
  const uint8_t* exact = range_line_mask(codes.data(), w, h, nullptr);
  EXPECT_EQ(exact[3 * w + 12], 0);  // without the picture only highlight pixels
  c.highlight_on[0] = 0;
  g_layer_cursor_flat.clear();
  EXPECT_EQ(range_line_mask(codes.data(), w, h, rgb.data()), nullptr);
}

// The distance every region pixel has to the nearest pixel outside, by
// repeated relaxation over 8 neighbours (1 straight, 1.4 diagonal) from 0
// outside and 99 inside, until nothing changes.
inline std::vector<float> brute_chamfer(const std::vector<uint8_t>& region, int w, int h) {
  std::vector<float> d(region.size());
  for (size_t i = 0; i < d.size(); ++i) d[i] = region[i] ? 99.0f : 0.0f;
  for (bool changed = true; changed;) {
    changed = false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float& v = d[static_cast<size_t>(y) * w + x];
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if ((!dx && !dy) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const float step = dx && dy ? 1.4f : 1.0f;
            const float c = d[static_cast<size_t>(ny) * w + nx] + step;
            if (c < v) {
              v = c;
              changed = true;
            }
          }
      }
  }
  return d;
}

TEST_F(ScenePixelsTest, HoleDepthFactors) {
  const int w = 32, h = 24;
  const size_t len = w * h;
  std::vector<uint8_t> codes(len, 0), rgb(len * 3, 10);
  std::vector<uint8_t> region(len, 0);
  const auto paint = [&](int x0, int y0, int size) {
    std::fill(rgb.begin(), rgb.end(), 10);
    std::fill(region.begin(), region.end(), 0);
    for (int y = y0; y < y0 + size; ++y)
      for (int x = x0; x < x0 + size; ++x) {
        const uint8_t hole[3] = {57, 66, 82};
        std::memcpy(&rgb[3 * (static_cast<size_t>(y) * w + x)], hole, 3);
        region[static_cast<size_t>(y) * w + x] = 1;
      }
  };
  g_layer_ao.assign(len, 200);
  set_map(100);
  paint(6, 4, 12);
  const uint64_t before = scene_pixels_detail::hole_recomputes();
  const uint8_t* ao = floor_hole_ao(codes.data(), rgb.data(), w, h);
  ASSERT_NE(ao, nullptr);
  EXPECT_EQ(scene_pixels_detail::hole_recomputes(), before + 1);
  // A square hole is its own region: its corners join by growth.
  const std::vector<float> d = brute_chamfer(region, w, h);
  for (int x = 0; x < w; ++x) {
    int run = -1;
    for (int y = 0; y < h; ++y) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (!region[i]) {
        run = -1;
        EXPECT_EQ(ao[i], 200);
        continue;
      }
      ++run;
      const double f = std::round((1 - 0.75 * std::min((d[i] - 1) * 0.25, 1.0)) * (1 - 0.75 * std::exp(-run / 3.0)) * 255);
      ASSERT_EQ(ao[i], (static_cast<int>(f) * 200 + 127) / 255) << x << "," << y;
    }
  }
  EXPECT_EQ(ao[4 * w + 10], (64 * 200 + 127) / 255);  // rim, top of its run: factor 64
  // The same picture again: kept. Moved: recomputed.
  ASSERT_NE(floor_hole_ao(codes.data(), rgb.data(), w, h), nullptr);
  EXPECT_EQ(scene_pixels_detail::hole_recomputes(), before + 1);
  paint(7, 4, 12);
  ASSERT_NE(floor_hole_ao(codes.data(), rgb.data(), w, h), nullptr);
  EXPECT_EQ(scene_pixels_detail::hole_recomputes(), before + 2);
  set_map(99);
  EXPECT_EQ(floor_hole_ao(codes.data(), rgb.data(), w, h), nullptr);
}

TEST_F(ScenePixelsTest, HoleScatteredPixelJoinsByGrowth) {
  const int w = 20, h = 20;
  const size_t len = w * h;
  std::vector<uint8_t> codes(len, 0), rgb(len * 3, 10);
  const uint8_t hole[3] = {33, 49, 66};
  const auto put = [&](int x, int y) { std::memcpy(&rgb[3 * (static_cast<size_t>(y) * w + x)], hole, 3); };
  for (int y = 5; y < 11; ++y)
    for (int x = 5; x < 11; ++x) put(x, y);
  put(11, 8);  // beside the block, not solid itself
  put(13, 8);  // apart from every hole pixel
  g_layer_ao.assign(len, 255);
  set_map(100);
  const uint8_t* ao = floor_hole_ao(codes.data(), rgb.data(), w, h);
  ASSERT_NE(ao, nullptr);
  EXPECT_EQ(ao[8 * w + 11], 64);  // a rim pixel at the top of its run
  EXPECT_EQ(ao[8 * w + 13], 255);
}

TEST_F(ScenePixelsTest, SkyDimBaselines) {
  set_bg_map(1);
  const auto palette = [&](uint16_t colour) {
    for (int e = 1; e < 16; ++e) set_bg_colour(16 + e, colour);
  };
  ScenePixels p{};
  set_scene_pixels_defaults(p);
  p.map_id = 5;
  palette(0x4210);  // sum 48 an entry
  for (int frame = 0; frame < 8; ++frame) ASSERT_FLOAT_EQ(sky_dim(p), 1.0f) << frame;
  EXPECT_FLOAT_EQ(sky_dim(p), 1.0f);  // baseline taken
  palette(0x2108);
  EXPECT_FLOAT_EQ(sky_dim(p), 0.5f);
  palette(0);
  EXPECT_FLOAT_EQ(sky_dim(p), 1.0f);  // a black bank
  // Brighter for 119 frames: not yet the baseline; the 120th makes it one.
  palette(0x6318);  // 72
  for (int frame = 0; frame < 119; ++frame) sky_dim(p);
  palette(0x4210);
  EXPECT_FLOAT_EQ(sky_dim(p), 1.0f);
  palette(0x6318);
  for (int frame = 0; frame < 120; ++frame) sky_dim(p);
  palette(0x4210);
  EXPECT_NEAR(sky_dim(p), 48.0f / 72.0f, 1e-6);
  // While the game brightens, no baseline rises.
  p.map_id = 6;
  for (int frame = 0; frame < 9; ++frame) sky_dim(p);
  p.fade_white = 0.5f;
  palette(0x6318);
  for (int frame = 0; frame < 200; ++frame) sky_dim(p);
  p.fade_white = 0;
  palette(0x4210);
  EXPECT_FLOAT_EQ(sky_dim(p), 1.0f);
}

// ---- Lists ----

TEST_F(ScenePixelsTest, WaterMaskSpritesAndModelHeights) {
  const int w = 4, h = 1;
  g_tags_on = true;
  g_tags[kCellIndex(2, 2)] = 1;
  g_layer_cell = {static_cast<int16_t>(kCellIndex(2, 2)), static_cast<int16_t>(kCellIndex(2, 2)),
                  static_cast<int16_t>(kCellIndex(5, 5)), -1};
  g_layer_surface.assign(4, 1);
  g_layer_sprite = {0, 1, 0, 0};
  std::vector<uint8_t> layers = {0x01, 0x14, 0x00, 0x00};
  g_pixel_layers = layers.data();
  std::vector<uint8_t> codes = {1, 4, 0, 0};
  ScenePixels p{};
  set_scene_pixels_defaults(p);
  p.w = w;
  p.h = h;
  set_map(9);
  g_layer_model = {0, 0, 0, 1};
  g_layer_y = {0, 0, 0, 32};
  scene_pixels_detail::make_water_mask(p, codes.data());
  ASSERT_NE(p.water_mask, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(p.water_mask, p.water_mask + 4), (std::vector<uint8_t>{1, 1, 2, 1}));
  g_layer_y[3] = 31;
  scene_pixels_detail::make_water_mask(p, codes.data());
  EXPECT_EQ(p.water_mask[3], 0);
  g_tags_on = false;  // no water cell at all
  scene_pixels_detail::make_water_mask(p, codes.data());
  EXPECT_EQ(p.water_mask, nullptr);
}

TEST_F(ScenePixelsTest, WaterFrameTopSwitchLeavesSpritesOut) {
  RUN_IN_CHILD("*WaterFrameTopSwitchLeavesSpritesOut", {"ZAN_WATER_FRAME_TOP", ""});
  g_tags_on = true;
  g_tags[kCellIndex(2, 2)] = 1;
  g_layer_cell = {static_cast<int16_t>(kCellIndex(2, 2)), static_cast<int16_t>(kCellIndex(2, 2))};
  g_layer_surface.assign(2, 1);
  g_layer_sprite = {0, 1};
  std::vector<uint8_t> layers = {0x01, 0x14};
  g_pixel_layers = layers.data();
  std::vector<uint8_t> codes = {1, 4};
  ScenePixels p{};
  p.w = 2;
  p.h = 1;
  scene_pixels_detail::make_water_mask(p, codes.data());
  ASSERT_NE(p.water_mask, nullptr);
  EXPECT_EQ(p.water_mask[0], 1);
  EXPECT_EQ(p.water_mask[1], 0);
}

TEST_F(ScenePixelsTest, IceStreakScanWindow) {
  const int w = 240, h = 160;
  std::vector<uint8_t>& e = g_frame_capture.blocks[0];
  const int x = 50, y = 40;
  struct Case {
    int below;  // rows below the base row (y - 4) where the ice is
    int streaks;
  };
  for (const Case k : {Case{15, 0}, Case{16, 9}, Case{63, 9}, Case{64, 0}}) {
    SCOPED_TRACE(k.below);
    scene_pixels_detail::ice_streaks_reset();
    std::fill(e.begin() + rel::kWeatherDropsEwram, e.begin() + rel::kWeatherDropsEwram + 200, 0);
    e[rel::kWeatherDropsEwram + 20 * 2] = 1;
    e[rel::kWeatherDropsEwram + 20 * 2 + 5] = x;
    e[rel::kWeatherDropsEwram + 20 * 2 + 7] = y;
    g_ice_mask.assign(w * h, 0);
    g_ice_mask[static_cast<size_t>(y - 4 + k.below) * w + x] = 1;
    ScenePixels p{};
    p.w = w;
    p.h = h;
    p.ice_mask = g_ice_mask.data();
    scene_pixels_detail::make_ice_streaks(p);
    ASSERT_EQ(p.ice_streak_count, k.streaks);
    if (k.streaks) {
      const uint32_t phase = (((static_cast<uint32_t>(x - 4) * 40503u) ^ (2u * 0x9E3779B1u)) >> 7) % 9u;
      EXPECT_EQ(p.ice_streaks[0].x, x - 4);
      EXPECT_EQ(p.ice_streaks[0].top, y - 4);
      EXPECT_EQ(p.ice_streaks[0].bottom, k.below + (y - 4) + static_cast<int>(phase));
      EXPECT_EQ(p.ice_streaks[1].x, x - 4 - 240);  // the first wrap offset
      EXPECT_EQ(p.ice_streaks[1].top, y - 4 + 80);
    }
  }
}

TEST_F(ScenePixelsTest, FarBackdropEdgeFadeCopy) {
  g_far_map = 93;
  set_map(93);
  g_layer_model = {3, 3, 3, 0};
  g_edge_fade_mask = {85, 86, 20, 20};
  g_edge_fade_on = true;
  ScenePixels p{};
  set_scene_pixels_defaults(p);
  p.w = 4;
  p.h = 1;
  p.edge_fade = g_edge_fade_mask.data();
  scene_pixels_detail::make_far_backdrop(p);
  ASSERT_NE(p.far_mask, nullptr);
  EXPECT_FLOAT_EQ(p.far_share, 0.6f);
  EXPECT_EQ(std::vector<uint8_t>(p.edge_fade, p.edge_fade + 4), (std::vector<uint8_t>{255, 255, 60, 20}));
  EXPECT_EQ(g_edge_fade_mask[2], 20);  // the map look's own mask untouched
  set_map(92);
  ScenePixels q{};
  set_scene_pixels_defaults(q);
  q.w = 4;
  q.h = 1;
  scene_pixels_detail::make_far_backdrop(q);
  EXPECT_EQ(q.far_mask, nullptr);
  EXPECT_FLOAT_EQ(q.far_share, 1.0f);
}

TEST_F(ScenePixelsTest, ModelRecolourOnlyOnItsMap) {
  g_layer_model = {1, 1, 1, 1};
  g_layer_model_code = {1, 3, 7, 0};
  ScenePixels p{};
  p.w = 4;
  p.h = 1;
  set_map(63);
  scene_pixels_detail::make_model_recolour(p);
  EXPECT_EQ(p.recolour_mask, nullptr);
  EXPECT_EQ(p.recolour_pairs, nullptr);
  EXPECT_EQ(p.recolour_count, 0u);
  set_map(64);
  scene_pixels_detail::make_model_recolour(p);
  ASSERT_NE(p.recolour_mask, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(p.recolour_mask, p.recolour_mask + 4), (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(p.recolour_count, 12u);
  EXPECT_EQ(p.recolour_pairs[0], 0xADDEBD);
  EXPECT_EQ(p.recolour_pairs[23], 0x60977B);
}

TEST_F(ScenePixelsTest, UnderPatchesAndPixelLayers) {
  FrameCapture& c = g_frame_capture;
  c.under_valid = 1;
  c.under.assign(4 * 3, 0);
  std::vector<uint8_t> layers = {0x24, 0x24, 0x02, 0x00};
  g_pixel_layers = layers.data();
  ScenePixels p{};
  p.w = 4;
  p.h = 1;
  scene_pixels_detail::make_under_patches(p);
  EXPECT_EQ(p.under, c.under.data());
  EXPECT_EQ(p.pixel_layers, layers.data());
  g_model_behind_colours = {{1, 9, 8, 7, 0}, {4, 1, 1, 1, 0}};  // the second lies past the frame
  scene_pixels_detail::make_under_patches(p);
  ASSERT_NE(p.under, c.under.data());
  EXPECT_EQ(p.under[3], 9);
  EXPECT_EQ(p.under[5], 7);
  EXPECT_EQ(std::vector<uint8_t>(p.pixel_layers, p.pixel_layers + 4), (std::vector<uint8_t>{0x24, 0x14, 0x02, 0x00}));
  g_model_behind_colours.clear();
  c.under_valid = 0;
  scene_pixels_detail::make_under_patches(p);
  EXPECT_EQ(p.under, nullptr);
  EXPECT_EQ(p.pixel_layers, nullptr);
}

// ---- The sunset's palette, captured and eased on screen ----

// Map 102's sunset through the capture's own steps: while it runs, the
// frame offers its palette to the warp's palette lag, which shows a palette
// change as a fade over the frames that follow.
TEST_F(ScenePixelsTest, SunsetPaletteEasesOverSuccessiveFrames) {
  set_map(102);
  FrameCapture& c = g_frame_capture;
  CaptureSource source{};
  source.ewram = c.blocks[0].data();
  source.frame = 500;
  constexpr int W = 240, H = 160;
  std::vector<uint8_t> rgb;
  // One presented frame whose picture shows palette colour 1 everywhere.
  auto frame = [&](uint16_t colour) {
    set_bg_colour(1, colour);
    capture_weather(c, source);
    capture_storm(c);
    capture_sunset(c, source);
    ++source.frame;
    rgb.assign(3 * W * H, 0);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
      rgb[3 * i] = static_cast<uint8_t>((colour & 31) << 3);
      rgb[3 * i + 1] = static_cast<uint8_t>((colour >> 5 & 31) << 3);
      rgb[3 * i + 2] = static_cast<uint8_t>((colour >> 10 & 31) << 3);
    }
    EXPECT_TRUE(fill(W, H, rgb.data()));
    palette_lag(p_, codes_.data(), rgb.data(), rgb.size() / 3);
  };
  const uint16_t red = 0x001F, blue = 0x7C00;
  frame(red);  // the first capture of the map starts the sunset: amount 0
  EXPECT_EQ(c.palette_lag, 0);
  EXPECT_EQ(p_.lag_palette, nullptr);
  frame(red);  // under way: the palette is offered, kept as it stands
  ASSERT_EQ(c.sunset_recent, 1);
  EXPECT_EQ(c.palette_lag, 1);
  EXPECT_EQ(p_.lag_palette, c.blocks[4].data());
  EXPECT_EQ(p_.sunset_step, 0) << "the sunset has not ended";
  EXPECT_EQ(rgb[0], 248);

  // The game switches colour 1 to blue: the picture fades toward it.
  int last_red = 256, last_blue = -1;
  for (int k = 1; k <= 30; ++k) {
    frame(blue);
    SCOPED_TRACE(k);
    const int r = rgb[0], b = rgb[2];
    ASSERT_LT(r, last_red);
    ASSERT_GE(b, last_blue);
    ASSERT_GT(r, b) << "still nearer red than blue after a few frames";
    last_red = r, last_blue = b;
  }
  // 30 steps of 1/90 from 31 toward 0: 31 (89/90)^30 of red is left.
  EXPECT_EQ(last_red, static_cast<int>(std::lround(255.0 * 31.0 * std::pow(89.0 / 90.0, 30) / 31.0)));

  // Once the sunset has run its course the record says so.
  for (int k = 0; k < 955; ++k) {
    capture_weather(c, source);
    capture_storm(c);
    capture_sunset(c, source);
    ++source.frame;
  }
  ASSERT_EQ(c.sunset_amount, 1.0f);
  EXPECT_TRUE(fill(W, H, rgb.data()));
  EXPECT_EQ(p_.sunset_step, 1);
}

}  // namespace scene_pixels_test
