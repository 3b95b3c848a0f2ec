// The window's audio output: the SDL audio device and how the sound unit's
// frames reach it. In callback mode (the default) they go through the
// adaptive resampler, which the device's callback reads at the device's own
// rate; with QUILLON_AUDIO_DIRECT they go straight to SDL's queue at the
// sound unit's rate, behind a start gate.
#pragma once
#include <cstdint>

struct HostWindow;
struct HostWindowHandle;

// Step 20 of the window's set-up: opens the device (none with
// QUILLON_UNSEEN=1; a device that does not open leaves the run silent).
void host_audio_open(HostWindow& window);
// Closes the device, then frees the resampler and the audio mutex.
void host_audio_close(HostWindow& window);
// Queues `count` interleaved stereo frames that the sound unit produced at
// `rate` frames per second of guest time; a new rate sets the output up for
// it again. Never allocates.
void host_audio_queue(HostWindowHandle& handle, const int16_t* frames, uint32_t count, uint32_t rate);
// The device's callback (SDL's audio thread; userdata is the HostWindow).
void host_audio_callback(void* userdata, uint8_t* stream, int length);
