// The release program loads the settings at start-up from the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

namespace fs = std::filesystem;

// Binary mode keeps line feeds as they are stored, which the exact "\n" checks below depend on. A
// file that can't be opened reads as an empty string, so a missing file shows up as a failed find.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SettingsProgram : public ::testing::Test {
 protected:
  // The folder has to exist before a test writes its settings file, because an ofstream does not
  // create directories.
  void SetUp() override { fs::create_directory(data_); }

  // The environment is taken by value so that the data home can be added to a private copy. It
  // points at the temporary folder, which makes cfg_ the file the program loads and saves.
  test_support::ProgramRun run(std::vector<std::string> env) {
    const std::string rom = test_support::rom_path("smoke");
    env.push_back("XDG_DATA_HOME=" + folder_.path());
    return test_support::run_program(
        {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--no-window", "--frames", "1"},
        env, folder_.path());
  }

  // Must stay declared before data_ and cfg_: members are initialised in declaration order and
  // both paths are built from it.
  TempFolder folder_;
  const std::string data_ = folder_.file("ashgrove-recomp");
  const std::string cfg_ = data_ + "/enhancements.cfg";
};

// A file written by 1.1 with its "Enhanced": no version line, no lifted props.
TEST_F(SettingsProgram, OldFileMigratesAtStartUp) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program starts.
  std::ofstream(cfg_) << "highlight=1\nweather_repeat=1\ndepth_of_field=1\nperspective=1\ntorchlight=1\n"
                         "unit_shadows=1\nlift_props=0\nlift_walls=0\nfast_loading=1\nwater=1\nplant_sway=1\n"
                         "bump_map=1\nspecial_effects=1\nfast_actions=1\nfast_walk=1\nquick_enemy=1\n"
                         "fast_attack=1\nown_rain=1\nwet_rain=1\nsmooth_boxes=1\nfast_spells=1\nsmooth_sky=1\n"
                         "own_snow=1\nsmooth_pacing=1\ndof_radius=1.5\nmusic_quality=2\nambient_occlusion=1\n"
                         "shadows=1\nwidth=384\nheight=216\n";
  const test_support::ProgramRun r = run({});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("settings: 1.1's Enhanced moved to today's (Lifted Props and Walls on)\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("settings: view=384x216 music_quality=2 highlight=1 screen2=1 weather=1 pad=0 dof=1 persp=1 "
                       "debug_mesh=0 auto_win=0\n"),
            std::string::npos)
      << r.err;
  // Headless: no display size, so the ladder is the 16:9 one by name.
  EXPECT_NE(r.err.find("settings: ratio 16:9 (the screen's; panel 0x0), view ladder (5): 240x160 284x160 320x180 "
                       "*384x216 480x270\n"),
            std::string::npos)
      << r.err;
  const std::string text = read_text(cfg_);
  // The file went in with 0 on both lines, so finding 1 here shows that the migration was saved
  // and not just logged.
  EXPECT_NE(text.find("\nlift_props=1\nlift_walls=1\n"), std::string::npos);
  // "settings_version=2\n" is 19 characters long. Without this check a shorter file would make the
  // unsigned subtraction below wrap and substr throw.
  ASSERT_GE(text.size(), 19u);
  EXPECT_EQ(text.substr(text.size() - 19), "settings_version=2\n");
}

// The shadows item starts from ZAN_SHADOWS as the process found it; a file
// without a "shadows" line keeps it and the migration writes it out.
TEST_F(SettingsProgram, ShadowsStartFromTheEnvironment) {
  const struct {
    const char* value;
    const char* saved;
  } cases[] = {{"ZAN_SHADOWS=3", "\nshadows=1\n"}, {"ZAN_SHADOWS=0", "\nshadows=0\n"},
               {"ZAN_SHADOWS=on", "\nshadows=0\n"}, {nullptr, "\nshadows=0\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    // Opening the file truncates it. Otherwise the "shadows" line saved by the previous case would
    // still be there and the environment would no longer decide.
    std::ofstream(cfg_) << "water=0\n";
    std::vector<std::string> env;
    // A null value stands for the unset variable, and it must not reach push_back, since a
    // std::string can't be built from a null pointer.
    if (c.value) env.push_back(c.value);
    const test_support::ProgramRun r = run(env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(read_text(cfg_).find(c.saved), std::string::npos) << read_text(cfg_);
  }
}

// SetUp has already made the folder, so the file is absent because the program did not write one,
// not because it had nowhere to put it.
TEST_F(SettingsProgram, NoFileIsNotCreated) {
  const test_support::ProgramRun r = run({});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("settings: view=384x216 "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(cfg_));
}

}  // namespace
