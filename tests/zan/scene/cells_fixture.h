// The cell fixture: a captured EWRAM with the game's 32 x 32 cell table, a
// cartridge image made here (a terrain-record table and the records' mark
// bytes), and recording doubles for the tile editor's tables and the model
// light grid (put in their query tables for the whole test program).
// Include it from one source of a test program only: it defines the doubles.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "../capture/scene_fixture.h"
#include "runtime/scoped_calls.h"
#include "zan/lift/model_light_grid.h"
#include "zan/release.h"
#include "zan/scene/cells.h"
#include "zan/scene/scene_build.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/tile_edit.h"

namespace cells_test {

// What the doubles answer, per map.
inline std::map<int, std::vector<int32_t>> g_editor_heights;
inline std::map<int, std::vector<uint8_t>> g_water_tags;
inline std::map<int, std::vector<zan::TileEditCellShape>> g_cell_shapes;
inline int g_light_grid_map = -1;
inline const zan::ModelLightGrid* const kFakeLightGrid = reinterpret_cast<const zan::ModelLightGrid*>(&g_light_grid_map);

inline bool editor_heights(int map, int32_t* out) {
  auto it = g_editor_heights.find(map);
  if (it == g_editor_heights.end()) return false;
  std::memcpy(out, it->second.data(), sizeof(int32_t) * zan::kTileEditGridCells);
  return true;
}
inline bool water_tags(int map, uint8_t* out) {
  auto it = g_water_tags.find(map);
  if (it == g_water_tags.end()) {
    std::memset(out, 0, zan::kTileEditGridCells);
    return false;
  }
  std::memcpy(out, it->second.data(), zan::kTileEditGridCells);
  return true;
}
inline std::vector<zan::TileEditCellShape> cell_shapes(int map) {
  auto it = g_cell_shapes.find(map);
  return it == g_cell_shapes.end() ? std::vector<zan::TileEditCellShape>{} : it->second;
}
inline const zan::ModelLightGrid* light_grid(int map) { return map == g_light_grid_map ? kFakeLightGrid : nullptr; }

inline const ScopedCalls<zan::TileEditQueries> g_tile_edit_doubles{zan::tile_edit_queries(), [] {
  zan::TileEditQueries q = zan::tile_edit_queries();
  q.drawn_heights = editor_heights;
  q.water_tags = water_tags;
  q.cell_shapes = cell_shapes;
  return q;
}()};
inline const ScopedCalls<zan::ModelLightGridCalls> g_light_grid_double{zan::model_light_grid_calls(),
                                                                       {.grid = light_grid}};

constexpr uint32_t kTerrainTable = 0x08100000;
inline int grid(int x, int z) { return (z + 32) * 96 + (x + 32); }

#define CELLS_RUN_IN_CHILD(filter, ...)                            \
  if (!scene_test::in_child()) {                                   \
    const auto run = scene_test::run_child(filter, {__VA_ARGS__}); \
    EXPECT_EQ(run.status, 0) << run.output;                        \
    return;                                                        \
  }

class CellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::reset_scene_state();
    g_editor_heights.clear();
    g_water_tags.clear();
    g_cell_shapes.clear();
    g_light_grid_map = -1;
    zan::settings_set_feature_flag(zan::FeatureFlag::water, false);
    zan::FrameCapture& c = zan::g_frame_capture;
    c.blocks[0].assign(0x40000, 0);
    c.valid = 1;
    // Room for the mark bytes of records 0..127.
    rom_.assign(zan::rel::kTerrainRecordMarkOffset + 32 * 128, 0);
    for (int t = 0; t < 256; ++t) tile_record(t, t);
    attach_rom(true);
    std::memcpy(&c.blocks[0][zan::rel::kTerrainTableEwram], &kTerrainTable, 4);
    build_ = std::make_unique<zan::zan_focus_detail::SceneBuild>();
  }
  void TearDown() override { scene_test::reset_scene_state(); }

  void attach_rom(bool on) {
    zan::g_frame_capture.rom = on ? rom_.data() : nullptr;
    zan::g_frame_capture.rom_size = on ? rom_.size() : 0;
  }
  // Tile byte t names terrain record r.
  void tile_record(int t, int r) {
    const uint32_t at = kTerrainTable - 0x08000000 + 2 * t;
    rom_[at] = static_cast<uint8_t>(r);
    rom_[at + 1] = static_cast<uint8_t>(r >> 8);
  }
  void mark_record(int r, uint8_t mark = 0x7F) { rom_[zan::rel::kTerrainRecordMarkOffset + 32 * r] = mark; }
  // A map cell of the game's table.
  void cell(int x, int z, int tile, int height, bool walkable) {
    uint8_t* p = &zan::g_frame_capture.blocks[0][zan::rel::kMapCellTableOffset + (z * 32 + x) * 4];
    p[0] = static_cast<uint8_t>(tile);
    p[1] = static_cast<uint8_t>(height);
    p[2] = walkable ? 0x80 : 0x00;
  }
  // A fresh build of the map's cells.
  zan::zan_focus_detail::SceneBuild& setup(int map, bool byte_props = false) {
    build_ = std::make_unique<zan::zan_focus_detail::SceneBuild>();
    zan::zan_focus_detail::SceneBuild& b = *build_;
    b.capture = &zan::g_frame_capture;
    b.ewram = zan::g_frame_capture.blocks[0].data();
    b.map_id = map;
    b.byte_props = byte_props;
    scene_test::set16(zan::g_frame_capture.blocks[0].data(), zan::rel::kMapNumberEwram, static_cast<uint16_t>(map));
    b.setup_cells();
    return b;
  }
  int extra(int x, int z) const { return build_->extra_heights[grid(x, z)]; }

  std::vector<uint8_t> rom_;
  std::unique_ptr<zan::zan_focus_detail::SceneBuild> build_;
};

}  // namespace cells_test
