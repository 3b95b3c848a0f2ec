// The per-map look: sky and edge fade for the frame's map, set by the focus
// camera once the game screen's place in the frame is known.
#pragma once
#include <cstdint>

namespace zan {

void apply_map_look(int width, int height, int screen_x, int screen_y, int map_id);

}  // namespace zan
