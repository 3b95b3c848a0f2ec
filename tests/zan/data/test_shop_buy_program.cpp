// The shop-buy automation on our guest program's shop list
// (tests/roms/zan_shop_buy.s), run in this process by the interpreter with
// the hooks installed: a purchase started here is confirmed by the
// program's list, the item lands in the unit's slot, the confirmation
// code's cancelled routine answers 0 while the confirmation is up, and the
// tail routine is replaced twice, the second time with r1 = 0.
#include <gtest/gtest.h>

#include "support/booted_run.h"
#include "zan/data/game_data.h"
#include "zan/data/shop_buy.h"
#include "zan/data/unit_records.h"

namespace {

uint32_t word(const gba::GbaBus& bus, uint32_t address) {
  const uint8_t* p = bus.ewram + (address - 0x02000000);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

TEST(ShopBuyProgram, APurchaseStartedHereCompletesInTheGame) {
  test_support::BootedRun run("zan_shop_buy");
  zan::shop_buy_install();
  // The frame hook's list tick, once a frame, keeps the cursor readers live.
  uint64_t frame = run.run.ppu->frame;
  const auto frames = [&](int n) {
    for (int k = 0; k < n; ++k) {
      run.run_to_frame(++frame);
      zan::list_menu_tick();
    }
  };
  frames(1);
  const gba::GbaBus& bus = *run.run.bus;
  EXPECT_EQ(zan::cursor_item_id(), 12);
  const uint32_t tail_runs_before = word(bus, 0x02020000);
  EXPECT_GT(tail_runs_before, 0u);
  zan::shop_buy_start(0x02001000, 2, 12, true);
  frames(9);  // the program parks after its eighth frame
  EXPECT_EQ(zan::shop_buy_request().state, zan::ShopBuyState::Idle);
  const uint8_t* unit = bus.ewram + 0x1000;
  EXPECT_EQ(unit[0x60], 40);
  EXPECT_EQ(unit[0x61], 41);
  EXPECT_EQ(unit[0x62], 12);
  EXPECT_EQ(unit[0x63], 0);
  EXPECT_EQ(bus.ewram[0x30000 + zan::ListMenu::kMenuState], 5);  // the return state
  EXPECT_EQ(bus.ewram[0x30000 + zan::ListMenu::kConfirmByte], 1);
  EXPECT_EQ(word(bus, 0x02020004), 1u);     // first replacement
  EXPECT_EQ(word(bus, 0x02020008), 1u);     // second replacement
  EXPECT_EQ(word(bus, 0x0202000C), 0u);     // with r1 = 0
  EXPECT_EQ(word(bus, 0x02020014), 1u);     // the cancelled routine answered 0 once
  EXPECT_EQ(word(bus, 0x02020010), 1u);     // and the game's own answer after it
  // Every other call of the tail ran the game's routine.
  const uint32_t guest_frames = run.iwram_word(0);
  EXPECT_EQ(guest_frames, 8u);
  EXPECT_EQ(word(bus, 0x02020000) + 2, guest_frames);
}

}  // namespace
