// The cell viewer's water cells: the same marks as the water mask's.
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_shading.h"

namespace zan {

bool viewer_cell_flags(int map, uint8_t* out) { return map_cell_flags(map, out); }

}  // namespace zan
