// The release program over our guest program (tests/roms/menu_option.s) in
// a synthetic image of the release under test: the menu's art where the
// menu reads it, and Thumb stand-ins at the game's OPTION, poll, menu-sound,
// sound-effect and SoundMain addresses. Start at frame 4 calls OPTION; the
// test switch (on its eighth frame, after the menu opened) then steps the
// first option and goes back, which closes the menu. Included by one
// test source of each release, with ASHGROVE_PROGRAM_UNDER_TEST naming the
// program.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "art_image.h"
#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "zan/release.h"

namespace {

constexpr uint32_t kState = 0x02030000u;  // the guest program's counters
constexpr uint32_t kLastSound = kState + 4;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t word_at(const std::vector<uint8_t>& b, size_t at) {
  if (at + 4 > b.size()) return 0xFFFFFFFFu;
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class MenuProgram : public ::testing::Test {
 protected:
  // Thumb halfwords at a 4-aligned guest address.
  static void thumb(art_test::ArtImage& image, uint32_t address, std::initializer_list<uint32_t> code) {
    ASSERT_EQ(address % 4, 0u);
    for (uint32_t h : code) {
      image.u16(address, h);
      address += 2;
    }
  }
  static void word(art_test::ArtImage& image, uint32_t address, uint32_t v) {
    image.u16(address, v & 0xFFFF);
    image.u16(address + 2, v >> 16);
  }

  std::string build_image() {
    art_test::ArtImage image;
    const std::vector<uint8_t> guest = read_bytes(test_support::rom_path("menu_option"));
    EXPECT_GT(guest.size(), 0u);
    EXPECT_LE(guest.size(), 0xF10u);  // its empty table at 0xF00 is filled below
    std::copy(guest.begin(), guest.end(), image.bytes.begin());
    namespace r = zan::rel;
    word(image, 0x08000F00, r::kOptionInitRoutine | 1);
    word(image, 0x08000F04, r::kOptionPollRoutine | 1);
    word(image, 0x08000F08, r::kMenuSoundRoutine | 1);
    word(image, 0x08000F0C, r::kSoundMainRoutine | 1);
    // The game's own OPTION screen: counts its starts in a byte.
    thumb(image, r::kOptionInitRoutine, {0x4902, 0x7808, 0x3001, 0x7008, 0x4770, 0x46C0});
    word(image, r::kOptionInitRoutine + 12, kState + 12);
    // Its poll: "closed" (1).
    thumb(image, r::kOptionPollRoutine, {0x2001, 0x4770});
    // The menu-sound routine: flips bit 0 of its byte.
    thumb(image, r::kMenuSoundRoutine, {0x4902, 0x7808, 0x2201, 0x4050, 0x7008, 0x4770});
    word(image, r::kMenuSoundRoutine + 12, r::kMenuSoundFlipByte);
    // The sound-effect routine: keeps r0 as the last sound.
    thumb(image, r::kSoundEffectRoutine, {0x4901, 0x6008, 0x4770, 0x46C0});
    word(image, r::kSoundEffectRoutine + 8, kLastSound);
    thumb(image, r::kSoundMainRoutine, {0x4770});
    thumb(image, r::kSongNumStartRoutine, {0x4770});
    return folder_.write("menu_option.gba", image.bytes);
  }

  test_support::ProgramRun run(const std::string& rom, std::vector<std::string> env) {
    const std::vector<uint8_t> bytes = read_bytes(rom);
    const std::string digest = sha1_hex(sha1(bytes.data(), bytes.size()));
    env.push_back("XDG_DATA_HOME=" + folder_.path());
    return test_support::run_program({ASHGROVE_PROGRAM_UNDER_TEST, "--rom", rom, "--rom-sha1", digest, "--no-bios",
                                      "--no-window", "--frames", "60"},
                                     env, folder_.path());
  }

  TempFolder folder_;
};

TEST_F(MenuProgram, OptionCommandStepsAnOptionIntoTheGame) {
  const std::string rom = build_image();
  const std::string trace = folder_.write_text("keys.txt", "0,0x3FF\n4,0x3F7\n5,0x3FF\n");
  const std::string dumps = folder_.file("dumps");
  std::filesystem::create_directory(dumps);
  const std::string picture = folder_.file("m.ppm");
  const test_support::ProgramRun r =
      run(rom, {"QUILLON_INPUT_REPLAY=" + trace, "QUILLON_MEM_DUMP_DIR=" + dumps, "ZAN_MENU_PPM=" + picture + ",k10;k02"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("menu: wrote " + picture + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("menu: game options written (mask 01)\n"), std::string::npos) << r.err;
  const std::vector<uint8_t> ppm = read_bytes(picture);
  const std::string header = "P6 280 184 255\n";
  ASSERT_EQ(ppm.size(), header.size() + 280u * 184u * 3u);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
  const std::vector<uint8_t> ewram = read_bytes(dumps + "/ewram.bin");
  ASSERT_EQ(ewram.size(), 0x40000u);
  EXPECT_EQ(ewram[zan::rel::kGameOptionBlock - 0x02000000u], 1);  // the stepped first option
  EXPECT_EQ(word_at(ewram, kLastSound - 0x02000000u), 173u);
  EXPECT_EQ(ewram[kState + 12 - 0x02000000u], 0);  // the game's own OPTION screen never ran
  EXPECT_GT(word_at(ewram, 0x30000), 30u);           // the game ran on after the menu closed
}

}  // namespace
