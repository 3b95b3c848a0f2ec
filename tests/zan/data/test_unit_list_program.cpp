// The release program's unit list on the battle our guest program lays out
// (tests/roms/zan_unit_list.s): the list's lines (trace, height, order, the
// scripted tap on the first left-hand unit and the save word) and its one
// picture, whose lit cell is worked out here from the program's art,
// sprite and unit data.
//
// Frame hook calls: frame 0 as the run starts (nothing laid out: no list),
// then frame k after guest frame k - 1; the list first shows in frame 1,
// where the tap frames start counting.
#include <gtest/gtest.h>

#include <filesystem>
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

std::vector<std::string> lines_from(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// The program's data (see the program's header comment).
uint32_t widen(uint32_t c) {
  const auto w = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return w(c & 31) << 16 | w((c >> 5) & 31) << 8 | w((c >> 10) & 31);
}
uint32_t list_colour(int p, int i) { return widen((static_cast<uint32_t>(16 * p + i) * 2741 + 1234) & 0x7FFF); }
uint32_t obj_colour(int i) { return widen((static_cast<uint32_t>(i) * 1777 + 4321) & 0x7FFF); }
constexpr int kSeedA = 5, kSeedB = 17;
uint32_t nibble(uint32_t byte, int c) { return (c & 1) ? byte >> 4 : byte & 15; }
// Pixel (c, r) of tile n of an art archive.
uint32_t art_index(int seed, int n, int c, int r) {
  const uint32_t i = static_cast<uint32_t>(32 * n + 4 * r + c / 2);
  return nibble((i * 7 + (i >> 5) * 13 + static_cast<uint32_t>(seed)) & 0xFF, c);
}
// Pixel (c, r) of OBJ tile 16 + n.
uint32_t obj_index(int n, int c, int r) {
  const uint32_t i = static_cast<uint32_t>(32 * n + 4 * r + c / 2);
  return nibble((i * 11 + (i >> 5) * 3 + 41) & 0xFF, c);
}

// The picture as the program's data make it, layer by layer, over the
// rows 0..183 (RGB, 0 where nothing was painted).
struct Picture {
  std::vector<uint32_t> px = std::vector<uint32_t>(248 * 184, 0);
  void put(int x, int y, uint32_t rgb) {
    if (x >= 0 && x < 248 && y >= 0 && y < 184) px[static_cast<size_t>(y) * 248 + x] = rgb;
  }
  void tile(int seed, int n, int x, int y, int palette, bool mirror = false, bool flip = false) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (const uint32_t v = art_index(seed, n, mirror ? 7 - c : c, flip ? 7 - r : r))
          put(x + c, y + r, list_colour(palette, static_cast<int>(v)));
  }
};

// The unit of entry 1 at x 14, row 0: HP 5 of 50 (fill 4: gauge tiles 30,
// 30, 30, 27), the badge of a first-army unit with order key 1, and the
// sprite of two pieces.
Picture lit_cell() {
  Picture p;
  for (int r = 0; r < 23; ++r)
    for (int c = 0; c < 31; ++c) p.tile(kSeedA, 5 + (c + 2 * r) % 4, 8 * c, 8 * r, 4);
  const int x = 14;
  for (int j = 0; j < 4; ++j) {
    const bool outer = j == 0 || j == 3;
    const int edge = outer ? 33 : 35, middle = outer ? 34 : 36;
    p.tile(kSeedA, edge, x + 8, 8 + 8 * j, 4, false, j == 3);
    p.tile(kSeedA, middle, x + 16, 8 + 8 * j, 4, false, j == 3);
    p.tile(kSeedA, middle, x + 24, 8 + 8 * j, 4, false, j == 3);
    p.tile(kSeedA, edge, x + 32, 8 + 8 * j, 4, true, j == 3);
  }
  const int gauge[4] = {30, 30, 30, 27};
  for (int t = 0; t < 4; ++t) p.tile(kSeedB, gauge[t], x, 8 + 8 * t, 12);
  p.tile(kSeedB, 25, x, 8, 12);
  p.tile(kSeedB, 25, x, 32, 12, false, true);
  // 16 x 16 at (-8, -16), tiles 0..3; 16 x 8 at (0, -24), tiles 4..5, flipped.
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      if (const uint32_t v = obj_index((r / 8) * 2 + c / 8, c % 8, r % 8))
        p.put(x + 24 - 8 + c, 40 - 16 + r, obj_colour(static_cast<int>(v)));
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 16; ++c) {
      const int sc = 15 - c;
      if (const uint32_t v = obj_index(4 + sc / 8, sc % 8, r))
        p.put(x + 24 + c, 40 - 24 + r, obj_colour(static_cast<int>(v)));
    }
  for (int k = 0; k < 4; ++k) p.tile(kSeedA, 242 + k, x + 8 + 8 * k, 41, 12);
  return p;
}

uint32_t dim(uint32_t rgb) {
  uint32_t out = 0;
  for (int s = 0; s <= 16; s += 8) {
    const uint32_t c = (rgb >> s) & 0xFF, v = (c >> 3) - (c >> 4);
    out |= ((v << 3) | (v >> 2)) << s;
  }
  return out;
}

TEST(UnitListProgram, LinesAndPicture) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("zan_unit_list");
  const std::vector<std::string> args = {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                         "--no-window", "--frames", "120"};
  const std::string pattern = folder.path() + "/l_%05u.ppm";
  const test_support::ProgramRun run = test_support::run_program(
      args, {"ZAN_LIST_DUMP=" + pattern, "ZAN_LIST_TAP=30:40:30,60:save", "ZAN_LIST_TRACE=1"}, folder.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The unit of entry 1 (record 0x02031068) stands under the cursor; the
  // tap at (40, 30) lies in its box (the left column's first cell).
  std::vector<std::string> expected;
  for (int f = 0; f <= 120; ++f) {
    if (f == 0) {
      expected.push_back("unit_list: trace frame=0 on=00000000 mode=0 target=(0,0) slot=(-1,-1) hl=00000000");
      expected.push_back("unit_list: frame=0 height=0 on_unit=00000000");
      continue;
    }
    expected.push_back("unit_list: trace frame=" + std::to_string(f) +
                       " on=02031068 mode=1 target=(5,6) slot=(1,2) hl=02031068");
    if (f == 1) {
      expected.push_back("unit_list: frame=1 height=184 on_unit=02031068");
      expected.push_back("unit_list: frame=1 order 1 0 2 ");
    }
    if (f == 31) expected.push_back("unit_list: frame=31 tap (40,30) -> 02031068");
    if (f == 61) expected.push_back("unit_list: frame=61 save");
  }
  EXPECT_EQ(lines_from(run.out, "unit_list:"), expected);

  // One picture: the canvas never changes after frame 1.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    if (e.path().extension() == ".ppm") names.push_back(e.path().filename().string());
  ASSERT_EQ(names, std::vector<std::string>{"l_00001.ppm"});
  std::ifstream in(folder.path() + "/l_00001.ppm", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 15u + 248u * 184u * 3u);
  ASSERT_EQ(bytes.substr(0, 15), "P6 248 184 255\n");
  const auto at = [&](int x, int y) {
    const size_t o = 15 + 3 * (static_cast<size_t>(y) * 248 + static_cast<size_t>(x));
    return uint32_t{static_cast<uint8_t>(bytes[o])} << 16 | uint32_t{static_cast<uint8_t>(bytes[o + 1])} << 8 |
           uint32_t{static_cast<uint8_t>(bytes[o + 2])};
  };

  // The lit square around the unit's box (columns 12..54, rows 6..48,
  // corners excluded) shows the cell as painted.
  const Picture want = lit_cell();
  for (int y = 6; y <= 48; ++y)
    for (int x = 12; x <= 54; ++x) {
      if ((x == 12 || x == 54) && (y == 6 || y == 48)) continue;
      ASSERT_EQ(at(x, y), want.px[static_cast<size_t>(y) * 248 + x]) << x << "," << y;
    }
  // Outside it everything is dimmed: the background far below, and the
  // full gauge (tile 29) of the second army's unit at x 138.
  for (int y = 150; y < 184; y += 7)
    for (int x = 0; x < 248; x += 13) ASSERT_EQ(at(x, y), dim(want.px[static_cast<size_t>(y) * 248 + x])) << x << "," << y;
  int gauge = 0;
  for (int y = 16; y < 32; ++y)
    for (int c = 0; c < 8; ++c)
      if (const uint32_t v = art_index(kSeedB, 29, c, y % 8)) {
        ASSERT_EQ(at(138 + c, y), dim(list_colour(12, static_cast<int>(v)))) << c << "," << y;
        ++gauge;
      }
  EXPECT_GT(gauge, 50);
}

}  // namespace
