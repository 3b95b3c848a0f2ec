// The open-file dialog: a desktop file chooser (zenity, else kdialog) run as
// a child process on the player's display.
#pragma once
#include <string>
#include <vector>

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

// The argument vectors the two choosers are started with (argv[0] is the
// program path given).
std::vector<std::string> zenity_arguments(const std::string& program, const std::string& title,
                                          const std::vector<FileFilter>& filters);
std::vector<std::string> kdialog_arguments(const std::string& program, const std::string& title,
                                           const std::vector<FileFilter>& filters);

}  // namespace platform
