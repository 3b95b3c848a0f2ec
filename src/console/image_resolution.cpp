#include "console/image_resolution.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "console/crc32.h"
#include "console/sha1.h"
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

std::string read_remembered_path(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

void print_warning(const ImageFile& result) {
  if (!result.warning.empty()) std::fprintf(stderr, "%s\n", result.warning.c_str());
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
  return r;
}

ImageFile verify_image(const std::string& path, const ImageRequest& request) {
  ImageFile result;
  result.path = path;
  const std::string label = request.label ? request.label : "";
  // A folder opens like a file here but reports a nonsense size, and a file
  // of the wrong size need not be read at all to be refused.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && fs::is_directory(status)) {
    result.error = "open failed: " + path;
    return result;
  }
  if (!ec && fs::is_regular_file(status) && request.expected_size != 0) {
    const uintmax_t size = fs::file_size(path, ec);
    if (!ec && size != 0 && size != request.expected_size) {
      result.error = label + " size mismatch: got " + std::to_string(size) + " bytes, expected " +
                     std::to_string(request.expected_size) + " bytes.";
      return result;
    }
  }
  std::string read_error;
  result.data = read_file_bytes(path, &read_error);
  if (!read_error.empty()) {
    result.error = read_error;
    return result;
  }
  if (result.data.empty()) {
    result.error = "read failed: " + path;
    return result;
  }
  if (request.expected_size != 0 && result.data.size() != request.expected_size) {
    result.error = label + " size mismatch: got " + std::to_string(result.data.size()) + " bytes, expected " +
                   std::to_string(request.expected_size) + " bytes.";
    return result;
  }
  result.sha1 = sha1_hex(sha1(result.data.data(), result.data.size()));
  result.crc32 = crc32(result.data.data(), result.data.size());

  const bool crc_passes = request.expected_crc32 == 0 || request.expected_crc32 == result.crc32;
  const bool sha1_given = request.expected_sha1 && *request.expected_sha1;
  const bool sha1_passes = !sha1_given || same_text_ignoring_case(result.sha1, request.expected_sha1);
  if (crc_passes && sha1_passes) {
    result.ok = true;
    return result;
  }
  std::string text = label + " hash mismatch:\n" + "  SHA-1 got " + result.sha1;
  if (sha1_given) text += std::string("\n        expected ") + request.expected_sha1;
  text += "\n  CRC32 got " + hex8(result.crc32);
  if (request.expected_crc32 != 0) text += "\n        expected " + hex8(request.expected_crc32);
  if (request.refuse_mismatch) {
    result.error = text;
    return result;
  }
  result.warning = text + "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.";
  result.ok = true;
  return result;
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

  // A candidate that fails here is passed over silently: the player only
  // hears about files they chose themselves.
  if (!requested.empty() && entry_exists(requested)) {
    ImageFile result = verify_image(requested, request);
    if (result.ok) {
      print_warning(result);
      if (request.remember) save_remembered_path(remember_path, requested);
      return result;
    }
  }
  if (request.remember) {
    const std::string remembered = read_remembered_path(remember_path);
    if (!remembered.empty() && entry_exists(remembered)) {
      ImageFile result = verify_image(remembered, request);
      if (result.ok) {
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
