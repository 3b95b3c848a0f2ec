// Window controls: fullscreen modes, scale, volume, assist switch and
// fast-forward multiplier, filters, the frame-rate title, audio pause, the
// event pump and the per-step housekeeping of the launcher's requests.
#include "host/window_controls.h"

#include <algorithm>
#include <cstdio>

#include "host/host_window.h"

// Holds 0 or 1, not the mode number: both modes 1 and 2 publish 1. The three sizes below stay 0
// until the first housekeeping call fills them.
int g_host_fullscreen = 0;
uint32_t g_host_window_size = 0;
uint32_t g_host_display_usable_size = 0;
uint32_t g_host_display_size = 0;

namespace {

// Gives null for a closed handle, so each caller turns into a no-op or returns its default.
HostWindow* open_window(HostWindowHandle& handle) { return handle.open ? handle.window : nullptr; }

// Width goes in the high 16 bits and height in the low: 1920x1080 gives 0x07800438. Negative sizes
// become 0, and anything above 65535 loses its upper bits.
uint32_t pack_size(int width, int height) {
  return static_cast<uint32_t>(std::max(width, 0) & 0xFFFF) << 16 | static_cast<uint32_t>(std::max(height, 0) & 0xFFFF);
}

// The size is set first because SDL centres a window from its current size.
void resize_centred(HostWindow& w, int width, int height) {
  SDL_SetWindowSize(w.window, width, height);
  SDL_SetWindowPosition(w.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

}  // namespace

// Modes are 0 windowed, 1 borderless desktop and 2 exclusive; other values are clamped into that
// range.
void host_window_set_fullscreen(HostWindowHandle& handle, int32_t mode) {
  HostWindow* w = open_window(handle);
  if (!w) return;
  mode = std::clamp(mode, 0, 2);
  if (mode == w->fullscreen_mode) return;
  const Uint32 flags = mode == 1 ? SDL_WINDOW_FULLSCREEN_DESKTOP : mode == 2 ? SDL_WINDOW_FULLSCREEN : 0;
  // A refused switch leaves both the stored mode and the global as they were, so they still
  // describe the real window.
  if (SDL_SetWindowFullscreen(w->window, flags) != 0) return;
  w->fullscreen_mode = mode;
  g_host_fullscreen = mode > 0;
  static const char* const kNames[3] = {"windowed", "fullscreen-borderless", "fullscreen-exclusive"};
  const int display = SDL_GetWindowDisplayIndex(w->window);
  SDL_DisplayMode current{};
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &current) == 0)
    std::fprintf(stderr, "host_window: %s display=%d mode=%dx%d@%dHz\n", kNames[mode], display, current.w,
                 current.h, current.refresh_rate);
}

int32_t host_window_fullscreen_mode(HostWindowHandle& handle) {
  HostWindow* w = open_window(handle);
  return w ? w->fullscreen_mode : 0;
}

// Works only in windowed mode. The result is held to 1..8, so scale 7 with delta 3 gives 8; a step
// that changes nothing returns before the window is resized and recentred.
void host_window_step_scale(HostWindowHandle& handle, int32_t delta) {
  HostWindow* w = open_window(handle);
  if (!w || w->fullscreen_mode != 0) return;
  const int32_t scale = std::clamp(w->scale + delta, 1, 8);
  if (scale == w->scale) return;
  w->scale = scale;
  resize_centred(*w, w->frame_width * scale, w->frame_height * scale);
}

int32_t host_window_scale(HostWindowHandle& handle) {
  HostWindow* w = open_window(handle);
  return w ? w->scale : 1;
}

void host_window_set_volume(HostWindowHandle& handle, int32_t volume) {
  if (HostWindow* w = open_window(handle)) w->volume = std::clamp(volume, 0, 100);
}

int32_t host_window_volume(HostWindowHandle& handle) {
  HostWindow* w = open_window(handle);
  return w ? w->volume : 100;
}

bool host_window_assist_allowed(HostWindowHandle& handle) {
  HostWindow* w = open_window(handle);
  return w ? w->assist_on != 0 : true;
}

int32_t host_window_ff_multiplier(HostWindowHandle& handle) {
  HostWindow* w = open_window(handle);
  if (!w) return 4;
  // A global speed of 2..10 overrides the window's own multiplier; any other value leaves that
  // multiplier in charge.
  if (g_fast_forward_speed >= 2 && g_fast_forward_speed <= 10) return g_fast_forward_speed;
  return w->ff_multiplier;
}

void host_window_set_linear(HostWindowHandle& handle, uint8_t on) {
  HostWindow* w = open_window(handle);
  if (!w) return;
  // Linear and sharp exclude each other. The sharp target is freed and its pointer and size
  // cleared together, so nothing keeps a destroyed texture. Turning linear off does not bring
  // sharp back.
  if (on) {
    w->sharp = 0;
    if (w->sharp_target) SDL_DestroyTexture(w->sharp_target);
    w->sharp_target = nullptr;
    w->sharp_width = w->sharp_height = 0;
  }
  w->linear = on ? 1 : 0;
  if (w->texture) SDL_SetTextureScaleMode(w->texture, on ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

uint8_t host_window_linear(HostWindowHandle& handle) {
  HostWindow* w = open_window(handle);
  return w ? w->linear : 0;
}

void host_window_set_audio_paused(HostWindowHandle& handle, uint8_t playing) {
  HostWindow* w = open_window(handle);
  // SDL's argument means "pause", hence the inversion: non-zero playing passes 0 and starts the
  // device.
  if (w && w->audio_device) SDL_PauseAudioDevice(w->audio_device, playing ? 0 : 1);
}

bool host_window_audio_playing(HostWindowHandle& handle) {
  HostWindow* w = open_window(handle);
  return w && w->audio_device && SDL_GetAudioDeviceStatus(w->audio_device) == SDL_AUDIO_PLAYING;
}

void host_window_set_adaptive(HostWindowHandle& handle, uint8_t on) {
  HostWindow* w = open_window(handle);
  if (!w) return;
  w->adaptive = on ? 1 : 0;
  // Turning adaptive off keeps the window resizable while either of the other two flags still asks
  // for it.
  SDL_SetWindowResizable(w->window, (w->adaptive || w->non_native || w->resizable) ? SDL_TRUE : SDL_FALSE);
}

void host_window_set_fps_title(HostWindowHandle& handle, uint8_t on) {
  HostWindow* w = open_window(handle);
  if (!w) return;
  const bool was_on = w->fps_title != 0;
  w->fps_title = on ? 1 : 0;
  // Only the change from on to off restores the plain title and zeroes the counters, so a later
  // switch-on starts a fresh measurement.
  if (was_on && !on) {
    SDL_SetWindowTitle(w->window, w->title.c_str());
    w->fps_started = 0;
    w->fps_frames = 0;
  }
}

uint8_t host_window_fps_title(HostWindowHandle& handle) {
  HostWindow* w = open_window(handle);
  return w ? w->fps_title : 0;
}

void host_window_pump(HostWindowHandle& handle) {
  if (open_window(handle)) SDL_PumpEvents();
}

// Requests are applied before the sizes are read, so the published globals reflect them in the
// same call.
void host_window_housekeeping(HostWindowHandle& handle, int32_t preference) {
  HostWindow* w = open_window(handle);
  if (!w) return;
  if (g_fullscreen_request >= 0) {
    // -1 means no request, and it is reset before acting so each request runs once. Zero asks for
    // windowed; otherwise the preference picks the mode, raised to at least 1, so preference 0
    // still gives borderless.
    const int32_t request = g_fullscreen_request;
    g_fullscreen_request = -1;
    host_window_set_fullscreen(handle, request != 0 ? std::max(preference, 1) : 0);
  }
  const Uint32 flags = SDL_GetWindowFlags(w->window);
  const bool sdl_fullscreen = (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
  // A size request made during fullscreen is not consumed: it waits here until both the stored
  // mode and SDL's flags say windowed.
  if (g_window_size_request && w->fullscreen_mode == 0 && !sdl_fullscreen) {
    const uint32_t request = g_window_size_request;
    g_window_size_request = 0;
    // Both halves must be non-zero. 0x050002D0 resizes to 1280x720, while 0x05000000 has no height
    // and is dropped, already cleared.
    if (request > 0xFFFF && (request & 0xFFFF) != 0)
      resize_centred(*w, static_cast<int>(request >> 16), static_cast<int>(request & 0xFFFF));
  }
  g_host_fullscreen = w->fullscreen_mode != 0;
  int width = 0, height = 0;
  SDL_GetWindowSize(w->window, &width, &height);
  g_host_window_size = pack_size(width, height);

  const int display = SDL_GetWindowDisplayIndex(w->window);
  ++w->housekeeping_calls;
  // Display bounds are queried when the window changes display and otherwise on every 120th call.
  // A failed or empty query keeps the last published size.
  if (display != w->last_display || w->housekeeping_calls % 120 == 0) {
    w->last_display = display;
    SDL_Rect bounds{};
    if (SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
      g_host_display_usable_size = pack_size(bounds.w, bounds.h);
    if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0)
      g_host_display_size = pack_size(bounds.w, bounds.h);
  }
}
