// The release program in a window under the test's own X server, played
// with real X input (xdotool) on the keypad-squares program
// (tests/roms/key_squares.s, which lights square i while keypad bit i is
// held): a held key reaches the guest within two frames (frame dumps, the
// input record, the window's pixels), a binding file beside the program
// moves a button, Tab fast-forwards four frames a present, F toggles the
// frame rate in the title, and Escape and SIGTERM end the run the normal
// way with the save flushed. On the keypad-and-counters program
// (tests/roms/keypad_frames.s, whose picture shows its frame count): Shift+F1
// saves a slot beside the cartridge image and F1 loads it, and the rewind
// key steps back, each going on to the pictures first shown after that frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <stb/stb_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/sha1.h"
#include "runtime/env.h"
#include "support/booted_run.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/xwd_picture.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;

constexpr uint16_t kNoKeys = 0x3FF;
constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0x424242;  // 0x7FFF and 0x2108 as RGB

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The picture key_squares.s draws for a keypad value: RGB24, 240 x 160.
std::vector<uint8_t> squares_for(uint16_t keys) {
  std::vector<uint8_t> rgb(240 * 160 * 3, 0);
  for (int i = 0; i < 10; ++i) {
    const uint8_t level = (keys >> i) & 1 ? 0x42 : 0xFF;
    for (int y = 72; y < 88; ++y)
      for (int x = 4 + 24 * i; x < 20 + 24 * i; ++x)
        for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * 240 + x) * 3 + c] = level;
  }
  return rgb;
}

// A frame dump (f_NNNNNN.png) decoded; empty when it cannot be read.
std::vector<uint8_t> load_png(const std::string& path) {
  int w = 0, h = 0, n = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!pixels) return {};
  std::vector<uint8_t> rgb(pixels, pixels + static_cast<size_t>(w) * h * 3);
  stbi_image_free(pixels);
  if (w != 240 || h != 160) return {};
  return rgb;
}

// The input record's changes: frame -> keys.
std::map<uint64_t, uint16_t> read_record(const std::string& path) {
  std::map<uint64_t, uint16_t> changes;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    unsigned long long frame = 0;
    unsigned keys = 0;
    if (line[0] != '#' && std::sscanf(line.c_str(), "%llu,0x%x", &frame, &keys) == 2)
      changes[frame] = static_cast<uint16_t>(keys);
  }
  return changes;
}

class RunnerKeys : public ::testing::Test {
 protected:
  void SetUp() override { use_program(test_support::rom_path("key_squares")); }
  void use_program(const std::string& rom) {
    rom_ = rom;
    const std::vector<uint8_t> bytes = read_bytes(rom_);
    digest_ = sha1_hex(sha1(bytes.data(), bytes.size()));
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      test_support::finish_program(pid_, folder_.path());
    }
  }

  // The X server of the test, and a UTF-8 character locale: the title's
  // dash reaches the window's name only through one.
  std::vector<std::string> display_env(std::vector<std::string> extra = {}) const {
    for (const char* keep : {"DISPLAY", "XAUTHORITY"})
      if (const char* v = env_text(keep)) extra.push_back(std::string(keep) + "=" + v);
    extra.push_back("LANG=C.UTF-8");
    return extra;
  }
  // Starts the program windowed, without a frame limit, and waits until it
  // has polled its input once and its window has the focus.
  void start(std::vector<std::string> extra_env, std::vector<std::string> extra_args = {},
             std::string program = ASHGROVE_PROGRAM) {
    std::vector<std::string> args = {program,       "--rom",        rom_,      "--rom-sha1", digest_, "--no-bios",
                                     "--window",    "--save-path", folder_.file("game.sav")};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    extra_env.push_back("SDL_RENDER_DRIVER=software");
    // Without a data folder a saved state makes the menu's hold folder in
    // the temporary folder: the test's, so that it goes with it.
    extra_env.push_back("TMPDIR=" + folder_.path());
    pid_ = test_support::start_program(args, display_env(extra_env), folder_.path());
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 300 && stderr_so_far().find("input: gamecontroller=") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(stderr_so_far().find("input: gamecontroller="), std::string::npos) << stderr_so_far();
    // (xdotool's name search misses a UTF-8 name; the class is the program's.)
    for (int i = 0; i < 100 && window_id_.empty(); ++i) {
      const ProgramRun search = x_tool({"/usr/bin/xdotool", "search", "--classname", "AshgroveRecomp"});
      window_id_ = search.out.substr(0, search.out.find('\n'));
      if (window_id_.empty()) wait_ms(50);
    }
    ASSERT_FALSE(window_id_.empty());
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window_id_}));
  }
  ProgramRun finish() {
    const ProgramRun r = test_support::finish_program(pid_, folder_.path());
    pid_ = -1;
    return r;
  }
  // A run with a data folder writes both streams into its run log.
  std::string run_log() const {
    std::ifstream in(folder_.path() + "/ashgrove-recomp/logs/last_run.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string stderr_so_far() const {
    std::ifstream in(folder_.path() + "/.stderr");
    return std::string(std::istreambuf_iterator<char>(in), {}) + run_log();
  }
  std::string stdout_so_far() const {
    std::ifstream in(folder_.path() + "/.stdout");
    return std::string(std::istreambuf_iterator<char>(in), {}) + run_log();
  }
  // Waits up to 10 s for a text in the program's standard output or error.
  bool wait_for(const std::string& text, bool in_stdout) const {
    for (int i = 0; i < 500; ++i) {
      if ((in_stdout ? stdout_so_far() : stderr_so_far()).find(text) != std::string::npos) return true;
      wait_ms(20);
    }
    return false;
  }
  // Tools keep their output in a folder of their own: the program's is
  // being written in the test's.
  ProgramRun x_tool(const std::vector<std::string>& args) {
    return test_support::run_program(args, display_env(), tools_.path());
  }
  bool xdotool(std::vector<std::string> args) {
    // A tool that waits for something that never comes ends the test, not the suite.
    args.insert(args.begin(), {"/usr/bin/timeout", "20", "/usr/bin/xdotool"});
    return x_tool(args).exit_code == 0;
  }
  static void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // The end of a run that ended the normal way: status 0, the end-of-run
  // lines, and the save file as the guest last wrote it (its frame count).
  void expect_normal_end(const ProgramRun& run) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("\nfinal_pc=0x[0-9a-f]{8} .* ppu_frames=([0-9]+) "
                                                         "frames_presented=([0-9]+)\n")))
        << run.out;
    EXPECT_NE(run.out.find("\npal_nonzero="), std::string::npos);
    const std::vector<uint8_t> save = read_bytes(folder_.file("game.sav"));
    ASSERT_EQ(save.size(), 32768u);
    const uint64_t saved = save[0] | save[1] << 8 | save[2] << 16 | static_cast<uint64_t>(save[3]) << 24;
    const uint64_t frames = std::stoull(m[1]);
    // The guest counts VBlank interrupts, one ahead of the frame counter
    // during a VBlank: the file holds one of the last frames, so the end
    // flushed it (the periodic flush runs every 60 frames).
    EXPECT_GT(saved + 3, frames);
    EXPECT_LE(saved, frames + 1);
  }

  TempFolder folder_, tools_;
  std::string rom_, digest_, window_id_;
  int pid_ = -1;
};

TEST_F(RunnerKeys, AHeldKeyLightsItsSquareWithinTwoFrames) {
  fs::create_directories(folder_.file("dumps"));
  start({"QUILLON_FRAMEDUMP_DIR=dumps", "QUILLON_FRAMEDUMP_COUNT=100000", "QUILLON_INPUT_RECORD=keys.txt"});
  wait_ms(300);
  ASSERT_TRUE(xdotool({"keydown", "x"}));
  wait_ms(500);
  const ProgramRun grab =
      x_tool({"/usr/bin/xwd", "-silent", "-id", window_id_, "-out", folder_.file("window.xwd")});
  ASSERT_TRUE(xdotool({"keyup", "x"}));
  wait_ms(300);
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  const ProgramRun run = finish();
  expect_normal_end(run);

  // The window itself, 3x: A's square white, B's grey, the rest black.
  ASSERT_EQ(grab.exit_code, 0) << grab.err;
  test_support::XwdPicture window;
  ASSERT_TRUE(test_support::read_xwd(folder_.file("window.xwd"), &window));
  ASSERT_EQ(window.width, 720);
  EXPECT_EQ(window.at(3 * 12, 3 * 80), kWhite);
  EXPECT_EQ(window.at(3 * 36, 3 * 80), kGrey);
  EXPECT_EQ(window.at(3 * 120, 3 * 20), 0u);

  // The record: released, A from frame F, released again from frame G.
  const std::map<uint64_t, uint16_t> changes = read_record(folder_.file("keys.txt"));
  ASSERT_EQ(changes.size(), 3u) << folder_.read_text("keys.txt");
  auto it = changes.begin();
  EXPECT_EQ(it->second, kNoKeys);
  const uint64_t pressed = (++it)->first;
  EXPECT_EQ(it->second, kNoKeys & ~1u);
  const uint64_t released = (++it)->first;
  EXPECT_EQ(it->second, kNoKeys);
  ASSERT_GT(released, pressed + 4);

  // Every frame the guest drew shows the keys the record says it was given,
  // at most two frames late.
  const std::vector<uint8_t> lit = squares_for(kNoKeys & ~1u), dark = squares_for(kNoKeys);
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(folder_.file("dumps"))) {
    const uint64_t frame = std::stoull(entry.path().stem().string().substr(2));
    const bool settled_lit = frame >= pressed + 2 && frame < released;
    const bool settled_dark = frame < pressed || frame >= released + 2;
    if (!settled_lit && !settled_dark) continue;
    if (frame < changes.begin()->first + 2) continue;  // the first picture may predate the first poll
    EXPECT_TRUE(load_png(entry.path().string()) == (settled_lit ? lit : dark)) << entry.path();
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

TEST_F(RunnerKeys, ABindingFileBesideTheProgramMovesAButton) {
  // A copy of the program, so that its own folder is the test's.
  const std::string program = folder_.file("AshgroveRecomp");
  fs::copy_file(ASHGROVE_PROGRAM, program);
  fs::permissions(program, fs::perms::owner_all);
  // W: a key the launcher's default map leaves free (its L is Q).
  folder_.write_text("keybinds.ini", "[player1]\na = W\n");
  start({"QUILLON_INPUT_RECORD=keys.txt"}, {}, program);
  wait_ms(200);
  ASSERT_TRUE(xdotool({"keydown", "x"}));
  wait_ms(300);
  ASSERT_TRUE(xdotool({"keyup", "x"}));
  ASSERT_TRUE(xdotool({"keydown", "w"}));
  wait_ms(300);
  ASSERT_TRUE(xdotool({"keyup", "w"}));
  wait_ms(200);
  kill(pid_, SIGTERM);
  const ProgramRun run = finish();
  expect_normal_end(run);
  std::vector<uint16_t> values;
  for (const auto& change : read_record(folder_.file("keys.txt"))) values.push_back(change.second);
  EXPECT_EQ(values, (std::vector<uint16_t>{kNoKeys, kNoKeys & ~1u, kNoKeys})) << "X did nothing, W pressed A";
}

TEST_F(RunnerKeys, HoldingTabRunsFourFramesAPresent) {
  start({"QUILLON_PRESENT_DUMP=d_%d.bmp", "QUILLON_PRESENT_DUMP_AT=1", "QUILLON_PRESENT_DUMP_COUNT=1000"},
        {"--scale", "1"});
  wait_ms(500);
  ASSERT_TRUE(xdotool({"keydown", "Tab"}));
  wait_ms(1000);
  ASSERT_TRUE(xdotool({"keyup", "Tab"}));
  wait_ms(500);
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  const ProgramRun run = finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;

  // The guest frame of consecutive presents: 1 apart, then 4 while Tab is
  // held, then 1 again.
  std::vector<uint64_t> frames;
  const std::regex line("\\[present-dump\\] present ([0-9]+) guest frame ([0-9]+) ");
  for (auto m = std::sregex_iterator(run.err.begin(), run.err.end(), line); m != std::sregex_iterator(); ++m)
    frames.push_back(std::stoull((*m)[2]));
  ASSERT_GT(frames.size(), 40u) << run.err.substr(0, 2000);
  std::vector<uint64_t> steps;
  for (size_t i = 1; i < frames.size(); ++i) steps.push_back(frames[i] - frames[i - 1]);
  size_t first_four = 0;
  while (first_four < steps.size() && steps[first_four] != 4) ++first_four;
  ASSERT_LT(first_four, steps.size()) << "no present four frames on";
  size_t fours = 0;
  while (first_four + fours < steps.size() && steps[first_four + fours] == 4) ++fours;
  EXPECT_GE(fours, 20u) << "a second of Tab at 60 presents a second";
  for (size_t i = 1; i + 1 < first_four; ++i) EXPECT_EQ(steps[i], 1u) << "present " << i;
  for (size_t i = first_four + fours + 1; i < steps.size(); ++i) EXPECT_EQ(steps[i], 1u) << "present " << i;
}

TEST_F(RunnerKeys, FTogglesTheFrameRateInTheTitle) {
  start({});
  const auto title = [&] {
    const ProgramRun r = x_tool({"/usr/bin/timeout", "20", "/usr/bin/xdotool", "getwindowname", window_id_});
    return r.out.substr(0, r.out.find('\n'));
  };
  std::string before;
  for (int i = 0; i < 50 && before.find(" fps") == std::string::npos; ++i) {
    wait_ms(100);
    before = title();
  }
  EXPECT_TRUE(std::regex_match(before, std::regex("Orvanne.* \xE2\x80\x94 [0-9]+\\.[0-9] fps"))) << before;
  ASSERT_TRUE(xdotool({"key", "f"}));
  wait_ms(300);
  const std::string plain = title();
  EXPECT_EQ(plain, before.substr(0, before.find(" \xE2\x80\x94 ")));
  wait_ms(800);
  EXPECT_EQ(title(), plain) << "stays plain";
  ASSERT_TRUE(xdotool({"key", "f"}));
  std::string again;
  for (int i = 0; i < 30 && again.find(" fps") == std::string::npos; ++i) {
    wait_ms(100);
    again = title();
  }
  EXPECT_NE(again.find(" fps"), std::string::npos) << again;
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  expect_normal_end(finish());
}

TEST_F(RunnerKeys, SigtermEndsTheRunTheNormalWay) {
  start({});
  wait_ms(500);
  kill(pid_, SIGTERM);
  expect_normal_end(finish());
}

// One present dump: the guest frame presented and its file.
struct Present {
  uint64_t frame;
  std::string path;
};
std::vector<Present> presents_of(const std::string& err) {
  std::vector<Present> out;
  const std::regex line("\\[present-dump\\] present [0-9]+ guest frame ([0-9]+) [0-9]+x[0-9]+ -> ([^\n]+)\n");
  for (auto m = std::sregex_iterator(err.begin(), err.end(), line); m != std::sregex_iterator(); ++m)
    out.push_back({std::stoull((*m)[1]), (*m)[2]});
  // A dump is written before its present records its frame: each line names
  // the frame of the present before it.
  for (size_t i = 0; i + 1 < out.size(); ++i) out[i].frame = out[i + 1].frame;
  if (!out.empty()) out.pop_back();
  return out;
}

// Where the presented guest frame went back: the index of the first present
// after each load.
std::vector<size_t> loads_in(const std::vector<Present>& presents) {
  std::vector<size_t> at;
  for (size_t i = 1; i < presents.size(); ++i)
    if (presents[i].frame < presents[i - 1].frame) at.push_back(i);
  return at;
}

// The presents from `from` on whose frames were shown before `before` too
// equal the first showing of that frame; returns how many were compared.
int expect_same_pictures(const std::vector<Present>& presents, size_t before, size_t from) {
  std::map<uint64_t, std::string> first;
  for (size_t i = 0; i < before; ++i) first.emplace(presents[i].frame, presents[i].path);
  int compared = 0;
  for (size_t i = from; i < presents.size(); ++i) {
    const auto it = first.find(presents[i].frame);
    if (it == first.end()) continue;
    EXPECT_TRUE(read_bytes(presents[i].path) == read_bytes(it->second))
        << "guest frame " << presents[i].frame << ": " << presents[i].path << " vs " << it->second;
    ++compared;
  }
  return compared;
}

// F5 saves the next numbered state with its picture and caption, F6 loads
// the newest.
TEST_F(RunnerKeys, F5SavesANumberedStateAndF6LoadsTheNewest) {
  use_program(test_support::rom_path("keypad_frames"));
  const std::string dir = folder_.path() + "/numbered";
  start({"ZAN_STATES_DIR=" + dir}, {"--scale", "1"});
  wait_ms(300);
  const std::string state = dir + "/0001.state";
  ASSERT_TRUE(xdotool({"key", "F5"}));
  ASSERT_TRUE(wait_for("states: saved " + state + " (+ .png, .txt)\n", false)) << stderr_so_far();
  EXPECT_TRUE(wait_for("states: save " + state + "\n", false));
  EXPECT_TRUE(wait_for("savestate_saved slot=1 path=\"" + state + "\"", true)) << stdout_so_far();
  wait_ms(500);
  ASSERT_TRUE(xdotool({"key", "F6"}));
  ASSERT_TRUE(wait_for("savestate_loaded slot=1 path=\"" + state + "\"", true)) << stdout_so_far();
  EXPECT_TRUE(wait_for("states: load " + state + "\n", false));
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  const ProgramRun run = finish();
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The picture is the 240 x 160 frame of the keypad program, whose
  // counter it shows; the caption holds the frame of the save.
  int w = 0, h = 0, n = 0;
  stbi_uc* pixels = stbi_load((dir + "/0001.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 160);
  size_t lit = 0;
  for (int i = 0; i < w * h * 3; ++i) lit += pixels[i] != 0;
  stbi_image_free(pixels);
  EXPECT_GT(lit, 0u);
  std::ifstream caption(dir + "/0001.txt");
  const std::string text((std::istreambuf_iterator<char>(caption)), {});
  EXPECT_TRUE(std::regex_search(text, std::regex("^level=\\d+\nname=.*\nmap=\\d+\ntime=.{19}\nframe=[1-9][0-9]*\n$")))
      << text;
  std::ifstream next(dir + "/next");
  const std::string next_text((std::istreambuf_iterator<char>(next)), {});
  EXPECT_EQ(next_text, "2\n");
}

TEST_F(RunnerKeys, ShiftF1SavesASlotAndF1LoadsIt) {
  // The cartridge image in the test's folder: the slot file goes beside it.
  const std::string rom = folder_.file("keypad_frames.gba");
  fs::copy_file(test_support::rom_path("keypad_frames"), rom);
  use_program(rom);
  start({"QUILLON_PRESENT_DUMP=" + folder_.file("p_%d.bmp"), "QUILLON_PRESENT_DUMP_AT=1",
         "QUILLON_PRESENT_DUMP_COUNT=100000"},
        {"--scale", "1"});
  wait_ms(300);
  const std::string slot = folder_.file("keypad_frames.state1");
  ASSERT_TRUE(xdotool({"key", "shift+F1"}));
  ASSERT_TRUE(wait_for("savestate_saved slot=1 path=\"" + slot + "\"\n", true)) << stdout_so_far();
  wait_ms(1200);
  ASSERT_TRUE(xdotool({"key", "F1"}));
  ASSERT_TRUE(wait_for("savestate_loaded slot=1 ", true)) << stdout_so_far() << stderr_so_far();
  wait_ms(1200);
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  const ProgramRun run = finish();
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      run.out, m, std::regex("savestate_loaded slot=1 path=\"" + slot + "\" pc=0x[0-9a-f]{8} frame=([0-9]+)\n")))
      << run.out;
  const uint64_t saved_frame = std::stoull(m[1]);
  const std::vector<Present> presents = presents_of(run.err);
  const std::vector<size_t> loads = loads_in(presents);
  ASSERT_EQ(loads.size(), 1u) << run.err.substr(0, 3000);
  // The frames after the load are the frames first shown after the save,
  // and their pictures show the restored frame count.
  EXPECT_GE(expect_same_pictures(presents, loads[0], loads[0]), 20);
  const test_support::KeypadPicture after = test_support::read_keypad_bmp(presents[loads[0]].path);
  EXPECT_GE(after.frames + 2, static_cast<int>(saved_frame));
  EXPECT_LE(after.frames, static_cast<int>(saved_frame) + 2);
  const test_support::KeypadPicture before = test_support::read_keypad_bmp(presents[loads[0] - 1].path);
  EXPECT_GE(before.frames, static_cast<int>(saved_frame) + 30) << "a second of frames went by before the load";

  // The slot file starts a headless run too.
  const ProgramRun headless = test_support::run_program(
      {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", digest_, "--no-bios", "--no-window", "--load-state", slot,
       "--frames", "10"},
      {}, tools_.path());
  EXPECT_EQ(headless.exit_code, 0) << headless.err;
  EXPECT_NE(headless.out.find("savestate_loaded path=\"" + slot + "\" pc=0x"), std::string::npos) << headless.out;
  EXPECT_NE(headless.out.find(" frame=" + std::to_string(saved_frame) + "\n"), std::string::npos) << headless.out;
}

TEST_F(RunnerKeys, TheRewindKeyStepsBackAtLeast60Frames) {
  use_program(test_support::rom_path("keypad_frames"));
  // The game layer keeps rewind off unless its setting is on.
  fs::create_directories(folder_.file("ashgrove-recomp"));
  folder_.write_text("ashgrove-recomp/enhancements.cfg", "rewind=1\nsettings_version=2\n");
  // The settings come from the data folder, which the launcher finds here.
  start({"QUILLON_PRESENT_DUMP=" + folder_.file("p_%d.bmp"), "QUILLON_PRESENT_DUMP_AT=1",
         "QUILLON_PRESENT_DUMP_COUNT=100000", "XDG_DATA_HOME=" + folder_.path()},
        {"--scale", "1"});
  wait_ms(3000);
  // The launcher's rewind key is the grave accent: one step on the press,
  // another every 500 ms held.
  ASSERT_TRUE(xdotool({"keydown", "grave"}));
  wait_ms(1300);
  ASSERT_TRUE(xdotool({"keyup", "grave"}));
  wait_ms(1500);
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  const ProgramRun run = finish();
  ASSERT_EQ(run.exit_code, 0) << run.err;

  std::vector<uint64_t> restored;
  const std::regex line("rewind_loaded frame=([0-9]+)\n");
  for (auto m = std::sregex_iterator(run.out.begin(), run.out.end(), line); m != std::sregex_iterator(); ++m)
    restored.push_back(std::stoull((*m)[1]));
  ASSERT_GE(restored.size(), 2u) << run.out;
  const std::vector<Present> presents = presents_of(run.err);
  const std::vector<size_t> loads = loads_in(presents);
  ASSERT_EQ(loads.size(), restored.size()) << run.out;
  for (size_t k = 0; k < restored.size(); ++k) {
    // Each restore goes at least 60 frames back from the frame last shown,
    // and the next present shows the restored frame's picture.
    EXPECT_LE(restored[k] + 60, presents[loads[k] - 1].frame) << k;
    EXPECT_LE(presents[loads[k]].frame, restored[k] + 2) << k;
    EXPECT_EQ(restored[k] % 15, 0u) << "a capture every 15 frames from frame 0";
  }
  // After the last rewind the pictures are those first shown at its frames.
  EXPECT_GE(expect_same_pictures(presents, loads[0], loads.back()), 20);
}

}  // namespace
