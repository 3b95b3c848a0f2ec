// The desktop's keyboard handler (menu key, the menu's text entry, the
// licences page, the numbered states, the computer army, and keeping the
// keyboard out of the game while a controller plays), the controller's menu
// button, and the actions the desktop offers the in-game menu.
#pragma once
#include <string>

#include "zan/menu/menu_host.h"

// The host's key slot: true (non-zero) consumes the event.
int desktop_key_hook(int scancode, int pressed);
// The host's text slot while input is grabbed.
void desktop_type_text(const char* utf8);
// The controller's menu button is zan::menu_button_tap
// (desktop/menu_button.h), defined in key_handler.cpp.
// The table handed to the in-game menu.
MenuHostHooks desktop_menu_host_hooks();

// The handler's calls into the in-game menu, the numbered states and the
// computer's army. Filled with the real ones; tests put their own in place
// with ScopedCalls (runtime/scoped_calls.h).
struct KeyHandlerCalls {
  bool (*menu_toggle)();
  bool (*menu_is_open)();
  bool (*menu_text_entry_active)();
  bool (*menu_text_key)(int key, bool pass);
  void (*menu_type_text)(const char* utf8);
  void (*states_save_new)();
  void (*states_load_latest)();
  bool (*ai_army_possible)();
  void (*ai_army_toggle)();
};
KeyHandlerCalls& key_handler_calls();

void mod_pick();
void desktop_mod_taken(const std::string& path);
void desktop_mod_removed();
void desktop_quit();
void desktop_restart();
void desktop_restart_to_setup();
void desktop_grab_input(int on);
