// Two players' games of the release program over the network, all on
// loopback, on a guest program playing the game's part at the USA
// addresses (tests/roms/zan_vs_connecting.s, in a copy of its own per run so
// that no other run's beacons fit): each finds the other, starts a mirror
// copy of the other's game and plays in lock-step with matching state
// hashes; when one player quits, the other is told, and every copy and
// folder goes while both saves stay as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <thread>

#include "console/sha1.h"
#include "platform/random.h"
#include "runtime/env.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ended(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::vector<std::string> display_env() {
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
    if (const char* v = env_text(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

// The most hashes a "vs-net: frame F, read R, N hashes matched" line gave.
int hashes_matched(const std::string& err) {
  static const std::regex line("vs-net: frame [0-9]+, read [0-9]+, ([0-9]+) hashes matched");
  int most = -1;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
    most = std::max(most, std::stoi((*it)[1]));
  return most;
}

// The first session's folder.
std::string session_folder(const std::string& err) {
  static const std::regex line("vs-cpu: VS's Connecting \\(network\\): a snapshot \\(([^)]+)\\)\n");
  std::smatch m;
  return std::regex_search(err, m, line) ? std::string(m[1]) : std::string();
}

int copy_pid(const std::string& err) {
  static const std::regex line("vs-cpu: the other player's game started \\(pid ([0-9]+), link ");
  std::smatch m;
  return std::regex_search(err, m, line) ? std::stoi(m[1]) : -1;
}

// One player's game: its folder, its save, its temporary folder.
struct Player {
  TempFolder work;
  std::string tmp, save, save_bytes;
  int pid = -1;
  test_support::ProgramRun run;

  std::string err() const { return slurp(work.file(".stderr")); }
  void start(const std::string& rom, const std::string& digest, const std::string& name) {
    tmp = work.file("tmp");
    fs::create_directory(tmp);
    save_bytes = std::string(32768, '\0');
    for (size_t i = 0; i < name.size(); ++i) save_bytes[i] = name[i];
    save = work.write_text("player.sav", save_bytes);
    const std::string keys =
        work.write_text("keys.txt", "# quillon-keyinput-v1\n0,0x3FF\n300,0x3FE\n330,0x3FF\n700,0x3EF\n760,0x3FF\n");
    std::vector<std::string> env = display_env();
    env.insert(env.end(), {"SDL_AUDIODRIVER=dummy", "ZAN_VS_MODE=1", "TMPDIR=" + tmp,
                           "ZAN_VS_NET_BROADCAST=127.255.255.255", "QUILLON_INPUT_REPLAY=" + keys,
                           "QUILLON_SELFHEAL_RECOMPILE=0"});
    pid = test_support::start_program({ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", digest, "--no-bios", "--window",
                                       "--save-path", save, "--frames", "100000"},
                                      env, work.path());
  }
  // Ends it (SIGKILL when a test step failed first) and collects its output.
  void finish(int signal) {
    if (pid <= 0) return;
    if (!ended(pid)) ::kill(pid, signal);
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (!ended(pid) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!ended(pid)) ::kill(pid, SIGKILL);
    run = test_support::finish_program(pid, work.path());
    pid = -1;
  }
  ~Player() { finish(SIGKILL); }
};

// The guest program with its save writes off and 16 random bytes behind it.
std::string own_copy_of_the_program(const TempFolder& folder) {
  std::string bytes = slurp(test_support::rom_path("zan_vs_connecting"));
  if (bytes.size() < 0xB04) return {};
  for (int i = 0; i < 4; ++i) bytes[0xB00 + i] = 0;
  uint8_t tail[16];
  if (!platform::random_bytes(tail, sizeof tail)) return {};
  bytes.append(reinterpret_cast<const char*>(tail), sizeof tail);
  return folder.write_text("game.gba", bytes);
}

TEST(VsSessionNetProgram, TwoPlayersPlayInLockStepUntilOneQuits) {
  ASSERT_TRUE(fs::exists(ASHGROVE_PROGRAM));
  ASSERT_NE(env_text("DISPLAY"), nullptr) << "runs on the test's own X display";
  TempFolder shared;
  const std::string rom = own_copy_of_the_program(shared);
  ASSERT_FALSE(rom.empty());
  const std::string bytes = slurp(rom);
  const std::string digest = sha1_hex(sha1(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));

  Player a, b;
  a.start(rom, digest, "player a");
  b.start(rom, digest, "player b");
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);

  const auto until = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < until && !ended(a.pid) && !ended(b.pid) &&
         (hashes_matched(a.err()) < 10 || hashes_matched(b.err()) < 10))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string a_err = a.err(), b_err = b.err();
  ASSERT_GE(hashes_matched(a_err), 10) << a_err;
  ASSERT_GE(hashes_matched(b_err), 10) << b_err;
  EXPECT_EQ(a_err.find("DESYNC"), std::string::npos) << a_err;
  EXPECT_EQ(b_err.find("DESYNC"), std::string::npos) << b_err;
  const int a_copy = copy_pid(a_err), b_copy = copy_pid(b_err);
  ASSERT_GT(a_copy, 0);
  ASSERT_GT(b_copy, 0);
  const std::string a_folder = session_folder(a_err), b_folder = session_folder(b_err);
  ASSERT_FALSE(a_folder.empty());
  ASSERT_FALSE(b_folder.empty());

  // A quits; B is told within 5 s and every copy and folder goes.
  const auto quit = Clock::now();
  a.finish(SIGTERM);
  EXPECT_EQ(a.run.exit_code, 0) << a.run.err;
  auto b_told = [&] {
    const std::string err = b.err();
    return err.find("vs-cpu: notice: The other player left.\n") != std::string::npos &&
           err.find("vs-cpu: session ends: the other player: the other player quit\n") != std::string::npos;
  };
  while (!b_told() && Clock::now() - quit < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(b_told()) << b.err();
  while ((::kill(a_copy, 0) == 0 || ::kill(b_copy, 0) == 0 || fs::exists(b_folder) || !fs::is_empty(a.tmp)) &&
         Clock::now() - quit < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(::kill(a_copy, 0), 0) << "A's copy of B's game is still there";
  EXPECT_NE(::kill(b_copy, 0), 0) << "B's copy of A's game is still there";
  EXPECT_TRUE(fs::is_empty(a.tmp));
  EXPECT_FALSE(fs::exists(b_folder));
  EXPECT_FALSE(ended(b.pid)) << "the other player's game runs on";

  // B, still on its Connecting step, may look for a player again; its exit
  // takes that session's folder too.
  b.finish(SIGTERM);
  EXPECT_EQ(b.run.exit_code, 0) << b.run.err;
  EXPECT_TRUE(fs::is_empty(b.tmp));
  EXPECT_EQ(slurp(a.save), a.save_bytes);
  EXPECT_EQ(slurp(b.save), b.save_bytes);
}

}  // namespace
