// Small routines of the host window shared by the present and the input
// side: render targets, the sharp scaler's target, the game controller,
// controller bindings, the touch controls' hit test, key-binding names, the
// render-target hash and percentiles.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_window.h"

// Keeps render textures at the wanted size, takes up a game controller, and turns raw input,
// pixels or samples into compact values. The two texture routines reuse a texture whose size still
// matches and replace it otherwise, so asking again at the same size costs no new allocation.
// Taking up a controller changes the shared window state, including the on-screen controls and
// their held bits. The remaining routines leave the window state alone and work from their
// arguments.
bool ensure_render_target(HostWindow& w, SDL_Texture** slot, int32_t width, int32_t height) {
  if (!slot || width <= 0 || height <= 0) return false;
  if (*slot) {
    int tw = 0, th = 0;
    if (SDL_QueryTexture(*slot, nullptr, nullptr, &tw, &th) == 0 && tw == width && th == height) return true;
    // A texture that cannot be queried is replaced just like one of the wrong size. The slot is
    // nulled at once, so a failed creation leaves no dangling pointer.
    SDL_DestroyTexture(*slot);
    *slot = nullptr;
  }
  *slot = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_BGR888, SDL_TEXTUREACCESS_TARGET, width, height);
  if (!*slot) return false;
  SDL_SetTextureScaleMode(*slot, SDL_ScaleModeNearest);
  return true;
}

// Makes the target exactly factor times the frame: factor 4 on a 240x160 frame gives 960x640.
// False means there is no sharp target and the caller has to draw without one.
bool sharp_scaler_target(HostWindow& w, int32_t factor) {
  const int32_t tw = factor * w.frame_width;
  const int32_t th = factor * w.frame_height;
  if (w.sharp_target && w.sharp_width == tw && w.sharp_height == th) return true;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(w.renderer, &info) == 0 &&
      ((info.max_texture_width > 0 && tw > info.max_texture_width) ||
       (info.max_texture_height > 0 && th > info.max_texture_height))) {
    // The flag limits the message to one per run of failures; a later success clears it, so a new
    // failure is reported again.
    if (!w.sharp_failure_reported) {
      std::fprintf(stderr,
                   "host_window: sharp scaler target %dx%d exceeds renderer limit %dx%d; using nearest fallback\n", tw,
                   th, info.max_texture_width, info.max_texture_height);
    }
    w.sharp_failure_reported = 1;
    if (w.sharp_target) SDL_DestroyTexture(w.sharp_target);
    w.sharp_target = nullptr;
    w.sharp_width = w.sharp_height = 0;
    return false;
  }
  if (w.sharp_target) SDL_DestroyTexture(w.sharp_target);
  w.sharp_target = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, tw, th);
  if (!w.sharp_target) {
    if (!w.sharp_failure_reported)
      std::fprintf(stderr, "host_window: sharp scaler target creation failed: %s; using nearest fallback\n",
                   SDL_GetError());
    w.sharp_failure_reported = 1;
    w.sharp_width = w.sharp_height = 0;
    return false;
  }
  w.sharp_width = tw;
  w.sharp_height = th;
  w.sharp_failure_reported = 0;
  // Blending is off so that drawing this target replaces what lies beneath. Its linear filter
  // smooths only the last, fractional step of the scaling.
  SDL_SetTextureBlendMode(w.sharp_target, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(w.sharp_target, SDL_ScaleModeLinear);
  return true;
}

bool open_controller(HostWindow& w, int32_t device_index) {
  SDL_GameController* controller = SDL_GameControllerOpen(device_index);
  if (!controller) return false;
  w.controller = controller;
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
  w.joystick_id = joystick ? SDL_JoystickInstanceID(joystick) : -1;
  g_host_controller_id.exchange(w.joystick_id);
  // The gyro counts as present only once the sensor has been enabled, not merely found.
  w.controller_gyro = 0;
  if (SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) &&
      SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
    w.controller_gyro = 1;
  const char* name = SDL_GameControllerName(controller);
  std::fprintf(stderr, "host_window: controller=%s id=%d gyro=%s\n", name ? name : "unknown", w.joystick_id,
               w.controller_gyro ? "enabled" : "unavailable");
  std::fflush(stderr);
  if (w.touch_auto_hide && w.touch_visible) {
    w.touch_visible = 0;
    for (TouchPoint& t : w.touches) t = TouchPoint{};
    // Bits 10 and 11 are passed on with a value of 0 before the mask is cleared; clearing it first
    // would lose these calls.
    if (g_input_event_hook) {
      if (w.touch_held & (1u << 10)) g_input_event_hook(2, 0);
      if (w.touch_held & (1u << 11)) g_input_event_hook(3, 0);
    }
    w.touch_held = 0;
    std::fprintf(stderr, "host_window: on-screen controls %s (%s)\n", "hidden", "a controller is connected");
    std::fflush(stderr);
  }
  return true;
}

// Codes 1 to 21 are SDL buttons 0 to 20. Codes 100 to 111 pair up per axis, even for the negative
// side and odd for the positive: 103 gives axis 1 and needs a value above 15999. Any other code, 0
// included, reads as not down.
bool controller_binding_down(SDL_GameController* controller, int32_t code) {
  if (!controller || !SDL_GameControllerGetAttached(controller)) return false;
  if (code >= 1 && code <= 21)
    return SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(code - 1)) != 0;
  if (code >= 100 && code <= 111) {
    const int value = SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>((code - 100) / 2));
    return (code & 1) ? value > 15999 : value < -15999;
  }
  return false;
}

uint16_t touch_button_bits(float x, float y) {
  uint16_t bits = 0;
  if (x < 0.31f) {
    if (y > 0.37f) {
      const float dx = x - 0.17f;
      const float dy = y - 0.70f;
      const float ax = dx < 0 ? -dx : dx;
      const float ay = dy < 0 ? -dy : dy;
      // The larger offset from the centre (0.17, 0.70) decides, so no diagonal is reported, and a
      // tie goes to the vertical. Touching (0.25, 0.72) gives offsets 0.08 and 0.02, hence bit 4;
      // within 0.035 nothing is set.
      if (ax > ay) {
        if (dx > 0.035f) bits |= 1u << 4;
        else if (dx < -0.035f) bits |= 1u << 5;
      } else {
        if (dy < -0.035f) bits |= 1u << 6;
        else if (dy > 0.035f) bits |= 1u << 7;
      }
    } else if (x <= 0.24f && y <= 0.16f) {
      bits |= 1u << 9;
    }
    return bits;
  }
  // The limit is the square of the radius 0.095, which avoids a square root.
  const auto within = [&](float cx, float cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 0.009025f; };
  if (within(0.87f, 0.62f)) bits |= 1u << 0;
  if (within(0.74f, 0.76f)) bits |= 1u << 1;
  if (x >= 0.39f && x <= 0.48f && y >= 0.84f) bits |= 1u << 2;
  if (x >= 0.52f && x <= 0.61f && y >= 0.84f) bits |= 1u << 3;
  if (x >= 0.76f && y <= 0.16f) bits |= 1u << 8;
  return bits;
}

// Packs the key code into the low 32 bits and the modifiers into the high 32: "Alt+Return" gives
// KMOD_ALT above and SDLK_RETURN below. Prefixes are case-sensitive and may come in any order.
// Zero means no binding, also for a lone "Ctrl+" or an unknown key name.
uint64_t parse_key_binding(const char* text) {
  if (!text || !*text) return 0;
  uint64_t modifiers = 0;
  for (;;) {
    if (!std::strncmp(text, "Ctrl+", 5)) {
      modifiers |= KMOD_CTRL;
      text += 5;
    } else if (!std::strncmp(text, "Alt+", 4)) {
      modifiers |= KMOD_ALT;
      text += 4;
    } else if (!std::strncmp(text, "Shift+", 6)) {
      modifiers |= KMOD_SHIFT;
      text += 6;
    } else {
      break;
    }
  }
  const SDL_Keycode key = *text ? SDL_GetKeyFromName(text) : SDLK_UNKNOWN;
  if (key == SDLK_UNKNOWN) return 0;
  return static_cast<uint32_t>(key) | (modifiers << 32);
}

// FNV-1a over the pixel bytes. A failed read returns 1, while an output without a size hashes no
// bytes and returns the starting value.
uint32_t render_target_hash(SDL_Renderer* renderer) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) w = h = 0;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, 0);
  if (w > 0 && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) != 0) return 1;
  uint32_t hash = 0x811C9DC5u;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
  for (size_t i = 0; i < pixels.size() * 4; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

// Takes p as a fraction and rounds the rank down: ten values at 0.95 give 8.55, so index 8, the
// ninth smallest. The caller's vector is left partly reordered.
uint32_t percentile_u32(std::vector<uint32_t>& values, double p) {
  if (values.empty()) return 0;
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1));
  if (index >= values.size()) index = values.size() - 1;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
  return values[index];
}
