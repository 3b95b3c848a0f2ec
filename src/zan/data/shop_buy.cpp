// The shop-buy automation's request, its three hooks and their installer.
#include "zan/data/shop_buy.h"

#include <cstdio>

#include "runtime/env.h"
#include "runtime/generated_abi.h"
#include "runtime/guest_state.h"
#include "tools/function_hooks.h"
#include "zan/data/game_data.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

namespace {

// Moves one purchase at a time through the states held in g_request. shop_buy_start arms it, and
// the task hook polls the game's list menu until it can either write the entry at once or open the
// confirmation and wait for its result. Once the entry is written, the tail hook redirects the
// guest's program counter on two successive runs and then frees the request. The hooks compare the
// guest-state epoch before they act, so a request never outlives the context it was armed in.
constexpr const char* kTaskHook = "zan.shop-buy-task";
constexpr const char* kTailHook = "zan.shop-buy-tail";
constexpr const char* kCancelledHook = "zan.shop-buy-cancelled";

constexpr uint32_t kListState = 3, kConfirmState = 11, kConfirmedState = 12;
constexpr int32_t kWaitLimit = 180;

ShopBuyRequest g_request;

// A state load, rewind or excursion abandons a pending purchase: the game
// context it was started in is gone.
bool epoch_changed() {
  if (g_guest_state_epoch == g_request.epoch) return false;
  g_request.epoch = g_guest_state_epoch;
  g_request.state = ShopBuyState::Idle;
  return true;
}

}  // namespace

void shop_buy_install() {
  static bool done = false;
  if (done) return;
  // Set before the switch and the registrations are looked at, so neither a disabled nor a failed
  // install is tried again.
  done = true;
  if (env_switch("ZAN_NO_SHOP_BUY", EnvSwitch::OnUnlessLeadingZero)) return;
  struct Hook {
    const char* name;
    uint32_t pc;
    FunctionHookFn fn;
  };
  const Hook hooks[] = {{kTaskHook, rel::kShopBuyTaskRoutine, shop_buy_task_hook},
                        {kTailHook, rel::kShopBuyTailRoutine, shop_buy_tail_hook},
                        {kCancelledHook, rel::kShopBuyCancelledRoutine, shop_buy_cancelled_hook}};
  for (const Hook& h : hooks) {
    if (!register_function_hook(h.name, h.pc, 1, h.fn) || !set_function_hook_enabled(h.name, 1)) {
      std::fprintf(stderr, "shop buy: hooks NOT installed\n");
      return;
    }
  }
}

void shop_buy_start(uint32_t unit, int32_t slot, int32_t item, bool equipment) {
  // A request already under way wins; the new one is dropped without a report.
  if (g_request.state != ShopBuyState::Idle) return;
  // Only the task hook moves a request on; without it a request would wait
  // for ever and keep every later purchase out.
  if (!function_hook_enabled(kTaskHook)) return;
  g_request.unit = unit;
  g_request.slot = slot;
  g_request.item = item;
  g_request.equipment = equipment;
  g_request.wait_count = 0;
  g_request.state = ShopBuyState::Armed;
}

bool shop_buy_waiting() { return g_request.state == ShopBuyState::Confirming; }

void shop_buy_apply() {
  const ShopBuyRequest& r = g_request;
  const uint32_t base = r.unit + (r.equipment ? UnitRecord::kEquipment : UnitRecord::kTalents);
  // An item of kind 2 tolerates no other item of kind 1 or 2: bought into slot 1, it empties slot
  // 0 if that holds kind 1, while other kinds stay.
  if (r.equipment && item_kind(r.item) == 2) {
    for (int i = 0; i < 4; ++i) {
      if (i == r.slot) continue;
      const int kind = unit_equip_kind(r.unit, i);
      if (kind == 1 || kind == 2) bus_write_u8(r.unit + UnitRecord::kEquipment + static_cast<uint32_t>(i), 0);
    }
  }
  // Slots are single bytes, so just the low eight bits of the id are stored; slot must already be
  // 0..3.
  bus_write_u8(base + static_cast<uint32_t>(r.slot), static_cast<uint32_t>(r.item) & 0xFF);
}

int shop_buy_task_hook(uint32_t, int, GbaCpuState*) {
  epoch_changed();
  ShopBuyRequest& r = g_request;
  if (r.state != ShopBuyState::Armed && r.state != ShopBuyState::Confirming) return 0;
  const uint32_t menu = bus_read_u32(rel::kShopBuyListMenuPointer);
  // One unsigned comparison checks both ends: a null pointer wraps to 0xFE000000 and fails, as
  // does anything above 0x0203FAFF.
  if (menu - 0x02000000u > 0x3FAFFu) {
    r.state = ShopBuyState::Idle;
    return 0;
  }
  const uint32_t s = bus_read_u8(menu + ListMenu::kMenuState) & 0xFF;
  if (r.state == ShopBuyState::Armed) {
    if (s == kListState) {
      const int id = r.equipment ? cursor_item_id() : cursor_talent_id();
      // The cursor has moved to another entry, so going on would buy the wrong thing.
      if (id != r.item) {
        r.state = ShopBuyState::Idle;
      } else if (cursor_entry_from_stock()) {
        shop_buy_apply();
        r.state = ShopBuyState::Bought;
      } else {
        // Puts the menu into its confirmation state; later calls then watch for state 12.
        bus_write_u8(menu + ListMenu::kConfirmByte, 1);
        bus_write_u8(menu + ListMenu::kMenuState, kConfirmState);
        r.state = ShopBuyState::Confirming;
      }
    } else if (++r.wait_count > kWaitLimit) {
      // Reached on the 181st call outside the list state, so a menu that never returns there
      // cannot block later purchases.
      r.state = ShopBuyState::Idle;
    }
    return 0;
  }
  if (s == kConfirmedState) {
    shop_buy_apply();
    // The menu resumes the state it had stored for its return.
    bus_write_u8(menu + ListMenu::kMenuState, bus_read_u8(menu + ListMenu::kReturnState) & 0xFF);
    r.state = ShopBuyState::Bought;
  } else if (s != kConfirmState) {
    // Any state but 11 or 12 means the confirmation ended without a purchase; nothing is written.
    r.state = ShopBuyState::Idle;
  }
  return 0;
}

int shop_buy_tail_hook(uint32_t, int, GbaCpuState* cpu) {
  // A state loaded in between belongs to another game context: the
  // replacements must not run in it.
  if (epoch_changed()) return 0;
  ShopBuyRequest& r = g_request;
  if (r.state == ShopBuyState::Bought) {
    r.state = ShopBuyState::Returning;
    // Returning 1 with R15 set makes the guest continue there instead of in the hooked routine.
    cpu->R[15] = rel::kShopBuyTailFirst;
    return 1;
  }
  if (r.state == ShopBuyState::Returning) {
    r.state = ShopBuyState::Idle;
    cpu->R[1] = 0;
    cpu->R[15] = rel::kShopBuyTailSecond;
    return 1;
  }
  return 0;
}

int shop_buy_cancelled_hook(uint32_t, int, GbaCpuState* cpu) {
  if (epoch_changed()) return 0;
  // Bit 0 of the link register is the Thumb flag and must be masked off before comparing; calls
  // from elsewhere run unchanged.
  if ((cpu->R[14] & ~1u) != rel::kShopBuyCancelledCaller || g_request.state != ShopBuyState::Confirming) return 0;
  cpu->R[0] = 0;
  cpu->R[15] = rel::kShopBuyCancelledCaller;
  return 1;
}

const ShopBuyRequest& shop_buy_request() { return g_request; }
void shop_buy_reset_for_tests() {
  g_request = ShopBuyRequest{};
  // Adopts the current epoch, or the next hook would take it for a change.
  g_request.epoch = g_guest_state_epoch;
}

}  // namespace zan
