// The player's sun offsets, the map editor's store and reset requests, the
// published sun, and the pending view scroll with the frame serial counter
// that the frame hook sets every frame and the capture copies.
#pragma once
#include <cstdint>

namespace zan {

// Added to the sun elevation (elevation + tilt stays in 5..175) and to the
// sun's direction around the sky (kept in -180..180), in degrees. Written
// by the camera update, read by the capture, both on the emulation thread.
extern float g_persp_sun_tilt;
// g_persp_sun_turn lives with the scene header's switches (zan/scene.h).

// One step per set_view_scroll; wraps, never reset.
extern uint32_t g_frame_serial_counter;

void sun_stick_tilt(float step);
void sun_stick_turn(float degrees);
void sun_stick_reset();
// Post a request; each answers the request's previous value.
uint8_t sun_request_store();
uint8_t sun_request_reset();
// Once a frame: applies and clears the requests, then publishes the sun.
void sun_apply_requests();
// False (nothing written) while no sun is published.
bool sun_published(float* elevation, float* direction_x, float* direction_z);
// One "sun:" line on standard error.
void sun_print();

// Bumps the frame serial counter and keeps x, y (9 bits each) for the next
// capture.
void set_view_scroll(int x, int y);
// The pending view scroll and whether set_view_scroll was ever called.
void pending_view_scroll(int32_t* x, int32_t* y, uint8_t* set);

// Back to the start state (offsets, requests, published sun, scroll);
// the counter only grows. Tests call it between cases.
void sun_offsets_reset_for_tests();

}  // namespace zan
