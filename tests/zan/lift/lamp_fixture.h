// The lamp fixture: a scene build over a captured EWRAM with the game's
// 32 x 32 cell table, a cartridge image with a terrain-record table, unit
// places, scene cell heights and a frame of terrain layers, with doubles
// (put in the lamps' calls) for the song-start counts, the window-room rule
// and the night ship's light. Include it from one source of a program.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/scoped_calls.h"
#include "zan/lift/lamps.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/release.h"
#include "zan/scene/scene_build.h"

namespace lamp_test {

inline uint32_t g_song_counts[1024] = {};
inline bool g_rooms_lit = false;
inline int g_ship_light_map = -1;

inline uint32_t song_count(uint32_t song) { return song < 1024 ? g_song_counts[song] : 0; }
inline bool rooms_lit() { return g_rooms_lit; }
inline bool ship_light(int map) { return map == g_ship_light_map; }
inline const ScopedCalls<zan::LampCalls> g_lamp_doubles{
    zan::lamp_calls(), {.song_start_count = song_count, .window_rooms_lit = rooms_lit, .ship_light_on = ship_light}};

constexpr uint32_t kTerrainTable = 0x08100000;
// Tile bytes of the fixture's cells and the terrain records they name.
constexpr int kPotTile = 1, kFirePotTile = 2, kStatueTile = 3, kPlainTile = 4, kGrassTile = 5;

#define LAMP_RUN_IN_CHILD(filter, ...)                             \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

class LampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    zan::lamp_detail::reset_for_tests();
    std::memset(g_song_counts, 0, sizeof g_song_counts);
    g_rooms_lit = false;
    g_ship_light_map = -1;
    zan::g_model_light_grid = nullptr;
    zan::FrameCapture& c = zan::g_frame_capture;
    c.blocks[0].assign(0x40000, 0);
    c.valid = 1;
    rom_.assign(0x100000 + 512, 0);
    const int records[6] = {0, 76, 79, 86, 70, 1};
    for (int t = 0; t < 6; ++t) {
      rom_[kTerrainTable - 0x08000000 + 2 * t] = static_cast<uint8_t>(records[t]);
      rom_[kTerrainTable - 0x08000000 + 2 * t + 1] = 0;
    }
    for (int i = 0; i < 32 * 32; ++i) cell(i % 32, i / 32, kGrassTile, 0);
    extra_.assign(96 * 96, -1);
    heights_.assign(96 * 96, 0);
    zan::g_use_capture = true;
    fresh(51);
  }
  void TearDown() override {
    zan::g_use_capture = false;
    zan::g_model_light_grid = nullptr;
    zan::lamp_detail::reset_for_tests();
    scene_test::reset_scene_state();
  }

  // A map cell of the game's table, raised (flag bit 7) to `height`.
  void cell(int col, int row, int tile, int height) {
    uint8_t* p = &zan::g_frame_capture.blocks[0][zan::rel::kMapCellTableOffset + (row * 32 + col) * 4];
    p[0] = static_cast<uint8_t>(tile);
    p[1] = static_cast<uint8_t>(height);
    p[2] = 0x80;
  }
  // A new build of the map, glow on, a 240 x 160 frame and no units.
  zan::zan_focus_detail::SceneBuild& fresh(int map, int width = 240, int height = 160) {
    build_ = std::make_unique<zan::zan_focus_detail::SceneBuild>();
    zan::zan_focus_detail::SceneBuild& b = *build_;
    b.capture = &zan::g_frame_capture;
    b.ewram = zan::g_frame_capture.blocks[0].data();
    b.map_id = map;
    b.width = width;
    b.height = height;
    b.rom = rom_.data();
    b.rom_size = rom_.size();
    b.terrain_table = kTerrainTable;
    for (int i = 0; i < 256; ++i) b.record_ids[i] = static_cast<int32_t>(0x80000000u);
    b.extra_heights = extra_.data();
    b.height_grid = heights_.data();
    b.shade_key = 0x1234u;
    b.glow_on = 1;
    b.screen_x = 0;
    b.screen_y = 0;
    b.origin_x = 120;
    b.origin_y = 0;
    zan::g_frame_capture.map_id = map;
    scene_test::set16(zan::g_frame_capture.blocks[0].data(), zan::rel::kMapNumberEwram, static_cast<uint16_t>(map));
    return b;
  }
  void unit(int sprite_byte, int x, int height, int z, bool visible = true) {
    zan::zan_focus_detail::SceneBuild& b = *build_;
    b.units[b.unit_count++] = zan::UnitPlace{x, height, z, 0, 1.0f, -1, sprite_byte, static_cast<uint8_t>(visible)};
  }
  void serial(uint32_t s) { zan::g_frame_capture.serial = s; }
  int height_at(int cx, int cz) const { return heights_[(cz + 32) * 96 + cx + 32]; }
  void set_height(int cx, int cz, int h) { heights_[(cz + 32) * 96 + cx + 32] = h; }

  std::vector<uint8_t> rom_;
  std::vector<int32_t> extra_;
  std::vector<int32_t> heights_;
  std::unique_ptr<zan::zan_focus_detail::SceneBuild> build_;
};

// A lamp with the defaults of a new list entry.
inline zan::SceneLamp plain_lamp(float x, float y, float z, float reach) {
  zan::SceneLamp l{};
  l.x = x;
  l.y = y;
  l.z = z;
  l.reach = reach;
  l.brightness = 1.0f;
  l.power = 1.0f;
  l.cos_inner = l.cos_outer = -2.0f;
  l.shadow_fade = 1.0f;
  return l;
}

}  // namespace lamp_test
