#include "console/image_resolution.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "console/crc32.h"
#include "console/sha1.h"
#include "platform/files.h"
#include "runtime/file_io.h"

namespace fs = std::filesystem;

namespace {

constexpr const char kBiosFilter[] = "GBA BIOS (*.bin;*.BIN)\0*.bin;*.BIN\0All Files (*.*)\0*.*\0";
constexpr const char kRomFilter[] = "GBA ROM (*.gba;*.GBA)\0*.gba;*.GBA\0All Files (*.*)\0*.*\0";

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

bool same_text_ignoring_case(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (n != a.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool entry_exists(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<platform::FileFilter> dialog_filters(const char* filter) {
  std::vector<platform::FileFilter> filters;
  if (!filter) return {{"All Files", "*.*"}};
  const char* p = filter;
  while (*p) {
    platform::FileFilter f;
    f.description = p;
    p += f.description.size() + 1;
    if (*p == '\0') break;  // a description without patterns ends the list
    f.patterns = p;
    p += f.patterns.size() + 1;
    filters.push_back(std::move(f));
  }
  return filters;
}

// The first line of the remember file. Opened without blocking and read
// only when it is a regular file; anything else is named in one line with
// the label. No path is longer than the first 4096 bytes hold.
std::string read_remembered_path(const std::string& file, const std::string& label) {
  platform::RegularFile in;
  std::string reason;
  if (!in.open(file, &reason)) {
    if (reason == platform::kNotRegularFile)
      std::fprintf(stderr, "%s: %s is %s; no path remembered there is tried\n", label.c_str(), file.c_str(),
                   reason.c_str());
    return {};
  }
  std::string text(static_cast<size_t>(in.size() < 4096 ? in.size() : 4096), '\0');
  if (!in.read_start(text.data(), text.size())) return {};
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void print_warning(const ImageFile& result) {
  if (!result.warning.empty()) std::fprintf(stderr, "%s\n", result.warning.c_str());
}

bool sha1_given(const ImageRequest& request) { return request.expected_sha1 && *request.expected_sha1; }

// An accepted file that the caller refuses next for its SHA-1.
bool refused_by_caller(const ImageFile& result, const ImageRequest& request) {
  return request.caller_refuses_sha1_mismatch && result.ok && sha1_given(request) &&
         !same_text_ignoring_case(result.sha1, request.expected_sha1);
}

std::string mismatch_text(const ImageFile& result, const ImageRequest& request) {
  const std::string label = request.label ? request.label : "";
  std::string text = label + " hash mismatch:\n" + "  SHA-1 got " + result.sha1;
  if (sha1_given(request)) text += std::string("\n        expected ") + request.expected_sha1;
  text += "\n  CRC32 got " + hex8(result.crc32);
  if (request.expected_crc32 != 0) text += "\n        expected " + hex8(request.expected_crc32);
  return text;
}

}  // namespace

ImageRequest bios_image_request(const char* expected_sha1, uint32_t expected_crc32) {
  ImageRequest r;
  r.label = "GBA BIOS";
  r.filter = kBiosFilter;
  r.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
  r.remember_file = "bios.cfg";
  r.expected_size = 16384;
  r.expected_sha1 = expected_sha1;
  r.expected_crc32 = expected_crc32;
  r.refuse_mismatch = 0;
  r.remember = 1;
  r.path_option = "--bios";
  r.caller_refuses_sha1_mismatch = 1;  // the host runner refuses a SHA-1 mismatch after resolution
  return r;
}

ImageRequest rom_image_request(const char* label, const char* expected_sha1, uint32_t expected_crc32) {
  ImageRequest r;
  r.label = label && *label ? label : "game ROM";
  r.filter = kRomFilter;
  r.dialog_title = "Select the game ROM (.gba)";
  r.remember_file = "rom.cfg";
  r.expected_size = 0;
  r.expected_sha1 = expected_sha1;
  r.expected_crc32 = expected_crc32;
  r.refuse_mismatch = 0;
  r.remember = 1;
  r.path_option = "--rom";
  r.caller_refuses_sha1_mismatch = 1;  // the host runner refuses a SHA-1 mismatch after resolution
  return r;
}

namespace {

// verify_image, with why a refused file was refused in a few words for the
// line that names a given path resolution passes over.
ImageFile check_image(const std::string& path, const ImageRequest& request, std::string* reason) {
  ImageFile result;
  result.path = path;
  const std::string label = request.label ? request.label : "";
  auto size_mismatch = [&](uint64_t size) {
    const std::string got = "got " + std::to_string(size) + " bytes, expected " +
                            std::to_string(request.expected_size) + " bytes";
    result.error = label + " size mismatch: " + got + ".";
    *reason = "size mismatch: " + got;
  };
  // Opened without blocking and refused unless it is a regular file: a named
  // pipe would wait for a writer for ever, a device or a folder has no size.
  // A file of the wrong size need not be read at all to be refused.
  platform::RegularFile file;
  if (!file.open(path, reason)) {
    result.error = "open failed: " + path;
    return result;
  }
  if (request.expected_size != 0 && file.size() != 0 && file.size() != request.expected_size) {
    size_mismatch(file.size());
    return result;
  }
  if (!file.read_all(&result.data, reason)) {
    result.error = "short read: " + path;
    return result;
  }
  if (result.data.empty()) {
    result.error = "read failed: " + path;
    *reason = "the file is empty";
    return result;
  }
  if (request.expected_size != 0 && result.data.size() != request.expected_size) {
    size_mismatch(result.data.size());
    return result;
  }
  result.sha1 = sha1_hex(sha1(result.data.data(), result.data.size()));
  result.crc32 = crc32(result.data.data(), result.data.size());

  const bool crc_passes = request.expected_crc32 == 0 || request.expected_crc32 == result.crc32;
  const bool sha1_passes = !sha1_given(request) || same_text_ignoring_case(result.sha1, request.expected_sha1);
  if (crc_passes && sha1_passes) {
    result.ok = true;
    return result;
  }
  const std::string text = mismatch_text(result, request);
  if (request.refuse_mismatch) {
    result.error = text;
    *reason = "not the expected image (SHA-1 " + result.sha1 + ")";
    return result;
  }
  result.ok = true;
  // The caller's own refusal is the one word said of this file.
  if (!sha1_passes && request.caller_refuses_sha1_mismatch) return result;
  result.warning = text + "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";
  return result;
}

}  // namespace

ImageFile verify_image(const std::string& path, const ImageRequest& request) {
  std::string reason;
  return check_image(path, request, &reason);
}

ImageDialogs platform_image_dialogs() {
  ImageDialogs d;
  d.open_file = platform::open_file_dialog;
  d.message = platform::show_message_box;
  return d;
}

std::string program_folder(const std::string& program_path) {
  if (program_path.empty()) return ".";
  const fs::path program(program_path);
  if (!program.has_parent_path()) return ".";
  std::error_code ec;
  const fs::path absolute = fs::absolute(program, ec);
  return (ec ? program : absolute).parent_path().string();
}

void save_remembered_path(const std::string& file, const std::string& path) {
  const std::string line = path + "\n";
  replace_file_atomically(file, line.data(), line.size(), nullptr);
}

ImageFile resolve_images(const std::string& requested, const ImageRequest& request, const std::string& program_path) {
  return resolve_images(requested, request, program_path, platform_image_dialogs());
}

ImageFile resolve_images(const std::string& requested, const ImageRequest& request, const std::string& program_path,
                         const ImageDialogs& dialogs) {
  const std::string label = request.label ? request.label : "";
  const std::string remember_path =
      (fs::path(program_folder(program_path)) / (request.remember_file ? request.remember_file : "")).string();

  // The path the player gave is passed over with one line that says why,
  // also when nothing is there, before anything else is tried; the
  // remembered one silently, unless it then runs in the given one's place.
  // With nothing else to try (no chooser can open) that line is the
  // refusal itself, so it is said once, as the error; else it is said once
  // the chooser has answered.
  std::string passed_over;
  if (!requested.empty()) {
    std::string reason = "no such file";
    if (entry_exists(requested)) {
      ImageFile result = check_image(requested, request, &reason);
      if (result.ok) {
        print_warning(result);
        if (request.remember && !refused_by_caller(result, request)) save_remembered_path(remember_path, requested);
        return result;
      }
    }
    passed_over = label + ": not using " + requested + ": " + reason;
  }
  const auto say_passed_over = [&passed_over] {
    if (passed_over.empty()) return;
    std::fprintf(stderr, "%s\n", passed_over.c_str());
    std::fflush(stderr);
    passed_over.clear();
  };
  if (request.remember) {
    const std::string remembered = read_remembered_path(remember_path, label);
    if (!remembered.empty() && entry_exists(remembered)) {
      ImageFile result = verify_image(remembered, request);
      if (result.ok) {
        say_passed_over();
        if (!requested.empty())
          std::fprintf(stderr, "%s: using %s instead, the one remembered in %s\n", label.c_str(), remembered.c_str(),
                       remember_path.c_str());
        print_warning(result);
        return result;
      }
    }
  }

  const std::vector<platform::FileFilter> filters = dialog_filters(request.filter);
  const std::string title = request.dialog_title ? request.dialog_title : "";
  for (;;) {
    std::string chosen;
    const platform::FileDialogResult answer =
        dialogs.open_file ? dialogs.open_file(title, filters, &chosen) : platform::FileDialogResult::unavailable;
    if (answer == platform::FileDialogResult::unavailable && !passed_over.empty()) {
      ImageFile refused;
      refused.path = requested;
      refused.error = passed_over;
      return refused;
    }
    say_passed_over();
    if (answer != platform::FileDialogResult::chosen || chosen.empty()) {
      ImageFile cancelled;
      cancelled.error = label + ": no file selected (dialog cancelled).";
      if (answer == platform::FileDialogResult::unavailable) {
        cancelled.error += "\nNo file chooser could be opened (it needs a display and zenity or kdialog); ";
        cancelled.error += request.path_option ? std::string("pass the path on the command line: ") +
                                                     request.path_option + " PATH"
                                               : std::string("pass the path on the command line.");
      }
      return cancelled;
    }
    ImageFile result = verify_image(chosen, request);
    if (refused_by_caller(result, request)) {
      result.ok = false;
      result.error = mismatch_text(result, request);
    }
    if (result.ok) {
      if (!result.warning.empty()) {
        // A box that could not be shown already wrote its text to standard error.
        if (!dialogs.message || dialogs.message(label, result.warning, platform::MessageBoxIcon::warning))
          print_warning(result);
      }
      if (request.remember) save_remembered_path(remember_path, chosen);
      return result;
    }
    if (dialogs.message)
      dialogs.message(label, result.error + "\n\nPlease pick a different file.", platform::MessageBoxIcon::error);
  }
}

void free_image_file_record(ImageFile& file) {
  ImageFile empty;
  std::swap(file, empty);
}
