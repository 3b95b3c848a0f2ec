// The host step between guest frames (or inside the guest's VBlank, with
// the loop's `host_step_deferred` set): input, keypad and gyro, the input
// record, the assist script, the solar override, fast forward, the window's
// hot keys and the save-state and rewind requests.
#pragma once
#include "runtime/solar_override.h"

struct HostInput;
namespace quillon {
struct RunState;
}

void host_step(quillon::RunState& run);
// The same step on a given poll result in place of the window's poll.
void host_step_with_input(quillon::RunState& run, const HostInput& input);
