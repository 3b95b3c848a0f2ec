// The mirror copy, each in a forked process (it ends itself) against a
// helper that plays the player's game's end of the channel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/memory.h"
#include "zan/settings/view_sizes.h"
#include "zan/versus/vs_net.h"

using namespace zan::vsnet;
using namespace std::chrono_literals;

namespace {

constexpr const char* kToken = "00112233445566778899aabbccddeeff";

// The player's game's end: takes one copy, checks its token, sends the
// scripted reads, then holds the channel open for `hold` and closes it. Its
// thread starts in the forked process, beside the copy: a process forked
// while it has threads of its own is beyond what ThreadSanitizer follows.
class Helper {
 public:
  // `lead`: how long after the token the reads go out.
  Helper(std::vector<VsButtonRead> reads, std::chrono::milliseconds hold,
         std::chrono::milliseconds lead = std::chrono::milliseconds(0))
      : listener_(platform::tcp_listen_loopback(0, 1)), port_(platform::socket_bound_port(listener_)),
        reads_(std::move(reads)), hold_(hold), lead_(lead) {}
  ~Helper() { platform::socket_close(listener_); }
  int port() const { return port_; }
  // In the forked process; the thread ends with it.
  void start() {
    std::thread([this] {
      const int fd = platform::tcp_accept(listener_);
      if (fd < 0) return;
      uint8_t token[16];
      size_t have = 0;
      while (have < 16) {
        const long n = platform::socket_recv(fd, token + have, 16 - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
      }
      const uint8_t expected[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                    0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
      token_ok_.store(have == 16 && std::memcmp(token, expected, 16) == 0);
      std::this_thread::sleep_for(lead_);
      for (const VsButtonRead& r : reads_) {
        uint8_t b[kVsRecordBytes];
        encode_button_read(r, b);
        platform::socket_send(fd, b, sizeof b);
      }
      std::this_thread::sleep_for(hold_);
      platform::socket_close(fd);
    }).detach();
  }
  bool token_ok() const { return token_ok_.load(); }

 private:
  int listener_;
  int port_;
  std::vector<VsButtonRead> reads_;
  std::chrono::milliseconds hold_;
  std::chrono::milliseconds lead_;
  std::atomic<bool> token_ok_{false};
};

// The copy's life in the forked process: set up at a frame past the start,
// then counted pad reads, each applied value written to standard error.
// With a helper, "token ok" or "token wrong" follows the set-up line.
void run_copy(int port, int reads, Helper* helper = nullptr) {
  if (helper) helper->start();
  ::setenv("ZAN_VS_MIRROR", "1", 1);
  ::setenv("ZAN_VS_MIRROR_TOKEN", kToken, 1);
  ::setenv("ZAN_VS_MIRROR_FRAME0", "10", 1);
  ::setenv("ZAN_VS_MIRROR_CHANNEL", std::to_string(port).c_str(), 1);
  auto* bus = new gba::GbaBus();
  auto* ppu = new gba::Ppu();
  set_current_bus(bus);
  set_current_ppu(ppu);
  mirror_install();
  std::this_thread::sleep_for(300ms);  // the helper's reads are in
  if (helper) std::fprintf(stderr, "token %s\n", helper->token_ok() ? "ok" : "wrong");
  GbaCpuState cpu{};
  cpu.R[14] = 0x08000619;
  ppu->frame = 9;  // before the snapshot is in place: not counted
  pad_hook(0x08000A04, 1, &cpu);
  ppu->frame = 10;
  for (int i = 0; i < reads; ++i) {
    pad_hook(0x08000A04, 1, &cpu);
    std::fprintf(stderr, "applied %03x keyinput %03x\n", applied_keys(), bus->io.reg16(gba::kKeyinput));
  }
  std::fprintf(stderr, "all reads done\n");
  std::fflush(stderr);
  std::_Exit(0);
}

TEST(MirrorCopy, ReplaysTheReadsAndEndsWhenTheSessionCloses) {
  // Read 3 comes first (ahead of the one awaited), read 2 twice: the second wins.
  Helper helper({{3, 0x333}, {2, 0x102}, {2, 0x222}, {1, 0x111}, {6, 0x366}}, 1600ms);
  EXPECT_EXIT(run_copy(helper.port(), 5, &helper), testing::ExitedWithCode(3),
              "vs-net: this is the other player's game \\(channel port [0-9]+, from frame 10, delay 4\\)\n"
              "token ok\n"
              "applied 111 keyinput 111\n"
              "applied 222 keyinput 222\n"
              "applied 333 keyinput 333\n"
              "vs-net: the copy waits for read 4's buttons \\(it has 6..6\\)\n"
              "vs-net: the copy ends: no buttons for read 4 \\(the session closed\\)\n");
}

// The first reads come only once the copy waits for read 1: they are
// taken, not dropped as played.
TEST(MirrorCopy, AReadArrivingWhileItIsAwaitedIsTaken) {
  Helper helper({{1, 0x111}, {2, 0x222}}, 1400ms, 700ms);
  EXPECT_EXIT(run_copy(helper.port(), 2, &helper), testing::ExitedWithCode(0),
              "token ok\n"
              "applied 111 keyinput 111\n"
              "applied 222 keyinput 222\n"
              "all reads done\n");
}

TEST(MirrorCopy, WaitsThirtySecondsThenEnds) {
  Helper helper({{1, 0x3FF}}, 31s);
  EXPECT_EXIT(run_copy(helper.port(), 3, &helper), testing::ExitedWithCode(3),
              "(vs-net: the copy waits for read 2's buttons \\(it has 0..0\\)\n){6}"
              "vs-net: the copy ends: no buttons for read 2 in 30 s\n");
}

TEST(MirrorCopy, ReadsFarAheadEndTheCopy) {
  Helper helper({{5000, 0x3FF}}, 3s);
  EXPECT_EXIT(run_copy(helper.port(), 1, &helper), testing::ExitedWithCode(3),
              "vs-net: the copy ends: read 5000 is too far ahead\n");
}

TEST(MirrorCopy, NoListenerEndsWithExitFour) {
  const int listener = platform::tcp_listen_loopback(0, 1);
  const int port = platform::socket_bound_port(listener);
  platform::socket_close(listener);  // nobody there now
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(run_copy(port, 1), testing::ExitedWithCode(4),
              "vs-net: the copy ends: no channel to the game on port " + std::to_string(port) + "\n");
  // A hundred attempts, 100 ms apart.
  EXPECT_GT(std::chrono::steady_clock::now() - start, 9s);
}

TEST(MirrorCopy, PanelSizeReachesTheSettings) {
  struct Case {
    const char* panel;
    uint32_t long_side, short_side;
  } cases[] = {{"320x200", 320, 200}, {"abc", 0, 0}};
  const auto dir = std::filesystem::temp_directory_path() / ("vs_mirror_cfg_" + std::to_string(platform::own_process_id()));
  std::filesystem::create_directories(dir);
  ::setenv("ZAN_VS_MIRROR_CFG", dir.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    ::setenv("ZAN_VS_MIRROR_PANEL", c.panel, 1);
    mirror_configure();
    uint32_t l = 99, s = 99;
    zan::settings_screen_sides(&l, &s);
    EXPECT_EQ(l, c.long_side);
    EXPECT_EQ(s, c.short_side);
  }
  ::unsetenv("ZAN_VS_MIRROR_PANEL");
  ::unsetenv("ZAN_VS_MIRROR_CFG");
  std::filesystem::remove_all(dir);
}

}  // namespace
