// The release program as a player's game over the network against a
// scripted peer of this test, written on the project's own wire code with
// the same identities and a snapshot of the guest test program
// (tests/roms/zan_vs_connecting.s, in a copy of its own per run): wrong
// hashes make a desync; a connection without a beacon, an oversized header,
// a snapshot that does not load and a flood of button reads each end with
// one clear line. The player's game runs on, its save stays as it was and
// nothing is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include "console/sha1.h"
#include "platform/random.h"
#include "platform/socket.h"
#include "runtime/env.h"
#include "runtime/gba_cpu_state.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/snapshot_fixture.h"
#include "support/temp_folder.h"
#include "vs_net_fixture.h"
#include "zan/versus/vs_find.h"
#include "zan/versus/vs_wire.h"

namespace {

namespace fs = std::filesystem;
namespace vsnet = zan::vsnet;
using Clock = std::chrono::steady_clock;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tells whether the child has exited without collecting it: WNOWAIT leaves the exit status in
// place for finish_program to take later. With WNOHANG, waitid also returns 0 when the child is
// still running, so the zeroed info and the si_pid comparison are what tell the two cases apart.
bool ended(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Polls p about every 20 ms. The condition is tested before the clock, so it runs at least once,
// and no further call follows a true result; a caller may therefore let p fill in variables and
// read them afterwards.
template <class Pred>
bool within(std::chrono::seconds limit, Pred p) {
  const auto until = Clock::now() + limit;
  while (!p()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Writes one message as a header carrying kind and length, then the payload. An empty payload goes
// out as the header alone. False means one of the two writes failed.
bool send(int fd, vsnet::VsMsgKind kind, const std::vector<uint8_t>& payload) {
  uint8_t header[vsnet::kVsHeaderBytes];
  vsnet::encode_header(static_cast<uint8_t>(kind), static_cast<uint32_t>(payload.size()), header);
  return vsnet::vs_send_all(fd, header, sizeof header) &&
         (payload.empty() || vsnet::vs_send_all(fd, payload.data(), payload.size()));
}

// Button and hash messages share this two-number layout: the read's number first, then the keys
// held or the state hash.
std::vector<uint8_t> record(uint64_t a, uint64_t b) {
  uint8_t bytes[vsnet::kVsRecordBytes];
  vsnet::encode_button_read(vsnet::VsButtonRead{a, b}, bytes);
  return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

enum class Script { WrongHashes, OversizedHeader, BadSnapshot, ButtonFlood };

// Three parties run here: the test's own thread, the player's game as a child process seen through
// its exit code and its .stderr file, and the scripted peer on peer_. The peer holds its
// connection open until stop_ is set, so stop_ has to be set before peer_ is joined.
class VsSessionPeerProgram : public vs_test::VersusNetTest {
 protected:
  void SetUp() override {
    VersusNetTest::SetUp();
    ASSERT_TRUE(fs::exists(ASHGROVE_PROGRAM));
    ASSERT_NE(env_text("DISPLAY"), nullptr) << "runs on the test's own X display";
    std::string bytes = slurp(test_support::rom_path("zan_vs_connecting"));
    ASSERT_GE(bytes.size(), 0xB04u);
    for (int i = 0; i < 4; ++i) bytes[0xB00 + i] = 0;  // the program leaves its save alone
    uint8_t tail[16];
    ASSERT_TRUE(platform::random_bytes(tail, sizeof tail));
    bytes.append(reinterpret_cast<const char*>(tail), sizeof tail);
    rom_ = shared_.write_text("game.gba", bytes);
    // Taken after the four bytes are cleared and the random tail is added, so it matches the file
    // just written. The same digest goes to the program as --rom-sha1 and into the peer's
    // snapshot.
    digest_ = sha1_hex(sha1(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    tmp_ = work_.file("tmp");
    fs::create_directory(tmp_);
    save_bytes_ = std::string(32768, '\0');
    save_bytes_.replace(0, 6, "player");
    save_ = work_.write_text("player.sav", save_bytes_);
  }
  void TearDown() override {
    // The order matters: hold() loops until it sees stop_, so joining first could wait forever.
    // The kill below is for a test that failed early; after quit_and_check pid_ is -1 and the
    // block is skipped.
    stop_.store(true);
    if (peer_.joinable()) peer_.join();
    if (pid_ > 0) {
      if (!ended(pid_)) ::kill(pid_, SIGKILL);
      test_support::finish_program(pid_, work_.path());
    }
    VersusNetTest::TearDown();
  }

  // The guest program at its first instruction, in system mode, on frame 5.
  std::vector<uint8_t> snapshot() {
    test_support::SnapshotMachine machine;
    machine.sha1 = digest_;
    machine.ppu->frame = 5;
    g_cpu = GbaCpuState{};
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[15] = 0x080000C0;
    // Mode bits 0x1F are system mode. The Thumb bit is clear, so the program starts in ARM state
    // at 0x080000C0, just past the cartridge header.
    g_cpu.cpsr = 0x1F;
    const std::string path = shared_.file("peer.state");
    std::string error;
    // A failed save gives an empty vector, which start_peer's assertion turns into a test failure
    // before the peer thread exists.
    if (!snapshot_save_file(path.c_str(), machine.context(), &error)) return {};
    const std::string bytes = slurp(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  void start_player() {
    std::vector<std::string> env;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
      if (const char* v = env_text(name)) env.push_back(std::string(name) + "=" + v);
    // The fixed nonce is far above the peer's 1, so which side connects doesn't vary between runs.
    // The broadcast address keeps the beacons on loopback.
    env.insert(env.end(), {"SDL_AUDIODRIVER=dummy", "ZAN_VS_MODE=1", "TMPDIR=" + tmp_,
                           "ZAN_VS_NET_BROADCAST=127.255.255.255", "QUILLON_SELFHEAL_RECOMPILE=0",
                           "ZAN_VS_NET_NONCE=0x7000000000000000"});
    pid_ = test_support::start_program({ASHGROVE_PROGRAM, "--rom", rom_, "--rom-sha1", digest_, "--no-bios",
                                        "--window", "--save-path", save_, "--frames", "100000"},
                                       env, work_.path());
    ASSERT_GT(pid_, 0);
  }
  std::string err() const { return slurp(work_.file(".stderr")); }
  // Reads the whole file again on each call, so a polling caller sees lines as the running game
  // adds them.
  bool err_has(const std::string& text) const { return err().find(text) != std::string::npos; }

  // The peer: finds the player's game as a player would, sends its hello
  // (or what the script puts in its place), takes the player's, and plays.
  void start_peer(Script script) {
    vsnet::VsHello hello;
    hello.nonce = 1;  // smaller: the peer connects
    hello.kind = "vs";
    hello.name = "peer";
    hello.rom = vsnet::file_identity(rom_);
    hello.bios = "no-bios";
    hello.mod = vsnet::file_identity("");
    hello.frame = 5;
    // Keeps the clock in step with the frame number: 5 frames of 280896 cycles are 1404480.
    hello.clock = 5ull * 280896;
    hello.panel_w = 240;
    hello.panel_h = 160;
    // The bad snapshot is three bytes rather than none, so it passes the check below and really is
    // sent.
    hello.snapshot_bytes = script == Script::BadSnapshot ? std::vector<uint8_t>{'n', 'o', 't'} : snapshot();
    ASSERT_FALSE(hello.snapshot_bytes.empty());
    // The thread takes its own copy of hello, since the local one is gone once start_peer returns.
    // It also owns the socket: play() can return from many places, and the single close is here.
    peer_ = std::thread([this, script, hello] {
      std::string no_network;
      const int fd = vsnet::find_player(hello.nonce, hello.rom, hello.kind, stop_, &no_network);
      if (fd < 0) return;
      play(fd, script, hello);
      platform::socket_close(fd);
    });
  }

  void play(int fd, Script script, const vsnet::VsHello& hello) {
    if (script == Script::OversizedHeader) {
      uint8_t header[vsnet::kVsHeaderBytes];
      // Announces one byte more than the limit and sends no body. The connection then stays open,
      // so the peer hanging up can't be what ends the session.
      vsnet::encode_header(static_cast<uint8_t>(vsnet::VsMsgKind::Hello), vsnet::kVsHelloMaxLength + 1, header);
      (void)vsnet::vs_send_all(fd, header, sizeof header);
      hold(fd);
      return;
    }
    const std::string text = vsnet::hello_text(hello);
    if (!send(fd, vsnet::VsMsgKind::Hello, std::vector<uint8_t>(text.begin(), text.end())) ||
        !send(fd, vsnet::VsMsgKind::Snapshot, hello.snapshot_bytes) || !send(fd, vsnet::VsMsgKind::Save, {}) ||
        !send(fd, vsnet::VsMsgKind::Settings, {}))
      return;
    // The flood goes out before the player's hello is taken: the player's
    // game finds it all there when its play begins, before any copy runs.
    if (script == Script::ButtonFlood)
      for (uint64_t r = 1; r <= 5000; ++r)
        if (!send(fd, vsnet::VsMsgKind::Buttons, record(r, 0x3FF))) break;
    // Counts messages of kinds 1 to 4 and lets others pass uncounted. A failed read, such as a
    // closed connection, ends the script.
    int parts = 0;
    while (parts < 4 && !stop_.load()) {
      vsnet::VsMessage m;
      if (!vsnet::read_message(fd, vsnet::kVsHelloMaxLength, &m)) return;
      if (m.kind >= 1 && m.kind <= 4) ++parts;
    }
    if (script == Script::ButtonFlood) {
      hold(fd);
      return;
    }
    // Our buttons well ahead, and hashes no game of ours would give.
    for (uint64_t r = 1; r <= 3000; ++r) (void)send(fd, vsnet::VsMsgKind::Buttons, record(r, 0x3FF));
    // One hash for every 64th read, 46 in all, the last for read 2944. The first is 0xBAD0000 + 64
    // = 0xBAD0040, the value the desync test looks for. Send results are ignored because the
    // player's game may hang up partway through.
    for (uint64_t r = 64; r <= 3000; r += 64) (void)send(fd, vsnet::VsMsgKind::Hash, record(r, 0xBAD0000 + r));
    hold(fd);
  }

  // Reads and drops what comes, keeping the connection alive, until told.
  void hold(int fd) {
    auto last = Clock::now();
    while (!stop_.load()) {
      // The 100 ms limit lets the loop notice stop_ and send its keep-alive even when nothing
      // arrives.
      if (platform::socket_poll_readable(fd, 100)) {
        uint8_t buffer[4096];
        if (platform::socket_recv(fd, buffer, sizeof buffer) <= 0) return;
      }
      if (Clock::now() - last > std::chrono::milliseconds(500)) {
        if (!send(fd, vsnet::VsMsgKind::KeepAlive, {})) return;
        last = Clock::now();
      }
    }
  }

  // Ends the player's game as its player would and checks what it left.
  void quit_and_check() {
    ASSERT_GT(pid_, 0);
    ::kill(pid_, SIGTERM);
    within(std::chrono::seconds(15), [&] { return ended(pid_); });
    const test_support::ProgramRun run = test_support::finish_program(pid_, work_.path());
    // The child has been collected, so TearDown must not signal or collect this pid again.
    pid_ = -1;
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(slurp(save_), save_bytes_) << "the player's save changed";
  }

  TempFolder shared_, work_;
  std::string rom_, digest_, tmp_, save_, save_bytes_;
  int pid_ = -1;
  std::atomic<bool> stop_{false};
  std::thread peer_;
};

TEST_F(VsSessionPeerProgram, WrongHashesAreADesyncThatKeepsTheFolder) {
  start_player();
  start_peer(Script::WrongHashes);
  ASSERT_TRUE(within(std::chrono::seconds(60), [&] { return err_has("vs-cpu: the session's folder is kept"); }))
      << err();
  const std::string e = err();
  EXPECT_NE(e.find("vs-net: DESYNC: the other game's read 64: "), std::string::npos) << e;
  EXPECT_NE(e.find("vs-cpu: notice: The two games went out of step.\n"), std::string::npos) << e;
  EXPECT_NE(e.find("vs-cpu: session ends: desync: the other game's read 64: 000000000bad0040 there, "),
            std::string::npos)
      << e;
  // The match results point into e, so e has to stay unchanged until the folder's path is copied
  // out below.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(e, m, std::regex("vs-cpu: the session's folder is kept \\(the games went out of "
                                                 "step\\): ([^\n]+)\n")))
      << e;
  const std::string kept = m[1];
  EXPECT_TRUE(fs::exists(kept + "/vs.state"));
  EXPECT_FALSE(ended(pid_)) << "the player's game runs on";
  stop_.store(true);
  quit_and_check();
  // A desync leaves its folder behind on purpose. Once that is removed, the temporary folder must
  // be empty.
  fs::remove_all(kept);
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(VsSessionPeerProgram, EachBrokenPeerEndsWithOneClearLine) {
  const struct {
    Script script;
    const char* line;
  } rows[] = {
      {Script::OversizedHeader, "vs-cpu: session ends: the other player's game left before the start\n"},
      {Script::BadSnapshot, "vs-cpu: session ends: the copy ended before linking\n"},
      {Script::ButtonFlood, "vs-cpu: session ends: the other player sent too many button reads\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    // The previous row left the flag set, which would end the new peer's loops at once.
    stop_.store(false);
    start_player();
    start_peer(r.script);
    EXPECT_TRUE(within(std::chrono::seconds(60), [&] { return err_has(r.line); })) << err();
    EXPECT_FALSE(ended(pid_)) << "the player's game runs on";
    stop_.store(true);
    // The next row assigns a new thread to peer_, and assigning over one that is still joinable
    // terminates the program.
    if (peer_.joinable()) peer_.join();
    quit_and_check();
    EXPECT_TRUE(fs::is_empty(tmp_));
  }
}

TEST_F(VsSessionPeerProgram, AConnectionWithoutABeaconIsRefused) {
  start_player();
  std::smatch m;
  const std::regex looking("vs-net: looking for a player \\(beacons on UDP 19873, TCP ([0-9]+), ");
  std::string e;
  // Each try reads the log into e afresh and matches again, so on success m points into the
  // current text. The captured number is the TCP port the game is listening on.
  ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
    e = err();
    return std::regex_search(e, m, looking);
  })) << e;
  const int fd = platform::tcp_connect_within(platform::kLoopbackAddress, std::stoi(m[1]), 2000);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(within(std::chrono::seconds(10),
                     [&] { return err_has("vs-net: a connection from 127.0.0.1 refused (no beacon from there)\n"); }))
      << err();
  platform::socket_close(fd);
  EXPECT_FALSE(err_has("vs-cpu: session ends")) << "the search goes on";
  quit_and_check();
  EXPECT_TRUE(fs::is_empty(tmp_));
}

}  // namespace
