// The unit list's model and its taps: the battle list moves the game's map
// cursor, the roster page opens the status screen, the shop page picks a
// unit and a slot and hands a confirmed purchase to the shop-buy automation.
#include <cmath>

#include "zan/data/unit_list.h"
#include "zan/pages/shop_panels.h"

namespace zan {

std::mutex g_unit_list_mutex;
std::vector<UnitListSlot> g_unit_list_slots;
bool g_unit_list_is_roster = false;
std::vector<ShopGridEntry> g_shop_grid;
ShopSelection g_shop_selection;
std::atomic<bool> g_unit_list_shop_screen{false};
std::atomic<int32_t> g_shop_grid_top{0};
std::atomic<int32_t> g_shop_grid_count{0};
bool g_unit_list_mode1_seen = false;

namespace {

constexpr int32_t kGridCell = 48;
constexpr int32_t kGridColumns = 5;

// Half-open ranges: the lower bound in, the upper bound out.
bool in_range(float v, int lo, int hi) { return v >= static_cast<float>(lo) && v < static_cast<float>(hi); }

// The panel's inclusive pixel boxes, tested with the pixel that holds the
// point.
bool box_holds(const ShopBox& b, float x, float y) {
  return in_range(x, b.x0, b.x1 + 1) && in_range(y, b.y0, b.y1 + 1);
}

const ShopPanelBoxes& panel_boxes(int32_t talent) { return talent > 0 ? kSpellShopBoxes : kEquipShopBoxes; }

// The slot button 0..3 containing (x, y), -1 when none.
int slot_button_at(float x, float y, const ShopPanelBoxes& p) {
  for (int b = 0; b < 4; ++b)
    if (box_holds(p.slots[b], x, y)) return b;
  return -1;
}

// A panel button acting: Yes starts the purchase, No goes back to the
// slots, a slot button offers Yes and No.
void press_button(int b, int32_t talent) {
  const UnitListCalls& game = unit_list_calls();
  ShopSelection& s = g_shop_selection;
  if (b == kShopYes) {
    game.menu_sound_select();
    if (talent > 0)
      game.shop_buy_start(s.unit, s.slot, talent, false);
    else
      game.shop_buy_start(s.unit, s.slot, game.cursor_item_id(), true);
    shop_selection_reset();
  } else if (b == kShopNo) {
    game.menu_sound_back();
    s.stage = 1;
  } else if (b >= 0 && b <= 3) {
    game.menu_sound_select();
    s.stage = 2;
    s.slot = b;
  }
}

}  // namespace

void shop_selection_reset() { g_shop_selection = ShopSelection{}; }

int32_t shop_panel_hit(float x, float y, int32_t talent) {
  const UnitListCalls& game = unit_list_calls();
  const bool spell = talent > 0;
  const int item = spell ? 0 : game.cursor_item_id();
  const ShopPanelBoxes& boxes = panel_boxes(talent);
  const ShopSelection& s = g_shop_selection;
  if (s.stage == 1) {
    if (spell ? !game.talent_affordable(talent) : !game.item_affordable(item)) return -1;
    const int b = slot_button_at(x, y, boxes);
    if (b < 0) return -1;
    const bool may = spell ? game.can_learn_in_slot(s.unit, b, talent) : game.can_equip(s.unit, b, item);
    return may ? b : -1;
  }
  if (s.stage == 2) {
    if (box_holds(boxes.yes, x, y)) return kShopYes;
    if (box_holds(boxes.no, x, y)) return kShopNo;
    return -1;
  }
  return -1;
}

void shop_tap(float x, float y, int32_t talent) {
  const UnitListCalls& game = unit_list_calls();
  const int32_t top = talent > 0 ? 88 : 120;
  ShopSelection& s = g_shop_selection;
  if (y >= static_cast<float>(top)) {
    // Integer division truncating toward zero, as the grid cells are laid.
    const int32_t column = static_cast<int32_t>(std::trunc(x)) / kGridCell;
    const int32_t row = (static_cast<int32_t>(std::trunc(y)) - top) / kGridCell;
    const int64_t index = int64_t{row} * kGridColumns + column;
    if (column < 0 || column >= kGridColumns || index < 0 || index >= static_cast<int64_t>(g_shop_grid.size()) ||
        !g_shop_grid[static_cast<size_t>(index)].eligible) {
      shop_selection_reset();
      return;
    }
    const uint32_t u = g_shop_grid[static_cast<size_t>(index)].unit;
    if (s.stage > 0 && u == s.unit) {
      shop_selection_reset();
      return;
    }
    s.unit = u;
    s.stage = 1;
    s.slot = 0;
    s.pressed_button = -1;
    s.pressed_inside = false;
    s.key = talent > 0 ? talent : game.cursor_item_id() + 4096;
    return;
  }
  const int b = shop_panel_hit(x, y, talent);
  if (b == -1) {
    if (s.stage != 1) return;
    // A refused slot button does not unpick; the rest of the panel does.
    if (slot_button_at(x, y, panel_boxes(talent)) >= 0) return;
    shop_selection_reset();
    return;
  }
  press_button(b, talent);
}

bool shop_panel_touch(float x, float y, int32_t phase) {
  const UnitListCalls& game = unit_list_calls();
  if (!g_unit_list_shop_screen.load(std::memory_order_relaxed)) return false;
  const int32_t talent = game.cursor_talent_id();
  std::lock_guard<std::mutex> lock(g_unit_list_mutex);
  ShopSelection& s = g_shop_selection;
  if (phase == 0) {
    const int b = (talent > 0 || game.cursor_item_id() > 0) ? shop_panel_hit(x, y, talent) : -1;
    s.pressed_button = b;
    s.pressed_inside = b != -1;
    return s.pressed_inside;
  }
  if (s.pressed_button < 0) return false;
  const int h = shop_panel_hit(x, y, talent);
  if (phase == 1) {
    s.pressed_inside = h == s.pressed_button;
    return true;
  }
  const int b = s.pressed_button;
  s.pressed_button = -1;
  s.pressed_inside = false;
  if (phase == 2 && h == b) press_button(b, talent);
  return true;
}

uint32_t unit_list_tap(float x, float y) {
  const UnitListCalls& game = unit_list_calls();
  std::unique_lock<std::mutex> lock(g_unit_list_mutex);
  if (!g_unit_list_is_roster) {
    bool found = false;
    int32_t key = -1;
    uint32_t unit = 0;
    for (const UnitListSlot& s : g_unit_list_slots) {
      if (in_range(x, s.x - 2, s.x + 42) && in_range(y, s.y - 2, s.y + 42)) {
        found = true;
        key = s.key;
        unit = s.unit;
      }
    }
    lock.unlock();
    if (!found || key < 0) return 0;
    game.request_cursor_to_unit(key);
    return unit;
  }
  if (g_unit_list_shop_screen.load(std::memory_order_relaxed)) {
    const int32_t talent = game.cursor_talent_id();
    if (talent > 0 || game.cursor_item_id() > 0) shop_tap(x, y, talent);
    return 0;
  }
  uint32_t unit = 0;
  for (const UnitListSlot& s : g_unit_list_slots)
    if (in_range(x, s.x, s.x + 124) && in_range(y, s.y, s.y + 64)) unit = s.unit;
  if (unit != 0) game.request_status_unit(unit);
  return unit;
}

int32_t unit_list_grid_top() { return g_shop_grid_top.load(std::memory_order_relaxed); }
bool unit_list_shop_screen() { return g_unit_list_shop_screen.load(std::memory_order_relaxed); }
int32_t unit_list_grid_count() { return g_shop_grid_count.load(std::memory_order_relaxed); }

}  // namespace zan
