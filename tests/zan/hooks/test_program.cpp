// The release program runs the frame driver every frame: our guest programs
// showing the battle layout (headless and in a window), a battle map and its
// interface in the wider view, and the title layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> png_size(const std::string& path) {
  const std::vector<uint8_t> b = read_bytes(path);
  if (b.size() < 24) return {0, 0};
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
  };
  return {be32(16), be32(20)};
}

// A picture of the program's frame dumps, three bytes a pixel (empty when
// it could not be read).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::vector<int> at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    return {p[0], p[1], p[2]};
  }
};
Picture read_png(const std::string& path) {
  Picture picture;
  int channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 3);
  if (!pixels) return Picture{};
  picture.rgb.assign(pixels, pixels + static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3);
  stbi_image_free(pixels);
  return picture;
}
// A console colour as the frame picture shows it.
std::vector<int> shown(uint16_t c) {
  auto expand = [](uint32_t v) { return static_cast<int>((v << 3) | (v >> 2)); };
  return {expand(c & 31), expand(c >> 5 & 31), expand(c >> 10 & 31)};
}

class HooksProgram : public ::testing::Test {
 protected:
  test_support::ProgramRun run(const std::string& rom_name, int frames, std::vector<std::string> env) {
    const std::string rom = test_support::rom_path(rom_name);
    return test_support::run_program({ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                      "--no-window", "--frames", std::to_string(frames)},
                                     with_data_home(env), folder_.path());
  }
  // The settings live in the data folder the program finds there.
  std::vector<std::string> with_data_home(std::vector<std::string> env) {
    env.push_back("XDG_DATA_HOME=" + folder_.path());
    return env;
  }
  void settings(const std::string& text) {
    const std::string data = folder_.file("ashgrove-recomp");
    fs::create_directory(data);
    std::ofstream(data + "/enhancements.cfg") << text;
  }
  void expect_title_dumped(bool window);
  std::string dump_folder() {
    const std::string dumps = folder_.file("dumps");
    fs::create_directory(dumps);
    return dumps;
  }
  // Frame 39 of the program at the widest 16:9 view, 480x270 (margins 120
  // left and right, 55 above and below).
  Picture widest_view_frame(const std::string& rom_name, test_support::ProgramRun& r) {
    settings("ratio=16:9\nwidth=480\nheight=270\nsettings_version=2\n");
    const std::string dumps = dump_folder();
    r = run(rom_name, 40, {"QUILLON_FRAMEDUMP_DIR=" + dumps, "QUILLON_FRAMEDUMP_START=39"});
    return read_png(dumps + "/f_000039.png");
  }
  TempFolder folder_;
};

// The layout begins with frame 10; the follower asks on its third frame
// (12), and the runner applies it once that frame's VBlank has passed.
void expect_battle_view_followed(const test_support::ProgramRun& r, const std::string& dumps) {
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(count_of(r.err, "[quillon:runtime] view size requested: 384x216\n"), 1u) << r.err;
  EXPECT_NE(r.err.find("[quillon:runtime] view size 384 -> 384x216 (margins 72/72 28/28)\n"), std::string::npos)
      << r.err;
  for (int frame = 0; frame < 20; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/f_%06d.png", frame);
    const auto size = png_size(dumps + name);
    const std::pair<uint32_t, uint32_t> expected = frame <= 12 ? std::pair{240u, 160u} : std::pair{384u, 216u};
    EXPECT_EQ(size, expected) << "frame " << frame;
  }
}

TEST_F(HooksProgram, TheBattleLayoutAsksForTheSettingsViewOnItsThirdFrame) {
  settings("width=384\nheight=216\nsettings_version=2\n");
  const std::string dumps = dump_folder();
  expect_battle_view_followed(run("zan_battle_layout", 20, {"QUILLON_FRAMEDUMP_DIR=" + dumps}), dumps);
}

// The same in a window on a virtual display of its own (4:3, so the file
// names the 16:9 ratio the 384x216 view belongs to).
TEST_F(HooksProgram, TheBattleLayoutInAWindow) {
  settings("ratio=16:9\nwidth=384\nheight=216\nsettings_version=2\n");
  const std::string dumps = dump_folder();
  const std::string rom = test_support::rom_path("zan_battle_layout");
  const test_support::ProgramRun r = test_support::run_program(
      {std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/with_display.sh", ASHGROVE_PROGRAM, "--rom", rom,
       "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--window", "--frames", "20"},
      with_data_home({"QUILLON_FRAMEDUMP_DIR=" + dumps, "SDL_RENDER_DRIVER=software"}), folder_.path());
  EXPECT_NE(r.err.find("host_window: open display="), std::string::npos) << r.err;
  expect_battle_view_followed(r, dumps);
}

// The title layout: the strip dump names the scene once and writes a
// picture whenever it changes: the blank first frame, then BG1's repeated
// title cell (red) over every extra line, black outside the screen's columns.
TEST_F(HooksProgram, TheTitleLayoutIsDumpedByTheSceneStrip) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "in a window" : "headless");
    for (const auto& e : fs::directory_iterator(folder_.path()))
      if (e.path().extension() == ".ppm") fs::remove(e.path());
    expect_title_dumped(window);
  }
}

void HooksProgram::expect_title_dumped(bool window) {
  const std::string pattern = folder_.file("strip_%03u.ppm");
  const std::string rom = test_support::rom_path("zan_title_scene");
  std::vector<std::string> argv = {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                   window ? "--window" : "--no-window", "--frames", "6"};
  if (window) argv.insert(argv.begin(), std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/with_display.sh");
  const test_support::ProgramRun r =
      test_support::run_program(argv, {"ZAN_STRIP_DUMP=" + pattern, "SDL_RENDER_DRIVER=software"}, folder_.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  if (window) {
    EXPECT_NE(r.err.find("host_window: open display="), std::string::npos) << r.err;
  }
  EXPECT_EQ(count_of(r.out, "scene_strip: frame="), 2u) << r.out;
  EXPECT_NE(r.out.find("scene_strip: frame=0 off\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scene_strip: frame=1 title\n"), std::string::npos) << r.out;

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder_.path()))
    if (e.path().extension() == ".ppm") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files, (std::vector<std::string>{"strip_000.ppm", "strip_001.ppm"}));

  const std::vector<uint8_t> ppm = read_bytes(folder_.file("strip_001.ppm"));
  const std::string header = "P6 248 280 255\n";
  ASSERT_EQ(ppm.size(), header.size() + 208320u);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
  auto pixel = [&](int x, int y) {
    const size_t at = header.size() + (static_cast<size_t>(y) * 248 + static_cast<size_t>(x)) * 3;
    return std::vector<int>{ppm[at], ppm[at + 1], ppm[at + 2]};
  };
  for (int y : {0, 139, 279}) {
    EXPECT_EQ(pixel(0, y), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(3, y), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(pixel(4, y), (std::vector<int>{255, 0, 0})) << y;
    EXPECT_EQ(pixel(243, y), (std::vector<int>{255, 0, 0})) << y;
    EXPECT_EQ(pixel(244, y), (std::vector<int>{0, 0, 0}));
  }
}

// A battle map wider than the screen (tests/roms/zan_battle_map.s) at a
// 480x270 view: every pixel, margins included, shows the tile the program's
// BG0 array holds there, and the cell the program later covers with the
// highlight tile shows the highlight colour mixed half and half over the
// entry it held before. (480x270 is the widest 16:9 view of the settings.)
TEST_F(HooksProgram, TheBattleMapGoesOnIntoTheMargins) {
  test_support::ProgramRun r;
  const Picture frame = widest_view_frame("zan_battle_map", r);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("map_source: serving margins (verified against the guest's drawn cells, array=02030000, "
                       "100.0% of 651 drawn cells agree)\n"),
            std::string::npos)
      << r.err;

  // The program's palette, from its ROM.
  const std::string rom = test_support::rom_path("zan_battle_map");
  const std::vector<uint8_t> image = read_bytes(rom);
  const uint32_t palette_at = test_support::read_symbols(test_support::rom_path("zan_battle_map", ".sym")).at("palette") - 0x08000000;
  ASSERT_LE(palette_at + 32, image.size());
  auto colour = [&](int index) { return static_cast<uint16_t>(image[palette_at + 2 * index] | image[palette_at + 2 * index + 1] << 8); };

  ASSERT_EQ(frame.width, 480);
  ASSERT_EQ(frame.height, 270);
  // Entry (row, col) of BG0's array and the colour its solid tile shows.
  auto tile_of = [](int row, int col) { return 1 + (row * 128 + col) % 61; };
  auto map_colour = [&](int row, int col) { return colour(2 + tile_of(row, col) % 14); };
  // The highlight over a base colour, weight 8 of 16; green on six bits.
  auto blend = [](uint16_t hl, uint16_t base) {
    auto mix = [](int h, int b, int limit) { return std::min((h * 8 + b * 8 + 8) >> 4, limit); };
    const int r = mix(hl & 31, base & 31, 31);
    const int g = mix((hl >> 5 & 31) << 1 | hl >> 15, (base >> 5 & 31) << 1 | base >> 15, 63) >> 1;
    const int b = mix(hl >> 10 & 31, base >> 10 & 31, 31);
    return static_cast<uint16_t>(r | g << 5 | b << 10);
  };

  int margin_pixels = 0, highlighted = 0;
  for (int vy = 0; vy < 270; ++vy) {
    for (int vx = 0; vx < 480; ++vx) {
      // The screen's top-left pixel is array pixel (70 * 8 + 3, 20 * 8 + 5).
      const int x = vx - 120, y = vy - 55;
      const int col = 70 + ((x + 3) >> 3), row = 20 + ((y + 5) >> 3);
      const bool margin = x < 0 || x >= 240 || y < 0 || y >= 160;
      uint16_t expected = map_colour(row, col);
      if (row == 25 && col == 65) {
        expected = blend(colour(1), expected);
        ++highlighted;
      }
      margin_pixels += margin;
      const std::vector<int> got = frame.at(vx, vy);
      if (got != shown(expected)) {
        ADD_FAILURE() << "view (" << vx << "," << vy << ") cell " << row << "," << col << ": got " << got[0] << ","
                      << got[1] << "," << got[2] << " expected " << std::hex << expected;
        return;
      }
    }
  }
  EXPECT_EQ(highlighted, 64);
  EXPECT_EQ(margin_pixels, 480 * 270 - 240 * 160);
}

// The battle view's interface in the wider view (tests/roms/zan_battle_ui.s,
// 480x270: margins 120 left and right, 55 above and below). The layout
// analysis sends the box near the screen's right edge into the right margin
// and the bottom-left box into the left and bottom margins, and keeps the
// central box in place; the sprite over the right box goes with it, the one
// over the bottom-left box with that box in x and y; the sprite at x 300
// stays right of the screen instead of wrapping to its left.
TEST_F(HooksProgram, TheInterfaceGoesIntoTheMargins) {
  test_support::ProgramRun r;
  const Picture frame = widest_view_frame("zan_battle_ui", r);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(frame.width, 480);
  ASSERT_EQ(frame.height, 270);
  const std::vector<int> white = shown(0x7FFF), box2 = shown(0x2A5F), sprite = shown(0x56B5);
  // A rectangle of the 240x160 screen (x0, y0, w, h) drawn at the view
  // offset (dx, dy) in `colour`; a box leaves out the sprite standing on it.
  struct Shown {
    const char* what;
    int x0, y0, w, h, dx, dy;
    std::vector<int> colour;
  };
  const int L = 120, T = 55;
  const Shown places[] = {
      {"right box, into the right margin", 208, 16, 32, 32, L + 120, T, white},
      {"central box, in place", 80, 64, 88, 24, L, T, white},
      {"bottom-left box, into the left and bottom margins", 0, 128, 80, 32, L - 120, T + 55, box2},
      {"sprite over the right box", 216, 24, 8, 8, L + 120, T, sprite},
      {"sprite over the bottom-left box", 16, 136, 8, 8, L - 120, T + 55, sprite},
      {"sprite at x 300, right of the screen", 300, 100, 8, 8, L, T, sprite},
  };
  auto under_sprite = [](int x, int y) {
    return (x >= 216 && x < 224 && y >= 24 && y < 32) || (x >= 16 && x < 24 && y >= 136 && y < 144);
  };
  for (const Shown& s : places) {
    int wrong = 0;
    for (int y = s.y0; y < s.y0 + s.h; ++y)
      for (int x = s.x0; x < s.x0 + s.w; ++x)
        if ((s.colour == sprite || !under_sprite(x, y)) && frame.at(x + s.dx, y + s.dy) != s.colour) ++wrong;
    EXPECT_EQ(wrong, 0) << s.what;
  }
  // Where the two moved boxes and their sprites stood, the map shows.
  for (const auto& [x, y] : {std::pair{L + 220, T + 28}, std::pair{L + 210, T + 18}, std::pair{L + 20, T + 140},
                             std::pair{L + 70, T + 150}}) {
    EXPECT_NE(frame.at(x, y), white) << x << "," << y;
    EXPECT_NE(frame.at(x, y), box2) << x << "," << y;
    EXPECT_NE(frame.at(x, y), sprite) << x << "," << y;
  }
}

// The raster-parameter routine at 0x0800CAEC is hooked through the function
// hook registry; each call's parameter block is recorded (and logged).
TEST_F(HooksProgram, TheRasterParameterRoutineIsHooked) {
  const auto symbols = test_support::read_symbols(test_support::rom_path("zan_title_scene", ".sym"));
  ASSERT_EQ(symbols.at("raster_routine"), 0x0800CAECu);
  const test_support::ProgramRun r = run("zan_title_scene", 2, {"ZAN_STRIP_LOG=1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  char line[200];
  std::snprintf(line, sizeof line,
                "strip: fill tbl=02001000 params=%08X lr=%08X at frame=0 base=-20 [10,150) ph=5 st=3 sh=4 sc=64\n",
                symbols.at("raster_params"), symbols.at("after_raster_call"));
  EXPECT_EQ(count_of(r.out, line), 1u) << r.out;

  // Switched off, the routine runs unrecorded.
  const test_support::ProgramRun off = run("zan_title_scene", 2, {"ZAN_STRIP_LOG=1", "ZAN_NO_SCENE_STRIP=1"});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  EXPECT_EQ(off.out.find("strip: fill"), std::string::npos) << off.out;
}

}  // namespace
