// Row actions: steppers cycle a setting through the settings store, page
// rows open pages, and the rows of the Enhancements, Technical and shader
// pages open their dialogs or hand the action to the front end.
#include "zan/menu/row_actions.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "desktop/cheevos_login.h"
#include "desktop/crash_report.h"
#include "desktop/display_settings.h"
#include "host/shader_folder.h"
#include "host/shader_pack.h"
#include "host/shader_settings.h"
#include "platform/files.h"
#include "platform/open_url.h"
#include "zan/controller/rumble.h"
#include "zan/menu/achievements_page.h"
#include "zan/menu/art.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_dialogs.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"
#include "zan/release.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/view_sizes.h"

namespace zan {

namespace {

// Turns one press on a menu row into its effect, with step_value() switching on the row's kind.
// Rows with a range of values read the current one, move it with cycle_value() and store the
// result. Rows that need an answer open a dialog while g_menu_mutex is held and do their work
// later in its callback, which runs without the lock. Page and shader rows change the menu's
// globals directly, so they rely on the caller's lock, and they either rebuild the shader rows or
// mark them stale.
constexpr int kDepthOfFieldFlag = 4;

bool right(int dir) { return dir > 0; }

// Both option sets take byte k.
void queue_option_byte(int k, uint8_t value) {
  g_game_option_pending[k] = value;
  g_game_option_kept[k] = value;
  // A set bit says that byte k holds a queued value; step_game_option() tests the bit of byte 3
  // before it trusts the pending copy.
  g_game_option_pending_mask = static_cast<uint8_t>(g_game_option_pending_mask | (1u << k));
  g_game_option_kept_mask = static_cast<uint8_t>(g_game_option_kept_mask | (1u << k));
}

// Eleven options share seven bytes: options 0 to 2 are bytes 0 to 2, options 3 to 7 are single
// bits of byte 3, and options 8 to 10 are bytes 4 to 6. Option 11 is the reset, which queues all
// seven defaults.
void step_game_option(const Art& art, int option, int dir) {
  if (option == 11) {
    // The reset has no previous value to step back to, so left leaves everything alone.
    if (!right(dir)) return;
    for (int k = 0; k < 7; ++k) queue_option_byte(k, kGameOptionDefaults[k]);
    return;
  }
  if (option < 0 || option > 10) return;
  const unsigned n = static_cast<unsigned>(art.options[option].values.size());
  // A negative reading counts as 0; cast directly to unsigned it would become a huge number.
  const unsigned value =
      cycle_value(static_cast<unsigned>(std::max(0, row_action_calls().game_option_value(option))), n, dir);
  if (option <= 2) {
    queue_option_byte(option, static_cast<uint8_t>(value));
  } else if (option <= 7) {
    // Options 3..7 are the bits of byte 3, stored inverted: a set bit is
    // value 0.
    uint8_t byte = (g_game_option_pending_mask & (1u << 3)) ? g_game_option_pending[3]
                                                            : row_action_calls().game_option_block_byte(3);
    // The byte starts from the queued copy when there is one, so two of these options stepped in a
    // row keep each other's bits. Option 5 is bit 2, mask 4: value 0 sets it and any other value
    // clears it.
    const uint8_t bit = static_cast<uint8_t>(1u << (option - 3));
    byte = value == 0 ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
    queue_option_byte(3, byte);
  } else {
    queue_option_byte(option - 4, static_cast<uint8_t>(value));
  }
}

// Treats off and the radii as one ring, where 0 is off and k + 1 is radius k. With three radii
// there are four values, so a right step from the last one gives (3 + 4 + 1) % 4 = 0, which is
// off.
void step_depth_of_field(int dir) {
  const unsigned cur = row_action_calls().feature_flag(static_cast<uint32_t>(kDepthOfFieldFlag))
                           ? row_action_calls().settings_dof_radius_index() + 1
                           : 0;
  const unsigned value = cycle_value(cur, dof_radius_count() + 1, dir);
  if (value > 0) {
    // The radius is stored first, so that the flag goes on with the new radius already in place.
    row_action_calls().settings_set_dof_radius(value - 1);
    row_action_calls().settings_set_feature_flag(static_cast<uint32_t>(kDepthOfFieldFlag), true);
  } else {
    row_action_calls().settings_set_feature_flag(static_cast<uint32_t>(kDepthOfFieldFlag), false);
  }
}

void step_preset(int dir) {
  const int32_t current = row_action_calls().settings_current_preset();
  // With no current preset, right enters the list at its first entry and left at its last. The
  // test for zero keeps count - 1 from wrapping round to a huge index.
  if (current < 0) {
    const uint32_t count = preset_count();
    row_action_calls().settings_apply_preset(right(dir) || count == 0 ? 0 : count - 1);
    return;
  }
  row_action_calls().settings_apply_preset(cycle_value(static_cast<unsigned>(current), preset_count(), dir));
}

// Cursor onto the first row of the rebuilt browser that is not a heading.
void settle_on_browser_row() {
  const int count = static_cast<int>(g_shader_rows.size());
  if (count == 0) {
    g_menu_row = 0;
    return;
  }
  // The clamp has to come before the loop, which indexes the rows at once, since the cursor may
  // lie past the end of a shorter list.
  g_menu_row = std::clamp(g_menu_row, 0, count - 1);
  // Steps forward and wraps at the end. The count of tries ends the loop even if each row were a
  // heading.
  for (int tries = 0; tries < count && g_shader_rows[g_menu_row].kind == RowKind::Heading; ++tries)
    g_menu_row = (g_menu_row + 1) % count;
}

void open_page(int page) {
  if (page == ShaderBrowser) {
    g_shader_screen = 0;
    g_shader_browse_dir.clear();
    g_shader_rows_stale = true;
    g_menu_page = ShaderBrowser;
    // Row 0 is Back, so the cursor starts just after it. At the root of the browser row 1 is a
    // heading, which settle_on_browser_row() then steps past.
    g_menu_row = 1;
    g_menu_scroll = 0.0f;
    // Built at once rather than left to the stale flag, because the cursor can only be settled on
    // rows that exist. The build also clears that flag.
    build_shader_page();
    settle_on_browser_row();
    return;
  }
  g_menu_page = page;
  g_menu_row = 1;
  g_menu_scroll = 0.0f;
  if (page == SaveStates) {
    // menu_states_rows() hands this serial out as page_serial, so its reader can tell a new
    // opening of the page from a change within it.
    ++g_states_serial;
    g_states_cursor = 0;
    g_states_key_scroll = 0.0f;
    g_states_scroll = 0.0f;
    // No state is armed at -1. Without this a "Delete" prompt left from an earlier visit would
    // show again.
    g_states_armed = -1;
  } else if (page == ShaderParams) {
    g_shader_params_stale = true;
  }
}

// Has no callback, so closing it has no further effect. Like the other dialogs here it opens under
// g_menu_mutex, so a callback must not use it without taking the lock.
void ok_dialog(const char* title, const std::string& message) {
  open_dialog_locked(title, message.c_str(), {"OK"}, 0, nullptr);
}

// Opens a folder in the desktop's file manager; false when that failed.
bool open_folder(const std::string& folder) { return platform::open_url(platform::file_url(folder)); }

void mod_dialog() {
  if (row_action_calls().settings_data_folder().empty()) {
    ok_dialog("Mod", "This run's mod is set on its command line (--rom-patch).");
    return;
  }
  if (!g_menu_host_hooks.pick_mod) {
    ok_dialog("Mod",
              "A mod is chosen on the setup window. To open it again, quit and delete vardun.gba in the game's "
              "folder (your save is kept), or start the game with --setup.");
    return;
  }
  const char* active = row_action_calls().active_mod_name();
  std::string name = "the original game";
  if (active) {
    name = active;
    // Cuts the name at its last dot, so "hack.v2.ips" shows as "hack.v2". A dot at position 0 is
    // left, as cutting there would give an empty name.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name.resize(dot);
  }
  // The callback captures this because it decides what choice 1 means: Remove when the button is
  // offered, Cancel when it is not. Cancel is the last button either way, at index 2 or 1.
  const bool offer_remove = active != nullptr || g_menu_mod_chosen;
  std::vector<std::string> buttons = {"Choose"};
  if (offer_remove) buttons.push_back("Remove");
  buttons.push_back("Cancel");
  const std::string message = "Playing: " + name + ".";
  open_dialog_locked("Mod", message.c_str(), buttons, static_cast<int>(buttons.size()) - 1, [offer_remove](int choice) {
    // The callback runs without the lock, so the hooks are copied under it and called after it is
    // released. A hook that takes g_menu_mutex itself would deadlock if it were called inside the
    // block.
    void (*pick)() = nullptr;
    void (*remove)() = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      pick = g_menu_host_hooks.pick_mod;
      remove = g_menu_host_hooks.remove_mod;
    }
    if (choice == 0) {
      if (pick) pick();
      return;
    }
    if (choice != 1 || !offer_remove || !remove) return;
    remove();
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      g_menu_mod_chosen = false;
    }
    ask_restart("Mod removed. Restart now?", "Mod");
  });
}

void game_dialog() {
  // Copied while the lock is held and captured by value, so the callback can use it without
  // locking.
  void (*to_setup)() = g_menu_host_hooks.restart_to_setup;
  if (row_action_calls().settings_data_folder().empty() || !to_setup) {
    ok_dialog("Game", "This run's game is set on its command line (--rom).");
    return;
  }
  const std::string message = std::string("Playing ") + rel::kReleaseTitle +
                              ". Go to the setup screen to play the other version? The game restarts. Each version "
                              "has its own saves; these are kept.";
  open_dialog_locked("Game", message.c_str(), {"Setup", "Cancel"}, 1, [to_setup](int choice) {
    if (choice == 0 && to_setup) to_setup();
  });
}

void bios_dialog() {
  if (row_action_calls().settings_data_folder().empty()) {
    ok_dialog("BIOS", "This run's BIOS is set on its command line (--bios / --no-bios).");
    return;
  }
  bool offer_gba;
  // The dialog offers whichever BIOS the next start is not set to. Going back to the built-in one
  // needs no file, while the GBA one is offered only when its file is present.
  if (row_action_calls().settings_next_bios_is_gba()) {
    offer_gba = false;
    open_dialog_locked("BIOS",
                       "Play with the built-in BIOS from the next start? (VS Network pairs only games on the same "
                       "BIOS.)",
                       {"Built-in", "Cancel"}, 1, nullptr);
  } else if (row_action_calls().settings_gba_bios_present()) {
    offer_gba = true;
    open_dialog_locked("BIOS",
                       "Play with the GBA BIOS (gba_bios.bin) from the next start? (VS Network pairs only games on "
                       "the same BIOS.)",
                       {"GBA BIOS", "Cancel"}, 1, nullptr);
  } else {
    ok_dialog("BIOS", "No gba_bios.bin in the game's folder. Put a GBA BIOS dump there (16 KB), then choose it here.");
    return;
  }
  // Both question dialogs above open with a null callback, and this sets the one they share. It
  // must happen before the caller gives up g_menu_mutex, or the answer could arrive with nothing
  // to handle it.
  g_menu_dialog.callback = [offer_gba](int choice) {
    if (choice != 0) return;
    row_action_calls().settings_set_next_bios(offer_gba);
    // Compares with the BIOS of the current run, not with the earlier choice for the next one.
    // Someone who switches away and then back again is already running the chosen BIOS and is not
    // asked to restart.
    if (row_action_calls().settings_bios_in_use() != offer_gba)
      ask_restart("Restart now to change the BIOS?", "BIOS");
  };
}

void shader_pack_dialog() {
  // A download or unpacking in progress makes the row do nothing, so a second one cannot be
  // confirmed on top of it.
  if (row_action_calls().shader_pack_download_busy()) return;
  const std::string message = std::string("Download libretro's GLSL shader pack (27 MB, about 600 presets) from ") +
                              shader_pack_host() + " into your shaders folder?";
  open_dialog_locked("Shaders", message.c_str(), {"Download", "Cancel"}, 1, [](int choice) {
    if (choice == 0) row_action_calls().shader_pack_download_start();
  });
}

// Acts on an index into g_shader_entries, as stored in the row by the last build. A folder changes
// only the browse position; the other entries change the preset of g_shader_screen and leave the
// cursor where it is.
void choose_shader_entry(int index) {
  if (index < 0 || static_cast<size_t>(index) >= g_shader_entries.size()) return;
  const ShaderMenuEntry& entry = g_shader_entries[index];
  if (entry.is_folder) {
    g_shader_browse_dir = entry.folder;
    // Row 0 of a folder is Back, so row 1 is its first entry when it has one.
    g_menu_row = 1;
    g_menu_scroll = 0.0f;
  } else if (entry.is_reset) {
    row_action_calls().shader_select_preset(std::string(), g_shader_screen);
  } else {
    row_action_calls().shader_select_preset(entry.preset, g_shader_screen);
  }
  // Only marks the rows as stale. A rebuild here would replace g_shader_entries, which `entry`
  // refers to, and could free the row that the caller is still acting on.
  g_shader_rows_stale = true;
}

void open_shader_folder() {
  const std::string folder = row_action_calls().shaders_folder();
  // Made first, so that there is a folder to open even if no shader was ever added.
  platform::make_private_folders(folder);
  if (!open_folder(folder)) ok_dialog("Shaders", "Put RetroArch .glslp presets in " + folder);
}

void open_logs() {
  const std::string logs = row_action_calls().run_log_path();
  if (logs.empty()) {
    ok_dialog("Logs", "This run keeps no logs (a\ndeveloper's run).");
    return;
  }
  if (!open_folder(logs)) ok_dialog("Logs", "The logs are in " + logs);
}

// Takes 0 for logging in and 1 for logging out, and ignores other values. The direction is not
// passed in, so left acts just as right does.
void achievement_action(int arg) {
  if (arg == 1) {
    row_action_calls().cheevos_logout();
    return;
  }
  if (arg != 0) return;
  const CheevosLoginState state = row_action_calls().cheevos_status().state;
  // A login that is done or under way is left alone, so repeated presses do not start another.
  if (state == kLoggedIn || state == kLoggingIn) return;
  // Without text input in the menu the login is requested from outside it; otherwise the menu's
  // own login is opened.
  if (!g_menu_host_hooks.has_text_input) {
    row_action_calls().cheevos_request_login();
    return;
  }
  login_open();
}

}  // namespace

// Adding n - 1 is one step back modulo n, which keeps the unsigned sum from going below zero: left
// from 0 of 4 gives (0 + 4 + 3) % 4 = 3. The result is in range even when `cur` is not, for
// example after a list became shorter.
unsigned cycle_value(unsigned cur, unsigned n, int dir) {
  if (n == 0) return 0;
  return (cur + n + (dir < 0 ? n - 1 : 1)) % n;
}

// How far `dir` matters depends on the kind. Flags, shadows and display mode flip either way, most
// dialogs open on left as well, and the browser's shader rows act on right alone. There is no
// default case, so a kind without its own case does nothing.
void step_value(const Art& art, const Row& row, int dir) {
  const int arg = row.arg;
  switch (row.kind) {
    case RowKind::GameOption: step_game_option(art, arg, dir); return;
    case RowKind::Heading: return;
    case RowKind::Flag:
      row_action_calls().settings_set_feature_flag(static_cast<uint32_t>(arg),
                                                   !row_action_calls().feature_flag(static_cast<uint32_t>(arg)));
      return;
    case RowKind::ViewSize:
      row_action_calls().settings_set_view(
          cycle_value(row_action_calls().view_ladder_current(), row_action_calls().view_ladder_count(), dir));
      return;
    case RowKind::DepthOfField: step_depth_of_field(dir); return;
    case RowKind::AmbientOcclusion:
      settings_set_ambient_occlusion(cycle_value(settings_ambient_occlusion(), ambient_occlusion_count(), dir));
      return;
    case RowKind::Shadows: settings_set_shadows(settings_shadows() ? 0 : 1); return;
    case RowKind::Sound:
      settings_set_music_quality(cycle_value(settings_music_quality(), music_quality_count(), dir));
      return;
    case RowKind::MusicVolume:
    case RowKind::EffectsVolume: {
      const bool effects = row.kind == RowKind::EffectsVolume;
      settings_set_volume(effects, cycle_value(settings_volume(effects), volume_step_count(), dir));
      return;
    }
    case RowKind::OpenPage: open_page(arg); return;
    case RowKind::Back: go_back(); return;
    case RowKind::Preset: step_preset(dir); return;
    case RowKind::Rumble:
      row_action_calls().settings_set_rumble(cycle_value(row_action_calls().settings_rumble(), rumble_count(), dir));
      // Comes after the store, so that the test runs with the new setting in place.
      row_action_calls().rumble_test();
      return;
    case RowKind::FastForward:
      settings_set_fast_forward_mode(cycle_value(settings_fast_forward_mode(), fast_forward_mode_count(), dir));
      return;
    case RowKind::FastForwardSpeed: {
      const uint32_t speed = row_action_calls().settings_fast_forward_speed();
      // Speeds run from 2 to 10, so cycle_value(), which counts from 0, does not fit. Right from
      // 10 gives 18 % 9 + 2 = 2, left from 2 gives 17 % 9 + 2 = 10, and left from 5 gives 20 % 9 +
      // 2 = 4.
      row_action_calls().settings_set_fast_forward_speed((speed + 8 + (dir < 0 ? 7 : 0)) % 9 + 2);
      return;
    }
    case RowKind::Achievement: achievement_action(arg); return;
    case RowKind::Mod: mod_dialog(); return;
    case RowKind::Game: game_dialog(); return;
    case RowKind::Licenses:
      // This hook is called with g_menu_mutex still held, unlike those called from dialog
      // callbacks, so it must not take that lock. The same holds for import_shaders below.
      if (g_menu_host_hooks.show_licenses)
        g_menu_host_hooks.show_licenses();
      else
        ok_dialog("Licenses", "See licenses.txt beside the game.");
      return;
    case RowKind::Logs: open_logs(); return;
    case RowKind::QuitGame: {
      void (*quit)() = g_menu_host_hooks.quit;
      open_dialog_locked("Quit Game", "Close the game? Unsaved progress is lost.", {"Quit", "Cancel"}, 1,
                         [quit](int choice) {
                           if (choice == 0 && quit) quit();
                         });
      return;
    }
    case RowKind::DisplayMode: display_set_fullscreen(!row_action_calls().display_fullscreen()); return;
    case RowKind::WindowSize: window_size_step(dir); return;
    case RowKind::Ratio:
      settings_set_ratio(cycle_value(settings_ratio(), view_ratio_count(), dir));
      window_match_ratio();
      return;
    case RowKind::VsMode: settings_set_vs_mode(cycle_value(settings_vs_mode(), vs_mode_count(), dir)); return;
    case RowKind::Bios: bios_dialog(); return;
    case RowKind::Scaling: settings_set_scaling(cycle_value(settings_scaling(), scaling_count(), dir)); return;
    case RowKind::ShaderEntry:
      if (right(dir)) choose_shader_entry(arg);
      return;
    case RowKind::ImportShaders:
      if (right(dir) && g_menu_host_hooks.import_shaders) g_menu_host_hooks.import_shaders();
      return;
    case RowKind::OpenShaderFolder:
      if (right(dir)) open_shader_folder();
      return;
    case RowKind::ShaderPack:
      if (right(dir)) shader_pack_dialog();
      return;
    case RowKind::ShaderParam:
      // The index is checked because the list of names is rebuilt at run time. The name goes to
      // the back end rather than the position, and `dir` is reduced to a single step.
      if (arg >= 0 && static_cast<size_t>(arg) < g_shader_param_names.size())
        row_action_calls().shader_param_step(g_shader_param_names[arg], right(dir) ? 1 : -1, g_shader_screen);
      return;
    case RowKind::ResetShaderParams:
      if (right(dir)) row_action_calls().shader_params_reset(g_shader_screen);
      return;
  }
}

// Built on first use and returned by mutable reference, so replacing an entry redirects the calls
// made through it. Several settings functions above are called directly and are not affected.
RowActionCalls& row_action_calls() {
  static RowActionCalls calls{.shader_pack_download_busy = shader_pack_download_busy,
                              .display_fullscreen = display_fullscreen,
                              .feature_flag = feature_flag,
                              .settings_set_feature_flag = settings_set_feature_flag,
                              .settings_dof_radius_index = settings_dof_radius_index,
                              .settings_set_dof_radius = settings_set_dof_radius,
                              .settings_fast_forward_speed = settings_fast_forward_speed,
                              .settings_set_fast_forward_speed = settings_set_fast_forward_speed,
                              .settings_current_preset = settings_current_preset,
                              .settings_apply_preset = settings_apply_preset,
                              .settings_rumble = settings_rumble,
                              .settings_set_rumble = settings_set_rumble,
                              .settings_data_folder = settings_data_folder,
                              .active_mod_name = active_mod_name,
                              .settings_next_bios_is_gba = settings_next_bios_is_gba,
                              .settings_gba_bios_present = settings_gba_bios_present,
                              .settings_bios_in_use = settings_bios_in_use,
                              .settings_set_next_bios = settings_set_next_bios,
                              .view_ladder_current = view_ladder_current,
                              .view_ladder_count = view_ladder_count,
                              .settings_set_view = settings_set_view,
                              .run_log_path = run_log_path,
                              .rumble_test = rumble_test,
                              .game_option_value = game_option_value,
                              .game_option_block_byte = game_option_block_byte,
                              .cheevos_status = cheevos_status,
                              .cheevos_logout = cheevos_logout,
                              .cheevos_request_login = cheevos_request_login,
                              .shaders_folder = shaders_folder,
                              .shader_select_preset = shader_select_preset,
                              .shader_param_step = shader_param_step,
                              .shader_params_reset = shader_params_reset,
                              .shader_pack_download_start = shader_pack_download_start};
  return calls;
}

}  // namespace zan
