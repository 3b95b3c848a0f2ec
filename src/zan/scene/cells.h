// What the scene knows of the map's cells beyond the game's own 32 x 32
// table: the built-in drawn cells, map floors and rounded blocks that
// `SceneBuild::setup_cells` lays over it, the two cell-mark grids and the
// round-block list it leaves for the terrain pass and the lift code, and the
// ground-height sampler the passes query.
//
// Grids are 96 x 96, cell (x, z) for x, z in -32..63 at (z + 32) x 96 + (x + 32).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace zan {

// One cell of the game's 32 x 32 map-cell table (work RAM, rows of 32 cells
// by z from rel::kMapCellTableOffset).
struct MapCell {
  uint8_t kind;    // index into the map's tile table (terrain id)
  uint8_t height;  // the cell's height when flags bit 7 is set
  uint8_t flags;
  uint8_t spare;
};
static_assert(sizeof(MapCell) == 4, "a map cell is 4 bytes");
// Work-RAM offset of cell (x, z), x and z in 0..31.
constexpr uint32_t map_cell_offset(uint32_t table, int x, int z) { return table + 4u * static_cast<uint32_t>(32 * z + x); }

// A block whose sides are drawn rounded: 1 left, 2 front, 4 right, 8 back.
struct RoundBlock {
  int32_t map;
  int32_t x0, z0, x1, z1;  // cells, inclusive
  int32_t size;            // 32
  int32_t sides;
  int32_t cornice;  // 0 none
};

struct MapFloorRow {
  int32_t map;
  int32_t height;  // half steps
};

// A built-in drawn cell rectangle: its height and the four slit values the
// terrain rows read (a offset, b end, c start, d flag).
struct DrawnCellRow {
  int32_t map;
  int32_t record;  // -1: any cell; else only map cells of that terrain record
  int32_t x0, z0, x1, z1;
  int32_t height;
  int32_t a, b, c;
  uint8_t d;
};

// Rounded sides per tile-editor CellShape: SQUARE, LEFT, FRONT, RIGHT, BACK.
inline constexpr int32_t kShapeSides[5] = {0, 1, 2, 4, 8};
extern const MapFloorRow kMapFloors[2];
extern const RoundBlock kRoundBlocks[7];
extern const DrawnCellRow kDrawnCells[111];

// 1 on map cells of terrain records 30, 31, 32, 40, 41, 42, 45, 47, 55; the
// BG1 shapes pass adds its shapes' cells.
inline std::array<uint8_t, 96 * 96> g_cell_prop_flag{};
// 1 on map cells whose prop sways with the wind (lifted prop blocks carry it).
inline std::array<uint8_t, 96 * 96> g_cell_sway_mark{};
// 1 on map cells of records 56 and 57, which anchor what is lifted over them.
inline std::array<uint8_t, 96 * 96> g_cell_anchor_mark{};
// The frame's round blocks, on the thread that builds the scene.
inline thread_local std::vector<RoundBlock> g_terrain_scratch;

// The ground height of cell (x, z) in half steps, -1 none; `context` is the
// SceneBuild. The sampling function of `SceneBuild::height_sampler`.
int32_t prop_ground_height(const void* context, int x, int z);

namespace cells_detail {
// The setup's switches as read once per process.
bool drawn_heights_off();  // ZAN_PERSP_NO_DRAWN_HEIGHTS on
bool map_floors_off();     // ZAN_NO_MAP_FLOORS set
bool bg1_props_off();      // ZAN_NO_BG1_PROPS set
int type_cornice();        // ZAN_TYPE_CORNICE, default 12
// The cornice rule from a variable's text (null = unset).
int cornice_from(const char* text);
}  // namespace cells_detail

}  // namespace zan
