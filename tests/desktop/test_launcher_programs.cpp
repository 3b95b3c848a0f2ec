// The launcher in real processes: a restart through relaunch_self from a
// long path, and the release program started bare on a virtual display.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The virtual display of this test program, for the programs it starts.
std::vector<std::string> display_env() {
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LauncherPrograms, RestartsItselfFromA300CharacterPathWithItsArguments) {
  TempFolder folder;
  std::string deep = folder.path();
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  fs::create_directories(deep);
  const std::string program = deep + "/relaunch_probe";
  ASSERT_GT(program.size(), 300u);
  fs::copy_file(RELAUNCH_PROBE, program);
  const test_support::ProgramRun r = test_support::run_program({program, "a b", "--setup", ""}, {}, folder.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "path=" + program + "\narg=a b\narg=--setup\narg=\narg=--again\n");
  EXPECT_NE(r.err.find("desktop: starting again (" + program + ")\n"), std::string::npos) << r.err;
}

// Bare on an empty data folder: the setup window opens; SIGTERM closes it
// without Play.
TEST(LauncherPrograms, AnEmptyDataFolderOpensTheSetupWindow) {
  TempFolder folder;
  const std::string data = folder.file("data");
  ASSERT_TRUE(std::getenv("DISPLAY")) << "runs on a virtual display";
  std::vector<std::string> env = display_env();
  env.push_back("SDL_RENDER_DRIVER=software");
  const int pid = test_support::start_program({ASHGROVE_PROGRAM, "--data-dir", data}, env, folder.path());
  ASSERT_GT(pid, 0);
  TempFolder search_folder;
  std::string window_id;
  for (int tries = 0; tries < 50 && window_id.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const test_support::ProgramRun search = test_support::run_program(
        {"/usr/bin/xdotool", "search", "--name", "^Ashgrove Recomp$"}, display_env(), search_folder.path());
    if (search.exit_code == 0) window_id = search.out;
  }
  EXPECT_FALSE(window_id.empty()) << "the setup window";
  kill(pid, SIGTERM);
  const test_support::ProgramRun r = test_support::finish_program(pid, folder.path());
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("desktop: player mode, files in " + data + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("desktop: the setup screen was closed without Play\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(data + "/logs/last_run.log")) << "no run, no run log";
}

// With the player's cartridge: windowed, in the logs folder, and a second
// run keeps the first one's log as previous_run.log.
TEST(LauncherPrograms, PlaysWindowedInTheLogsFolderAndRotatesTheLog) {
  TempFolder folder;
  const std::string data = folder.file("data");
  const std::string rom = test_support::rom_path("smoke");
  const std::vector<uint8_t> bytes = [&] {
    std::ifstream in(rom, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  const std::string digest = sha1_hex(sha1(bytes.data(), bytes.size()));
  const std::vector<std::string> argv{ASHGROVE_PROGRAM, "--data-dir", data, "--rom", rom, "--rom-sha1", digest,
                                      "--frames", "60"};
  for (int run = 0; run < 2; ++run) {
    // A relative dump path lands in the working folder: the logs folder.
    std::vector<std::string> env = display_env();
    env.push_back("SDL_RENDER_DRIVER=software");
    env.push_back("QUILLON_IWRAM_DUMP=iwram.bin");
    const test_support::ProgramRun r = test_support::run_program(argv, env, folder.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string log = read_file(data + "/logs/last_run.log");
    EXPECT_TRUE(log.starts_with("Ashgrove Recomp 1.3.1 (Linux), started ")) << log;
    EXPECT_NE(log.find("host_window: open"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(data + "/logs/iwram.bin"));
  }
  EXPECT_TRUE(fs::exists(data + "/logs/previous_run.log"));
  EXPECT_TRUE(read_file(data + "/logs/previous_run.log").starts_with("Ashgrove Recomp 1.3.1 (Linux), started "));
}

}  // namespace
