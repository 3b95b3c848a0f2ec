// The USA program in a window, under the test's own X server, over the
// OPTION guest program (menu_program_image.h), played with real X keys
// (xdotool) and read back from the window's own pixels (xwd): Start opens
// the menu on the game's OPTION command and the game stands still under it
// (its frame count the same a second apart) while the numbered states'
// hooks have the held moment written to the data folder's hold file; Right
// steps the first option, B closes the menu, and the game runs on showing
// the new option value. A setting saved while the menu is open has the held
// moment loaded back and four frames run from it, each time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "menu_program_image.h"
#include "runtime/env.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/xwd_picture.h"

namespace {

namespace fs = std::filesystem;
using namespace menu_program;
using test_support::ProgramRun;

constexpr uint32_t kGreen = 0x00FF00, kBlue = 0x0000FF, kRed = 0xFF0000, kGrey = 0x848484;  // as RGB

// What the guest shows, read from one window picture; -1 for a value whose
// cells are not all a one or a zero.
struct Shown {
  int frames = -1, option = -1, sound = -1;
  bool menu_over_the_game = false;  // the picture's middle is not the guest's black backdrop
};

class MenuProgramWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      test_support::finish_program(pid_, folder_.path());
    }
  }

  std::vector<std::string> display_env(std::vector<std::string> extra = {}) const {
    for (const char* keep : {"DISPLAY", "XAUTHORITY"})
      if (const char* v = env_text(keep)) extra.push_back(std::string(keep) + "=" + v);
    extra.push_back("LANG=C.UTF-8");
    return extra;
  }
  std::string data_folder() const { return folder_.path() + "/ashgrove-recomp"; }
  std::string log_so_far() const {
    std::ifstream in(data_folder() + "/logs/last_run.log");
    std::ifstream err(folder_.path() + "/.stderr");
    return std::string(std::istreambuf_iterator<char>(err), {}) + std::string(std::istreambuf_iterator<char>(in), {});
  }
  ProgramRun x_tool(const std::vector<std::string>& args) {
    return test_support::run_program(args, display_env(), tools_.path());
  }
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "20", "/usr/bin/xdotool"});
    return x_tool(args).exit_code == 0;
  }
  void tap(const char* key) {
    ASSERT_TRUE(xdotool({"keydown", key})) << key;
    wait_ms(150);
    ASSERT_TRUE(xdotool({"keyup", key})) << key;
    wait_ms(150);
  }
  static void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Starts the program windowed with a data folder, waits for its first
  // input poll and gives its window the focus.
  void start(const Image& rom) {
    const std::vector<std::string> args = {ASHGROVE_PROGRAM_UNDER_TEST, "--rom", rom.path, "--rom-sha1", rom.sha1,
                                           "--no-bios", "--window"};
    pid_ = test_support::start_program(
        args,
        display_env({"XDG_DATA_HOME=" + folder_.path(), "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy"}),
        folder_.path());
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 500 && log_so_far().find("input: gamecontroller=") == std::string::npos; ++i) wait_ms(20);
    ASSERT_NE(log_so_far().find("input: gamecontroller="), std::string::npos) << log_so_far();
    for (int i = 0; i < 100 && window_.empty(); ++i) {
      const ProgramRun search = x_tool({"/usr/bin/xdotool", "search", "--classname", "AshgroveRecomp"});
      window_ = search.out.substr(0, search.out.find('\n'));
      if (window_.empty()) wait_ms(50);
    }
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window_}));
  }

  // The window's pixels now, decoded as the guest program draws its cells
  // (the game picture fills the window at a whole scale).
  Shown shown() {
    Shown s;
    const std::string file = folder_.file("window.xwd");
    const ProgramRun grab = x_tool({"/usr/bin/xwd", "-silent", "-id", window_, "-out", file});
    test_support::XwdPicture w;
    if (grab.exit_code != 0 || !test_support::read_xwd(file, &w)) return s;
    const int scale = w.width / 240;
    if (scale < 1 || w.width != 240 * scale || w.height != 160 * scale) return s;
    const auto bits = [&](int column, int row, int count, uint32_t one) {
      int v = 0;
      for (int i = 0; i < count; ++i) {
        const uint32_t c = w.at((8 * column + 4) * scale, (8 * (row + i) + 4) * scale);
        if (c != one && c != kGrey) return -1;
        v = v << 1 | (c == one);
      }
      return v;
    };
    s.frames = bits(2, 2, 16, kGreen);
    s.option = bits(3, 2, 8, kBlue);
    s.sound = bits(3, 10, 8, kRed);
    s.menu_over_the_game = w.at(w.width / 2, w.height / 2) != 0;
    return s;
  }

  // What the window shows once it stays the same for half a second (at
  // most `seconds`): a loaded machine may take a while to run a frame.
  Shown settled(int seconds = 20) {
    Shown last = shown();
    for (int i = 0; i < seconds * 2; ++i) {
      wait_ms(500);
      const Shown now = shown();
      if (now.frames == last.frames && now.menu_over_the_game == last.menu_over_the_game) return now;
      last = now;
    }
    return last;
  }
  // Waits (at most ten seconds) until the file holds `text`.
  bool wait_for_text(const std::string& name, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (folder_.read_text(name).find(text) != std::string::npos) return true;
      wait_ms(50);
    }
    return false;
  }

  TempFolder folder_, tools_;
  std::string window_;
  int pid_ = -1;
};

TEST_F(MenuProgramWindow, StartHoldsTheGameUnderTheMenuAndBackLetsItRunWithTheSteppedOption) {
  const Image rom = write_image(folder_);
  const std::string hold_file = data_folder() + "/menu_hold_state.tmp";
  start(rom);
  wait_ms(500);
  const Shown playing = shown();
  ASSERT_GT(playing.frames, 0) << "the guest shows its frame count";
  EXPECT_EQ(playing.option, 0);
  EXPECT_FALSE(playing.menu_over_the_game);
  EXPECT_FALSE(fs::exists(hold_file));

  tap("Return");  // Start: the guest calls OPTION
  Shown opened;
  for (int i = 0; i < 50 && !opened.menu_over_the_game; ++i) {
    wait_ms(100);
    opened = shown();
  }
  ASSERT_TRUE(opened.menu_over_the_game) << "no menu over the game after Start";
  for (int i = 0; i < 100 && !fs::exists(hold_file); ++i) wait_ms(50);
  EXPECT_TRUE(fs::exists(hold_file)) << log_so_far();
  const Shown held = shown();
  wait_ms(1000);
  const Shown still = shown();
  EXPECT_GT(held.frames, playing.frames);
  EXPECT_EQ(still.frames, held.frames) << "the game ran under the open menu";
  EXPECT_EQ(still.sound, 173) << "the select sound played through the game's routine";
  EXPECT_EQ(still.option, 0);
  // The hold file is a save state of the held moment.
  const std::vector<uint8_t> state = read_bytes(hold_file);
  ASSERT_GE(state.size(), 4u);
  EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "GBAS");

  tap("Right");  // the first option: 0 -> 1
  tap("z");      // B: back from Game Options closes the menu
  Shown after;
  for (int i = 0; i < 50 && (after.option != 1 || after.menu_over_the_game); ++i) {
    wait_ms(100);
    after = shown();
  }
  EXPECT_FALSE(after.menu_over_the_game);
  EXPECT_EQ(after.option, 1) << "the stepped option reached the game";
  wait_ms(500);
  const Shown later = shown();
  EXPECT_GT(later.frames, still.frames + 10) << "the game runs on after the menu closed";
  EXPECT_EQ(later.option, 1);

  kill(pid_, SIGTERM);
  const ProgramRun run = test_support::finish_program(pid_, folder_.path());
  pid_ = -1;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::string log = run.err + log_so_far();
  EXPECT_NE(log.find("menu: game options written (mask 01)\n"), std::string::npos) << log;
}

TEST_F(MenuProgramWindow, EachSavedSettingRunsFourFramesFromTheHeldMoment) {
  const Image rom = write_image(folder_);
  const std::string hold_file = data_folder() + "/menu_hold_state.tmp";
  start(rom);
  wait_ms(500);
  tap("F10");
  for (int i = 0; i < 100 && !fs::exists(hold_file); ++i) wait_ms(50);
  ASSERT_TRUE(fs::exists(hold_file)) << log_so_far();
  const Shown held = settled();
  ASSERT_TRUE(held.menu_over_the_game);
  ASSERT_GT(held.frames, 0);
  // Top: Enhancements, then Audio, then Soft Tones (a setting the picture
  // does not show).
  for (const char* key : {"Down", "x", "Down", "Down", "Down", "x", "Down", "Down", "Down", "Down"}) tap(key);
  const Shown before = shown();
  EXPECT_EQ(before.frames, held.frames) << "moving in the menu runs no frame";

  tap("Right");
  EXPECT_TRUE(wait_for_text("ashgrove-recomp/enhancements.cfg", "soft_tones=1"));
  for (int i = 0; i < 200 && shown().frames == held.frames; ++i) wait_ms(50);
  const Shown first = settled();
  wait_ms(700);
  EXPECT_EQ(shown().frames, first.frames) << "held again after the window";
  EXPECT_EQ(first.frames, held.frames + 4) << "four frames from the held moment";

  // The second save starts again from the held moment, not from where the
  // first window left the game.
  tap("Right");
  EXPECT_TRUE(wait_for_text("ashgrove-recomp/enhancements.cfg", "soft_tones=0"));
  const Shown second = settled();
  EXPECT_EQ(second.frames, held.frames + 4);

  kill(pid_, SIGTERM);
  const ProgramRun run = test_support::finish_program(pid_, folder_.path());
  pid_ = -1;
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

}  // namespace
