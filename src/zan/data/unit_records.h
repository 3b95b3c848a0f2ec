// Unit records and lists: the game's unit data for pages, menus and the
// frame driver.
#pragma once
#include <cstdint>

namespace zan {

// Field offsets of the game's 104-byte unit record in EWRAM.
namespace UnitRecord {
inline constexpr uint32_t kSize = 104;
inline constexpr uint32_t kStatus = 0x08;  // u32, one bit per status
inline constexpr uint32_t kName = 0x30;    // 16 bytes
inline constexpr uint32_t kHp = 0x40, kHpMax = 0x42, kMp = 0x44, kMpMax = 0x46;
inline constexpr uint32_t kStrength = 0x48, kIntelligence = 0x4A, kAgility = 0x4C;
inline constexpr uint32_t kCharacter = 0x4E;  // 0 an empty battle-roster slot
inline constexpr uint32_t kClassVariant = 0x4F, kClass = 0x50, kOrderKey = 0x51;
inline constexpr uint32_t kLevel = 0x52, kExperience = 0x53, kElement = 0x54, kAlignment = 0x55;
inline constexpr uint32_t kFlags = 0x5D;  // bit 0 side shift, bit 5 battle bank, bit 7 second army
inline constexpr uint32_t kStatusVariant = 0x5E;
inline constexpr uint32_t kEquipment = 0x60;  // 4 item ids; 200..255 unique items
inline constexpr uint32_t kTalents = 0x64;    // 4 talent ids; 0xFF unusable
}  // namespace UnitRecord

// The 28-byte side entry of each battle-roster slot.
namespace UnitSide {
inline constexpr uint32_t kSize = 28;
inline constexpr uint32_t kShift = 0x03;  // i8
inline constexpr uint32_t kChanceLimit = 0x0C, kAgilityBonus = 0x0E;
inline constexpr uint32_t kCellX = 0x14, kCellY = 0x15, kChanceBlocked = 0x17;
}  // namespace UnitSide

// A 28-byte item record with its own name and stats (equipment ids 200..255).
namespace UniqueItem {
inline constexpr uint32_t kSize = 28;
inline constexpr uint32_t kName = 0x00;
inline constexpr uint32_t kStrength = 0x10, kIntelligence = 0x12, kAgility = 0x14;
inline constexpr uint32_t kWeight = 0x16, kSupportKind = 0x17, kBaseItem = 0x18;
}  // namespace UniqueItem

// Whether a unit record address is one of the 16 battle-roster slots; the
// slot number through `slot` (when not null) when it is.
bool battle_roster_slot(uint32_t record, int* slot);
// The guest address of a unique-item record (equipment id 200..255) in the
// battle bank (`battle_bank`) or the army bank; 0 for other ids.
uint32_t unique_item_address(uint8_t id, bool battle_bank);

// Stores the cartridge image for the game-data readers. Readers on any
// thread see the pointer and size of one call together.
void set_rom_image(const uint8_t* image, uint32_t size);
// Per-frame steps of the sheet probe and the unit list.
void sheet_probe_frame();
void unit_list_frame(uint32_t frame);
// Install their hooks once.
void shop_buy_install();
void song_tie_install();
// True while the acting unit carries out its action.
bool acting_unit_in_action();
// True while the shop-buy automation waits for the game's purchase
// confirmation.
bool shop_buy_waiting();
// The cartridge image given to set_rom_image and its size through `size`
// (when not null); null before the first frame.
const uint8_t* rom_image(uint32_t* size);
// An OBJ (its attribute 2) excluded from the y remap by the current map's
// rule: the y-remap hook hides it.
bool objy_rule_applies(uint32_t attr2);

// Where the action is on screen, for sound placement. Screen positions are
// the game's signed 16-bit pixel values.
// The game's map cursor is up.
bool map_cursor_shown();
// The cursor sprite task's position; false when the task is not found.
bool cursor_screen_pos(int* x, int* y);
// The battle's current-action pointer is set.
bool action_pending();
// The battle entry (26 of 208 bytes) whose first word holds the unit record
// address; 0 for address 0 or no match.
uint32_t battle_entry_for_unit(uint32_t unit_record);
// The position of the sprite task whose parameter word is that battle
// entry; false for 0 or no match.
bool entry_screen_pos(uint32_t battle_entry, int* x, int* y);
// The acting unit's battle entry, 0 when none.
uint32_t acting_unit_entry();

// The battle's current action, as the hit rumble and auto-win read it.
// One number the current action shows over a target.
struct TargetNumber {
  uint32_t entry = 0;  // battle entry, or 0 when not a valid entry
  bool shown = false;
  bool second_mode = false;
  uint32_t number = 0;  // predicted number
};
// Guest address of the current-action record, 0 when none.
uint32_t action_record();
// The battle entry on the current action's target cell, 0 when none.
uint32_t action_target_unit();
// Fills up to `capacity` (8 used) records; the count filled.
int action_target_numbers(TargetNumber* out, int max);
// True while the battle is in its preparation phase.
bool battle_prep();

}  // namespace zan
