// The game's values as the versus session reads them, checked against a
// synthetic console whose memory holds a distinct value at each address the
// release's table names. Included by the USA and the Japanese test.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/memory.h"
#include "zan/versus/vs_state.h"

namespace vs_test {

// Guest addresses of one release, as the game's table gives them.
struct GameAddresses {
  uint32_t screen, cursor, link_mode, world, ef0, b2830, b2836, link_state;
  uint32_t connecting_screen;
};

inline void put(gba::GbaBus& bus, uint32_t address, uint32_t value, int bytes) {
  uint8_t* ram = (address >> 24) == 0x02 ? bus.ewram + (address & 0x3FFFF) : bus.iwram + (address & 0x7FFF);
  for (int i = 0; i < bytes; ++i) ram[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void check_game_values(const GameAddresses& a) {
  zan::VsGameValues none;
  set_current_bus(nullptr);
  EXPECT_FALSE(zan::vs_read_game_values(&none));

  auto bus = std::make_unique<gba::GbaBus>();
  put(*bus, a.screen, a.connecting_screen, 4);
  put(*bus, a.cursor, 2, 1);
  put(*bus, a.link_mode, 4, 1);
  put(*bus, a.world, 0x08123456, 4);
  put(*bus, a.ef0, 0xE0, 1);
  put(*bus, a.b2830, 0x24, 1);
  put(*bus, a.b2836, 0x1A, 1);
  put(*bus, a.link_state, 0x5C, 1);
  bus->io.set_reg16(gba::kSioCnt, 0x2003);  // SIOCNT: Multi-Player
  bus->io.set_reg16(gba::kRcnt, 0x8000);  // RCNT: general-purpose
  bus->io.set_keys(0x3F7);           // Start held
  set_current_bus(bus.get());
  zan::VsGameValues v;
  ASSERT_TRUE(zan::vs_read_game_values(&v));
  set_current_bus(nullptr);
  EXPECT_EQ(v.screen, a.connecting_screen);
  EXPECT_TRUE(zan::vs_connecting_screen(v));
  EXPECT_EQ(v.menu_cursor, 2);
  EXPECT_EQ(v.link_mode, 4);
  EXPECT_EQ(v.world, 0x08123456u);
  EXPECT_EQ(v.byte_ef0, 0xE0);
  EXPECT_EQ(v.byte_2830, 0x24);
  EXPECT_EQ(v.byte_2836, 0x1A);
  EXPECT_EQ(v.link_state, 0x5C);
  EXPECT_EQ(v.siocnt, 0x2003);
  EXPECT_EQ(v.rcnt, 0x8000);
  EXPECT_EQ(v.keyinput, 0x3F7);
  v.screen += 4;
  EXPECT_FALSE(zan::vs_connecting_screen(v));
}

}  // namespace vs_test
