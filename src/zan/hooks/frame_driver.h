// The game layer's per-frame driver.
//
// `frame_hook` is the game layer's one entry point per emulated frame: the
// runner calls it through `RunOptions::on_frame` (put there by
// `configure_run_options`, declared in runtime/runner_seams.h) with a
// `FrameInfo`. It fills the graphics unit's and the host's hook slots, runs
// every feature's installer and per-frame step in a fixed order, classifies
// the frame, picks the depth of field and the scene renderer, lays out the
// margins, sets the OBJ cull bounds and follows the view size the settings
// ask for. The accessors below are how sound, capture, probes and the unit
// pages read the frame's classification.
//
// Everything runs on the guest thread, between guest frames.
#pragma once
#include <cstdint>

struct FrameInfo;

namespace zan {

void frame_hook(const FrameInfo* info);

// The frame shows the battle view (the wider view applies).
bool ws_battle_view();
// The status screen's layout, as of the last full frame.
bool ws_status_view();
// During a look-ahead excursion the flags computed for the excursion's
// frame, else the live ones.
bool ws_status_view_now();
bool ws_battle_view_now();
// In the battle view with the unit box found: its screen position and size
// (80 x 56) through the pointers that are not null.
bool ws_unit_box(int* x, int* y, int* w, int* h);
// The BG layer (2 or 3) that was one uniform tile over the screen at the
// last layout analysis, or -1; for 2 or 3 its colour goes to `rgb`.
int ws_side_panel_state(uint8_t* rgb);
// A spell-circle fit newer than the last call: centre x, centre y, radius.
bool take_circle_window(float* record);

// Back to the start state: the follower, the timed save and load, the
// switches read once, the excursion copies and the console pointers. Tests
// call it between cases.
void frame_driver_reset_for_tests();

}  // namespace zan
