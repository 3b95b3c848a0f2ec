// Unit records and lists: the game's unit data for pages, menus and the
// frame driver. These entry points do nothing until the unit records land.
#pragma once
#include <cstdint>

namespace zan {

// Stores the cartridge image for the game-data readers.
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
// One target of the current action as the game predicts it.
struct ActionTargetNumber {
  uint32_t entry;       // `BattleEntry` guest address, 0 when not a valid entry
  uint8_t shown;        // the number is on screen
  uint8_t second_mode;
  int32_t number;       // predicted number
};
// Guest address of the current-action record, 0 when none.
uint32_t action_record();
// The battle entry on the current action's target cell, 0 when none.
uint32_t action_target_unit();
// Fills up to `capacity` (8 used) records; the count filled.
int action_target_numbers(ActionTargetNumber* out, int capacity);
// True while the battle is in its preparation phase.
bool battle_prep();

}  // namespace zan
