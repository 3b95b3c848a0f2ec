// The open-file dialog of the setup screen and the in-game menu's mod pick:
// the desktop's file chooser with a filter for the kind of file, over the
// owner window when that is an X11 window.
#pragma once
#include <cstddef>
#include <string>

struct SDL_Window;

// Paths longer than this are refused.
inline constexpr size_t kOpenFileDialogPathLimit = 4096;

// Kind 0 ROM ("Game Boy Advance ROM (*.gba)"), 1 BIOS ("GBA BIOS (*.bin)"),
// 2 mod ("Mods (*.ips, *.ups, *.bps)"), each followed by "All files"; any
// other kind takes the ROM filter. True with `out` = the chosen path (UTF-8)
// when the player chose an existing file; false, with `out` unchanged, when
// the dialog was cancelled or failed or the answer names no file. Without a
// chooser program one line says so (once per process) and the dialog counts
// as cancelled.
bool open_file_dialog(SDL_Window* owner, unsigned kind, const std::string& title, std::string& out);
