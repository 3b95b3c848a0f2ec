// The release program's window pacing on the test card program: 720 frames
// at the console's rate, and at 60 Hz when the settings' smooth pacing asks
// for it. Runs alone (RUN_SERIAL) so that the suite's own load does not
// decide the result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "console/sha1.h"
#include "runtime/env.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The pacing at the console's rate, and at 60 Hz when the settings' smooth
// pacing asks for it (the settings file lives in the run's data folder).
struct PacingCase {
  const char* smooth_pacing;
  double fps;
};

class RunnerWindowPacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(RunnerWindowPacing, SevenHundredTwentyFramesAtTheTargetRate) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("test_card");
  const std::vector<uint8_t> bytes = read_bytes(rom);
  fs::create_directories(folder.file("ashgrove-recomp"));
  folder.write_text("ashgrove-recomp/enhancements.cfg",
                    std::string("smooth_pacing=") + GetParam().smooth_pacing + "\nsettings_version=2\n");
  // The settings' data folder, which the launcher finds here; the run then
  // works in its logs folder, so the dump's path is whole.
  std::vector<std::string> env = {"QUILLON_PRESENT_CADENCE=1",
                                  "QUILLON_PRESENT_CADENCE_DUMP=" + folder.file("cadence.csv"),
                                  "SDL_RENDER_DRIVER=software", "XDG_DATA_HOME=" + folder.path()};
  for (const char* keep : {"DISPLAY", "XAUTHORITY"})
    if (const char* v = env_text(keep)) env.push_back(std::string(keep) + "=" + v);
  const test_support::ProgramRun run = test_support::run_program(
      {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", sha1_hex(sha1(bytes.data(), bytes.size())), "--no-bios",
       "--window", "--frames", "720"},
      env, folder.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.err, std::regex("\\[present-cadence\\] n=720 fps=[0-9.]+ "))) << run.err;
  ASSERT_NE(run.err.find("[present-cadence] dumped 720 presents -> " + folder.file("cadence.csv") + "\n"),
            std::string::npos)
      << run.err;
  // The rate over the run from the cadence file, past the first second:
  // every deadline counts from the one before, so a present that comes late
  // on a loaded machine is made up by the next ones and the run keeps the
  // rate (the report's last-360 window can swing while it catches up).
  std::ifstream csv(folder.file("cadence.csv"));
  std::vector<double> t_ms;
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) t_ms.push_back(std::stod(line.substr(line.find(',') + 1)));
  ASSERT_EQ(t_ms.size(), 720u);
  const double fps = (720 - 1 - 60) * 1000.0 / (t_ms[719] - t_ms[60]);
  EXPECT_NEAR(fps, GetParam().fps, 0.3) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Rates, RunnerWindowPacing,
                         ::testing::Values(PacingCase{"0", 59.7275}, PacingCase{"1", 60.0}),
                         [](const ::testing::TestParamInfo<PacingCase>& info) {
                           return std::string(info.param.smooth_pacing[0] == '1' ? "SmoothPacing" : "ConsoleRate");
                         });

}  // namespace
