// The Save States page's cells, painted by their own unit.
#pragma once

namespace zan {

struct ArtPainter;
struct StateInfo;

// One 80 x 60 cell of the grid at (x, y); with `g_menu_mutex` held.
void draw_state_cell(ArtPainter& painter, const StateInfo& state, bool selected, int x, int y, bool load_now);

}  // namespace zan
