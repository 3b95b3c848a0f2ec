// The debug viewer's HUD (SceneBuild::viewer_hud_text, called by the rest
// pass): describes one map cell in g_viewer_text, marks it (g_hud_cell) and
// a cell rectangle (g_hud_rect), notes the game's map scroll and publishes
// the map's cell heights and flags to the tile editor's edit panel. Both
// of its gates (the debug_tile_info flag and the debug cell viewer) are
// fixed off in this program, so it normally only resets its outputs.
#pragma once
#include <cstdint>

namespace zan {

inline int32_t g_hud_cell = -1;                  // grid index, -1 none
inline int32_t g_hud_rect[4] = {-1, 0, 0, 0};    // x0, z0, x1, z1 in cells
inline int32_t g_viewer_last_scroll[2] = {0, 0};

namespace viewer_hud_detail {
// Tests only: -1 follows the real gate, 0 or 1 is its answer. The program
// never sets them.
void set_gates_for_test(int tile_info, int viewer);
}  // namespace viewer_hud_detail

}  // namespace zan
