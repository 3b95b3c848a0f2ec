// The Japanese program's unit list on the game's shop screen that our guest
// program lays out (tests/roms/zan_shop_rows_jp.s): the list's tap script
// picks the first unit on the portrait grid and then its first talent slot,
// and the pictures show the spell panel of each stage over the grid, in the
// colours of the program's art and palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "program_art.h"

namespace {

using test_support::file_sha1_hex;

using program_art::colour;
using program_art::tile_index;
constexpr uint32_t kRing = 0xFFF070;  // the picked unit's portrait ring

struct Picture {
  std::vector<uint8_t> bytes;
  uint32_t at(int x, int y) const {
    const size_t k = 15 + 3 * (static_cast<size_t>(y) * 248 + static_cast<size_t>(x));
    return static_cast<uint32_t>(bytes[k]) << 16 | bytes[k + 1] << 8 | bytes[k + 2];
  }
  // Opaque pixels of art tile n at (x, y) not showing its colour in `palette`.
  int misses(int x, int y, int n, int palette) const {
    int m = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (const uint32_t i = tile_index(n, c, r)) m += at(x + c, y + r) != colour(palette, i);
    return m;
  }
  // Pixels of the 2-pixel ring around the 48 x 48 portrait at (x, y) that
  // are not the ring's colour.
  int ring_misses(int x, int y) const {
    int m = 0;
    for (int r = 0; r < 48; ++r)
      for (int c = 0; c < 48; ++c)
        if (r < 2 || r >= 46 || c < 2 || c >= 46) m += at(x + c, y + r) != kRing;
    return m;
  }
  // The talent's kind icon (category 0: art tile 250 at its top left and
  // bottom right, palette 5 from the icon table) at (x, y).
  int icon_misses(int x, int y) const { return misses(x, y, 250, 5) + misses(x + 8, y + 8, 250, 5); }
};

TEST(ShopRowsProgramJp, PickingAUnitAndASlotPaintsTheSpellPanelOfEachStage) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("zan_shop_rows_jp");
  const std::vector<std::string> args = {ASHGROVE_PROGRAM_JP, "--rom", rom, "--rom-sha1", file_sha1_hex(rom),
                                         "--no-bios", "--no-window", "--frames", "20"};
  // Two frames after the list first shows, a tap on the first portrait of
  // the grid (below the 88 panel rows); three frames later, one in the box
  // of talent slot 0 (x 16..119, y 26..49).
  const test_support::ProgramRun run = test_support::run_program(
      args, {"ZAN_LIST_DUMP=" + folder.path() + "/l_%05u.ppm", "ZAN_LIST_TAP=2:20:110,5:40:36"}, folder.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<std::string> taps;
  {
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      if (line.find(" tap (") != std::string::npos) taps.push_back(line.substr(line.find(" tap (")));
  }
  EXPECT_EQ(taps, (std::vector<std::string>{" tap (20,110) -> 00000000", " tap (40,36) -> 00000000"})) << run.out;

  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    if (e.path().extension() == ".ppm") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  // No unit picked, then stage 1, then stage 2: three different lists.
  ASSERT_EQ(paths.size(), 3u) << run.out;
  std::vector<Picture> p(3);
  for (size_t k = 0; k < 3; ++k) {
    std::ifstream in(paths[k], std::ios::binary);
    p[k].bytes.assign(std::istreambuf_iterator<char>(in), {});
    // 88 panel rows and the default 96 rows of the grid.
    ASSERT_EQ(p[k].bytes.size(), 15u + 248u * 184u * 3u) << paths[k];
    ASSERT_EQ(std::string(p[k].bytes.begin(), p[k].bytes.begin() + 15), "P6 248 184 255\n");
  }

  // Nothing picked: no panel, no ring.
  EXPECT_GT(p[0].ring_misses(0, 88), 0);
  EXPECT_GT(p[0].icon_misses(12, 8), 0);
  // Stage 1: the ring around unit 0's portrait, the talent's icon at
  // (12, 8) and its price 25 ending at 236 (the digit tiles 86 + d from
  // x 236 - 8 * 2 - 26 = 194, 4 rows down; the program holds no coin art).
  EXPECT_EQ(p[1].ring_misses(0, 88), 0);
  EXPECT_GT(p[1].ring_misses(48, 88), 0);
  EXPECT_EQ(p[1].icon_misses(12, 8), 0);
  EXPECT_EQ(p[1].misses(194, 12, 88, 4) + p[1].misses(202, 12, 91, 4), 0);
  // Stage 2 (slot 0 chosen): the same unit, the icon 2 pixels lower, and
  // the price after "Buy for" at (112, 10): its seven codes are letters and
  // a space, each 4 wide (the program holds no glyph font), so the tag's
  // right end is 144 + 28 + 8 * 2 = 188 and its digits start at 146.
  EXPECT_EQ(p[2].ring_misses(0, 88), 0);
  EXPECT_EQ(p[2].icon_misses(12, 10), 0);
  EXPECT_EQ(p[2].misses(146, 14, 88, 4) + p[2].misses(154, 14, 91, 4), 0);
  EXPECT_GT(p[2].misses(194, 12, 88, 4) + p[2].misses(202, 12, 91, 4), 0);
  // Below the panel the grid is the same in every stage but for the ring.
  for (int y = 136; y < 184; ++y)
    for (int x = 0; x < 248; ++x) {
      ASSERT_EQ(p[1].at(x, y), p[0].at(x, y)) << x << "," << y;
      ASSERT_EQ(p[2].at(x, y), p[0].at(x, y)) << x << "," << y;
    }
}

}  // namespace
