#include "desktop/open_file_dialog.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/file_dialog.h"

namespace {

// The "All files" filter is "*": the Linux choosers match "*.*" only against
// names with a dot. The upper-case patterns stand in for the Windows
// dialog's case-insensitive matching.
std::vector<platform::FileFilter> filters_for(unsigned kind) {
  const platform::FileFilter all{"All files", "*"};
  switch (kind) {
    case 1: return {{"GBA BIOS (*.bin)", "*.bin;*.BIN"}, all};
    case 2: return {{"Mods (*.ips, *.ups, *.bps)", "*.ips;*.ups;*.bps;*.IPS;*.UPS;*.BPS"}, all};
    default: return {{"Game Boy Advance ROM (*.gba)", "*.gba;*.GBA"}, all};
  }
}

bool names_a_file(const std::string& path) {
  if (path.empty() || path.size() > kOpenFileDialogPathLimit) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool open_file_dialog(SDL_Window* owner, unsigned kind, const std::string& title, std::string& out) {
  std::string chosen;
  const platform::FileDialogResult result =
      platform::open_owned_file_dialog(title, filters_for(kind), &chosen, platform::x11_window_of(owner));
  if (result == platform::FileDialogResult::unavailable) {
    // Dropping a file onto the window still works, so the player is told
    // once and the pick counts as cancelled.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
      std::fprintf(stderr, "setup: no file dialog (zenity or kdialog); drop the file onto the window\n");
    return false;
  }
  if (result != platform::FileDialogResult::chosen || !names_a_file(chosen)) return false;
  out = chosen;
  return true;
}
