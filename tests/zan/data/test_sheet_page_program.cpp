// The release program's sheet pictures on a battle whose cartridge carries
// the sheet page's art (tests/roms/zan_sheet_page.s): the shown unit's page
// is written as a P6 picture whose windows, headings and equipment boxes
// sit where the page layout puts them, in the colours the program's art and
// palettes make.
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

#if !defined(SHEET_PROGRAM)
#define SHEET_PROGRAM ASHGROVE_PROGRAM
#define SHEET_ROM "zan_sheet_page"
#endif

namespace {

using test_support::file_sha1_hex;

using program_art::colour;
using program_art::Picture;
using program_art::read_picture;
using program_art::tile_index;

// The pictures of one run of the program over the battle, in order.
std::vector<Picture> run_pictures(const TempFolder& folder, std::vector<std::string> env) {
  const std::string rom = test_support::rom_path(SHEET_ROM);
  const std::vector<std::string> args = {SHEET_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                         "--no-window", "--frames", "20"};
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove(e.path());
  env.push_back("ZAN_SHEET_DUMP=" + folder.path() + "/s_%05u.ppm");
  env.push_back("ZAN_UNIT_DUMP=1");
  const test_support::ProgramRun run = test_support::run_program(args, env, folder.path());
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    if (e.path().extension() == ".ppm") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  std::vector<Picture> pictures;
  for (const std::string& path : paths) {
    std::string header;
    pictures.push_back(read_picture(path, &header));
    EXPECT_EQ(header, "P6 248 184 255\n");
    EXPECT_EQ(pictures.back().width, 248);
  }
  return pictures;
}

TEST(SheetPageProgram, TheShownUnitsPageIsWrittenWithTheGamesArt) {
  TempFolder folder;
  const std::vector<Picture> pictures = run_pictures(folder, {});
  // The page does not change from frame to frame: one picture.
  ASSERT_EQ(pictures.size(), 1u);
  const Picture& p = pictures[0];
  ASSERT_EQ(p.width, 248);

  // Orin, the acting unit, is of the first army: window palette 4. The upper window's
  // corners, and below it page 0: the equipment window (x 0..111) and the
  // talent window (112..247) with their corners.
  EXPECT_EQ(p.misses(0, 0, 9, 4, true), 0);
  EXPECT_EQ(p.misses(240, 0, 10, 4, true), 0);
  EXPECT_EQ(p.misses(0, 176, 11, 4, true), 0);
  EXPECT_EQ(p.misses(104, 176, 12, 4, true), 0);
  EXPECT_EQ(p.misses(112, 176, 11, 4, true), 0);
  EXPECT_EQ(p.misses(240, 176, 12, 4, true), 0);
  // The headings on the windows' top border in palette 12.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(p.misses(8 + 8 * k, 88, 183 + k, 12, false), 0) << k;
    EXPECT_EQ(p.misses(120 + 8 * k, 88, 187 + k, 12, false), 0) << k;
  }
  EXPECT_EQ(p.misses(200, 88, 292, 12, false) + p.misses(208, 88, 293, 12, false) +
                p.misses(224, 88, 312, 12, false) + p.misses(232, 88, 313, 12, false),
            0);
  // The four rows' item boxes (art tiles 1..4) in the window palette.
  for (int r = 0; r < 4; ++r) {
    const int y = 100 + 20 * r;
    EXPECT_EQ(p.misses(8, y, 1, 4, false) + p.misses(16, y, 2, 4, false) + p.misses(8, y + 8, 3, 4, false) +
                  p.misses(16, y + 8, 4, 4, false),
              0)
        << r;
  }
}

// The tap at (50, 125) selects the second equipment row: item 3's help box
// (one line: 40 rows) darkens the page but for that row's slot, x 8..103
// and rows 120..135.
TEST(SheetPageProgram, ATapSelectsTheSecondEquipmentRow) {
  TempFolder folder;
  const std::vector<Picture> pictures = run_pictures(folder, {"ZAN_SHEET_TAP=50:125"});
  ASSERT_EQ(pictures.size(), 1u);
  const Picture& p = pictures[0];
  ASSERT_EQ(p.width, 248);
  const auto dimmed = [](uint32_t c) {
    uint32_t out = 0;
    for (int s = 0; s <= 16; s += 8) out |= ((((c >> s) & 0xFF) * 9) >> 4) << s;
    return out;
  };
  // The selected slot's box as it is; the first row's box dimmed.
  EXPECT_EQ(p.misses(8, 120, 1, 4, false) + p.misses(16, 128, 4, 4, false), 0);
  int dim_misses = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (const uint32_t i = tile_index(1, c, r)) dim_misses += p.at(8 + c, 100 + r) != dimmed(colour(4, i));
  EXPECT_EQ(dim_misses, 0);
  // The help box: black inside its frame from the top row, 40 rows high.
  EXPECT_EQ(p.misses(0, 0, 9, 4, true), 0);
  EXPECT_EQ(p.misses(0, 32, 11, 4, true), 0);
  EXPECT_EQ(p.misses(240, 32, 12, 4, true), 0);
}

}  // namespace
