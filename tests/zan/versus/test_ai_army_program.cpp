// The release program as the computer's game on a guest program that asks
// the side routine from a turn site (tests/roms/zan_ai_army_side.s): the
// caller reads 1 ("computer") and the turn line is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

TEST(AiArmyProgram, TheSideRoutineAnswersComputerAtATurnSite) {
  const std::string rom = test_support::rom_path("zan_ai_army_side");
  std::ifstream in(rom, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GE(bytes.size(), 0x142FB0u);
  TempFolder folder;
  const test_support::ProgramRun run = test_support::run_program(
      {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", sha1_hex(sha1(bytes.data(), bytes.size())), "--no-bios",
       "--no-window", "--frames", "40"},
      {"ZAN_VS_OPPONENT=1", "ZAN_AI_DUMP=30", "QUILLON_SELFHEAL_RECOMPILE=0"}, folder.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find(" turn asks variable 0 (from 0806AE68): computer\n"), std::string::npos) << run.err;
  std::ifstream dump(folder.file("ew_30.bin"), std::ios::binary);
  const std::vector<uint8_t> ewram((std::istreambuf_iterator<char>(dump)), {});
  ASSERT_EQ(ewram.size(), 262144u);
  EXPECT_EQ(ewram[0x38000], 1);
  EXPECT_EQ(ewram[0x38001] | ewram[0x38002] | ewram[0x38003], 0);
}

}  // namespace
