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

#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

#if !defined(ROSTER_PROGRAM)
#define ROSTER_PROGRAM ASHGROVE_PROGRAM
#define ROSTER_ROM "zan_roster_rows"
#endif

namespace {

std::string digest_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  return sha1_hex(sha1(bytes.data(), bytes.size()));
}

// The program's art (see its header comment): the seed and the byte index
// within its archive of art tile n's bytes.
uint32_t tile_index(int n, int c, int r) {
  int seed = 5, first = 0;
  if (n == 9) seed = 17, first = 9;
  const uint32_t i = static_cast<uint32_t>(32 * (n - first) + 4 * r + c / 2);
  const uint32_t b = (i * 7 + (i >> 5) * 13 + static_cast<uint32_t>(seed)) & 0xFF;
  return (c & 1) ? b >> 4 : b & 15;
}
uint32_t rgb(uint32_t c) {
  const auto w = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return w(c & 31) << 16 | w((c >> 5) & 31) << 8 | w((c >> 10) & 31);
}
uint32_t colour(int palette, uint32_t i) { return rgb(((static_cast<uint32_t>(16 * palette) + i) * 2741 + 1234) & 0x7FFF); }

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;
  uint32_t at(int x, int y) const {
    const size_t k = 3 * (static_cast<size_t>(y) * 248 + static_cast<size_t>(x));
    return static_cast<uint32_t>(bytes[k]) << 16 | bytes[k + 1] << 8 | bytes[k + 2];
  }
  // Pixels of art tile n at (x, y) that show its colour in `palette`; with
  // `black_under`, its transparent pixels must be black.
  int misses(int x, int y, int n, int palette, bool black_under) const {
    int m = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const uint32_t i = tile_index(n, c, r);
        if (i) m += at(x + c, y + r) != colour(palette, i);
        else if (black_under) m += at(x + c, y + r) != 0;
      }
    return m;
  }
};

Picture read_picture(const std::string& path, std::string* header) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> all(std::istreambuf_iterator<char>(in), {});
  Picture p;
  const std::string h = "P6 248 184 255\n";  // two units: the shortest list
  header->assign(all.begin(), all.begin() + static_cast<long>(std::min(all.size(), h.size())));
  if (all.size() == h.size() + 248 * 184 * 3) {
    p.width = 248;
    p.height = 184;
    p.bytes.assign(all.begin() + static_cast<long>(h.size()), all.end());
  }
  return p;
}

TEST(RosterRowsProgram, TheRostersUnitsAsRowsOfBoxes) {
  TempFolder folder;
  const std::string rom = test_support::rom_path(ROSTER_ROM);
  const std::vector<std::string> args = {ROSTER_PROGRAM, "--rom", rom, "--rom-sha1", digest_of(rom), "--no-bios",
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
