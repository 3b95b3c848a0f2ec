// The value text at the right of a menu row, read afresh from the settings
// store and the front end at every paint.
#include <algorithm>
#include <cstdio>
#include <string>

#include "desktop/display_settings.h"
#include "host/shader_settings.h"
#include "zan/menu/achievements_page.h"
#include "zan/menu/art.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_text.h"
#include "zan/menu/shader_pages.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/view_sizes.h"

namespace zan {

namespace {

// Text is converted through the call table, so an entry replaced there also changes what the
// helpers below produce.
GameText ascii(const char* text) { return value_text_calls().game_text_from_ascii(text); }

GameText ascii(const std::string& text) { return value_text_calls().game_text_from_ascii(text.c_str()); }

// The buffer takes 47 characters and snprintf cuts off anything longer, so prefix and suffix must
// stay short.
GameText unsigned_text(const char* prefix, unsigned n, const char* suffix) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%u%s", prefix, n, suffix);
  return ascii(buffer);
}

// The game's own words for on and off: the value names of its option 3.
GameText on_off(const Art& art, bool on) {
  const std::vector<GameText>& values = art.options[3].values;
  // Value 0 is the word for on and value 1 the word for off; a list too short to hold the word
  // gives an empty text instead of a read past its end.
  const size_t i = on ? 0 : 1;
  return i < values.size() ? values[i] : GameText{};
}

// Longer than `limit` characters: the first `keep` and `tail`.
std::string shortened(const std::string& s, size_t limit, size_t keep, const char* tail) {
  // The tail is added after the cut, so a shortened text has `keep` characters plus the tail: with
  // 12, 11 and "." a 13-character string becomes 12 long, while one of exactly 12 stays whole.
  return s.size() > limit ? s.substr(0, keep) + tail : s;
}

GameText mod_text() {
  const char* mod = value_text_calls().active_mod_name();
  if (!mod) return ascii("None");
  std::string name = mod;
  // Only the last extension is dropped, so "a.b.zip" shows as "a.b"; a name whose only dot comes
  // first is kept, since cutting there would leave nothing.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return ascii(shortened(name, 12, 11, "..."));
}

GameText window_size_text() {
  const ValueTextCalls& calls = value_text_calls();
  int32_t w = 0, h = 0;
  // A negative index means that no listed size is selected, so the window's current size is asked
  // for instead. Both numbers start at 0, so a size that is not filled in ends as "-".
  if (calls.window_size_index() >= 0)
    window_size_at(calls.window_size_index(), &w, &h);
  else
    calls.window_current_size(&w, &h);
  if (w <= 0 || h <= 0) return ascii("-");
  char buffer[48];
  const int scale = window_scale_of(w, h);
  // A scale below 1 leaves the suffix off; a scale of 3 adds " 3x" after the size.
  if (scale >= 1)
    std::snprintf(buffer, sizeof buffer, "%dx%d %dx", w, h, scale);
  else
    std::snprintf(buffer, sizeof buffer, "%dx%d", w, h);
  return ascii(buffer);
}

GameText shader_text() {
  const ShaderStatus status = value_text_calls().shader_screen_status(0);
  // The order matters: failure and a pending request are ruled out first, and every other status
  // shows the preset's label.
  if (status < 0) return ascii("Failed");
  if (status == kShaderRequested) return ascii("...");
  return ascii(shortened(value_text_calls().shader_preset_label(0), 12, 11, "."));
}

}  // namespace

GameText value_text(const Art& art, const Row& row) {
  switch (row.kind) {
    case RowKind::Flag:
      return on_off(art, value_text_calls().feature_flag(static_cast<uint32_t>(row.arg)));
    case RowKind::ViewSize: {
      const ValueTextCalls& calls = value_text_calls();
      const uint32_t i = calls.view_ladder_current();
      const uint32_t w = calls.view_ladder_width(i), h = calls.view_ladder_height(i);
      // This test comes before the ladder's end is looked at, so 240 x 160 reads "Original" even
      // on the last step and never gets the " Exp." suffix.
      if (w == 240 && h == 160) return ascii("Original");
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, "%ux%u%s", w, h, calls.view_ladder_is_last(i) ? " Exp." : "");
      return ascii(buffer);
    }
    case RowKind::DepthOfField: {
      // Flag 4 switches the effect as a whole; the radius index is read only when it is on, so a
      // stored radius never shows while the effect is off.
      if (!value_text_calls().feature_flag(4u)) return on_off(art, false);
      std::string name = dof_radius_name(value_text_calls().settings_dof_radius_index());
      // Whatever follows the first " (" in the radius name is left out of the row; a name without
      // one is shown whole. The cut is made on a local string.
      const size_t cut = name.find(" (");
      if (cut != std::string::npos) name.resize(cut);
      return ascii(name);
    }
    case RowKind::AmbientOcclusion: {
      const uint32_t mode = settings_ambient_occlusion();
      if (mode == 0) return on_off(art, false);
      // Mode 0 has already returned, so every value other than 1 reads "Full Tile".
      return ascii(mode == 1 ? "Half Tile" : "Full Tile");
    }
    case RowKind::Shadows:
      return on_off(art, settings_shadows() != 0);
    case RowKind::Sound: {
      static constexpr const char* kNames[] = {"Original", "HQ", "HD"};
      const uint32_t q = settings_music_quality();
      // A stored quality above 2 is shown as the last name, which keeps the index inside the
      // three-entry array.
      return ascii(kNames[q > 2 ? 2 : q]);
    }
    case RowKind::MusicVolume:
    case RowKind::EffectsVolume:
      // Both volume rows share this line, and the comparison picks which volume is read. The
      // stored step is multiplied by ten, so 7 shows as "70%".
      return unsigned_text("", settings_volume(row.kind == RowKind::EffectsVolume) * 10, "%");
    case RowKind::OpenPage:
      // Page 13 shows the shader's state in its row; every other page gets the plain arrow.
      return row.arg == 13 ? shader_text() : ascii(">");
    case RowKind::Preset: {
      const int32_t preset = value_text_calls().settings_current_preset();
      // The sign is tested before the cast, because -1 would turn into a huge unsigned preset
      // number.
      return ascii(preset < 0 ? "Custom" : preset_name(static_cast<uint32_t>(preset)));
    }
    case RowKind::Rumble: {
      const uint32_t r = value_text_calls().settings_rumble();
      // Setting 0 uses the game's own word for off, so that it matches the flag rows; other
      // settings have names of their own.
      return r ? ascii(rumble_name(r)) : on_off(art, false);
    }
    case RowKind::FastForward:
      return ascii(fast_forward_mode_name(settings_fast_forward_mode()));
    case RowKind::FastForwardSpeed:
      return unsigned_text("x", value_text_calls().settings_fast_forward_speed(), "");
    case RowKind::Mod:
      return mod_text();
    case RowKind::Game:
      return ascii(rel::kJapanese ? "Japan" : "USA");
    case RowKind::Licenses:
    case RowKind::Logs:
    case RowKind::QuitGame:
    case RowKind::ImportShaders:
    case RowKind::OpenShaderFolder:
    case RowKind::ResetShaderParams:
      return ascii(">");
    case RowKind::DisplayMode:
      return ascii(value_text_calls().display_fullscreen() ? "Full Screen" : "Window");
    case RowKind::WindowSize:
      return window_size_text();
    case RowKind::Ratio:
      return ascii(view_ratio_name(settings_ratio()));
    case RowKind::VsMode:
      return ascii(vs_mode_name(settings_vs_mode()));
    case RowKind::Bios:
      return ascii(value_text_calls().settings_next_bios_is_gba() ? "GBA BIOS" : "Built-in");
    case RowKind::Scaling:
      return ascii(scaling_name(settings_scaling()));
    case RowKind::Achievement:
      return ascii(achievement_value(row));
    case RowKind::ShaderEntry:
    case RowKind::ShaderPack:
    case RowKind::ShaderParam:
      return ascii(shader_row_value(row));
    case RowKind::GameOption: {
      // The argument indexes `art.options`, so it is checked first; a bad one leaves the switch
      // and gives the empty text.
      if (row.arg < 0 || row.arg >= kGameOptionCount) break;
      const std::vector<GameText>& values = art.options[row.arg].values;
      // An empty list would make `last` -1, and std::clamp must not be given an upper bound below
      // its lower one.
      if (values.empty()) break;
      const int last = static_cast<int>(values.size()) - 1;
      // The option's value is clamped to the list: with three values, a 5 shows the third and a
      // negative number the first.
      return values[std::clamp(value_text_calls().game_option_value(row.arg), 0, last)];
    }
    case RowKind::Heading:
    case RowKind::Back:
      break;
  }
  // The switch has no default, so a row kind without a case also ends here and paints no value.
  return GameText{};
}

// The table is built on the first call and lives as long as the process. The reference is mutable,
// so an entry assigned by a caller stays in force for later paints. The designated initialisers
// must keep the order in which the struct declares its members.
ValueTextCalls& value_text_calls() {
  static ValueTextCalls calls{.game_text_from_ascii = game_text_from_ascii,
                              .shader_screen_status = shader_screen_status,
                              .display_fullscreen = display_fullscreen,
                              .feature_flag = feature_flag,
                              .settings_dof_radius_index = settings_dof_radius_index,
                              .settings_fast_forward_speed = settings_fast_forward_speed,
                              .settings_current_preset = settings_current_preset,
                              .settings_rumble = settings_rumble,
                              .active_mod_name = active_mod_name,
                              .settings_next_bios_is_gba = settings_next_bios_is_gba,
                              .view_ladder_current = view_ladder_current,
                              .view_ladder_width = view_ladder_width,
                              .view_ladder_height = view_ladder_height,
                              .view_ladder_is_last = view_ladder_is_last,
                              .window_size_index = window_size_index,
                              .window_current_size = window_current_size,
                              .game_option_value = game_option_value,
                              .shader_preset_label = shader_preset_label};
  return calls;
}

}  // namespace zan
