// Recording doubles of what the menu's input and row actions call: the
// settings store, the game option bridge, the numbered states, the
// achievement client, the shader back end, the front end's display and
// logs services and the rumble test, put in the menu's calls. Each getter
// answers from `drive()`, each setter or action appends one line to
// `drive().calls` and, where a setting has a value here, stores it, so that
// a test reads what the menu asked for.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_login.h"
#include "host/shader_browser.h"
#include "host/shader_settings.h"
#include "runtime/scoped_calls.h"
#include "zan/menu/art.h"
#include "zan/menu/game_bridge.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_hold.h"
#include "zan/versus/states.h"

namespace menu_test {

// Holds the answers and the call log behind a set of replacement functions, which the ScopedCalls
// objects at the end put into the menu's call tables. Each of those objects copies the table as it
// stands and overwrites just the members it names, so the others keep their earlier target. A test
// resets the record, sets the fields it needs, runs menu code and then looks at the log or at the
// stored values. Since several tables share one function, a value changed through one of them is
// seen through the others as well.
struct Drive {
  // Lines stand in the order of the calls. Their wording is fixed by the functions below, and
  // tests match it as a whole.
  std::vector<std::string> calls;
  // Settings.
  bool flags[46] = {};
  uint32_t dof_radius = 1;
  uint32_t ff_speed = 4;
  // Signed, unlike the index that settings_apply_preset takes, so a test can also put a negative
  // number here.
  int32_t preset = 0;
  // Stored as given and not held below view_count, so a step past the end of the ladder stays
  // visible to the test.
  uint32_t view = 0;
  uint32_t view_count = 5;
  uint32_t rumble = 2;
  // Changed by the test alone: no function here writes them, and they are not tied to the block
  // bytes that game_option_block_byte gives.
  int option_values[12] = {};
  uint8_t game_byte3 = 0xFF;
  std::string data_folder = "/data";
  // Not owned and handed out as it is, so the text must live as long as menu code may ask for it.
  // Null is the default.
  const char* mod = nullptr;
  bool next_bios_gba = true;
  bool bios_present = true;
  // Separate from next_bios_gba: choosing the next BIOS leaves this one as it was.
  bool bios_in_use = true;
  std::string logs;
  // Numbered states: pictures by number (missing: no picture).
  std::map<int, std::vector<uint32_t>> thumbs;
  // Width, then height. A picture entered in thumbs without a size here is reported as 0 by 0.
  std::map<int, std::pair<int, int>> thumb_sizes;
  // Counts requests that find no picture too, so a test can tell whether the menu asks again.
  int thumb_reads = 0;
  // Achievements.
  zan::CheevosStatus status;
  std::vector<zan::CheevosRow> achievements;
  // Nothing here raises it; a test that alters status or achievements must change it itself if the
  // menu is to notice by the count.
  int change_count = 0;
  // Shaders.
  std::string shaders_folder;
  std::vector<ShaderMenuEntry> entries;
  std::string preset_label = "None";
  std::vector<ShaderParamRow> params;
  bool pack_installed = false;
  // Stays as the test set it, since shader_pack_download_start only logs and reports success.
  int pack_busy = 0;
};

// Made on first use and not deleted, so the replacements can still be called while other static
// objects are being destroyed at exit.
inline Drive& drive() {
  static Drive* d = new Drive;
  return *d;
}

// Assigns into the same object: a reference from drive() stays good, but pointers into its strings
// and lists do not. The call tables are not touched.
inline void reset_drive() { drive() = Drive{}; }

inline void log_call(const std::string& line) { drive().calls.push_back(line); }

// Compares whole lines, so "flag 3" does not match "flag 3 on". It tells neither order nor number
// of calls; for those, read the list itself.
inline bool called(const std::string& line) {
  for (const std::string& c : drive().calls)
    if (c == line) return true;
  return false;
}

}  // namespace menu_test

// The doubles, in the menu's calls (and the art loader's and the hold's,
// which read the same mod name and data folder) for the whole test
// program.
namespace menu_test::recording {

// Settings store.
inline bool feature_flag(uint32_t flag) { return flag < 46 && drive().flags[flag]; }
// Logs before the range check: flag 50 leaves the line "flag 50 on" but stores nothing, and
// feature_flag(50) still answers false.
inline void settings_set_feature_flag(uint32_t flag, bool on) {
  log_call("flag " + std::to_string(flag) + (on ? " on" : " off"));
  if (flag < 46) drive().flags[flag] = on;
}
inline uint32_t settings_dof_radius_index() { return drive().dof_radius; }
inline void settings_set_dof_radius(uint32_t index) {
  log_call("dof " + std::to_string(index));
  drive().dof_radius = index;
}
inline uint32_t settings_fast_forward_speed() { return drive().ff_speed; }
inline void settings_set_fast_forward_speed(uint32_t speed) {
  log_call("ff speed " + std::to_string(speed));
  drive().ff_speed = speed;
}
inline int32_t settings_current_preset() { return drive().preset; }
inline void settings_apply_preset(uint32_t index) {
  log_call("preset " + std::to_string(index));
  drive().preset = static_cast<int32_t>(index);
}
inline uint32_t view_ladder_current() { return drive().view; }
inline uint32_t view_ladder_count() { return drive().view_count; }
inline void settings_set_view(uint32_t index) {
  log_call("view " + std::to_string(index));
  drive().view = index;
}
inline uint32_t settings_rumble() { return drive().rumble; }
inline void settings_set_rumble(uint32_t index) {
  log_call("rumble " + std::to_string(index));
  drive().rumble = index;
}
inline void rumble_test() { log_call("rumble test"); }
// Options run from 0 to 11; a number outside gives 0 and does not read past the array.
inline int game_option_value(int option) {
  return option >= 0 && option < 12 ? drive().option_values[option] : 0;
}
// Byte 3 is tested first because the test controls it. Bytes 0 to 2 and 4 to 6 come from the
// defaults table, and any other index, such as 7 or -1, gives 0xFF.
inline uint8_t game_option_block_byte(int k) {
  return k == 3 ? drive().game_byte3 : (k >= 0 && k < 7 ? zan::kGameOptionDefaults[k] : 0xFF);
}
inline std::string settings_data_folder() { return drive().data_folder; }
inline const char* active_mod_name() { return drive().mod; }
inline bool settings_next_bios_is_gba() { return drive().next_bios_gba; }
inline bool settings_gba_bios_present() { return drive().bios_present; }
inline bool settings_bios_in_use() { return drive().bios_in_use; }
inline void settings_set_next_bios(bool gba) {
  log_call(gba ? "next bios gba" : "next bios built-in");
  drive().next_bios_gba = gba;
}
inline std::string run_log_path() { return drive().logs; }

// Numbered states.
inline bool states_thumbnail(int number, int max_w, int max_h,
                                                                   std::vector<uint32_t>& pixels, int& w, int& h) {
  Drive& d = drive();
  ++d.thumb_reads;
  // The size limits are logged but not applied: the stored picture goes back unscaled, so a test
  // must enter one that fits.
  log_call("thumb " + std::to_string(number) + " " + std::to_string(max_w) + "x" + std::to_string(max_h));
  auto it = d.thumbs.find(number);
  // On a miss pixels, w and h keep what the caller had in them.
  if (it == d.thumbs.end()) return false;
  pixels = it->second;
  w = d.thumb_sizes[number].first;
  h = d.thumb_sizes[number].second;
  return true;
}
inline void states_load_number(int number) { log_call("load " + std::to_string(number)); }
// Reports success even for a number without a picture, and leaves thumbs alone, so a deleted
// state's picture can still be read.
inline bool states_delete(int number) {
  log_call("delete " + std::to_string(number));
  return true;
}
inline void states_save_new() { log_call("save new"); }

// Achievement client.
inline zan::CheevosStatus cheevos_status() { return drive().status; }
// Writes both texts into the log so that a test can check what was typed. The status does not
// change; the test sets the outcome itself.
inline void cheevos_login(
    const std::string& user, const std::string& password) {
  log_call("login " + user + " " + password);
}
inline void cheevos_logout() { log_call("logout"); }
inline void cheevos_request_login() { log_call("request login"); }
inline int cheevos_change_count() { return drive().change_count; }
inline std::vector<zan::CheevosRow> cheevos_achievement_list() { return drive().achievements; }

// Shader back end.
inline std::string shaders_folder() { return drive().shaders_folder; }
// A getter that logs, so a test can see which folder was opened. The entries are the same whatever
// the folder.
inline std::vector<ShaderMenuEntry> shader_browse(
    const std::string& folder) {
  log_call("browse " + folder);
  return drive().entries;
}
inline std::string shader_preset_label(int) { return drive().preset_label; }
inline std::vector<ShaderParamRow> shader_params_list(int) { return drive().params; }
// The quotes make an empty id visible, as in "select '' 0". The label from shader_preset_label
// does not follow the selection.
inline void shader_select_preset(const std::string& id,
                                                                                             int screen) {
  log_call("select '" + id + "' " + std::to_string(screen));
}
// The direction is logged with its sign, so a step down on screen 0 ends in "-1 0". The values in
// params stay as they were.
inline void shader_param_step(const std::string& name,
                                                                                          int direction, int screen) {
  log_call("param " + name + " " + std::to_string(direction) + " " + std::to_string(screen));
}
inline void shader_params_reset(int screen) { log_call("params reset " + std::to_string(screen)); }
inline bool shader_pack_installed() { return drive().pack_installed; }
inline int shader_pack_download_busy() { return drive().pack_busy; }
inline bool shader_pack_download_start() {
  log_call("download");
  return true;
}

// The lambda runs at once and its result is what gets installed. As an inline variable this is one
// object for the program, however many sources include the header.
inline const ScopedCalls<zan::AchievementsPageCalls> g_achievements_page_doubles{zan::achievements_page_calls(), [] {
  zan::AchievementsPageCalls calls = zan::achievements_page_calls();
  calls.cheevos_change_count = cheevos_change_count;
  calls.cheevos_status = cheevos_status;
  calls.cheevos_achievement_list = cheevos_achievement_list;
  return calls;
}()};
inline const ScopedCalls<zan::MenuInputCalls> g_menu_input_doubles{zan::menu_input_calls(), [] {
  zan::MenuInputCalls calls = zan::menu_input_calls();
  calls.states_load_number = states_load_number;
  calls.states_delete = states_delete;
  calls.states_save_new = states_save_new;
  calls.cheevos_login = cheevos_login;
  return calls;
}()};
inline const ScopedCalls<zan::MenuRenderCalls> g_menu_render_doubles{zan::menu_render_calls(), [] {
  zan::MenuRenderCalls calls = zan::menu_render_calls();
  calls.view_ladder_current = view_ladder_current;
  calls.game_option_value = game_option_value;
  calls.shader_params_list = shader_params_list;
  return calls;
}()};
// Getters and setters go in together, so that a row's step starts from the stored value and the
// next step sees the result.
inline const ScopedCalls<zan::RowActionCalls> g_row_action_doubles{zan::row_action_calls(), [] {
  zan::RowActionCalls calls = zan::row_action_calls();
  calls.shader_pack_download_busy = shader_pack_download_busy;
  calls.feature_flag = feature_flag;
  calls.settings_set_feature_flag = settings_set_feature_flag;
  calls.settings_dof_radius_index = settings_dof_radius_index;
  calls.settings_set_dof_radius = settings_set_dof_radius;
  calls.settings_fast_forward_speed = settings_fast_forward_speed;
  calls.settings_set_fast_forward_speed = settings_set_fast_forward_speed;
  calls.settings_current_preset = settings_current_preset;
  calls.settings_apply_preset = settings_apply_preset;
  calls.settings_rumble = settings_rumble;
  calls.settings_set_rumble = settings_set_rumble;
  calls.settings_data_folder = settings_data_folder;
  calls.active_mod_name = active_mod_name;
  calls.settings_next_bios_is_gba = settings_next_bios_is_gba;
  calls.settings_gba_bios_present = settings_gba_bios_present;
  calls.settings_bios_in_use = settings_bios_in_use;
  calls.settings_set_next_bios = settings_set_next_bios;
  calls.view_ladder_current = view_ladder_current;
  calls.view_ladder_count = view_ladder_count;
  calls.settings_set_view = settings_set_view;
  calls.run_log_path = run_log_path;
  calls.rumble_test = rumble_test;
  calls.game_option_value = game_option_value;
  calls.game_option_block_byte = game_option_block_byte;
  calls.cheevos_status = cheevos_status;
  calls.cheevos_logout = cheevos_logout;
  calls.cheevos_request_login = cheevos_request_login;
  calls.shaders_folder = shaders_folder;
  calls.shader_select_preset = shader_select_preset;
  calls.shader_param_step = shader_param_step;
  calls.shader_params_reset = shader_params_reset;
  calls.shader_pack_download_start = shader_pack_download_start;
  return calls;
}()};
inline const ScopedCalls<zan::ShaderPagesCalls> g_shader_pages_doubles{zan::shader_pages_calls(), [] {
  zan::ShaderPagesCalls calls = zan::shader_pages_calls();
  calls.shader_pack_download_busy = shader_pack_download_busy;
  calls.shaders_folder = shaders_folder;
  calls.shader_browse = shader_browse;
  calls.shader_preset_label = shader_preset_label;
  calls.shader_params_list = shader_params_list;
  calls.shader_pack_installed = shader_pack_installed;
  return calls;
}()};
inline const ScopedCalls<zan::StateCellCalls> g_state_cell_doubles{zan::state_cell_calls(), [] {
  zan::StateCellCalls calls = zan::state_cell_calls();
  calls.states_thumbnail = states_thumbnail;
  return calls;
}()};
// Uses the same getters as the row actions, so after a step the text is made from the value just
// stored: rumble set to 1 there is read as 1 here.
inline const ScopedCalls<zan::ValueTextCalls> g_value_text_doubles{zan::value_text_calls(), [] {
  zan::ValueTextCalls calls = zan::value_text_calls();
  calls.feature_flag = feature_flag;
  calls.settings_dof_radius_index = settings_dof_radius_index;
  calls.settings_fast_forward_speed = settings_fast_forward_speed;
  calls.settings_current_preset = settings_current_preset;
  calls.settings_rumble = settings_rumble;
  calls.active_mod_name = active_mod_name;
  calls.settings_next_bios_is_gba = settings_next_bios_is_gba;
  calls.view_ladder_current = view_ladder_current;
  calls.game_option_value = game_option_value;
  calls.shader_preset_label = shader_preset_label;
  return calls;
}()};
inline const ScopedCalls<zan::HelpPageCalls> g_help_page_doubles{zan::help_page_calls(), [] {
  zan::HelpPageCalls calls = zan::help_page_calls();
  calls.game_option_value = game_option_value;
  return calls;
}()};
inline const ScopedCalls<zan::MenuStateCalls> g_menu_state_doubles{zan::menu_state_calls(), [] {
  zan::MenuStateCalls calls = zan::menu_state_calls();
  calls.cheevos_change_count = cheevos_change_count;
  calls.shader_pack_download_busy = shader_pack_download_busy;
  return calls;
}()};
// Only the byte read is replaced; the table's other members keep their earlier target.
inline const ScopedCalls<zan::GameBridgeCalls> g_game_bridge_doubles{zan::game_bridge_calls(), [] {
  zan::GameBridgeCalls calls = zan::game_bridge_calls();
  calls.game_option_block_byte = game_option_block_byte;
  return calls;
}()};
inline const ScopedCalls<zan::MenuHoldCalls> g_hold_doubles{zan::menu_hold_calls(), [] {
  zan::MenuHoldCalls calls = zan::menu_hold_calls();
  calls.settings_data_folder = settings_data_folder;
  return calls;
}()};
// The loader and the row actions get the mod name from the same field, so they cannot disagree on
// whether a mod runs.
inline const ScopedCalls<zan::ArtLoadCalls> g_art_load_doubles{zan::art_load_calls(), [] {
  zan::ArtLoadCalls calls = zan::art_load_calls();
  calls.active_mod_name = active_mod_name;
  return calls;
}()};

}  // namespace menu_test::recording
