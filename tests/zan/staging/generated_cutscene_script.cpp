// The staging hooks on a guest program (tests/roms/zan_cutscene_script.s):
// its script-step routine walks map 16's script through the interpreter
// bridge and through generated code, and the hook on the routine's entry
// injects Pellam's snippet at step 73 and brings the thread back at 111.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "armv4t/cpu.h"
#include "desktop/game_regions.h"
#include "runtime/dispatch.h"
#include "runtime/file_io.h"
#include "runtime/generated_abi.h"
#include "runtime/guest_state.h"
#include "support/guest_run.h"
#include "support/runtime_console.h"
#include "tools/function_hooks.h"
#include "zan/settings/settings_state.h"
#include "zan/settings/view_sizes.h"
#include "zan/staging/cutscene_staging.h"

extern "C" {
// Copied into table_ by the generated runs alone; the bridge runs start from an empty table, so
// the guest code has no generated entries there.
extern const DispatchEntry g_zan_cutscene_script_dispatch_table[];
extern const uint32_t g_zan_cutscene_script_dispatch_table_count;
}

// The game layer's settings reach the launcher's release query.
int own_release() { return kRegionUsa; }

namespace {

constexpr uint32_t kScript = 0x08774B75;
constexpr uint32_t kSlot = 0x0203F600;
constexpr uint32_t kContext = 0x02030000;
constexpr uint32_t kTraceCount = 0x02030100;
constexpr uint32_t kTrace = 0x02031000;

using Trace = std::vector<std::pair<uint32_t, uint32_t>>;

// Counts arrivals at the program's done label, where SetUp plants parked() as the dispatch entry.
// call() sets it to 0 and dispatches until it changes.
int g_parked = 0;
void parked() { ++g_parked; }

struct Mode {
  const char* name;
  bool generated;
};

class StagedScript : public ::testing::TestWithParam<Mode> {
 public:
  void SetUp() override {
    ::testing::internal::CaptureStderr();
    test_support::reset_runtime_state();
    disable_all_function_hooks();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    rom_ = read_file_bytes(test_support::rom_path("zan_cutscene_script"), nullptr);
    // The last step the traces expect is 162, so the image has to reach at least kScript + 162.
    ASSERT_GE(rom_.size(), kScript + 163 - 0x08000000u);
    console_->bus->rom = rom_.data();
    console_->bus->rom_size = rom_.size();
    console_->bus->mapper.configure(rom_.data(), rom_.size());
    symbols_ = test_support::read_symbols(test_support::rom_path("zan_cutscene_script", ".sym"));
    const uint32_t done = symbols_.at("done");
    if (GetParam().generated)
      table_.assign(g_zan_cutscene_script_dispatch_table,
                    g_zan_cutscene_script_dispatch_table + g_zan_cutscene_script_dispatch_table_count);
    // In the generated runs the program's own entry for done would compete with parked(), so it is
    // taken out before the replacement goes in. The sort then puts the table back in pc order.
    std::erase_if(table_, [done](const DispatchEntry& e) { return e.pc == done; });
    table_.push_back(DispatchEntry{done, 0, 0, 0, parked});
    std::sort(table_.begin(), table_.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.pc < b.pc; });
    runtime_dispatch_set_tables(table_.data(), static_cast<uint32_t>(table_.size()), nullptr, 0);
    armv4t::cpu_from_interp(test_support::power_on_state(), g_cpu);
    zan::settings_reset_for_tests();
    zan::settings_apply_preset(0);
    zan::gulls_reset_for_tests();
    g_guest_state_epoch = 3;
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    // The table belongs to this fixture, so it is withdrawn while table_ still exists.
    runtime_dispatch_set_tables(nullptr, 0, nullptr, 0);
    // The bus points into rom_, which is declared after console_ and would be destroyed before it;
    // releasing the console here keeps that order harmless.
    console_.reset();
    test_support::reset_runtime_state();
  }

  // Calls an ARM function of the program with r0 until it returns to done.
  void call(const char* name, uint32_t r0) {
    g_cpu.R[0] = r0;
    // With done in the link register, the function's own return leads to parked(). Clearing 0x20
    // in the CPSR enters it in ARM state, not Thumb.
    g_cpu.R[14] = symbols_.at("done");
    g_cpu.R[15] = symbols_.at(name);
    g_cpu.cpsr &= ~0x20u;
    g_parked = 0;
    // The bound turns a guest routine that never returns into a failed assertion instead of a
    // hang.
    for (int i = 0; i < 100000 && g_parked == 0; ++i) runtime_dispatch(g_cpu.R[15]);
    ASSERT_EQ(g_parked, 1) << name;
  }

  // The guest logs 8 bytes a step, script base then step. The cap of 512 keeps a garbage count
  // from reading on through memory.
  static Trace trace() {
    Trace out;
    const uint32_t count = bus_read_u32(kTraceCount);
    for (uint32_t i = 0; i < count && i < 512; ++i)
      out.emplace_back(bus_read_u32(kTrace + 8 * i), bus_read_u32(kTrace + 8 * i + 4));
    return out;
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<uint8_t> rom_;
  std::map<std::string, uint32_t> symbols_;
  std::vector<DispatchEntry> table_;
};

// What the program's step routine is given, step by step.
void fillers(Trace& t, uint32_t from, uint32_t to) {
  for (uint32_t s = from; s < to; ++s) t.emplace_back(kScript, s);
}

// Steps are byte offsets into the script, so a gap is a command's length: 73 is followed by 76
// because that command takes 3 bytes. The whole trace is 143 steps.
Trace game_staging() {
  Trace t;
  fillers(t, 0, 73);
  t.emplace_back(kScript, 73);
  fillers(t, 76, 103);
  for (uint32_t s : {103u, 108u, 111u, 115u}) t.emplace_back(kScript, s);
  fillers(t, 119, 133);
  t.emplace_back(kScript, 133);
  fillers(t, 137, 157);
  for (uint32_t s : {157u, 159u, 162u}) t.emplace_back(kScript, s);
  return t;
}

// Offsets 76 to 110 are missing because the snippet returns at 111. A snippet's end command is
// missing too: the hook swaps the script back before the routine sees it, so byte 20 of Pellam's
// snippet is not logged. The three snippets share kSlot since each is freed before the next
// starts.
Trace wide_staging() {
  Trace t;
  fillers(t, 0, 73);
  // Step 73 runs Pellam's snippet (make, two moves of 96, 1A, the return).
  for (uint32_t s : {0u, 5u, 10u, 15u, 18u}) t.emplace_back(kSlot, s);
  t.emplace_back(kScript, 111);
  for (uint32_t s : {0u, 4u}) t.emplace_back(kSlot, s);  // step 115's snippet
  fillers(t, 119, 133);
  t.emplace_back(kScript, 133);
  fillers(t, 137, 157);
  for (uint32_t s : {0u, 2u}) t.emplace_back(kSlot, s);  // step 157's longer wait
  for (uint32_t s : {159u, 162u}) t.emplace_back(kScript, s);
  return t;
}

TEST_P(StagedScript, WithoutTheHooksTheGameStagesItsOwnScript) {
  call("begin", 0);
  call("walk", 1000);
  EXPECT_EQ(bus_read_u8(kContext + 4), 1u);
  EXPECT_EQ(trace(), game_staging());
  EXPECT_EQ(bus_read_u8(kSlot), 0u);
}

TEST_P(StagedScript, Step73RunsPellamsSnippetAndTheScriptGoesOnAt111) {
  zan::gulls_install();
  ASSERT_TRUE(function_hook_enabled("zan.quay-early"));
  call("begin", 0);
  // Offsets 0 to 72 take 73 steps, so the 74th is the one where the hook swaps in the snippet.
  call("walk", 74);
  EXPECT_EQ(bus_read_u32(kContext + 16), kSlot);
  EXPECT_EQ(bus_read_u16(kContext), 5u);  // the routine took the snippet's first command
  const uint8_t snippet[] = {0x06, 0x07, 0x0C, 0x02, 0x0A, 0x10, 0x07, 0x60, 0x00, 0x00, 0x10,
                             0x07, 0x60, 0x00, 0x00, 0x1A, 0x02, 0x00, 0x50, 0x01, 0x02};
  for (uint32_t i = 0; i < sizeof snippet; ++i) EXPECT_EQ(bus_read_u8(kSlot + i), snippet[i]) << i;
  // The way back is stored in the slot itself: the script address at 248 and the step to resume at
  // in 254.
  EXPECT_EQ(bus_read_u32(kSlot + 248), kScript);
  EXPECT_EQ(bus_read_u16(kSlot + 254), 111u);
  // Actor 7's byte in the fade table is 1, which is invisible, and the table's last byte holds its
  // marker.
  EXPECT_EQ(bus_read_u8(0x0203FE07), 1u);
  EXPECT_EQ(bus_read_u8(0x0203FEFF), 0xA5u);

  call("walk", 1000);
  EXPECT_EQ(bus_read_u8(kContext + 4), 1u);
  EXPECT_EQ(trace(), wide_staging());
  EXPECT_EQ(bus_read_u8(kSlot), 0u);  // every snippet returned and freed its slot
  EXPECT_EQ(bus_read_u32(kContext + 16), kScript);
}

INSTANTIATE_TEST_SUITE_P(Runs, StagedScript, ::testing::Values(Mode{"bridge", false}, Mode{"generated", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
