// The UI layout analysis of the battle view: splits the UI layers into
// elements and decides where each goes in the wide view (its outputs are
// the g_ws_ui_*, unit box, bar, row and panel state of ws_state.h).
#pragma once

namespace zan {

// One analysis of the current frame; the result is not used.
int ui_layout_analyse();
// Forgets the dump's call counter and the switches read; for tests.
void ui_layout_reset_for_tests();

}  // namespace zan
