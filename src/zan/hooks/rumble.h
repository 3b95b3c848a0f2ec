// Controller rumble on game events: what the frame driver calls of it.
#pragma once
#include <cstdint>

namespace zan {

// Registers the song-start hook (the first call only).
void rumble_install();
// Once a frame: drives the controller from the current pattern.
void rumble_tick();
// Once a frame with the frame's I/O register image: boss light and hits.
void rumble_frame(const uint8_t* io);

}  // namespace zan
