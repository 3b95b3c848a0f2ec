// The release program's unit list on the game's roster screen that our
// guest program lays out (tests/roms/zan_roster_rows.s): the roster's two
// units as the list rows paint them, in the colours of the program's art
// and palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "program_art.h"

#if !defined(ROSTER_PROGRAM)
#define ROSTER_PROGRAM ASHGROVE_PROGRAM
#define ROSTER_ROM "zan_roster_rows"
#endif

namespace {

using test_support::file_sha1_hex;

using program_art::Picture;
using program_art::read_picture;

TEST(RosterRowsProgram, TheRostersUnitsAsRowsOfBoxes) {
  TempFolder folder;
  const std::string rom = test_support::rom_path(ROSTER_ROM);
  const std::vector<std::string> args = {ROSTER_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                         "--no-window", "--frames", "20"};
  const test_support::ProgramRun run =
      test_support::run_program(args, {"ZAN_LIST_DUMP=" + folder.path() + "/l_%05u.ppm"}, folder.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    if (e.path().extension() == ".ppm") paths.push_back(e.path().string());
  // The list does not change: one picture.
  ASSERT_EQ(paths.size(), 1u) << run.out;
  std::string header;
  const Picture p = read_picture(paths[0], &header);
  EXPECT_EQ(header, "P6 248 184 255\n");
  ASSERT_EQ(p.width, 248);

  // The two boxes side by side on the first row, their end tiles ending at
  // x 123 and 247.
  for (int x0 : {0, 124}) {
    EXPECT_EQ(p.misses(x0, 0, 9, 4, true) + p.misses(x0 + 116, 0, 10, 4, false), 0) << x0;
    EXPECT_EQ(p.misses(x0 + 64, 24, 179, 12, false) + p.misses(x0 + 72, 24, 180, 12, false), 0);
    EXPECT_EQ(p.misses(x0 + 64, 32, 168, 12, false) + p.misses(x0 + 64, 40, 170, 13, false), 0);
  }
  // Unit 0: level 12, HP 25, MP 7 (its name in glyphs of a font the
  // cartridge leaves blank); unit 1: level 3, HP 9, MP 0 (digit d
  // is art tile 86 + d, the last at x 104 of the box).
  const int digits[][3] = {{0, 24, 2}, {-8, 24, 1}, {0, 32, 5}, {-8, 32, 2}, {0, 40, 7}};
  for (const auto& d : digits) EXPECT_EQ(p.misses(104 + d[0], d[1], 86 + d[2], 4, false), 0) << d[1];
  EXPECT_EQ(p.misses(228, 24, 89, 4, false) + p.misses(228, 32, 95, 4, false) + p.misses(228, 40, 86, 4, false), 0);
  // Below the boxes the rows are black.
  bool black = true;
  for (int y = 64; y < 184; ++y)
    for (int x = 0; x < 248; ++x) black = black && p.at(x, y) == 0;
  EXPECT_TRUE(black);
}

}  // namespace
