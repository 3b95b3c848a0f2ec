// The settings store: the flag table, the file's reading and writing, and
// the start-up load.
#include "zan/settings/enhancements.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "console/apu.h"
#include "console/ppu_hooks.h"
#include "host/frame_pacer.h"
#include "host/shader_settings.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/host_globals.h"
#include "runtime/view_size.h"
#include "zan/actions/actions.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/settings_state.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/wide/highlight.h"

namespace zan {
namespace {

// Decides what feature_flag returns for a row. Only Stored and OffInNetMatch look at the stored
// byte. The byte is still kept and feature_flag_apply still acts on it, so debug_hide_bg0 reads
// false from feature_flag while its byte drives the layer mask.
enum class Answer : uint8_t { Stored, AlwaysOff, AlwaysOn, OffInNetMatch };

// The key is the flag's name in the settings file, in the override lists and in the log, so
// renaming one loses the value users have saved. net_locked is checked by
// settings_set_feature_flag alone; the file and the override lists store past it.
struct FlagRow {
  const char* key;
  const char* label;
  uint8_t start;
  bool net_locked;
  Answer answer;
};

// Rows are found by casting a FeatureFlag to an index, so their order must follow that enum
// exactly. A row too few would still compile, leaving a last row with a null key that the key
// searches would then read.
constexpr FlagRow kFlags[kFeatureFlagCount] = {
    {"highlight", "See-through move range", 1, false, Answer::Stored},
    {"second_screen", "Second screen panel", 1, false, Answer::Stored},
    {"weather_repeat", "Rain across the whole screen", 1, false, Answer::Stored},
    {"pad_remap", "", 0, false, Answer::Stored},
    {"depth_of_field", "Depth of field (follows the cursor)", 0, false, Answer::Stored},
    {"perspective", "Perspective (farther is smaller)", 0, false, Answer::Stored},
    {"effects_placed", "Sound effects come from where they happen (high quality sound)", 1, false, Answer::Stored},
    {"soft_tones", "Soft tone channels (squares, wave, noise)", 0, false, Answer::Stored},
    {"debug_mesh", "Debug: perspective mesh (green flat, red upright)", 0, false, Answer::AlwaysOff},
    {"debug_auto_win", "Debug: instant win", 0, false, Answer::AlwaysOff},
    {"debug_no_encounters", "Debug: no random battles", 0, true, Answer::Stored},
    {"debug_hide_bg0", "Debug: hide BG0", 0, false, Answer::AlwaysOff},
    {"debug_hide_bg1", "Debug: hide BG1", 0, false, Answer::AlwaysOff},
    {"debug_hide_bg2", "Debug: hide BG2", 0, false, Answer::AlwaysOff},
    {"debug_hide_bg3", "Debug: hide BG3", 0, false, Answer::AlwaysOff},
    {"debug_hide_obj", "Debug: hide sprites", 0, false, Answer::AlwaysOff},
    {"shop_anywhere", "Shop anywhere on the world map (second screen)", 0, true, Answer::Stored},
    {"torchlight", "Torchlight (torches light the battlefield)", 0, false, Answer::Stored},
    {"unit_shadows", "Unit shadows (units cast shadows, no blob)", 1, false, Answer::Stored},
    {"debug_sun_stick", "Debug: L2 + right stick moves the sun across the sky", 0, false, Answer::AlwaysOff},
    {"lift_props", "Lifted props (trees and statues stand off the ground; heavy to run)", 0, false, Answer::Stored},
    {"lift_walls", "Lifted walls (BG1 walls and pillars show what is behind; heavy to run)", 0, false,
     Answer::Stored},
    {"debug_tile_info", "Debug: tile info (target tile, heights, record)", 0, false, Answer::AlwaysOff},
    {"debug_no_menu_dim", "Debug: the main screen stays bright while the menu is open", 0, false,
     Answer::AlwaysOff},
    {"fast_loading", "Fast loading (decompression runs natively; loads are shorter)", 0, true, Answer::Stored},
    {"water", "Water (ripples, shore foam, reflections)", 1, false, Answer::Stored},
    {"analog_cursor", "Analog cursor (the left stick moves the hand freely)", 1, true, Answer::OffInNetMatch},
    {"plant_sway", "Plant sway (lifted trees and bushes move with the wind)", 1, false, Answer::Stored},
    {"bump_map", "Bump mapping (wet floors glint in torchlight)", 1, false, Answer::Stored},
    {"special_effects", "Special effects (fire and smoke drawn as new effects)", 0, false, Answer::Stored},
    {"fast_actions", "Fast actions (the battle's long steps take no time)", 0, true, Answer::Stored},
    {"fast_walk", "Fast walking (units walk twice as fast)", 0, true, Answer::Stored},
    {"quick_enemy", "Quick enemy turns (the enemy decides at once)", 0, true, Answer::Stored},
    {"fast_attack", "Fast attacks (a strike plays twice as fast)", 0, true, Answer::Stored},
    {"own_rain", "New rain (falls in the world, splashes where it lands)", 1, false, Answer::Stored},
    {"wet_rain", "Wet in the rain (puddles grow, walls drip)", 1, false, Answer::Stored},
    {"smooth_boxes", "Dialog boxes open and close smoothly", 1, false, Answer::Stored},
    {"debug_numbered_states", "Debug: numbered states (L3+R saves a new one, L3+L loads the latest)", 0, false,
     Answer::AlwaysOn},
    {"fast_spells", "Fast spells (a spell plays twice as fast)", 0, true, Answer::Stored},
    {"smooth_sky", "Smooth sky (the sky's gradient without steps)", 1, false, Answer::Stored},
    {"own_snow", "New snow (falls in the world, melts where it lands)", 1, false, Answer::Stored},
    {"smooth_pacing", "Smooth pacing (frames at the display's 60 Hz; the game 0.46% faster)", 1, false,
     Answer::Stored},
    {"debug_no_second_screen", "Debug: no second screen (BACK pauses and shows the menu)", 0, false,
     Answer::AlwaysOff},
    {"swap_face", "Swap face buttons (A/B, X/Y)", 0, false, Answer::Stored},
    {"rewind", "Rewind (L2)", 0, true, Answer::Stored},
    {"vsync", "V-Sync (each picture waits for the display's refresh; no tearing)", 1, false, Answer::Stored},
};

// Settings hold the index into this table, while the file holds the radius itself, such as 1.5.
// The save masks the index with 3, which relies on there being four entries.
constexpr float kDofRadii[4] = {1.0f, 1.5f, 2.0f, 2.5f};
// The position is the stored scaling number: 0 integer, 1 sharp, 2 stretch. The start value 1 is
// therefore "sharp".
constexpr const char* kScalingFileNames[3] = {"integer", "sharp", "stretch"};

// Works as a range test, so the five hide flags must stay next to each other in FeatureFlag, from
// debug_hide_bg0 to debug_hide_obj. Both the file's reader and its writer skip them, so a hidden
// layer does not outlast the run.
bool is_hide_flag(uint32_t flag) {
  return flag >= static_cast<uint32_t>(FeatureFlag::debug_hide_bg0) &&
         flag <= static_cast<uint32_t>(FeatureFlag::debug_hide_obj);
}

// The shadows item starts from ZAN_SHADOWS as the process found it: read by
// static initialisation, before main runs.
uint32_t shadows_at_start() {
  const char* v = env_text("ZAN_SHADOWS");
  return v && std::atoi(v) != 0 ? 1u : 0u;
}
// Must stay above g_settings_started: statics in one source file are initialised in order of
// definition, and set_start_values copies this value. Placed below, it would still be zero when
// copied.
const uint32_t g_shadows_at_start = shadows_at_start();

// Sets field by field because the atomics rule out assigning a fresh struct. A new setting needs
// its line here too, or settings_reset_for_tests would leave the value of the test before.
void set_start_values(EnhancementSettings& s) {
  for (uint32_t i = 0; i < kFeatureFlagCount; ++i) s.flags[i].store(kFlags[i].start, std::memory_order_relaxed);
  s.view_width.store(240, std::memory_order_relaxed);
  s.view_height.store(160, std::memory_order_relaxed);
  // Means that no file was read. migrate_old_enhanced casts it to unsigned, where -1 becomes
  // 4294967295 and counts as newer than any old version.
  s.file_version = -1;
  s.ratio = 4;
  s.ratio_chosen = false;
  s.display_long = 0;
  s.display_short = 0;
  for (ViewSize& v : s.ladder) v = ViewSize{};
  s.ladder_count = 0;
  s.scaling = 1;
  s.bottom_scaling = 1;
  s.shader.clear();
  s.shader_params.clear();
  s.bottom_shader.clear();
  s.bottom_shader_params.clear();
  s.dof_radius_index.store(1, std::memory_order_relaxed);
  // Volumes are held in tenths, so 10 is full volume; the file holds percent, and settings_save
  // multiplies by 10.
  s.music_volume = 10;
  s.effects_volume = 10;
  s.music_muted = false;
  s.music_quality = 1;
  s.ambient_occlusion.store(0, std::memory_order_relaxed);
  s.rumble.store(2, std::memory_order_relaxed);
  s.fast_forward_mode = 0;
  s.fast_forward_speed = 4;
  s.vs_mode = 0;
  s.shadows.store(g_shadows_at_start, std::memory_order_relaxed);
  s.debug_map.store(0, std::memory_order_relaxed);
  s.bios_in_use = true;
  s.data_folder.clear();
  s.save_serial.store(0, std::memory_order_relaxed);
  s.vs_net_match.store(false, std::memory_order_relaxed);
  s.loaded.store(false, std::memory_order_relaxed);
  s.second_screen_mirror = true;
  s.panel_shown.store(false, std::memory_order_relaxed);
  s.bottom_window_size.store(0, std::memory_order_relaxed);
}

EnhancementSettings g_settings;
// The comma expression runs set_start_values during static initialisation, and the bool only gives
// it a place to run. Initialisers in other source files have no fixed order against this one, so
// they cannot count on the start values.
[[maybe_unused]] const bool g_settings_started = (set_start_values(g_settings), true);

// The override lists are read once, by the first feature_flag call; later
// callers see `g_overrides_done` and read their byte without a lock.
std::atomic<bool> g_overrides_done{false};
// Held for the whole parse, so a second thread making its first feature_flag call waits until both
// lists are stored instead of reading bytes from before them.
std::mutex g_overrides_mutex;

// atoi without its undefined overflow: the digits' value clamped to int.
int read_int(const char* text) {
  errno = 0;
  const long v = std::strtol(text, nullptr, 10);
  // Matters where long is wider than int: "4294967296" gives INT_MAX here, where a plain cast
  // would give 0. Text without leading digits gives 0.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The value up to the first blank, carriage return or line feed.
std::string first_word(const std::string& value) {
  // Without any of these characters find_first_of returns npos and the whole value is kept. The
  // carriage return counts because lines are split at '\n' alone, so a file with CRLF ends yields
  // "sharp\r".
  return value.substr(0, value.find_first_of(" \r\n"));
}

// Finds each known key as a whole item between commas. In "water,vsync", water ends at offset 5 on
// the comma, and vsync starts at 6 and ends at 11, the list's length. Blanks are not trimmed, so
// "water, vsync" switches only water. Unknown items are passed over in silence.
void apply_override_list(const char* list, bool on) {
  if (!list) return;
  const size_t list_length = std::strlen(list);
  for (uint32_t flag = 0; flag < kFeatureFlagCount; ++flag) {
    const char* key = kFlags[flag].key;
    const size_t key_length = std::strlen(key);
    // Searches on after a hit that is only part of a longer item: in "mywater,water" the hit at 2
    // is refused and the one at 8 counts.
    for (const char* at = std::strstr(list, key); at; at = std::strstr(at + 1, key)) {
      const bool starts_item = at == list || at[-1] == ',';
      const size_t end = static_cast<size_t>(at - list) + key_length;
      const bool ends_item = end == list_length || list[end] == ',';
      if (!starts_item || !ends_item) continue;
      // Changes the same byte the settings file is written from, so a later settings_save writes
      // the overridden value too, except for the hide flags. The store comes before
      // feature_flag_apply, which reads that byte.
      store_flag(flag, on);
      feature_flag_apply(flag);
    }
  }
}

// Runs on the first feature_flag call, not in settings_load itself. For the lists to win over the
// file, that first call has to come after the load, since read_line stores over whatever is there.
void apply_overrides_once() {
  if (g_overrides_done.load(std::memory_order_acquire)) return;
  // A side effect run by the parse that asks a flag must not wait for the
  // parse it is part of.
  thread_local bool parsing = false;
  if (parsing) return;
  std::lock_guard<std::mutex> lock(g_overrides_mutex);
  // Asked again under the lock: a thread that waited here finds the work already done by the one
  // before it.
  if (g_overrides_done.load(std::memory_order_relaxed)) return;
  parsing = true;
  apply_override_list(env_text("ZAN_SETTINGS_ON"), true);
  // Comes second, so a key named in both lists ends up off.
  apply_override_list(env_text("ZAN_SETTINGS_OFF"), false);
  parsing = false;
  g_overrides_done.store(true, std::memory_order_release);
}

// Builds the mask anew from all five bytes: bits 0 to 3 are BG0 to BG3 and bit 4 the sprites. With
// BG1 and sprites hidden it is 2 + 16 = 18.
void rebuild_hide_mask() {
  uint32_t mask = 0;
  for (uint32_t bit = 0; bit < 5; ++bit)
    if (stored_flag(static_cast<uint32_t>(FeatureFlag::debug_hide_bg0) + bit)) mask |= 1u << bit;
  g_debug_layer_hide_mask = static_cast<int32_t>(mask);
}

// What the file's lines gave, for the rules that run after the last line.
struct FileReading {
  // Zero stands for no usable line: without a width the view becomes 240 x 160, and without a
  // height one is worked out from the width.
  int64_t width = 0;
  int64_t height = 0;
  bool music_quality_present = false;
  // The "sound" line counts only when the file has no "music_quality" line. Lines may come in any
  // order, so the choice waits until all are read.
  bool sound_present = false;
  int sound = 0;
  bool version_present = false;
  int version = 0;
};

// Returns -1 for a key that is no flag, which sends read_line on to the other settings.
int flag_for_key(const std::string& key) {
  for (uint32_t i = 0; i < kFeatureFlagCount; ++i)
    if (key == kFlags[i].key) return static_cast<int>(i);
  return -1;
}

// A value out of range is dropped, not clamped: "rumble=7" leaves the rumble at what it was. The
// second overload does the same for the items that are not atomic.
void set_if_in_range(std::atomic<uint32_t>& item, int value, int low, int high) {
  if (value >= low && value <= high) item.store(static_cast<uint32_t>(value), std::memory_order_relaxed);
}
void set_if_in_range(uint32_t& item, int value, int low, int high) {
  if (value >= low && value <= high) item = static_cast<uint32_t>(value);
}

// Rounds to the nearest tenth: 74 gives 7 and 75 gives 8. Clamping comes first, so adding 5 cannot
// overflow on a huge number from the file.
uint32_t volume_tenths(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return static_cast<uint32_t>((percent + 5) / 10);
}

// Takes one line without its '\n'. Lines with no '=' and unknown keys are ignored, and when a key
// comes twice the later valid value stands. Flags are only stored here; settings_load applies
// their side effects once everything is read.
void read_line(EnhancementSettings& s, const std::string& line, FileReading& r) {
  // Splits at the first '=', so a shader parameter text may contain more of them.
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return;
  const std::string key = line.substr(0, equals);
  const std::string value = line.substr(equals + 1);
  const int number = read_int(value.c_str());

  const int flag = flag_for_key(key);
  if (flag >= 0) {
    // A hide flag's line is recognised and dropped, so one put into the file by hand has no
    // effect.
    if (!is_hide_flag(static_cast<uint32_t>(flag))) store_flag(static_cast<uint32_t>(flag), number != 0);
    return;
  }
  if (key == "width") {
    r.width = number < 0 ? 0 : number;
  } else if (key == "height") {
    r.height = number < 0 ? 0 : number;
  } else if (key == "ratio") {
    const std::string name = first_word(value);
    for (uint32_t i = 0; i < 5; ++i) {
      // An unknown name leaves the ratio taken from the display and ratio_chosen false, so the
      // ladder is not rebuilt.
      if (name == kAspectRatios[i].name) {
        s.ratio = i;
        s.ratio_chosen = true;
      }
    }
  } else if (key == "scaling" || key == "bottom_scaling") {
    const std::string name = first_word(value);
    for (uint32_t i = 0; i < 3; ++i)
      if (name == kScalingFileNames[i]) (key == "scaling" ? s.scaling : s.bottom_scaling) = i;
  } else if (key == "shader" || key == "shader_params" || key == "bottom_shader" || key == "bottom_shader_params") {
    // Cut only at a line end, unlike first_word, so blanks inside the text survive.
    const std::string text = value.substr(0, value.find_first_of("\r\n"));
    if (key == "shader") s.shader = text;
    else if (key == "shader_params") s.shader_params = text;
    else if (key == "bottom_shader") s.bottom_shader = text;
    else s.bottom_shader_params = text;
  } else if (key == "dof_radius") {
    // The radii lie 0.5 apart and the tolerance is 0.05, so at most one matches: 1.46 picks 1.5,
    // while 1.7 picks none and keeps the old index. The extra 1e-9 absorbs rounding at the edge,
    // as with 1.55.
    const double radius = std::atof(value.c_str());
    for (uint32_t i = 0; i < 4; ++i)
      if (std::fabs(radius - kDofRadii[i]) <= 0.05 + 1e-9) s.dof_radius_index.store(i, std::memory_order_relaxed);
  } else if (key == "music_quality") {
    // Set even when the number is out of range, so "music_quality=9" keeps the old quality and
    // still shuts out a "sound" line.
    r.music_quality_present = true;
    set_if_in_range(s.music_quality, number, 0, 2);
  } else if (key == "sound") {
    r.sound_present = true;
    r.sound = number;
  } else if (key == "ambient_occlusion") {
    set_if_in_range(s.ambient_occlusion, number, 0, 2);
  } else if (key == "rumble") {
    set_if_in_range(s.rumble, number, 0, 3);
  } else if (key == "fast_forward") {
    set_if_in_range(s.fast_forward_mode, number, 0, 1);
  } else if (key == "fast_forward_speed") {
    set_if_in_range(s.fast_forward_speed, number, 2, 10);
  } else if (key == "vs_mode") {
    set_if_in_range(s.vs_mode, number, 0, 1);
  } else if (key == "shadows") {
    s.shadows.store(number != 0 ? 1 : 0, std::memory_order_relaxed);
  } else if (key == "music_volume") {
    s.music_volume = volume_tenths(number);
  } else if (key == "effects_volume") {
    s.effects_volume = volume_tenths(number);
  } else if (key == "debug_map") {
    set_if_in_range(s.debug_map, number, 0, 119);
  } else if (key == "settings_version") {
    r.version_present = true;
    r.version = number;
  }
}

// The view from the file's "width" and "height": the ladder entry nearest
// to it, or a preset's view when the stored one is not on this ladder but
// the other values equal that preset.
void view_from_file(uint32_t width, uint32_t height) {
  EnhancementSettings& s = g_settings;
  const auto is_exactly = [&](uint32_t index, uint32_t w, uint32_t h) {
    return s.ladder[index].width == w && s.ladder[index].height == h;
  };
  // Tries the height 160 entry first, because preset_matches has to be asked with that view in
  // place, and goes back to the nearest entry when the second preset does not match.
  const auto original_rule = [&](uint32_t found) {
    set_view_to_entry(view_ladder_pick_height(160));
    if (!preset_matches(kSettingsPresets[1])) set_view_to_entry(found);
  };
  // Skips the ladder altogether, so this view may be none of its entries. A height line without a
  // width has no effect.
  if (width == 0) {
    s.view_width.store(240, std::memory_order_relaxed);
    s.view_height.store(160, std::memory_order_relaxed);
    return;
  }
  // A width alone of up to 240 is taken as a view 160 high.
  if (height == 0 && width <= 240) {
    const uint32_t found = view_ladder_index_for(width, 160);
    set_view_to_entry(found);
    if (!is_exactly(found, width, 160)) original_rule(found);
    return;
  }
  // A wider width alone gets a 16:9 height: 384 gives 216, which can then take the first preset's
  // branch below. The product is formed in 64 bits so that a huge width does not wrap.
  if (height == 0) height = static_cast<uint32_t>((static_cast<uint64_t>(width) * 9) / 16);
  const uint32_t found = view_ladder_index_for(width, height);
  set_view_to_entry(found);
  if (is_exactly(found, width, height)) return;
  if (height == 216) {
    set_view_to_entry(view_ladder_pick_height(216));
    if (!preset_matches(kSettingsPresets[0])) set_view_to_entry(found);
  } else if (height == 160) {
    original_rule(found);
  }
}

// Needed when the ratio has changed under a view picked from the former ladder; the view moves to
// the entry chosen for its old size.
void move_view_onto_rebuilt_ladder() {
  EnhancementSettings& s = g_settings;
  view_ladder_build();
  set_view_to_entry(view_ladder_index_for(s.view_width.load(std::memory_order_relaxed),
                                          s.view_height.load(std::memory_order_relaxed)));
}

// Returns false when the file is missing or could not be read, and settings_load then stores the
// first preset. An empty file counts as read: it keeps the start values, with version 0 and a 240
// x 160 view.
bool read_settings_file(const std::string& path) {
  // A settings file is a line per setting, a few KiB as written here; a MiB
  // is far past any, and a larger file is refused before any of it is read.
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_whole_file(path, {"settings file", 1u << 20}, bytes, error)) {
    // A missing file is a first start; anything else there is worth a line.
    std::error_code ec;
    // Looks at the link itself and does not follow it, so a link to a missing target is reported
    // instead of passing for a first start.
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
      std::fprintf(stderr, "settings: %s; the defaults are used\n", error.c_str());
      std::fflush(stderr);
    }
    return false;
  }
  EnhancementSettings& s = g_settings;
  FileReading r;
  // Lines are taken whole, however long: a long shader parameter text must
  // come back as it was saved.
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    read_line(s, std::string(reinterpret_cast<const char*>(bytes.data()) + start, end - start), r);
    // Steps over the '\n'. After a last line without one this lands past the end, which ends the
    // loop with that line read.
    start = end + 1;
  }
  // Turns the on/off "sound" value into a quality: 0 stays 0, any positive number becomes 1, and a
  // negative one is ignored.
  if (!r.music_quality_present && r.sound_present && r.sound >= 0) s.music_quality = r.sound != 0 ? 1 : 0;
  // A file without a version line gets 0, which migrate_old_enhanced treats as old, unlike the -1
  // of no file at all.
  s.file_version = r.version_present ? r.version : 0;
  // Comes before view_from_file, which searches the ladder: the one built in settings_load was for
  // the display's own ratio.
  if (s.ratio_chosen) view_ladder_build();
  view_from_file(static_cast<uint32_t>(r.width > UINT32_MAX ? UINT32_MAX : r.width),
                 static_cast<uint32_t>(r.height > UINT32_MAX ? UINT32_MAX : r.height));
  return true;
}

// Saved 1.1 settings equal to that version's "Enhanced" (the lifted props
// and walls came later) move to today's "Enhanced".
void migrate_old_enhanced() {
  EnhancementSettings& s = g_settings;
  const uint32_t version = static_cast<uint32_t>(s.file_version);
  // Lets through versions 0 and 1 only. The save at the end writes version 2 even when no preset
  // matched, so once it succeeds the step is not repeated at the next start.
  if (version > 1) return;
  SettingsPreset old_enhanced = kSettingsPresets[0];
  // These are positions in the preset's own flag list, not FeatureFlag values, so reordering that
  // list means changing both lines here.
  old_enhanced.flags[2] = 0;  // lift_props
  old_enhanced.flags[3] = 0;  // lift_walls
  if (preset_matches(old_enhanced)) {
    store_flag(static_cast<uint32_t>(FeatureFlag::lift_props), true);
    store_flag(static_cast<uint32_t>(FeatureFlag::lift_walls), true);
    std::fprintf(stderr, "settings: 1.1's Enhanced moved to today's (Lifted Props and Walls on)\n");
  }
  settings_save();
}

void log_loaded() {
  EnhancementSettings& s = g_settings;
  // Reads the stored bytes and not feature_flag, so the log shows what is stored even for flags
  // that always answer off, and logging does not set off the override parse.
  const auto f = [](FeatureFlag flag) { return static_cast<int>(stored_flag(static_cast<uint32_t>(flag))); };
  const uint32_t width = s.view_width.load(std::memory_order_relaxed);
  const uint32_t height = s.view_height.load(std::memory_order_relaxed);
  std::fprintf(stderr,
               "settings: view=%ux%u music_quality=%u highlight=%d screen2=%d weather=%d pad=%d dof=%d persp=%d "
               "debug_mesh=%d auto_win=%d\n",
               width, height, s.music_quality, f(FeatureFlag::highlight), f(FeatureFlag::second_screen),
               f(FeatureFlag::weather_repeat), f(FeatureFlag::pad_remap), f(FeatureFlag::depth_of_field),
               f(FeatureFlag::perspective), f(FeatureFlag::debug_mesh), f(FeatureFlag::debug_auto_win));
  std::string line = "settings: ratio ";
  char part[96];
  std::snprintf(part, sizeof part, "%s (%s; panel %ux%u), view ladder (%u):", kAspectRatios[s.ratio].name,
                s.ratio_chosen ? "chosen" : "the screen's", s.display_long, s.display_short, s.ladder_count);
  line += part;
  for (uint32_t i = 0; i < s.ladder_count; ++i) {
    // The current view gets a star. There is none when the view is not on the ladder, as can
    // happen with the 240 x 160 of a file without a width.
    const bool current = s.ladder[i].width == width && s.ladder[i].height == height;
    std::snprintf(part, sizeof part, " %s%ux%u", current ? "*" : "", s.ladder[i].width, s.ladder[i].height);
    line += part;
  }
  line += "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Declared apart from its body because GCC does not accept an attribute in this place on a
// definition. It makes the compiler check the arguments against the format.
void append_line(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_line(std::string& text, const char* format, ...) {
  char buffer[160];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the full text needed, not what it wrote, so the count is capped
  // at the 159 characters that fit. Texts of unbounded length go through append_text_line instead.
  if (n > 0) text.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
  text += '\n';
}

// A text item's line. A line end inside the text would start a line of its
// own on the next load; the load reads the text only up to it anyway.
void append_text_line(std::string& text, const char* key, const std::string& value) {
  // No line is written for an empty text; the next start begins with these texts cleared, so
  // leaving the line out reads back as empty.
  if (value.empty()) return;
  text += key;
  text += '=';
  text.append(value, 0, value.find_first_of("\r\n"));
  text += '\n';
}

// A number outside the table is written as "sharp", the start value.
const char* scaling_file_name(uint32_t scaling) { return kScalingFileNames[scaling > 2 ? 1 : scaling]; }

}  // namespace

// Returned by reference so that a test can swap the pointers; settings_load calls through the
// table each time. Being a local static, it is built on first use.
SettingsCalls& settings_calls() {
  static SettingsCalls calls{.request_view_size = ::request_view_size, .shader_settings_apply = ::shader_settings_apply};
  return calls;
}

// Hands out the live store, not a copy. Writing through it neither saves the file nor runs a
// flag's side effects.
EnhancementSettings& settings_state() { return g_settings; }

// Also re-arms the override lists, so the next feature_flag call reads the environment again. The
// flags' side effects, such as the layer mask, are not undone here.
void settings_reset_for_tests() {
  set_start_values(g_settings);
  g_overrides_done.store(false, std::memory_order_relaxed);
  vs_mode_override_reset_for_tests();
}

// Does no range check, so the caller must pass a flag below kFeatureFlagCount. The relaxed order
// gives each flag by itself and promises nothing about other settings.
uint8_t stored_flag(uint32_t flag) { return g_settings.flags[flag].load(std::memory_order_relaxed); }

// Only changes the byte. A caller that wants the effect follows it with feature_flag_apply, and
// with settings_save to keep it.
void store_flag(uint32_t flag, bool on) { g_settings.flags[flag].store(on ? 1 : 0, std::memory_order_relaxed); }

std::string settings_data_folder() { return g_settings.data_folder; }

std::string settings_file_path() {
  if (g_settings.data_folder.empty()) return {};
  return g_settings.data_folder + "/enhancements.cfg";
}

uint32_t settings_save_serial() { return g_settings.save_serial.load(std::memory_order_relaxed); }

void settings_set_vs_net_match(bool running) { g_settings.vs_net_match.store(running, std::memory_order_relaxed); }

bool settings_vs_net_match() { return g_settings.vs_net_match.load(std::memory_order_relaxed); }

const char* feature_flag_name(uint32_t flag) { return flag < kFeatureFlagCount ? kFlags[flag].key : ""; }

// An empty label does not prove a bad index: pad_remap has one too.
const char* feature_flag_label(uint32_t flag) { return flag < kFeatureFlagCount ? kFlags[flag].label : ""; }

bool feature_flag(uint32_t flag) {
  apply_overrides_once();
  if (flag >= kFeatureFlagCount) return false;
  switch (kFlags[flag].answer) {
    case Answer::AlwaysOff: return false;
    case Answer::AlwaysOn: return true;
    case Answer::OffInNetMatch:
      // The stored byte is left alone, so the user's choice is back as soon as the match ends.
      if (settings_vs_net_match()) return false;
      break;
    case Answer::Stored: break;
  }
  return stored_flag(flag) != 0;
}

// Carries the stored byte to the places that keep their own copy, so store first and call this
// after. Flags without a case are simply looked up when needed. It reads the byte and not
// feature_flag, whose fixed answers would stop the hide flags from working.
void feature_flag_apply(uint32_t flag) {
  if (flag >= kFeatureFlagCount) return;
  const bool on = stored_flag(flag) != 0;
  switch (static_cast<FeatureFlag>(flag)) {
    case FeatureFlag::highlight: highlight_set_enabled(on); break;
    case FeatureFlag::second_screen: g_settings.second_screen_mirror = on; break;
    case FeatureFlag::weather_repeat: set_weather_repeat(on); break;
    // A retired switch: whatever a file, a caller or an override says, it
    // reads off and is saved off.
    case FeatureFlag::pad_remap: store_flag(flag, false); break;
    case FeatureFlag::soft_tones: apu_set_soft(on ? 1 : 0); break;
    case FeatureFlag::debug_hide_bg0:
    case FeatureFlag::debug_hide_bg1:
    case FeatureFlag::debug_hide_bg2:
    case FeatureFlag::debug_hide_bg3:
    case FeatureFlag::debug_hide_obj: rebuild_hide_mask(); break;
    case FeatureFlag::smooth_pacing: frame_pacer_set_rate(on ? 60.0 : 0.0); break;
    case FeatureFlag::swap_face: set_swap_face(on); break;
    case FeatureFlag::vsync: g_vsync_wanted = on ? 1 : 0; break;
    default: break;
  }
}

void settings_set_feature_flag(uint32_t flag, bool on) {
  if (flag >= kFeatureFlagCount) return;
  // Refused before anything is stored, so neither the byte, its side effect nor the file changes
  // during the match.
  if (settings_vs_net_match() && kFlags[flag].net_locked) {
    std::fprintf(stderr, "settings: %s stays as it is during a VS match over the network\n", kFlags[flag].key);
    std::fflush(stderr);
    return;
  }
  store_flag(flag, on);
  // Applied before saving because the step can change the byte: switching pad_remap on stores 1,
  // this puts it back to 0, and the file gets "pad_remap=0".
  feature_flag_apply(flag);
  settings_save();
  std::fprintf(stderr, "settings: %s = %s\n", kFlags[flag].key, on ? "on" : "off");
  std::fflush(stderr);
}

// Writes the whole file anew from memory, so lines the program does not know are gone after the
// first save.
void settings_save() {
  EnhancementSettings& s = g_settings;
  // Counted before the folder check, so the serial moves on even when there is no folder and
  // nothing is written.
  s.save_serial.fetch_add(1, std::memory_order_relaxed);
  if (s.data_folder.empty()) return;
  std::string text;
  for (uint32_t i = 0; i < kFeatureFlagCount; ++i)
    if (!is_hide_flag(i)) append_line(text, "%s=%d", kFlags[i].key, static_cast<int>(stored_flag(i)));
  append_line(text, "dof_radius=%.1f", static_cast<double>(kDofRadii[s.dof_radius_index.load() & 3]));
  append_line(text, "music_quality=%u", s.music_quality);
  append_line(text, "ambient_occlusion=%u", s.ambient_occlusion.load(std::memory_order_relaxed));
  append_line(text, "rumble=%u", s.rumble.load(std::memory_order_relaxed));
  append_line(text, "fast_forward=%u", s.fast_forward_mode);
  append_line(text, "fast_forward_speed=%u", s.fast_forward_speed);
  append_line(text, "vs_mode=%u", s.vs_mode);
  append_line(text, "shadows=%u", s.shadows.load(std::memory_order_relaxed));
  // Back to percent: 7 is written as 70, which volume_tenths turns into 7 again.
  append_line(text, "music_volume=%u", s.music_volume * 10);
  append_line(text, "effects_volume=%u", s.effects_volume * 10);
  append_line(text, "debug_map=%u", s.debug_map.load(std::memory_order_relaxed));
  append_line(text, "width=%u", s.view_width.load(std::memory_order_relaxed));
  append_line(text, "height=%u", s.view_height.load(std::memory_order_relaxed));
  // Left out unless a ratio was chosen, so that the next start goes on following the display.
  if (s.ratio_chosen) append_line(text, "ratio=%s", kAspectRatios[s.ratio].name);
  append_line(text, "scaling=%s", scaling_file_name(s.scaling));
  append_line(text, "bottom_scaling=%s", scaling_file_name(s.bottom_scaling));
  append_text_line(text, "shader", s.shader);
  append_text_line(text, "shader_params", s.shader_params);
  append_text_line(text, "bottom_shader", s.bottom_shader);
  append_text_line(text, "bottom_shader_params", s.bottom_shader_params);
  append_line(text, "settings_version=%d", 2);
  // Written to a temporary name and moved over the old file: a crash or a
  // kill mid-write leaves the old settings or the new ones, never none.
  const std::string path = settings_file_path();
  // A failed write is only logged; the settings stay in force in memory and the next save tries
  // again.
  if (std::string reason; !replace_file_atomically(path, text.data(), text.size(), nullptr, nullptr, &reason)) {
    std::fprintf(stderr, "settings: could not write %s: %s\n", path.c_str(), reason.c_str());
    std::fflush(stderr);
  }
}

// Order matters throughout: ratio, ladder and a first view, then the file, then migration, then
// side effects and publishing. A null or empty folder means nothing is read or written and the
// start values stay, not the "Enhanced" of a first start.
void settings_load(const char* folder, uint32_t base_width, uint32_t display_width, uint32_t display_height) {
  EnhancementSettings& s = g_settings;
  s.data_folder = folder ? folder : "";
  // Sorted into long and short side, so a display reported upright gives the same result as one
  // lying down.
  s.display_long = display_width > display_height ? display_width : display_height;
  s.display_short = display_width > display_height ? display_height : display_width;

  s.ratio = ratio_for_display(s.display_long, s.display_short);
  view_ladder_build();
  // The fallback when no entry has the base width; otherwise the first entry of that width is
  // taken.
  set_view_to_entry(0);
  for (uint32_t i = 0; i < s.ladder_count; ++i) {
    if (s.ladder[i].width == base_width) {
      set_view_to_entry(i);
      break;
    }
  }

  if (s.data_folder.empty()) {
    if (s.ratio_chosen) move_view_onto_rebuilt_ladder();
  } else if (!read_settings_file(settings_file_path())) {
    // No file yet: a first start plays "Enhanced"; the file comes with the
    // first change.
    preset_store_values(kSettingsPresets[0]);
    if (s.ratio_chosen) move_view_onto_rebuilt_ladder();
  }

  // Has to precede the loop below, since it only stores the two lift flags and leaves their
  // applying to it.
  migrate_old_enhanced();
  // Covers every flag, changed or not, because reading the file and storing a preset set bytes
  // without side effects.
  for (uint32_t i = 0; i < kFeatureFlagCount; ++i) feature_flag_apply(i);

  publish_sound_mode();
  publish_mix_volumes();
  // The release order lets a thread that reads this as true with acquire also see the settings
  // stored above.
  s.loaded.store(true, std::memory_order_release);
  request_current_view();
  publish_present_scaling();
  publish_fast_forward();
  settings_calls().shader_settings_apply();

  log_loaded();
}

}  // namespace zan
