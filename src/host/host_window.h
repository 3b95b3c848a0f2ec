// The host window: one SDL window with its renderer, the streaming texture a
// frame is uploaded to, the game controller and gyro, the keyboard map and
// hot keys, the on-screen touch controls, the present pipeline and the
// present path's textures, statistics and settings. `run_game` opens it once
// after the console is built and closes it at the end of the run.
//
// It is reached through a HostWindowHandle; every operation on a handle that
// is not open does nothing and returns its neutral value.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/edge_blur.h"
#include "host/gl_effects.h"
#include "host/host_globals.h"
#include "host/present_pipeline.h"
#include "host/resampler.h"
#include "host/warp_draw.h"

struct ScreenColour;  // the screen's colour-correction table (screen_colour.cpp)

// One present as the cadence statistics keep it.
struct PresentSample {
  uint64_t start;        // performance counter before the present call
  uint64_t refresh;      // compositor refresh count, 0 when not known
  uint32_t block_us;     // duration of the present call (0xFFFFFFFF: too long)
  uint32_t gap_us;       // start minus the previous start (0 first, 0xFFFFFFFF: too long)
  uint8_t fullscreen;
};

constexpr uint32_t kPresentSampleRing = 16384;

// The compositor's timing, where the desktop has one to ask.
struct CompositionTiming {
  uint64_t refresh_count;
  uint32_t rate_numerator;
  uint32_t rate_denominator;
};
using CompositionTimingFn = bool (*)(CompositionTiming* out);

struct TouchPoint {
  int64_t finger_id;
  float x, y;    // now, picture-normalised
  float x0, y0;  // at touch-down
  uint32_t down_ticks;
  uint16_t buttons;
  uint8_t active, tap, held;
};

struct HotKey {
  int32_t keycode;
  uint16_t modifiers;
};

// A front-end picture's texture, kept while its size and serial hold.
struct OverlayTexture {
  SDL_Texture* texture;
  int32_t width, height;
  uint32_t serial;
};

// The hot keys in their table order, with their default bindings.
enum HotKeyIndex : int {
  kHotKeyFullscreen, kHotKeyPause, kHotKeyTurbo, kHotKeyWindowBigger, kHotKeyWindowSmaller,
  kHotKeyVolumeUp, kHotKeyVolumeDown, kHotKeyDisplayPerf, kHotKeySolarBrighter, kHotKeySolarDimmer,
  kHotKeySolarLive, kHotKeyCount
};
struct HotKeyDefault {
  const char* name;     // the key of the binding file
  const char* binding;  // default binding, "" for none
};
extern const HotKeyDefault kHotKeyDefaults[kHotKeyCount];

// The direct queue's statistics: pushes, frames, underruns, the probe's
// samples since its last line, and the queue's extent in bytes.
struct DirectQueueStats {
  uint64_t pushes = 0;
  uint64_t frames = 0;
  uint64_t underruns = 0;
  uint64_t probe_samples = 0;
  uint64_t nonzero_samples = 0;
  double sum_squares = 0;
  int32_t peak = 0;
  uint32_t min_queued = UINT32_MAX;
  uint32_t max_queued = 0;
};

// QUILLON_AUDIO_PROBE's state: a line every 120th push.
struct AudioProbe {
  uint8_t on = 0;
  uint64_t pushes = 0;
  double audio_seconds = 0;  // frames pushed over their rate
  double line_audio_seconds = 0;
  uint64_t line_ticks = 0;   // performance counter at the last line (or the first push)
  uint64_t line_stalls = 0;  // self-heal stall counter at the last line
};

struct HostWindow {
  HostWindow();
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  quillon::Pipeline pipeline;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // RGB24 streaming texture of the frame size

  // Present path.
  const uint8_t* pending_frame = nullptr;  // not yet uploaded to `texture`
  SDL_Texture* sharp_target = nullptr;
  int32_t sharp_width = 0, sharp_height = 0;
  uint8_t sharp_failure_reported = 0;
  OverlayTexture overlays[4] = {};
  SDL_Texture* shader_source = nullptr;     // frame size
  SDL_Texture* shader_source_ss = nullptr;  // s times the frame size
  uint8_t window_placement = 0;  // place the picture in the window size, not the renderer's output
  WarpDrawState warp;   // the scene's atlas, layers and mesh caches
  EdgeBlurState blur;   // the layered blur's targets and the focus mask
  DiscBlurState disc;   // the disc blur's circle-of-confusion texture and half target

  // Audio output (host_audio.cpp): the device, and in callback mode the
  // resampler its callback reads under the audio mutex.
  uint32_t audio_device = 0;
  Resampler resampler;
  uint8_t audio_callback_mode = 0;
  SDL_mutex* audio_mutex = nullptr;
  uint8_t audio_direct = 0;
  uint8_t direct_playing = 0;
  int32_t device_rate = 65536;
  uint32_t audio_source_rate = 65536;  // the sound unit's rate the output is set up for
  DirectQueueStats direct_stats;
  AudioProbe audio_probe;

  // Game controller and gyro sensors.
  SDL_GameController* controller = nullptr;
  int32_t joystick_id = -1;
  uint8_t controller_gyro = 0;
  SDL_Sensor* device_gyro = nullptr;
  uint8_t gyro_input_reported = 0;

  // On-screen touch controls.
  TouchPoint touches[10] = {};
  uint8_t touch_visible = 0;
  int32_t touch_picture_width = 0, touch_picture_height = 0;
  uint16_t touch_held = 0;  // extra touch buttons (bits 10 and 11)
  uint8_t touch_rewind = 0;
  uint8_t touch_fast = 0;
  uint8_t touch_auto_hide = 0;

  // Colour correction of the screen option, and its output buffer.
  ScreenColour* colour = nullptr;
  std::vector<uint8_t> colour_out;

  int32_t frame_width = 240, frame_height = 160;
  uint8_t non_native = 0;
  uint8_t adaptive = 0;
  uint8_t resizable = 0;
  uint8_t linear = 0;
  uint8_t sharp = 0;

  // Keyboard map in KEYINPUT bit order: A B Select Start Right Left Up Down R L.
  int32_t keymap[10] = {27, 29, 229, 40, 79, 80, 82, 81, 25, 6};
  HotKey hot_keys[kHotKeyCount] = {};
  uint8_t save_combo_latch = 0, load_combo_latch = 0;
  uint8_t pad_last[21] = {};

  // Assist bindings (pad codes as controller_binding_down reads them) and state.
  int32_t assist_rewind_key = 30;
  int32_t assist_fast_key = 31;
  int32_t assist_rewind_pad = 109;
  int32_t assist_fast_pad = 111;
  uint8_t assist_on = 1;
  int32_t ff_multiplier = 4;
  uint8_t rewind_held = 0;
  uint32_t rewind_next_repeat = 0;
  // Milliseconds for the rewind repeat and the touch points (SDL's ticks;
  // tests script them).
  uint32_t (*ticks)() = SDL_GetTicks;

  // Window controls.
  int32_t scale = 1;
  int32_t fullscreen_mode = 0;  // 0 windowed, 1 borderless, 2 exclusive
  int32_t volume = 100;
  std::vector<int16_t> volume_scratch;
  int32_t last_display = -2;  // display index the housekeeping saw last
  uint32_t housekeeping_calls = 0;

  // Title and the frame rate shown in it.
  uint8_t fps_title = 0;
  std::string title;
  uint32_t fps_start_ticks = 0;
  uint32_t fps_frames = 0;
  uint8_t fps_started = 0;

  // Present cadence.
  std::vector<PresentSample> cadence;
  uint64_t presents = 0;
  uint64_t perf_frequency = 0;
  uint64_t last_present_start = 0;
  uint8_t cadence_log = 0;
  std::string cadence_path;

  // Display timing.
  CompositionTimingFn composition_timing = nullptr;  // none on this desktop
  int8_t vsync_wanted = -1;
  uint8_t vsync_applied = 0;
  uint8_t vsync_control = 0;
  uint8_t gl_swap_interval = 0;
};

struct HostWindowHandle {
  HostWindowHandle() = default;
  ~HostWindowHandle();
  HostWindowHandle(const HostWindowHandle&) = delete;
  HostWindowHandle& operator=(const HostWindowHandle&) = delete;

  uint8_t open = 0;
  HostWindow* window = nullptr;
};

bool host_window_available();
// Opens the window for a frame of width x height at `scale`; true at once
// when the handle is open already. Failures print their reason.
bool host_window_open(HostWindowHandle& handle, int32_t scale, uint32_t width, uint32_t height, const char* title,
                      const char* screen, uint8_t linear_filter, uint8_t sharp_filter, uint8_t adaptive_view,
                      uint8_t window_resizable);
void host_window_close(HostWindowHandle& handle);
bool host_window_resize_frame(HostWindowHandle& handle, int32_t width, int32_t height);

// The window's calls into SDL that a test makes fail: the frame texture's
// creation on open and on a new frame size. Filled with SDL's own; tests
// put their own in place with ScopedCalls (runtime/scoped_calls.h).
struct HostWindowCalls {
  SDL_Texture* (*create_texture)(SDL_Renderer* renderer, Uint32 format, int access, int w, int h);
};
HostWindowCalls& host_window_calls();
bool host_window_drawable_size(HostWindowHandle& handle, int32_t* width, int32_t* height);
// Puts one frame (RGB24 at the window's frame size, with its layer codes or
// null, and the scene picture or null) on the screen.
void host_window_present(HostWindowHandle& handle, const uint8_t* frame, const uint8_t* codes,
                         const quillon::ScenePicture* scene);

// Uploads the pending frame to the main texture, once per present.
void host_window_upload_pending(HostWindow& window);

// Where a frame of w x h goes in an output of W x H (the present's placement).
struct PicturePlacement {
  HostRect rect;   // empty (width 0) when there is no picture
  int32_t factor;  // the integer scale of the picture, 0 when it is not whole
  bool sharp;      // draw through the sharp scaler
};
PicturePlacement place_picture(int32_t output_width, int32_t output_height, int32_t frame_width,
                               int32_t frame_height, int scaling, bool sharp_option);

// The on-screen controls as the present draws them over a w x h frame.
struct TouchControlShape {
  enum Kind : uint8_t { kRect, kDisc } kind;
  int32_t x, y, w, h;  // rectangle, or centre x, y and radius w for a disc
  SDL_Color colour;
};
// Appends the shapes in drawing order (d-pad, A, B, L, R, Select, Start).
void touch_control_shapes(int32_t w, int32_t h, uint16_t held, std::vector<TouchControlShape>& out);

// The "[present-cadence]" report over the last min(presents, 360) samples of
// the ring; dwm_hz is the compositor's rate (0 when unknown).
std::string present_cadence_report(const std::vector<PresentSample>& ring, uint64_t presents, double dwm_hz);
// The cadence CSV of the last min(presents, ring size) samples; false when
// the file cannot be written. A file at a name of the program's own
// (own_name) goes through the one writer, so a link there is replaced, not
// written through; a path the user named is written as it is.
bool write_present_cadence_csv(const std::string& path, const std::vector<PresentSample>& ring, uint64_t presents,
                               uint64_t frequency, bool own_name = false);

// QUILLON_PRESENT_DUMP: exactly one integer conversion %[0|-][width][l]d and
// any number of "%%"; *is_long tells whether it takes a long.
bool present_dump_pattern_valid(const char* pattern, bool* is_long);
// The present settings and dump counter are read once per process; tests
// read them again with this.
void present_settings_reload_for_test();

// Sharp scaler, controller and input utilities.
bool ensure_render_target(HostWindow& window, SDL_Texture** slot, int32_t width, int32_t height);
bool sharp_scaler_target(HostWindow& window, int32_t factor);
bool open_controller(HostWindow& window, int32_t device_index);
bool controller_binding_down(SDL_GameController* controller, int32_t code);
uint16_t touch_button_bits(float x, float y);
uint64_t parse_key_binding(const char* text);
uint32_t render_target_hash(SDL_Renderer* renderer);
uint32_t percentile_u32(std::vector<uint32_t>& values, double p);
