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

}  // namespace zan
