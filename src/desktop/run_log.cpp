// The run log's rotation, header and the notice of the last run's crash.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "desktop/crash_report.h"
#include "desktop/notice.h"
#include "platform/crash_signals.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

namespace fs = std::filesystem;

std::string g_run_log_folder;
bool g_previous_run_crashed = false;
bool g_notice_done = false;
bool g_notice_started = false;
uint64_t g_notice_first_frame = 0;

// Searched in chunks, keeping the marker's length less one byte between
// them, so a report across a chunk border is found and a large log is
// never held whole.
bool file_holds_crash(const std::string& path) {
  static constexpr char kMarker[] = "*** crash";
  constexpr size_t kMarkerLength = sizeof kMarker - 1;
  platform::RegularFile file;
  if (!file.open(path, nullptr)) return false;
  std::string window;
  char chunk[64 * 1024];
  for (uint64_t offset = 0;;) {
    const long got = file.read_at(offset, chunk, sizeof chunk);
    if (got <= 0) break;
    offset += static_cast<uint64_t>(got);
    window.append(chunk, static_cast<size_t>(got));
    if (window.find(kMarker) != std::string::npos) return true;
    if (window.size() > kMarkerLength - 1) window.erase(0, window.size() - (kMarkerLength - 1));
  }
  return false;
}

const char* kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::character:
    case fs::file_type::block: return "a device";
    case fs::file_type::directory: return "a folder";
    case fs::file_type::socket: return "a socket";
    default: return "not a regular file";
  }
}

// Something at a log's name that is not a regular file is never opened or
// written through: a symbolic link is removed (its target stays as it is),
// anything else (a named pipe, a device, a folder) is moved under a free
// name beside it, so nothing of the player's is lost. Each step is one line
// in *note; `otherwise` ends the line when the name could not be cleared
// (then false).
bool clear_log_name(const std::string& path, const char* otherwise, std::string* note) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  if (type == fs::file_type::not_found || type == fs::file_type::regular) return true;
  if (type == fs::file_type::symlink) {
    if (fs::remove(path, ec)) {
      *note += "run log: " + path + " was a symbolic link; the link is removed, nothing is written through it\n";
      return true;
    }
    *note += "run log: " + path + " is a symbolic link that could not be removed (" + ec.message() + "); " +
             otherwise + "\n";
    return false;
  }
  std::string aside;
  for (int n = 1; n <= 9 && aside.empty(); ++n) {
    const std::string name = path + ".aside" + (n == 1 ? std::string() : "-" + std::to_string(n));
    if (fs::symlink_status(name, ec).type() == fs::file_type::not_found) aside = name;
  }
  if (aside.empty()) {
    ec = std::make_error_code(std::errc::file_exists);
  } else {
    fs::rename(path, aside, ec);
    if (!ec) {
      *note += "run log: " + path + " was " + kind_of(type) + ", not a regular file; moved to " + aside + "\n";
      return true;
    }
  }
  *note += "run log: " + path + " is " + kind_of(type) + ", not a regular file, and could not be moved (" +
           ec.message() + "); " + otherwise + "\n";
  return false;
}

bool is_regular_entry(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// The logs hold paths, names and whatever the game printed: for the user
// only, also when an older run made them readable by others. A link is
// never followed to what it names.
void make_logs_private(const std::string& folder, const std::string& previous) {
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() == fs::file_type::directory)
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (is_regular_entry(previous))
    fs::permissions(previous, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
}

// A program started from a terminal still speaks to it: every line that
// goes into the log is copied there (the streams, the header and a crash
// report).
void copy_log_to_terminal(int terminal) {
  if (terminal < 0) return;
  platform::copy_standard_streams_to(terminal);
  g_run_log_terminal = terminal;
}

}  // namespace

int g_run_log_terminal = -1;

int give_terminal_back_for_a_new_program() { return platform::give_standard_error_back(g_run_log_terminal); }

void take_terminal_again(int saved) { platform::restore_standard_error(saved); }

void open_run_log(const std::string& folder, bool redirect) {
  platform::make_private_folders(folder);
  g_run_log_folder = folder;
  const std::string last = folder + "/last_run.log";
  const std::string previous = folder + "/previous_run.log";
  // Lines about what stood in the logs' way: they go into the new log,
  // after its header.
  std::string note;
  constexpr const char* kNoLog = "this run keeps no log";
  const bool last_clear = clear_log_name(last, kNoLog, &note);
  if (last_clear && is_regular_entry(last)) {
    g_previous_run_crashed = file_holds_crash(last);
    std::error_code ec;
    if (clear_log_name(previous, "the last run's log is not kept", &note)) fs::remove(previous, ec);
    fs::rename(last, previous, ec);
    // An old log that could not be kept as the previous one gives way to
    // this run's.
    if (is_regular_entry(last)) fs::remove(last, ec);
  }
  make_logs_private(folder, previous);
  const int log = last_clear ? platform::raw_create_for_append(last.c_str()) : -1;
  if (last_clear && log < 0)
    note += "run log: could not create " + last + ": " + std::strerror(errno) + "; " + kNoLog + "\n";
  const int terminal = redirect && log >= 0 ? platform::keep_standard_error_terminal() : -1;
  if (redirect && log >= 0) platform::send_standard_streams_to(log);
  copy_log_to_terminal(terminal);
  g_run_log_handle = log;
  char when[40] = "?";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  char header[200];
  const int n = std::snprintf(header, sizeof header, "Ashgrove Recomp %s (%s), started %s\n", "1.3.1", "Linux", when);
  if (g_run_log_handle >= 0 && n > 0) {
    const size_t length = static_cast<size_t>(n) < sizeof header ? static_cast<size_t>(n) : sizeof header - 1;
    platform::raw_write(g_run_log_handle, header, length);
    if (g_run_log_terminal >= 0) platform::raw_write(g_run_log_terminal, header, length);
  }
  if (!note.empty()) std::fputs(note.c_str(), stderr);
}

std::string run_log_path() { return g_run_log_folder; }

bool previous_run_crashed() { return g_previous_run_crashed; }

void show_crash_notice(uint64_t frame) {
  if (g_notice_done || !g_previous_run_crashed) return;
  if (!g_notice_started) {
    g_notice_started = true;
    g_notice_first_frame = frame;
  }
  const uint64_t passed = frame - g_notice_first_frame;
  if (passed <= 89) return;
  if (show_notice("The game closed unexpectedly", "Its log: Options > Technical > Logs.") || passed > 600)
    g_notice_done = true;
}
