// Small operations of the host window for the runner, the hot keys and the
// launcher's requests. On a handle that is not open each does nothing and
// the readers return their stated default.
#pragma once
#include <cstdint>

struct HostWindowHandle;

// Launcher's and game layer's view of the window.
extern int g_host_fullscreen;                 // the window is in a fullscreen mode
extern uint32_t g_host_display_usable_size;   // width << 16 | height
extern uint32_t g_host_display_size;          // width << 16 | height
// g_host_window_size is in runtime/host_globals.h.

// 0 windowed, 1 fullscreen on the desktop's mode, 2 exclusive (clamped).
void host_window_set_fullscreen(HostWindowHandle& handle, int32_t mode);
int32_t host_window_fullscreen_mode(HostWindowHandle& handle);  // 0 when not open
// Windowed only: scale + delta within 1..8, the window resized and centred.
void host_window_step_scale(HostWindowHandle& handle, int32_t delta);
int32_t host_window_scale(HostWindowHandle& handle);  // 1 when not open
void host_window_set_volume(HostWindowHandle& handle, int32_t volume);  // kept within 0..100
int32_t host_window_volume(HostWindowHandle& handle);                   // 100 when not open
bool host_window_assist_allowed(HostWindowHandle& handle);              // true when not open
// g_fast_forward_speed when 2..10, else the window's own; 4 when not open.
int32_t host_window_ff_multiplier(HostWindowHandle& handle);
// On also turns the sharp filter off.
void host_window_set_linear(HostWindowHandle& handle, uint8_t on);
uint8_t host_window_linear(HostWindowHandle& handle);
void host_window_set_audio_paused(HostWindowHandle& handle, uint8_t playing);
bool host_window_audio_playing(HostWindowHandle& handle);
// The window can be resized when the view is adaptive, the frame is not
// 240 x 160 or it was opened resizable.
void host_window_set_adaptive(HostWindowHandle& handle, uint8_t on);
// Off puts the plain title back and starts the frame-rate count again.
void host_window_set_fps_title(HostWindowHandle& handle, uint8_t on);
uint8_t host_window_fps_title(HostWindowHandle& handle);
// SDL's event pump: the runtime's host pump while the guest runs.
void host_window_pump(HostWindowHandle& handle);
// Once per host step: the launcher's fullscreen and size requests (a size
// waits while the window is fullscreen), and the window and display sizes.
// `preference` is the fullscreen mode "fullscreen" means (1 when below 1).
void host_window_housekeeping(HostWindowHandle& handle, int32_t preference);
