// The stage "setup.cells": the map's cells and terrain records read from the
// capture, with the built-in drawn cells, the tile editor's heights, water,
// map floors and rounded blocks laid over them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "runtime/env.h"
#include "zan/lift/model_light_grid.h"
#include "zan/release.h"
#include "zan/scene/cells.h"
#include "zan/scene/scene_build.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/tile_edit.h"

namespace zan {

// Prepares the per-cell state that the cell queries and later passes read for one build.
// setup_cells resets the record and prop caches, marks cells by record id, then layers drawn
// heights in a fixed order: built-in rows, editor heights, water, map floors. Rounded blocks
// follow, and last the ground-height memo is emptied and its samplers are bound to the build. The
// grids belong to the building thread and are reused, so each build must refill them; the heights
// and blocks are also folded into cells_key. Each row here is a map and the floor height for its
// bare cells.
const MapFloorRow kMapFloors[] = {{63, 1}, {64, 1}};
static_assert(std::size(kMapFloors) == 2);

// Columns are map, x0, z0, x1, z1, a 32 shared with the editor's shapes, sides and cornice. Both
// corners are inclusive: the first row covers cells (13, 2) and (14, 2) with a three-sided block.
const RoundBlock kRoundBlocks[] = {
    {55, 13, 2, 14, 2, 32, 3, 40}, {55, 18, 2, 19, 2, 32, 3, 40}, {55, 6, 1, 7, 1, 32, 3, 40},
    {55, 2, 2, 2, 3, 32, 6, 40},   {55, 2, 13, 2, 14, 32, 6, 40}, {55, 1, 6, 2, 10, 32, 6, 0},
    {55, 6, 6, 6, 10, 32, 6, 0},
};
static_assert(std::size(kRoundBlocks) == 7);

// {map, record, x0, z0, x1, z1, height, a, b, c, d}; on one map no two rows
// share a cell.
const DrawnCellRow kDrawnCells[] = {
    {55, 77, 7, 6, 9, 10, 7, 0, 0, 0, 0},
    {21, -1, 5, 2, 8, 2, 2, 0, 0, 0, 0},
    {21, -1, 6, 1, 7, 1, 2, 0, 0, 0, 0},
    {23, -1, 5, 2, 8, 2, 2, 0, 0, 0, 0},
    {23, -1, 6, 1, 7, 1, 2, 0, 0, 0, 0},
    {24, -1, 5, 2, 8, 2, 2, 0, 0, 0, 0},
    {24, -1, 6, 1, 7, 1, 2, 0, 0, 0, 0},
    {22, -1, 5, 2, 8, 2, 3, 0, 0, 0, 0},
    {22, -1, 6, 1, 7, 1, 3, 0, 0, 0, 0},
    {25, -1, 5, 2, 8, 2, 3, 0, 0, 0, 0},
    {25, -1, 6, 1, 7, 1, 3, 0, 0, 0, 0},
    {114, -1, 5, 2, 8, 2, 3, 0, 0, 0, 0},
    {114, -1, 6, 1, 7, 1, 3, 0, 0, 0, 0},
    {97, -1, 14, 12, 14, 14, 3, 0, 0, 0, 0},
    {97, -1, 14, 15, 14, 18, 1, 0, 0, 0, 0},
    {97, -1, 15, 17, 15, 18, 1, 0, 0, 0, 0},
    {97, -1, 16, 18, 16, 18, 1, 0, 0, 0, 0},
    {67, -1, 2, 3, 2, 4, 6, 0, 0, 0, 0},
    {67, -1, -1, 3, -1, 4, 6, 0, 0, 0, 0},
    {67, -1, 2, 5, 2, 5, 18, 0, 0, 0, 0},
    {90, -1, -12, -20, 30, 22, 0, 0, 0, 0, 0},
    {73, -1, 6, 6, 10, 6, 5, 0, 0, 0, 0},
    {73, -1, 6, 8, 6, 8, 5, 0, 0, 0, 0},
    {75, -1, 3, 3, 3, 3, 3, 0, 0, 0, 0},
    {75, -1, 4, 11, 4, 11, 3, 0, 0, 0, 0},
    {75, -1, 3, 6, 3, 6, 2, 0, 0, 0, 0},
    {75, -1, 9, 8, 9, 8, 2, 0, 0, 0, 0},
    {75, -1, 2, 8, 2, 8, 2, 0, 0, 0, 0},
    {75, -1, 6, 2, 6, 2, 2, 0, 0, 0, 0},
    {75, -1, 5, 1, 5, 1, 6, 0, 0, 0, 0},
    {75, -1, 10, 3, 10, 3, 4, 0, 0, 0, 0},
    {75, -1, 1, 5, 1, 5, 4, 0, 0, 0, 0},
    {84, -1, 7, 12, 7, 12, 4, 0, 0, 0, 0},
    {84, -1, 8, 9, 8, 9, 4, 0, 0, 0, 0},
    {84, -1, 11, 5, 11, 5, 4, 0, 0, 0, 0},
    {84, -1, 9, 1, 9, 1, 5, 0, 0, 0, 0},
    {84, -1, 15, 0, 15, 0, 5, 0, 0, 0, 0},
    {84, -1, 11, 9, 11, 9, 3, 0, 0, 0, 0},
    {84, -1, 12, 13, 12, 13, 3, 0, 0, 0, 0},
    {84, -1, 13, 3, 13, 3, 3, 0, 0, 0, 0},
    {84, -1, 15, 11, 15, 11, 2, 0, 0, 0, 0},
    {84, -1, 19, 8, 19, 8, 2, 0, 0, 0, 0},
    {76, -1, 1, 3, 1, 3, 17, 0, 0, 0, 0},
    {76, -1, 1, 5, 1, 7, 17, 0, 0, 0, 0},
    {76, -1, 3, 3, 4, 3, 1, 0, 0, 0, 0},
    {37, -1, 5, 6, 5, 6, 21, 8, 22, 12, 0},
    {37, -1, 5, 8, 5, 8, 21, 8, 22, 12, 0},
    {37, -1, 5, 10, 5, 10, 21, 8, 22, 12, 0},
    {37, -1, 5, 12, 5, 12, 21, 8, 22, 12, 0},
    {37, -1, 5, 14, 5, 14, 21, 8, 22, 12, 0},
    {38, -1, 5, 6, 5, 6, 21, 8, 22, 12, 0},
    {38, -1, 5, 8, 5, 8, 21, 8, 22, 12, 0},
    {38, -1, 5, 10, 5, 10, 21, 8, 22, 12, 0},
    {38, -1, 5, 12, 5, 12, 21, 8, 22, 12, 0},
    {38, -1, 5, 14, 5, 14, 21, 8, 22, 12, 0},
    {37, -1, 0, 7, 0, 7, 30, 8, 22, 12, 0},
    {37, -1, 0, 13, 0, 13, 30, 8, 22, 12, 0},
    {37, -1, 1, 10, 1, 10, 30, 8, 22, 12, 0},
    {37, -1, 1, 16, 1, 16, 30, 8, 22, 12, 0},
    {37, -1, 2, 3, 2, 3, 30, 8, 22, 12, 0},
    {38, -1, 0, 7, 0, 7, 30, 8, 22, 12, 0},
    {38, -1, 0, 13, 0, 13, 30, 8, 22, 12, 0},
    {38, -1, 1, 10, 1, 10, 30, 8, 22, 12, 0},
    {38, -1, 1, 16, 1, 16, 30, 8, 22, 12, 0},
    {38, -1, 2, 3, 2, 3, 30, 8, 22, 12, 0},
    {37, -1, 6, 17, 6, 17, 15, 8, 22, 12, 0},
    {38, -1, 6, 17, 6, 17, 15, 8, 22, 12, 0},
    {9, -1, 1, 1, 1, 1, 18, 0, 22, 12, 0},
    {9, -1, 1, 3, 1, 3, 18, 0, 22, 12, 0},
    {9, -1, 1, 4, 1, 4, 18, 0, 22, 12, 0},
    {9, -1, 1, 6, 1, 6, 18, 0, 22, 12, 0},
    {9, -1, 1, 7, 1, 7, 18, 0, 22, 12, 0},
    {9, -1, 1, 9, 1, 9, 18, 0, 22, 12, 0},
    {9, -1, 5, 3, 5, 3, 12, 0, 22, 12, 0},
    {9, -1, 5, 5, 5, 5, 12, 0, 22, 12, 0},
    {9, -1, 5, 7, 5, 7, 12, 0, 22, 12, 0},
    {9, -1, 3, 8, 3, 8, 12, 0, 22, 12, 1},
    {9, -1, 4, 8, 4, 8, 12, 0, 22, 12, 1},
    {56, -1, 7, 1, 7, 1, 17, 0, 0, 0, 0},
    {56, -1, 9, 1, 9, 1, 17, 0, 0, 0, 0},
    {56, -1, 2, 9, 2, 9, 13, 0, 0, 0, 0},
    {56, -1, 2, 13, 2, 13, 10, 0, 0, 0, 0},
    {56, -1, 2, 17, 2, 17, 7, 0, 0, 0, 0},
    {36, -1, 5, 0, 5, 0, 27, 8, 22, 12, 1},
    {36, -1, 7, 0, 7, 0, 27, 8, 22, 12, 1},
    {36, -1, 11, 1, 11, 1, 27, 8, 22, 12, 1},
    {36, -1, 13, 1, 13, 1, 27, 8, 22, 12, 1},
    {36, -1, 4, 4, 4, 4, 23, 8, 22, 12, 1},
    {36, -1, 6, 4, 6, 4, 23, 8, 22, 12, 1},
    {36, -1, 9, 5, 9, 5, 21, 8, 22, 12, 1},
    {36, -1, 1, 5, 1, 5, 21, 8, 22, 12, 1},
    {36, -1, 1, 1, 1, 1, 28, 8, 22, 12, 1},
    {36, -1, 3, 7, 3, 7, 11, 8, 22, 12, 0},
    {36, -1, 3, 8, 3, 8, 11, 8, 22, 12, 0},
    {81, -1, 3, 1, 3, 1, 17, 0, 0, 0, 0},
    {81, -1, 5, 1, 7, 1, 17, 0, 0, 0, 0},
    {82, -1, 3, 1, 3, 1, 17, 0, 0, 0, 0},
    {82, -1, 5, 1, 7, 1, 17, 0, 0, 0, 0},
    {79, -1, 0, 1, 0, 11, 5, 0, 0, 0, 0},
    {68, -1, 2, 1, 7, 1, 18, 0, 0, 0, 0},
    {68, -1, 2, 5, 2, 5, 18, 0, 0, 0, 0},
    {68, -1, 2, 2, 2, 2, 6, 0, 0, 0, 0},
    {68, -1, 2, 3, 2, 4, 6, 0, 0, 0, 0},
    {68, -1, -1, 3, -1, 4, 6, 0, 0, 0, 0},
    {68, -1, 3, 2, 4, 2, 5, 0, 0, 0, 0},
    {65, -1, 1, -1, 8, -1, 1, 0, 0, 0, 0},
    {65, -1, 1, 0, 8, 2, 1, 0, 0, 0, 0},
    {65, -1, 2, 3, 8, 4, 1, 0, 0, 0, 0},
    {66, -1, 1, -1, 8, -1, 1, 0, 0, 0, 0},
    {66, -1, 1, 0, 8, 2, 1, 0, 0, 0, 0},
    {66, -1, 2, 3, 8, 4, 1, 0, 0, 0, 0},
};
static_assert(std::size(kDrawnCells) == 111);

namespace cells_detail {

// Only a missing text gives the default 12. atoi turns text without a leading number into 0, and
// negative numbers are raised to 0.
int cornice_from(const char* text) {
  if (!text) return 12;
  return std::max(std::atoi(text), 0);
}
// Turns off more than the built-in rows: editor heights, water floors, map floors and rounded
// blocks all depend on it. The answer is kept from the first call, so a later change of the
// environment has no effect.
bool drawn_heights_off() {
  static const bool off = env_switch("ZAN_PERSP_NO_DRAWN_HEIGHTS", EnvSwitch::OnUnlessLeadingZero);
  return off;
}
bool map_floors_off() {
  // What counts is whether env_text returns a text, not what the text says.
  static const bool off = env_text("ZAN_NO_MAP_FLOORS") != nullptr;
  return off;
}
bool bg1_props_off() {
  static const bool off = env_text("ZAN_NO_BG1_PROPS") != nullptr;
  return off;
}
int type_cornice() {
  static const int cornice = cornice_from(env_text("ZAN_TYPE_CORNICE"));
  return cornice;
}

}  // namespace cells_detail

namespace {

constexpr int kCells = 96 * 96;
constexpr int32_t kUnsampled = static_cast<int32_t>(0x80000000u);

int grid_index(int x, int z) { return (z + 32) * 96 + (x + 32); }
bool in_map(int x, int z) { return x >= 0 && x <= 31 && z >= 0 && z <= 31; }

// The building thread's grids, kept between frames.
struct CellScratch {
  // The build's grid pointers point into these vectors, so they last no longer than this thread,
  // and its next setup_cells overwrites what they show.
  std::vector<int32_t> extra, slit_offset, slit_end, slit_start, slit_flag, round_ids, ground_memo, editor;
  std::vector<uint8_t> water;
};
thread_local CellScratch t_scratch;

// Grows the grid once and never shrinks it, so the pointer stays good across builds. Old contents
// remain; the caller has to fill the grid or know that it was filled.
int32_t* sized(std::vector<int32_t>& grid) {
  if (grid.size() < kCells) grid.resize(kCells);
  return grid.data();
}

// The result depends on the order of the values, and the + 1 makes zeros count too: mixing 0 into
// key 0 gives 1, and mixing 0 in again gives 16777620.
uint32_t mix_key(uint32_t key, uint32_t value) { return (value ^ key) * 16777619u + 1u; }

}  // namespace

namespace zan_focus_detail {

void SceneBuild::setup_cells() {
  // 1. The image and the map's terrain-record table.
  rom = capture ? capture->rom : nullptr;
  rom_size = capture ? capture->rom_size : 0;
  terrain_table = 0;
  // Copied bytewise, so the offset needs no alignment. Without EWRAM the address stays 0, which
  // record_id turns into -1 for each tile byte.
  if (ewram) std::memcpy(&terrain_table, ewram + rel::kTerrainTableEwram, 4);
  // Must come after the ROM and table are set and before the first record_id call below, or ids
  // cached from an earlier build would be used for this map.
  for (int32_t& id : record_ids) id = kUnsampled;

  // 2. The cell marks of the game's own cells.
  g_cell_prop_flag.fill(0);
  g_cell_anchor_mark.fill(0);
  const uint8_t* cells = ewram ? ewram + rel::kMapCellTableOffset : nullptr;
  if (cells) {
    for (int z = 0; z < 32; ++z) {
      for (int x = 0; x < 32; ++x) {
        const int32_t id = record_id(cells[(z * 32 + x) * 4]);
        const int k = grid_index(x, z);
        // These lists are separate from the prop classes in the cell queries: record 33 is a
        // cut-out there but gets no mark here, and 56 and 57 get the anchor mark instead of the
        // prop flag.
        switch (id) {
          case 30: case 31: case 32: case 40: case 41: case 42: case 45: case 47: case 55:
            g_cell_prop_flag[k] = 1;
            break;
          case 56: case 57:
            g_cell_anchor_mark[k] = 1;
            break;
          default:
            break;
        }
      }
    }
  }

  // 3-5. Classes, the BG1 rule, the drawn marks.
  std::fill(std::begin(prop_kinds), std::end(prop_kinds), int8_t{-128});
  // The sign test has to come first: a negative map_id would become a huge number in the cast to
  // unsigned.
  bg1_props = map_id >= 0 && !cells_detail::bg1_props_off() &&
              map_setting(MapSettingKey::bg1_props, static_cast<unsigned>(map_id));
  std::fill(std::begin(drawn_kinds), std::end(drawn_kinds), int8_t{-1});

  // 6. The drawn-cell grids.
  CellScratch& scratch = t_scratch;
  extra_heights = sized(scratch.extra);
  slit_offset = sized(scratch.slit_offset);
  slit_end = sized(scratch.slit_end);
  slit_start = sized(scratch.slit_start);
  slit_flag = sized(scratch.slit_flag);
  // -1 means no drawn height, which leaves 0 free as a real height; the slit grids use 0 for
  // nothing drawn. The fill is needed even with drawn heights off, because the queries read
  // extra_heights regardless.
  std::fill(extra_heights, extra_heights + kCells, -1);
  for (int32_t* grid : {slit_offset, slit_end, slit_start, slit_flag}) std::fill(grid, grid + kCells, 0);

  const bool drawn_on = !cells_detail::drawn_heights_off();
  // A cell that has no ground of its own: outside the map, or a map cell
  // that is neither walkable nor raised.
  auto bare = [&](int x, int z) {
    // Without captured cells the whole grid counts as bare, so floors can still be laid.
    if (!in_map(x, z) || !cells) return true;
    const uint8_t* cell = cells + (z * 32 + x) * 4;
    return (cell[2] & 0x80) == 0 && cell[1] == 0;
  };
  if (drawn_on) {
    // 7.1 Built-in drawn cells.
    for (const DrawnCellRow& row : kDrawnCells) {
      if (row.map != map_id) continue;
      for (int z = std::max(row.z0, -32); z <= std::min(row.z1, 63); ++z) {
        for (int x = std::max(row.x0, -32); x <= std::min(row.x1, 63); ++x) {
          // A row with a record applies only to map cells that carry it. The first row spans x 7
          // to 9 and z 6 to 10, but of those 15 cells only the ones with record 77 get height 7.
          if (row.record != -1) {
            if (!in_map(x, z) || !cells || record_id(cells[(z * 32 + x) * 4]) != row.record) continue;
          }
          const int k = grid_index(x, z);
          extra_heights[k] = row.height;
          slit_offset[k] = row.a;
          slit_end[k] = row.b;
          slit_start[k] = row.c;
          slit_flag[k] = row.d;
        }
      }
    }
    // 7.2 The tile editor's drawn heights.
    int32_t* editor = sized(scratch.editor);
    // The scratch grid may still hold another build's heights, so it is read only when the call
    // reports success.
    if (tile_edit_drawn_heights(map_id, editor)) {
      for (int k = 0; k < kCells; ++k) {
        // The editor's height replaces the built-in one, 0 included, while a negative entry leaves
        // it alone. Slit values from a built-in row stay as they are.
        if (editor[k] >= 0) extra_heights[k] = editor[k];
      }
    }
    // 7.3 Water the editor tagged gets a floor at 0 where nothing stands.
    if (feature_flag(FeatureFlag::water)) {
      if (scratch.water.size() < kCells) scratch.water.resize(kCells);
      uint8_t* tags = scratch.water.data();
      if (tile_edit_water_tags(map_id, tags)) {
        for (int k = 0; k < kCells; ++k) {
          // k is turned back into x and z, the inverse of grid_index: 3104 % 96 - 32 = 0 and 3104
          // / 96 - 32 = 0. Cells that already have a drawn height or ground of their own are left
          // alone.
          if ((tags[k] == 1 || tags[k] == 3) && extra_heights[k] == -1 && bare(k % 96 - 32, k / 96 - 32)) {
            extra_heights[k] = 0;
          }
        }
      }
    }
    // 7.4 Map floors.
    if (!cells_detail::map_floors_off()) {
      for (const MapFloorRow& floor : kMapFloors) {
        if (floor.map != map_id) continue;
        for (int k = 0; k < kCells; ++k) {
          // Runs after the water step on purpose of order: a water cell already set to 0 is no
          // longer -1, so a floor of height 1 does not cover it.
          if (extra_heights[k] == -1 && bare(k % 96 - 32, k / 96 - 32)) extra_heights[k] = floor.height;
        }
      }
    }
    // 7.5 Cell key; 7.6 bounds widened by drawn cells off the map.
    uint32_t key = cells_key;
    for (int k = 0; k < kCells; ++k) {
      const int32_t v = extra_heights[k];
      if (v < 0) continue;
      // The cell index sits above the low eight bits, so heights up to 255 cannot run into it, and
      // moving a height to another cell changes the value mixed in.
      key = mix_key(key, static_cast<uint32_t>(k) << 8 | static_cast<uint32_t>(v));
      const int x = k % 96 - 32, z = k / 96 - 32;
      // Only drawn cells off the map widen the bounds, and only outward, so cell_bounds must hold
      // valid limits before this stage. A drawn cell at x = -1 lowers the first bound to -1 if it
      // was 0.
      if (!in_map(x, z)) {
        cell_bounds[0] = std::min(cell_bounds[0], x);
        cell_bounds[1] = std::min(cell_bounds[1], z);
        cell_bounds[2] = std::max(cell_bounds[2], x);
        cell_bounds[3] = std::max(cell_bounds[3], z);
      }
    }
    cells_key = key;
  }

  // 8. Round blocks.
  round_block_ids = sized(scratch.round_ids);
  // Ids index g_terrain_scratch, with -1 for no block. Both are reset even when drawn heights are
  // off, so no id from an earlier build can point into the emptied list.
  std::fill(round_block_ids, round_block_ids + kCells, -1);
  std::vector<RoundBlock>& blocks = g_terrain_scratch;
  blocks.clear();
  if (drawn_on) {
    for (const RoundBlock& block : kRoundBlocks) {
      if (block.map == map_id) blocks.push_back(block);
    }
    for (const TileEditCellShape& shape : tile_edit_cell_shapes(map_id)) {
      // The shape number indexes kShapeSides just below, so other values must be dropped first.
      if (shape.shape < 1 || shape.shape > 4) continue;
      blocks.push_back(RoundBlock{map_id, shape.column, shape.row, shape.column, shape.row, 32,
                                  kShapeSides[shape.shape], cells_detail::type_cornice()});
    }
    uint32_t key = cells_key;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const RoundBlock& block = blocks[i];
      for (int z = std::max(block.z0, -32); z <= std::min(block.z1, 63); ++z) {
        for (int x = std::max(block.x0, -32); x <= std::min(block.x1, 63); ++x) {
          // Blocks are written in list order, so where an editor shape covers a built-in block's
          // cell, the editor's id stays. The list must keep its order afterwards, or the ids would
          // name other blocks.
          round_block_ids[grid_index(x, z)] = static_cast<int32_t>(i);
        }
      }
      // The offsets keep coordinates down to -32 from going negative. For x0 = 13, z0 = 2 and 3
      // sides this is (93 << 12) + (66 << 4) + 3 = 381987.
      const uint32_t value = (static_cast<uint32_t>(block.x0 + 80) << 12) +
                             (static_cast<uint32_t>(block.z0 + 64) << 4) + static_cast<uint32_t>(block.sides);
      key = mix_key(key, value);
    }
    cells_key = key;
  }

  // 9. The ground-height memo and its two samplers.
  int32_t* memo = sized(scratch.ground_memo);
  // Ground heights depend on the drawn heights, so the memo must start empty in each build; kept
  // entries would answer for the previous cells.
  std::fill(memo, memo + kCells, kUnsampled);
  // Both samplers share one memo and one callback and differ only in their last value. They hold a
  // pointer to this build, so it must stay alive and in place while they are used.
  height_sampler[0] = HeightSampler{memo, &prop_ground_height, this, 0};
  height_sampler[1] = HeightSampler{memo, &prop_ground_height, this, 1};

  // 10. The map's model light grid.
  g_model_light_grid = model_light_grid(map_id);
}

}  // namespace zan_focus_detail

}  // namespace zan
