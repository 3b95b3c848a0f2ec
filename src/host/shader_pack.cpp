/*
 * Downloads a ZIP of shader presets and installs it as one folder, on a detached thread. The start
 * claims the shared atomic state by moving it from 0 to 1, and the install carries it on to 2 and
 * back to 0, so two downloads cannot overlap. The install first repairs what an interrupted swap
 * left, then fetches, unpacks into a staging folder and swaps by renaming. Whatever fails, it runs
 * on to the same end: a log line, the state reset and a report to the menu.
 */
#include "host/shader_pack.h"

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "desktop/cheevos.h"
#include "host/shader_browser.h"
#include "host/shader_folder.h"
#include "host/zip_reader.h"
#include "platform/files.h"
#include "platform/thread.h"
#include "runtime/file_io.h"
#include "zan/menu/menu_dialogs.h"

#ifndef ASHGROVE_SHADER_PACK_HOST
// A bare host name: the scheme and the path are joined around it to form the address.
#define ASHGROVE_SHADER_PACK_HOST "buildbot.libretro.com"
#endif

namespace fs = std::filesystem;

std::atomic<int32_t> g_shader_pack_state{0};

namespace {

constexpr const char* kPackFolder = "libretro";
constexpr const char* kPath = "/assets/frontend/shaders_glsl.zip";

// Writes the whole of `bytes` as the file `path`; false when the bytes
// could not be written (*opened true) or the file not made there, with
// *reason the system's text.
bool write_file(const fs::path& path, std::string_view bytes, bool* opened, std::string* reason) {
  // Preset to Done, so *opened is true only if the call itself reports the Write stage.
  platform::WriteStage stage = platform::WriteStage::Done;
  const bool written = replace_file_atomically(path.string(), bytes.data(), bytes.size(), nullptr, &stage, reason);
  *opened = stage == platform::WriteStage::Write;
  return written;
}

// Unpacks the archive into `staging`, counting the presets; false with the
// failure's text.
bool unpack_pack(std::string_view body, const fs::path& staging, int* count, std::string* failure) {
  ZipReader reader;
  if (!reader.open(body, failure)) return false;
  const uint32_t entries = reader.entry_count();
  ZipEntry entry;
  for (uint32_t i = 0; i < entries; ++i) {
    // Called before the name check, so a skipped entry still moves the reader on to the next one.
    if (!reader.next(&entry, failure)) return false;
    if (!zip_name_is_safe(entry.name)) continue;
    const fs::path destination = staging / fs::path(entry.name);
    // A trailing slash marks a folder entry, which has no contents to write.
    if (entry.name.back() == '/') {
      platform::make_private_folders(destination.string());
      continue;
    }
    std::string_view data;
    std::string_view contents;
    if (!reader.data(entry, &data, failure)) return false;
    // Unpacked before the file is made, so a failed entry leaves no file.
    if (!reader.unpack(entry, data, &contents, failure)) return false;
    platform::make_private_folders(destination.parent_path().string());
    bool opened = false;
    std::string reason;
    if (!write_file(destination, contents, &opened, &reason)) {
      *failure = (opened ? "cannot unpack " + entry.name : "cannot write " + destination.string()) + ": " + reason;
      return false;
    }
    if (shader_path_is_preset(destination)) ++*count;
  }
  return true;
}

// Does not follow links, so a dangling link counts as existing. A path whose status cannot be read
// counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// A run that died between the two renames of a swap left the old pack
// beside no pack: it goes back. Beside a pack it is a leftover.
void recover_swap(const fs::path& installed, const fs::path& old) {
  // Runs before each download so that swap_in finds the `old` name free for the installed pack.
  if (!path_exists(old)) return;
  std::error_code ignored;
  if (!path_exists(installed) && shader_pack_calls().move_path(old.string(), installed.string(), nullptr)) return;
  fs::remove_all(old, ignored);
}

// Puts the staging folder in place of the installed pack; the old pack is
// removed only once the new one stands, and put back when it cannot.
bool swap_in(const fs::path& staging, const fs::path& installed, const fs::path& old, std::string* message) {
  const bool had_pack = path_exists(installed);
  if (had_pack && !shader_pack_calls().move_path(installed.string(), old.string(), message)) return false;
  if (!shader_pack_calls().move_path(staging.string(), installed.string(), message)) {
    // Passes no message pointer, so `message` keeps the text of the move that failed.
    if (had_pack) shader_pack_calls().move_path(old.string(), installed.string(), nullptr);
    return false;
  }
  std::error_code ignored;
  if (had_pack) fs::remove_all(old, ignored);
  return true;
}

}  // namespace

ShaderPackCalls& shader_pack_calls() {
  // Built on the first call and returned by reference, so a pointer replaced here is the one later
  // calls use.
  static ShaderPackCalls calls{.move_path = platform::move_path, .start_detached = platform::start_detached};
  return calls;
}

const char* shader_pack_host() { return ASHGROVE_SHADER_PACK_HOST; }

std::string shader_pack_url() { return std::string("https://") + shader_pack_host() + kPath; }

int shader_pack_download_busy() { return g_shader_pack_state.load(); }

bool shader_pack_download_start() {
  // Tested before the state is claimed, so this refusal has nothing to undo.
  if (shaders_folder().empty()) return false;
  int32_t idle = 0;
  // Test and claim are one atomic step: of two simultaneous callers, one gets past.
  if (!g_shader_pack_state.compare_exchange_strong(idle, 1)) return false;
  std::string why;
  if (!shader_pack_calls().start_detached(shader_pack_install, &why)) {
    // No thread will run the install that resets the state, so it is reset here; left at 1, it
    // would block later starts.
    g_shader_pack_state.exchange(0);
    std::fprintf(stderr, "shaders: the download could not start: %s\n", why.c_str());
    std::fflush(stderr);
    return false;
  }
  return true;
}

void shader_pack_install() {
  std::string error;
  int count = 0;
  const std::string folder = shaders_folder();
  if (folder.empty()) {
    error = "There is no shaders folder on this build.";
  } else {
    const fs::path shaders(folder);
    const fs::path installed = shaders / kPackFolder;
    const fs::path staging = shaders / (std::string(kPackFolder) + ".new");
    const fs::path old = shaders / (std::string(kPackFolder) + ".old");
    recover_swap(installed, old);
    int status = 0;
    std::string body;
    // The state stays at 1 for the whole request. A reply such as 404 gets its own message, apart
    // from a failed connection.
    if (!zan::cheevos_http_get(shader_pack_url().c_str(), &status, &body)) {
      error = std::string("The shader pack could not be downloaded: no connection to ") + shader_pack_host() + ".";
    } else if (status != 200) {
      error = "The shader pack could not be downloaded (the server answered " + std::to_string(status) + ").";
    } else {
      g_shader_pack_state.exchange(2);
      std::error_code ignored;
      // Clears what an earlier run may have left in staging, so that its files do not end up in
      // the new pack.
      fs::remove_all(staging, ignored);
      platform::make_private_folders(staging.string());
      std::string failure;
      const bool unpacked = unpack_pack(body, staging, &count, &failure);
      // Frees the archive's memory before the swap; the reader that viewed it ended with
      // unpack_pack.
      std::string().swap(body);
      std::string message;
      if (!unpacked) {
        // Presets counted before the failing entry were never installed.
        count = 0;
        fs::remove_all(staging, ignored);
        error = "The shader pack could not be unpacked: " + failure + ".";
      } else if (!swap_in(staging, installed, old, &message)) {
        error = "The shader pack could not be put in place: " + message;
      }
    }
  }
  std::fprintf(stderr, "shaders: download %s (%d presets)\n", error.empty() ? "done" : error.c_str(), count);
  std::fflush(stderr);
  // Reset before the menu hears the result, so that a new start made in response is not refused as
  // busy.
  g_shader_pack_state.exchange(0);
  zan::menu_shader_import_result(error.empty() ? count : 0, kPackFolder, error.empty() ? nullptr : error.c_str());
}

bool shader_pack_installed() {
  const std::string folder = shaders_folder();
  if (folder.empty()) return false;
  std::error_code error;
  // Follows links, unlike path_exists. Between the two renames of a swap this briefly finds no
  // pack.
  const fs::file_status status = fs::status(fs::path(folder) / kPackFolder, error);
  return !error && fs::is_directory(status);
}
