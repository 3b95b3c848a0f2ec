// The song-tie fix: at one song's loop jump the sound driver's track still
// holds a tied note of key 58; the hook releases it so it does not sound on
// across the jump. ZAN_KEEP_SONG_TIE keeps the game's own behaviour.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

// Entry of the track-jump routine; R1 is the track. Always 0: the routine
// runs after it.
int song_tie_hook(uint32_t pc, int thumb, GbaCpuState* cpu);

}  // namespace zan
