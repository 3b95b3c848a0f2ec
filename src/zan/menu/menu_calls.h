// The menu's calls into the art and text layer and into its neighbours
// (the front end's display mode, the numbered states, the achievement
// badges, the shader settings), gathered so that tests can answer for them:
// filled with the real routines; tests put their own in place with
// ScopedCalls (runtime/scoped_calls.h). The menu calls them per text, per
// cell and per paint, never per pixel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// host/shader_slot.h, host/shader_browser.h, host/shader_settings.h
enum ShaderStatus : int32_t;
struct ShaderMenuEntry;
struct ShaderParamRow;

namespace zan {

struct Art;
struct ArtPainter;
struct CheevosRow;
struct CheevosStatus;
struct GameText;
struct Row;
struct StateInfo;

struct MenuCalls {
  const Art& (*load_art)();
  int (*draw_text)(ArtPainter& painter, const GameText& text, int x, int y);
  GameText (*game_text_from_ascii)(const char* ascii);
  int (*game_text_width)(const Art& art, const GameText& text);
  GameText (*value_text)(const Art& art, const Row& row);
  bool (*display_fullscreen)();
  std::vector<StateInfo> (*states_list)();
  void (*draw_state_cell)(ArtPainter& painter, const StateInfo& state, bool selected, int x, int y, bool load_now);
  std::vector<uint32_t> (*cheevos_badge_pixels)(const std::string& name, int size, bool grey);
  ShaderStatus (*shader_screen_status)(int screen);
  std::string (*shader_screen_message)(int screen);
  const std::string& (*shader_preset_setting)(int screen);
};
MenuCalls& menu_calls();

// What the menu's rows show and change, and what its pages drive: the
// settings store, the view ladder, the front end's window sizes and logs,
// the rumble test, the game's option bytes, the numbered states, the
// achievement client and the shader back end. Filled with the real
// routines; tests put their own in place with ScopedCalls. Called per row,
// per key and per page build.
struct MenuSettingsCalls {
  bool (*feature_flag)(uint32_t flag);
  void (*settings_set_feature_flag)(uint32_t flag, bool on);
  uint32_t (*settings_dof_radius_index)();
  void (*settings_set_dof_radius)(uint32_t index);
  uint32_t (*settings_fast_forward_speed)();
  void (*settings_set_fast_forward_speed)(uint32_t speed);
  int32_t (*settings_current_preset)();
  void (*settings_apply_preset)(uint32_t index);
  uint32_t (*settings_rumble)();
  void (*settings_set_rumble)(uint32_t index);
  std::string (*settings_data_folder)();
  const char* (*active_mod_name)();
  bool (*settings_next_bios_is_gba)();
  bool (*settings_gba_bios_present)();
  bool (*settings_bios_in_use)();
  void (*settings_set_next_bios)(bool use_gba_bios);
  uint32_t (*view_ladder_current)();
  uint32_t (*view_ladder_count)();
  uint32_t (*view_ladder_width)(uint32_t index);
  uint32_t (*view_ladder_height)(uint32_t index);
  bool (*view_ladder_is_last)(uint32_t index);
  void (*settings_set_view)(uint32_t index);
  int (*window_size_index)();
  void (*window_current_size)(int32_t* width, int32_t* height);
  std::string (*run_log_path)();
  void (*rumble_test)();
  int (*game_option_value)(int option);
  uint8_t (*game_option_block_byte)(int k);
  bool (*states_thumbnail)(int number, int max_width, int max_height, std::vector<uint32_t>& pixels, int32_t& width,
                           int32_t& height);
  void (*states_load_number)(int number);
  bool (*states_delete)(int number);
  void (*states_save_new)();
  CheevosStatus (*cheevos_status)();
  void (*cheevos_login)(const std::string& user, const std::string& password);
  void (*cheevos_logout)();
  void (*cheevos_request_login)();
  int (*cheevos_change_count)();
  std::vector<CheevosRow> (*cheevos_achievement_list)();
  std::string (*shaders_folder)();
  std::vector<ShaderMenuEntry> (*shader_browse)(const std::string& folder);
  std::string (*shader_preset_label)(int screen);
  std::vector<ShaderParamRow> (*shader_params_list)(int screen);
  void (*shader_select_preset)(const std::string& id, int screen);
  void (*shader_param_step)(const std::string& name, int direction, int screen);
  void (*shader_params_reset)(int screen);
  bool (*shader_pack_installed)();
  int (*shader_pack_download_busy)();
  bool (*shader_pack_download_start)();
};
MenuSettingsCalls& menu_settings_calls();

}  // namespace zan
