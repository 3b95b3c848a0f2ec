// The input poll of one host step and the controller's rumble.
#include "host/host_input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host_window.h"

// The index is the KEYINPUT bit and the value is an SDL controller button: Right, Left, Up and
// Down (bits 4 to 7) read buttons 14, 13, 11 and 12. read_controller skips a value outside 0..20,
// which leaves that key unmapped.
int32_t g_pad_button_map[10] = {0, 1, 4, 6, 14, 13, 11, 12, 10, 9};
float g_pad_left_stick[2] = {0.0f, 0.0f};
float g_pad_right_stick[2] = {0.0f, 0.0f};
float g_pad_left_trigger = 0.0f;
KeyinputFilterFn g_keyinput_filter = nullptr;

namespace {

constexpr uint16_t kNoKeys = 0x3FF;
constexpr uint16_t kShoulders = (1u << 8) | (1u << 9);
constexpr int kPadButtons = 21;
constexpr uint16_t kModifierClasses[3] = {KMOD_CTRL, KMOD_ALT, KMOD_SHIFT};
constexpr uint32_t kRewindRepeatMs = 500;

// Once-flags and the toggle of the poll, for the process.
struct PollState {
  bool text_input_started = false;
  bool first_line_printed = false;
  // Flips on each new press while g_fast_forward_toggle is set. last_fast_input holds the previous
  // poll's input, so a key held over many polls counts as one press.
  uint8_t fast_toggle = 0;
  uint8_t last_fast_input = 0;
};
PollState g_poll;

// Each of Ctrl, Alt and Shift is held (either side) in both or in neither.
bool modifiers_match(uint16_t held, uint16_t wanted) {
  // Each class is compared as held or not held, so left Ctrl satisfies a binding that names either
  // Ctrl. An extra modifier fails: a Ctrl binding does not match while Ctrl+Shift is held. Caps
  // Lock and Num Lock are in no class and do not matter.
  for (const uint16_t c : kModifierClasses)
    if (((held & c) != 0) != ((wanted & c) != 0)) return false;
  return true;
}

// SDL axes run from -32768 to 32767, so the lowest value divided by 32767 lies just below -1; the
// max brings it back into range.
float axis_value(SDL_GameController* c, SDL_GameControllerAxis axis) {
  return std::max(-1.0f, static_cast<float>(SDL_GameControllerGetAxis(c, axis)) / 32767.0f);
}

// Scancode 0 stands for no key, so an unbound entry never reads as held. The upper bounds keep a
// configured number inside the state array.
bool key_held(const Uint8* state, int count, int32_t scancode) {
  return scancode > 0 && scancode < count && scancode < 512 && state[scancode] != 0;
}

// A finger's window-normalised position in picture-normalised terms, from
// the picture rectangle the last present used.
void picture_point(HostWindow& w, float fx, float fy, float* x, float* y) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w.window, &ww, &wh);
  const HostRect& r = g_picture_rect;
  // With a window 1000 pixels wide and the picture at x 100, 800 wide, fx 0.5 is pixel 500 and
  // gives (500 - 100) / 800 = 0.5, while fx 0.05 gives -0.0625: results outside 0..1 lie beside
  // the picture. The size is kept in the window so read_touch_controls can turn distances back
  // into pixels. Without a usable rectangle the whole window serves as the picture.
  if (r.width > 0 && r.height > 0 && ww > 0 && wh > 0) {
    *x = (fx * static_cast<float>(ww) - static_cast<float>(r.x)) / static_cast<float>(r.width);
    *y = (fy * static_cast<float>(wh) - static_cast<float>(r.y)) / static_cast<float>(r.height);
    w.touch_picture_width = r.width;
    w.touch_picture_height = r.height;
  } else {
    *x = fx;
    *y = fy;
    w.touch_picture_width = ww;
    w.touch_picture_height = wh;
  }
}

// Gives the finger a slot: the one that already carries its id, else the first free one. With
// every slot taken the finger is ignored, and its later motion finds no slot either.
void finger_down(HostWindow& w, const SDL_TouchFingerEvent& e) {
  TouchPoint* point = nullptr;
  for (TouchPoint& t : w.touches)
    if (t.active && t.finger_id == e.fingerId) point = &t;
  if (!point)
    for (TouchPoint& t : w.touches)
      if (!t.active) {
        point = &t;
        break;
      }
  if (!point) return;
  float x, y;
  picture_point(w, e.x, e.y, &x, &y);
  point->finger_id = e.fingerId;
  point->active = 1;
  point->x = point->x0 = x;
  point->y = point->y0 = y;
  point->down_ticks = w.ticks();
  point->buttons = touch_button_bits(x, y);
  // A finger that lands on no button becomes a held finger, which read_touch_controls treats as a
  // stick around its starting point x0, y0.
  point->tap = point->held = point->buttons == 0;
}

void finger_moved(HostWindow& w, const SDL_TouchFingerEvent& e, bool up) {
  TouchPoint* point = nullptr;
  for (TouchPoint& t : w.touches)
    if (t.active && t.finger_id == e.fingerId) point = &t;
  if (!point) return;
  float x, y;
  picture_point(w, e.x, e.y, &x, &y);
  point->x = x;
  point->y = y;
  // A held finger never presses buttons, even when it slides across one. Other fingers can slide
  // from button to button, and the bits follow the current position.
  if (point->held) {
    point->buttons = 0;
  } else {
    point->buttons = touch_button_bits(x, y);
    if (point->buttons) point->tap = 0;
  }
  const float dx = x - point->x0, dy = y - point->y0;
  // The limit is 0.025 squared, so a finger that strays more than 2.5% of the picture from its
  // start stops being a tap. The flag is not set again before the finger lifts.
  if (dx * dx + dy * dy > 6.25e-4f) point->tap = 0;
  if (up) *point = TouchPoint{};
}

void controller_removed(HostWindow& w, SDL_JoystickID which) {
  if (!w.controller || which != w.joystick_id) return;
  if (w.controller_gyro) SDL_GameControllerSetSensorEnabled(w.controller, SDL_SENSOR_GYRO, SDL_FALSE);
  // The id is withdrawn before the controller closes, so a host_rumble call that loads it from
  // here on returns false.
  g_host_controller_id.exchange(-1);
  SDL_GameControllerClose(w.controller);
  w.controller = nullptr;
  w.controller_gyro = 0;
  w.joystick_id = -1;
  // Controls that were hidden automatically come back once the controller is gone. The slots and
  // held bits are cleared first, so nothing left from before they were hidden counts as a press.
  if (w.touch_auto_hide && !w.touch_visible) {
    for (TouchPoint& t : w.touches) t = TouchPoint{};
    w.touch_held = 0;
    w.touch_visible = 1;
    std::fprintf(stderr, "host_window: on-screen controls %s (%s)\n", "shown", "no controller");
  }
  // Another connected controller takes over if one opens. The removed device is skipped by
  // instance id in case SDL still lists it.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == which || !SDL_IsGameController(i)) continue;
    if (open_controller(w, i)) break;
  }
}

void key_event(HostWindow& w, const SDL_KeyboardEvent& e, HostInput& in) {
  const bool down = e.type == SDL_KEYDOWN;
  // Key repeats pass only while input is grabbed, so the key hook can act on a held key during
  // text entry. The check after the hook stops them from triggering host actions.
  if (e.repeat && !g_host_input_grabbed) return;
  // The hook sees presses and releases before the host does; a non-zero result consumes the key,
  // so even Escape then does not quit.
  if (g_host_key_hook && g_host_key_hook(e.keysym.scancode, down ? 1 : 0) != 0) return;
  if (!down || e.repeat) return;
  const SDL_Keycode key = e.keysym.sym;
  if (key == SDLK_ESCAPE) {
    in.quit = 1;
    return;
  }
  // F1 to F9 have consecutive key codes, so F3 gives slot 3. The return keeps these keys from
  // reaching the configurable hot keys below.
  if (key >= SDLK_F1 && key <= SDLK_F9) {
    const int32_t slot = static_cast<int32_t>(key - SDLK_F1) + 1;
    if (e.keysym.mod & KMOD_SHIFT) in.save_slot = slot;
    else in.load_slot = slot;
    return;
  }
  // The order must follow the indices of w.hot_keys. The null entry has no one-shot field here and
  // is skipped; host_poll_input reads the Turbo hot key as a held state instead.
  uint8_t* fields[kHotKeyCount] = {&in.toggle_fullscreen, &in.toggle_pause,   nullptr,
                                   &in.window_bigger,     &in.window_smaller, &in.volume_up,
                                   &in.volume_down,       &in.toggle_perf_title, &in.solar_brighter,
                                   &in.solar_dimmer,      &in.solar_live};
  for (int i = 0; i < kHotKeyCount; ++i) {
    const HotKey& hot = w.hot_keys[i];
    if (!fields[i] || hot.keycode == 0 || hot.keycode != key) continue;
    if (modifiers_match(e.keysym.mod, hot.modifiers)) *fields[i] = 1;
  }
}

void drain_events(HostWindow& w, HostInput& in) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        in.quit = 1;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) in.quit = 1;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key_event(w, e.key, in);
        break;
      case SDL_TEXTINPUT:
        if (g_host_input_grabbed && g_host_text_hook) g_host_text_hook(e.text.text);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        // For an added device `which` is a device index, while for a removed one it is an instance
        // id; the two are not interchangeable.
        if (!w.controller && SDL_IsGameController(e.cdevice.which)) open_controller(w, e.cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        controller_removed(w, e.cdevice.which);
        break;
      case SDL_FINGERDOWN:
        if (w.touch_visible) finger_down(w, e.tfinger);
        break;
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        if (w.touch_visible) finger_moved(w, e.tfinger, e.type == SDL_FINGERUP);
        break;
      default:
        break;
    }
  }
}

// Sticks, trigger, mapped buttons, the L3 save/load combos and the button
// events of the attached controller.
void read_controller(HostWindow& w, HostInput& in, uint16_t& keys) {
  SDL_GameController* c = w.controller;
  g_pad_left_stick[0] = axis_value(c, SDL_CONTROLLER_AXIS_LEFTX);
  g_pad_left_stick[1] = axis_value(c, SDL_CONTROLLER_AXIS_LEFTY);
  g_pad_right_stick[0] = axis_value(c, SDL_CONTROLLER_AXIS_RIGHTX);
  g_pad_right_stick[1] = axis_value(c, SDL_CONTROLLER_AXIS_RIGHTY);
  g_pad_left_trigger = axis_value(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  // A KEYINPUT bit is cleared to press a key, so the pad adds to whatever the keyboard already
  // holds and cannot release it.
  for (int i = 0; i < 10; ++i) {
    const int32_t button = g_pad_button_map[i];
    if (button >= 0 && button < kPadButtons &&
        SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(button)))
      keys &= static_cast<uint16_t>(~(1u << i));
  }
  const bool l3 = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_LEFTSTICK) != 0;
  const bool r1 = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) != 0;
  const bool l1 = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_LEFTSHOULDER) != 0;
  // The latch makes a combo fire once: holding L3+R1 over many polls requests one save, and either
  // button must be let go before the next.
  if (l3 && r1) {
    if (!w.save_combo_latch) {
      w.save_combo_latch = 1;
      in.save_slot = 1;
      std::fprintf(stderr, "state_combo: L3+R1 -> save slot 1\n");
    }
  } else {
    w.save_combo_latch = 0;
  }
  if (l3 && l1) {
    if (!w.load_combo_latch) {
      w.load_combo_latch = 1;
      in.load_slot = 1;
      std::fprintf(stderr, "state_combo: L3+L1 -> load slot 1\n");
    }
  } else {
    w.load_combo_latch = 0;
  }
  // While L3 is held both shoulder bits are set back to released, so the combos do not reach the
  // game as R or L. This has to follow the mapping loop, and it also masks R and L from the
  // keyboard.
  if (l3) keys |= kShoulders;
  // Events are sent on changes only, by comparing with the last poll. pad_last is updated even
  // when the hook is null or the event is withheld, so a withheld change is not sent later.
  for (int b = 0; b < kPadButtons; ++b) {
    const uint8_t down = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) ? 1 : 0;
    if (down == w.pad_last[b]) continue;
    w.pad_last[b] = down;
    const bool shoulder = b == SDL_CONTROLLER_BUTTON_LEFTSHOULDER || b == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    if (g_input_event_hook && !(shoulder && l3)) g_input_event_hook(static_cast<uint32_t>(b), down);
  }
}

void read_touch_controls(HostWindow& w, bool controller, uint16_t& keys) {
  // Without a controller the first held finger acts as the right stick. Full deflection is 15% of
  // the picture height on both axes: at 720x480 that is 72 pixels, so a sideways move of 0.05 of
  // the width, 36 pixels, gives 0.5.
  if (!controller) {
    for (const TouchPoint& t : w.touches) {
      if (!t.active || !t.held) continue;
      const float h = static_cast<float>(std::max(w.touch_picture_height, 1));
      const float pw = static_cast<float>(std::max(w.touch_picture_width, 1));
      const float reach = 0.15f * h;
      g_pad_right_stick[0] = std::clamp((t.x - t.x0) * pw / reach, -1.0f, 1.0f);
      g_pad_right_stick[1] = std::clamp((t.y - t.y0) * h / reach, -1.0f, 1.0f);
      break;
    }
  }
  uint16_t buttons = 0;
  for (const TouchPoint& t : w.touches)
    if (t.active) buttons |= t.buttons;
  keys &= static_cast<uint16_t>(~(buttons & kNoKeys));
  // Bits 10 and 11 are not console keys; their changes go to the event hook as buttons 2 and 3,
  // numbered like the controller's. touch_held remembers them for the next poll's comparison.
  for (int bit = 10; bit <= 11; ++bit) {
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const bool held = (buttons & mask) != 0;
    if (held == ((w.touch_held & mask) != 0)) continue;
    if (g_input_event_hook) g_input_event_hook(static_cast<uint32_t>(bit - 8), held ? 1 : 0);
  }
  w.touch_held = static_cast<uint16_t>(buttons & ((1u << 10) | (1u << 11)));
  w.touch_rewind = (buttons >> 12) & 1;
  w.touch_fast = (buttons >> 13) & 1;
}

void read_gyro(HostWindow& w, HostInput& in) {
  if (w.device_gyro) {
    float data[3] = {};
    if (SDL_SensorGetData(w.device_gyro, data, 3) == 0) {
      const float z = data[2];
      // Readings below 0.025 rad/s count as rest, so sensor noise does not turn into slow drift.
      in.gyro_z = std::fabs(z) >= 0.025f ? z : 0.0f;
      if (in.gyro_z != 0.0f && !w.gyro_input_reported) {
        w.gyro_input_reported = 1;
        std::fprintf(stderr, "host_window: device gyro input active z=%.3f rad/s\n", static_cast<double>(z));
      }
    }
  }
  // The controller's gyro is read last and replaces the device's value whenever the read succeeds,
  // even with 0 from its own wider dead zone.
  if (w.controller && w.controller_gyro) {
    float data[3] = {};
    if (SDL_GameControllerGetSensorData(w.controller, SDL_SENSOR_GYRO, data, 3) == 0)
      in.gyro_z = std::fabs(data[2]) >= 0.035f ? data[2] : 0.0f;
  }
}

}  // namespace

HostInput host_poll_input(HostWindowHandle& handle) {
  HostInput in{};
  in.keys = kNoKeys;
  // A closed handle asks for quit, so a loop that watches this flag ends instead of polling a
  // window that is gone.
  if (!handle.open || !handle.window) {
    in.quit = 1;
    return in;
  }
  HostWindow& w = *handle.window;

  if (g_host_input_grabbed) {
    // Text input is started once per grab, not at every poll; the flag is cleared when the grab
    // ends so the next one starts it again.
    if (!g_poll.text_input_started) {
      SDL_StartTextInput();
      g_poll.text_input_started = true;
    }
  } else {
    g_poll.text_input_started = false;
  }

  // Events are drained first because SDL updates the keyboard, mouse and controller states read
  // below while it pumps them. A controller opened or removed here already counts in this poll.
  drain_events(w, in);

  // While the launcher's text entry has the keyboard, the console sees none of it.
  static const Uint8 kNothingHeld[SDL_NUM_SCANCODES] = {};
  int key_count = 0;
  const Uint8* state = SDL_GetKeyboardState(&key_count);
  // The empty table replaces the real state for the keypad and also for the turbo and assist keys
  // below, so typing cannot trigger those either.
  if (g_host_input_grabbed || !state) {
    state = kNothingHeld;
    key_count = SDL_NUM_SCANCODES;
  }
  uint16_t keys = kNoKeys;
  for (int i = 0; i < 10; ++i)
    if (key_held(state, key_count, w.keymap[i])) keys &= static_cast<uint16_t>(~(1u << i));

  const bool controller = w.controller && SDL_GameControllerGetAttached(w.controller);
  // The keyboard's keys are dropped before the pad is read, so only pad and touch reach the keypad
  // value. Turbo, rewind and the hot keys still work from the keyboard.
  if (g_host_pad_overrides_keyboard && controller) keys = kNoKeys;

  if (!g_poll.first_line_printed) {
    g_poll.first_line_printed = true;
    const char* name = controller ? SDL_GameControllerName(w.controller) : nullptr;
    std::fprintf(stderr, "input: gamecontroller=%s joysticks=%d touch_controls=%d\n",
                 controller ? (name ? name : "unknown") : "<none>", SDL_NumJoysticks(), w.touch_visible ? 1 : 0);
  }

  // Sticks and trigger return to rest at each poll, so a controller that was detached leaves no
  // stale deflection behind.
  g_pad_left_stick[0] = g_pad_left_stick[1] = 0.0f;
  g_pad_right_stick[0] = g_pad_right_stick[1] = 0.0f;
  g_pad_left_trigger = 0.0f;
  if (controller) read_controller(w, in, keys);

  if (w.touch_visible) {
    read_touch_controls(w, controller, keys);
  } else {
    w.touch_rewind = 0;
    w.touch_fast = 0;
  }

  // The filter runs after keyboard, pad and touch are merged, so it sees the final value and its
  // result is what the console gets.
  in.keys = g_keyinput_filter ? g_keyinput_filter(keys) : keys;

  int mouse_dx = 0, mouse_dy = 0;
  // The call returns the motion since the previous call and resets it. It runs at every poll, so
  // movement made before the button went down does not appear as a jump when a drag starts.
  const Uint32 mouse = SDL_GetRelativeMouseState(&mouse_dx, &mouse_dy);
  if ((mouse & SDL_BUTTON_LMASK) && !w.touch_visible) {
    in.mouse_drag = 1;
    in.mouse_dx = mouse_dx;
  }

  read_gyro(w, in);

  // Fast forward: the Turbo hot key held with its modifiers, or the assist
  // fast key, pad binding or touch button.
  const HotKey& turbo_key = w.hot_keys[kHotKeyTurbo];
  const bool turbo_held =
      turbo_key.keycode != 0 &&
      key_held(state, key_count, SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(turbo_key.keycode))) &&
      modifiers_match(static_cast<uint16_t>(SDL_GetModState()), turbo_key.modifiers);
  const bool fast_held = (w.assist_fast_key >= 1 && w.assist_fast_key <= 511 &&
                          key_held(state, key_count, w.assist_fast_key)) ||
                         (controller && controller_binding_down(w.controller, w.assist_fast_pad)) || w.touch_fast;
  const uint8_t fast_input = (turbo_held || fast_held) ? 1 : 0;
  // In toggle mode only the change from released to pressed flips the state: press and hold turns
  // it on, release keeps it on, and the next press turns it off. Otherwise fast forward lasts as
  // long as the input is held.
  if (g_fast_forward_toggle) {
    if (fast_input && !g_poll.last_fast_input) g_poll.fast_toggle ^= 1;
    in.turbo = g_poll.fast_toggle;
  } else {
    in.turbo = fast_input;
  }
  // This is kept up to date in both modes, so switching to toggle mode while the key is down does
  // not count as a press.
  g_poll.last_fast_input = fast_input;

  // Rewind: one step on the press, then one every 500 ms while held.
  const bool rewind_held = (w.assist_rewind_key >= 1 && w.assist_rewind_key <= 511 &&
                            key_held(state, key_count, w.assist_rewind_key)) ||
                           (controller && controller_binding_down(w.controller, w.assist_rewind_pad)) ||
                           w.touch_rewind;
  // The signed difference stays right when the 32-bit clock wraps: with a repeat due at 0xFFFFFFF0
  // and now at 5, it is 21, so the step is due. The next repeat counts from now, so a late poll
  // gives one step and not a burst.
  const uint32_t now = w.ticks();
  if (rewind_held) {
    if (!w.rewind_held) {
      w.rewind_held = 1;
      in.rewind = 1;
      w.rewind_next_repeat = now + kRewindRepeatMs;
    } else if (static_cast<int32_t>(now - w.rewind_next_repeat) >= 0) {
      in.rewind = 1;
      w.rewind_next_repeat = now + kRewindRepeatMs;
    }
  } else {
    w.rewind_held = 0;
  }
  return in;
}

bool host_rumble(float low, float high, uint32_t duration_ms) {
  // The controller is looked up by id, so threads other than the poll's need not read the window's
  // controller pointer.
  const int32_t id = g_host_controller_id.load();
  if (id < 0) return false;
  SDL_GameController* c = SDL_GameControllerFromInstanceID(id);
  if (!c) return false;
  const auto strength = [](float v) {
    // The negated test sends NaN to 0 along with zero and negative strengths. Above that the value
    // is capped at 1 and scaled: 0.5 becomes 32768.
    if (!(v > 0.0f)) return static_cast<Uint16>(0);
    return static_cast<Uint16>(std::lround(std::min(v, 1.0f) * 65535.0f));
  };
  return SDL_GameControllerRumble(c, strength(low), strength(high), duration_ms) == 0;
}

void host_input_reset_for_test() { g_poll = PollState{}; }
