// The next-unit hook with the real hook registry on a guest program
// (tests/roms/zan_actions.s) whose battle command input, unit command and
// command release routines sit at the game's addresses, over a synthetic
// battle control record. Built twice: run through the interpreter bridge,
// and with native code generated for the routines (ACTIONS_GENERATED).
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/file_io.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "zan/actions/actions.h"
#include "zan/settings/enhancements.h"

#if ACTIONS_GENERATED
extern "C" {
extern const DispatchEntry g_zan_actions_dispatch_table[];
extern const uint32_t g_zan_actions_dispatch_table_count;
}
#endif

namespace {

constexpr uint32_t kControl = 0x02010000;
constexpr uint32_t kUnitTable = 0x02011000;
constexpr uint32_t kReleaseLog = 0x03000100, kCommandLog = 0x03000110, kInputLog = 0x03000120,
                   kStepCount = 0x03000130;

int g_parked = 0;
// Stands in for the branch to itself that ends a step.
void parked() { ++g_parked; }

class ActionsGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    symbols_ = test_support::read_symbols(test_support::rom_path("zan_actions", ".sym"));
    for (const char* name : {"step", "done", "next_unit", "unit_command", "release"})
      ASSERT_TRUE(symbols_.count(name)) << name;
    ASSERT_EQ(symbols_["next_unit"] & ~1u, 0x080745A4u);
    ASSERT_EQ(symbols_["unit_command"] & ~1u, 0x08074338u);
    ASSERT_EQ(symbols_["release"] & ~1u, 0x0806D970u);

    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    rom_ = read_file_bytes(test_support::rom_path("zan_actions"), nullptr);
    ASSERT_FALSE(rom_.empty());
    console_->bus->rom = rom_.data();
    console_->bus->rom_size = rom_.size();
    console_->bus->mapper.configure(rom_.data(), rom_.size());
    const uint32_t done = symbols_["done"] & ~1u;
#if ACTIONS_GENERATED
    table_.assign(g_zan_actions_dispatch_table, g_zan_actions_dispatch_table + g_zan_actions_dispatch_table_count);
    std::erase_if(table_, [done](const DispatchEntry& e) { return e.pc == done; });
#endif
    table_.push_back(DispatchEntry{done, 1, 0, 0, parked});
    std::sort(table_.begin(), table_.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.pc < b.pc; });
    runtime_dispatch_set_tables(table_.data(), static_cast<uint32_t>(table_.size()), nullptr, 0);

    zan::actions_reset_for_tests();
    zan::settings_set_vs_net_match(false);
    zan::actions_install();

    // The battle control record, idle, and 26 unit slots with their marks.
    write32(0x0202AB8C, kControl);
    write32(0x0202A238, kUnitTable);
    write32(0x0202A900, 0);
    console_->bus->write8(kControl + 1854, 0);
    console_->bus->write8(kControl + 1855, 7);
    for (uint32_t i = 0; i < 26; ++i) console_->bus->write8(unit_mark(i), 0x40 + i);
  }
  void TearDown() override {
    zan::actions_reset_for_tests();
    runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
    console_.reset();
    test_support::reset_runtime_state();
  }

  static uint32_t unit_mark(uint32_t slot) { return kUnitTable + 208 * slot + 101; }
  void write32(uint32_t address, uint32_t value) { console_->bus->write32(address, value); }
  uint32_t read32(uint32_t address) { return console_->bus->read32(address); }
  uint32_t read8(uint32_t address) { return console_->bus->read8(address); }

  // One call of the command input, as the game's idle loop makes it.
  void run_step() {
    g_parked = 0;
    g_cpu = GbaCpuState{};
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[15] = symbols_["step"] & ~1u;
    for (int i = 0; i < 50 && g_parked == 0; ++i) runtime_dispatch(g_cpu.R[15]);
    ASSERT_EQ(g_parked, 1) << std::hex << g_cpu.R[15];
  }

  std::map<std::string, uint32_t> symbols_;
  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<uint8_t> rom_;
  std::vector<DispatchEntry> table_;
};

TEST_F(ActionsGuest, WithoutARequestTheInputRoutineRuns) {
  run_step();
  EXPECT_EQ(read32(kInputLog), 1u);
  EXPECT_EQ(read32(kCommandLog), 0u);
  EXPECT_EQ(read32(kStepCount), 1u);
}

TEST_F(ActionsGuest, AShortcutFromAnotherThreadStartsTheNextUnitCommand) {
  console_->bus->write8(0x02001330, 0);  // the first button's command: next unit
  std::thread([] { zan::request_shortcut_first(); }).join();
  run_step();
  EXPECT_EQ(read32(kInputLog), 0u);  // the hook took the routine's place
  EXPECT_EQ(read32(kCommandLog), 1u);
  EXPECT_EQ(read32(kCommandLog + 4), 0u);
  EXPECT_EQ(read32(kStepCount), 1u);  // the command routine returned to the caller
  EXPECT_EQ(read8(kControl + 1855), 255u);  // the unit index starts again
  EXPECT_EQ(read8(kControl + 1884), 1u);
  for (uint32_t i = 0; i < 26; ++i) EXPECT_EQ(read8(kControl + 1856 + i), 0x40 + i) << i;

  // Taken once: the next call runs the game's routine.
  run_step();
  EXPECT_EQ(read32(kInputLog), 1u);
  EXPECT_EQ(read32(kCommandLog), 1u);
}

TEST_F(ActionsGuest, AHeldButtonHoldsItsCommandAndItsReleaseEndsIt) {
  console_->bus->write8(0x02001330, 3);
  zan::on_input_event(2, 1);
  run_step();
  EXPECT_EQ(read32(kCommandLog), 1u);
  EXPECT_EQ(read32(kCommandLog + 4), 3u);
  // The game marks units while the command is held.
  for (uint32_t i = 0; i < 26; ++i) console_->bus->write8(unit_mark(i), 0xEE);
  console_->bus->write16(kControl + 1882, 9);
  run_step();
  EXPECT_EQ(read32(kCommandLog), 2u);
  EXPECT_EQ(read32(kReleaseLog), 0u);

  zan::on_input_event(2, 0);
  run_step();
  EXPECT_EQ(read32(kCommandLog), 2u);
  EXPECT_EQ(read32(kReleaseLog), 1u);
  EXPECT_EQ(read32(kReleaseLog + 4), 2u);
  for (uint32_t i = 0; i < 26; ++i) EXPECT_EQ(read8(unit_mark(i)), 0x40 + i) << i;
  EXPECT_EQ(console_->bus->read16(kControl + 1882), 0u);
  run_step();
  EXPECT_EQ(read32(kReleaseLog), 1u);
  EXPECT_EQ(read32(kInputLog), 1u);
}

}  // namespace
