// The release program in a window, under the test's own X server, on the
// test card program (tests/roms/test_card.s): the start-up lines, the
// present dump and the window itself (xwd) against the card the program was
// written to draw, scaled 3x; frame dumps ending the run; the pacing; the
// loop's own present; a display that cannot be opened; the picture through
// a shader preset.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console/sha1.h"
#include "runtime/env.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/xwd_picture.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector and no error.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Widens a five-bit colour to eight bits by repeating its top bits at the bottom, so the ends stay
// exact: 0 gives 0, 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t expand(uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

// The card as test_card.s draws it, RGB24, 240 x 160.
std::vector<uint8_t> expected_card() {
  // Colours are 15-bit with red in the lowest five bits, then green, then blue: 0x001F is pure red
  // and 0x7C00 pure blue. Eight bars of 30 pixels fill the 240 columns.
  static const uint16_t bars[8] = {0x7FFF, 0x03FF, 0x7FE0, 0x03E0, 0x7C1F, 0x001F, 0x7C00, 0x0000};
  std::vector<uint8_t> rgb;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      uint16_t c = bars[x / 30];
      // A grey grid line on every sixteenth column and row replaces the bar; 0x4210 is 16 in each
      // channel, 132 after widening.
      if (x % 16 == 0 || y % 16 == 0) c = 0x4210;
      const int px = x - 100, py = y - 60;
      // The checkered square lies over both bars and grid, so it must come last. It covers x 101
      // to 114 and y 61 to 74. Its cells are four pixels wide counted from 100 and 60, so the
      // outer ones show only three: px 1 to 3, 4 to 7, 8 to 11, 12 to 14. At px 1, py 1 the sum is
      // even and gives 0x021F; at px 4, py 1 it gives 0x7C10.
      if (px > 0 && px < 15 && py > 0 && py < 15) c = (((px >> 2) ^ (py >> 2)) & 1) == 0 ? 0x021F : 0x7C10;
      rgb.push_back(expand(c & 31));
      rgb.push_back(expand((c >> 5) & 31));
      rgb.push_back(expand((c >> 10) & 31));
    }
  }
  return rgb;
}

// Counts the pixels of a 720 x 480 ARGB picture that differ from the card
// scaled 3x nearest (or from 255 minus the card, `inverted`).
int differences_from_card(const std::vector<uint32_t>& argb, int width, int height, bool inverted = false) {
  // A wrong size is -1 and the callers return -2 for a file they cannot read, so a test that
  // expects 0 fails on these too and its output tells them apart.
  if (width != 720 || height != 480) return -1;
  static const std::vector<uint8_t> card = expected_card();
  // For a byte, exclusive or with 0xFF equals 255 minus the value: 132 becomes 123.
  const uint32_t flip = inverted ? 0xFF : 0;
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 720; ++x) {
      // Integer division maps each 3x3 block to one card pixel: columns 0 to 2 read card column 0,
      // and column 719 reads 239.
      const uint8_t* want = &card[((y / 3) * 240 + x / 3) * 3];
      const uint32_t p = argb[static_cast<size_t>(y) * 720 + x];
      // The joined comparison adds at most 1, so a pixel wrong in several channels counts once.
      // Alpha is not compared.
      wrong += ((p >> 16) & 0xFF) != (want[0] ^ flip) || ((p >> 8) & 0xFF) != (want[1] ^ flip) ||
               (p & 0xFF) != (want[2] ^ flip);
    }
  return wrong;
}

int bmp_differences(const std::string& path, bool inverted = false) {
  SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
  if (!loaded) return -2;
  // Converted to one known layout first, because the loaded bitmap may have another depth or
  // channel order than the comparison expects.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  std::vector<uint32_t> argb(static_cast<size_t>(s->w) * s->h);
  // Copied row by row, since a surface's pitch may be larger than its width times four.
  for (int y = 0; y < s->h; ++y)
    std::memcpy(&argb[static_cast<size_t>(y) * s->w], static_cast<uint8_t*>(s->pixels) + y * s->pitch, s->w * 4);
  const int w = s->w, h = s->h;
  SDL_FreeSurface(s);
  return differences_from_card(argb, w, h, inverted);
}

// The window's own pixels, taken from the X server.
int xwd_differences(const std::string& path) {
  test_support::XwdPicture picture;
  if (!test_support::read_xwd(path, &picture)) return -2;
  return differences_from_card(picture.argb, picture.width, picture.height);
}

// The parameter is the SDL render driver, so each test runs once per driver. Every test has its
// own folder, which is also the program's working folder; relative dump names land there and the
// file lists see only that test's output.
class RunnerWindow : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    program_ = folder_.file("AshgroveRecomp");
    fs::create_symlink(ASHGROVE_PROGRAM, program_);
    rom_ = test_support::rom_path("test_card");
    const std::vector<uint8_t> bytes = read_bytes(rom_);
    // Computed from the ROM file itself, so the digest on the command line follows the test
    // program when it is rebuilt.
    digest_ = sha1_hex(sha1(bytes.data(), bytes.size()));
  }

  // The windowed command line; the X server of the test is passed on.
  std::vector<std::string> args(std::vector<std::string> extra) const {
    std::vector<std::string> a = {program_, "--rom", rom_, "--rom-sha1", digest_, "--no-bios", "--window"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  // A variable missing from the test's own environment is left out, not passed on empty. The
  // render driver comes from the test's parameter.
  std::vector<std::string> env(std::vector<std::string> extra) const {
    for (const char* keep : {"DISPLAY", "XAUTHORITY"})
      if (const char* v = env_text(keep)) extra.push_back(std::string(keep) + "=" + v);
    extra.push_back(std::string("SDL_RENDER_DRIVER=") + GetParam());
    return extra;
  }
  // Names are made relative to the test's folder and sorted, because a directory is listed in no
  // particular order and the tests compare with a fixed list.
  std::vector<std::string> files_with(const std::string& extension) const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder_.path()))
      if (e.path().extension() == extension) names.push_back(fs::relative(e.path(), folder_.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder_;
  std::string program_, rom_, digest_;
};

TEST_P(RunnerWindow, PresentsThreeHundredFramesOfTheCardScaledThreeTimes) {
  // The headless frame first: it is the card the program draws.
  const test_support::ProgramRun headless = test_support::run_program(
      {program_, "--rom", rom_, "--rom-sha1", digest_, "--no-bios", "--no-window", "--frames", "300", "--dump-png",
       "headless.png"},
      {}, folder_.path());
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  const std::vector<uint8_t> card = expected_card();
  const std::string raw = folder_.file("card.rgb");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the Python script reads it.
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(card.data()), card.size());
  const std::string check = std::string("python3 ") + ASHGROVE_SOURCE_DIR + "/tests/support/png_check.py " +
                            folder_.file("headless.png") + " " + raw + " 240 160";
  ASSERT_EQ(std::system(check.c_str()), 0);
  fs::remove(folder_.file("headless.png"));

  const test_support::ProgramRun run =
      test_support::run_program(args({"--frames", "300"}), env({"QUILLON_PRESENT_DUMP=d_%d.bmp"}), folder_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find(std::string("host_window: renderer=") + GetParam() + " flags="), std::string::npos) << run.err;
  // The size is that of the X server's screen the tests run under, so the two must agree; the
  // refresh rate may be anything.
  EXPECT_TRUE(std::regex_search(run.err, std::regex("host_window: open display=0 mode=1280x1024@[0-9]+Hz\n")))
      << run.err;
  EXPECT_NE(run.err.find("[quillon:runtime] present-in-place ON (frame-boundary resume misses eliminated "
                         "structurally; QUILLON_PRESENT_IN_PLACE=0 to disable)\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("[present-dump] present 300 guest frame "), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(" frames_presented=300\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("no host window"), std::string::npos);
  // The whole list is compared, so a second dump would fail the test as well as a missing one.
  EXPECT_EQ(files_with(".bmp"), std::vector<std::string>{"d_300.bmp"});
  EXPECT_EQ(bmp_differences(folder_.file("d_300.bmp")), 0);
}

// The program runs in the background while the window is examined. 3000 frames last about 50
// seconds at the console's rate, well beyond the search's waits of 10 seconds in total and the one
// second for drawing, so the window is still open when it is grabbed.
TEST_P(RunnerWindow, TheWindowOnTheScreenShowsTheCard) {
  const int pid = test_support::start_program(args({"--frames", "3000"}), env({}), folder_.path());
  ASSERT_GT(pid, 0);
  // Find the window by its title, give the card a second to be drawn, then
  // take the window's contents from the X server.
  std::string id;
  for (int tries = 0; tries < 100 && id.empty(); ++tries) {
    const test_support::ProgramRun search = test_support::run_program(
        {"/usr/bin/xdotool", "search", "--name", "Orvanne"}, env({}), folder_.path());
    // The search prints one window id per line; the first is taken if several match.
    if (search.exit_code == 0 && !search.out.empty()) id = search.out.substr(0, search.out.find('\n'));
    if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const test_support::ProgramRun grab = test_support::run_program(
      {"/usr/bin/xwd", "-silent", "-id", id, "-out", folder_.file("window.xwd")}, env({}), folder_.path());
  // The program is stopped and collected before any check that can end the test, since a failed
  // ASSERT returns at once and would leave it running. That is why a missing window is reported
  // only below, after the grab has been tried with an empty id.
  kill(pid, SIGTERM);
  test_support::finish_program(pid, folder_.path());
  ASSERT_FALSE(id.empty()) << "no window titled Orvanne appeared";
  ASSERT_EQ(grab.exit_code, 0) << grab.err;
  EXPECT_EQ(xwd_differences(folder_.file("window.xwd")), 0);
}

// No --frames is given, so the dump count alone has to end the run: start 20 and count 3 give
// frames 20, 21 and 22. The number of presents is not fixed here, so only the presence of its
// field is checked.
TEST_P(RunnerWindow, FrameDumpCountEndsTheRun) {
  fs::create_directories(folder_.file("dumps"));
  const test_support::ProgramRun run = test_support::run_program(
      args({}), env({"QUILLON_FRAMEDUMP_DIR=dumps", "QUILLON_FRAMEDUMP_START=20", "QUILLON_FRAMEDUMP_COUNT=3"}),
      folder_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(files_with(".png"),
            (std::vector<std::string>{"dumps/f_000020.png", "dumps/f_000021.png", "dumps/f_000022.png"}));
  EXPECT_NE(run.out.find(" frames_presented="), std::string::npos);
}

// With presenting in place off, the loop has to present each of the 60 frames itself. The dump is
// asked for at present 60, the last one, so it exists only if none was left out.
TEST_P(RunnerWindow, TheLoopPresentsWhenPresentingInPlaceIsOff) {
  const test_support::ProgramRun run = test_support::run_program(
      args({"--frames", "60"}),
      env({"QUILLON_PRESENT_IN_PLACE=0", "QUILLON_PRESENT_DUMP=d_%d.bmp", "QUILLON_PRESENT_DUMP_AT=60"}),
      folder_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("present-in-place ON"), std::string::npos);
  EXPECT_NE(run.out.find(" frames_presented=60\n"), std::string::npos) << run.out;
  EXPECT_EQ(files_with(".bmp"), std::vector<std::string>{"d_60.bmp"});
  EXPECT_EQ(bmp_differences(folder_.file("d_60.bmp")), 0);
}

// A preset that cannot be built says why once; the picture stays plain.
TEST_P(RunnerWindow, AnUnbuildablePresetLeavesThePicturePlain) {
  // Nothing writes this file, so reading the preset must fail.
  const std::string preset = folder_.file("missing.glslp");
  const test_support::ProgramRun run = test_support::run_program(
      args({"--frames", "60"}),
      env({"QUILLON_SHADER=" + preset, "QUILLON_PRESENT_DUMP=d_%d.bmp", "QUILLON_PRESENT_DUMP_AT=60"}),
      folder_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  size_t lines = 0;
  for (size_t at = run.err.find("shader: "); at != std::string::npos; at = run.err.find("shader: ", at + 1))
    if (at == 0 || run.err[at - 1] == '\n') ++lines;
  EXPECT_EQ(lines, 1u) << run.err;
  EXPECT_NE(run.err.find("shader: cannot read " + preset + "\n"), std::string::npos) << run.err;
  EXPECT_EQ(bmp_differences(folder_.file("d_60.bmp")), 0);
}

// The card's own generated code (its found runner) presents in place from
// inside the native code as the interpreter does.
TEST_P(RunnerWindow, GeneratedCodePresentsTheSameCard) {
  const std::string runner = std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_test_card";
  ASSERT_TRUE(fs::exists(runner)) << runner;
  std::vector<std::string> a = args({"--frames", "120"});
  // Only the program changes; the ROM, digest and options stay those of the other tests, so the
  // picture can be held to the same card.
  a[0] = runner;
  const test_support::ProgramRun run = test_support::run_program(
      a, env({"QUILLON_PRESENT_DUMP=d_%d.bmp", "QUILLON_PRESENT_DUMP_AT=120"}), folder_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Native code returns to the runner only when the guest halts (about once
  // a frame); interpreted, every instruction would count as a step.
  std::smatch steps;
  // The match keeps positions inside run.out and no copy, so the run must stay alive and unchanged
  // while steps is used.
  ASSERT_TRUE(std::regex_search(run.out, steps, std::regex(" steps=([0-9]+) "))) << run.out;
  // 120 frames with about one halt each come to a few hundred steps at most, so 10000 leaves wide
  // room and still tells native code from interpreted.
  EXPECT_LT(std::stoull(steps[1]), 10000u) << run.out;
  EXPECT_NE(run.out.find(" frames_presented=120\n"), std::string::npos) << run.out;
  EXPECT_EQ(bmp_differences(folder_.file("d_120.bmp")), 0);
}

// The driver's name also becomes the end of the test's name, where GoogleTest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Renderers, RunnerWindow, ::testing::Values("opengl", "software"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// QUILLON_SHADER with an inverting preset: every pixel of the picture is
// 255 minus the card's, on either GL renderer.
class RunnerWindowShader : public RunnerWindow {};

TEST_P(RunnerWindowShader, AnInvertingPresetInvertsThePicture) {
  // One source serves both stages: the part under VERTEX is the vertex shader and the rest the
  // fragment shader. The preset names it without a folder, so both files are written side by side.
  folder_.write_text("invert.glsl",
                     "#if defined(VERTEX)\nattribute vec4 VertexCoord;\nattribute vec4 TexCoord;\nvarying vec2 uv;\n"
                     "uniform mat4 MVPMatrix;\nvoid main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; "
                     "}\n#else\n#ifdef GL_ES\nprecision highp float;\n#endif\nvarying vec2 uv;\nuniform sampler2D "
                     "Texture;\nvoid main() { gl_FragColor = vec4(1.0 - texture2D(Texture, uv).rgb, 1.0); }\n#endif\n");
  const std::string preset = folder_.write_text("invert.glslp", "shaders = 1\nshader0 = invert.glsl\n");
  const test_support::ProgramRun run = test_support::run_program(
      args({"--frames", "60"}),
      env({"QUILLON_SHADER=" + preset, "QUILLON_PRESENT_DUMP=d_%d.bmp", "QUILLON_PRESENT_DUMP_AT=60"}),
      folder_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("shader: " + preset + ": 1 pass, 0 textures, 0 parameters\n"), std::string::npos)
      << run.err;
  // Compared with the inverted card, so a plain picture fails: a white bar must arrive as 0 and
  // the grey grid's 132 as 123.
  EXPECT_EQ(bmp_differences(folder_.file("d_60.bmp"), true), 0);
}

// The derived class is a suite of its own and does not take over the base's parameters. The
// software driver is absent because it runs no GL shaders.
INSTANTIATE_TEST_SUITE_P(Renderers, RunnerWindowShader, ::testing::Values("opengl", "opengles2"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// An empty DISPLAY leaves no server to connect to, and naming x11 keeps SDL from trying another
// video driver. The start must fail with exit code 1 and SDL's reason, and the output must hold no
// final_pc= field.
TEST(RunnerWindowless, NoDisplayEndsTheStartWithTheReason) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("test_card");
  const std::vector<uint8_t> bytes = read_bytes(rom);
  const test_support::ProgramRun run = test_support::run_program(
      {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", sha1_hex(sha1(bytes.data(), bytes.size())), "--no-bios",
       "--window", "--frames", "5"},
      {"DISPLAY=", "SDL_VIDEODRIVER=x11"}, folder.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("host_window: SDL_InitSubSystem(VIDEO) failed: "), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("final_pc="), std::string::npos);
}

}  // namespace
