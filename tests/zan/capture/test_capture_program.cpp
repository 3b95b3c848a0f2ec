// The release program in a window with the capture's hash line on: our
// guest program fills EWRAM with one pattern and then another, and every
// present prints a "zan-capture" line whose EWRAM hash is that of the
// pattern the guest had written.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

uint32_t fnv(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// The guest's pattern: each little-endian word is its address, XORed.
std::vector<uint8_t> pattern(uint32_t eor) {
  std::vector<uint8_t> bytes(0x40000);
  for (uint32_t i = 0; i < 0x40000; i += 4) {
    const uint32_t word = (0x02000000u + i) ^ eor;
    for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  return bytes;
}

struct Line {
  unsigned long serial;
  uint32_t ew;
};

TEST(CaptureProgram, EveryPresentHashesTheGuestsMemory) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("zan_capture_pattern");
  const test_support::ProgramRun r = test_support::run_program(
      {std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/with_display.sh", ASHGROVE_PROGRAM, "--rom", rom,
       "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--window", "--frames", "60"},
      {"ZAN_PERSP_HASH=1", "SDL_RENDER_DRIVER=software"}, folder.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;

  std::vector<Line> lines;
  std::istringstream in(r.err);
  for (std::string text; std::getline(in, text);) {
    Line line{};
    if (std::sscanf(text.c_str(), "zan-capture serial=%lu ew=%x ", &line.serial, &line.ew) == 2) lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 40u) << r.err;
  const uint32_t a = fnv(pattern(0)), b = fnv(pattern(0xFFFFFFFFu));
  size_t first_b = lines.size(), a_count = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(lines[i].serial, lines[i - 1].serial + 1) << "line " << i;
    }
    if (lines[i].ew == a) ++a_count;
    if (lines[i].ew == b && first_b == lines.size()) first_b = i;
  }
  // Pattern A is held for 20 frames, then B for the rest of the run.
  EXPECT_GE(a_count, 15u);
  ASSERT_LT(first_b, lines.size());
  for (size_t i = first_b; i < lines.size(); ++i) EXPECT_EQ(lines[i].ew, b) << "line " << i;
  EXPECT_GE(lines.size() - first_b, 25u);
}

}  // namespace
