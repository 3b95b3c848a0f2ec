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

void mod_pick();
void desktop_mod_taken(const std::string& path);
void desktop_mod_removed();
void desktop_quit();
void desktop_restart();
void desktop_restart_to_setup();
void desktop_grab_input(int on);
