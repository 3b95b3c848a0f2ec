// The shop-buy automation: a purchase confirmed on the shop page is carried
// out inside the running game. Three hooks on the game's routines wait
// until the game's list menu browses the requested entry, open the game's
// own purchase confirmation, write the entry into the chosen unit's slot
// when the game confirms, and steer the game on through two replacements of
// its tail routine. Everything runs on the guest's thread.
#pragma once
#include <cstdint>

#include "runtime/gba_cpu_state.h"

namespace zan {

enum class ShopBuyState : int32_t {
  Idle = 0,        // nothing pending
  Armed = 1,       // waiting for the list menu to browse the entry
  Confirming = 2,  // the game's confirmation is up
  Bought = 3,      // written; the first tail replacement is pending
  Returning = 4,   // the second tail replacement is pending
};

struct ShopBuyRequest {
  ShopBuyState state = ShopBuyState::Idle;
  uint64_t epoch = 0;  // the guest-state epoch the task hook saw last
  uint32_t unit = 0;   // the unit record's guest address
  int32_t slot = 0;    // 0..3
  int32_t item = 0;    // item id, or talent id when not equipment
  bool equipment = false;
  int32_t wait_count = 0;  // task calls spent armed outside the list state
};

// Starts a purchase when none is pending and the hooks are in place.
void shop_buy_start(uint32_t unit, int32_t slot, int32_t item, bool equipment);
// The three hooks ("zan.shop-buy-task", "zan.shop-buy-tail",
// "zan.shop-buy-cancelled").
int shop_buy_task_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int shop_buy_tail_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
int shop_buy_cancelled_hook(uint32_t pc, int thumb, GbaCpuState* cpu);
// Writes the purchase into the unit's record.
void shop_buy_apply();

// Tests: the pending request, and the request and installer back to start.
const ShopBuyRequest& shop_buy_request();
void shop_buy_reset_for_tests();

}  // namespace zan
