// Where a map's built-in model stands in space, for lamps, windows and the
// sun's shadow map: a coarse occupancy grid of the model's surfaces (cells
// of 4 world units) and map-cell heights taken from its flat tops. Built
// once per map on the scene thread during "setup.cells", which publishes
// the answer in g_model_light_grid (zan/scene.h); readers only read.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

struct ModelLightGrid {
  int32_t map_id = -1;  // map the grid was built for
  int32_t origin_x = 0, origin_y = 0, origin_z = 0;  // in cells of 4 units
  int32_t size_x = 0, size_y = 0, size_z = 0;
  // Cell (x, y, z) at (z x size_y + y) x size_x + x: 0 empty, 1 a model
  // surface, 2 only surfaces of faces flagged kModelFaceGridOnly.
  std::vector<uint8_t> occupancy;
  // Map cell (x, z), -32..63, at (z + 32) x 96 + (x + 32): height in steps
  // of 16 units, -1 none. Only cells 0..31 are ever given one.
  std::vector<int8_t> heights;
};

// The map's grid, or null when the map is no grid map or has no model. The
// grid stays as built until another grid map is asked for.
const ModelLightGrid* model_light_grid(int map);
// The grid query as the scene's cell setup reaches it: tests put their own
// grids in place with ScopedCalls (runtime/scoped_calls.h).
struct ModelLightGridCalls {
  const ModelLightGrid* (*grid)(int map);
};
ModelLightGridCalls& model_light_grid_calls();

// The map is lit as the ship at night by its model: the ship_light map
// setting while the night ship holds, unless "ZAN_SHIP_GRID_LIGHT" is set.
bool ship_light_on(int map);

// Forgets the grid, so that the next grid map builds anew (tests).
void model_light_grid_reset_for_tests();

}  // namespace zan
