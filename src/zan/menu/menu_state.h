// The in-game menu's process-wide state. Fields that are not atomic are read
// and written only with `g_menu_mutex` held; it is not recursive, is taken
// before the numbered states' and the badge cache's locks, and no dialog
// callback runs while it is held.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/cheevos_badges.h"
#include "host/shader_browser.h"
#include "zan/menu/menu_dialogs.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/menu_pages.h"

namespace zan {

// The one modal dialog over the panel.
struct MenuDialog {
  bool shown = false;
  std::string title;
  std::string message;
  std::vector<std::string> buttons;
  int32_t selected = 0;
  int32_t pressed = -1;
  int32_t cancel = -1;
  bool busy = false;
  MenuDialogCallback callback;
};

extern std::mutex g_menu_mutex;
std::unique_lock<std::mutex> menu_lock();

extern std::atomic<bool> g_menu_open;
extern std::atomic<bool> g_menu_redraw;
extern std::atomic<int> g_menu_sound_request;
extern int g_menu_page;
extern int g_menu_row;
extern float g_menu_scroll;
extern bool g_menu_show_value_help;
extern bool g_menu_from_game_option;
extern bool g_menu_art_warned;

// Pointer state.
extern bool g_menu_drag_down;
extern bool g_menu_drag_moved;
extern float g_menu_drag_y0;
extern float g_menu_drag_scroll0;
extern int64_t g_menu_drag_time0;
extern bool g_states_save_pressed;

// Save States page.
extern int g_states_cursor;
extern float g_states_scroll;
extern int g_states_armed;
extern int g_states_serial;
extern float g_states_key_scroll;
extern bool g_states_strip_mode;

// Redraw bookkeeping.
extern std::atomic<int> g_menu_blink_drawn;
extern std::atomic<int> g_menu_cheevos_seen;
extern std::atomic<int> g_menu_shader_sig;

// Login form.
extern bool g_login_shown;
extern std::string g_login_user;
extern std::string g_login_password;
extern int g_login_focus;  // 0 Username, 1 Password, 2 Log In, 3 Cancel
extern int g_login_field;  // the last text field, 0 or 1
extern bool g_login_busy;
extern std::string g_login_message;
extern std::string g_login_saved_user;

extern MenuDialog g_menu_dialog;
extern bool g_menu_mod_chosen;
extern MenuHostHooks g_menu_host_hooks;

// Pages built at run time: their rows, and what the shader pages serve.
extern std::vector<Row> g_achievement_rows;
extern std::vector<CheevosRow> g_achievement_list;  // the page's copy, read by index
extern std::vector<Row> g_shader_rows;
extern std::vector<Row> g_shader_param_rows;
extern int g_shader_screen;
extern std::string g_shader_browse_dir;
extern std::vector<ShaderMenuEntry> g_shader_entries;  // the browser folder's listing
extern bool g_shader_rows_stale;
extern bool g_shader_params_stale;
extern int g_shader_rows_status;  // the screen's shader status at the browser's last build
extern std::vector<std::string> g_shader_param_names;

// The menu's steady clock in nanoseconds (blink, caret, busy dots); tests
// put their own in place (null restores the real one).
int64_t menu_clock_ns();
void set_menu_clock_for_tests(int64_t (*clock)());
// Hand offset 0, 1, 2, 1 by 133 ms steps of the clock.
int blink_phase(int64_t ns);

// Opens or closes the menu (with the lock held); whether it is now open.
bool menu_open_close();

// Run-time pages and the login form, built by their own units.
void build_achievements_page();
void build_shader_page();
void build_shader_params_page();
void poll_login();
// Closes the login form: wipes the typed password, stops text input.
void menu_login_close();

}  // namespace zan
