// The frame pacer holds the guest to its frame rate on the host.
#pragma once

// The target rate in Hz from the next wait on; 0 or below is the console's
// own rate (59.7275 Hz).
void frame_pacer_set_rate(double rate);
