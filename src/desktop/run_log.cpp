// The run log's rotation, header and the notice of the last run's crash.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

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
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string window;
  char chunk[64 * 1024];
  while (in) {
    in.read(chunk, sizeof chunk);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    window.append(chunk, static_cast<size_t>(got));
    if (window.find(kMarker) != std::string::npos) return true;
    if (window.size() > kMarkerLength - 1) window.erase(0, window.size() - (kMarkerLength - 1));
  }
  return false;
}

// The logs hold paths, names and whatever the game printed: for the user
// only, also when an older run made them readable by others.
void make_logs_private(const std::string& folder, const std::string& previous) {
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (fs::is_regular_file(fs::symlink_status(previous, ec)))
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
  std::error_code ec;
  fs::create_directories(folder, ec);
  g_run_log_folder = folder;
  const std::string last = folder + "/last_run.log";
  const std::string previous = folder + "/previous_run.log";
  if (fs::exists(last, ec)) {
    g_previous_run_crashed = file_holds_crash(last);
    fs::remove(previous, ec);
    fs::rename(last, previous, ec);
  }
  make_logs_private(folder, previous);
  if (std::FILE* f = platform::create_file_no_follow(last)) std::fclose(f);
  fs::permissions(last, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  const int terminal = redirect ? platform::keep_standard_error_terminal() : -1;
  if (redirect) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (std::freopen(last.c_str(), "a", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (std::freopen(last.c_str(), "a", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
  }
  copy_log_to_terminal(terminal);
  g_run_log_handle = platform::raw_open_append(last.c_str());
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
