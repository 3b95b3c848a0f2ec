// Process-wide switches of the host (window, present, input, fast forward)
// that the game layer's settings write and the host reads.
#pragma once
#include <cstdint>

// 1: each present waits for the display's refresh; 0: not; -1 until the
// settings are loaded.
extern int32_t g_vsync_wanted;
// The main screen's present filter: 1 whole-number scale, 2 smooth, 0
// stretched to the window; -1 until the settings are loaded (the window
// then chooses).
extern int32_t g_present_scaling;
// 1: the fast-forward key toggles; 0: fast forward lasts while it is held.
extern int32_t g_fast_forward_toggle;
// Guest frames per presented frame while fast forwarding (2..10).
extern int32_t g_fast_forward_speed;
// SDL game-controller button for A, B, Select, Start, Right, Left, Up,
// Down, R, L (21 or more: unbound); the game layer's button swap writes the
// first two.
extern int32_t g_pad_button_map[10];
// The main window's size: width in the high 16 bits, height in the low.
extern uint32_t g_host_window_size;
