// The tile-edit stores and their lock, shared by the tables, the editor and
// the edit panel. Nothing outside src/zan/settings includes this.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "zan/settings/tile_edit.h"

namespace zan {

using TileEditHeights = std::array<int32_t, kTileEditGridCells>;
using TileEditBytes = std::array<uint8_t, kTileEditGridCells>;

struct TileEditStores {
  std::map<int, std::unique_ptr<TileEditHeights>> heights;
  std::map<int, std::unique_ptr<TileEditBytes>> shapes;
  std::map<int, std::unique_ptr<TileEditBytes>> water;
  std::map<int, std::vector<TileEditRoof>> roofs;
  std::map<int, std::vector<TileEditBox>> boxes;
  std::map<int, TileEditSun> suns;
  std::set<int> indoor;
};

// Lines taken of each counted kind.
struct TileEditCounts {
  int heights = 0, types = 0, roofs = 0, boxes = 0, suns = 0, water = 0;
};

// Parses table text into the stores (added to what they hold).
TileEditCounts tile_edit_parse(const char* text, size_t size, TileEditStores& stores);

// A map's grids, made on the first write (heights -1, shapes and tags 0).
TileEditHeights& tile_edit_heights_grid(TileEditStores& stores, int map);
TileEditBytes& tile_edit_shapes_grid(TileEditStores& stores, int map);
TileEditBytes& tile_edit_water_grid(TileEditStores& stores, int map);

// The module's stores and their one lock (plain, not recursive: nothing that
// holds it may call a query).
TileEditStores& tile_edit_stores();
std::mutex& tile_edit_lock();
// Loads the built-in table once; the caller holds the lock.
void tile_edit_load();

// Lookups for code that holds the lock: the position of the first roof or
// box at the cell, -1 when none or the index is negative.
int tile_edit_roof_at(int map, int index);
int tile_edit_box_at(int map, int index);

// The editor's state: single atomics, no lock of their own.
struct TileEditState {
  std::atomic<int32_t> cursor_map{0};
  std::atomic<int32_t> cursor_cell{-1};
  std::atomic<int32_t> brush_height{0};
  std::atomic<bool> box_editing{false};
  std::atomic<int32_t> box_field{0};
  std::atomic<int32_t> roof_field{0};
  std::atomic<int32_t> cell_field{0};
  std::atomic<int32_t> roof_corner{-1};
  std::atomic<int32_t> roof_corner_map{0};
  std::atomic<int32_t> picked_cell{-1};
  std::atomic<int32_t> pick_cursor{-2};
  std::atomic<bool> sun_tab{false};
  std::atomic<bool> water_tab{false};
  std::atomic<int32_t> water_brush{1};
};

}  // namespace zan
