// What the computer's-game tests share: this test program is the computer's
// game (ZAN_VS_OPPONENT is set before anything reads it), a console to
// publish, and the army's and the vs-bot's state put back around each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "console/bus.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/release.h"
#include "zan/versus/ai_army.h"
#include "zan/versus/vs_bot.h"

namespace army_test {

struct OpponentRole {
  OpponentRole() { ::setenv("ZAN_VS_OPPONENT", "1", 1); }
};
inline OpponentRole g_role;

class ArmyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<gba::GbaBus>();
    set_current_bus(bus_.get());
    zan::ai_army_reset_for_tests();
    zan::vs_bot_reset_for_tests();
    env_reset_for_tests();
  }
  void TearDown() override {
    zan::ai_army_reset_for_tests();
    zan::vs_bot_reset_for_tests();
    set_current_bus(nullptr);
  }
  void put8(uint32_t a, uint8_t v) {
    if ((a >> 24) == 2)
      bus_->ewram[a & 0x3FFFF] = v;
    else
      bus_->iwram[a & 0x7FFF] = v;
  }
  void put16(uint32_t a, uint16_t v) {
    put8(a, static_cast<uint8_t>(v));
    put8(a + 1, static_cast<uint8_t>(v >> 8));
  }
  void put32(uint32_t a, uint32_t v) {
    put16(a, static_cast<uint16_t>(v));
    put16(a + 2, static_cast<uint16_t>(v >> 16));
  }
  // A versus battle with the two side flags differing (f7 1, f20 0).
  void versus_battle() {
    put8(zan::rel::kArmyBattleByte, 4);
    put8(zan::rel::kArmyFlags7, 0x80);
    put8(zan::rel::kArmyFlags20, 0x00);
  }
  // Side record i: side state, cell, flags.
  void side(int i, uint8_t state, int column, int row, uint8_t flags = 0, uint8_t done = 0) {
    const uint32_t r = zan::rel::kArmySideTable + 28u * i;
    put8(r, state);
    put8(r + 0x0C, done);
    put8(r + 0x14, static_cast<uint8_t>(column));
    put8(r + 0x15, static_cast<uint8_t>(row));
    put8(r + 0x17, flags);
  }

  std::unique_ptr<gba::GbaBus> bus_;
};

}  // namespace army_test
