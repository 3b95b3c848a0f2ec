// The release program started from a terminal, as a player starts it: its
// standard error is a pseudo-terminal (tests/support/pty_run.py), and what
// the run log keeps reaches that terminal too. Every refused start ends with
// status 1 and its reason there, the same line in last_run.log. Without a
// display it says so and stops; --help answers and starts nothing; relative
// paths of the command line are the starting folder's; a --bios the run
// does not use is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/launcher.h"
#include "runtime/run_config.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The main build's program knows a USA digest only when it was configured
// with a cartridge; CI's is not.
bool main_build_knows_the_usa_cartridge() {
  const std::string header = read_file(std::string(ASHGROVE_BINARY_DIR) + "/generated/release/release_digests.h");
  return header.find("#define ASHGROVE_ROM_SHA1_USA \"\"") == std::string::npos;
}

struct TerminalRun {
  int status = -1;
  std::string terminal;  // what reached the terminal
  std::string log;       // the data folder's last_run.log, empty when none
};

class TerminalPrograms : public ::testing::Test {
 protected:
  // A copy of `program` in a folder of its own (a hard link, same name): the
  // images it remembers (rom.cfg, bios.cfg beside it) are this copy's alone.
  std::string own_copy(const std::string& program) {
    const std::string folder = bin_.file(std::to_string(copies_++));
    fs::create_directory(folder);
    const std::string copy = folder + "/" + fs::path(program).filename().string();
    std::error_code ec;
    fs::create_hard_link(program, copy, ec);
    if (ec) fs::copy_file(program, copy);
    return copy;
  }

  // Runs the program with the data folder `data_`, standard error on a
  // terminal, in `work` (the scratch folder when empty), without a display.
  TerminalRun run(const std::string& program, std::vector<std::string> args, std::vector<std::string> env = {},
                  std::string work = {}) {
    if (work.empty()) work = scratch_.path();
    std::vector<std::string> argv = {ASHGROVE_PYTHON, std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/pty_run.py",
                                     tools_.file("terminal.txt"), "60", program, "--data-dir", data_};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("SDL_AUDIODRIVER=dummy");
    const test_support::ProgramRun r = test_support::run_program(argv, env, work);
    TerminalRun t;
    t.status = r.exit_code;
    t.terminal = read_file(tools_.file("terminal.txt"));
    t.log = read_file(data_ + "/logs/last_run.log");
    return t;
  }

  TempFolder bin_, tools_, scratch_, folder_;
  const std::string data_ = folder_.file("data");
  int copies_ = 0;
};

// Each refusal ends the start with status 1; its line is on the terminal and
// in the log (was: the log alone, the terminal saw only the player-mode line).
// Nothing said before it contradicts it: no "proceeding anyway" for an image
// the start then refuses, no note on the save of a cartridge that never runs
// (was: both, before the mismatch and the folder's refusals), and a --rom
// that cannot be used, with no chooser to offer another, is refused in one
// line (was: its reason, then a cancelled chooser's).
TEST_F(TerminalPrograms, EveryRefusedStartTellsTheTerminalWhatTheLogKeeps) {
  const std::string cartridge = CARTRIDGE_IMAGE;
  const std::string other = test_support::rom_path("smoke");
  const std::string missing = scratch_.file("missing.gba");
  const std::string folder = scratch_.file("folder.gba");
  fs::create_directory(folder);
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string reason;  // a whole line
    bool logged = true;  // false: refused before the run log opens (terminal only)
  };
  std::vector<Case> cases = {
      {"wrong digest", own_copy(CARTRIDGE_PROGRAM), {"--rom", other},
       "[quillon:runtime] ROM SHA-1 mismatch: got " + test_support::file_sha1_hex(other) + " expected " +
           test_support::file_sha1_hex(cartridge)},
      {"a bad value", own_copy(CARTRIDGE_PROGRAM), {"--rom", cartridge, "--scale", "abc"},
       "[quillon:runtime] invalid --scale value"},
      {"an unknown option", own_copy(CARTRIDGE_PROGRAM), {"--rom", cartridge, "--foo"},
       "[quillon:runtime] unknown argument --foo"},
      {"an unknown option on a bare start, before any setup screen", own_copy(ASHGROVE_PROGRAM), {"--foo"},
       "[quillon:runtime] unknown argument --foo", false},
      {"a missing --rom", own_copy(CARTRIDGE_PROGRAM), {"--rom", missing},
       "[quillon:runtime] ROM resolution failed: Orvanne: The Ashgrove: not using " + missing + ": no such file"},
      {"a folder as --rom", own_copy(CARTRIDGE_PROGRAM), {"--rom", folder},
       "[quillon:runtime] ROM resolution failed: Orvanne: The Ashgrove: not using " + folder +
           ": not a regular file"},
      {"a malformed digest", own_copy(CARTRIDGE_PROGRAM), {"--rom", cartridge, "--rom-sha1", "xyz"},
       "[quillon:runtime] invalid --rom-sha1 value"},
      {"a scale below 1", own_copy(CARTRIDGE_PROGRAM), {"--rom", cartridge, "--scale", "0"},
       "[quillon:runtime] invalid --scale value"},
      {"a negative frame count", own_copy(CARTRIDGE_PROGRAM), {"--rom", cartridge, "--frames", "-5"},
       "[quillon:runtime] invalid --frames value"},
  };
  if (!main_build_knows_the_usa_cartridge()) {
    cases.push_back({"no digest", own_copy(ASHGROVE_PROGRAM), {"--rom", cartridge},
                     "[quillon:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must set "
                     "[rom].sha1)"});
    cases.push_back({"no digest, how to get one", own_copy(ASHGROVE_PROGRAM), {"--rom", cartridge},
                     "[quillon:runtime] this program was built without the game's cartridge; build it from yours: "
                     "ASHGROVE_ROM_USA=/path/to/cartridge.gba scripts/run.sh"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    const TerminalRun r = run(c.program, c.args);
    EXPECT_EQ(r.status, 1) << r.terminal;
    EXPECT_NE(r.terminal.find("\n" + c.reason + "\n"), std::string::npos) << r.terminal;
    EXPECT_NE(r.terminal.find("desktop: player mode, files in " + data_ + "\n"), std::string::npos) << r.terminal;
    for (const char* contradiction :
         {"proceeding anyway", "hash mismatch", "is not the game's cartridge", "no file selected"})
      EXPECT_EQ(r.terminal.find(contradiction), std::string::npos) << r.terminal;
    if (!c.logged) continue;
    EXPECT_NE(r.log.find("\n" + c.reason + "\n"), std::string::npos) << r.log;
    EXPECT_TRUE(r.log.starts_with("Ashgrove Recomp 1.3.1 (Linux), started ")) << r.log;
  }
}

// The launcher's --no-bios comes before the player's arguments when no BIOS
// is installed, so a --bios among them is not used: one line says so and
// why, and the game runs.
TEST_F(TerminalPrograms, ABiosTheRunDoesNotUseIsNamed) {
  const std::string bios = scratch_.file("mine.bin");
  std::ofstream(bios, std::ios::binary) << std::string(16384, 'B');
  const TerminalRun r = run(own_copy(CARTRIDGE_PROGRAM), {"--rom", CARTRIDGE_IMAGE, "--bios", bios, "--frames", "3"},
                            {"DISPLAY=", "SDL_VIDEODRIVER=offscreen"});
  EXPECT_EQ(r.status, 0) << r.terminal;
  const std::string line = "desktop: --bios " + bios +
                           " is not used: no GBA BIOS is installed in the data folder, so the run uses the built-in "
                           "replacement (the setup screen installs one)\n";
  EXPECT_NE(r.terminal.find(line), std::string::npos) << r.terminal;
  EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
  EXPECT_NE(r.terminal.find("frames_presented=3"), std::string::npos) << r.terminal;
}

// Without a display SDL would open its off-screen driver's window, which
// nobody sees, and wait there for ever: the setup screen and the game's
// window both stop at once instead (the test's own time limit is far above).
TEST_F(TerminalPrograms, WithoutADisplayTheProgramSaysSoAndStops) {
  const std::vector<std::string> no_display = {"DISPLAY=", "WAYLAND_DISPLAY="};
  const TerminalRun setup = run(own_copy(ASHGROVE_PROGRAM), {}, no_display);
  EXPECT_EQ(setup.status, 1) << setup.terminal;
  EXPECT_NE(setup.terminal.find("\nno display: only SDL's \"offscreen\" video driver started"), std::string::npos)
      << setup.terminal;
  EXPECT_NE(setup.terminal.find("; the setup screen needs one"), std::string::npos) << setup.terminal;

  fs::remove_all(data_);
  const TerminalRun game = run(own_copy(CARTRIDGE_PROGRAM), {"--rom", CARTRIDGE_IMAGE}, no_display);
  EXPECT_EQ(game.status, 1) << game.terminal;
  const std::string line = "no display: only SDL's \"offscreen\" video driver started, which shows nothing "
                           "(DISPLAY is not set, WAYLAND_DISPLAY not set); the game's window needs one "
                           "(--no-window runs without)\n";
  EXPECT_NE(game.terminal.find(line), std::string::npos) << game.terminal;
  EXPECT_NE(game.log.find(line), std::string::npos) << game.log;

  // Asked for, the off-screen driver is a choice, not a missing display.
  fs::remove_all(data_);
  const TerminalRun asked = run(own_copy(CARTRIDGE_PROGRAM), {"--rom", CARTRIDGE_IMAGE, "--frames", "3"},
                                {"DISPLAY=", "SDL_VIDEODRIVER=offscreen"});
  EXPECT_EQ(asked.status, 0) << asked.terminal;
  EXPECT_EQ(asked.terminal.find("no display"), std::string::npos) << asked.terminal;
}

// --help lists what the launcher and run_config accept, one line each, and
// starts nothing: no data folder, no window, no run log.
TEST_F(TerminalPrograms, HelpListsEveryOptionAndStartsNothing) {
  std::set<std::string> accepted;
  for (const RunOptionInfo& o : run_option_table()) accepted.insert(o.name);
  for (const RunOptionInfo& o : launcher_option_table()) accepted.insert(o.name);
  for (const char* ask : {"--help", "-h"}) {
    SCOPED_TRACE(ask);
    const test_support::ProgramRun r =
        test_support::run_program({ASHGROVE_PROGRAM, "--frames", "5", ask}, {"ZAN_DATA_DIR=" + data_}, scratch_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with(std::string("Usage: ") + ASHGROVE_PROGRAM + " [options] [game.toml]\n")) << r.out;
    std::set<std::string> listed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("  -")) continue;
      std::string name = line.substr(2, line.find(' ', 2) - 2);
      if (const size_t attached = name.find('='); attached != std::string::npos) name.resize(attached + 1);
      EXPECT_TRUE(listed.insert(name).second) << name << " listed twice";
    }
    EXPECT_EQ(listed, accepted);
    EXPECT_FALSE(fs::exists(data_)) << "nothing started";
  }
}

// The run works in the logs folder, but the player's relative paths are
// the starting folder's (was: the logs folder's).
TEST_F(TerminalPrograms, RelativePathsAreTheStartingFolders) {
  fs::copy_file(CARTRIDGE_IMAGE, scratch_.file("mine.gba"));
  const TerminalRun r =
      run(own_copy(CARTRIDGE_PROGRAM), {"--rom", "mine.gba", "--no-window", "--dump-png", "rel.png"});
  EXPECT_EQ(r.status, 0) << r.terminal;
  EXPECT_TRUE(fs::is_regular_file(scratch_.file("rel.png"))) << r.terminal;
  EXPECT_FALSE(fs::exists(data_ + "/logs/rel.png"));
}

}  // namespace
