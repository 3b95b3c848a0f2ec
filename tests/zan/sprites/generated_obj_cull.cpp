// The stand-in cull routine of tests/roms/obj_cull.s as native code
// generated at build time with its four range immediates read through the
// runtime's override hook: the console's own range until the sprite hooks
// widen it by the view's margins, then the widened one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "armv4t/cpu.h"
#include "desktop/game_regions.h"
#include "runtime/dispatch.h"
#include "runtime/file_io.h"
#include "runtime/generated_abi.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "zan/sprites/obj_hooks.h"

extern "C" {
extern const DispatchEntry g_obj_cull_dispatch_table[];
extern const uint32_t g_obj_cull_dispatch_table_count;
}

// The game layer's settings reach the launcher's release query.
int own_release() { return kRegionUsa; }

namespace {

int g_parked = 0;
void parked() { ++g_parked; }

// The answers main stores, one byte per case.
std::vector<uint8_t> run_program() {
  const std::string rom_path = test_support::rom_path("obj_cull");
  auto symbols = test_support::read_symbols(test_support::rom_path("obj_cull", ".sym"));
  const uint32_t done = symbols["done"];
  test_support::RuntimeConsole console;
  std::vector<uint8_t> rom = read_file_bytes(rom_path, nullptr);
  EXPECT_FALSE(rom.empty());
  console.bus->rom = rom.data();
  console.bus->rom_size = rom.size();
  console.bus->mapper.configure(rom.data(), rom.size());
  std::vector<DispatchEntry> table(g_obj_cull_dispatch_table, g_obj_cull_dispatch_table + g_obj_cull_dispatch_table_count);
  std::erase_if(table, [done](const DispatchEntry& e) { return e.pc == done; });
  table.push_back(DispatchEntry{done, 0, 0, 0, parked});
  std::sort(table.begin(), table.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.pc < b.pc; });
  runtime_dispatch_set_tables(table.data(), static_cast<uint32_t>(table.size()), nullptr, 0);
  armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);
  g_parked = 0;
  for (int i = 0; i < 10000 && g_parked == 0; ++i) runtime_dispatch(g_cpu.R[15]);
  EXPECT_EQ(g_parked, 1);
  std::vector<uint8_t> answers(console.bus->ewram, console.bus->ewram + 16);
  runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
  return answers;
}

TEST(GeneratedObjCull, AcceptsTheWidenedRangesThroughTheImmediateHook) {
  test_support::reset_runtime_state();
  zan::obj_hooks_reset_for_tests();
  // x -32, -33, 273, 274; y -16, -17, 192, 193; then the same edges widened
  // by margins of 120, 120, 60, 60.
  const std::vector<uint8_t> console_range = {1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> widened = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 0};
  EXPECT_EQ(run_program(), console_range);

  zan::obj_hooks_install();
  ASSERT_EQ(g_runtime_alu_imm_hook, zan::obj_cull_immediate);
  testing::internal::CaptureStderr();
  zan::obj_cull(120, 120, 60, 60);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(run_program(), widened);

  // A pillarboxed frame: the game's own range again.
  zan::obj_cull(0, 0, 0, 0);
  EXPECT_EQ(run_program(), console_range);
  zan::obj_hooks_reset_for_tests();
}

}  // namespace
