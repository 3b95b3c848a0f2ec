/*
 * Gathers the menu's outward calls into two tables of function pointers, so that a caller goes
 * through a table and not straight to the routine. Each accessor owns one function-local static,
 * filled with the real routines on its first call, and hands out a mutable reference to it.
 * Control passes through the pointer to the routine with nothing added: no lock, no test for null,
 * no conversion. A pointer written into a table therefore takes effect for later calls made
 * through it, until it is written back.
 */
#include "zan/menu/menu_calls.h"

#include "desktop/cheevos.h"
#include "desktop/cheevos_badges.h"
#include "desktop/cheevos_login.h"
#include "desktop/crash_report.h"
#include "desktop/display_settings.h"
#include "host/shader_browser.h"
#include "host/shader_folder.h"
#include "host/shader_pack.h"
#include "host/shader_settings.h"
#include "zan/controller/rumble.h"
#include "zan/menu/art.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu_text.h"
#include "zan/menu/state_cells.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/view_sizes.h"
#include "zan/versus/states.h"
#include "zan/versus/versus.h"

namespace zan {

// C++ makes the first filling of the static safe when two threads arrive together. A later write
// to a pointer has no such guard, so it must not run beside a call through the same member.
MenuCalls& menu_calls() {
  // Designated initialisers have to keep the order in which the struct declares its members. A
  // member left out still compiles and, unless the struct gives it a default, is null, so a call
  // through it would crash: a new member needs its line here too.
  static MenuCalls calls{.load_art = load_art,
                         .draw_text = draw_text,
                         .game_text_from_ascii = game_text_from_ascii,
                         .game_text_width = game_text_width,
                         .value_text = value_text,
                         .display_fullscreen = display_fullscreen,
                         .states_list = states_list,
                         .draw_state_cell = draw_state_cell,
                         .cheevos_badge_pixels = cheevos_badge_pixels,
                         .shader_screen_status = shader_screen_status,
                         .shader_screen_message = shader_screen_message,
                         .shader_preset_setting = shader_preset_setting};
  return calls;
}

MenuSettingsCalls& menu_settings_calls() {
  // Right of each `=` the name is the real function, left of it the member of the same name. The
  // types must match, so a changed parameter list stops the build here. For example
  // `menu_settings_calls().feature_flag(f)` runs `feature_flag(f)` as long as the member has not
  // been replaced.
  static MenuSettingsCalls calls{.feature_flag = feature_flag,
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
                                 .view_ladder_width = view_ladder_width,
                                 .view_ladder_height = view_ladder_height,
                                 .view_ladder_is_last = view_ladder_is_last,
                                 .settings_set_view = settings_set_view,
                                 .window_size_index = window_size_index,
                                 .window_current_size = window_current_size,
                                 .run_log_path = run_log_path,
                                 .rumble_test = rumble_test,
                                 .game_option_value = game_option_value,
                                 .game_option_block_byte = game_option_block_byte,
                                 .states_thumbnail = states_thumbnail,
                                 .states_load_number = states_load_number,
                                 .states_delete = states_delete,
                                 .states_save_new = states_save_new,
                                 .cheevos_status = cheevos_status,
                                 .cheevos_login = cheevos_login,
                                 .cheevos_logout = cheevos_logout,
                                 .cheevos_request_login = cheevos_request_login,
                                 .cheevos_change_count = cheevos_change_count,
                                 .cheevos_achievement_list = cheevos_achievement_list,
                                 .shaders_folder = shaders_folder,
                                 .shader_browse = shader_browse,
                                 .shader_preset_label = shader_preset_label,
                                 .shader_params_list = shader_params_list,
                                 .shader_select_preset = shader_select_preset,
                                 .shader_param_step = shader_param_step,
                                 .shader_params_reset = shader_params_reset,
                                 .shader_pack_installed = shader_pack_installed,
                                 .shader_pack_download_busy = shader_pack_download_busy,
                                 .shader_pack_download_start = shader_pack_download_start};
  // Keep the reference and not a copy of a member: a copied pointer goes on calling the old
  // routine after the table is changed.
  return calls;
}

}  // namespace zan
