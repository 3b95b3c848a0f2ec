// The release program headless over the OPTION guest program
// (menu_program_image.h). Start at frame 4 calls OPTION; the test switch
// (on its eighth frame, after the menu opened) then steps the first option
// and goes back, which closes the menu. Included by one test source of each
// release, with ASHGROVE_PROGRAM_UNDER_TEST naming the program.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "menu_program_image.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "zan/release.h"

namespace {

using namespace menu_program;

class MenuProgram : public ::testing::Test {
 protected:
  test_support::ProgramRun run(const Image& rom, std::vector<std::string> env) {
    env.push_back("XDG_DATA_HOME=" + folder_.path());
    return test_support::run_program({ASHGROVE_PROGRAM_UNDER_TEST, "--rom", rom.path, "--rom-sha1", rom.sha1,
                                      "--no-bios", "--no-window", "--frames", "60"},
                                     env, folder_.path());
  }

  TempFolder folder_;
};

TEST_F(MenuProgram, OptionCommandStepsAnOptionIntoTheGame) {
  const Image rom = write_image(folder_);
  const std::string trace = folder_.write_text("keys.txt", "0,0x3FF\n4,0x3F7\n5,0x3FF\n");
  const std::string dumps = folder_.file("dumps");
  std::filesystem::create_directory(dumps);
  const std::string picture = folder_.file("m.ppm");
  const test_support::ProgramRun r = run(rom, {"QUILLON_INPUT_REPLAY=" + trace, "QUILLON_MEM_DUMP_DIR=" + dumps,
                                               "ZAN_MENU_PPM=" + picture + ",k10;k02", "ZAN_MENU_DUMP_TEXT=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("menu: wrote " + picture + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("menu: game options written (mask 01)\n"), std::string::npos) << r.err;
  // The option texts as the image holds them, printed once, when the art
  // was read.
  const std::string texts = expected_text_dump();
  const size_t at = r.err.find(texts);
  EXPECT_NE(at, std::string::npos) << r.err;
  if (at != std::string::npos) {
    EXPECT_EQ(r.err.find(texts, at + 1), std::string::npos) << "printed twice";
  }
  const std::vector<uint8_t> ppm = read_bytes(picture);
  const std::string header = "P6 280 184 255\n";
  ASSERT_EQ(ppm.size(), header.size() + 280u * 184u * 3u);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
  const std::vector<uint8_t> ewram = read_bytes(dumps + "/ewram.bin");
  ASSERT_EQ(ewram.size(), 0x40000u);
  EXPECT_EQ(ewram[zan::rel::kGameOptionBlock - 0x02000000u], 1);  // the stepped first option
  EXPECT_EQ(word_at(ewram, kLastSound - 0x02000000u), 173u);
  EXPECT_EQ(ewram[kOwnOptionStarts - 0x02000000u], 0);  // the game's own OPTION screen never ran
  EXPECT_GT(word_at(ewram, 0x30000), 30u);             // the game ran on after the menu closed
}

TEST_F(MenuProgram, WithoutTheSwitchTheTextsAreNotPrinted) {
  const Image rom = write_image(folder_);
  const std::string trace = folder_.write_text("keys.txt", "0,0x3FF\n4,0x3F7\n5,0x3FF\n");
  const test_support::ProgramRun r = run(rom, {"QUILLON_INPUT_REPLAY=" + trace});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("menu: " + dumped(art_test::option_name(0)) + " = "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("value help: "), std::string::npos) << r.err;
}

}  // namespace
