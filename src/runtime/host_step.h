// The host step between guest frames (or inside the guest's VBlank, with
// the loop's `host_step_deferred` set): input, keypad and gyro, the input
// record, the assist script, the solar override, fast forward, the window's
// hot keys and the save-state and rewind requests.
#pragma once
#include <cstdint>

struct HostInput;
namespace quillon {
struct RunState;
}

void host_step(quillon::RunState& run);
// The same step on a given poll result in place of the window's poll.
void host_step_with_input(quillon::RunState& run, const HostInput& input);

// The solar override: an index 0..8 into the sensor's light levels
// (gba::solar_level_of_step), -1 for none (the game's provider).
extern int32_t g_solar_override;
// The options' solar level, or null; asked while there is no override.
extern int (*g_solar_provider)();
// The console's solar sensor reads its level here.
int solar_level_source();
