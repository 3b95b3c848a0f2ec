// The rewind history: a snapshot every few frames, stepped back through
// with the rewind key.
#pragma once

namespace quillon {
struct RunState;
}

// The run keeps a history at all (its length is not 0).
bool rewind_configured(const quillon::RunState& run);
// The frame counter has reached the next capture frame.
bool rewind_capture_due(const quillon::RunState& run);
// Takes a snapshot when one is due; call only at a safe boundary.
void rewind_capture(quillon::RunState& run);
// Goes back to a snapshot at least 60 frames old; call only at a safe boundary.
void rewind_restore(quillon::RunState& run);
