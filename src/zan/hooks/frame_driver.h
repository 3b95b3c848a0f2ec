// The game layer's per-frame driver.
//
// `frame_hook` is the game layer's one entry point per emulated frame: the
// runner calls it through `RunOptions::on_frame` (put there by
// `configure_run_options`, declared in runtime/runner_seams.h) with a
// `FrameInfo`. It fills the graphics unit's and the host's hook slots, runs
// every feature's installer and per-frame step in a fixed order, classifies
// the frame, picks the depth of field and the scene renderer, lays out the
// margins, sets the OBJ cull bounds and follows the view size the settings
// ask for. Sound, capture, probes and the unit pages read the frame's
// classification through battle_view.h.
//
// Everything runs on the guest thread, between guest frames.
#pragma once

struct FrameInfo;

namespace zan {

void frame_hook(const FrameInfo* info);

// Back to the start state: the follower, the timed save and load, the
// switches read once, the excursion copies and the console pointers. Tests
// call it between cases.
void frame_driver_reset_for_tests();

}  // namespace zan
