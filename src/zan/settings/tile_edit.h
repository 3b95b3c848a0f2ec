// The per-map scene tables (drawn heights, cell shapes, roofs, boxes, suns,
// water tags, indoor maps) and their debug editor. The queries may be called
// from any thread: they take the table lock, load the built-in table on
// first use and copy their answer out.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

// Every per-cell table covers columns and rows -32..63 of a map.
constexpr int kTileEditGridSide = 96;
constexpr int kTileEditGridCells = kTileEditGridSide * kTileEditGridSide;
constexpr int kTileEditGridMin = -32;
constexpr int kTileEditGridMax = 63;

inline int tile_edit_grid_index(int column, int row) {
  return (row + 32) * kTileEditGridSide + (column + 32);
}
inline int tile_edit_grid_column(int index) { return index % kTileEditGridSide - 32; }
inline int tile_edit_grid_row(int index) { return index / kTileEditGridSide - 32; }

enum CellShape : uint8_t { kShapeSquare = 0, kShapeLeft = 1, kShapeFront = 2, kShapeRight = 3, kShapeBack = 4 };
enum WaterTag : uint8_t { kWaterAuto = 0, kWaterWater = 1, kWaterDry = 2, kWaterIce = 3 };
constexpr int kRoofShapeCount = 12;

// Heights of roofs and boxes are in half height units; sizes and shifts in
// eighths of a cell.
struct TileEditRoof {
  int32_t first_column, first_row, last_column, last_row;
  bool axis_x;
  int32_t gables, eave, ridge, shape;
  bool open;
  int32_t shift_x, shift_z;
};

struct TileEditBox {
  int32_t column, row;
  int32_t top, peak;
  int32_t size_x, size_z;
  int32_t shift_x, shift_z;
  bool axis_x;
};

// A map's own sun as the editor stores it.
struct TileEditSun {
  float elevation;  // degrees
  float x, z;       // direction
};

struct TileEditCellShape {
  int32_t column, row, shape;
};

struct TileEditWaterRect {
  int map, first_column, first_row, last_column, last_row;
};
// Water the maps' own data misses; laid over the tags the query returns.
extern const TileEditWaterRect kTileEditWaterRects[12];

// Queries. A map without data answers as documented per query.
bool tile_edit_drawn_heights(int map, int32_t out[kTileEditGridCells]);
int tile_edit_drawn_height(int map, unsigned index);
std::vector<TileEditCellShape> tile_edit_cell_shapes(int map);
uint8_t tile_edit_cell_shape(int map, unsigned index);
std::vector<TileEditRoof> tile_edit_roofs(int map);
std::vector<TileEditBox> tile_edit_boxes(int map);
// The same into the caller's lists, which keep their storage.
void tile_edit_roofs(int map, std::vector<TileEditRoof>& out);
void tile_edit_boxes(int map, std::vector<TileEditBox>& out);
bool tile_edit_sun(int map, TileEditSun* out);
bool tile_edit_indoor(int map);
bool tile_edit_water_tags(int map, uint8_t out[kTileEditGridCells]);
const char* cell_shape_name(unsigned shape);
const char* water_tag_name(unsigned tag);

// The per-map tables the scene reads each frame, as one table of the
// editor's own queries (the five above): tests put their maps' answers in
// place with ScopedCalls (runtime/scoped_calls.h).
struct TileEditQueries {
  bool (*drawn_heights)(int map, int32_t out[kTileEditGridCells]);
  bool (*water_tags)(int map, uint8_t out[kTileEditGridCells]);
  std::vector<TileEditCellShape> (*cell_shapes)(int map);
  void (*roofs)(int map, std::vector<TileEditRoof>& out);
  void (*boxes)(int map, std::vector<TileEditBox>& out);
};
TileEditQueries& tile_edit_queries();

// Sets (replacing) the map's stored sun and logs it.
void tile_edit_set_sun(int map, const TileEditSun* sun);
// Removes the map's stored sun; true (and logged) when there was one.
bool tile_edit_clear_sun(int map);

// The cell snapshot the viewer HUD publishes for the edit panel.
struct TileEditCellInfo {
  int32_t map = -1;  // -1: nothing published
  int32_t cell = -1;
  int32_t heights[kTileEditGridCells];
  uint8_t flags[kTileEditGridCells];  // bit 0 marked, bit 1 no ground, bit 2 water
};
constexpr uint8_t kCellInfoMarked = 1, kCellInfoNoGround = 2, kCellInfoWater = 4;

// Box fields a step changes: TOP, PEAK, SIZE X, SIZE Z, SHIFT X, SHIFT Z, AXIS.
constexpr int kBoxFieldCount = 7;
// Roof fields: 0 none, then EAVE, RIDGE, GABLES, AXIS, SHAPE, OPEN, SHIFT X, SHIFT Z.
constexpr int kRoofFieldCount = 9;
const char* box_field_name(int field);
const char* roof_field_name(int field);
const char* roof_shape_name(int shape);

// From the viewer HUD while the debug flag is on.
void tile_edit_set_cursor(int map, int cell, int height);
int tile_edit_target_cell(int hud_cell);
void tile_edit_publish_cell_info(int map, const int32_t heights[kTileEditGridCells],
                                 const uint8_t flags[kTileEditGridCells], int cell);
int tile_edit_roof_field();
int tile_edit_cell_field();
int tile_edit_box_field();
bool tile_edit_box_selected();
bool tile_edit_roof_corner(int map, int* cell);

// For the edit panel.
bool tile_edit_cell_info(TileEditCellInfo* out);
int tile_edit_pick_cell(int cell);

// Edit operations; each prints its change as a table line on standard error.
void tile_edit_delete();
void tile_edit_add_box();
void tile_edit_step(int delta);
void tile_edit_make_roof(int map, int corner, int other, int eave);
// The caller holds the table lock and has loaded.
void tile_edit_reset_cell(int map, int cell);
void tile_edit_set_indoor(int map, bool indoor);
void tile_edit_paint_water(int map, int a, int b, int tag);

// Editor state the edit panel shares.
struct TileEditState;
TileEditState& tile_edit_state();

// True while the editor may act: the debug_tile_info flag's answer.
bool tile_edit_debug_on();
// Tests only: -1 follows the flag, 0 or 1 is the answer. The program never
// sets it.
void tile_edit_override_debug_for_test(int answer);
// Tests only: the monotonic clock in nanoseconds (null: the real one).
void tile_edit_set_clock_for_test(int64_t (*clock)());
int64_t tile_edit_now_ns();

// An empty start-up step.
void tile_edit_install();
// The editor's scripted input, once a frame.
void tile_edit_frame(uint32_t frame);

}  // namespace zan
