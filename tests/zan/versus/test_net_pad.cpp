// The player's side of the button exchange on a synthetic console, without
// a network session (its sends are then skipped).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "host/host_globals.h"
#include "platform/process.h"
#include "runtime/memory.h"
#include "zan/settings/enhancements.h"
#include "zan/versus/vs_dump_writer.h"
#include "zan/versus/vs_net.h"

using namespace zan::vsnet;

namespace {

// pad_hook counts a read when it finds this value in R[14]. 0x0800061A, one higher, serves below
// as a near miss that must not count.
constexpr uint32_t kCounted = 0x08000619;  // the call site, Thumb bit set

class NetPad : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<gba::GbaBus>();
    set_current_bus(bus_.get());
    dir_ = std::filesystem::temp_directory_path() / ("vs_pad_" + std::to_string(platform::own_process_id()));
    std::filesystem::create_directories(dir_);
  }
  // The order matters: the match ends while its bus and dump folder still exist, and the global
  // bus pointer is cleared before bus_ is freed.
  void TearDown() override {
    match_end();
    set_current_bus(nullptr);
    std::filesystem::remove_all(dir_);
  }
  uint16_t keyinput() const { return bus_->io.reg16(gba::kKeyinput); }
  // Fakes the guest's call by its return address alone. Counted or not, the hook must return 0.
  void read_at(uint32_t return_address) {
    GbaCpuState cpu{};
    cpu.R[14] = return_address;
    EXPECT_EQ(pad_hook(0x08000A04, 1, &cpu), 0);
  }
  std::unique_ptr<gba::GbaBus> bus_;
  std::filesystem::path dir_;
};

TEST(NetDelay, TakenFromTheEnvironmentAndClamped) {
  struct Case {
    const char* value;  // null: unset
    int delay;
  } cases[] = {{"0", 1}, {"-3", 1}, {"ab", 1}, {"99", 60}, {"", 4}, {nullptr, 4}, {"7", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    // Each case runs in a child process, so its environment change cannot reach the other tests.
    // The delay comes back as the exit code, which has room for the upper bound of 60.
    EXPECT_EXIT(
        {
          if (c.value) ::setenv("ZAN_VS_NET_DELAY", c.value, 1);
          else ::unsetenv("ZAN_VS_NET_DELAY");
          std::exit(static_cast<int>(net_delay()));
        },
        testing::ExitedWithCode(c.delay), "");
  }
}

TEST_F(NetPad, ButtonsActDelayReadsLaterAndOnlyAtTheCallSite) {
  // The expected list at the end is worked out for a delay of 4.
  ASSERT_EQ(net_delay(), 4u);
  match_begin(0x3FF, dir_.string());
  prime_delay();
  reads_start();
  // Read N holds 0x3FF - N (a different value each read).
  std::vector<uint16_t> applied;
  for (uint16_t n = 1; n <= 8; ++n) {
    // swap_keys takes the new buttons and returns those in force: what the previous counted read
    // left in KEYINPUT, or 0x3FF before the first.
    EXPECT_EQ(swap_keys(static_cast<uint16_t>(0x3FF - n)), n == 1 ? 0x3FF : applied.back());
    read_at(kCounted);
    applied.push_back(keyinput());
    // Other callers of the routine count nothing and change nothing.
    read_at(0x0800061A);
    read_at(0x08000700);
    EXPECT_EQ(exchange_read(), n);
    EXPECT_EQ(keyinput(), applied.back());
  }
  // Reads 1 to 4 hold the starting 0x3FF. The 0x3FE handed in before read 1 shows at read 5, and
  // the 0x3FB of read 4 at read 8.
  const std::vector<uint16_t> expected = {0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x3FE, 0x3FD, 0x3FC, 0x3FB};
  EXPECT_EQ(applied, expected);
}

TEST_F(NetPad, HashesAndRollingDumpsEvery64Reads) {
  for (size_t i = 0; i < sizeof bus_->ewram; ++i) bus_->ewram[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < sizeof bus_->iwram; ++i) bus_->iwram[i] = static_cast<uint8_t>(i ^ 0x5A);
  uint64_t fnv = 0x14650fb0739d0383ull;
  // The hash depends on the byte order, so state_hash has to take EWRAM first and IWRAM after it.
  for (uint8_t b : bus_->ewram) fnv = (fnv ^ b) * 0x100000001b3ull;
  for (uint8_t b : bus_->iwram) fnv = (fnv ^ b) * 0x100000001b3ull;
  EXPECT_EQ(state_hash(), fnv);

  match_begin(0x3FF, dir_.string());
  reads_start();
  for (int n = 1; n <= 320; ++n) read_at(kCounted);
  dumps_flush();  // the writer thread's files, in the order handed over
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) {
    names.push_back(e.path().filename().string());
    // 0x40000 bytes of EWRAM followed by 0x8000 of IWRAM make 294912.
    EXPECT_EQ(std::filesystem::file_size(e.path()), 294912u);
  }
  std::sort(names.begin(), names.end());
  // Reads 64, 128, 192, 256 and 320 each gave a dump. The newest four stay, so own_64.bin is gone.
  EXPECT_EQ(names, (std::vector<std::string>{"own_128.bin", "own_192.bin", "own_256.bin", "own_320.bin"}));
  std::ifstream f(dir_ / "own_320.bin", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 294912u);
  EXPECT_EQ(bytes[5], bus_->ewram[5]);
  EXPECT_EQ(bytes[0x40000 + 9], bus_->iwram[9]);
}

TEST_F(NetPad, EndingTwiceRestoresRewindOnceAndLiftsTheLock) {
  g_rewind_disabled = 5;
  match_begin(0x3FF, dir_.string());
  EXPECT_EQ(g_rewind_disabled, 1);
  EXPECT_TRUE(match_running());
  EXPECT_TRUE(zan::settings_vs_net_match());
  testing::internal::CaptureStderr();
  match_end();
  // A second restore would put back the 5 that match_begin found, so the 7 must survive the next
  // call.
  g_rewind_disabled = 7;
  match_end();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_rewind_disabled, 7);
  EXPECT_FALSE(zan::settings_vs_net_match());
  EXPECT_EQ(err, "vs-net: the match's buttons end (read 0, 0 hashes matched)\n");
  g_rewind_disabled = 0;
}

TEST_F(NetPad, WithoutTheExchangeTheHookOnlyCallsTheCallback) {
  // Static, so the lambda can count without a capture.
  static int calls = 0;
  install_pad_hook([] { ++calls; });
  bus_->io.set_keys(0x123);
  read_at(kCounted);
  read_at(0x08000700);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(keyinput(), 0x123);
  install_pad_hook(nullptr);
}

}  // namespace
