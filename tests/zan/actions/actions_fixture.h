// A console with synthetic guest memory, an injected millisecond clock and
// doubles of the menu, the shop automation and the cartridge image, for the
// action-hook tests. Included by exactly one source of each test program:
// it defines the doubles.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "desktop/menu_button.h"
#include "runtime/guest_state.h"
#include "support/runtime_console.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_hooks.h"
#include "zan/data/unit_records.h"
#include "zan/menu/menu.h"
#include "zan/settings/enhancements.h"

namespace actions_test {

// Posting threads read it too.
inline std::atomic<int64_t> g_now{100000};
inline int64_t clock_now() { return g_now.load(); }
inline bool g_menu_open = false;
inline bool g_shop_waiting = false;
inline std::vector<uint8_t> g_rom;
inline std::vector<std::string> g_taps;

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_.reset();  // its destructor unpublishes the bus
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    g_now = 100000;
    g_menu_open = g_shop_waiting = false;
    g_rom.clear();
    zan::set_rom_image(nullptr, 0);
    g_taps.clear();
    zan::settings_set_vs_net_match(false);
    zan::actions_reset_for_tests();
    zan::actions_set_clock(clock_now);
  }
  void TearDown() override {
    zan::actions_reset_for_tests();
    zan::settings_set_vs_net_match(false);
    console_.reset();
    test_support::reset_runtime_state();
  }

  gba::GbaBus& bus() { return *console_->bus; }
  void w8(uint32_t a, uint32_t v) { bus().write8(a, static_cast<uint8_t>(v)); }
  void w16(uint32_t a, uint32_t v) { bus().write16(a, static_cast<uint16_t>(v)); }
  void w32(uint32_t a, uint32_t v) { bus().write32(a, v); }
  uint32_t r8(uint32_t a) { return bus().read8(a); }
  uint32_t r16(uint32_t a) { return bus().read16(a); }
  uint32_t r32(uint32_t a) { return bus().read32(a); }

  // A hook's CPU record: R1 at a state byte, LR a Thumb return address.
  static GbaCpuState cpu(uint32_t r0 = 0, uint32_t r1 = 0, uint32_t lr = 0x08000201) {
    GbaCpuState c{};
    c.R[0] = r0;
    c.R[1] = r1;
    c.R[14] = lr;
    c.R[15] = 0x08000000;
    c.cpsr = 0x1F | CPSR_T_BIT;
    return c;
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
};

}  // namespace actions_test

// The menu's open state and the shop automation's wait answer from the
// test's flags, for the whole program.
namespace actions_test {
const zan::ActionsNeighbours kNeighbours = {[] { return g_menu_open; }, [] { return g_shop_waiting; }};
const bool g_neighbours_set = (zan::set_actions_neighbours(&kNeighbours), true);
}  // namespace actions_test

namespace zan {
void menu_button_tap(bool pressed, bool other_held) {
  actions_test::g_taps.push_back(std::string(pressed ? "press" : "release") + (other_held ? " other" : ""));
}
}  // namespace zan
