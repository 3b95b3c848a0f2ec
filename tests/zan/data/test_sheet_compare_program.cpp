// The release program's comparison page on a battle whose map cursor
// stands on another unit while the game's confirm arrow is up
// (tests/roms/zan_sheet_compare.s): every picture carries the game's left
// window and text line and the arrow turned a quarter turn, bobbing with
// the picture's time; once the lower block has slid down (0.15 s of the
// run, long past by its last picture) the right window too, and between
// the blocks the count badge of the compared unit's chance. Positions come
// from the window rule over the program's map and the badge's centring,
// colours from its tiles and palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "program_art.h"

namespace {

using test_support::file_sha1_hex;

using program_art::rgb;

// BG2's map as the program writes it (tile numbers, palette 0).
int map_tile(int row, int column) {
  if (row == 6 && column >= 4 && column <= 8) return 2;
  if (row == 7 && (column == 4 || column == 24)) return 319;
  if (row == 7 && column >= 5 && column <= 8) return 1;
  if (row == 7 && column >= 25 && column <= 27) return 2;
  if (row == 9 && column >= 5 && column <= 7) return 1;
  return 0;
}
// The colour index of screen pixel (x, y) of BG2 (0: transparent; BG3 and
// tile 0 are empty).
uint32_t screen_index(int x, int y) {
  const int t = map_tile(y / 8, x / 8);
  if (t == 0) return 0;
  const uint32_t i = static_cast<uint32_t>(4 * (y % 8) + (x % 8) / 2);
  const uint32_t b = (3 * i + 17 * static_cast<uint32_t>(t) + 1) & 0xFF;
  return (x & 1) ? b >> 4 : b & 15;
}
uint32_t bg_colour(uint32_t k) { return rgb((2003 * k + 7) & 0x7FFF); }
// The arrow's pixel (j, i) of OBJ tiles 324..327 and its colour.
uint32_t arrow_index(int j, int i) {
  const uint32_t n = static_cast<uint32_t>(32 * ((i / 8) * 2 + j / 8) + 4 * (i % 8) + (j % 8) / 2);
  const uint32_t b = (5 * n + 11 * (n >> 5) + 3) & 0xFF;
  return (j & 1) ? b >> 4 : b & 15;
}
uint32_t obj_colour(uint32_t k) { return rgb((1999 * k + 99) & 0x7FFF); }
// Badge tile t's pixel (c, r) (its archive's byte rule, seed 53) and the
// colour of index k in palette 12 of the sheet art's first block.
uint32_t badge_index(int t, int c, int r) {
  const uint32_t i = static_cast<uint32_t>(32 * t + 4 * r + c / 2);
  const uint32_t b = (7 * i + 13 * (i >> 5) + 53) & 0xFF;
  return (c & 1) ? b >> 4 : b & 15;
}
uint32_t art_colour(uint32_t k) { return program_art::colour(12, k); }

struct Picture {
  int number = 0;
  std::vector<uint8_t> bytes;
  uint32_t at(int x, int y) const {
    const size_t k = 3 * (static_cast<size_t>(y) * 248 + static_cast<size_t>(x));
    return static_cast<uint32_t>(bytes[k]) << 16 | bytes[k + 1] << 8 | bytes[k + 2];
  }
  // Pixels of the screen box (sx, sy, w, h) copied to canvas (x, y) that
  // do not show the screen's colour.
  int screen_misses(int sx, int sy, int w, int h, int x, int y) const {
    int m = 0;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        if (const uint32_t i = screen_index(sx + c, sy + r)) m += at(x + c, y + r) != bg_colour(i);
    return m;
  }
  int arrow_misses(int v) const {
    int m = 0;
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j)
        if (const uint32_t k = arrow_index(j, i)) m += at(199 - i, 79 + v + j) != obj_colour(k);
    return m;
  }
  int badge_misses(int t, int x) const {
    int m = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (const uint32_t k = badge_index(t, c, r)) m += at(x + c, 84 + r) != art_colour(k);
    return m;
  }
};

TEST(SheetCompareProgram, TheGamesWindowsArrowAndCountBadgeOnTheComparison) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("zan_sheet_compare");
  const std::vector<std::string> args = {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                         "--no-window", "--frames", "200"};
  const test_support::ProgramRun run = test_support::run_program(
      args, {"ZAN_SHEET_DUMP=" + folder.path() + "/s_%05u.ppm", "ZAN_UNIT_DUMP=1"}, folder.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::vector<Picture> pictures;
  for (const auto& e : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".ppm") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> all(std::istreambuf_iterator<char>(in), {});
    const std::string header = "P6 248 184 255\n";
    ASSERT_EQ(all.size(), header.size() + 248 * 184 * 3) << name;
    ASSERT_EQ(std::string(all.begin(), all.begin() + static_cast<long>(header.size())), header);
    Picture p;
    p.number = std::stoi(name.substr(2, 5));
    p.bytes.assign(all.begin() + static_cast<long>(header.size()), all.end());
    pictures.push_back(std::move(p));
  }
  std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.number < b.number; });
  // The arrow bobs one step every 0.133 s of the pictures' time (picture n
  // at n / 59.73 s): several pictures.
  ASSERT_GE(pictures.size(), 4u);

  // Borders in columns 4 and 24 put both windows at x 152 and 152; their
  // content (rows 6 and 7: 184..223 and 184..215) has its middle at 204,
  // so everything moves 12 left: windows at x 140, the text line at 148.
  const int bob[4] = {0, 1, 2, 1};
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.number);
    const int v = bob[static_cast<int>(std::trunc(p.number / 59.73 / 0.133)) & 3];
    EXPECT_EQ(p.arrow_misses(v), 0);
    EXPECT_EQ(p.screen_misses(40, 72, 24, 8, 148, 56), 0);  // text line: columns 5..7 of row 9
    EXPECT_EQ(p.screen_misses(0, 48, 80, 15, 140, 64), 0);  // left window (its last row under the arrow)
    // Mira has lost 30 of 80 HP against a chance of 30: "11" and the
    // percent sign (digit tiles 34 + d, sign 69), centred on x 124.
    EXPECT_EQ(p.badge_misses(35, 112), 0);
    EXPECT_EQ(p.badge_misses(35, 120), 0);
    EXPECT_EQ(p.badge_misses(69, 128), 0);
  }
  EXPECT_EQ(pictures.back().screen_misses(160, 48, 80, 16, 140, 108), 0);
}

}  // namespace
