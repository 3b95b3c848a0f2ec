/*
 * Lets the user pick a file by running a desktop chooser as a child process. The open call finds
 * an installed chooser, builds its argument vector, waits for it to finish and reads the chosen
 * path from its output. The two builders differ because each program has its own filter syntax and
 * its own way to attach to an owner window.
 */
#include "platform/file_dialog.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "platform/message_box.h"
#include "platform/process.h"

namespace platform {

namespace {

// "*.gba;*.GBA" -> "*.gba *.GBA": both choosers separate patterns by spaces.
std::string space_separated(const std::string& patterns) {
  std::string out = patterns;
  for (char& c : out)
    if (c == ';') c = ' ';
  return out;
}

}  // namespace

uint64_t x11_window_of(SDL_Window* window) {
  if (!window) return 0;
  SDL_SysWMinfo info;
  // SDL compares this version with its own to know the struct's layout, so it must be set before
  // the query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
  return 0;
}

std::vector<std::string> zenity_arguments(const std::string& program, const std::string& title,
                                          const std::vector<FileFilter>& filters, uint64_t owner_window) {
  // Arguments go as a vector, one string each, so spaces in the title need no quoting here.
  std::vector<std::string> argv = {program, "--file-selection", "--title=" + title};
  if (owner_window != 0) {
    argv.push_back("--modal");
    argv.push_back("--attach=" + std::to_string(owner_window));
  }
  // zenity takes one option per filter with the description first: "GBA ROM | *.gba *.GBA".
  for (const FileFilter& f : filters) argv.push_back("--file-filter=" + f.description + " | " + space_separated(f.patterns));
  return argv;
}

std::vector<std::string> kdialog_arguments(const std::string& program, const std::string& title,
                                           const std::vector<FileFilter>& filters, uint64_t owner_window) {
  // kdialog takes all filters in one argument, patterns first and one filter per line: "*.gba
  // *.GBA|GBA ROM".
  std::string filter;
  for (const FileFilter& f : filters) {
    if (!filter.empty()) filter += "\n";
    filter += space_separated(f.patterns) + "|" + f.description;
  }
  std::vector<std::string> argv = {program, "--title", title};
  if (owner_window != 0) {
    argv.push_back("--attach");
    argv.push_back(std::to_string(owner_window));
  }
  // The "." is the folder the chooser starts in; the filter must follow it, as both are
  // positional.
  argv.insert(argv.end(), {"--getopenfilename", ".", filter});
  return argv;
}

FileDialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                  std::string* chosen) {
  return open_owned_file_dialog(title, filters, chosen, 0);
}

FileDialogResult open_owned_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                        std::string* chosen, uint64_t owner_window) {
  if (!have_display()) return FileDialogResult::unavailable;
  std::vector<std::string> argv;
  // zenity is preferred; kdialog is looked up only when zenity is not found.
  if (const std::string zenity = find_executable("zenity"); !zenity.empty()) {
    argv = zenity_arguments(zenity, title, filters, owner_window);
  } else if (const std::string kdialog = find_executable("kdialog"); !kdialog.empty()) {
    argv = kdialog_arguments(kdialog, title, filters, owner_window);
  } else {
    return FileDialogResult::unavailable;
  }
  std::string output;
  int exit_code = -1;
  if (!run_process_capture(argv, &output, &exit_code, nullptr)) return FileDialogResult::unavailable;
  // Both print the chosen path and a line feed, and exit 0 only on a choice.
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // Tested after the line feeds are gone, so an output of only "\n" counts as no choice.
  if (exit_code != 0 || output.empty()) return FileDialogResult::cancelled;
  // *chosen is written only on success; on other results it keeps its old value.
  if (chosen) *chosen = output;
  return FileDialogResult::chosen;
}

}  // namespace platform
