// The game layer's settings store: the player's enhancement choices, kept in
// "enhancements.cfg" in the data folder. It is one process-wide state behind
// free functions; nobody else reads the file.
//
// `feature_flag` is the query every feature asks, on any thread (the scene
// renderer's workers included): it reads one relaxed atomic byte and takes no
// lock. The first call in the process applies the `ZAN_SETTINGS_ON` and
// `ZAN_SETTINGS_OFF` overrides once; concurrent first callers wait for it.
//
// Every setter of the store updates its item and the runtime, then saves the
// whole file (`settings_save`). Changes happen on the main thread.
//
// The view sizes and presets are in view_sizes.h, the list settings in
// list_settings.h, the data folder in data_folder.h.
#pragma once
#include <cstdint>
#include <string>

namespace zan {

// The 46 named switches. The number is what callers pass to `feature_flag`;
// the enumerator's name is its key in the file and in the override lists.
enum class FeatureFlag : uint32_t {
  highlight = 0,
  second_screen = 1,
  weather_repeat = 2,
  pad_remap = 3,
  depth_of_field = 4,
  perspective = 5,
  effects_placed = 6,
  soft_tones = 7,
  debug_mesh = 8,
  debug_auto_win = 9,
  debug_no_encounters = 10,
  debug_hide_bg0 = 11,
  debug_hide_bg1 = 12,
  debug_hide_bg2 = 13,
  debug_hide_bg3 = 14,
  debug_hide_obj = 15,
  shop_anywhere = 16,
  torchlight = 17,
  unit_shadows = 18,
  debug_sun_stick = 19,
  lift_props = 20,
  lift_walls = 21,
  debug_tile_info = 22,
  debug_no_menu_dim = 23,
  fast_loading = 24,
  water = 25,
  analog_cursor = 26,
  plant_sway = 27,
  bump_map = 28,
  special_effects = 29,
  fast_actions = 30,
  fast_walk = 31,
  quick_enemy = 32,
  fast_attack = 33,
  own_rain = 34,
  wet_rain = 35,
  smooth_boxes = 36,
  debug_numbered_states = 37,
  fast_spells = 38,
  smooth_sky = 39,
  own_snow = 40,
  smooth_pacing = 41,
  debug_no_second_screen = 42,
  swap_face = 43,
  rewind = 44,
  vsync = 45,
};
constexpr uint32_t kFeatureFlagCount = 46;

// Loads "enhancements.cfg" from `folder` (null or empty: no data folder, the
// start values stand) and publishes the settings to the runtime. `base_width`
// is 240; the display size picks the aspect ratio (0 x 0 when unknown). Runs
// once, before the game starts. Logs two "settings:" lines.
void settings_load(const char* folder, uint32_t base_width, uint32_t display_width, uint32_t display_height);
// Counts the call and rewrites the whole file (written to a temporary name
// and moved over the old one). A failed write prints
// "settings: could not write <path>: <the system's reason>"; the settings in
// memory stand.
void settings_save();
// The number of settings_save calls so far.
uint32_t settings_save_serial();
// The data folder + "/enhancements.cfg"; empty without a data folder.
std::string settings_file_path();

// The flag's answer: the stored value, except the fixed answers of the debug
// flags (debug_numbered_states always on; the other debug_ flags but
// debug_no_encounters always off) and analog_cursor, off while a network
// match runs. Above 45: false.
bool feature_flag(uint32_t flag);
inline bool feature_flag(FeatureFlag flag) { return feature_flag(static_cast<uint32_t>(flag)); }
// Stores the flag, runs its side effect, saves and logs. During a network
// match the ten flags that change play are refused with a log line.
void settings_set_feature_flag(uint32_t flag, bool on);
inline void settings_set_feature_flag(FeatureFlag flag, bool on) {
  settings_set_feature_flag(static_cast<uint32_t>(flag), on);
}
// The file key and the menu label; empty above 45.
const char* feature_flag_name(uint32_t flag);
const char* feature_flag_label(uint32_t flag);
// Runs the flag's side effect from its stored value (nothing for flags
// without one and above 45).
void feature_flag_apply(uint32_t flag);

// A versus match over the network: while it runs, the play-changing flags,
// the view and the presets keep their values.
void settings_set_vs_net_match(bool running);
bool settings_vs_net_match();

// The store's calls outside the game layer: the runner's view request and
// the shaders' apply. Filled with the real ones; tests put their own in
// place with ScopedCalls (runtime/scoped_calls.h).
struct SettingsCalls {
  void (*request_view_size)(uint32_t width, uint32_t height);
  void (*shader_settings_apply)();
};
SettingsCalls& settings_calls();

}  // namespace zan
