// The game's option block as the menu reads it, at the EWRAM offset the
// including test names for its program.
#pragma once
#include <gtest/gtest.h>

#include "support/runtime_console.h"
#include "zan/menu/game_options.h"

namespace option_block {

inline void check(uint32_t own_offset, uint32_t other_offset) {
  test_support::reset_runtime_state();
  // No console: the block as the game starts it; options 3..7 from 0xFF.
  const uint8_t start[8] = {0x00, 0x01, 0x00, 0xFF, 0x00, 0x01, 0x00, 0xFF};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(zan::game_option_block_byte(k), start[k]) << k;
  EXPECT_EQ(zan::game_option_block_byte(-1), 0xFF);
  EXPECT_EQ(zan::game_option_block_byte(8), 0xFF);

  test_support::RuntimeConsole console;
  for (uint32_t k = 0; k < 8; ++k) {
    console.bus->ewram[own_offset + k] = static_cast<uint8_t>(0x40 + k);
    console.bus->ewram[other_offset + k] = static_cast<uint8_t>(0x80 + k);
  }
  for (int k = 0; k < 8; ++k) EXPECT_EQ(zan::game_option_block_byte(k), 0x40 + k) << k;
  EXPECT_EQ(zan::game_option_block_byte(8), 0xFF);
}

}  // namespace option_block
