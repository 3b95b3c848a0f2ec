// The per-map scene tables' debug editor: what the frame driver calls of it.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

// Every per-cell table covers columns and rows -32..63 of a map.
constexpr int kTileEditGridSide = 96;
constexpr int kTileEditGridCells = kTileEditGridSide * kTileEditGridSide;

enum CellShape : uint8_t { kShapeSquare = 0, kShapeLeft = 1, kShapeFront = 2, kShapeRight = 3, kShapeBack = 4 };

// Heights of roofs and boxes are in half height units; sizes and shifts in
// eighths of a cell.
struct TileEditRoof {
  int32_t first_column, first_row, last_column, last_row;
  bool axis_x;
  int32_t gables, eave, ridge, shape;
  bool open;
  int32_t shift_x, shift_z;
};

// A map's own sun as the editor stores it.
struct TileEditSun {
  float elevation;  // degrees
  float x, z;       // direction
};

struct TileEditCellShape {
  int32_t column, row, shape;
};

// Queries. A map without data answers as documented per query.
bool tile_edit_drawn_heights(int map, int32_t out[kTileEditGridCells]);
std::vector<TileEditCellShape> tile_edit_cell_shapes(int map);
bool tile_edit_water_tags(int map, uint8_t out[kTileEditGridCells]);

// Sets (replacing) the map's stored sun and logs it.
void tile_edit_set_sun(int map, const TileEditSun* sun);
// Removes the map's stored sun; true (and logged) when there was one.
bool tile_edit_clear_sun(int map);

// Whether the editor's tables mark the map indoor.
bool tile_edit_indoor(int map);

// An empty start-up step.
void tile_edit_install();
// The editor's scripted input, once a frame.
void tile_edit_frame(uint32_t frame);

}  // namespace zan
