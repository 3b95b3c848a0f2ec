// A unit record decoded the way the game's status screen shows the unit:
// the one record type every painter, list and dump of the game layer reads.
#pragma once
#include <cstdint>

#include "zan/data/game_text.h"
#include "zan/data/guest_view.h"

namespace zan {

// A value below 0 (the blank value is -1) is absent: painters leave that
// number out and still paint its label.
struct UnitSheet {
  uint8_t valid;  // the sheet holds a unit (hp_max above 0)
  uint32_t record_addr;
  char name[16];
  int16_t name_glyphs[16];
  int32_t name_glyph_count;
  int32_t level, exp;
  int32_t hp, hp_max, mp, mp_max;
  int32_t hp_bar_low, hp_bar_high;  // the HP change bar's ends while a change runs
  uint8_t hp_flash;                 // the HP change began at most 5 frames ago
  uint8_t hp_gain;
  uint8_t move_sp;  // the class's special-movement flag
  int32_t move_land, move_water;
  int32_t speed;  // tenths, 30..119
  int32_t base_str, base_int, base_agi;
  int32_t total_str, total_int, total_agi;
  int32_t atk_melee, atk_magic, def, mdef;  // at most 999
  int32_t element;    // 1..6
  int32_t alignment;  // 1..3
  uint8_t side;       // 1 for the second army
  int32_t support;    // -2..2
  uint8_t support_known;
  int32_t portrait, portrait2;
  int32_t portrait_palette, portrait2_palette;
  SheetName class_name;
  SheetName equip_name[4];
  int32_t equip_id[4];       // as stored, 0..255
  int32_t equip_base_id[4];  // 0 for an empty slot
  SheetName talent_name[4];
  int32_t talent_id[4];  // -1 empty
  int32_t talent_category[4], talent_subcategory[4];
  int32_t talent_pow[4], talent_mp[4];
  uint32_t status_bits;  // the unit's statuses its class can show
  int32_t status_variant;
  int32_t help_id;  // item id, 0x1000 + talent, 0x2000 + text, 0x3000 + 34; 0 none
  int16_t text_glyphs[kTextAreaCodes];
  int32_t text_glyph_count;
};

// All zero, then -1 in every field that can be absent.
void blank_unit_sheet(UnitSheet* sheet);

// While set, this thread's decodings read these EWRAM bytes in place of the
// live console's (the equipment preview's copy).
extern thread_local GuestView g_sheet_ewram_override;

// Decodes the `UnitRecord` at `record` into `sheet`, which the caller made
// blank; the sheet's `valid`.
bool decode_unit_record(uint32_t record, UnitSheet* sheet);
// The unit as it would be with item `id` (1..199) in equipment slot `slot`
// (0..3), decoded from a per-thread copy of EWRAM; live memory is untouched.
bool equip_preview_sheet(uint32_t record, int id, int slot, UnitSheet* out);

}  // namespace zan
