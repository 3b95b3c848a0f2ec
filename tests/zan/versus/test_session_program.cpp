// The release program as the player's game against the computer, end to
// end on loopback, on a guest program playing the game's part at the USA
// addresses (tests/roms/zan_vs_connecting.s): the Connecting step is seen,
// the computer's game starts from the snapshot and links, the two exchange
// their Multi-Player words, and Select makes the game close its link, which
// ends the session with nothing left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "runtime/env.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint16_t u16_at(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) | static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}

bool ended(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// What the environment passes on to a windowed run on the test's display.
std::vector<std::string> display_env() {
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
    if (const char* v = env_text(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

TEST(VsSessionProgram, AgainstTheComputerFromConnectingToTheClosedLink) {
  ASSERT_TRUE(fs::exists(ASHGROVE_PROGRAM));
  ASSERT_NE(env_text("DISPLAY"), nullptr) << "runs on the test's own X display";
  TempFolder work;
  const std::string rom = test_support::rom_path("zan_vs_connecting");
  const std::string tmp = work.file("tmp");
  fs::create_directory(tmp);
  // Select from frame 240 on.
  const std::string keys = work.write_text("keys.txt", "# quillon-keyinput-v1\n0,0x3FF\n240,0x3FB\n");
  std::vector<std::string> env = display_env();
  env.insert(env.end(), {"SDL_AUDIODRIVER=dummy", "ZAN_VS_MODE=0", "TMPDIR=" + tmp, "QUILLON_INPUT_REPLAY=" + keys,
                         "QUILLON_SELFHEAL_RECOMPILE=0", "ZAN_VS_CHILD_ENV=ZAN_AI_DUMP=150"});
  const std::string save = work.file("player.sav");
  const int pid = test_support::start_program({ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom),
                                               "--no-bios", "--window", "--save-path", save, "--frames", "560"},
                                              env, work.path());
  ASSERT_GT(pid, 0);

  // The child's dump lands in the session folder, which goes at the end:
  // taken while the match runs.
  const std::regex snapshot_line("vs-cpu: VS's Connecting \\(computer\\): a snapshot \\(([^)]+)\\)\n");
  std::string folder, child_dump;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!ended(pid) && std::chrono::steady_clock::now() < until) {
    if (folder.empty()) {
      std::smatch m;
      const std::string err = slurp(work.file(".stderr"));
      if (std::regex_search(err, m, snapshot_line)) folder = m[1];
    }
    if (!folder.empty() && child_dump.empty()) {
      const std::string dump = slurp(folder + "/ew_150.bin");
      if (dump.size() == 262144) child_dump = dump;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended(pid)) ::kill(pid, SIGKILL);
  const test_support::ProgramRun run = test_support::finish_program(pid, work.path());
  const std::string& err = run.err;
  EXPECT_EQ(run.exit_code, 0) << err;
  ASSERT_FALSE(folder.empty()) << err;
  EXPECT_EQ(folder.rfind(tmp + "/zan-vs-" + std::to_string(pid) + "-1-", 0), 0u) << folder;

  const std::regex started("vs-cpu: the computer's game started \\(pid ([0-9]+), link child:([0-9]+), log " +
                           std::regex_replace(folder, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") +
                           "/opponent\\.log\\)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(err, m, started)) << err;
  const int child = std::stoi(m[1]);
  EXPECT_GT(std::stoi(m[2]), 0);
  EXPECT_TRUE(std::regex_search(err, std::regex("vs-cpu: linked to the computer's game after [0-9]+ ms\n"))) << err;
  EXPECT_NE(err.find("vs-cpu: session ends: the game closed its link\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("vs-cpu: session ends: the link"), std::string::npos) << err;

  // Both games hold both words: the child's RAM, the player's save.
  ASSERT_EQ(child_dump.size(), 262144u) << "no dump of the computer's game";
  EXPECT_EQ(u16_at(child_dump, 0x38010), 0x1234);
  EXPECT_EQ(u16_at(child_dump, 0x38012), 0x5678);
  const std::string sram = slurp(save);
  ASSERT_GE(sram.size(), 4u);
  EXPECT_EQ(u16_at(sram, 0), 0x1234);
  EXPECT_EQ(u16_at(sram, 2), 0x5678);

  // Nothing left: the child is gone, the folder and the temporary folder empty.
  EXPECT_NE(::kill(child, 0), 0) << "the computer's game is still there";
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
