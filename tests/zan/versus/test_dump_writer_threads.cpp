// The RAM dumps' writer thread against the end of a session: the game thread
// keeps handing dumps over while another thread ends the session and removes
// its folder. What the folder holds at the end is the rolling set of the
// last dumps taken, whole and in order; nothing is written once the folder
// is gone; at program exit every dump handed over is on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "console/bus.h"
#include "platform/process.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/versus/vs_dump_writer.h"
#include "zan/versus/vs_net.h"
#include "zan/versus/vs_session.h"
#include "zan/versus/vs_state.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kDumpBytes = 294912;  // EWRAM then IWRAM

fs::path test_folder(const char* name) {
  return fs::temp_directory_path() / (std::string("vs_dumps_") + name + "_" + std::to_string(platform::own_process_id()));
}

std::vector<uint8_t> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Dump i (read 64 * i) carries i in EWRAM's first byte and IWRAM's last.
void mark(gba::GbaBus& bus, uint64_t i) {
  bus.ewram[0] = static_cast<uint8_t>(i);
  bus.iwram[sizeof bus.iwram - 1] = static_cast<uint8_t>(i * 3);
}

TEST(DumpWriterThreads, SessionEndWhileDumpsAreHandedOver) {
  auto bus = std::make_unique<gba::GbaBus>();
  set_current_bus(bus.get());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const fs::path folder = test_folder("end");
    fs::create_directories(folder);
    zan::g_vs_session_dir = folder.string();
    zan::vsnet::dumps_open();
    std::atomic<uint64_t> handed{0};
    std::atomic<bool> stop{false};
    // The game thread: a dump every "64 reads", each replacing the one 256
    // reads older, as keep_ram_dump does at the pad reads.
    std::thread game([&] {
      for (uint64_t i = 1; !stop.load(); ++i) {
        mark(*bus, i);
        zan::vsnet::keep_ram_dump("own", folder.string(), 64 * i);
        handed.store(i);
      }
    });
    while (handed.load() < static_cast<uint64_t>(3 + round * 4)) std::this_thread::yield();
    // The session ends on this thread: the folder is kept (as after a
    // desync) for a look at what it holds, then removed.
    ::setenv("ZAN_VS_KEEP", "1", 1);
    zan::vs_session_cleanup();
    ::unsetenv("ZAN_VS_KEEP");
    std::set<uint64_t> reads;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      ASSERT_EQ(name.rfind("own_", 0), 0u) << name;
      const uint64_t read = std::strtoull(name.c_str() + 4, nullptr, 10);
      ASSERT_EQ(read % 64, 0u) << name;
      const std::vector<uint8_t> bytes = slurp(e.path());
      ASSERT_EQ(bytes.size(), kDumpBytes) << name;
      EXPECT_EQ(bytes[0], static_cast<uint8_t>(read / 64)) << name;
      EXPECT_EQ(bytes[kDumpBytes - 1], static_cast<uint8_t>(read / 64 * 3)) << name;
      reads.insert(read);
    }
    // Whole jobs in order: the last one taken and the three before it.
    ASSERT_FALSE(reads.empty());
    const uint64_t last = *reads.rbegin();
    std::set<uint64_t> rolling;
    for (uint64_t r = last; r > 0 && rolling.size() < 4; r -= 64) rolling.insert(r);
    EXPECT_EQ(reads, rolling);
    EXPECT_GE(last / 64, static_cast<uint64_t>(3 + round * 4)) << "every dump handed over before the end is there";

    std::error_code ec;
    fs::remove_all(folder, ec);
    // The game thread goes on handing dumps over for a while: none of them
    // may bring the folder back.
    const uint64_t at_end = handed.load();
    while (handed.load() < at_end + 8) std::this_thread::yield();
    stop.store(true);
    game.join();
    zan::vsnet::dumps_flush();
    EXPECT_FALSE(fs::exists(folder));
  }
  set_current_bus(nullptr);
}

// At program exit the queue is written out, whatever is still in it.
TEST(DumpWriterThreads, ExitWritesEveryDumpHandedOver) {
  // A child of its own (earlier tests started this process's writer), which
  // runs this test again: the folder's name comes through the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  if (!env_text("VS_DUMPS_EXIT_FOLDER")) ::setenv("VS_DUMPS_EXIT_FOLDER", test_folder("exit").c_str(), 1);
  const fs::path folder = env_text("VS_DUMPS_EXIT_FOLDER");
  fs::create_directories(folder);
  EXPECT_EXIT(
      {
        zan::vsnet::dumps_open();
        for (int i = 1; i <= 12; ++i) {
          zan::vsnet::DumpJob job;
          job.path = (folder / ("d_" + std::to_string(i) + ".bin")).string();
          job.bytes.assign(kDumpBytes, static_cast<uint8_t>(i));
          zan::vsnet::dump_hand_over(std::move(job));
        }
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  for (int i = 1; i <= 12; ++i) {
    const std::vector<uint8_t> bytes = slurp(folder / ("d_" + std::to_string(i) + ".bin"));
    ASSERT_EQ(bytes.size(), kDumpBytes) << i;
    EXPECT_EQ(bytes[kDumpBytes / 2], static_cast<uint8_t>(i)) << i;
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace
