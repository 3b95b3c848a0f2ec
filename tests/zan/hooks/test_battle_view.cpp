// The battle-view test from display registers, OAM and a little EWRAM.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "zan/hooks/battle_view.h"
#include "zan/hooks/ws_state.h"

namespace {

// The current map number's EWRAM offset in this release and in the other
// (test_battle_view_jp.cpp runs these cases in the Japanese program).
#if defined(ASHGROVE_RELEASE_JP)
constexpr uint32_t kMapNumber = 0x2A700, kOtherMapNumber = 0x29D40;
#else
// Offsets into the bus's ewram array, not console addresses; set_map writes the low byte here and
// the high byte one further on. The two releases hold each other's offsets swapped, so either
// program has a plausible wrong place to test against.
constexpr uint32_t kMapNumber = 0x29D40, kOtherMapNumber = 0x2A700;
#endif

// BG0/BG1 64x32 at character base 0, BG2/BG3 32x32: the battle map's.
constexpr uint16_t kBattleBg[4] = {0x4800, 0x4A00, 0x0C00, 0x0D00};

class BattleView : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZAN_WS_NO_BG1_OFF", "ZAN_NO_SEA_BG2", "ZAN_NO_WORLD_BG2", "ZAN_WS_OBJWIN_STRICT",
                             "ZAN_WS_NO_WINDOWED_MAP"})
      env_.push_back(std::make_unique<env_test::ScopedEnv>(name, nullptr));
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::battle_view_reset_for_tests();
    // A raw pointer into the console's bus, so TearDown must clear it before the console_ member
    // is destroyed.
    zan::g_ws_vram = console_->bus->vram;
    // Every OBJ hidden, as a game leaves unused entries.
    for (int n = 0; n < 128; ++n) obj(n, 0x0200);
  }
  void TearDown() override { zan::g_ws_vram = nullptr; }

  void set_map(uint16_t map) {
    console_->bus->ewram[kMapNumber] = static_cast<uint8_t>(map);
    console_->bus->ewram[kMapNumber + 1] = static_cast<uint8_t>(map >> 8);
  }
  // An OAM entry is 8 bytes and attribute 0 is its first halfword. Without the affine bit 0x0100,
  // bit 0x0200 hides the sprite; bits 10 and 11 hold the mode, and 0x0800 selects OBJ-window mode.
  void obj(int n, uint16_t attr0) {
    console_->bus->oam[n * 8] = static_cast<uint8_t>(attr0);
    console_->bus->oam[n * 8 + 1] = static_cast<uint8_t>(attr0 >> 8);
  }
  // BG2's 32x32 map at screen base 12 filled with one tile number.
  void fill_bg2(uint16_t tile) {
    // Screen base 12 is 12 * 0x800 = 0x6000, and a 32x32 map has 1024 two-byte entries, stored low
    // byte first.
    for (int i = 0; i < 1024; ++i) {
      console_->bus->vram[0x6000 + 2 * i] = static_cast<uint8_t>(tile);
      console_->bus->vram[0x6000 + 2 * i + 1] = static_cast<uint8_t>(tile >> 8);
    }
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
};

// One call of ws_battle_test: bg holds BG0CNT to BG3CNT, and previous is the answer for the frame
// before, which decides the ambiguous layouts.
struct Case {
  const char* name;
  uint16_t dispcnt;
  uint16_t bg[4];
  bool previous;
  bool expected;
};

// In DISPCNT the low three bits are the mode, 0x0080 is forced blank and 0x0100 to 0x0800 switch
// BG0 to BG3 on. In BGxCNT the top two bits are the size and bits 2 and 3 the character base:
// 0x4800 is 64x32 at base 0, 0x8800 is 32x64, and 0x4A04 is 64x32 at base 1.
TEST_F(BattleView, RegisterLayouts) {
  const Case cases[] = {
      {"all four BGs after a non-battle frame", 0x1F00, {0x4800, 0x4A00, 0x0C00, 0x0D00}, false, true},
      {"a blank frame keeps a true answer", 0x0080, {0, 0, 0, 0}, true, true},
      {"a blank frame keeps a false answer", 0x0080, {0, 0, 0, 0}, false, false},
      {"mode 1 after a battle frame goes on", 0x1F01, {0x4800, 0x4A00, 0x0C00, 0x0D00}, true, true},
      {"mode 1 after a non-battle frame", 0x1F01, {0x4800, 0x4A00, 0x0C00, 0x0D00}, false, false},
      {"mode 3", 0x0403, {0x4800, 0x4A00, 0x0C00, 0x0D00}, true, false},
      {"BG0, BG2 and BG3 after a non-battle frame", 0x1D00, {0x4800, 0x4A00, 0x0C00, 0x0D00}, false, true},
      {"BG0CNT 32x64 is never it", 0x1F00, {0x8800, 0x4A00, 0x0C00, 0x0D00}, true, false},
      {"BG1 with character base 1", 0x1F00, {0x4800, 0x4A04, 0x0C00, 0x0D00}, true, false},
      {"BG0 and BG1 only after a non-battle frame", 0x0300, {0x4800, 0x4A00, 0x0C00, 0x0D00}, false, false},
      {"BG0 and BG1 only after a battle frame", 0x0300, {0x4800, 0x4A00, 0x0C00, 0x0D00}, true, true},
      {"BG1 without BG0 after a battle frame", 0x0E00, {0x4800, 0x4A00, 0x0C00, 0x0D00}, true, false},
      {"BG2 64x32 (a UI layer that wide)", 0x1F00, {0x4800, 0x4A00, 0x4C00, 0x0D00}, true, false},
      {"BG3 64x32 with BG3 on", 0x1F00, {0x4800, 0x4A00, 0x0C00, 0x4D00}, true, false},
      {"BG3 64x32 while off, after a battle frame", 0x1700, {0x4800, 0x4A00, 0x0C00, 0x4D00}, true, true},
      {"BG3 64x32 after a non-battle frame", 0x1D00, {0x4800, 0x4A00, 0x0C00, 0x4D00}, false, false},
      {"BG2 off after a battle frame keeps it", 0x0300, {0x4800, 0x4A00, 0x0C00, 0x4D00}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zan::ws_battle_test(c.dispcnt, c.bg, 0, c.previous), c.expected);
  }
}

// WINOUT's low byte holds the layers shown outside the windows, its high byte those inside the OBJ
// window. 0x3F3D gives 0x3D outside, without BG1 (bit 1), and 0x3F inside, with it. That
// difference rules the battle view out once a visible sprite is in OBJ-window mode.
TEST_F(BattleView, TheObjWindowNeedsNoObjWindowSprite) {
  // OBJ window on; outside and OBJ-window enables differ in BG1.
  const uint16_t dispcnt = 0x9F00, winout = 0x3F3D;
  EXPECT_TRUE(zan::ws_battle_test(dispcnt, kBattleBg, winout, true));
  EXPECT_TRUE(zan::ws_battle_test(dispcnt, kBattleBg, 0x3F3F, true));  // no difference: no test
  obj(40, 0x0A00);  // hidden and OBJ-window mode: does not count
  EXPECT_TRUE(zan::ws_battle_test(dispcnt, kBattleBg, winout, true));
  obj(41, 0x0800);  // shown, OBJ-window mode
  EXPECT_FALSE(zan::ws_battle_test(dispcnt, kBattleBg, winout, true));
  EXPECT_TRUE(zan::ws_battle_test(dispcnt, kBattleBg, 0x3F3F, true));
  obj(41, 0x0200);
  // Sprite 41 is hidden again, so no visible OBJ-window sprite is left; the strict switch lets the
  // register difference alone decide.
  env_test::ScopedEnv strict("ZAN_WS_OBJWIN_STRICT", "1");
  EXPECT_FALSE(zan::ws_battle_test(dispcnt, kBattleBg, winout, true));
}

// 0x3F00 is 0x1F00 plus bit 13, window 0. 0x1D00 lacks BG1 (0x0200), which passes in
// RegisterLayouts but not with ZAN_WS_NO_BG1_OFF set; 0x0300 still has BG1 and continues a battle
// view.
TEST_F(BattleView, WindowedMapsAndBg1OffSwitches) {
  {
    env_test::ScopedEnv windowed("ZAN_WS_NO_WINDOWED_MAP", "1");
    EXPECT_FALSE(zan::ws_battle_test(0x3F00, kBattleBg, 0, true));  // window 0 on
    EXPECT_TRUE(zan::ws_battle_test(0x1F00, kBattleBg, 0, true));
  }
  env_test::ScopedEnv bg1("ZAN_WS_NO_BG1_OFF", "1");
  zan::battle_view_reset_for_tests();
  EXPECT_FALSE(zan::ws_battle_test(0x1D00, kBattleBg, 0, false));  // BG1 off no longer passes
  EXPECT_FALSE(zan::ws_battle_test(0x1D00, kBattleBg, 0, true));
  EXPECT_TRUE(zan::ws_battle_test(0x0300, kBattleBg, 0, true));
  EXPECT_TRUE(zan::ws_battle_test(0x1F00, kBattleBg, 0, false));
}

TEST_F(BattleView, TheSeaBackdropOnMap117) {
  const uint16_t bg[4] = {0x4800, 0x4A00, 0x0C00, 0x0D00};
  set_map(117);
  fill_bg2(5);
  EXPECT_TRUE(zan::ws_sea_bg2(0x1F00, bg));
  EXPECT_TRUE(zan::ws_world_bg2(0x1F00, bg, true));
  EXPECT_FALSE(zan::ws_world_bg2(0x1F00, bg, false));  // only after a battle frame
  // One empty entry, another map, BG2 off, or 64x32: not the sea.
  console_->bus->vram[0x6000 + 2 * 1023] = 0;
  // The low ten bits of a map entry are its tile number and the top four its palette. 0x1000 is
  // therefore tile 0 although the halfword is not zero, and one such entry out of 1024 is enough
  // to refuse the sea.
  console_->bus->vram[0x6000 + 2 * 1023 + 1] = 0x10;  // palette bits only
  EXPECT_FALSE(zan::ws_sea_bg2(0x1F00, bg));
  fill_bg2(5);
  set_map(116);
  EXPECT_FALSE(zan::ws_sea_bg2(0x1F00, bg));
  set_map(117);
  EXPECT_FALSE(zan::ws_sea_bg2(0x1B00, bg));
  const uint16_t wide[4] = {0x4800, 0x4A00, 0x4C00, 0x0D00};
  EXPECT_FALSE(zan::ws_sea_bg2(0x1F00, wide));
  env_test::ScopedEnv off("ZAN_NO_SEA_BG2", "1");
  zan::battle_view_reset_for_tests();
  EXPECT_FALSE(zan::ws_sea_bg2(0x1F00, bg));
}

// The other release's offset gets the number that would pass while this release's holds 3, so
// reading the wrong place would turn both negative checks true.
TEST_F(BattleView, OnlyThisReleasesMapNumberCounts) {
  const uint16_t sea[4] = {0x4800, 0x4A00, 0x0C00, 0x0D00};
  const uint16_t world[4] = {0x4800, 0x4A00, 0x8C08, 0x0D00};
  fill_bg2(5);
  set_map(3);
  console_->bus->ewram[kOtherMapNumber] = 117;
  EXPECT_FALSE(zan::ws_sea_bg2(0x1F00, sea));
  console_->bus->ewram[kOtherMapNumber] = 84;
  EXPECT_FALSE(zan::ws_world_bg2(0x0700, world, true));
  set_map(117);
  EXPECT_TRUE(zan::ws_sea_bg2(0x1F00, sea));
  set_map(84);
  EXPECT_TRUE(zan::ws_world_bg2(0x0700, world, true));
}

// 0x8C08 is size 2 (32x64), screen base 12 and character base 2; 0x8C04 differs in having
// character base 1. The battle test takes this BG2 through the map number: with map 85 the same
// registers fail.
TEST_F(BattleView, TheWorldLayoutOfMap84) {
  // Mode 0, BG0..BG2, no BG3, no window; BG2 32x64 at character base 2.
  const uint16_t bg[4] = {0x4800, 0x4A00, 0x8C08, 0x0D00};
  set_map(84);
  EXPECT_TRUE(zan::ws_world_bg2(0x0700, bg, true));
  EXPECT_TRUE(zan::ws_battle_test(0x0700, bg, 0, true));  // a 32x64 BG2 is scenery here
  EXPECT_FALSE(zan::ws_world_bg2(0x0700, bg, false));
  EXPECT_FALSE(zan::ws_world_bg2(0x0F00, bg, true));  // BG3 on
  const uint16_t base1[4] = {0x4800, 0x4A00, 0x8C04, 0x0D00};
  EXPECT_FALSE(zan::ws_world_bg2(0x0700, base1, true));
  set_map(85);
  EXPECT_FALSE(zan::ws_world_bg2(0x0700, bg, true));
  EXPECT_FALSE(zan::ws_battle_test(0x0700, bg, 0, true));
  // set_map still writes to the console's own memory after this, so the refusal comes from the
  // withdrawn bus and not from a wrong number.
  set_current_bus(nullptr);  // no work RAM
  set_map(84);
  EXPECT_FALSE(zan::ws_world_bg2(0x0700, bg, true));
  EXPECT_EQ(zan::ws_current_map(), -1);
}

}  // namespace
