// Item, support and chance rules.
#include "zan/data/item_rules.h"

#include <algorithm>

#include "runtime/memory.h"
#include "zan/data/game_data.h"
#include "zan/data/game_state.h"
#include "zan/data/game_text.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

// Recomputes item, position, form, support and chance values from guest memory and cartridge
// tables. Callers pass a guest view or raw memory with its size, except that action_chance takes
// the live view itself. Item ids below 200 lead straight to a cartridge row, while higher ids go
// through a unique-item record that names its base row. The functions keep no state between calls,
// and failed lookups come back as an invalid ItemInfo, a fallback value or -1.
const uint16_t kSupportHelpText[31] = {
    677, 58, 58,  58,  58,  58,  58,  58,  58,  58,  58,  58,  685, 58,  58,  679,
    58,  58, 58,  58,  682, 58,  680, 681, 58,  58,  678, 683, 684, 676, 675,
};

// The table index is the kind minus 3: kind 15 reads index 12 and gives 685. An item with its own
// help text keeps it whatever its support kind is.
uint32_t item_help_id(uint32_t text_id, uint32_t support_kind) {
  if (text_id == kGenericItemHelp && support_kind >= 3 && support_kind <= 33) return kSupportHelpText[support_kind - 3];
  return text_id;
}

GuestView live_guest_view() {
  GuestView v;
  v.bytes = bus_ewram(&v.size);
  // A zero size makes later range checks fail when there is no memory.
  if (!v.bytes) v.size = 0;
  return v;
}

ItemInfo resolve_item(const uint8_t* ewram, uint32_t size, uint32_t id, bool battle_bank) {
  ItemInfo info{};
  // Plain items need no guest memory, so they resolve even when ewram is null.
  if (id < 200) {
    info.base_id = id;
    info.row_addr = rel::kItemTable + ItemRow::kSize * id;
    info.bonus_str = rom_u8(info.row_addr + ItemRowRule::kStrength);
    info.bonus_int = rom_u8(info.row_addr + ItemRowRule::kIntelligence);
    info.bonus_agi = rom_u8(info.row_addr + ItemRowRule::kAgility);
    info.support_kind = rom_u8(info.row_addr + ItemRowRule::kSupportKind);
    info.valid = 1;
    return info;
  }
  const GuestView view{ewram, ewram ? size : 0};
  if (id > 255) return info;
  const uint32_t record = unique_item_address(static_cast<uint8_t>(id), battle_bank);
  if (!view.usable(record, UniqueItem::kSize)) return info;
  const uint32_t base = view.u8(record + UniqueItem::kBaseItem);
  // The record must name a plain item as its base, since the cartridge row is taken from it;
  // otherwise the result stays invalid.
  if (base > 199) return info;
  info.instance_addr = record;
  info.base_id = base;
  info.row_addr = rel::kItemTable + ItemRow::kSize * base;
  // Unique records hold 16-bit bonuses, unlike the single bytes of the cartridge row.
  info.bonus_str = view.u16(record + UniqueItem::kStrength);
  info.bonus_int = view.u16(record + UniqueItem::kIntelligence);
  info.bonus_agi = view.u16(record + UniqueItem::kAgility);
  info.support_kind = view.u8(record + UniqueItem::kSupportKind);
  info.valid = 1;
  return info;
}

void unit_cell(const GuestView* view, uint32_t unit, uint32_t side, int* x, int* y) {
  const GuestView& e = *view;
  if (e.has(rel::kStateBattleTablePointer, 4)) {
    const uint32_t table = e.u32(rel::kStateBattleTablePointer);
    for (uint32_t k = 0; table != 0 && k < kBattleEntryCount; ++k) {
      const uint32_t entry = table + kBattleEntrySize * k;
      if (!e.usable(entry, kBattleEntrySize) || e.u32(entry) != unit) continue;
      const uint32_t px = e.u16(entry + 0x10), pz = e.u16(entry + 0x14);
      // Cells are 32 position units wide and start at 16, so 80 gives (80 - 16) >> 5 = 2. Values
      // below 16 would wrap in the unsigned subtraction, so they fall back to the side entry.
      if (px > 15 && pz > 15) {
        *x = static_cast<int>((px - 16) >> 5);
        *y = static_cast<int>((pz - 16) >> 5);
        return;
      }
      break;  // the unit has no usable position in the table
    }
  }
  *x = static_cast<int>(e.u8(side + UnitSide::kCellX));
  *y = static_cast<int>(e.u8(side + UnitSide::kCellY));
}

uint32_t unit_form_entry(const GuestView* view, uint32_t unit, uint32_t side) {
  const GuestView& e = *view;
  uint32_t k = class_u8(static_cast<uint8_t>(e.u8(unit + UnitRecord::kClassVariant)),
                        static_cast<uint8_t>(e.u8(unit + UnitRecord::kClass)), 45);
  const uint32_t flags = e.u8(unit + UnitRecord::kFlags);
  const bool bank = (flags >> 5) & 1;
  for (uint32_t j = 0; j < 4; ++j) {
    uint32_t id = e.u8(unit + UnitRecord::kEquipment + j);
    if (id == 0) continue;
    uint32_t base = id;
    if (id >= 200) {
      const uint32_t record = unique_item_address(static_cast<uint8_t>(id), bank);
      base = e.usable(record, UniqueItem::kSize) ? e.u8(record + UniqueItem::kBaseItem) : 0;
      if (base > 199) continue;
    }
    const uint32_t v = rom_u8(rel::kItemTable + ItemRow::kSize * base + ItemRowRule::kFormKind);
    // Form kinds 1 to 4 select bytes 3 to 6 of the current form's entry. The result feeds the next
    // slot's lookup, so the order of the equipment matters.
    if (v >= 1 && v <= 4) k = rom_u8(rel::kFormTable + 8 * k + 2 + v);
  }
  // The side's shift moves forms between the bands 21 to 30, 31 to 40 and 41 upwards: size 1 to 3
  // moves one band, 4 or more up to two. Form 45 becomes 35 at shift 2 and 25 at shift 4, while
  // form 25 becomes 45 at shift -4. Forms below 21 stay put.
  if ((flags & 1) && side != 0) {
    const int c = e.i8(side + UnitSide::kShift);
    if (c >= 4) {
      if (k >= 41) k -= 20;
      else if (k >= 31 && k <= 40) k -= 10;
    } else if (c >= 1) {
      if (k > 30) k -= 10;
    } else if (c <= -4) {
      if (k >= 21 && k <= 30) k += 20;
      else if (k >= 31 && k <= 40) k += 10;
    } else if (c <= -1) {
      if (k >= 21 && k <= 40) k += 10;
    }
  }
  // Lifts forms below 21 into the 21 to 30 band, so 5 and 15 both become 25. It comes after the
  // shift, so a form lifted here is not shifted as well.
  if (e.size > rel::kMapFlagByte - kEwramBase && (e.u8(rel::kMapFlagByte) & 4) && !(e.u8(rel::kMapFlagByte - 1) & 2)) {
    const uint32_t c = e.u8(unit + UnitRecord::kCharacter);
    if (c != 13 && c != 14 && bus_read_u8(rel::kFormFlagIwram) == 0) {
      if (k < 11) k += 20;
      else if (k < 21) k += 10;
    }
  }
  return rel::kFormTable + 8 * k;
}

namespace {

constexpr uint8_t kSetItems[4] = {83, 108, 131, 152};

// The four listed items differ and there are four slots, so the set fills the unit's whole
// equipment, in whatever order.
bool holds_item_set(const GuestView& e, uint32_t unit) {
  for (uint8_t item : kSetItems) {
    bool found = false;
    for (uint32_t j = 0; j < 4 && !found; ++j) found = e.u8(unit + UnitRecord::kEquipment + j) == item;
    if (!found) return false;
  }
  return true;
}

}  // namespace

int support_applies(const uint8_t* ewram, uint32_t size, uint32_t kind, uint32_t unit) {
  const GuestView e{ewram, ewram ? size : 0};
  const uint8_t variant = static_cast<uint8_t>(e.u8(unit + UnitRecord::kClassVariant));
  const uint8_t cls = static_cast<uint8_t>(e.u8(unit + UnitRecord::kClass));
  switch (kind) {
    case 25:
      return class_u8(variant, cls, 10) == 6 || holds_item_set(e, unit) ? 1 : 0;
    case 26:
      return class_u8(variant, cls, 10) == 5 ? 1 : 0;
    case 29:
      return e.u8(unit + UnitRecord::kStatusVariant) == 1 ? 1 : 0;
    case 30:
      return (class_u16(variant, cls, 24) >> 3) & 1;
    case 31:
      return 1;
    default:
      return 0;
  }
}

// Returns -1 when the action or the pair of units does not qualify, and 0 when it does but a
// condition rules success out.
int action_chance(uint32_t unit) {
  const GuestView e = live_guest_view();
  if (!e) return -1;
  if (e.u8(rel::kStateCommandByte) != 46 || !e.has(rel::kStateCommandByte, 1)) return -1;
  if (!e.has(rel::kActorLinkWord, 4)) return -1;
  const uint32_t a = e.u32(rel::kActorLinkWord);
  if (!e.usable(a, 4)) return -1;
  const uint32_t b = e.u32(a);
  if (!e.usable(b, 4)) return -1;
  const uint32_t r = e.u32(b);
  int unit_slot = 0, actor_slot = 0;
  if (!battle_roster_slot(unit, &unit_slot) || !battle_roster_slot(r, &actor_slot) || r == unit) return -1;
  if (!e.usable(unit, UnitRecord::kSize) || !e.usable(r, UnitRecord::kSize)) return -1;
  // Bit 7 of the flags has to differ between the two units.
  if (((e.u8(unit + UnitRecord::kFlags) ^ e.u8(r + UnitRecord::kFlags)) & 0x80) == 0) return -1;
  const uint32_t side = rel::kUnitSideTable + UnitSide::kSize * static_cast<uint32_t>(unit_slot);
  const uint8_t variant = static_cast<uint8_t>(e.u8(unit + UnitRecord::kClassVariant));
  const uint8_t cls = static_cast<uint8_t>(e.u8(unit + UnitRecord::kClass));
  const uint32_t gate = e.u8(rel::kChanceGateByte);
  if (gate == 48 || gate == 49 || (e.u8(side + UnitSide::kChanceBlocked) & 1) || e.u8(unit + UnitRecord::kCharacter) > 1 ||
      !((class_u16(variant, cls, 24) >> 1) & 1) || e.u8(side + UnitSide::kChanceLimit) > 7)
    return 0;
  const uint32_t w = class_u8(variant, cls, 29);
  const uint8_t av = static_cast<uint8_t>(e.u8(r + UnitRecord::kClassVariant));
  const uint8_t ac = static_cast<uint8_t>(e.u8(r + UnitRecord::kClass));
  int low = 5, high = 35;
  // The first match decides, so a class value equal to several of the actor's bytes takes the
  // earliest range.
  if (w == class_u8(av, ac, 28)) low = 0, high = 30;
  else if (w == class_u8(av, ac, 26)) low = 80, high = 110;
  else if (w == class_u8(av, ac, 27)) low = 50, high = 80;
  const uint32_t status = e.u32(r + UnitRecord::kStatus);
  int f = (status >> 10) & 1 ? high : low;
  // At most one 50-point deduction applies.
  if ((status & 2) && class_u8(variant, cls, 10) == 6) f -= 50;
  else if ((status & 4) && class_u8(variant, cls, 10) == 5) f -= 50;
  const int hp = static_cast<int>(e.u16(unit + UnitRecord::kHp));
  const int hp_max = static_cast<int>(e.u16(unit + UnitRecord::kHpMax));
  if (hp_max == 0) return 0;
  // The base is clamped before scaling, so 110 counts as 100 and gives 50 at half HP. A base of 35
  // with 20 of 80 HP left gives 35 * 60 / 80 = 26, and full HP gives 0.
  return std::clamp(std::clamp(f, 0, 100) * (hp_max - hp) / hp_max, 0, 100);
}

}  // namespace zan
