// Host window set-up, frame resize and close.
#include "host/host_window.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/edge_blur.h"
#include "host/host_audio.h"
#include "host/screen_colour.h"
#include "host/shader_slot.h"
#include "platform/display.h"
#include "runtime/env.h"
#include "runtime/runner_seams.h"

// Opens the game's window with its renderer, frame texture, input devices and sound, changes the
// frame size while it runs, and takes everything down again. Opening builds a HostWindow step by
// step and hands it to the handle only at the end, so a failed open leaves the handle closed.
// Environment variables adjust the touch controls, window position, vsync and reports. Resizing
// swaps the frame texture and drops the targets that depended on its size. Closing stops the
// present worker before it reads the job counters, and frees textures before the renderer and the
// renderer before the window.
const HotKeyDefault kHotKeyDefaults[kHotKeyCount] = {
    {"Fullscreen", "Alt+Return"}, {"Pause", "Shift+P"},    {"Turbo", "Tab"},         {"WindowBigger", ""},
    {"WindowSmaller", ""},        {"VolumeUp", ""},        {"VolumeDown", ""},       {"DisplayPerf", "F"},
    {"SolarBrighter", ""},        {"SolarDimmer", ""},     {"SolarLive", ""},
};

namespace {

// Where the cadence CSV goes when QUILLON_PRESENT_CADENCE_DUMP names no path.
constexpr const char* kPresentCadenceFile = "_present_cadence.csv";

// Only the first character counts: null, "" and "0" are off, and so is "01", while any other text,
// even "no", is on.
bool on_unless_leading_zero(const char* v) { return v && *v && *v != '0'; }

// Sharp wins when both filters are set, matching how the frame texture's scale mode is chosen.
const char* scaler_name(const HostWindow& w) { return w.sharp ? "sharp" : (w.linear ? "linear" : "nearest"); }

// The set-up, close and resize give the renderer a logical size only for a
// native frame whose placement nobody chose: SDL then scales it.
bool keeps_logical_size(const HostWindow& w) { return !w.non_native && !w.adaptive && g_present_scaling < 0; }

void print_display_line(SDL_Window* window, const char* what) {
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode mode{};
  // When the display cannot be determined, mode stays zeroed and the line still prints, with
  // display=-1 and 0x0@0Hz.
  if (display >= 0) SDL_GetCurrentDisplayMode(display, &mode);
  std::fprintf(stderr, "host_window: %s display=%d mode=%dx%d@%dHz\n", what, display, mode.w, mode.h,
               mode.refresh_rate);
}

void apply_keymap(HostWindow& w) {
  bool any = false;
  // Entries 4 to 13 count as one block: a single non-zero entry makes all ten replace the window's
  // keys, zeros included. Entries 0 and 1 are taken one by one, and there a zero keeps the
  // existing key.
  for (int i = 4; i < 14; ++i) any = any || g_host_keymap[i] != 0;
  if (any)
    for (int i = 0; i < 10; ++i) w.keymap[i] = g_host_keymap[4 + i];
  if (g_host_keymap[0]) w.assist_rewind_key = g_host_keymap[0];
  if (g_host_keymap[1]) w.assist_fast_key = g_host_keymap[1];
  for (int i = 0; i < kHotKeyCount; ++i) {
    // Undoes the packing of parse_key_binding. An empty default such as WindowBigger's yields zero
    // for both the key and the modifiers.
    const uint64_t binding = parse_key_binding(kHotKeyDefaults[i].binding);
    w.hot_keys[i].keycode = static_cast<int32_t>(binding & 0xFFFFFFFFu);
    w.hot_keys[i].modifiers = static_cast<uint16_t>(binding >> 32);
  }
}

// The job-time histogram's bucket labels: (k + 1) x 0.5 ms.
double spread_label(const uint64_t* histogram, uint64_t jobs, uint64_t num, uint64_t den) {
  uint64_t c = 0;
  for (int k = 0; k < 65; ++k) {
    c += histogram[k];
    // Compares c / jobs with num / den in whole numbers, so no rounding can shift the bucket. With
    // 200 jobs and 99/100, the first bucket whose running count reaches 198 wins; if that is k =
    // 9, the label is 5.0 ms.
    if (c * den >= num * jobs) return (k + 1) * 0.5;
  }
  // Reached when the buckets together hold fewer jobs than the share asked for.
  return 0.0;
}

void close_controller(HostWindow& w) {
  if (w.controller) {
    // The sensor is switched off while the controller handle is still valid; after the close the
    // pointer must not be used.
    if (w.controller_gyro) SDL_GameControllerSetSensorEnabled(w.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(w.controller);
    w.controller = nullptr;
    w.controller_gyro = 0;
    w.joystick_id = -1;
    g_host_controller_id.exchange(-1);
    // The counterpart of the hiding in open_controller: only controls in the "auto" mode come back
    // when the controller goes.
    if (w.touch_auto_hide && !w.touch_visible) {
      w.touch_visible = 1;
      std::fprintf(stderr, "host_window: on-screen controls %s (%s)\n", "shown", "no controller");
    }
  }
}

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
void destroy_texture(SDL_Texture*& t) {
  if (t) SDL_DestroyTexture(t);
  t = nullptr;
}

}  // namespace

namespace quillon {

std::string pipeline_job_report(const Pipeline& p) {
  // An empty report stands for no jobs, which also keeps the mean below from dividing by zero; the
  // close prints nothing then.
  if (p.jobs_done == 0) return {};
  const uint64_t jobs = p.jobs_done;
  uint64_t over = 0;
  // Bucket k ends at (k + 1) x 0.5 ms, so bucket 16 starts at 8.0 ms and is the first to count as
  // over 8 ms.
  for (int k = 16; k < 65; ++k) over += p.histogram[k];
  char text[512];
  std::snprintf(text, sizeof text,
                "[present-pipeline] jobs=%llu compute mean=%.3f ms max=%.3f ms\n"
                "[present-pipeline] job spread: half under %.1f ms, 90%% under %.1f, 99%% under %.1f; %llu over 8 ms\n",
                static_cast<unsigned long long>(jobs), static_cast<double>(p.job_time_total_ns) / jobs / 1e6,
                static_cast<double>(p.job_time_max_ns) / 1e6, spread_label(p.histogram, jobs, 1, 2),
                spread_label(p.histogram, jobs, 9, 10), spread_label(p.histogram, jobs, 99, 100),
                static_cast<unsigned long long>(over));
  return text;
}

}  // namespace quillon

namespace {

// A window larger than the display would open partly off it: the scale
// comes down to the largest whole one whose window fits the first
// display's usable area, and a line says so.
void fit_scale_to_display(HostWindow& w, int32_t frame_width, int32_t frame_height) {
  SDL_Rect usable{};
  // Without usable bounds the requested scale stands.
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  // Whole division in each direction, then the smaller result: a usable area of 1920x1040 with a
  // 240x160 frame gives 8 and 6, so 6. A frame larger than the display would give 0, which the
  // lower bound lifts to 1.
  const int32_t fits = std::max(1, std::min(usable.w / frame_width, usable.h / frame_height));
  if (w.scale <= fits) return;
  std::fprintf(stderr,
               "host_window: --scale %d makes a %lldx%lld window, larger than the display's %dx%d; scale %d used\n",
               w.scale, static_cast<long long>(frame_width) * w.scale, static_cast<long long>(frame_height) * w.scale,
               usable.w, usable.h, fits);
  w.scale = fits;
}

}  // namespace

HostWindow::HostWindow() = default;

// Everything it holds goes with it; a present worker still running here ends
// the process (the close stops it first).
HostWindow::~HostWindow() { screen_colour_release(*this); }

// A handle that goes out of scope closes its window; after an explicit close this finds nothing
// open and returns at once.
HostWindowHandle::~HostWindowHandle() { host_window_close(*this); }

bool host_window_available() { return true; }

bool host_window_open(HostWindowHandle& handle, int32_t scale, uint32_t width, uint32_t height, const char* title,
                      const char* screen, uint8_t linear_filter, uint8_t sharp_filter, uint8_t adaptive_view,
                      uint8_t window_resizable) {
  // A second open keeps the existing window and ignores the new arguments.
  if (handle.open) return true;
  // A zero size, or one too large for int32_t that turns negative in the cast, falls back to 240
  // or 160, each side on its own.
  const int32_t fw = static_cast<int32_t>(width) > 0 ? static_cast<int32_t>(width) : 240;
  const int32_t fh = static_cast<int32_t>(height) > 0 ? static_cast<int32_t>(height) : 160;

  // SDL turns SIGINT and SIGTERM into its quit event, which the input poll
  // reads: the run then ends the normal way, its save flushed. Xlib converts
  // the UTF-8 title ("... \u2014 59.7 fps") by the character locale, which
  // is "C" until the program takes the user's.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    std::setlocale(LC_CTYPE, "");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "host_window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
      return false;
    }
  }
  // A window on an off-screen driver would play unseen for ever.
  if (std::string why; !platform::video_reaches_a_screen(&why)) {
    std::fprintf(stderr, "no display: %s; the game's window needs one (--no-window runs without)\n", why.c_str());
    return false;
  }
  // Sound and controllers are optional: a failure in either is reported and the window still
  // opens.
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    std::fprintf(stderr, "host_window: SDL_InitSubSystem(AUDIO) failed: %s\n", SDL_GetError());
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) || !SDL_WasInit(SDL_INIT_SENSOR)) {
    // The hints have to be in place before the controller subsystem starts, because SDL consults
    // them when it sets up its joystick drivers.
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
    SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0)
      std::fprintf(stderr, "host_window: SDL controller/sensor init failed: %s\n", SDL_GetError());
  }

  // From here until the handle is filled, w belongs to this function, and each failing path has to
  // free it along with whatever SDL objects exist by then.
  HostWindow* w = new HostWindow();
  w->title = title ? title : "quillon";
  w->scale = scale >= 1 ? scale : 1;
  w->frame_width = fw;
  w->frame_height = fh;
  w->non_native = !(fw == 240 && fh == 160);
  w->adaptive = adaptive_view;
  w->resizable = window_resizable;
  w->linear = linear_filter;
  w->sharp = sharp_filter;
  w->window_placement = adaptive_view;

  if (const char* touch = env_text("QUILLON_TOUCH_CONTROLS")) {
    // In "auto" mode the controls start visible, and open_controller hides them if the scan
    // further down finds a controller. That is why these flags are set before the scan. Other
    // values that count as on show the controls permanently as far as controllers are concerned.
    if (!std::strcmp(touch, "auto")) {
      w->touch_auto_hide = 1;
      w->touch_visible = 1;
    } else if (on_unless_leading_zero(touch)) {
      w->touch_visible = 1;
    }
  }
  apply_keymap(*w);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, w->linear ? "linear" : "nearest");

  // Has to run before the window size is computed from the scale.
  fit_scale_to_display(*w, fw, fh);
  int32_t ww = fw * w->scale;
  int32_t wh = fh * w->scale;
  // The request packs the width into the high 16 bits and the height into the low 16: 0x03C00280
  // asks for 960x640. It is cleared on reading, so it serves one open only, and is ignored unless
  // both halves are non-zero. It replaces the scaled size without being fitted to the display.
  if (g_window_size_request) {
    const uint32_t request = g_window_size_request;
    g_window_size_request = 0;
    if (request > 0xFFFF && (request & 0xFFFF) != 0) {
      ww = static_cast<int32_t>(request >> 16);
      wh = static_cast<int32_t>(request & 0xFFFF);
    }
  }
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (w->non_native || w->adaptive || w->resizable) flags |= SDL_WINDOW_RESIZABLE;
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (const char* pos = env_text("QUILLON_WINDOW_POS")) {
    int px = 0, py = 0;
    // Both numbers must parse; otherwise the window stays centred.
    if (std::sscanf(pos, "%d,%d", &px, &py) == 2) {
      x = px;
      y = py;
    }
  }
  std::string shown_title = w->title;
  if (const char* link = env_text("QUILLON_LINK"); link && *link) {
    // Only the part before the first colon is shown, or the whole text without one. The suffix
    // goes into this first title alone; w->title stays without it.
    const char* colon = std::strchr(link, ':');
    shown_title += " [link " + std::string(link, colon ? static_cast<size_t>(colon - link) : std::strlen(link)) + "]";
  }
  w->window = SDL_CreateWindow(shown_title.c_str(), x, y, ww, wh, flags);
  if (!w->window) {
    std::fprintf(stderr, "host_window: SDL_CreateWindow failed: %s\n", SDL_GetError());
    delete w;
    return false;
  }

  // The driver name is known only after video start-up, and the hint must come before
  // SDL_CreateRenderer to have an effect.
  if (const char* driver = SDL_GetCurrentVideoDriver();
      driver && (!std::strcmp(driver, "cocoa") || !std::strcmp(driver, "windows")))
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
  const char* vsync = env_text("QUILLON_VSYNC");
  const bool no_vsync = on_unless_leading_zero(env_text("QUILLON_NO_VSYNC"));
  Uint32 renderer_flags = SDL_RENDERER_ACCELERATED;
  // Three states: 1 asks for vsync, 0 refuses it, and -1 states no wish and leaves the flag out.
  // QUILLON_NO_VSYNC wins over QUILLON_VSYNC, so with both set to "1" the result is 0.
  int wanted;
  if (vsync && *vsync) {
    wanted = (*vsync != '0' && !no_vsync) ? 1 : 0;
  } else {
    wanted = no_vsync ? 0 : -1;
  }
  if (wanted == 1) renderer_flags |= SDL_RENDERER_PRESENTVSYNC;
  w->vsync_wanted = static_cast<int8_t>(wanted);
  w->renderer = SDL_CreateRenderer(w->window, -1, renderer_flags);
  // The attempts go from synchronized to plain accelerated to software. The middle one is made
  // only after a synchronized attempt, since otherwise it would repeat the call that just failed.
  if (!w->renderer && wanted == 1) {
    std::fprintf(stderr,
                 "host_window: synchronized renderer unavailable; falling back to unsynchronized presentation: %s\n",
                 SDL_GetError());
    w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_ACCELERATED);
  }
  if (!w->renderer) w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer) {
    std::fprintf(stderr, "host_window: SDL_CreateRenderer failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(w->window);
    delete w;
    return false;
  }

  // Zeroed first, so a failed query reads as no flags and the name "unknown".
  SDL_RendererInfo info{};
  const bool have_info = SDL_GetRendererInfo(w->renderer, &info) == 0;
  const char* renderer_name = have_info && info.name ? info.name : "unknown";
  std::fprintf(stderr, "host_window: renderer=%s flags=0x%08x vsync=%s%s scaler=%s\n", renderer_name,
               static_cast<unsigned>(info.flags), (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no",
               w->adaptive ? " (adaptive)" : "", scaler_name(*w));
  print_display_line(w->window, "open");

  // The vsync control is off for drivers without a screen and for the software renderer.
  const char* video_driver = SDL_GetCurrentVideoDriver();
  if (!video_driver || !std::strcmp(video_driver, "dummy") || !std::strcmp(video_driver, "offscreen"))
    w->vsync_control = 0;
  else
    w->vsync_control = std::strcmp(renderer_name, "software") != 0;
  // Matches by prefix, so "opengles2" counts as well as "opengl".
  w->gl_swap_interval = std::strncmp(renderer_name, "opengl", 6) == 0;
  // Records what the renderer reports, which can differ from what was wanted after a fallback.
  w->vsync_applied = (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;

  // The ring gets its full size here, filled with empty samples.
  w->cadence.assign(kPresentSampleRing, PresentSample{});
  w->perf_frequency = SDL_GetPerformanceFrequency();
  w->cadence_log = on_unless_leading_zero(env_text("QUILLON_PRESENT_CADENCE"));
  const char* cadence_dump = env_text("QUILLON_PRESENT_CADENCE_DUMP");
  w->cadence_path = cadence_dump && *cadence_dump ? cadence_dump : kPresentCadenceFile;
  // No compositor timing to ask on this desktop: samples carry refresh 0.
  w->composition_timing = nullptr;

  // Without a logical size SDL does no scaling of its own; the draw colour is set to opaque black
  // for what is cleared around the frame.
  if (keeps_logical_size(*w))
    SDL_RenderSetLogicalSize(w->renderer, fw, fh);
  else
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);

  w->texture =
      host_window_calls().create_texture(w->renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, fw, fh);
  if (!w->texture) {
    std::fprintf(stderr, "host_window: SDL_CreateTexture failed: %s\n", SDL_GetError());
    SDL_DestroyRenderer(w->renderer);
    SDL_DestroyWindow(w->window);
    delete w;
    return false;
  }
  // With the sharp scaler the frame itself is sampled as nearest even if linear is set, because
  // the smoothing belongs to the sharp target.
  SDL_SetTextureScaleMode(w->texture, w->linear && !w->sharp ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);

  // The scan ends at the first device SDL knows as a game controller, whether or not it could be
  // opened.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_IsGameController(i)) {
      open_controller(*w, i);
      break;
    }
  }
  // Likewise only the first gyro sensor is tried; device_gyro stays null if it does not open.
  for (int i = 0; i < SDL_NumSensors(); ++i) {
    if (SDL_SensorGetDeviceType(i) != SDL_SENSOR_GYRO) continue;
    w->device_gyro = SDL_SensorOpen(i);
    if (w->device_gyro) {
      const char* name = SDL_SensorGetName(w->device_gyro);
      std::fprintf(stderr, "host_window: device gyro=%s\n", name && *name ? name : "available");
    }
    break;
  }
  host_audio_open(*w);
  screen_colour_open(*w, screen);

  // The handle takes ownership only now that nothing further can fail.
  handle.window = w;
  handle.open = 1;
  return true;
}

void host_window_close(HostWindowHandle& handle) {
  HostWindow* w = handle.window;
  if (!handle.open || !w) {
    handle.open = 0;
    return;
  }
  // The worker must have stopped before its counters are read and before the textures and the
  // window it belongs to are freed.
  quillon::pipeline_stop(w->pipeline);
  if (env_text("QUILLON_FRAME_PHASE")) {
    const std::string report = quillon::pipeline_job_report(w->pipeline);
    if (!report.empty()) std::fputs(report.c_str(), stderr);
  }
  if (w->cadence_log && w->presents > 0) {
    // presents counts every present, but the ring holds only kPresentSampleRing of them, so the
    // message names the smaller number.
    const uint64_t listed = w->presents < kPresentSampleRing ? w->presents : kPresentSampleRing;
    // Compares the text of the path, so naming the default file explicitly in the environment
    // counts as the default name too.
    const bool own_name = w->cadence_path == kPresentCadenceFile;
    if (write_present_cadence_csv(w->cadence_path, w->cadence, w->presents, w->perf_frequency, own_name))
      std::fprintf(stderr, "[present-cadence] dumped %llu presents -> %s\n", static_cast<unsigned long long>(listed),
                   w->cadence_path.c_str());
    else
      std::fprintf(stderr, "[present-cadence] cannot write %s\n", w->cadence_path.c_str());
  }
  host_audio_close(*w);
  close_controller(*w);
  if (w->device_gyro) SDL_SensorClose(w->device_gyro);
  w->device_gyro = nullptr;
  // Textures go before their renderer: destroying the renderer frees its remaining textures, and
  // these pointers would then refer to freed memory.
  destroy_texture(w->sharp_target);
  destroy_edge_blur_targets(*w);
  destroy_warp_textures(*w);
  destroy_disc_blur_textures(*w);
  for (OverlayTexture& o : w->overlays) destroy_texture(o.texture);
  destroy_texture(w->shader_source);
  destroy_texture(w->shader_source_ss);
  destroy_texture(w->texture);
  if (w->renderer) {
    // Both releases take the renderer as an argument, so they come before it is destroyed.
    shader_release_renderer(w->renderer);
    gl_effects_release(w->renderer);
    SDL_DestroyRenderer(w->renderer);
  }
  if (w->window) SDL_DestroyWindow(w->window);
  w->renderer = nullptr;
  w->window = nullptr;
  // Clearing the handle makes a later close, including the one in its destructor, return early
  // instead of freeing twice.
  handle.open = 0;
  handle.window = nullptr;
  delete w;
}

// Returns one shared, changeable table. Replacing create_texture affects the frame texture in both
// the open and the resize, for example to make its creation fail.
HostWindowCalls& host_window_calls() {
  static HostWindowCalls calls{.create_texture = SDL_CreateTexture};
  return calls;
}

bool host_window_resize_frame(HostWindowHandle& handle, int32_t width, int32_t height) {
  if (!handle.open || !handle.window) return false;
  HostWindow& w = *handle.window;
  if (width <= 0 || height <= 0) return false;
  if (width == w.frame_width && height == w.frame_height) return true;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, w.linear ? "linear" : "nearest");
  // The new texture is made before anything old is released, so a failure returns false with the
  // previous frame size and texture still in use.
  SDL_Texture* texture =
      host_window_calls().create_texture(w.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture) {
    std::fprintf(stderr, "host_window: dynamic SDL_CreateTexture failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetTextureScaleMode(texture, w.linear && !w.sharp ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  destroy_texture(w.texture);
  // This target is a multiple of the old frame size. With its size zeroed, sharp_scaler_target
  // builds a new one the next time it is called.
  destroy_texture(w.sharp_target);
  w.sharp_width = w.sharp_height = 0;
  destroy_edge_blur_targets(w);
  w.texture = texture;
  w.frame_width = width;
  w.frame_height = height;
  w.non_native = !(width == 240 && height == 160);
  // The waiting frame was set for the old size, so the pointer is dropped rather than read with
  // the new dimensions.
  w.pending_frame = nullptr;
  // A null viewport covers the whole target again. A logical size of 0x0 switches SDL's own
  // scaling off, which matters when a native frame becomes a non-native one.
  SDL_RenderSetViewport(w.renderer, nullptr);
  if (keeps_logical_size(w))
    SDL_RenderSetLogicalSize(w.renderer, width, height);
  else
    SDL_RenderSetLogicalSize(w.renderer, 0, 0);
  // Comes after the new frame size is stored in w.
  screen_colour_resize(w);
  return true;
}

bool host_window_drawable_size(HostWindowHandle& handle, int32_t* width, int32_t* height) {
  if (!handle.open || !handle.window) return false;
  // The variable is read once, on the first call that gets this far, and later changes to it have
  // no effect. Text such as "1920x1080" forces that size; anything malformed or not positive
  // leaves 0x0, meaning not forced.
  static const struct Forced {
    int w = 0, h = 0;
    Forced() {
      if (const char* v = env_text("QUILLON_FORCE_DRAWABLE")) {
        if (std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) w = h = 0;
      }
    }
  } forced;
  int dw = 0, dh = 0;
  if (forced.w > 0) {
    dw = forced.w;
    dh = forced.h;
  } else {
    SDL_GetWindowSize(handle.window->window, &dw, &dh);
    // The renderer's output size stands in when the window reports no usable size.
    if (dw <= 0 || dh <= 0) SDL_GetRendererOutputSize(handle.window->renderer, &dw, &dh);
  }
  // Either pointer may be null. The outputs are written even when the result is false, so callers
  // have to check it before using the size.
  if (width) *width = dw;
  if (height) *height = dh;
  return dw > 0 && dh > 0;
}
