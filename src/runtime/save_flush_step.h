// The run loop's periodic save flush, and how a failed one reaches the
// player.
#pragma once

namespace quillon {
struct RunState;
}

// Told a failed periodic flush with the flush's error text, after its log
// line, so that the player sees it too: once when flushing starts to fail,
// and again only after a flush in between succeeded (a failed flush is
// retried every 60 frames). Null unless the front end sets it.
using SaveFlushFailedHook = void (*)(const char* error);
extern SaveFlushFailedHook g_save_flush_failed_hook;

namespace quillon {

// Flushes the save memory when the guest changed it and at least 60 frames
// passed since the last flush.
void save_flush_step(RunState& run);

}  // namespace quillon
