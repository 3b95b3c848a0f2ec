// What the desktop front end uses of the in-game menu: the table of its
// callbacks, open and redraw state, the panel and frame pictures, text
// entry and the mod result dialog.
#pragma once
#include <cstdint>

struct MenuPicture;

// The desktop's actions for the menu's rows and dialogs, in this order; an
// empty field leaves the action to the menu's own handling.
struct MenuHostHooks {
  void (*pick_mod)();
  void (*action_2)();
  void (*action_3)();
  void (*action_4)();
  void (*action_5)();
  void (*action_6)();
  void (*mod_removed)();
  void (*restart)();
  void (*action_9)();
  void (*restart_to_setup)();
  void (*show_licenses)();
  void (*quit)();
  bool text_entry_available;
  void (*grab_input)(int on);
  void (*action_15)();
  void (*action_16)();
  bool (*licenses_shown)();
  int (*scroll_licenses)(int direction, bool by_page);
  bool (*close_licenses)();
};

namespace zan {

inline constexpr int kMenuPanelWidth = 248;
inline constexpr int kMenuPanelHeight = 184;

// Copies the table into the menu and marks the desktop front end present.
void menu_set_host_hooks(const MenuHostHooks* hooks);
// Opens the menu when closed (only once the cartridge's art is available) or
// closes it.
void menu_toggle();
bool menu_is_open();
// Takes (clears) the menu's redraw request.
bool menu_needs_redraw();
// Paints the open page, dialog or form into the panel; false when nothing
// is open.
bool menu_render(uint32_t* panel);
// While the menu is open: one picture of the window's size with the game
// view's frame; false otherwise.
bool menu_frame_picture(MenuPicture* out);
// The menu's login form takes keys and text.
bool menu_text_entry_active();
// 0 backspace, 1 enter, 2 escape, 3 tab, 4 shift-tab, 5 up, 6 down, 7 left,
// 8 right; `controller` when a game controller drives the menu.
bool menu_text_key(int key, bool controller);
void menu_type_text(const char* utf8);
// With a name: asks whether to restart now to play that mod; with an error:
// shows it.
void menu_mod_result(const char* name, const char* error);

}  // namespace zan
