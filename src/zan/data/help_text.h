// Help-text fillers for a unit sheet's text area, the status icon and text
// mappings and the diagnostic talent list.
#pragma once
#include <cstdint>

#include "zan/data/unit_sheet.h"

namespace zan {

// Every filler returns whether the sheet's text holds at least one code.
bool game_text(uint32_t id, UnitSheet* sheet);
bool item_help_text(int item, UnitSheet* sheet);
bool talent_help_text(int talent, UnitSheet* sheet);
// What the game's item, talent or class menu cursor points at.
bool cursor_item_help(UnitSheet* sheet);
// What the list menu's cursor points at in a talent list.
bool cursor_talent_help(UnitSheet* sheet);
// Status `s` with its sub-kind: the icon index 0..34, or -1.
int status_icon_index(uint32_t s, int sub);
// Status `s` shown (`shown`) with its sub-kind: the game text id, or 0.
uint32_t status_text_id(uint32_t s, bool shown, int sub);
// Prints every talent row's bytes and name to standard error.
void print_talent_list();

}  // namespace zan
