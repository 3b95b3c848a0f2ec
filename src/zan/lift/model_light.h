// The built-in models' light grid: where a map's model stands in space, for
// lamps, window light and the sun's shadows.
#pragma once

namespace zan {

struct ModelLightGrid;

// The current map's model light grid, or null when the map has none.
const ModelLightGrid* model_light_grid(int map);

// What the cell setup stored for the frame being built; read by the later
// passes of the same build.
inline const ModelLightGrid* g_model_light_grid = nullptr;

}  // namespace zan
