// What the frame driver asks of the in-game menu.
#pragma once
#include <cstdint>

struct MenuPicture;

namespace zan {

// Installs the menu's game hooks and key filter once.
void menu_install_hooks();
// Per-frame menu test switches.
void menu_test_frame();
// Counts the menu's hold window down once per new frame.
void menu_hold_frame();
// The host pause hook: non-zero while the menu holds the game.
int menu_holds_game();
// The host frame overlay: the menu's pictures over a window of that size.
int menu_frame_overlay(MenuPicture* pictures, int capacity, int32_t width, int32_t height);
// True while the in-game menu is open.
bool menu_is_open();

// The menu's hold state in the save-state hooks: its file for slot 91 while
// it has one (null otherwise); true when a written path is that file; and
// the end of a hold phase before another state is loaded.
const char* menu_hold_state_path(int slot);
bool menu_hold_state_saved(const char* path);
void menu_hold_cancel();

}  // namespace zan
