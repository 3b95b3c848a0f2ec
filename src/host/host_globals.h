// Process-wide values the host window and the present share with the
// launcher, the settings store, the game layer and the in-game menu. Those
// units write them (each slot's owner clears it, its user fills it); the
// window and the present read them. They hold their start values until
// their writers exist.
#pragma once
#include <atomic>
#include <cstdint>

// The settings store's switches: g_present_scaling, g_vsync_wanted,
// g_fast_forward_toggle, g_fast_forward_speed.
#include "runtime/host_globals.h"

// A rectangle in window pixels.
struct HostRect {
  int32_t x, y, width, height;
};

// A picture the front end draws over the window (ARGB8888). `serial`
// changes whenever the pixels change.
struct MenuPicture {
  const uint32_t* pixels;
  uint32_t width;
  uint32_t height;
  int32_t x, y, w, h;
  uint32_t serial;
};

// Fills up to `capacity` records (zeroed by the caller) with pictures to draw
// over a window of width x height pixels; returns how many (0 or less: none).
using HostFrameOverlayFn = int (*)(MenuPicture* pictures, int capacity, int32_t width, int32_t height);
using HostTextHookFn = void (*)(const char* utf8);
using HostKeyHookFn = int (*)(int scancode, int down);
using HostPauseHookFn = int (*)();
using InputEventHookFn = void (*)(uint32_t event, int pressed);
using PresentCaptureHookFn = void (*)();

// Launcher.
extern char* g_data_dir;                 // data folder, or null
extern int32_t g_host_keymap[14];        // [0] rewind, [1] fast forward, [4..13] A B Select Start Right Left Up Down R L
extern uint32_t g_window_size_request;   // width << 16 | height, 0 none
extern int32_t g_fullscreen_request;     // -1 none, 0 windowed, 1 fullscreen
extern int g_host_input_grabbed;         // the console sees no keys; text goes to g_host_text_hook
extern HostTextHookFn g_host_text_hook;
extern HostKeyHookFn g_host_key_hook;
extern int g_host_pad_overrides_keyboard;
extern HostFrameOverlayFn g_host_frame_overlay;

// Game layer.
extern HostPauseHookFn g_host_pause_hook;  // non-zero: the menu holds the guest
extern int g_host_hold;                    // non-zero holds the guest (a versus match starting)
extern int g_rewind_disabled;
extern int g_speed_factor;                 // game frames per presented frame, 1 normally
extern InputEventHookFn g_input_event_hook;
extern float g_dof_strength;               // 0: no depth of field or edge blur
extern float g_dof_radius;
extern int g_dof_layer_mask;
extern int g_warp_scene_copy;
extern uint32_t g_host_clear_color;        // 0x00RRGGBB
extern PresentCaptureHookFn g_present_capture_hook;

// In-game menu: where the game picture lies in the window, written by every present.
extern HostRect g_picture_rect;

// The runner's frame number of the frame presented last.
extern uint64_t g_run_frame;

// Joystick instance id of the open game controller, -1 none. Exchanged
// atomically: rumble requests read it from other threads.
extern std::atomic<int32_t> g_host_controller_id;
