// The runner's side of the sound path: frames drained from the sound unit's
// output ring go, with the effects mixer's voices, to the window's audio
// output, at each present and through the sound unit's output hook.
#pragma once
#include <cstdint>

namespace gba {
struct StereoFrame;
}

namespace quillon {

struct RunState;

// Drains up to `max` frames (at most 2048) and queues them at the sound
// unit's current rate; during fast forward they are dropped.
void queue_sound(RunState& run, uint64_t max);
// Window mode: the sound unit hands the runner 1024 frames whenever that
// many wait, outside excursions.
void install_audio_output_hook(RunState& run);

}  // namespace quillon
