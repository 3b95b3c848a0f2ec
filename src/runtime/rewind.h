// The rewind history: whole-machine save-state images taken every few
// frames in memory, so that the player can step back in time. Captures and
// restores run on the guest's thread between guest steps, at a safe
// boundary (no interrupt handler, user or system mode).
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

namespace quillon {

struct RunState;

struct RewindEntry {
  uint64_t frame;              // the graphics unit's frame counter at the capture
  std::vector<uint8_t> image;  // a complete save-state image
};

struct RewindHistory {
  std::deque<RewindEntry> entries;  // oldest first
  uint64_t capacity = 0;            // 0: rewind is off
  uint32_t interval = 1;            // frames between captures
  uint64_t next_capture_frame = 0;
};

// (seconds x 60 + interval - 1) / interval + 1 entries, interval 0 counting
// as 1; 0 when seconds is 0.
uint64_t rewind_capacity(uint8_t seconds, uint8_t interval);
// Start-up: capacity and interval from the run's options; the history starts
// empty.
void rewind_setup(RunState& run);
// Whether the window's assist switch lets save states and rewind act (always
// unless the game gates them on it).
bool assist_tools_allowed(const RunState& run);

// The run loop's rewind step after a guest step.
void rewind_loop_step(RunState& run);
// Frees every entry; the next capture is due at once.
void rewind_clear(RunState& run);

}  // namespace quillon

// What the host step uses of the history.
// The run keeps a history at all (its length is not 0).
bool rewind_configured(const quillon::RunState& run);
// The frame counter has reached the next capture frame.
bool rewind_capture_due(const quillon::RunState& run);
// Takes a capture when one is due (at a safe boundary, unless the game's
// assist gate is closed); empties the history while g_rewind_disabled is set.
void rewind_capture(quillon::RunState& run);
// Goes back to the newest capture at least 60 frames old. Outside a safe
// boundary the restore stays pending for the run loop.
void rewind_restore(quillon::RunState& run);
