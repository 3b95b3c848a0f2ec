// The shop-buy automation through the real bus: the game's list menu and a
// unit record in EWRAM, the item table in a synthetic cartridge, and the
// three hooks called as the generated code calls them.
#include "runtime/env.h"
#include "zan/data/shop_buy.h"

#include <gtest/gtest.h>

#include "../capture/scene_fixture.h"
#include "rom_builder.h"
#include "runtime/guest_state.h"
#include "tools/function_hooks.h"
#include "zan/data/game_data.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace {

using zan::ShopBuyState;

// The three addresses lie in EWRAM, which begins at 0x02000000, because the fixture's at() turns
// an address into an index by subtracting that base.
constexpr uint32_t kMenu = 0x02030000;
constexpr uint32_t kStock = 0x02031000;
constexpr uint32_t kUnit = 0x02001000;
constexpr int kSword = 12, kShield = 40, kArmour = 41, kRing = 60;

// Each test plays the game's part by writing the menu state byte, then calls a hook and checks the
// request state and the unit's slots. The purchase request is global, so SetUp and TearDown both
// reset it to keep a half-finished purchase from reaching the next test.
class ShopBuy : public scene_test::SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    // The filling has to come before the install, which would otherwise find room for all three
    // hooks.
    if (env_text("SHOP_BUY_FILL")) fill_registry_but_two();
    zan::shop_buy_install();
    zan::shop_buy_reset_for_tests();
    put32(zan::rel::kShopBuyListMenuPointer, kMenu);
    // One browsed list of four items, cursor on entry 2; none from stock.
    at(kMenu + zan::ListMenu::kEntryCount) = 4;
    at(kMenu + zan::ListMenu::kListIndex) = 0;
    // Top row 1 plus cursor row 1 gives entry 2, and ids[2] is the sword, the item most tests buy.
    at(kMenu + zan::ListMenu::kCursorRow) = 1;
    at(kMenu + zan::ListMenu::kTopRow) = 1;
    const int ids[4] = {kShield, kArmour, kSword, kRing};
    for (int k = 0; k < 4; ++k) {
      at(kMenu + zan::ListMenu::kEntryIds + k) = static_cast<uint8_t>(ids[k]);
      at(kMenu + zan::ListMenu::kStockIndex + k) = 0xFF;
    }
    put32(kMenu + zan::ListMenu::kStockTable, kStock);
    zan::g_list_menu_idle = 0;
    // The kinds decide what an equipment purchase clears: the sword shares kind 2 with the shield,
    // while armour is 1 and the ring 5.
    rom_.u8(item_row(kSword) + zan::ItemRow::kKind, 2);
    rom_.u8(item_row(kShield) + zan::ItemRow::kKind, 2);
    rom_.u8(item_row(kArmour) + zan::ItemRow::kKind, 1);
    rom_.u8(item_row(kRing) + zan::ItemRow::kKind, 5);
    // The unit holds a shield, armour, a ring and nothing.
    const uint8_t equipment[4] = {kShield, kArmour, kRing, 0};
    for (int k = 0; k < 4; ++k) at(kUnit + 0x60 + k) = equipment[k];
    // The talent slots get 7, 8, 9 and 10, all different, so a write to the wrong slot shows.
    for (int k = 0; k < 4; ++k) at(kUnit + 0x64 + k) = static_cast<uint8_t>(7 + k);
  }
  void TearDown() override {
    zan::shop_buy_reset_for_tests();
    zan::g_list_menu_idle = 0xFFFF;
    SceneFixture::TearDown();
  }
  // Room for two more hooks only.
  static void fill_registry_but_two() {
    // The array is static so that the names outlive this call.
    static char names[kFunctionHookCapacity][16];
    for (int k = 0; k < kFunctionHookCapacity - 2; ++k) {
      std::snprintf(names[k], sizeof names[k], "filler.%d", k);
      register_function_hook(names[k], 0x08000000 + 4u * k, 0, zan::shop_buy_task_hook);
    }
  }
  static uint32_t item_row(int id) { return zan::rel::kItemTable + zan::ItemRow::kSize * static_cast<uint32_t>(id); }
  uint8_t& at(uint32_t a) { return bus_->ewram[a - 0x02000000]; }
  // Stores the low byte first, as the guest reads a word: 0x02030000 becomes 00 00 03 02.
  void put32(uint32_t a, uint32_t v) {
    for (int k = 0; k < 4; ++k) at(a + k) = static_cast<uint8_t>(v >> (8 * k));
  }
  // The states that matter here are 3 for the list, 11 while the confirmation is up and 12 once it
  // is accepted. The byte is found through kMenu, not through the pointer the hooks read.
  uint8_t& menu_state() { return at(kMenu + zan::ListMenu::kMenuState); }
  static ShopBuyState state() { return zan::shop_buy_request().state; }
  static int task() {
    GbaCpuState cpu{};
    return zan::shop_buy_task_hook(zan::rel::kShopBuyTaskRoutine, 1, &cpu);
  }
  static GbaCpuState tail(int* result) {
    GbaCpuState cpu{};
    // 0x55 is a marker that tells an r1 left alone from one set to 0. R15 starts at the tail
    // routine itself, so a redirect shows as a changed R15 together with a result of 1.
    cpu.R[1] = 0x55;
    cpu.R[15] = zan::rel::kShopBuyTailRoutine;
    *result = zan::shop_buy_tail_hook(zan::rel::kShopBuyTailRoutine, 1, &cpu);
    return cpu;
  }
  // Through the confirmation to Bought.
  void buy_sword(int slot) {
    // The request must be idle here, since a start during another purchase is ignored. A failed
    // ASSERT below leaves only this helper, not the test that called it.
    zan::shop_buy_start(kUnit, slot, kSword, true);
    menu_state() = 3;
    task();
    ASSERT_EQ(state(), ShopBuyState::Confirming);
    menu_state() = 12;
    task();
    ASSERT_EQ(state(), ShopBuyState::Bought);
  }

  data_test::Rom rom_{0x700000};
};

TEST_F(ShopBuy, ConfirmedEquipmentPurchaseClearsOtherHandItemsAndRunsBothReplacements) {
  zan::shop_buy_start(kUnit, 3, kSword, true);
  EXPECT_EQ(state(), ShopBuyState::Armed);
  zan::shop_buy_start(kUnit, 1, kRing, true);  // not idle: ignored
  EXPECT_EQ(zan::shop_buy_request().item, kSword);
  menu_state() = 3;
  // A result of 0 lets the game's own routine run; the hook does its work by changing the menu's
  // bytes, here moving state 3 to 11.
  EXPECT_EQ(task(), 0);
  EXPECT_EQ(state(), ShopBuyState::Confirming);
  EXPECT_TRUE(zan::shop_buy_waiting());
  EXPECT_EQ(menu_state(), 11);
  EXPECT_EQ(at(kMenu + zan::ListMenu::kConfirmByte), 1);
  task();  // 11: still waiting
  EXPECT_EQ(state(), ShopBuyState::Confirming);
  // Set before state 12 because the task hook then copies this byte into the menu state, which is
  // why 6 is expected below.
  at(kMenu + zan::ListMenu::kReturnState) = 6;
  menu_state() = 12;
  task();
  EXPECT_EQ(state(), ShopBuyState::Bought);
  EXPECT_EQ(menu_state(), 6);
  // Kind 2 bought: the shield (kind 2) and the armour (kind 1) go, the ring stays.
  EXPECT_EQ(at(kUnit + 0x60), 0);
  EXPECT_EQ(at(kUnit + 0x61), 0);
  EXPECT_EQ(at(kUnit + 0x62), kRing);
  EXPECT_EQ(at(kUnit + 0x63), kSword);
  int r = 0;
  // Bought takes two tail calls to wind down: the first goes to one replacement with r1 untouched,
  // the second to another with r1 = 0. The third finds the request idle and passes through.
  GbaCpuState cpu = tail(&r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cpu.R[15], zan::rel::kShopBuyTailFirst);
  EXPECT_EQ(cpu.R[1], 0x55u);
  EXPECT_EQ(state(), ShopBuyState::Returning);
  cpu = tail(&r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cpu.R[15], zan::rel::kShopBuyTailSecond);
  EXPECT_EQ(cpu.R[1], 0u);
  EXPECT_EQ(state(), ShopBuyState::Idle);
  cpu = tail(&r);
  EXPECT_EQ(r, 0);
}

TEST_F(ShopBuy, TalentFromStockWritesOnlyItsSlotWithoutTheConfirmation) {
  at(kMenu + zan::ListMenu::kListKind) = 1;  // the spell list
  // Entry 2 now has a stock index instead of 0xFF, and the counts below leave two of three
  // untaken.
  at(kMenu + zan::ListMenu::kStockIndex + 2) = 1;
  at(kStock + 4 + 1) = 3;  // total
  at(kStock + 4 + 2) = 1;  // taken
  zan::shop_buy_start(kUnit, 2, kSword, false);
  menu_state() = 3;
  task();
  // One task call goes from Armed straight to Bought, so neither the menu state nor the confirm
  // byte changes.
  EXPECT_EQ(state(), ShopBuyState::Bought);
  EXPECT_EQ(menu_state(), 3);
  EXPECT_EQ(at(kMenu + zan::ListMenu::kConfirmByte), 0);
  const uint8_t talents[4] = {7, 8, kSword, 10};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(at(kUnit + 0x64 + k), talents[k]) << k;
  // The shield stays although it shares the sword's kind: a talent purchase clears no equipment.
  EXPECT_EQ(at(kUnit + 0x60), kShield);
}

// Each case relies on the one before it ending in Idle, because a start in any other state would
// be ignored.
TEST_F(ShopBuy, AbandonedRequests) {
  // Another item under the cursor.
  zan::shop_buy_start(kUnit, 0, kRing, true);
  menu_state() = 3;
  task();
  EXPECT_EQ(state(), ShopBuyState::Idle);
  EXPECT_EQ(at(kUnit + 0x60), kShield);
  // The 181st call outside the list state.
  zan::shop_buy_start(kUnit, 0, kSword, true);
  menu_state() = 9;
  for (int k = 0; k < 180; ++k) task();
  EXPECT_EQ(state(), ShopBuyState::Armed);
  task();
  EXPECT_EQ(state(), ShopBuyState::Idle);
  // The confirmation left another way.
  zan::shop_buy_start(kUnit, 0, kSword, true);
  menu_state() = 3;
  task();
  // While confirming, 11 keeps the request waiting and 12 completes it; 4 is neither, so it is
  // dropped and the shield stays in slot 0.
  menu_state() = 4;
  task();
  EXPECT_EQ(state(), ShopBuyState::Idle);
  EXPECT_EQ(at(kUnit + 0x60), kShield);
  // A list-menu pointer outside EWRAM.
  zan::shop_buy_start(kUnit, 0, kSword, true);
  // This address leaves only 0x500 bytes before EWRAM ends at 0x02040000. The case comes last
  // because it overwrites the pointer to kMenu.
  put32(zan::rel::kShopBuyListMenuPointer, 0x0203FB00);
  task();
  EXPECT_EQ(state(), ShopBuyState::Idle);
}

TEST_F(ShopBuy, CancelledHookAnswersOnlyTheConfirmationCallerWhileConfirming) {
  const auto call = [](uint32_t lr, int* result) {
    GbaCpuState cpu{};
    // A nonzero r0 makes the hook's answer of 0 visible.
    cpu.R[0] = 9;
    cpu.R[14] = lr;
    cpu.R[15] = zan::rel::kShopBuyCancelledRoutine;
    *result = zan::shop_buy_cancelled_hook(zan::rel::kShopBuyCancelledRoutine, 1, &cpu);
    return cpu;
  };
  int r = 0;
  call(zan::rel::kShopBuyCancelledCaller | 1, &r);
  EXPECT_EQ(r, 0);  // idle
  zan::shop_buy_start(kUnit, 0, kSword, true);
  menu_state() = 3;
  task();
  ASSERT_EQ(state(), ShopBuyState::Confirming);
  call(zan::rel::kShopBuyCancelledCaller + 4, &r);
  EXPECT_EQ(r, 0);
  // The return address carries the Thumb bit, as lr does after a Thumb call. The hook answers for
  // the routine by setting r0 to 0 and R15 to the caller with that bit cleared.
  const GbaCpuState cpu = call(zan::rel::kShopBuyCancelledCaller | 1, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(cpu.R[0], 0u);
  EXPECT_EQ(cpu.R[15], zan::rel::kShopBuyCancelledCaller);
}

TEST_F(ShopBuy, ANewGuestStateEpochAbandonsEveryState) {
  // The targets are the enum's values: 1 Armed, 2 Confirming, 3 Bought, 4 Returning. Each pass
  // drives a new request just that far before the epoch changes.
  for (int target = 1; target <= 4; ++target) {
    zan::shop_buy_reset_for_tests();
    zan::shop_buy_start(kUnit, 3, kSword, true);
    menu_state() = 3;
    if (target >= 2) task();
    if (target >= 3) {
      menu_state() = 12;
      task();
    }
    int r = 0;
    if (target == 4) tail(&r);
    ASSERT_EQ(static_cast<int>(state()), target);
    ++g_guest_state_epoch;
    // The hook that sees it first resets: task, tail and cancelled alike.
    const int hook = target % 3;
    GbaCpuState cpu{};
    cpu.R[14] = zan::rel::kShopBuyCancelledCaller;
    if (hook == 0) {
      EXPECT_EQ(zan::shop_buy_task_hook(0, 1, &cpu), 0);
    } else if (hook == 1) {
      EXPECT_EQ(zan::shop_buy_tail_hook(0, 1, &cpu), 0);
      EXPECT_EQ(cpu.R[15], 0u);
    } else {
      EXPECT_EQ(zan::shop_buy_cancelled_hook(0, 1, &cpu), 0);
    }
    EXPECT_EQ(state(), ShopBuyState::Idle) << target;
    EXPECT_EQ(zan::shop_buy_tail_hook(0, 1, &cpu), 0);
    EXPECT_FALSE(zan::shop_buy_waiting());
  }
  // Bought, then a state load seen by the tail hook: no replacement runs.
  buy_sword(3);
  ++g_guest_state_epoch;
  int r = 0;
  // Without the epoch change this call would be sent to the first replacement; here R15 stays at
  // the tail routine.
  const GbaCpuState cpu = tail(&r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(cpu.R[15], zan::rel::kShopBuyTailRoutine);
}

TEST_F(ShopBuy, InstallSwitch) {
  // SetUp has already installed the hooks in this process, so each setting needs a child that
  // starts with it. The child runs this same test and skips this branch.
  if (!scene_test::in_child()) {
    struct Case {
      const char* value;
      int installed;
    } cases[] = {{nullptr, 1}, {"0", 1}, {"", 1}, {"1", 0}};
    // Only "1" turns the automation off; unset, "0" and empty all install it. Switching it off
    // also prints no failure message, which the output check confirms.
    for (const Case& c : cases) {
      const std::string name = c.value ? c.value : "unset";
      const auto child = scene_test::run_child("ShopBuy.InstallSwitch",
                                               {{"ZAN_NO_SHOP_BUY", c.value}, {"SHOP_BUY_EXPECT", c.installed ? "1" : "0"}});
      EXPECT_EQ(child.status, 0) << name << "\n" << child.output;
      EXPECT_EQ(child.output.find("NOT installed"), std::string::npos) << name;
    }
    return;
  }
  // The parent sets this variable for every case, so the string is not built from a null pointer.
  const bool want = std::string(env_text("SHOP_BUY_EXPECT")) == "1";
  for (const char* name : {"zan.shop-buy-task", "zan.shop-buy-tail", "zan.shop-buy-cancelled"})
    EXPECT_EQ(function_hook_enabled(name) != 0, want) << name;
  // Without the task hook a purchase never starts, so it cannot block.
  zan::shop_buy_start(kUnit, 0, kSword, true);
  // A start without the task hook has to stay Idle, since nothing would ever move the request on
  // from Armed.
  EXPECT_EQ(state(), want ? ShopBuyState::Armed : ShopBuyState::Idle);
}

TEST_F(ShopBuy, AFullRegistryPrintsOnceAndKeepsWhatWasInstalled) {
  if (!scene_test::in_child()) {
    const auto child = scene_test::run_child("ShopBuy.AFullRegistryPrintsOnceAndKeepsWhatWasInstalled",
                                             {{"ZAN_NO_SHOP_BUY", nullptr}, {"SHOP_BUY_FILL", "1"}});
    EXPECT_EQ(child.status, 0) << child.output;
    // The second search begins one character past the first match, so it can only find a repeat.
    const size_t first = child.output.find("shop buy: hooks NOT installed\n");
    EXPECT_NE(first, std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("shop buy: hooks NOT installed\n", first + 1), std::string::npos);
    return;
  }
  // SetUp's install has already failed and printed its message; this second attempt must stay
  // silent. The two free places went to the task and tail hooks, leaving none for the cancelled
  // hook.
  zan::shop_buy_install();
  EXPECT_NE(function_hook_enabled("zan.shop-buy-task"), 0);
  EXPECT_NE(function_hook_enabled("zan.shop-buy-tail"), 0);
  EXPECT_EQ(function_hook_enabled("zan.shop-buy-cancelled"), 0);
}

}  // namespace
