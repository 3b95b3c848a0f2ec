// The developer probes over tests/roms/zan_debug_probes.s as generated code:
// the scripted keys as the program's KEYINPUT reads see them, the map-write
// watch over its stores into BG0's screen block, and the frame driver's PC
// histogram and routine trace over its function entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "console/io_registers.h"
#include "runtime/file_io.h"
#include "runtime/insn_trace.h"
#include "runtime/run_options.h"
#include "runtime/trace.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/hooks/ws_state.h"
#include "zan/probes/debug_probes.h"
#include "zan/probes/frame_diagnostics.h"

extern "C" {
extern const DispatchEntry g_zan_debug_probes_dispatch_table[];
extern const uint32_t g_zan_debug_probes_dispatch_table_count;
}

namespace {

int g_parked = 0;
void parked() { ++g_parked; }

class DebugProbesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = read_file_bytes(test_support::rom_path("zan_debug_probes"), nullptr);
    ASSERT_FALSE(rom_.empty());
    symbols_ = test_support::read_symbols(test_support::rom_path("zan_debug_probes", ".sym"));
    test_support::reset_runtime_state();
    runtime_arm_reset();  // an empty trace ring: earlier cases' stores are not this one's
    zan::debug_probes_reset_for_test();
    zan::frame_diagnostics_reset_for_test();
    zan::rw_fn_reset_for_test();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    console_->bus->rom = rom_.data();
    console_->bus->rom_size = rom_.size();
    console_->bus->mapper.configure(rom_.data(), rom_.size());
    console_->io().set_reg16(gba::kBg0cnt, 0x0800);  // BG0's screen block at VRAM 0x4000
    console_->io().set_keys(0x3FF);
    const uint32_t done = symbol("done");
    table_.assign(g_zan_debug_probes_dispatch_table,
                  g_zan_debug_probes_dispatch_table + g_zan_debug_probes_dispatch_table_count);
    std::erase_if(table_, [done](const DispatchEntry& e) { return e.pc == done; });
    table_.push_back(DispatchEntry{done, 0, 0, 0, parked});
    std::sort(table_.begin(), table_.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.pc < b.pc; });
    runtime_dispatch_set_tables(table_.data(), static_cast<uint32_t>(table_.size()), nullptr, 0);
    zan::g_ws_battle = false;
  }
  void TearDown() override {
    zan::debug_probes_reset_for_test();
    zan::frame_diagnostics_reset_for_test();
    zan::rw_fn_reset_for_test();
    runtime_set_insn_trace(0);
    zan::g_ws_battle = false;
    runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
    console_.reset();
  }
  uint32_t symbol(const char* name) const { return symbols_.at(name) & ~1u; }
  // One frame's work of the program: the keys go to BG0's block at `slot`.
  void run(uint32_t slot) {
    armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);
    g_cpu.R[15] = symbol("main");
    g_cpu.R[0] = slot;
    g_parked = 0;
    for (int i = 0; i < 1000 && g_parked == 0; ++i) runtime_dispatch(g_cpu.R[15]);
    ASSERT_EQ(g_parked, 1);
  }
  uint16_t stored(uint32_t slot) const {
    const uint8_t* p = console_->bus->vram + 0x4000 + 2 * slot;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  // The probes' frame, then the program's; the battle view from frame 100.
  void drive_frames(int count) {
    for (int rel = 0; rel < count; ++rel) {
      zan::g_ws_battle = true;
      zan::debug_probes_frame(100 + rel);
      run(rel);
    }
  }
  FrameInfo frame(uint64_t n) const {
    FrameInfo info{};
    info.frame = n;
    info.width = 240;
    info.height = 160;
    info.io = console_->bus->io.regs;
    info.io_size = 1024;
    return info;
  }

  std::vector<uint8_t> rom_;
  std::map<std::string, uint32_t> symbols_;
  std::vector<DispatchEntry> table_;
  std::unique_ptr<test_support::RuntimeConsole> console_;
  TempFolder folder_;
};

TEST_F(DebugProbesProgram, ListedKeysArePressedForFourFramesFromTheirFrameOfTheBattleView) {
  env_test::ScopedEnv drive("ZAN_DRIVE_SELECT", "5:A,10:U");
  testing::internal::CaptureStderr();
  zan::terrain_probe_install(rom_.data(), static_cast<uint32_t>(rom_.size()));
  // Outside the battle view nothing is pressed.
  zan::debug_probes_frame(90);
  run(40);
  EXPECT_EQ(stored(40), 0x3FF);
  drive_frames(16);
  testing::internal::GetCapturedStderr();
  for (uint32_t rel = 0; rel < 16; ++rel) {
    uint16_t expected = 0x3FF;
    if (rel >= 5 && rel <= 8) expected = 0x3FE;    // A
    if (rel >= 10 && rel <= 13) expected = 0x3BF;  // Up
    EXPECT_EQ(stored(rel), expected) << "relative frame " << rel;
  }
}

TEST_F(DebugProbesProgram, WithoutAListBAndAComeRoundEvery120Frames) {
  env_test::ScopedEnv drive("ZAN_DRIVE_SELECT", "1");
  testing::internal::CaptureStderr();
  zan::terrain_probe_install(rom_.data(), static_cast<uint32_t>(rom_.size()));
  drive_frames(240);
  testing::internal::GetCapturedStderr();
  for (uint32_t rel = 0; rel < 240; ++rel) {
    const uint32_t phase = rel % 120;
    uint16_t expected = 0x3FF;
    if (phase >= 30 && phase <= 33) expected = 0x3FD;
    if (phase >= 90 && phase <= 93) expected = 0x3FE;
    ASSERT_EQ(stored(rel), expected) << "relative frame " << rel;
  }
}

TEST_F(DebugProbesProgram, StoresIntoBg0sScreenBlockAreListedOnceEach) {
  env_test::ScopedEnv watch("ZAN_MAP_WRITE_WATCH", "1");
  console_->io().set_keys(0x3F7);  // Start held: the value the store carries
  run(3);
  testing::internal::CaptureStderr();
  zan::debug_probes_frame(1);  // not the battle view: nothing
  zan::g_ws_battle = true;
  zan::debug_probes_frame(2);
  zan::debug_probes_frame(3);  // nothing newer
  const std::string err = testing::internal::GetCapturedStderr();
  char expected[160];
  std::snprintf(expected, sizeof expected, "[mapw] pc=%08X addr=06004006 val=000003F7 aux=2 r0=00000006 r1=04000130 "
                "r2=000003F7 r3=06004000 ",
                symbol("key_store") + 10);
  EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

  // A range of its own that misses the block lists nothing.
  zan::debug_probes_reset_for_test();
  env_test::ScopedEnv range("ZAN_MAP_WRITE_WATCH", "6008000,6009000");
  run(4);
  testing::internal::CaptureStderr();
  zan::debug_probes_frame(4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(DebugProbesProgram, ThePcHistogramListsTheFunctionEntriesOfItsFrames) {
  const std::string path = folder_.file("hist.bin");
  char trace[600];
  std::snprintf(trace, sizeof trace, "%X,%s", symbol("leaf"), folder_.file("leaf.sets").c_str());
  env_test::ScopedEnv hist("ZAN_PC_HIST", ("1,2," + path).c_str());
  env_test::ScopedEnv rw("ZAN_RW_FN", trace);
  runtime_set_insn_trace(1);  // the return callback rides on the instruction hook
  testing::internal::CaptureStderr();
  zan::frame_diagnostics(frame(0));
  run(0);  // before the first frame: not recorded
  zan::frame_diagnostics(frame(1));
  run(1);
  zan::frame_diagnostics(frame(2));
  run(2);  // after the last: not recorded
  const std::string err = testing::internal::GetCapturedStderr();

  std::ifstream in(path + ".entries");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  const uint32_t pcs[3] = {symbol("main"), symbol("key_store"), symbol("leaf")};
  const uint32_t sps[2] = {0x03007E00u, 0x03007DFCu};  // key_store's entry, then after its push
  uint64_t last_clock = 0;
  for (int i = 0; i < 3; ++i) {
    unsigned pc = 0, depth = 9, sp = 0;
    unsigned long long clock = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%08X %u %08X %llu", &pc, &depth, &sp, &clock), 4) << lines[i];
    EXPECT_EQ(pc, pcs[i]) << lines[i];
    EXPECT_EQ(depth, 0u);
    if (i > 0) {
      EXPECT_EQ(sp, sps[i - 1]) << lines[i];
    }
    EXPECT_GE(clock, last_clock);
    last_clock = clock;
  }
  EXPECT_NE(err.find("pc_hist: frames 1..2 -> " + path + "\n"), std::string::npos) << err;

  // The routine trace fired on leaf's first entry only and saw it return.
  char entered[120];
  std::snprintf(entered, sizeof entered, "rw_fn: %08X entered at depth 0, lr ", symbol("leaf"));
  size_t at = err.find(entered);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(entered, at + 1), std::string::npos) << err;
  EXPECT_NE(err.find("returned, sets -> " + folder_.file("leaf.sets") + "\n"), std::string::npos) << err;
}

}  // namespace
