// From the player's cartridge to the game, on a virtual display: the USA
// program built from a cartridge (here halt_each_frame.gba, the build's
// cartridge_program) opens the setup screen in a fresh data folder; its ROM
// card takes that cartridge from the file chooser (a stand-in zenity) and
// copies it to vardun.gba, Play starts the game, and the next bare start
// goes straight to the game; another image is the wrong file. A build made
// without a cartridge refuses the same file and says how to build one.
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

#include "desktop/chooser_fixture.h"
#include "runtime/env.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class CartridgePrograms : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(env_text("DISPLAY")) << "runs on a virtual display"; }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      test_support::finish_program(pid_, work_.path());
    }
  }

  std::vector<std::string> env() const {
    std::vector<std::string> e = {"PATH=" + chooser_.folder() + ":/usr/bin:/bin", "SDL_RENDER_DRIVER=software",
                                  "SDL_AUDIODRIVER=dummy"};
    for (const char* keep : {"DISPLAY", "XAUTHORITY"})
      if (const char* v = env_text(keep)) e.push_back(std::string(keep) + "=" + v);
    return e;
  }
  bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "20", "/usr/bin/xdotool"});
    return test_support::run_program(args, env(), tools_.path()).exit_code == 0;
  }
  void tap(const char* key) {
    ASSERT_TRUE(xdotool({"keydown", key})) << key;
    wait_ms(100);
    ASSERT_TRUE(xdotool({"keyup", key})) << key;
    wait_ms(150);
  }
  // What the program wrote before its run log took over standard error.
  std::string early_output() const { return read_file(work_.file(".stderr")); }

  // Starts `program` bare (but for --frames, which passes to the game) and
  // gives its setup window the keyboard.
  void start_setup(const std::string& program) {
    pid_ = test_support::start_program({program, "--data-dir", data_, "--frames", "30"}, env(), work_.path());
    ASSERT_GT(pid_, 0);
    // A loaded machine may take a while to show it; the program's end ends the wait.
    std::string window;
    for (int i = 0; i < 600 && window.empty() && early_output().find("desktop: the setup screen") == std::string::npos;
         ++i) {
      const ProgramRun search = test_support::run_program(
          {"/usr/bin/xdotool", "search", "--name", "^Ashgrove Recomp$"}, env(), tools_.path());
      window = search.out.substr(0, search.out.find('\n'));
      if (window.empty()) wait_ms(100);
    }
    ASSERT_FALSE(window.empty()) << "the setup window\n" << early_output();
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window}));
    wait_ms(300);
  }
  ProgramRun finish() {
    const ProgramRun r = test_support::finish_program(pid_, work_.path());
    pid_ = -1;
    return r;
  }

  setup_test::FakeChooser chooser_;
  TempFolder work_, tools_, folder_;
  const std::string data_ = folder_.file("data");
  int pid_ = -1;
};

TEST_F(CartridgePrograms, TheSetupTakesTheCartridgeTheBuildWasMadeFromAndPlayStartsIt) {
  chooser_.choose(CARTRIDGE_IMAGE);
  start_setup(CARTRIDGE_PROGRAM);
  tap("Return");  // the ROM card has the focus: pick a file
  for (int i = 0; i < 100 && !fs::exists(data_ + "/vardun.gba"); ++i) wait_ms(100);
  ASSERT_TRUE(fs::exists(data_ + "/vardun.gba")) << early_output();
  EXPECT_EQ(read_file(data_ + "/vardun.gba"), read_file(CARTRIDGE_IMAGE));
  tap("Right");  // the BIOS card
  tap("Down");   // Play
  tap("Return");
  const ProgramRun played = finish();
  EXPECT_EQ(played.exit_code, 0) << played.err;
  EXPECT_EQ(read_file(data_ + "/game.cfg"), "usa\n");
  EXPECT_NE(played.err.find("host_window: open"), std::string::npos) << played.err;
  EXPECT_EQ(played.err.find("setup: "), std::string::npos) << "no refusal: " << played.err;

  // The next bare start needs no setup (it would wait for the player): the
  // game runs its 30 frames and the program ends by itself.
  const ProgramRun again = test_support::run_program({CARTRIDGE_PROGRAM, "--data-dir", data_, "--frames", "30"},
                                                     env(), work_.path());
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.err.find("host_window: open"), std::string::npos) << again.err;
  EXPECT_EQ(chooser_.runs().size(), 1u) << "the chooser was opened once, in the first start";
}

// Built from the cartridge, the program knows its release's digest: another
// image (one of our own programs) is the wrong file, not a reason to build
// again. This program stands alone, so the one-program text.
TEST_F(CartridgePrograms, ABuildMadeFromTheCartridgeRefusesAnotherImageAsTheWrongFile) {
  chooser_.choose(test_support::rom_path("smoke"));
  start_setup(CARTRIDGE_PROGRAM);
  tap("Return");
  const std::string refusal = "setup: Wrong file: not this game's ROM (the USA version is needed).\n";
  for (int i = 0; i < 100 && early_output().find(refusal) == std::string::npos; ++i) wait_ms(100);
  kill(pid_, SIGTERM);
  const ProgramRun r = finish();
  EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("made without"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(data_ + "/vardun.gba"));
  EXPECT_EQ(chooser_.runs().size(), 1u);
}

TEST_F(CartridgePrograms, ABuildMadeWithoutTheCartridgeRefusesItAndSaysHowToBuildOne) {
  const std::string header = read_file(std::string(ASHGROVE_BINARY_DIR) + "/generated/release/release_digests.h");
  if (header.find("#define ASHGROVE_ROM_SHA1_USA \"\"") == std::string::npos)
    GTEST_SKIP() << "this build was configured with a USA cartridge";
  chooser_.choose(CARTRIDGE_IMAGE);
  start_setup(ASHGROVE_PROGRAM);
  tap("Return");
  // Both programs are at hand in the build folder: the text names the release.
  const std::string refusal =
      "setup: This build was made without the game's cartridge (the USA version), so it cannot recognise yours. "
      "Build it from your cartridge: ASHGROVE_ROM_USA=/path/to/cartridge.gba scripts/run.sh\n";
  for (int i = 0; i < 100 && early_output().find(refusal) == std::string::npos; ++i) wait_ms(100);
  kill(pid_, SIGTERM);
  const ProgramRun r = finish();
  EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_FALSE(fs::exists(data_ + "/vardun.gba"));
  EXPECT_EQ(chooser_.runs().size(), 1u);
}

}  // namespace
