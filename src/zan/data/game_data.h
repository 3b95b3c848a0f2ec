// Game-data readers: items, talents and name graphics from the cartridge
// image, the game's list menu, the party's money and the equip and learn
// rules of a unit, read from the live console's EWRAM. No reader reports an
// error: an unusable table row, record or pointer gives 0, -1 or false (or
// true for the affordability tests when the price cannot be read).
#pragma once
#include <cstdint>

#include "zan/data/game_text.h"

namespace zan {

// Item table rows (36 bytes, ids 1..199 for kinds and rules).
namespace ItemRow {
inline constexpr uint32_t kSize = 36;
inline constexpr uint32_t kNameText = 0x00, kPrice = 0x02, kHelpText = 0x04, kKind = 0x08;
}  // namespace ItemRow

// Talent table rows (64 bytes, row 0 at the table base).
namespace TalentRow {
inline constexpr uint32_t kSize = 64;
inline constexpr uint32_t kNameText = 0x00, kCategory = 0x02, kPrice = 0x04, kHelpText = 0x06;
inline constexpr uint32_t kSubcategory = 0x08, kGateBits = 0x1D, kEffectKind = 0x1E, kClassMask = 0x20;
}  // namespace TalentRow

// The game's list menu in EWRAM (0x4A0 bytes through the list-menu pointer).
namespace ListMenu {
inline constexpr uint32_t kSize = 0x4A0;
inline constexpr uint32_t kStockTable = 0x00C, kCursorRow = 0x1F0, kTopRow = 0x1F8, kEntryIds = 0x208;
inline constexpr uint32_t kStockIndex = 0x2AC, kListIndex = 0x498, kEntryCount = 0x49A, kLiveness = 0x49B;
inline constexpr uint32_t kMenuState = 0x49C, kReturnState = 0x49D, kListKind = 0x49F, kConfirmByte = 0x4BC;
}  // namespace ListMenu

// A 4-byte stock record: the entry comes from the party's stock while
// taken < total.
namespace StockRecord {
inline constexpr uint32_t kSize = 4;
inline constexpr uint32_t kTotal = 1, kTaken = 2;
}  // namespace StockRecord

// How many list-menu ticks have seen its liveness byte unchanged (0xFFFF
// before the first), and the byte last seen (-1 for no menu).
extern uint32_t g_list_menu_idle;
extern int32_t g_list_menu_last;

// Table readers.
void talent_name_text(int id, SheetName* name);
uint16_t talent_price(int id);
uint8_t talent_category(int id);
uint8_t talent_subcategory(int id);
void item_name_text(int id, SheetName* name);
uint16_t item_price(int id);
uint8_t item_kind(int id);

// Pre-drawn name graphic `n`: its column count (1..24) and its first
// tile's guest address through `tiles`; 0 when unusable (always in the
// Japanese build, which has none).
int name_plate_ref(int n, uint32_t* tiles);
// Name graphic `n` as ARGB pixels (columns x 8 by 16) into `pixels`.
bool name_plate_pixels(int n, uint32_t* pixels, int* width, int* height);

// The fixed 96 x 8 strip of twelve cartridge tiles.
int strip_buffer_bytes();
int strip_pixel_count();
bool draw_fixed_strip(uint32_t* pixels, int* width, int* height);

// Once a frame: follows the list menu's liveness byte.
void list_menu_tick();
// The entry under the list menu's cursor while the menu is live; -1 when
// none, when the list is of the other kind, or for entry id 0.
int cursor_item_id();
int cursor_talent_id();
bool cursor_entry_from_stock();
uint32_t party_money();
bool talent_affordable(int id);
bool item_affordable(int id);

// Unit rules over the `UnitRecord` at guest address `unit`.
bool can_learn(uint32_t unit, int talent);
bool can_learn_in_slot(uint32_t unit, int slot, int talent);
bool unit_has_learn_slot(uint32_t unit);
bool unit_may_use_item(uint32_t unit, int item);
// The kind of the item in equipment slot `slot`: 0 empty or unreadable,
// -1 for bad input.
int unit_equip_kind(uint32_t unit, int slot);
bool can_equip(uint32_t unit, int slot, int item);

}  // namespace zan
