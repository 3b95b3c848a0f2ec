// The game's own item, position, movement-form, support and chance rules,
// repeated over guest memory and the cartridge tables so the unit sheet can
// show numbers the game computes only on its own screens. Nothing here
// keeps state or writes guest memory.
#pragma once
#include <cstdint>

#include "zan/data/guest_view.h"

namespace zan {

// What an equipment id stands for.
struct ItemInfo {
  uint8_t valid;
  uint32_t row_addr;       // the base item's 36-byte row
  uint32_t instance_addr;  // the unique-item record, 0 for a plain item
  uint32_t base_id;        // 0..199
  uint32_t bonus_str;
  uint32_t bonus_int;
  uint32_t bonus_agi;
  uint32_t support_kind;
};

// Item row bytes the rules read besides the list readers' ones.
namespace ItemRowRule {
inline constexpr uint32_t kType = 0x06, kWeight = 0x0B, kPower = 0x0C, kMagicDefence = 0x0D;
inline constexpr uint32_t kSupportKind = 0x12, kStrength = 0x13, kIntelligence = 0x14, kAgility = 0x15;
inline constexpr uint32_t kDefenceDivisor = 0x16, kResistances = 0x17, kFormKind = 0x20;
}  // namespace ItemRowRule

// Help text ids that replace an item's generic help text 58, by support
// kind minus 3 (kinds 3..33).
inline constexpr uint32_t kGenericItemHelp = 58;
extern const uint16_t kSupportHelpText[31];
// The generic item help rule.
uint32_t item_help_id(uint32_t text_id, uint32_t support_kind);

// `id` 0..199 names a plain item; 200..255 a unique item in the battle bank
// (`battle_bank`) or the army bank of `ewram`.
ItemInfo resolve_item(const uint8_t* ewram, uint32_t size, uint32_t id, bool battle_bank);
// The unit's map cell: its battle entry's position, else its side entry's.
void unit_cell(const GuestView* view, uint32_t unit, uint32_t side, int* x, int* y);
// The guest address of the unit's form-table entry (side 0 when none).
uint32_t unit_form_entry(const GuestView* view, uint32_t unit, uint32_t side);
// 1 when a support ability of `kind` applies to the unit.
int support_applies(const uint8_t* ewram, uint32_t size, uint32_t kind, uint32_t unit);
// The current action's success chance on the unit in percent, -1 when the
// action is not one that has one (reads the live console).
int action_chance(uint32_t unit);

}  // namespace zan
