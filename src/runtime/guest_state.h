// Replacing the guest's state as a whole: the save-state context of a run
// and the steps every load of guest state is followed by (the state file
// given at start-up, the debug server's loads, and the slots, rewind and
// excursions).
#pragma once
#include <cstdint>

#include "tools/snapshot.h"

// Incremented whenever the guest state is replaced; the game layer keeps a
// copy and drops what it remembered of the guest when it changes.
extern uint64_t g_guest_state_epoch;

namespace quillon {

struct RunState;

// The run's console, graphics unit, cartridge digest, step, cycle and frame
// counters and the process's mod-state registry.
SnapshotContext run_snapshot_context(RunState& run);

// After any load of guest state: the hardware schedule is rebuilt from the
// restored units, the effects mixer falls silent, the loop's copy of the
// frame counter follows the restored graphics unit, the guest clock and the
// instruction trace start again, and the epoch moves on.
void after_guest_state_load(RunState& run);

}  // namespace quillon
