// The view ladder, the aspect ratios and the two presets.
#include "zan/settings/view_sizes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/view_size.h"
#include "zan/hooks/battle_view.h"
#include "zan/settings/settings_state.h"

namespace zan {

// Turns a display and an aspect ratio into a short list of view sizes, and moves the stored view
// and the feature flags between the entries of that list and two presets. The settings state holds
// it all: view_ladder_build fills the ladder from the chosen ratio's row here, the picking
// functions turn a height or a size into an index, and set_view_to_entry copies that entry into
// the stored view. Storing changes nothing on screen until request_current_view runs. The public
// setters therefore refuse during a network match, then store, request, save and log, in that
// order.
const AspectRatio kAspectRatios[5] = {
    {"1:1", 1, 1, {{240, 240}, {256, 256}, {270, 270}, {280, 280}, {0, 0}, {0, 0}}},
    {"4:3", 4, 3, {{256, 192}, {288, 216}, {320, 240}, {360, 270}, {0, 0}, {0, 0}}},
    {"3:2", 3, 2, {{270, 180}, {300, 200}, {324, 216}, {360, 240}, {420, 280}, {0, 0}}},
    {"16:10", 16, 10, {{256, 160}, {320, 200}, {384, 240}, {432, 270}, {0, 0}, {0, 0}}},
    {"16:9", 16, 9, {{284, 160}, {320, 180}, {384, 216}, {480, 270}, {0, 0}, {0, 0}}},
};

// The positions matter: settings_current_preset and settings_set_ratio use 0 and 1 directly. The
// empty braces of the second row zero all its flags, and its blur radius goes unused because its
// depth_of_field is 0.
const SettingsPreset kSettingsPresets[2] = {
    {"Enhanced", 216, 1, 1, 1, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2},
    {"Original", 160, 0, 0, 1, 0, 0, {}, 1},
};

namespace {

// The flags of a preset's record, in its field order; also the order in
// which applying a preset runs their side effects (after perspective and
// depth of field).
constexpr FeatureFlag kPresetFlags[22] = {
    FeatureFlag::torchlight,   FeatureFlag::unit_shadows, FeatureFlag::lift_props,     FeatureFlag::lift_walls,
    FeatureFlag::highlight,    FeatureFlag::weather_repeat, FeatureFlag::fast_loading, FeatureFlag::water,
    FeatureFlag::plant_sway,   FeatureFlag::bump_map,     FeatureFlag::fast_actions,   FeatureFlag::fast_walk,
    FeatureFlag::quick_enemy,  FeatureFlag::fast_attack,  FeatureFlag::fast_spells,    FeatureFlag::own_rain,
    FeatureFlag::wet_rain,     FeatureFlag::smooth_boxes, FeatureFlag::smooth_sky,     FeatureFlag::own_snow,
    FeatureFlag::smooth_pacing, FeatureFlag::special_effects,
};

// Doubles as the upper bound for a ladder entry and as the mark of the widest view, which the
// nearest-height search passes over.
constexpr uint32_t kMaxViewWidth = 480;

uint32_t flag_number(FeatureFlag flag) { return static_cast<uint32_t>(flag); }

// A full ladder or a size already listed drops the new entry silently, so the first note given to
// a size stays.
void view_ladder_add(uint32_t width, uint32_t height, const char* note) {
  EnhancementSettings& s = settings_state();
  if (s.ladder_count >= kViewLadderMax) return;
  for (uint32_t i = 0; i < s.ladder_count; ++i)
    if (s.ladder[i].width == width && s.ladder[i].height == height) return;
  ViewSize& entry = s.ladder[s.ladder_count++];
  entry.width = width;
  entry.height = height;
  // The text must match the one view_ladder_build writes. Any other note, a ratio name included,
  // counts as whole pixels.
  entry.whole_pixels = std::strcmp(note, "uneven pixels") != 0;
  std::snprintf(entry.label, sizeof entry.label, "%ux%u   %s", width, height, note);
}

// Nearest by height among the entries from 1 on that are narrower than the
// widest view (the widest is only ever chosen by name); entry 1 when none is.
uint32_t nearest_by_height(uint32_t height) {
  const EnhancementSettings& s = settings_state();
  uint32_t best = 1;
  uint32_t best_distance = UINT32_MAX;
  for (uint32_t i = 1; i < s.ladder_count; ++i) {
    if (s.ladder[i].width >= kMaxViewWidth) continue;
    const uint32_t h = s.ladder[i].height;
    const uint32_t distance = h > height ? h - height : height - h;
    // The strict comparison lets the earlier entry win a tie.
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// Does not check the index; callers keep it below ladder_count.
bool view_is_entry(uint32_t index) {
  const EnhancementSettings& s = settings_state();
  return s.view_width.load(std::memory_order_relaxed) == s.ladder[index].width &&
         s.view_height.load(std::memory_order_relaxed) == s.ladder[index].height;
}

// Setters call this before they touch any state, so a refusal leaves the settings and the file as
// they were.
bool refused_in_net_match() {
  if (!settings_vs_net_match()) return false;
  std::fprintf(stderr, "settings: the view stays as it is during a VS match over the network\n");
  std::fflush(stderr);
  return true;
}

uint32_t current_width() { return settings_state().view_width.load(std::memory_order_relaxed); }
uint32_t current_height() { return settings_state().view_height.load(std::memory_order_relaxed); }

}  // namespace

// Compares logarithms, so being too wide by some factor weighs the same as being too narrow by
// that factor. A 1280 x 1024 display (1.25) is about 0.065 from 4:3 and 0.223 from 1:1, which
// gives index 1. An unknown side gives 4, 16:9.
uint32_t ratio_for_display(uint32_t long_side, uint32_t short_side) {
  if (long_side == 0 || short_side == 0) return 4;
  const double display = std::log(static_cast<double>(long_side) / static_cast<double>(short_side));
  uint32_t best = 4;
  double best_distance = 1e9;
  for (uint32_t i = 0; i < 5; ++i) {
    const double d = std::fabs(
        display - std::log(static_cast<double>(kAspectRatios[i].width_part) / kAspectRatios[i].height_part));
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

// Needs a valid ratio index in the state. It leaves the stored view alone, and earlier ladder
// indexes may mean other sizes afterwards, so the caller has to choose the view again.
void view_ladder_build() {
  EnhancementSettings& s = settings_state();
  for (ViewSize& v : s.ladder) v = ViewSize{};
  s.ladder_count = 0;
  view_ladder_add(240, 160, "original");
  const AspectRatio& row = kAspectRatios[s.ratio];
  const bool sides_known = s.display_long > 0 && s.display_short > 0;
  // The height the ratio's picture can use on this display, in the display's
  // own 32-bit arithmetic.
  uint32_t usable = s.display_short;
  bool by_name = !sides_known;
  if (sides_known) {
    const uint32_t across = s.display_long * row.height_part;
    // Cross-multiplied test for a display narrower than the ratio, where the width limits the
    // picture. For 16:9 on 1280 x 1024, 11520 is below 16384, so usable becomes 11520 / 16 = 720
    // and 320x180 is labelled 4x.
    if (across < s.display_short * row.width_part) {
      // Here the division would give a usable height of 0, which every size divides evenly, and
      // the labels would read 0x.
      if (across < row.width_part)
        by_name = true;
      else
        usable = across / row.width_part;
    }
  }
  for (const auto& size : row.sizes) {
    const uint32_t w = size[0];
    const uint32_t h = size[1];
    if (w == 0) break;
    char note[24];
    if (by_name)
      std::snprintf(note, sizeof note, "%s", row.name);
    else if (usable % h == 0)
      std::snprintf(note, sizeof note, "%ux", usable / h);
    else
      std::snprintf(note, sizeof note, "uneven pixels");
    if (w >= 240 && w <= kMaxViewWidth && h >= 160 && h <= 280) view_ladder_add(w, h, note);
  }
}

// Finds the entry closest to a size that may come from another ladder: an exact match first, then
// the original for anything no larger than 240 x 160, then the nearest height. An empty ladder
// gives 0, which is not a valid entry.
uint32_t view_ladder_index_for(uint32_t width, uint32_t height) {
  const EnhancementSettings& s = settings_state();
  if (s.ladder_count == 0) return 0;
  for (uint32_t i = 0; i < s.ladder_count; ++i)
    if (s.ladder[i].width == width && s.ladder[i].height == height) return i;
  if (width <= 240 && height <= 160) return 0;
  if (s.ladder_count == 2) return 1;
  return nearest_by_height(height);
}

// Prefers an entry with whole pixels over the nearest height. On a 2560 x 1440 display at 16:9,
// 216 finds 384x216, but 1440 / 216 is uneven, so the search below settles on 320x180 at 8x.
uint32_t view_ladder_pick_height(uint32_t height) {
  const EnhancementSettings& s = settings_state();
  if (height <= 160 || s.ladder_count < 2) return 0;
  const uint32_t best = nearest_by_height(height);
  if (s.ladder[best].whole_pixels) return best;
  // Runs from the largest entry down and stops before entry 0. The early return for fewer than two
  // entries keeps the unsigned start value from wrapping.
  for (uint32_t i = s.ladder_count - 1; i >= 1; --i)
    if (s.ladder[i].whole_pixels && s.ladder[i].width < kMaxViewWidth) return i;
  return best;
}

void set_view_to_entry(uint32_t index) {
  EnhancementSettings& s = settings_state();
  if (index >= s.ladder_count) return;
  s.view_width.store(s.ladder[index].width, std::memory_order_relaxed);
  s.view_height.store(s.ladder[index].height, std::memory_order_relaxed);
}

// Only stores; settings_apply_preset runs the side effects afterwards. The view height goes
// through the current ladder, so the same preset can give different sizes on different displays.
void preset_store_values(const SettingsPreset& row) {
  EnhancementSettings& s = settings_state();
  store_flag(flag_number(FeatureFlag::perspective), row.perspective != 0);
  store_flag(flag_number(FeatureFlag::depth_of_field), row.depth_of_field != 0);
  if (row.depth_of_field == 1) s.dof_radius_index.store(static_cast<uint32_t>(row.dof_radius_index));
  s.ambient_occlusion.store(static_cast<uint32_t>(row.ambient_occlusion), std::memory_order_relaxed);
  s.shadows.store(static_cast<uint32_t>(row.shadows), std::memory_order_relaxed);
  for (uint32_t i = 0; i < 22; ++i) store_flag(flag_number(kPresetFlags[i]), row.flags[i] != 0);
  if (row.music_quality >= 0) s.music_quality = static_cast<uint32_t>(row.music_quality);
  const uint32_t index = view_ladder_pick_height(row.view_height);
  // With an empty ladder the pick is 0, which fails this test and leaves the view unchanged.
  if (index < s.ladder_count) set_view_to_entry(index);
}

// Mirrors preset_store_values, including its conditions on the radius and the music quality. An
// item added to one must be added to the other, or an applied preset would no longer be
// recognised.
bool preset_matches(const SettingsPreset& row) {
  const EnhancementSettings& s = settings_state();
  const uint32_t index = view_ladder_pick_height(row.view_height);
  if (index >= s.ladder_count || !view_is_entry(index)) return false;
  if (stored_flag(flag_number(FeatureFlag::perspective)) != row.perspective) return false;
  if (stored_flag(flag_number(FeatureFlag::depth_of_field)) != row.depth_of_field) return false;
  if (row.depth_of_field == 1 &&
      s.dof_radius_index.load(std::memory_order_relaxed) != static_cast<uint32_t>(row.dof_radius_index))
    return false;
  if (row.music_quality >= 0 && s.music_quality != static_cast<uint32_t>(row.music_quality)) return false;
  if (s.ambient_occlusion.load(std::memory_order_relaxed) != static_cast<uint32_t>(row.ambient_occlusion))
    return false;
  if (s.shadows.load(std::memory_order_relaxed) != static_cast<uint32_t>(row.shadows)) return false;
  for (uint32_t i = 0; i < 22; ++i)
    if (stored_flag(flag_number(kPresetFlags[i])) != row.flags[i]) return false;
  return true;
}

// Outside the battle view it asks for 240 x 160 but keeps the stored size, which is used again
// once the battle map is shown.
void request_current_view() {
  if (ws_battle_view())
    request_view_size(current_width(), current_height());
  else
    request_view_size(240, 160);
}

uint32_t view_ladder_count() { return settings_state().ladder_count; }

uint32_t view_ladder_width(uint32_t index) {
  return index < settings_state().ladder_count ? settings_state().ladder[index].width : 0;
}

uint32_t view_ladder_height(uint32_t index) {
  return index < settings_state().ladder_count ? settings_state().ladder[index].height : 160;
}

const char* view_ladder_label(uint32_t index) {
  return index < settings_state().ladder_count ? settings_state().ladder[index].label : "";
}

uint32_t view_ladder_current() {
  const EnhancementSettings& s = settings_state();
  if (s.ladder_count == 0) return 0;
  for (uint32_t i = 0; i < s.ladder_count; ++i)
    if (view_is_entry(i)) return i;
  return s.ladder_count;
}

// Entry 0 never counts as last, even when it is the only one.
bool view_ladder_is_last(uint32_t index) { return index != 0 && index + 1 == settings_state().ladder_count; }

void settings_set_view(uint32_t index) {
  if (refused_in_net_match()) return;
  if (index >= settings_state().ladder_count) return;
  set_view_to_entry(index);
  request_current_view();
  settings_save();
  std::fprintf(stderr, "settings: view = %ux%u\n", current_width(), current_height());
  std::fflush(stderr);
}

uint32_t view_ratio_count() { return 5; }

const char* view_ratio_name(uint32_t index) { return index < 5 ? kAspectRatios[index].name : ""; }

void view_ratio_parts(uint32_t index, uint32_t* width_part, uint32_t* height_part) {
  const AspectRatio& row = kAspectRatios[index > 4 ? 4 : index];
  if (width_part) *width_part = row.width_part;
  if (height_part) *height_part = row.height_part;
}

uint32_t settings_ratio() { return settings_state().ratio; }

// The preset must be found before the rebuild, since matching depends on the ladder. On a 1920 x
// 1080 display, going from 16:9 to 3:2 takes "Enhanced" from 384x216 to 324x216, while a custom
// 480x270 becomes 420x280, the nearest height.
void settings_set_ratio(uint32_t index) {
  if (refused_in_net_match()) return;
  if (index > 4) return;
  EnhancementSettings& s = settings_state();
  // Which preset the settings are is judged on the ladder they were made on.
  const int32_t preset = settings_current_preset();
  s.ratio = index;
  s.ratio_chosen = true;
  view_ladder_build();
  uint32_t target;
  if (preset == 0)
    target = view_ladder_pick_height(kSettingsPresets[0].view_height);
  else if (preset == 1)
    target = view_ladder_pick_height(kSettingsPresets[1].view_height);
  else
    target = view_ladder_index_for(current_width(), current_height());
  set_view_to_entry(target);
  request_current_view();
  settings_save();
  std::fprintf(stderr, "settings: ratio = %s, view = %ux%u\n", kAspectRatios[s.ratio].name, current_width(),
               current_height());
  std::fflush(stderr);
}

uint32_t settings_view_width() {
  // The acquire load keeps the size from being read ahead of the loaded flag.
  return settings_state().loaded.load(std::memory_order_acquire) ? current_width() : 0;
}

uint32_t settings_view_height() {
  return settings_state().loaded.load(std::memory_order_acquire) ? current_height() : 0;
}

void settings_screen_sides(uint32_t* long_side, uint32_t* short_side) {
  if (long_side) *long_side = settings_state().display_long;
  if (short_side) *short_side = settings_state().display_short;
}

uint32_t preset_count() { return 2; }

const char* preset_name(uint32_t index) { return index < 2 ? kSettingsPresets[index].name : ""; }

int32_t settings_current_preset() {
  if (preset_matches(kSettingsPresets[0])) return 0;
  if (preset_matches(kSettingsPresets[1])) return 1;
  return -1;
}

// Stores the whole preset before applying any flag, so each side effect runs with all the new
// values in place.
void settings_apply_preset(uint32_t index) {
  if (refused_in_net_match()) return;
  if (index > 1) return;
  const SettingsPreset& row = kSettingsPresets[index];
  preset_store_values(row);
  feature_flag_apply(flag_number(FeatureFlag::perspective));
  feature_flag_apply(flag_number(FeatureFlag::depth_of_field));
  for (const FeatureFlag flag : kPresetFlags) feature_flag_apply(flag_number(flag));
  if (row.music_quality >= 0) publish_sound_mode();
  request_current_view();
  settings_save();
  std::fprintf(stderr, "settings: preset %s (view %ux%u)\n", row.name, current_width(), current_height());
  std::fflush(stderr);
}

}  // namespace zan
