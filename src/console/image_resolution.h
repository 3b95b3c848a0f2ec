// Which files are the BIOS and cartridge images of a run, and whether each
// is the very image this program's code was generated from.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_dialog.h"
#include "platform/message_box.h"

// Plain data made by the caller; the texts are borrowed.
struct ImageRequest {
  const char* label = nullptr;          // caption of the boxes, start of the texts
  const char* filter = nullptr;         // NUL-separated (description, patterns) pairs, ended by ""
  const char* dialog_title = nullptr;
  const char* remember_file = nullptr;  // file name in the program's folder
  uint64_t expected_size = 0;           // 0 = any size
  const char* expected_sha1 = nullptr;  // 40 hex digits, either case; null or "" = no check
  uint32_t expected_crc32 = 0;          // 0 = no check
  uint8_t refuse_mismatch = 0;          // else a digest mismatch is accepted with a warning
  uint8_t remember = 0;
  // The command-line option that names this image, for the hint shown when
  // no file chooser can be opened; null gives a general hint.
  const char* path_option = nullptr;
  // The caller refuses a file whose SHA-1 differs from expected_sha1 once it
  // is resolved (the host runner does). Such a file is returned without the
  // warning, whose "proceeding anyway" would come right before that
  // refusal, and is not remembered; chosen in the dialog, it is refused
  // there and the dialog comes back.
  uint8_t caller_refuses_sha1_mismatch = 0;
};

struct ImageFile {
  bool ok = false;
  std::string path;
  std::vector<uint8_t> data;
  std::string sha1;
  uint32_t crc32 = 0;
  std::string warning;
  std::string error;
};

// The two requests of the host runner.
ImageRequest bios_image_request(const char* expected_sha1, uint32_t expected_crc32);
ImageRequest rom_image_request(const char* label, const char* expected_sha1, uint32_t expected_crc32);

// Reads the whole file and checks size and digests. Never shows anything.
ImageFile verify_image(const std::string& path, const ImageRequest& request);

// How resolution talks to the player; tests replace both.
struct ImageDialogs {
  std::function<platform::FileDialogResult(const std::string& title, const std::vector<platform::FileFilter>& filters,
                                           std::string* chosen)>
      open_file;
  // True when a box was shown (false: the text went to standard error).
  std::function<bool(const std::string& caption, const std::string& text, platform::MessageBoxIcon icon)> message;
};
ImageDialogs platform_image_dialogs();

// Tries the requested path, then the remembered one, then asks the player
// until a file passes or the player cancels. A requested path that is
// missing or refused gets one line on standard error naming it and why, and
// a remembered image that runs in its place one naming that. Every accepted
// file that differs from the expected digests has its warning printed on
// standard error, unless the caller refuses it for that (above).
ImageFile resolve_images(const std::string& requested, const ImageRequest& request, const std::string& program_path);
ImageFile resolve_images(const std::string& requested, const ImageRequest& request, const std::string& program_path,
                         const ImageDialogs& dialogs);

// Replaces the remember file with "path\n" through a temporary file; a file
// that cannot be written is skipped silently.
void save_remembered_path(const std::string& file, const std::string& path);

// The folder the remember files live in: the program's folder, else ".".
std::string program_folder(const std::string& program_path);

void free_image_file_record(ImageFile& file);
