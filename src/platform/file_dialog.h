// The open-file dialog: a desktop file chooser (zenity, else kdialog) run as
// a child process on the player's display.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace platform {

struct FileFilter {
  std::string description;  // "GBA ROM (*.gba;*.GBA)"
  std::string patterns;     // "*.gba;*.GBA"
};

enum class FileDialogResult { chosen, cancelled, unavailable };

// Modal: waits for the player. `unavailable` when there is no display or no
// chooser program; `cancelled` also covers a chooser that failed or gave an
// empty name.
FileDialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                  std::string* chosen);
// The same, placed over (and modal to) the X11 window `owner_window`; 0 for
// none.
FileDialogResult open_owned_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                        std::string* chosen, uint64_t owner_window);

// The X11 window id of an SDL window, 0 for a null window or one of another
// video driver.
uint64_t x11_window_of(SDL_Window* window);

// The argument vectors the two choosers are started with (argv[0] is the
// program path given); a non-zero owner window attaches the chooser to it.
std::vector<std::string> zenity_arguments(const std::string& program, const std::string& title,
                                          const std::vector<FileFilter>& filters, uint64_t owner_window = 0);
std::vector<std::string> kdialog_arguments(const std::string& program, const std::string& title,
                                           const std::vector<FileFilter>& filters, uint64_t owner_window = 0);

}  // namespace platform
