// The menu's calls into the art and text layer and into its neighbours, so
// that tests can answer for them: one struct per source, filled with the
// real routines in that source (so a source links just what it calls, as
// when it called them directly); tests put their own in place with
// ScopedCalls (runtime/scoped_calls.h). The menu calls them per text, per
// cell, per row and per paint, never per pixel.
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

// The menu state: the art when the menu opens, the text of a notice, the
// shader screens and achievement changes that ask for a redraw. (Every
// game-layer program asks whether the menu is open.)
struct MenuStateCalls {
  const Art& (*load_art)();
  GameText (*game_text_from_ascii)(const char* ascii);
  ShaderStatus (*shader_screen_status)(int screen);
  int (*cheevos_change_count)();
  int (*shader_pack_download_busy)();
};
MenuStateCalls& menu_state_calls();

// The achievements page: the client's status, changes and list.
struct AchievementsPageCalls {
  int (*cheevos_change_count)();
  CheevosStatus (*cheevos_status)();
  std::vector<CheevosRow> (*cheevos_achievement_list)();
};
AchievementsPageCalls& achievements_page_calls();

// The art painter: the art record and the text measures.
struct ArtPaintCalls {
  const Art& (*load_art)();
  GameText (*game_text_from_ascii)(const char* ascii);
  int (*game_text_width)(const Art& art, const GameText& text);
};
ArtPaintCalls& art_paint_calls();

// The dialog painter: the text calls.
struct DialogPainterCalls {
  int (*draw_text)(ArtPainter& painter, const GameText& text, int x, int y);
  GameText (*game_text_from_ascii)(const char* ascii);
  int (*game_text_width)(const Art& art, const GameText& text);
};
DialogPainterCalls& dialog_painter_calls();

// The test switches: the art record.
struct MenuHarnessCalls {
  const Art& (*load_art)();
};
MenuHarnessCalls& menu_harness_calls();

// The input: the art record, the numbered states and the log-in.
struct MenuInputCalls {
  const Art& (*load_art)();
  std::vector<StateInfo> (*states_list)();
  void (*states_load_number)(int number);
  bool (*states_delete)(int number);
  void (*states_save_new)();
  void (*cheevos_login)(const std::string& user, const std::string& password);
};
MenuInputCalls& menu_input_calls();

// The pages: the display mode.
struct MenuPagesCalls {
  bool (*display_fullscreen)();
};
MenuPagesCalls& menu_pages_calls();

// The renderer: the art, the text calls, the value texts, the states and
// their cells, the badges, the shader screens, the view ladder and the game
// options.
struct MenuRenderCalls {
  const Art& (*load_art)();
  int (*draw_text)(ArtPainter& painter, const GameText& text, int x, int y);
  GameText (*game_text_from_ascii)(const char* ascii);
  int (*game_text_width)(const Art& art, const GameText& text);
  ShaderStatus (*shader_screen_status)(int screen);
  GameText (*value_text)(const Art& art, const Row& row);
  bool (*display_fullscreen)();
  std::vector<StateInfo> (*states_list)();
  void (*draw_state_cell)(ArtPainter& painter, const StateInfo& state, bool selected, int x, int y, bool load_now);
  std::vector<uint32_t> (*cheevos_badge_pixels)(const std::string& name, int size, bool grey);
  std::string (*shader_screen_message)(int screen);
  const std::string& (*shader_preset_setting)(int screen);
  uint32_t (*view_ladder_current)();
  bool (*view_ladder_is_last)(uint32_t index);
  int (*game_option_value)(int option);
  std::vector<ShaderParamRow> (*shader_params_list)(int screen);
};
MenuRenderCalls& menu_render_calls();

// The text wrap: the text measures.
struct MenuWrapCalls {
  GameText (*game_text_from_ascii)(const char* ascii);
  int (*game_text_width)(const Art& art, const GameText& text);
};
MenuWrapCalls& menu_wrap_calls();

// The notice cards: the art record and the text calls.
struct NoticeCardsCalls {
  const Art& (*load_art)();
  int (*draw_text)(ArtPainter& painter, const GameText& text, int x, int y);
  GameText (*game_text_from_ascii)(const char* ascii);
  int (*game_text_width)(const Art& art, const GameText& text);
};
NoticeCardsCalls& notice_cards_calls();

// The row actions: the settings store, the view ladder, the BIOS, the logs,
// the rumble test, the game options, the achievement client and the shader
// back end.
struct RowActionCalls {
  int (*shader_pack_download_busy)();
  bool (*display_fullscreen)();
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
  void (*settings_set_view)(uint32_t index);
  std::string (*run_log_path)();
  void (*rumble_test)();
  int (*game_option_value)(int option);
  uint8_t (*game_option_block_byte)(int k);
  CheevosStatus (*cheevos_status)();
  void (*cheevos_logout)();
  void (*cheevos_request_login)();
  std::string (*shaders_folder)();
  void (*shader_select_preset)(const std::string& id, int screen);
  void (*shader_param_step)(const std::string& name, int direction, int screen);
  void (*shader_params_reset)(int screen);
  bool (*shader_pack_download_start)();
};
RowActionCalls& row_action_calls();

// The shader pages: the shader screens, the pack and the browser.
struct ShaderPagesCalls {
  ShaderStatus (*shader_screen_status)(int screen);
  int (*shader_pack_download_busy)();
  const std::string& (*shader_preset_setting)(int screen);
  std::string (*shaders_folder)();
  std::vector<ShaderMenuEntry> (*shader_browse)(const std::string& folder);
  std::string (*shader_preset_label)(int screen);
  std::vector<ShaderParamRow> (*shader_params_list)(int screen);
  bool (*shader_pack_installed)();
};
ShaderPagesCalls& shader_pages_calls();

// The Save States cells: the art, the text calls and the numbered states.
struct StateCellCalls {
  const Art& (*load_art)();
  int (*draw_text)(ArtPainter& painter, const GameText& text, int x, int y);
  GameText (*game_text_from_ascii)(const char* ascii);
  int (*game_text_width)(const Art& art, const GameText& text);
  std::vector<StateInfo> (*states_list)();
  bool (*states_thumbnail)(int number, int max_width, int max_height, std::vector<uint32_t>& pixels, int32_t& width,
                                                      int32_t& height);
};
StateCellCalls& state_cell_calls();

// The value texts: the settings they show, the applied mod, the window sizes
// and the view ladder.
struct ValueTextCalls {
  GameText (*game_text_from_ascii)(const char* ascii);
  ShaderStatus (*shader_screen_status)(int screen);
  bool (*display_fullscreen)();
  bool (*feature_flag)(uint32_t flag);
  uint32_t (*settings_dof_radius_index)();
  uint32_t (*settings_fast_forward_speed)();
  int32_t (*settings_current_preset)();
  uint32_t (*settings_rumble)();
  const char* (*active_mod_name)();
  bool (*settings_next_bios_is_gba)();
  uint32_t (*view_ladder_current)();
  uint32_t (*view_ladder_width)(uint32_t index);
  uint32_t (*view_ladder_height)(uint32_t index);
  bool (*view_ladder_is_last)(uint32_t index);
  int (*window_size_index)();
  void (*window_current_size)(int32_t* width, int32_t* height);
  int (*game_option_value)(int option);
  std::string (*shader_preset_label)(int screen);
};
ValueTextCalls& value_text_calls();

// The help page: the game options.
struct HelpPageCalls {
  int (*game_option_value)(int option);
};
HelpPageCalls& help_page_calls();

}  // namespace zan
