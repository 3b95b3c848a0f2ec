#include "platform/file_dialog.h"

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

std::vector<std::string> zenity_arguments(const std::string& program, const std::string& title,
                                          const std::vector<FileFilter>& filters) {
  std::vector<std::string> argv = {program, "--file-selection", "--title=" + title};
  for (const FileFilter& f : filters) argv.push_back("--file-filter=" + f.description + " | " + space_separated(f.patterns));
  return argv;
}

std::vector<std::string> kdialog_arguments(const std::string& program, const std::string& title,
                                           const std::vector<FileFilter>& filters) {
  std::string filter;
  for (const FileFilter& f : filters) {
    if (!filter.empty()) filter += "\n";
    filter += space_separated(f.patterns) + "|" + f.description;
  }
  return {program, "--title", title, "--getopenfilename", ".", filter};
}

FileDialogResult open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                  std::string* chosen) {
  if (!have_display()) return FileDialogResult::unavailable;
  std::vector<std::string> argv;
  if (const std::string zenity = find_executable("zenity"); !zenity.empty()) {
    argv = zenity_arguments(zenity, title, filters);
  } else if (const std::string kdialog = find_executable("kdialog"); !kdialog.empty()) {
    argv = kdialog_arguments(kdialog, title, filters);
  } else {
    return FileDialogResult::unavailable;
  }
  std::string output;
  int exit_code = -1;
  if (!run_process_capture(argv, &output, &exit_code, nullptr)) return FileDialogResult::unavailable;
  // Both print the chosen path and a line feed, and exit 0 only on a choice.
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (exit_code != 0 || output.empty()) return FileDialogResult::cancelled;
  if (chosen) *chosen = output;
  return FileDialogResult::chosen;
}

}  // namespace platform
