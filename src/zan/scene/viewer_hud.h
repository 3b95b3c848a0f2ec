// The debug viewer's HUD (SceneBuild::viewer_hud_text, called by the rest
// pass): describes one map cell in g_viewer_text, marks it (g_hud_cell) and
// a cell rectangle (g_hud_rect), notes the game's map scroll and publishes
// the map's cell heights and flags to the tile editor's edit panel. Both
// of its gates (the debug_tile_info flag and the debug cell viewer) are
// fixed off in this program, so it normally only resets its outputs.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/settings/tile_edit.h"

namespace zan {

inline int32_t g_hud_cell = -1;                  // grid index, -1 none
inline int32_t g_hud_rect[4] = {-1, 0, 0, 0};    // x0, z0, x1, z1 in cells
inline int32_t g_viewer_last_scroll[2] = {0, 0};

namespace viewer_hud_detail {
// Tests only: -1 follows the real gate, 0 or 1 is its answer. The program
// never sets them.
void set_gates_for_test(int tile_info, int viewer);
}  // namespace viewer_hud_detail

// The HUD's calls into the tile editor, once a frame: filled with the real
// ones; tests answer for the editor with ScopedCalls
// (runtime/scoped_calls.h).
struct ViewerHudCalls {
  int (*target_cell)(int hud_cell);
  void (*publish_cell_info)(int map, const int32_t* heights, const uint8_t* flags, int cell);
  int (*drawn_height)(int map, unsigned index);
  void (*set_cursor)(int map, int cell, int height);
  int (*roof_field)();
  bool (*roof_corner)(int map, int* cell);
  std::vector<TileEditBox> (*boxes)(int map);
  bool (*box_selected)();
  int (*box_field)();
  int (*cell_field)();
  uint8_t (*cell_shape)(int map, unsigned index);
  const char* (*shape_name)(unsigned shape);
};
ViewerHudCalls& viewer_hud_calls();

}  // namespace zan
