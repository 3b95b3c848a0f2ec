// The unit list: a 248-pixel-wide canvas of the battle's units (the battle
// list) or of the army roster (the roster page and the shop page), the hit
// boxes published beside it, and the taps that turn a point on the canvas
// into a request to the game. The shop page picks a unit, one of its four
// slots and confirms; the purchase itself is carried out inside the game by
// the shop-buy automation (shop_buy.h).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "zan/pages/page_painter.h"

namespace zan {

// One hit box. Battle list: the unit's frame top and its battle-table slot
// (key 0..25), covering x - 2 <= tx < x + 42, y - 2 <= ty < y + 42. Roster
// page: the cell's corner and key -1, covering a 124 x 64 cell.
struct UnitListSlot {
  int32_t x = 0;
  int32_t y = 0;
  int32_t key = 0;
  uint32_t unit = 0;  // the unit record's guest address
};

// One portrait of the shop page's grid.
struct ShopGridEntry {
  uint32_t unit = 0;
  bool eligible = false;  // may take the shop cursor's item or talent
};

// The shop page's pick: stage 0 nothing, 1 a unit (slot buttons offered),
// 2 a slot (Yes and No offered).
struct ShopSelection {
  uint32_t unit = 0;
  int32_t stage = 0;
  int32_t slot = 0;
  int32_t key = 0;  // talent id, or item id + 4096, when the unit was picked
  int32_t pressed_button = -1;  // the button a touch follows: 0..3, 10, 11
  bool pressed_inside = false;
};

// The list model. The vectors, the roster flag and the selection are read
// and written only under g_unit_list_mutex; nothing called under it takes
// another lock.
extern std::mutex g_unit_list_mutex;
extern std::vector<UnitListSlot> g_unit_list_slots;
extern bool g_unit_list_is_roster;
extern std::vector<ShopGridEntry> g_shop_grid;
extern ShopSelection g_shop_selection;
// Written by the frame thread, readable from any thread.
extern std::atomic<bool> g_unit_list_shop_screen;
extern std::atomic<int32_t> g_shop_grid_top;
extern std::atomic<int32_t> g_shop_grid_count;
// Kept by unit_list_frame: the map cursor's mode 1 was seen and the mode
// has stayed 1 or 4 since.
extern bool g_unit_list_mode1_seen;

// The shop panel's button at (x, y): a slot 0..3, 10 Yes, 11 No, -1 none.
// talent > 0 is the spell panel. The caller holds the mutex.
int32_t shop_panel_hit(float x, float y, int32_t talent);
// One tap on the shop page; the caller holds the mutex.
void shop_tap(float x, float y, int32_t talent);
// A touch on the shop page's panel: phase 0 press, 1 move, 2 release, any
// other value cancels. False when the shop page is not shown.
bool shop_panel_touch(float x, float y, int32_t phase);
// One tap on the list canvas; the unit record it resolved to, 0 when none.
uint32_t unit_list_tap(float x, float y);
int32_t unit_list_grid_top();
bool unit_list_shop_screen();
int32_t unit_list_grid_count();

// The selection back to its start values; the caller holds the mutex.
void shop_selection_reset();

// Appends every entry of the A7 archive at `archive`, decoded in order, to
// *out; false for an archive without entries or at the first entry that
// fails (what was appended stays).
bool decode_archive_all(const uint8_t* image, uint32_t size, uint32_t archive, std::vector<uint8_t>* out);
// The display registers latched at the last composed frame show the
// game's roster screen or its shop screen.
bool roster_screen_shown();
bool shop_screen_shown();

// Paints the battle list, or hands the canvas (248 x 1024) to the roster
// and shop painter, and publishes the hit boxes; the rows painted, 0 for
// nothing. *on_unit (when given) is the unit under the map cursor.
int32_t build_unit_list(PageCanvas* canvas, uint32_t* on_unit);
// The roster page, or the shop page when `shop`, from the console's EWRAM
// bytes; the rows painted, 0 when no unit is listed.
int32_t paint_unit_list(PageCanvas* canvas, const uint8_t* ewram, bool shop);

// Tests: the builder's art, the painter's cache and tracking, the per-frame
// entry's state and the model back to their start.
void unit_list_reset_for_tests();

struct UnitSheet;

// The list's calls into the game's readers, requests and sounds and into
// the release's row and shop painters. Filled with the real ones; tests put
// their own in place with ScopedCalls (runtime/scoped_calls.h).
struct UnitListCalls {
  // The shop cursor and the army's purse.
  int (*cursor_item_id)();
  int (*cursor_talent_id)();
  bool (*cursor_entry_from_stock)();
  uint32_t (*party_money)();
  bool (*item_affordable)(int id);
  bool (*talent_affordable)(int id);
  uint8_t (*item_kind)(int id);
  // Who may take the cursor's item or talent.
  bool (*can_equip)(uint32_t unit, int slot, int item);
  bool (*can_learn_in_slot)(uint32_t unit, int slot, int talent);
  bool (*can_learn)(uint32_t unit, int talent);
  bool (*unit_has_learn_slot)(uint32_t unit);
  bool (*unit_may_use_item)(uint32_t unit, int item);
  // The game's screens and its map cursor.
  uint32_t (*profile_record)();
  bool (*profile_screen_active)();
  bool (*battle_prep)();
  bool (*in_battle)();
  bool (*acting_unit_in_action)();
  bool (*cursor_tile)(int* x, int* y);
  // What a tap asks of the game.
  void (*shop_buy_start)(uint32_t unit, int32_t slot, int32_t item, bool equipment);
  void (*request_cursor_to_unit)(int slot);
  void (*request_status_unit)(uint32_t record);
  void (*menu_sound_select)();
  void (*menu_sound_back)();
  // The help texts, the preview and the painters.
  bool (*item_help_text)(int item, UnitSheet* sheet);
  bool (*talent_help_text)(int talent, UnitSheet* sheet);
  bool (*equip_preview_sheet)(uint32_t record, int id, int slot, UnitSheet* out);
  int32_t (*paint_list_rows)(const UnitSheet* sheets, int32_t count, PageCanvas* canvas, int32_t max_rows);
  void (*paint_equip_shop)(const UnitSheet& sheet, uint32_t unit, int item, int stage, int slot, bool affordable,
                           bool from_stock, int pressed, const UnitSheet* preview, PageCanvas* dest);
  void (*paint_spell_shop)(const UnitSheet& sheet, uint32_t unit, int talent, int stage, int slot, bool affordable,
                           bool from_stock, int pressed, PageCanvas* dest);
};
UnitListCalls& unit_list_calls();

// The per-frame entry's calls: the list builder, the list menu's liveness
// tick, the excursion flag, the map cursor and the scripted commands'
// requests. Replaced the same way.
struct UnitListFrameCalls {
  int32_t (*build_unit_list)(PageCanvas* canvas, uint32_t* on_unit);
  void (*list_menu_tick)();
  int (*excursion_active)();
  bool (*cursor_tile)(int* x, int* y);
  void (*request_save_command)();
  void (*request_load_command)();
  void (*request_menu_command)(int choice);
};
UnitListFrameCalls& unit_list_frame_calls();

}  // namespace zan
