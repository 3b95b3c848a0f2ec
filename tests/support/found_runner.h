// Runs a guest program through its copy of the release program with the
// program's own generated code (found_runner_<program>, built by
// tests/armv4t/found_code), headless and without a BIOS image, either with
// that code or with every instruction interpreted, and collects what the run
// left: exit status, output, IWRAM, EWRAM and the final picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace test_support {

struct RunnerEnd {
  int exit_code = -1;
  std::string out, err;
  std::string final_pc;        // "final_pc=0x........"
  uint64_t halted_cycles = 0;  // the end line's "cycles=": time spent halted
  std::vector<uint8_t> iwram;  // 32 KiB
  std::vector<uint8_t> ewram;  // 256 KiB
  std::string picture;         // path of the final picture (PNG)
};

// `frames` frames; extra arguments and environment entries are appended.
// Every run gets its own save file, home folder (so no compiled overlay of
// another run is reused) and dumps inside `folder`.
RunnerEnd run_found_runner(const std::string& program, bool interpret, int frames, const TempFolder& folder,
                           const std::vector<std::string>& extra_args = {},
                           const std::vector<std::string>& extra_env = {});

// Little-endian word of a memory dump; 0 past its end.
uint32_t dumped_word(const std::vector<uint8_t>& memory, uint32_t offset);

// Compares a PNG with the RGB24 picture given, through the independent
// reader tests/support/png_check.py; empty on a match, else its complaint.
std::string png_mismatch(const TempFolder& folder, const std::string& png, const std::vector<uint8_t>& rgb,
                         int width = 240, int height = 160);

}  // namespace test_support
