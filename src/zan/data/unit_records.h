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
// An OBJ (its attribute 2) excluded from the y remap by the current map's
// rule: the y-remap hook hides it.
bool objy_rule_applies(uint32_t attr2);

}  // namespace zan
