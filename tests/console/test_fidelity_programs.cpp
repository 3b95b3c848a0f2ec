// Our own guest programs for the console's rules that cartridges rely on:
// the identity affine transform after a direct boot (text drawn in bitmap
// mode 4), the VRAM mirror, the save bus without memory, SRAM and flash
// stores at each byte lane, a halt ended by a flagged request with
// interrupts off, byte stores to the video memories in each display mode,
// and the BIOS's reset and waiting calls served without a BIOS image. Each
// shows "pass" or "fail" in IWRAM and on screen; every one runs headless
// with its generated code and fully interpreted, and its final picture must
// show the word drawn with the program's own glyphs. A program that waits
// for 300 frames shows that the waits halt, and one that calls a SWI no
// BIOS has shows that the no-BIOS mode still stops there.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/found_runner.h"
#include "support/guest_run.h"

namespace {

constexpr uint32_t kPass = 0x73736170;  // "pass"
constexpr uint32_t kFail = 0x6C696166;  // "fail"

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The screen part_result_text.s draws for `word`: its 8x8 glyphs from the
// program's own font (bit 0 the leftmost pixel) side by side from (16, 16)
// in green for "pass", red for "fail", on black; RGB24 as the display shows
// it (5-bit channels widened as (c << 3) | (c >> 2)).
std::vector<uint8_t> expected_screen(const std::string& program, const std::string& word) {
  const std::vector<uint8_t> rom = read_bytes(test_support::rom_path(program));
  const uint32_t font = test_support::read_symbols(test_support::rom_path(program, ".sym")).at("result_font");
  const uint8_t* glyphs = rom.data() + (font - 0x08000000u);
  const uint8_t on[3] = {static_cast<uint8_t>(word == "pass" ? 0 : 255), static_cast<uint8_t>(word == "pass" ? 255 : 0),
                         0};
  std::vector<uint8_t> rgb(240 * 160 * 3, 0);
  for (size_t letter = 0; letter < word.size(); ++letter) {
    const uint8_t* glyph = glyphs + 8 * (word[letter] - 'a');
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        if (((glyph[row] >> column) & 1) == 0) continue;
        const size_t pixel = static_cast<size_t>(16 + row) * 240 + 16 + 8 * letter + column;
        for (int c = 0; c < 3; ++c) rgb[pixel * 3 + c] = on[c];
      }
    }
  }
  return rgb;
}

TEST(FidelityPrograms, EachPassesGeneratedAndInterpretedAndShowsItOnScreen) {
  TempFolder folder;
  // The frames each needs to reach its end; the waits wait for several.
  const std::pair<const char*, int> programs[] = {
      {"boot_bitmap", 4}, {"vram_mirror", 4}, {"save_none", 4},   {"sram_lanes", 4},  {"halt_ime_off", 4},
      {"video_bytes", 4}, {"flash_lanes", 4}, {"swi_resets", 4}, {"swi_waits", 10},
  };
  for (const auto& [name, frames] : programs) {
    const std::string program = name;
    const std::vector<uint8_t> screen = expected_screen(program, "pass");
    // A sanity check of the expectation itself: the glyphs put ink on screen.
    ASSERT_NE(screen, std::vector<uint8_t>(screen.size(), 0)) << program;
    for (const bool interpret : {false, true}) {
      SCOPED_TRACE(program + (interpret ? " interpreted" : " generated"));
      const test_support::RunnerEnd end = test_support::run_found_runner(program, interpret, frames, folder);
      ASSERT_EQ(end.exit_code, 0) << end.err;
      const uint32_t result = test_support::dumped_word(end.iwram, 0);
      EXPECT_EQ(result, kPass) << std::hex << "result 0x" << result << (result == kFail ? " (fail)" : "")
                               << ", first failed check " << std::dec << test_support::dumped_word(end.iwram, 4);
      EXPECT_EQ(test_support::png_mismatch(folder, end.picture, screen), "");
    }
  }
}

// 300 frames of VBlankIntrWait without a BIOS image: the run ends after
// its frames with status 0 and nothing from the no-BIOS stop, every wait
// came back once a frame, and the CPU was halted for most of each frame.
TEST(FidelityPrograms, VBlankWaitsHaltThroughThreeHundredFrames) {
  TempFolder folder;
  constexpr int kFrames = 300;
  constexpr uint64_t kFrameCycles = 280896;
  for (const bool interpret : {false, true}) {
    SCOPED_TRACE(interpret ? "interpreted" : "generated");
    const test_support::RunnerEnd end = test_support::run_found_runner("swi_frame_wait", interpret, kFrames, folder);
    ASSERT_EQ(end.exit_code, 0) << end.err;
    EXPECT_EQ(end.err.find("[quillon:bios]"), std::string::npos) << end.err;
    const uint32_t waits = test_support::dumped_word(end.iwram, 0);
    EXPECT_GE(waits, static_cast<uint32_t>(kFrames - 1));
    EXPECT_LE(waits, static_cast<uint32_t>(kFrames));
    // The program runs a few dozen instructions a frame.
    EXPECT_GT(end.halted_cycles, kFrames * kFrameCycles * 9 / 10);
  }
}

// SWI 0x2A exists in no BIOS: the no-BIOS mode ends the run with its stop
// line (the program calls it when A is held at its start).
TEST(FidelityPrograms, NoBiosStillStopsOnASwiNoBiosHas) {
  TempFolder folder;
  const std::string keys = folder.write_text("a_held.txt", "0,0x3FE\n");
  for (const bool interpret : {false, true}) {
    SCOPED_TRACE(interpret ? "interpreted" : "generated");
    const test_support::RunnerEnd end =
        test_support::run_found_runner("swi_frame_wait", interpret, 4, folder, {}, {"QUILLON_INPUT_REPLAY=" + keys});
    EXPECT_NE(end.exit_code, 0);
    EXPECT_NE(end.err.find("[quillon:bios] no-BIOS mode cannot continue: SWI 0x2A has no built-in replacement"),
              std::string::npos)
        << end.err;
  }
}

}  // namespace
