// The help text of a unit sheet: the status screen's line under the cursor,
// the command menu's highlighted entry, or the self-target message.
#include "zan/data/sheet_help.h"

#include <cstdio>
#include <cstring>

#include "zan/actions/actions.h"
#include "zan/data/game_data.h"
#include "zan/data/game_state.h"
#include "zan/data/help_text.h"
#include "zan/data/item_rules.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

namespace {

// Chooses one help text for a unit and decodes its glyphs into the sheet. The status screen is
// asked first if it belongs to the unit, then the command menu, then the self-target state. The
// status screen path fills a HelpRef with an item, talent or text id, and sheet_help_step turns
// that into glyphs. The number stored in help_id tells the sources apart: items use their plain
// id, talents add 0x1000, game texts 0x2000 and the special message 0x3000.
constexpr uint32_t kSpecialMessage = 34;
constexpr uint16_t kElementText[7] = {402, 496, 497, 498, 499, 500, 501};

// Offsets are written for one layout; subtracting the shift adapts them to the release being
// built.
uint32_t screen_field(uint32_t screen, uint32_t offset) { return screen + offset - rel::kStatusScreenShift; }
uint32_t menu_field(uint32_t menu, uint32_t offset) { return menu + offset - rel::kCommandMenuShift; }

// The glyph codes of a decimal number.
int digit_run(uint32_t value, int16_t* out) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", value);
#if defined(ASHGROVE_RELEASE_USA)
  return ascii_to_glyphs(digits, out, 24);
#else
  int n = 0;
  // Digit glyphs are consecutive from 175, so 42 becomes 179, 177.
  for (const char* c = digits; *c && n < 24; ++c) out[n++] = static_cast<int16_t>(175 + (*c - '0'));
  return n;
#endif
}

// Name `index` of the growth line's run `run` (0: form names, 2: signs).
int growth_name_run(uint32_t first_id, uint32_t index, int16_t* out) {
#if defined(ASHGROVE_RELEASE_USA)
  return short_text_glyphs(first_id + index, out);
#else
  // The text id serves here just to choose between the two name tables, whose rows are 16 bytes
  // apart.
  const uint32_t rows = first_id == 414 ? rel::kGrowthNameRows : rel::kGrowthSignRows;
  return name_row_glyphs(rows + 16 * index, out, 24);
#endif
}

// Placeholder for an argument that has no name to show.
int hyphens(int16_t* out) {
  out[0] = out[1] = static_cast<int16_t>(rel::kHyphenCode);
  return 2;
}

// The calendar day the growth phase counts from; false for a month the
// month-length table does not cover.
bool calendar_day(const GuestView& e, int* day) {
  const uint32_t m = e.u8(rel::kMonthByte), d = e.u8(rel::kMonthByte + 1);
  // On failure the day is left untouched, and the caller then keeps phase 0.
  if (m > 16) return false;
  // Month numbers start at 1 while the table starts at offset 0.
  auto length = [](uint32_t i) { return static_cast<int>(rom_u8(rel::kMonthLengths + i - 1)); };
  int tail = 0;
  for (uint32_t i = 6; i <= 15; ++i) tail += length(i);
  // Dates before day 25 of month 5 belong to the count begun in the previous year, so the rest of
  // month 5 and months 6 to 15 are added first.
  if (m <= 4 || (m == 5 && d <= 24)) {
    int sum = tail - 24 + length(5) + static_cast<int>(d);
    for (uint32_t i = 1; i < m; ++i) sum += length(i);
    *day = sum;
  } else if (m == 5) {
    *day = static_cast<int>(d) - 25;
  } else {
    int sum = static_cast<int>(d) - 24 + length(5);
    for (uint32_t i = 6; i < m; ++i) sum += length(i);
    *day = sum;
  }
  return true;
}

void growth_line(const GuestView& e, uint32_t u, HelpRef* out) {
  const uint32_t o = e.u8(u + 0x56), v = e.u8(u + 0x57), w2 = e.u8(u + UnitRecord::kStatusVariant);
  // With both bytes zero there is no growth to describe, so a fixed text gets the first name, a 0
  // and hyphens.
  if (o == 0 && v == 0) {
    out->text_id = 502;
    out->arg_counts[0] = growth_name_run(414, 0, out->arg_glyphs[0]);
    out->arg_counts[1] = digit_run(0, out->arg_glyphs[1]);
    out->arg_counts[2] = hyphens(out->arg_glyphs[2]);
    return;
  }
  int p = 0;
  const uint32_t period = e.u8(u + 0x59);
  int day = 0;
  // A zero period would divide by zero, so it skips the phase just as an unknown month does.
  if (period != 0 && calendar_day(e, &day)) {
    const int b = static_cast<int>(e.u16(u + 0x5A));
    // The sum is cut to a signed 16-bit value, so a stored 0xFFF6 acts as -10. With offset 10, day
    // 25 and period 28, 3500 / 28 = 125, which leaves 25 percent of the cycle.
    const int z = (static_cast<int16_t>(b + day) * 100 / static_cast<int>(period)) % 100;
    // The cycle has four phases, and the first covers both ends, below 14 and from 87 up.
    p = z < 14 ? 0 : z < 37 ? 9 : z < 64 ? 18 : z < 87 ? 27 : 0;
  }
  const uint32_t b58 = e.u8(u + 0x58), b5c = e.u8(u + 0x5C);
  // Phase, b58 band and b5c band combine like digits with weights 9, 3 and 1, giving texts 434 to
  // 469. Phase 18 with b58 = 7 and b5c = 65 gives 434 + 18 + 3 + 2 = 457.
  p += b58 >= 11 ? 6 : b58 >= 6 ? 3 : 0;
  p += b5c >= 60 ? 2 : b5c >= 41 ? 1 : 0;
  out->text_id = 434 + static_cast<uint32_t>(p);
  out->arg_counts[0] = growth_name_run(414, o, out->arg_glyphs[0]);
  out->arg_counts[1] = digit_run(v, out->arg_glyphs[1]);
  out->arg_counts[2] = w2 != 0 ? growth_name_run(429, w2, out->arg_glyphs[2]) : hyphens(out->arg_glyphs[2]);
}

// The line under the cursor (step 3 and 4).
void line_help(const GuestView& e, uint32_t screen, uint32_t u, HelpRef* out) {
  const uint32_t table = e.u32(screen_field(screen, StatusScreen::kLineTable));
  const uint32_t i = e.u16(screen_field(screen, StatusScreen::kLineIndex));
  // Line entries are 12 bytes long: the first halfword is a parameter and the second selects the
  // kind of help. They may lie in the cartridge or in work memory, so both are tried.
  const uint32_t entry = table + 12 * i;
  uint32_t f = 0, g = 0;
  if (rom_holds(entry, 4)) {
    f = rom_u16(entry);
    g = rom_u16(entry + 2);
  } else if (e.usable(entry, 4)) {
    f = e.u16(entry);
    g = e.u16(entry + 2);
  } else {
    return;
  }
  const uint32_t side = e.u32(screen_field(screen, StatusScreen::kSideEntry));
  const uint32_t fl = e.u8(side + UnitSide::kChanceBlocked);
  const uint32_t mode = e.u8(screen_field(screen, StatusScreen::kScreenMode));
  const uint8_t variant = static_cast<uint8_t>(e.u8(u + UnitRecord::kClassVariant));
  const uint8_t cls = static_cast<uint8_t>(e.u8(u + UnitRecord::kClass));
  switch (g) {
    case 1:
      out->text_id = 400;
      if (mode == 1 && (fl & 1)) out->text_id = 503;
      else if (mode == 1 && (fl & 2)) out->text_id = 504;
      break;
    case 2:
      growth_line(e, u, out);
      break;
    case 5:
    case 6: {
      // Kind 5 takes the equipment slot from the line's own index, kind 6 from the entry's
      // parameter. Kinds 7 and 8 do the same for talents.
      const uint32_t q = g == 5 ? i : f;
      if (q <= 3) out->item_id = e.u8(u + UnitRecord::kEquipment + q);
      break;
    }
    case 7:
    case 8: {
      const uint32_t q = g == 7 ? i : f;
      if (q > 3) break;
      const uint32_t t = e.u8(u + UnitRecord::kTalents + q);
      // 0xFF marks an empty talent slot.
      if (t != 0xFF) out->talent_id = t;
      break;
    }
    case 9:
    case 14:
    case 15:
    case 16:
      break;
    case 10: {
      // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
      const bool shown = f <= 31 && ((e.u32(screen_field(screen, StatusScreen::kStatusMask)) >> f) & 1);
      out->text_id = status_text_id(f, shown, static_cast<int>(e.u8(u + UnitRecord::kStatusVariant)));
      break;
    }
    case 11:
    case 12: {
      const uint32_t form = unit_form_entry(&e, u, side);
      const uint32_t byte = rom_u8(form + (g == 11 ? 0 : 1));
      // Values 1 to 5 become 0 to 4, and others fall back to 0. For kind 11, byte 3 with the
      // second-set marker gives 414 + 2 + 5 = 421.
      uint32_t s = byte >= 1 && byte <= 5 ? byte - 1 : 0;
      if (g == 11) {
        if (rom_u8(form + 2) == 1) s += 5;
        out->text_id = 414 + s;
      } else {
        out->text_id = 424 + s;
      }
      break;
    }
    case 13: {
      const uint32_t c = e.u8(u + UnitRecord::kCharacter);
      // Four characters have their own texts in this state; other cases use the class's help text.
      if ((c == 4 || c == 5 || c == 10 || c == 11) && mode == 1 && e.u8(rel::kPortraitModeByte) != 4 && (fl & 1)) {
        out->text_id = c == 4 ? 364 : c == 5 ? (e.u8(rel::kChanceGateByte) == 36 ? 365 : 366) : c == 10 ? 368 : 370;
      } else {
        out->text_id = class_u16(variant, cls, 48);
      }
      break;
    }
    case 17: {
      uint32_t r = 0;
      if (class_u8(variant, cls, 22) != 0) {
        r = e.u8(u + UnitRecord::kElement);
      } else {
        r = e.u8(u + UnitRecord::kAlignment);
        // Alignments 1 and 3 are moved to 5 and 6 so they share the element table, giving texts
        // 500 and 501.
        r = r == 1 ? 5 : r == 3 ? 6 : r;
      }
      out->text_id = r <= 6 ? kElementText[r] : r;
      break;
    }
    default:
      // For the remaining kinds the parameter is itself the text id.
      out->text_id = f;
      break;
  }
}

// Help for item `id` of a unit's list or line; false when it does not resolve.
bool item_help(const GuestView& e, uint32_t id, bool bank, UnitSheet* s) {
  const ItemInfo info = resolve_item(e.bytes, e.size, id, bank);
  // Returns before touching the sheet, so the caller can still try another source.
  if (!info.valid) return false;
  s->help_id = static_cast<int32_t>(id);
  sheet_decode_text(item_help_id(rom_u16(info.row_addr + ItemRow::kHelpText), info.support_kind), nullptr, s);
  return true;
}

void talent_help(uint32_t t, UnitSheet* s) {
  s->help_id = static_cast<int32_t>(0x1000 + t);
  sheet_decode_text(rom_u16(rel::kTalentTable + TalentRow::kSize * t + TalentRow::kHelpText), nullptr, s);
}

}  // namespace

// Returns 0 unless the whole object, up to its last used byte, lies in readable memory, so callers
// can read its fields without further checks.
uint32_t status_screen_object(const GuestView& e) {
  if (!e.has(rel::kStatusScreenPointer, 4)) return 0;
  const uint32_t screen = e.u32(rel::kStatusScreenPointer);
  if (screen < kEwramBase || !e.usable(screen, StatusScreen::kLastByte - rel::kStatusScreenShift + 1)) return 0;
  return screen;
}

// One byte selects the layout, the layout's byte selects a row, and the position is the sum of
// that row's two index bytes.
uint32_t list_cursor_position(const GuestView& e, uint32_t q) {
  const uint32_t u = e.u8(q + ListObject::kLayoutOffset);
  const uint32_t r = e.u8(q + ListObject::kIndexRow + u);
  return e.u8(q + ListObject::kIndexA + r) + e.u8(q + ListObject::kIndexB + r);
}

HelpRef* status_screen_help(HelpRef* out, const GuestView* view, uint32_t unit) {
  // Zero in the three id fields means no help, and zero argument counts mean no arguments, so
  // early returns need no further setup.
  std::memset(out, 0, sizeof *out);
  const GuestView& e = *view;
  const uint32_t screen = status_screen_object(e);
  // The screen may be showing a different unit, whose help must not appear on this sheet.
  if (screen == 0 || e.u32(screen_field(screen, StatusScreen::kShownUnit)) != unit) return out;
  const uint32_t row = e.u8(screen_field(screen, StatusScreen::kRowKind));
  if (row == 33) {
    const uint8_t c = static_cast<uint8_t>(e.u8(screen_field(screen, StatusScreen::kClassNumber)));
    if (c != 0) out->text_id = class_u16(c, c, 48);
    return out;
  }
  if (row == 29 || row == 31) {
    const uint32_t q = e.u32(screen_field(screen, StatusScreen::kListObject));
    if (!e.usable(q, ListObject::kSize) || e.u8(q + ListObject::kEntryTotal) == 0) return out;
    const uint32_t kind = e.u8(q + ListObject::kListKind);
    if (kind > 4) return out;
    const uint32_t v = list_cursor_position(e, q);
    // The position indexes a byte table of slots, and the slot then picks a 4-byte entry whose
    // first byte is the id.
    const uint32_t j = e.u8(q + ListObject::kEntrySlots + v);
    const uint32_t id = e.u8(e.u32(q + ListObject::kEntryTable) + 4 * j);
    // Even list kinds hold items and odd ones talents.
    if (kind % 2 == 0) out->item_id = id;
    else if (id != 0xFF) out->talent_id = id;
    return out;
  }
  // Rows 28 and 30 go straight to the line under the cursor; other rows need the kOtherHelp byte
  // set.
  if (row != 28 && row != 30 && e.u8(screen_field(screen, StatusScreen::kOtherHelp)) == 0) return out;
  line_help(e, screen, unit, out);
  return out;
}

void sheet_decode_text(uint32_t id, const ArgumentRuns* args, UnitSheet* s) {
  TextArea area;
  area.text_glyph_count = 0;
#if defined(ASHGROVE_RELEASE_USA)
  decode_text_id(id, &area, args);
#else
  decode_game_text(rel::kGameTextTable, id, &area, args);
#endif
  // Just the decoded glyphs are copied, so text_glyph_count decides how much of the sheet's buffer
  // is valid; codes beyond it may be left from earlier text.
  s->text_glyph_count = area.text_glyph_count;
  std::memcpy(s->text_glyphs, area.text_glyphs, sizeof(int16_t) * static_cast<size_t>(area.text_glyph_count));
}

void sheet_help_step(const GuestView& e, uint32_t a, UnitSheet* s) {
  const bool bank = (e.u8(a + UnitRecord::kFlags) >> 5) & 1;
  // This branch returns even without a text, so the command menu is not consulted for the status
  // screen's unit.
  if (a == status_unit_recent()) {
    HelpRef h;
    status_screen_help(&h, &e, a);
    if (h.item_id != 0 && item_help(e, h.item_id, bank, s)) return;
    if (h.talent_id != 0) {
      talent_help(h.talent_id, s);
    } else if (h.text_id != 0) {
      s->help_id = static_cast<int32_t>(0x2000 + h.text_id);
      // The growth line's arguments travel here; for other texts the counts are zero.
      ArgumentRuns runs;
      std::memcpy(runs.arg_glyphs, h.arg_glyphs, sizeof runs.arg_glyphs);
      std::memcpy(runs.arg_counts, h.arg_counts, sizeof runs.arg_counts);
      sheet_decode_text(h.text_id, &runs, s);
    }
    return;
  }
  if (e.has(rel::kCommandMenuPointer, 4)) {
    const uint32_t m = e.u32(rel::kCommandMenuPointer);
    if (e.usable(m, CommandMenu::kLastByte - rel::kCommandMenuShift + 1) && e.u8(menu_field(m, CommandMenu::kState)) == 3) {
      // Scroll offset plus cursor row gives the entry; beyond the 16 id slots the id becomes 0 and
      // is refused below.
      const uint32_t idx = e.u16(menu_field(m, CommandMenu::kScroll)) + e.u16(menu_field(m, CommandMenu::kCursorRow));
      const uint32_t id = idx <= 15 ? e.u8(menu_field(m, CommandMenu::kEntryIds) + idx) : 0;
      // The owner test keeps a menu opened for one unit from giving its help to another.
      if (id >= 1 && id <= 254 && e.u32(menu_field(m, CommandMenu::kOwner)) == a) {
        const uint32_t kind = e.u16(menu_field(m, CommandMenu::kListKind));
        // An item that does not resolve falls through to the self-target check.
        if (kind == CommandMenu::kItemList && item_help(e, id, bank, s)) return;
        if (kind == CommandMenu::kTalentList) {
          talent_help(id, s);
          return;
        }
      }
    }
  }
  // Used when neither source above returned, and just for the acting unit's own sheet.
  if (command_state_11_on_actor() && acting_unit_record() == a) {
    s->help_id = 0x3000 + kSpecialMessage;
    TextArea area;
    area.text_glyph_count = 0;
    // This message comes from its own text table, so it can't go through sheet_decode_text.
    decode_game_text(rel::kSpecialTextTable, kSpecialMessage, &area, nullptr);
    s->text_glyph_count = area.text_glyph_count;
    std::memcpy(s->text_glyphs, area.text_glyphs, sizeof(int16_t) * static_cast<size_t>(area.text_glyph_count));
  }
}

}  // namespace zan
