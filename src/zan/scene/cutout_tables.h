// Hand-made help for the few maps whose own data cannot tell the scene what
// stands up from the floor: background shapes cut out along a drawn outline
// (placed by hand, or drawn per terrain kind and cell), the middle V-cliff
// cell of map 7, and sprite objects drawn as cards or models of their own.
// A cut-out mask is an array of equal-length rows, top row first, '#' a
// pixel of the cut-out and '.' none.
#pragma once
#include <cstdint>

#include "zan/scene.h"

namespace zan {

struct PlacedCutoutRow {
  int32_t map;
  int32_t x, y;   // mask top-left from the map's world origin on the game screen
  int32_t level;  // scaled by 32 by the cut-out pass
  const char* const* mask;
  int32_t rows;
  int32_t flag;
};
static_assert(sizeof(PlacedCutoutRow) == 32);

struct DrawnCutoutRecord {
  int32_t map;
  int32_t record;  // terrain record id of the cell's tile byte
  // Added to the cell's place on screen to put the mask's top-left corner.
  int32_t column_offset, row_offset;
  const char* const* mask;
  int32_t rows;
  int32_t cell_x, cell_z;  // -1: any cell
  int32_t reserved;
};
static_assert(sizeof(DrawnCutoutRecord) == 40);

struct SceneObjectCardRow {
  int32_t map;
  int32_t first;  // sprite bytes first..last
  uint8_t flag;
  int32_t last;
  float card_x;  // -1 none
  int32_t tile_span;
  int32_t model;
  int32_t fourth;
  int32_t model_width;
  int32_t model_offset;
  int32_t depth_mark;
};
static_assert(sizeof(SceneObjectCardRow) == 44);

extern const PlacedCutoutRow kPlacedCutouts[5];
// The mask of every placed cut-out: 21 rows of 32.
extern const char* const kPlacedCutoutMask[21];
extern const DrawnCutoutRecord kDrawnCutouts[16];
extern const SceneObjectCardRow kSceneObjectCards[6];

// The flag of placed cut-out n (1..5) on map 63; 0 otherwise.
uint8_t placed_cutout_flag(int n);
// The drawn cut-out of a cell of that terrain record on that map, or null.
const DrawnCutoutRecord* drawn_cutout_at(int map, int record, int cell_x, int cell_z);
bool is_middle_v_cell(int map, int cell_x, int cell_z);
// The object card of a unit place on the current map, or null.
const SceneObjectCardRow* object_card_of(const UnitPlace& place);
bool has_object_card(const UnitPlace& place);
uint8_t object_card_flag(const UnitPlace& place);

}  // namespace zan
