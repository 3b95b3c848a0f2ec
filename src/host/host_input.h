// The host's input: the key-binding files read into the window at start-up,
// the once-per-host-step poll of keyboard, game controller, touch controls,
// mouse and gyro, and the controller's rumble for the game layer.
#pragma once
#include <cstdint>

#include "runtime/host_globals.h"  // g_pad_button_map

struct HostWindowHandle;

// What one poll found. KEYINPUT bits are clear while their button is held
// (A 0, B 1, Select 2, Start 3, Right 4, Left 5, Up 6, Down 7, R 8, L 9).
struct HostInput {
  uint8_t quit;        // window close, Escape or SDL's quit event (SIGINT, SIGTERM)
  uint16_t keys;       // 0x3FF: nothing held
  int32_t save_slot;   // 1..9 from Shift+F1..F9, 1 from the L3+R1 pad combo; 0 none
  int32_t load_slot;   // 1..9 from F1..F9, 1 from the L3+L1 pad combo; 0 none
  uint8_t solar_brighter, solar_dimmer, solar_live;
  uint8_t turbo;   // fast forward wanted
  uint8_t rewind;  // one rewind step
  uint8_t toggle_fullscreen, toggle_pause, window_bigger, window_smaller, volume_up, volume_down,
      toggle_perf_title;
  int32_t mouse_dx;    // horizontal motion since the last poll while the left button is held
  uint8_t mouse_drag;  // the left button is held and the touch controls are hidden
  float gyro_z;        // rad/s about z; 0 inside the dead zone
};

// Stick x, y in -1..1 and the left trigger in 0..1, as the last poll read them.
extern float g_pad_left_stick[2];
extern float g_pad_right_stick[2];
extern float g_pad_left_trigger;
// Filters the keypad value at each poll (the game layer's), or null.
using KeyinputFilterFn = uint16_t (*)(uint16_t keys);
extern KeyinputFilterFn g_keyinput_filter;

// "keybinds.ini" ([player1]) and "config.ini" ([KeyMap], [Launcher]) of
// `folder` into the open window; a missing file or entry keeps its default.
void host_window_load_bindings(HostWindowHandle& handle, const char* folder, uint8_t assist_default,
                               int32_t fast_forward_default);
// The scancode of a key name as the binding files write it: SDL's name,
// else a few short names ("rshift", "esc", ...); 0 for none.
int32_t binding_scancode(const char* name);

// Drains SDL's events and reads the devices. With the handle not open: quit
// set, nothing held.
HostInput host_poll_input(HostWindowHandle& handle);
// Rumble strengths 0..1 (clamped) for `duration_ms`; false without a
// controller or when SDL refused. Any thread.
bool host_rumble(float low, float high, uint32_t duration_ms);

// The poll's once-per-process flags and toggle state start again (tests).
void host_input_reset_for_test();
