// The overlay compile driver: turns one compile job into a loaded native
// function. The library is named after the PC, a CRC-32 of the function's
// bytes and the instruction set, so a cached library is found again only for
// exactly the same bytes; a missing one is built by an external compiler
// (g++ or tcc) under a temporary name and moved into place.
//
// Cache layout below the heal root (cache folder / ROM SHA-1):
//   <"gcc"|"tcc">/linux-x64/abi4-ram3/<PC>_<CRC>_<a|t>.{so,c,log,so.tmp}
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/overlay.h"

// One compile job. For a RAM job `image` is null and `ram_copy` holds the
// whole RAM region as it was when the job was made.
struct HealJob {
  uint32_t pc = 0;  // bit 0 clear
  uint8_t thumb = 0;
  const uint8_t* image = nullptr;
  uint64_t image_size = 0;
  uint32_t base = 0;
  std::vector<uint8_t> ram_copy;
};

// A compiled and loaded overlay.
struct HealedOverlay {
  uint32_t pc = 0;
  uint8_t thumb = 0;
  uint32_t crc = 0;  // CRC-32 of the bytes [pc, end)
  uint32_t end = 0;  // exclusive
  OverlayModule module = nullptr;
  OverlayFunction fn = nullptr;
};

// Finds, compiles (when allowed) and loads the overlay for job in folder.
// Success fills *out; failure leaves one error text in *error, and *out then
// holds the function's crc and end when the finder got that far (else end 0).
bool compile_overlay(const HealJob& job, const std::string& folder, const GbaOverlayCallbacks* callbacks,
                     bool compile_allowed, int backend, HealedOverlay* out, std::string* error);

// Runs argv to its end with standard output and error in log_path (the log
// starts with the command line); its exit status, or -1 when it could not be
// started. Never goes through a shell.
int run_compiler(const std::vector<std::string>& argv, const std::string& log_path);
// The one-line form of argv for logs: the program and every path in double
// quotes, options and other words bare. Only ever shown, never run.
std::string compiler_command_text(const std::vector<std::string>& argv);

// The folders overlays are compiled with (-I), and the same as option text,
// each option starting with a space.
std::vector<std::string> heal_include_folders();
std::string heal_include_flags();
std::string find_tcc();
// The running program's folder, empty when it cannot be found.
std::string program_folder();
std::string heal_cache_folder(const std::string& root, int backend);
std::string heal_backend_name(int backend);
// The "%08X_%08X_%c" base name of a library.
std::string overlay_base_name(uint32_t pc, uint32_t crc, bool thumb);

// The folder exists and neither group nor others may write to it.
bool folder_is_private(const std::string& path);
