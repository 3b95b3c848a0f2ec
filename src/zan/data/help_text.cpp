// Help-text fillers, the status icon and text mappings and the talent list.
#include "zan/data/help_text.h"

#include <cstdio>

#include "zan/data/game_data.h"
#include "zan/data/item_rules.h"
#include "zan/data/sheet_help.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

namespace {

// Fills a UnitSheet with help text for an item, a talent, a class or a plain text id, and maps
// status numbers to icons and texts. The item, talent and cursor functions blank the sheet, find a
// text id in cartridge rows and let sheet_decode_text write the glyphs. Their result is true only
// when glyphs came out, so a false answer can still leave the sheet blanked.
bool has_text(const UnitSheet* s) { return s->text_glyph_count > 0; }

// Item help once the sheet is blank and EWRAM is known.
bool item_help_into(const GuestView& e, uint32_t n, UnitSheet* s) {
  if (!e) return false;
  const ItemInfo info = resolve_item(e.bytes, e.size, n, false);
  if (!info.valid) return false;
  s->help_id = static_cast<int32_t>(n);
  sheet_decode_text(item_help_id(rom_u16(info.row_addr + ItemRow::kHelpText), info.support_kind), nullptr, s);
  return has_text(s);
}

bool talent_help_into(uint32_t t, UnitSheet* s) {
  // The offset keeps kinds of help apart in one number: items use their own number, talents add
  // 0x1000 and classes 0x2000, so talent 5 is 0x1005.
  s->help_id = static_cast<int32_t>(t + 0x1000);
  sheet_decode_text(rom_u16(rel::kTalentTable + TalentRow::kSize * t + TalentRow::kHelpText), nullptr, s);
  return has_text(s);
}

}  // namespace

// Does not call blank_unit_sheet, unlike the other fillers; a caller that needs a blank sheet must
// see to that first.
bool game_text(uint32_t id, UnitSheet* sheet) {
  if (!sheet || !rom_image(nullptr) || !rom_holds(rel::kGameTextTable, 2)) return false;
  sheet_decode_text(id, nullptr, sheet);
  return has_text(sheet);
}

bool item_help_text(int n, UnitSheet* sheet) {
  if (!sheet || n < 1) return false;
  blank_unit_sheet(sheet);
  return item_help_into(live_guest_view(), static_cast<uint32_t>(n), sheet);
}

bool talent_help_text(int t, UnitSheet* sheet) {
  if (!sheet || !rom_image(nullptr)) return false;
  // Blanked before the range check, so a talent number out of range still leaves no old text
  // behind.
  blank_unit_sheet(sheet);
  if (t < 1 || t > 254) return false;
  return talent_help_into(static_cast<uint32_t>(t), sheet);
}

bool cursor_talent_help(UnitSheet* sheet) { return talent_help_text(cursor_talent_id(), sheet); }

bool cursor_item_help(UnitSheet* sheet) {
  if (!sheet || !rom_image(nullptr)) return false;
  blank_unit_sheet(sheet);
  const GuestView e = live_guest_view();
  const uint32_t screen = status_screen_object(e);
  if (screen == 0) return false;
  const uint32_t row = e.u8(screen + StatusScreen::kRowKind - rel::kStatusScreenShift);
  if (row != 4 && row != 9 && row != 15) return false;
  const uint32_t w = e.u32(screen + StatusScreen::kListObject - rel::kStatusScreenShift);
  if (w < kEwramBase || !e.usable(w, ListObject::kSize) || e.u8(w + ListObject::kEntryTotal) == 0) return false;
  const uint32_t v = list_cursor_position(e, w);
  // In this row the slot byte is the class number itself; in the other two it is an index into a
  // table of 4-byte entries.
  if (row == 15) {
    if (v >= e.u8(w + ListObject::kEntryTotal) || !e.usable(w + ListObject::kEntrySlots + v, 1)) return false;
    const uint8_t c = static_cast<uint8_t>(e.u8(w + ListObject::kEntrySlots + v));
    if (c == 0) return false;
    // The class is passed as its own fallback, so a parent byte of 0xFF in its row ends the
    // search.
    const uint32_t x = class_u16(c, c, 0x30);
    if (x == 0) return false;
    sheet->help_id = 0x2000 + c;
    sheet_decode_text(x, nullptr, sheet);
    return has_text(sheet);
  }
  const uint32_t entry = e.u32(w + ListObject::kEntryTable) + 4 * e.u8(w + ListObject::kEntrySlots + v);
  if (entry < kEwramBase || !e.usable(entry, 1)) return false;
  const uint32_t x = e.u8(entry);
  const uint32_t kind = e.u8(w + ListObject::kListKind);
  if (kind == 0 || kind == 2 || kind == 4) return x != 0 && item_help_into(e, x, sheet);
  if (kind == 1 || kind == 3) return x >= 1 && x <= 254 && talent_help_into(x, sheet);
  return false;
}

int status_icon_index(uint32_t s, int sub) {
  if (s > 31) return -1;
  if (s <= 10) return static_cast<int>(s);
  if (s == 11) return sub == 2 ? 11 : 12;
  // Status 11 has two icons, 11 and 12, so the later ones move up by one: 12 gives 13 and 30 gives
  // 31. Status 31 then picks from 32 to 34.
  if (s <= 30) return static_cast<int>(s) + 1;
  return sub == 0 ? 34 : sub == 2 ? 33 : 32;
}

uint32_t status_text_id(uint32_t s, bool shown, int sub) {
  if (s > 31) return 0;
  // Tested before the status itself, so every hidden status in range gives the same text.
  if (!shown) return 664;
  if (s == 31) return sub == 0 ? 383 : sub == 1 ? 361 : 362;
  if (s <= 10) return s + 329;
  if (s == 11) return sub == 2 ? 340 : 341;
  // Status 11 takes both 340 and 341, so 12 continues at 342.
  return s + 330;
}

void print_talent_list() {
  for (uint32_t j = 1; j <= 126; ++j) {
    const uint32_t row = rel::kTalentTable + TalentRow::kSize * j;
    SheetName name;
    decode_name_text(static_cast<uint16_t>(rom_u16(row + TalentRow::kNameText)), &name);
    std::fprintf(stderr, "talent %3u kind %2u +03..+0B:", j, rom_u8(row + TalentRow::kCategory));
    for (uint32_t b = 0x03; b <= 0x0B; ++b) std::fprintf(stderr, " %02X", rom_u8(row + b));
    std::fprintf(stderr, " +1C..+23:");
    for (uint32_t b = 0x1C; b <= 0x23; ++b) std::fprintf(stderr, " %02X", rom_u8(row + b));
    std::fprintf(stderr, "  %s\n", name.text[0] ? name.text : "(bitmap)");
  }
  std::fflush(stderr);
}

}  // namespace zan
