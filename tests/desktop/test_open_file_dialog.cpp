// The setup's open-file dialog on a stand-in chooser, on a virtual X display
// (the test program runs under Xvfb).
#include "desktop/open_file_dialog.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/chooser_fixture.h"
#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using env_test::ScopedEnv;
using Arguments = std::vector<std::string>;

// Drives open_file_dialog against a fake chooser program and checks both ends of the exchange: the
// arguments the chooser was started with, and the path or refusal that reaches the caller. A test
// first sets the fake's next answer with choose() or cancel(), then opens the dialog, then reads
// the recorded command lines from runs(). A refusal shows as a false result with the caller's
// string left as it was.
class OpenFileDialog : public ::testing::Test {
 protected:
  OpenFileDialog() : path_("PATH", chooser_.folder().c_str()) {}

  // Must stay declared before path_: members are built in declaration order, and the constructor
  // reads chooser_.folder() to set PATH.
  setup_test::FakeChooser chooser_;
  ScopedEnv path_;
  TempFolder files_;
};

bool contains(const Arguments& arguments, const std::string& text) {
  return std::find(arguments.begin(), arguments.end(), text) != arguments.end();
}

TEST_F(OpenFileDialog, FilterAndTitleByKind) {
  const std::string rom_filter = "--file-filter=Game Boy Advance ROM (*.gba) | *.gba *.GBA";
  const struct {
    // Kinds 0 to 2 are the known ones; other numbers fall back to the ROM filter. 4000000000
    // doesn't fit a signed 32-bit int, so it would expose a kind that turned negative on the way.
    unsigned kind;
    std::string filter;
  } cases[] = {
      {0, rom_filter},
      {1, "--file-filter=GBA BIOS (*.bin) | *.bin *.BIN"},
      {2, "--file-filter=Mods (*.ips, *.ups, *.bps) | *.ips *.ups *.bps *.IPS *.UPS *.BPS"},
      {3, rom_filter},
      {4000000000u, rom_filter},
  };
  const std::string file = files_.write_text("game.gba", "x");
  chooser_.choose(file);
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(open_file_dialog(nullptr, c.kind, "Select the game's ROM (Orvanne: The Ashgrove, USA)", out));
    EXPECT_EQ(out, file);
    // The whole title is one argument; a null window attaches the chooser
    // to nothing.
    EXPECT_EQ(chooser_.runs().back(),
              (Arguments{"--file-selection", "--title=Select the game's ROM (Orvanne: The Ashgrove, USA)", c.filter,
                         "--file-filter=All files | *"}))
        << "kind " << c.kind;
  }
}

TEST_F(OpenFileDialog, AttachedToTheSetupWindow) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // The process id keeps the title unique on the display, so the search below can't match another
  // window.
  const std::string title = "Dialog owner " + std::to_string(::getpid());
  SDL_Window* window = SDL_CreateWindow(title.c_str(), 0, 0, 200, 100, SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  // The X server's own answer for the window id, not SDL's.
  std::string found;
  int status = -1;
  // xdotool needs its full path because the fixture has pointed PATH at the fake chooser's folder.
  ASSERT_TRUE(platform::run_process_capture({"/usr/bin/xdotool", "search", "--name", "^" + title + "$"}, &found,
                                            &status, nullptr));
  while (!found.empty() && found.back() == '\n') found.pop_back();
  ASSERT_FALSE(found.empty());

  chooser_.cancel();
  std::string out = "kept";
  EXPECT_FALSE(open_file_dialog(window, 1, "Select the GBA BIOS", out));
  EXPECT_EQ(out, "kept");
  const Arguments run = chooser_.runs().back();
  EXPECT_TRUE(contains(run, "--attach=" + found)) << testing::PrintToString(run);
  EXPECT_TRUE(contains(run, "--modal"));
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(OpenFileDialog, ChosenPathComesBackAsItsBytes) {
  // "Orvanne – Ashgrove (ä).gba" in UTF-8.
  const std::string name = "Orvanne \xE2\x80\x93 Ashgrove (\xC3\xA4).gba";
  const std::string file = files_.write_text(name, "x");
  chooser_.choose(file);
  std::string out;
  ASSERT_TRUE(open_file_dialog(nullptr, 0, "t", out));
  EXPECT_EQ(out, file);
  // Compared with the literal as well: had write_text changed the name, the check against its
  // result would still pass.
  EXPECT_EQ(out.substr(out.size() - name.size()), name);
}

TEST_F(OpenFileDialog, AnswersThatNameNoFileAreRefused) {
  std::string out = "kept";
  chooser_.cancel();
  EXPECT_FALSE(open_file_dialog(nullptr, 0, "t", out));
  chooser_.choose(files_.file("missing.gba"));
  EXPECT_FALSE(open_file_dialog(nullptr, 0, "t", out));
  std::filesystem::create_directory(files_.file("folder.gba"));
  chooser_.choose(files_.file("folder.gba"));
  EXPECT_FALSE(open_file_dialog(nullptr, 0, "t", out));
  EXPECT_EQ(out, "kept");
  // The chooser ran for each refusal, so the three came from its answers and not from a failure to
  // start it.
  EXPECT_EQ(chooser_.runs().size(), 3u);

  // A long but valid path (the system takes 4,095 bytes) is still taken.
  const std::string file = files_.write_text("long.gba", "x");
  // Each "/." adds two bytes and still names the same folder. The loop leaves room for the 9 bytes
  // of "/long.gba" and stops at 4084 or 4085, for a final length of 4093 or 4094.
  std::string padded = files_.path();
  while (padded.size() + 2 + 9 < 4095) padded += "/.";
  padded += "/long.gba";
  ASSERT_LE(padded.size(), 4095u);
  chooser_.choose(padded);
  ASSERT_TRUE(open_file_dialog(nullptr, 0, "t", out));
  EXPECT_EQ(out, padded);
}

TEST_F(OpenFileDialog, WithoutAChooserOneLineAndNoFile) {
  TempFolder empty;
  // Overrides the fixture's PATH with an empty folder; as a local it is undone before path_ is.
  ScopedEnv no_choosers("PATH", empty.path().c_str());
  std::string out = "kept";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(open_file_dialog(nullptr, 0, "t", out));
  EXPECT_FALSE(open_file_dialog(nullptr, 2, "t", out));
  // Two failed calls, of different kinds, give the notice once.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "setup: no file dialog (zenity or kdialog); drop the file onto the window\n");
  EXPECT_EQ(out, "kept");
}

}  // namespace
