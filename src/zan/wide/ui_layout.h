// The UI layout analysis of the battle view: splits the UI layers into
// elements and decides where each goes in the wide view (its outputs are
// the g_ws_ui_*, unit box, bar, row and panel state of ws_state.h).
#pragma once

namespace zan {

// One analysis of the current frame; the result is not used.
int ui_layout_analyse();
// The battle view shows the terrain box: every BG3 cell of columns 23..29,
// rows 0..8 (56 x 72 pixels at screen x 184, y 0) holds a tile. The
// analysis moves the windows beside it as one group while it shows.
bool terrain_box_visible();
// Forgets the dump's call counter and the switches read; for tests.
void ui_layout_reset_for_tests();

}  // namespace zan
