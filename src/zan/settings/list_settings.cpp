// The list settings and their runtime effects, and the store's answers about
// folders, the BIOS and the applied mod.
#include "zan/settings/list_settings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "console/apu.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/host_globals.h"
#include "runtime/runner.h"
#include "tools/code_mods.h"
#include "zan/release.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/settings_state.h"
#include "zan/sound/hd_audio.h"

namespace zan {
namespace {

constexpr const char* kScalingNames[3] = {"Integer", "Smooth", "Stretch"};
constexpr const char* kScalingHelp[3] = {
    "Even pixels. Can show a black\nborder around the picture.",
    "Stretches the pixels, with a\nfilter to make them look even.",
    "Fills the window, with\nstretched pixels.",
};
// Turns the stored index into the number g_present_scaling takes: 0 becomes 1, 1 becomes 2 and 2
// becomes 0. The two numberings differ, so a stored index must not be handed to the runtime
// directly.
constexpr int32_t kPresentFilter[3] = {1, 2, 0};
constexpr const char* kDofNames[4] = {"Subtle", "Medium", "Strong", "Very strong"};
// Runs parallel to kDofNames. settings_dof_radius masks its index with 3, so a change in the
// number of entries means changing that mask too.
constexpr float kDofRadii[4] = {1.0f, 1.5f, 2.0f, 2.5f};
constexpr const char* kQualityNames[3] = {"Original (hardware mix)", "HQ (high quality, stereo)",
                                          "HD (high-definition instruments)"};
constexpr const char* kOcclusionNames[3] = {"Off", "Half tile", "Full tile"};
constexpr float kOcclusionReach[3] = {0.0f, 16.0f, 32.0f};
constexpr const char* kRumbleNames[4] = {"Off", "Light", "Medium", "Strong"};
constexpr float kRumbleStrength[4] = {0.0f, 0.4f, 0.7f, 1.0f};
constexpr const char* kFastForwardNames[2] = {"Hold", "Toggle"};
constexpr const char* kVsModeNames[2] = {"Computer", "Network"};
constexpr const char* kShadowsNames[2] = {"Off", "On"};
constexpr uint32_t kGbaBiosSize = 16384;

// The table's length is part of its type, so this bound follows the table when an entry is added.
// The count functions and the setters' limits are plain numbers and have to be changed by hand.
template <size_t N>
const char* name_in(const char* const (&table)[N], uint32_t index) {
  return index < N ? table[index] : "";
}

EnhancementSettings& state() { return settings_state(); }

// Compares addresses, not contents: a caller may pass back the very reference a getter returned,
// and then there is nothing to copy. The file is saved in either case.
void replace_text(std::string& item, const std::string& text) {
  if (&item != &text) item = text;
  settings_save();
}

// Without a data folder this would name a file in the root folder, so callers test data_folder for
// empty first.
std::string data_file(const char* name) { return state().data_folder + "/" + name; }

// The ZAN_VS_MODE override: -2 not read yet, -1 none, else the number.
std::atomic<int> g_vs_mode_override{-2};

}  // namespace

// Back to "not read yet", so the next settings_vs_mode call reads the environment again.
void vs_mode_override_reset_for_tests() { g_vs_mode_override.store(-2); }

// Quality 0 asks for mode 0, quality 1 for mode 2, and quality 2 for mode 3 if the HD audio loads,
// else for mode 2 as well. The stored quality stays as chosen after such a fallback, so a later
// call tries the HD audio again.
void publish_sound_mode() {
  const uint32_t quality = state().music_quality;
  int mode = 0;
  // This switch comes before the stored quality, so while it is on the HD audio is not even asked
  // to load.
  if (env_switch("QUILLON_UNSEEN", EnvSwitch::OnWhenLeadingOne))
    mode = 0;
  else if (quality == 1)
    mode = 2;
  else if (quality == 2)
    mode = hd_audio_ensure_loaded() ? 3 : 2;
  apu_request_shadow_mode(mode);
}

// The store keeps tenths and the mixer gets percent: 7 goes out as 70. Muting sends 0 for the
// music but leaves music_volume alone, so unmuting brings the old level back.
void publish_mix_volumes() {
  const EnhancementSettings& s = state();
  apu_set_mix_volumes(s.music_muted ? 0 : static_cast<int>(s.music_volume * 10),
                      static_cast<int>(s.effects_volume * 10));
}

// The test keeps a stored value above 2 from reading past the table. Such a value gets filter 2,
// the same one index 1 gives.
void publish_present_scaling() {
  const uint32_t scaling = state().scaling;
  g_present_scaling = scaling > 2 ? 2 : kPresentFilter[scaling];
}

// Any mode other than 1 counts as hold.
void publish_fast_forward() {
  g_fast_forward_toggle = state().fast_forward_mode == 1 ? 1 : 0;
  g_fast_forward_speed = static_cast<int32_t>(state().fast_forward_speed);
}

uint32_t scaling_count() { return 3; }
const char* scaling_name(uint32_t index) { return name_in(kScalingNames, index); }
const char* scaling_help(uint32_t index) { return name_in(kScalingHelp, index); }
uint32_t settings_scaling() { return state().scaling; }

// The index has to be stored before the publish call, which takes its value from the store and not
// from an argument.
void settings_set_scaling(uint32_t index) {
  state().scaling = index > 2 ? 1 : index;
  publish_present_scaling();
  settings_save();
}

uint32_t settings_bottom_scaling() { return state().bottom_scaling; }

// Nothing is published for the second screen; bottom_screen_effective_scaling reads the stored
// value when asked.
void settings_set_bottom_scaling(uint32_t index) {
  state().bottom_scaling = index > 2 ? 1 : index;
  settings_save();
}

// These four getters return references into the store, so the text a caller holds changes with the
// next setter call. Copy it to keep the old one.
const std::string& settings_shader() { return state().shader; }
const std::string& settings_shader_params() { return state().shader_params; }
const std::string& settings_bottom_shader() { return state().bottom_shader; }
const std::string& settings_bottom_shader_params() { return state().bottom_shader_params; }
void settings_set_shader(const std::string& text) { replace_text(state().shader, text); }
void settings_set_shader_params(const std::string& text) { replace_text(state().shader_params, text); }
void settings_set_bottom_shader(const std::string& text) { replace_text(state().bottom_shader, text); }
void settings_set_bottom_shader_params(const std::string& text) { replace_text(state().bottom_shader_params, text); }

uint32_t dof_radius_count() { return 4; }

// Each index has its own static buffer, so a menu can hold all four names at once. Every call
// writes its buffer again without a lock, so this is not for several threads at a time.
const char* dof_radius_name(uint32_t index) {
  static char names[4][40];
  if (index > 3) return "";
  std::snprintf(names[index], sizeof names[index], "%s (%.1f)", kDofNames[index],
                static_cast<double>(kDofRadii[index]));
  return names[index];
}

uint32_t settings_dof_radius_index() { return state().dof_radius_index.load(std::memory_order_relaxed); }

// No publish step is needed: readers on other threads load the atomic themselves. Relaxed order is
// enough because no other data depends on this value.
void settings_set_dof_radius(uint32_t index) {
  if (index > 3) return;
  state().dof_radius_index.store(index, std::memory_order_relaxed);
  settings_save();
  std::fprintf(stderr, "settings: dof_radius = %.1f\n", static_cast<double>(kDofRadii[index]));
  std::fflush(stderr);
}

// The mask keeps a stored index within the four entries without a branch; 5 would read entry 1.
float settings_dof_radius() { return kDofRadii[settings_dof_radius_index() & 3]; }

uint32_t volume_step_count() { return 11; }

// One buffer per step, as in dof_radius_name. The longest text, "100%", takes five of the eight
// bytes with its end mark.
const char* volume_step_name(uint32_t index) {
  static char names[11][8];
  if (index > 10) return "";
  std::snprintf(names[index], sizeof names[index], "%u%%", index * 10);
  return names[index];
}

uint32_t settings_volume(bool effects) { return effects ? state().effects_volume : state().music_volume; }

void settings_set_volume(bool effects, uint32_t tenths) {
  if (tenths > 10) return;
  EnhancementSettings& s = state();
  (effects ? s.effects_volume : s.music_volume) = tenths;
  // Sends both volumes, whichever one changed. While the music is muted a new music volume is
  // stored and saved, but the mixer still gets 0 for it.
  publish_mix_volumes();
  settings_save();
  std::fprintf(stderr, "settings: music %u%%, effects %u%%\n", s.music_volume * 10, s.effects_volume * 10);
  std::fflush(stderr);
}

// A repeated call with the same value returns before it touches the mixer.
void settings_mute_music(bool mute) {
  if (state().music_muted == mute) return;
  state().music_muted = mute;
  publish_mix_volumes();
}

uint32_t music_quality_count() { return 3; }
const char* music_quality_name(uint32_t index) { return name_in(kQualityNames, index); }
uint32_t settings_music_quality() { return state().music_quality; }

void settings_set_music_quality(uint32_t quality) {
  if (quality > 2) return;
  state().music_quality = quality;
  // May load the HD audio when the quality is 2. The log line below names the chosen quality, even
  // if the mixer was asked for a lower mode.
  publish_sound_mode();
  settings_save();
  std::fprintf(stderr, "settings: sound = %s\n", kQualityNames[quality]);
  std::fflush(stderr);
}

uint32_t ambient_occlusion_count() { return 3; }
const char* ambient_occlusion_name(uint32_t index) { return name_in(kOcclusionNames, index); }
uint32_t settings_ambient_occlusion() { return state().ambient_occlusion.load(std::memory_order_relaxed); }

void settings_set_ambient_occlusion(uint32_t index) {
  if (index > 2) return;
  state().ambient_occlusion.store(index, std::memory_order_relaxed);
  settings_save();
  std::fprintf(stderr, "settings: ambient occlusion = %s\n", kOcclusionNames[index]);
  std::fflush(stderr);
}

// "Off" and an index past the table both give 0, unlike settings_dof_radius, which wraps the
// index.
float settings_ao_radius() {
  const uint32_t index = settings_ambient_occlusion();
  return index < 3 ? kOcclusionReach[index] : 0.0f;
}

uint32_t rumble_count() { return 4; }
const char* rumble_name(uint32_t index) { return name_in(kRumbleNames, index); }
uint32_t settings_rumble() { return state().rumble.load(std::memory_order_relaxed); }

void settings_set_rumble(uint32_t index) {
  if (index > 3) return;
  state().rumble.store(index, std::memory_order_relaxed);
  settings_save();
  std::fprintf(stderr, "settings: rumble = %s\n", kRumbleNames[index]);
  std::fflush(stderr);
}

float settings_rumble_strength() {
  const uint32_t index = settings_rumble();
  return index < 4 ? kRumbleStrength[index] : 0.0f;
}

uint32_t fast_forward_mode_count() { return 2; }
const char* fast_forward_mode_name(uint32_t index) { return name_in(kFastForwardNames, index); }
uint32_t settings_fast_forward_mode() { return state().fast_forward_mode; }

void settings_set_fast_forward_mode(uint32_t mode) {
  if (mode > 1) return;
  state().fast_forward_mode = mode;
  publish_fast_forward();
  settings_save();
}

uint32_t settings_fast_forward_speed() { return state().fast_forward_speed; }

// A speed outside the range is refused and not clamped: 1 or 11 leaves the old speed in place.
void settings_set_fast_forward_speed(uint32_t speed) {
  if (speed < 2 || speed > 10) return;
  state().fast_forward_speed = speed;
  publish_fast_forward();
  settings_save();
}

uint32_t vs_mode_count() { return 2; }
const char* vs_mode_name(uint32_t index) { return name_in(kVsModeNames, index); }

// The first call reads the variable and keeps the result, so later changes to the environment have
// no effect. An unset or empty variable gives -1, and a number such as 5 is kept but falls through
// to the stored mode. Two threads that both come first each read the variable and store their
// result, so no lock is taken.
uint32_t settings_vs_mode() {
  int override_mode = g_vs_mode_override.load(std::memory_order_relaxed);
  if (override_mode == -2) {
    const char* v = env_text("ZAN_VS_MODE");
    override_mode = v && *v ? std::atoi(v) : -1;
    // The text "-2" would look like "not read yet" and make every call read the environment again,
    // so it becomes -1.
    if (override_mode == -2) override_mode = -1;
    g_vs_mode_override.store(override_mode, std::memory_order_relaxed);
  }
  if (override_mode == 0 || override_mode == 1) return static_cast<uint32_t>(override_mode);
  return state().vs_mode;
}

// While an override of 0 or 1 stands, the new mode is stored and saved but settings_vs_mode keeps
// answering the override.
void settings_set_vs_mode(uint32_t mode) {
  if (mode > 1) return;
  state().vs_mode = mode;
  settings_save();
  std::fprintf(stderr, "settings: vs_mode = %s\n", kVsModeNames[mode]);
}

uint32_t shadows_count() { return 2; }
const char* shadows_name(uint32_t index) { return name_in(kShadowsNames, index); }
uint32_t settings_shadows() { return state().shadows.load(std::memory_order_relaxed); }

void settings_set_shadows(uint32_t on) {
  if (on > 1) return;
  state().shadows.store(on, std::memory_order_relaxed);
  settings_save();
  std::fprintf(stderr, "settings: shadows = %s\n", kShadowsNames[on]);
  std::fflush(stderr);
}

float settings_sun_degrees() { return settings_shadows() != 0 ? 60.0f : 0.0f; }

uint32_t debug_map_max() { return 119; }

// Maps 2, 57 to 103 and everything from 116 up are refused.
bool debug_map_allowed(uint32_t map) { return map == 1 || (map >= 3 && map <= 56) || (map >= 104 && map <= 115); }

uint32_t settings_debug_map() { return 0; }

void settings_set_debug_map(uint32_t map) {
  if (map >= 120) return;
  state().debug_map.store(map, std::memory_order_relaxed);
  settings_save();
  std::fprintf(stderr, "settings: debug_map = %u\n", map);
  std::fflush(stderr);
}

bool settings_bios_in_use() { return state().bios_in_use; }

// Describes the current run, so it is not followed by a save.
void settings_set_bios_in_use(bool in_use) { state().bios_in_use = in_use; }

// Without a data folder there is no place for a marker, so the answer is the BIOS of this run. The
// marker picks the built-in BIOS; a missing marker and an error while looking for it both answer
// true.
bool settings_next_bios_is_gba() {
  if (state().data_folder.empty()) return state().bios_in_use;
  std::error_code error;
  // Looks at the entry itself and does not follow links, so a link that leads nowhere still counts
  // as the marker.
  const auto status = std::filesystem::symlink_status(data_file("no_bios"), error);
  return error || !std::filesystem::exists(status);
}

// Changes only the marker. settings_bios_in_use keeps its answer for the running game.
void settings_set_next_bios(bool use_gba_bios) {
  if (state().data_folder.empty()) return;
  const std::string marker = data_file("no_bios");
  if (use_gba_bios) {
    std::error_code error;
    std::filesystem::remove(marker, error);
  } else {
    // Only the marker's existence counts; a failed write is not reported.
    replace_file_atomically(marker, "1\n", 2, nullptr);
  }
  std::fprintf(stderr, "settings: BIOS at the next start: %s\n", use_gba_bios ? "the GBA's" : "built-in");
}

bool settings_gba_bios_present() {
  if (state().data_folder.empty()) return false;
  const std::string path = data_file("gba_bios.bin");
  std::error_code error;
  // Turns away a folder or a pipe of that name before the size is asked. A link to a regular file
  // passes.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  uint64_t size = 0;
  return file_size(path, &size) && size == kGbaBiosSize;
}

std::string game_files_folder() {
  const std::string& folder = state().data_folder;
  if (folder.empty()) return {};
  return rel::kJapanese ? folder + "/japan" : folder;
}

const char* active_mod_name() { return g_active_patch_name; }

// Needs both the mod's name and the digest. A digest that begins "0123456789" gives "-01234567".
std::string mod_file_tag() {
  if (!g_active_patch_name || !g_rom_sha1) return {};
  return "-" + std::string(g_rom_sha1).substr(0, 8);
}

bool settings_second_screen_applied() { return state().second_screen_mirror; }

void settings_set_panel_shown(bool shown) { state().panel_shown.store(shown, std::memory_order_relaxed); }

bool second_screen_active() {
  return state().second_screen_mirror && state().panel_shown.load(std::memory_order_relaxed);
}

// Width and height share one atomic, so a reader cannot pair a new width with an old height. 1920
// x 1080 is stored as 1920 << 16 | 1080. A side below 1 stores 0, which means no size; a real size
// never packs to 0.
void settings_set_bottom_window_size(int32_t width, int32_t height) {
  uint32_t packed = 0;
  if (width >= 1 && height >= 1) {
    // Each side is held to 16 bits, or a large height would spill into the width's half.
    const uint32_t w = width > 65535 ? 65535u : static_cast<uint32_t>(width);
    const uint32_t h = height > 65535 ? 65535u : static_cast<uint32_t>(height);
    packed = w << 16 | h;
  }
  state().bottom_window_size.store(packed, std::memory_order_relaxed);
}

namespace {
// The second screen's 248 x 208 page in its window: the scale and whether it
// is whole. False without a recorded size.
bool bottom_scale(double* scale, int32_t* whole) {
  const uint32_t packed = state().bottom_window_size.load(std::memory_order_relaxed);
  if (packed == 0) return false;
  // The smaller ratio is the one at which the whole page fits. A 744 x 416 window gives 2.0 by
  // height and 3.0 by width, so the scale is 2.0; the whole part is cut off, not rounded.
  const double by_height = static_cast<double>(packed & 0xFFFF) / 208.0;
  const double by_width = static_cast<double>(packed >> 16) / 248.0;
  *scale = by_height < by_width ? by_height : by_width;
  *whole = static_cast<int32_t>(*scale);
  return true;
}
}  // namespace

int32_t bottom_screen_scale() {
  double s = 0;
  int32_t n = 0;
  if (!bottom_scale(&s, &n)) return -1;
  if (n == 0) return 0;
  // The whole part never exceeds the scale, so one comparison is enough. 496 x 520 gives 2,
  // because the width limits it to 2.0; 620 x 520 gives 2.5 and so 0. The small margin allows for
  // rounding in the division.
  return s - n < 0.001 ? n : 0;
}

// At a whole scale the answer is 0, "Integer", whatever is stored. At any other scale, or before a
// size is recorded, the stored choice stands.
uint32_t bottom_screen_effective_scaling() {
  double s = 0;
  int32_t n = 0;
  if (!bottom_scale(&s, &n)) return state().bottom_scaling;
  return n != 0 && s - n < 0.001 ? 0 : state().bottom_scaling;
}

// The window must be the same whole multiple of the view on both sides, and also a whole multiple
// of 240 x 160. A 240 x 160 view in a 720 x 480 window gives 3. A 360 x 160 view in 1080 x 480
// passes the first test with 3 but gives 0, since 1080 is not a multiple of 240.
uint32_t main_window_scale() {
  const uint32_t window_width = g_host_window_size >> 16;
  const uint32_t window_height = g_host_window_size & 0xFFFF;
  const uint32_t w = state().view_width.load(std::memory_order_relaxed);
  const uint32_t h = state().view_height.load(std::memory_order_relaxed);
  // Has to come before the remainders below, which would divide by zero.
  if (w == 0 || h == 0) return 0;
  if (window_width % w != 0 || window_height % h != 0) return 0;
  const uint32_t n = window_width / w;
  if (n == 0 || window_height / h != n) return 0;
  if (window_width % 240 != 0 || window_height % 160 != 0) return 0;
  if (window_width / 240 != window_height / 160 || window_width < 240) return 0;
  return n;
}

}  // namespace zan
