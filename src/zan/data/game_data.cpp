// Items, talents, name graphics and the fixed strip from the cartridge
// image; the list menu, money and a unit's equip and learn rules from the
// live console's EWRAM (never the frame capture).
#include "zan/data/game_data.h"

#include <cstring>

#include "console/le_bytes.h"
#include "runtime/memory.h"
#include "zan/data/guest_view.h"
#include "zan/data/rom_read.h"
#include "zan/data/unit_records.h"
#include "zan/pages/page_painter.h"
#include "zan/release.h"

namespace zan {

// Answers questions about items, talents and units by joining cartridge table rows with live EWRAM
// records. Table reads go through row_field, and cursor questions go through cursor_entry, which
// trusts the menu only while its liveness byte keeps changing. That relies on list_menu_tick
// running once a frame to keep the two counters here. The learn and equip rules read the unit's
// record first, then the rows of the talents or items involved.
uint32_t g_list_menu_idle = 0xFFFF;
int32_t g_list_menu_last = -1;

namespace {

// Also the counter's ceiling: it stops here instead of wrapping round to a value that would look
// live.
constexpr uint32_t kNoIdle = 0xFFFF;
constexpr uint32_t kEquipGroup = 0x2F, kLearnGroup = 0x33;

// The shared bounds-checked view: outside reads give 0.
using Ewram = GuestView;
Ewram live_ewram() { return live_guest_view(); }

// Row 0 sits at the table base, so the price of item 5 is at 5 * 36 + 2 = 182. The id is not
// checked against a range here; `ok` only tells whether the bytes could be read.
uint32_t row_field(uint32_t table, uint32_t row_size, int id, uint32_t field, uint32_t width, bool* ok) {
  uint32_t v = 0;
  *ok = rom_read(table + static_cast<uint32_t>(id) * row_size + field, width, &v);
  return v;
}

// These categories depend on the unit's class in can_learn, and a talent of one of them may be
// replaced in can_learn_in_slot.
bool restricted_category(uint32_t category) { return (category >= 1 && category <= 6) || category == 11; }

uint8_t unit_byte(const Ewram& e, uint32_t unit, uint32_t field) { return static_cast<uint8_t>(e.u8(unit + field)); }

// The list menu's address when it is live enough to read; 0 otherwise.
uint32_t list_menu(const Ewram& e) {
  if (!e.has(rel::kListMenuPointer, 4)) return 0;
  const uint32_t menu = e.u32(rel::kListMenuPointer);
  // Checking the whole block once covers the menu fields read through the returned address.
  return e.usable(menu, ListMenu::kSize) ? menu : 0;
}

// The cursor entry's index, or -1.
int cursor_entry(const Ewram& e, uint32_t* menu_out) {
  const uint32_t menu = list_menu(e);
  // Up to three ticks without a change still count as live; from the fourth the menu is taken as
  // left over in memory.
  if (menu == 0 || g_list_menu_idle > 3) return -1;
  const uint32_t count = e.u8(menu + ListMenu::kEntryCount);
  const uint32_t list = e.u8(menu + ListMenu::kListIndex);
  // The cursor and top rows are arrays of 8 bytes, one for each list, so a larger list index would
  // read the next field.
  if (count < 1 || count > 128 || list > 7) return -1;
  // The row on screen plus the scroll position: row 2 with 5 entries scrolled off the top is entry
  // 7.
  const uint32_t i = e.u8(menu + ListMenu::kCursorRow + list) + e.u8(menu + ListMenu::kTopRow + list);
  if (i >= count) return -1;
  *menu_out = menu;
  return static_cast<int>(i);
}

int cursor_id(bool talents) {
  const Ewram e = live_ewram();
  uint32_t menu = 0;
  const int i = cursor_entry(e, &menu);
  if (i < 0) return -1;
  // Bit 0 of the list kind is set for talents and clear for items.
  if (((e.u8(menu + ListMenu::kListKind) & 1) != 0) != talents) return -1;
  const uint32_t id = e.u8(menu + ListMenu::kEntryIds + i);
  return id != 0 ? static_cast<int>(id) : -1;
}

bool affordable(uint32_t table, uint32_t row_size, uint32_t price_field, int id) {
  // Stock entries cost nothing. This looks at the entry under the cursor, so `id` has to be that
  // entry's id for the answer to fit.
  if (cursor_entry_from_stock()) return true;
  const uint32_t money = party_money();
  bool ok = false;
  const uint32_t price = row_field(table, row_size, id, price_field, 2, &ok);
  // An unreadable price counts as affordable.
  return !ok || money >= price;
}

}  // namespace

void talent_name_text(int id, SheetName* name) {
  if (!name || id <= 0) return;
  bool ok = false;
  const uint32_t text = row_field(rel::kTalentTable, TalentRow::kSize, id, TalentRow::kNameText, 2, &ok);
  // An unreadable row still decodes text 0, while an id of 0 or below leaves `name` untouched.
  decode_name_text(static_cast<uint16_t>(ok ? text : 0), name);
}

uint16_t talent_price(int id) {
  bool ok = false;
  return static_cast<uint16_t>(row_field(rel::kTalentTable, TalentRow::kSize, id, TalentRow::kPrice, 2, &ok));
}

uint8_t talent_category(int id) {
  bool ok = false;
  return static_cast<uint8_t>(row_field(rel::kTalentTable, TalentRow::kSize, id, TalentRow::kCategory, 1, &ok));
}

uint8_t talent_subcategory(int id) {
  bool ok = false;
  return static_cast<uint8_t>(
      row_field(rel::kTalentTable, TalentRow::kSize, id, TalentRow::kSubcategory, 1, &ok));
}

void item_name_text(int id, SheetName* name) {
  if (!name || id <= 0) return;
  bool ok = false;
  const uint32_t text = row_field(rel::kItemTable, ItemRow::kSize, id, ItemRow::kNameText, 2, &ok);
  decode_name_text(static_cast<uint16_t>(ok ? text : 0), name);
}

uint16_t item_price(int id) {
  bool ok = false;
  return static_cast<uint16_t>(row_field(rel::kItemTable, ItemRow::kSize, id, ItemRow::kPrice, 2, &ok));
}

uint8_t item_kind(int id) {
  if (id < 1 || id > 199) return 0;
  bool ok = false;
  return static_cast<uint8_t>(row_field(rel::kItemTable, ItemRow::kSize, id, ItemRow::kKind, 1, &ok));
}

#if defined(ASHGROVE_RELEASE_USA)
// A record holds the first tile and the column count, 2 bytes each. A column is two tiles of 32
// bytes, so 5 columns from tile 10 take 320 bytes at offset 320. The whole range is checked here,
// which is why name_plate_pixels can ignore the result of its reads.
int name_plate_ref(int n, uint32_t* tiles) {
  if (n < 0 || n > 255 || !tiles) return 0;
  const uint32_t record = rel::kNamePlateRecords + 4 * static_cast<uint32_t>(n);
  uint32_t first_tile = 0, columns = 0;
  if (!rom_read(record, 2, &first_tile) || !rom_read(record + 2, 2, &columns)) return 0;
  if (columns < 1 || columns > 24) return 0;
  if (!rom_holds(rel::kNamePlateTiles, uint64_t{first_tile} * 32 + columns * 64)) return 0;
  *tiles = rel::kNamePlateTiles + first_tile * 32;
  return static_cast<int>(columns);
}

// `pixels` needs room for the widest graphic, 24 * 8 * 16 = 3072 values, since the width is known
// only afterwards.
bool name_plate_pixels(int n, uint32_t* pixels, int* width, int* height) {
  if (!pixels || !width || !height) return false;
  uint32_t tiles = 0;
  const int columns = name_plate_ref(n, &tiles);
  if (columns == 0) return false;
  const int row_length = columns * 8;
  std::memset(pixels, 0, sizeof(uint32_t) * row_length * 16);
  for (int c = 0; c < columns; ++c)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        uint32_t byte = 0;
        // Pixels are 4 bits each with the left one in the low half. A column's two tiles follow
        // each other, so y runs from 0 to 15 without a break: column 1, y 9, x 5 is the high half
        // of byte 64 + 36 + 2 = 102.
        rom_read(tiles + 64 * c + 4 * y + x / 2, 1, &byte);
        const uint32_t nibble = (x & 1) ? byte >> 4 : byte & 15;
        // No palette is used: 0 stays transparent, 1 and 2 become half-transparent white and the
        // rest solid white.
        if (nibble != 0) pixels[y * row_length + 8 * c + x] = nibble <= 2 ? 0x88FFFFFFu : 0xFFFFFFFFu;
      }
  *width = row_length;
  *height = 16;
  return true;
}
#else
// The Japanese cartridge has no name graphics.
int name_plate_ref(int, uint32_t*) { return 0; }
bool name_plate_pixels(int, uint32_t*, int*, int*) { return false; }
#endif

// 96 x 8 pixels at 4 bytes each.
int strip_buffer_bytes() { return 3072; }
int strip_pixel_count() { return 768; }

bool draw_fixed_strip(uint32_t* pixels, int* width, int* height) {
  if (!pixels || !width || !height || !rom_holds(rel::kStripPalette, 32)) return false;
  uint32_t palette[16];
  for (uint32_t k = 0; k < 16; ++k) {
    uint32_t c = 0;
    rom_read(rel::kStripPalette + 2 * k, 2, &c);
    palette[k] = bgr555_to_argb(c);
  }
  *width = 96;
  *height = 8;
  for (int t = 0; t < 12; ++t) {
    const uint32_t tile = rel::kStripTiles[t];
    // The twelve tiles have separate addresses, so each is checked on its own. A failure here
    // comes after the size and perhaps some tiles are written, so the output counts only when the
    // result is true.
    if (!rom_holds(tile, 32)) return false;
    for (int r = 0; r < 8; ++r)
      for (int x = 0; x < 8; ++x) {
        uint32_t byte = 0;
        rom_read(tile + 4 * r + x / 2, 1, &byte);
        pixels[r * 96 + 8 * t + x] = palette[(x & 1) ? byte >> 4 : byte & 15];
      }
  }
  return true;
}

void list_menu_tick() {
  const Ewram e = live_ewram();
  if (!e.has(rel::kListMenuPointer, 4)) return;
  const uint32_t menu = list_menu(e);
  if (menu != 0) {
    const int32_t v = static_cast<int32_t>(e.u8(menu + ListMenu::kLiveness));
    // With liveness bytes 7, 8, 8, 8, 8, 8 the counter goes 0, 0, 1, 2, 3, 4, and the cursor
    // readers give up at the last.
    if (v == g_list_menu_last) {
      if (g_list_menu_idle != kNoIdle) ++g_list_menu_idle;
    } else {
      g_list_menu_idle = 0;
    }
    g_list_menu_last = v;
  } else {
    if (g_list_menu_idle != kNoIdle) ++g_list_menu_idle;
    // No byte equals -1, so the first tick of the next menu counts as a change and makes it live
    // at once.
    g_list_menu_last = -1;
  }
}

int cursor_item_id() { return cursor_id(false); }
int cursor_talent_id() { return cursor_id(true); }

bool cursor_entry_from_stock() {
  const Ewram e = live_ewram();
  uint32_t menu = 0;
  const int i = cursor_entry(e, &menu);
  if (i < 0) return false;
  const uint32_t s = e.u8(menu + ListMenu::kStockIndex + i);
  // 0xFF marks an entry without a stock record.
  if (s == 0xFF) return false;
  const uint32_t record = e.u32(menu + ListMenu::kStockTable) + StockRecord::kSize * s;
  if (!e.usable(record, StockRecord::kSize)) return false;
  return e.u8(record + StockRecord::kTaken) < e.u8(record + StockRecord::kTotal);
}

uint32_t party_money() {
  const Ewram e = live_ewram();
  return e.has(rel::kPartyMoney, 4) ? e.u32(rel::kPartyMoney) : 0;
}

bool talent_affordable(int id) { return affordable(rel::kTalentTable, TalentRow::kSize, TalentRow::kPrice, id); }
bool item_affordable(int id) { return affordable(rel::kItemTable, ItemRow::kSize, ItemRow::kPrice, id); }

bool can_learn(uint32_t unit, int talent) {
  const Ewram e = live_ewram();
  // Ids 0 and 255 are not talents: in a unit's slots they stand for an empty slot and one that
  // cannot be used.
  if (!e.usable(unit, UnitRecord::kSize) || talent < 1 || talent > 254) return false;
  bool ok = false;
  const uint32_t category = row_field(rel::kTalentTable, TalentRow::kSize, talent, TalentRow::kCategory, 1, &ok);
  if (!ok || !restricted_category(category)) return true;
  const uint32_t group = class_u8(unit_byte(e, unit, UnitRecord::kClassVariant),
                                  unit_byte(e, unit, UnitRecord::kClass), kLearnGroup);
  // The class mask has 16 bits, one for each group; group 5 needs bit 0x0020.
  if (group > 15) return false;
  const uint32_t mask = row_field(rel::kTalentTable, TalentRow::kSize, talent, TalentRow::kClassMask, 2, &ok);
  if (!ok || (mask & (1u << group)) == 0) return false;
  if (!e.has(rel::kLearnGateByte, 1)) return true;
  const uint32_t gate = e.u8(rel::kLearnGateByte);
  // Only gate values 3 and 4 add a condition, bit 0x04 or 0x08 of the talent's row; with other
  // values the class mask decides alone.
  if (gate != 3 && gate != 4) return true;
  const uint32_t bits = row_field(rel::kTalentTable, TalentRow::kSize, talent, TalentRow::kGateBits, 1, &ok);
  return ok && (bits & (gate == 4 ? 0x08u : 0x04u)) != 0;
}

// Judges the slot alone: an empty one is open, and a filled one only if its talent is in a
// restricted category. Whether the unit can learn the talent is for can_learn.
bool can_learn_in_slot(uint32_t unit, int slot, int talent) {
  const Ewram e = live_ewram();
  if (!e.usable(unit, UnitRecord::kSize) || slot < 0 || slot > 3) return false;
  const uint32_t s = unit_byte(e, unit, UnitRecord::kTalents + slot);
  if (s == 0xFF) return false;
  if (talent > 0 && s == static_cast<uint32_t>(talent)) return false;
  if (s == 0) return true;
  bool ok = false;
  const uint32_t category = row_field(rel::kTalentTable, TalentRow::kSize, static_cast<int>(s), TalentRow::kCategory,
                                      1, &ok);
  return ok && restricted_category(category);
}

bool unit_has_learn_slot(uint32_t unit) {
  const Ewram e = live_ewram();
  if (!e.usable(unit, UnitRecord::kSize)) return false;
  for (uint32_t slot = 0; slot < 4; ++slot) {
    const uint32_t s = unit_byte(e, unit, UnitRecord::kTalents + slot);
    if (s == 0xFF) continue;
    bool ok = false;
    const uint32_t category = row_field(rel::kTalentTable, TalentRow::kSize, static_cast<int>(s),
                                        TalentRow::kCategory, 1, &ok);
    if (!ok) continue;
    if (s == 0 || restricted_category(category)) return true;
  }
  return false;
}

bool unit_may_use_item(uint32_t unit, int item) {
  const Ewram e = live_ewram();
  if (!e.usable(unit, UnitRecord::kSize) || item < 1 || item > 199) return false;
  bool ok = false;
  const uint32_t kind = row_field(rel::kItemTable, ItemRow::kSize, item, ItemRow::kKind, 1, &ok);
  if (!ok || kind < 1 || kind > 6) return false;
  const uint32_t group = class_u8(unit_byte(e, unit, UnitRecord::kClassVariant),
                                  unit_byte(e, unit, UnitRecord::kClass), kEquipGroup);
  // Group 2 may use only kind 5, and group 3 everything but kind 6.
  if ((group == 2 && kind != 5) || (group == 3 && kind == 6)) return false;
  if (item == 122 && kind == 3) return unit_byte(e, unit, UnitRecord::kStatusVariant) == 2;
  return true;
}

int unit_equip_kind(uint32_t unit, int slot) {
  const Ewram e = live_ewram();
  if (slot < 0 || slot > 3 || !e.usable(unit, UnitRecord::kSize)) return -1;
  const uint8_t id = unit_byte(e, unit, UnitRecord::kEquipment + slot);
  if (id == 0) return 0;
  // Ids above 199 are unique items, whose record names the ordinary item that gives the kind. The
  // unit's flag 0x20 selects which bank holds that record.
  if (id <= 199) return item_kind(id);
  const bool battle_bank = (unit_byte(e, unit, UnitRecord::kFlags) & 0x20) != 0;
  const uint32_t record = unique_item_address(id, battle_bank);
  if (!e.usable(record, UniqueItem::kSize)) return -1;
  const uint32_t base = e.u8(record + UniqueItem::kBaseItem);
  if (base > 199) return -1;
  return base == 0 ? 0 : item_kind(static_cast<int>(base));
}

bool can_equip(uint32_t unit, int slot, int item) {
  if (slot < 0 || slot > 3 || !unit_may_use_item(unit, item)) return false;
  const Ewram e = live_ewram();
  if (unit_byte(e, unit, UnitRecord::kEquipment + slot) == static_cast<uint32_t>(item)) return false;
  const int kind = item_kind(item);
  int ones = 0, twos = 0, sames = 0;
  for (int j = 0; j < 4; ++j) {
    // The item in this slot is about to be replaced, so it does not count against the new one.
    if (j == slot) continue;
    const int other = unit_equip_kind(unit, j);
    ones += other == 1;
    twos += other == 2;
    sames += other == kind;
  }
  // Kind 1 allows two at most and none beside a kind 2: with kind 1 in slots 0 and 1, a third is
  // refused in slot 2 but may replace the one in slot 1. Kinds 2 and 5 are not limited by the
  // other slots, and the remaining kinds are one to a unit.
  if (kind == 1) return twos == 0 && ones <= 1;
  return kind == 2 || kind == 5 || sames == 0;
}

}  // namespace zan
