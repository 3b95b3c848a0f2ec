// Unit sheet decoding: the game's status-screen formulas over a unit record,
// the cartridge tables and a few EWRAM flags.
#include "zan/data/unit_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/memory.h"
#include "zan/data/game_data.h"
#include "zan/data/item_rules.h"
#include "zan/data/sheet_help.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace zan {

// Per thread, so a preview being decoded on one thread leaves decodings on the others reading live
// memory.
thread_local GuestView g_sheet_ewram_override;

namespace {

constexpr uint32_t kClassRowSize = 88;
constexpr uint32_t kCharacterRowSize = 20, kPortraitRowSize = 20;
// Used for support only; the four ids that decode_speed looks for are a different set.
constexpr uint8_t kSetItems[4] = {83, 108, 131, 152};

GuestView sheet_ewram() {
  if (g_sheet_ewram_override.bytes) return g_sheet_ewram_override;
  return live_guest_view();
}

#if defined(ASHGROVE_RELEASE_JP)
// A Japanese glyph code as the name decoder writes it.
size_t append_jp_code(char* text, size_t length, size_t capacity, uint16_t c) {
  int n = 0;
  if (c >= 175 && c <= 184)
    n = std::snprintf(text + length, capacity - length, "%c", '0' + (c - 175));
  else if (c >= 185 && c <= 210)
    n = std::snprintf(text + length, capacity - length, "%c", 'A' + (c - 185));
  else if (c >= 211 && c <= 236)
    n = std::snprintf(text + length, capacity - length, "%c", 'a' + (c - 211));
  else
    n = std::snprintf(text + length, capacity - length, "<%X>", c);
  length += n > 0 ? static_cast<size_t>(n) : 0;
  // snprintf returns the length it wanted, which may pass the buffer's end. Holding the result at
  // capacity - 1 keeps `capacity - length` from wrapping in the next call.
  return length < capacity ? length : capacity - 1;
}

// Codes up to the last non-zero one of `count` halfwords at `a`.
int jp_codes(const GuestView& e, uint32_t a, int count, int16_t* out) {
  int last = -1;
  // Only trailing zeros are dropped: 5, 0, 7, 0 gives three codes, the zero in the middle
  // included.
  for (int k = 0; k < count; ++k)
    if (e.u16(a + 2 * k) != 0) last = k;
  for (int k = 0; k <= last; ++k) out[k] = static_cast<int16_t>(e.u16(a + 2 * k));
  return last + 1;
}

// ASCII form of `codes`, a further code taken while the text has at most
// `take_below` characters, cut to `cut` characters.
void jp_ascii(const int16_t* codes, int count, size_t take_below, size_t cut, char* out, size_t out_size) {
  char text[128];
  size_t length = 0;
  text[0] = 0;
  // The limit is tested before a code is added, and one code can add up to six characters
  // ("<FFFF>"). With `take_below` 7 the text can therefore reach 13 characters before the cut.
  for (int k = 0; k < count && length <= take_below; ++k)
    length = append_jp_code(text, length, sizeof text, static_cast<uint16_t>(codes[k]));
  text[std::min(length, cut)] = 0;
  std::snprintf(out, out_size, "%s", text);
}
#endif

// Codes 0..25 are capitals and 26..51 small letters, so callers must test for codes above 51
// first.
[[maybe_unused]] char usa_letter(uint32_t c) { return c < 26 ? static_cast<char>('A' + c) : static_cast<char>('a' + (c - 26)); }

void decode_name(const GuestView& e, uint32_t a, UnitSheet* s) {
#if defined(ASHGROVE_RELEASE_USA)
  int letters = 0;
  for (uint32_t k = 0; k < 15; ++k) {
    const uint32_t c = e.u8(a + UnitRecord::kName + k);
    if (c == 0xFF) break;
    // The glyph is stored before the letter test, so a code above 51 ends the name but still
    // counts as its last glyph. The count is only ever raised here, which is why the sheet must
    // come in blank.
    s->name_glyphs[s->name_glyph_count++] = static_cast<int16_t>(c);
    if (c > 51) break;
    s->name[letters++] = usa_letter(c);
  }
  s->name[letters] = 0;
#else
  s->name_glyph_count = jp_codes(e, a + UnitRecord::kName, 8, s->name_glyphs);
  jp_ascii(s->name_glyphs, s->name_glyph_count, 7, 15, s->name, sizeof s->name);
#endif
}

void decode_unique_name(const GuestView& e, uint32_t record, SheetName* name) {
  clear_sheet_name(name);
#if defined(ASHGROVE_RELEASE_USA)
  int chars = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    const uint32_t c = e.u8(record + UniqueItem::kName + k);
    if (c == 0xFF) break;
    name->glyphs[name->glyph_count++] = static_cast<int16_t>(c);
    // Unlike in decode_name, a code that is not a letter does not end the name. Each code gives
    // exactly one character, so text and glyphs stay the same length.
    name->text[chars++] = c < 52 ? usa_letter(c) : c == 137 ? ' ' : '?';
  }
  name->text[chars] = 0;
#else
  name->glyph_count = jp_codes(e, record + UniqueItem::kName, 8, name->glyphs);
  jp_ascii(name->glyphs, name->glyph_count, 31, 39, name->text, sizeof name->text);
#endif
}

uint32_t item_row_u8(const ItemInfo& info, uint32_t field) { return rom_u8(info.row_addr + field); }

// The ids may sit in any order, but four different ids in four slots mean that the set fills the
// whole equipment.
bool holds_item_set(const GuestView& e, uint32_t unit) {
  for (uint8_t item : kSetItems) {
    bool found = false;
    for (uint32_t j = 0; j < 4 && !found; ++j) found = e.u8(unit + UnitRecord::kEquipment + j) == item;
    if (!found) return false;
  }
  return true;
}

// Speed in 16.16 fixed point (step 7).
int32_t decode_speed(const GuestView& e, uint32_t a, uint32_t side, uint8_t variant, uint8_t cls) {
  const uint32_t flags = e.u8(a + UnitRecord::kFlags);
  // The class's base speed, moved up into the whole part of the 16.16 value.
  int64_t sp = int64_t{class_u8(variant, cls, 44)} * 65536;
  uint32_t v = e.u16(a + UnitRecord::kAgility);
  // The bonus raises agility only for the table lookup; the sheet's agility numbers do not include
  // it.
  if (side != 0 && e.u8(side + UnitSide::kAgilityBonus) != 0) v += 50;
  // The table entry counts twice, and 0x91999 is about 9.1 in 16.16.
  sp += 2 * int64_t{rom_u32(rel::kSpeedTable + 4 * ((v + 80) & 0xFFFF))} - 0x91999;
  int64_t weight = 0;
  uint32_t set = 0;
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t id = e.u8(a + UnitRecord::kEquipment + j);
    if (id == 0) continue;
    // Each of the four ids owns one bit, so 15 below means that all four are worn, and a duplicate
    // cannot stand in for a missing one.
    if (id == 78) set |= 1;
    if (id == 109) set |= 2;
    if (id == 132) set |= 4;
    if (id == 140) set |= 8;
    if (id < 200)
      weight += rom_i8(rel::kItemTable + ItemRow::kSize * id + ItemRowRule::kWeight);
    else
      weight += e.u8(unique_item_address(static_cast<uint8_t>(id), (flags >> 5) & 1) + UniqueItem::kWeight);
  }
  // A weight of 60 costs 1.0 speed, which is 10 tenths on the sheet; a weight of 30 costs 5
  // tenths. Table weights are signed, so an item can also raise speed.
  sp -= (weight * 65536) / 60;
  if (set == 15) sp += 0x20000;
  if ((flags & 1) && side != 0) {
    const int c = e.i8(side + UnitSide::kShift);
    // A shift of 1..3 either way is worth 1.0 speed and one of 4 or more is worth 2.0. It needs
    // both the flag bit and a side entry, so units outside the battle roster never get it.
    sp += c >= 4 ? 0x20000 : c >= 1 ? 0x10000 : c <= -4 ? -0x20000 : c <= -1 ? -0x10000 : 0;
  }
  // The cast cuts towards zero: 7.29 becomes 72 tenths. The limits come last, so the shown speed
  // stays within 3.0 and 11.9.
  const int32_t tenths = static_cast<int32_t>(static_cast<double>(sp) / 65536.0 * 10.0);
  return std::clamp(tenths, 30, 119);
}

// Support kind of equipment id `id` resolved with bank `bank`; false when
// the id does not resolve.
bool support_kind_of(const GuestView& e, uint32_t id, bool bank, uint32_t* kind) {
  const ItemInfo info = resolve_item(e.bytes, e.size, id, bank);
  *kind = info.valid ? info.support_kind : 0;
  return info.valid;
}

// Adds up what the other living roster units within three cells contribute: units of the same army
// raise the total and units of the other army lower it. The result is known only for a unit in a
// battle-roster slot, because its cell comes from that slot's side entry. `s->hp` must already be
// filled in.
void decode_support(const GuestView& e, uint32_t a, int slot, UnitSheet* s) {
  const uint32_t character = e.u8(a + UnitRecord::kCharacter);
  if (slot < 0 || character == 24) {
    s->support = 0;
    s->support_known = 0;
    return;
  }
  const bool suppressed = e.has(rel::kSupportSuppressByte, 1) && e.u8(rel::kSupportSuppressByte) != 0;
  // Here support is known to be 0, unlike the case above, where there is no answer to show.
  if (!(e.u8(rel::kSupportSwitchByte) & 1) || character == 0 || s->hp == 0 || suppressed) {
    s->support = 0;
    s->support_known = 1;
    return;
  }
  const uint32_t status = e.u32(a + UnitRecord::kStatus);
  s->support_known = 1;
  // Status bit 31 fixes support at the maximum, whoever stands nearby.
  if (status >> 31) {
    s->support = 2;
    return;
  }
  const uint8_t variant = static_cast<uint8_t>(e.u8(a + UnitRecord::kClassVariant));
  const uint8_t cls = static_cast<uint8_t>(e.u8(a + UnitRecord::kClass));
  // Gates the contributions of status bits 22 and 3 below: without this class bit neither of them
  // touches the unit.
  const bool own_flag = (class_u16(variant, cls, 24) >> 3) & 1;
  const uint32_t own_side = rel::kUnitSideTable + UnitSide::kSize * static_cast<uint32_t>(slot);
  int x0 = 0, y0 = 0;
  unit_cell(&e, a, own_side, &x0, &y0);
  const bool second = (e.u8(a + UnitRecord::kFlags) & 0x80) != 0;
  const bool own_bank = second;  // item ids here resolve by their owner's army bit
  // Kind 33, from the class or from an item, blocks every reduction by the other army but leaves
  // the additions alone.
  bool shielded = class_u8(variant, cls, 56) == 33 || class_u8(variant, cls, 57) == 33;
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t id = e.u8(a + UnitRecord::kEquipment + j);
    if (id == 0) continue;
    uint32_t kind = 0;
    // An id that does not resolve counts as kind 0. The total is still worked out, but the sheet
    // marks it as not known.
    if (!support_kind_of(e, id, own_bank, &kind)) s->support_known = 0;
    if (kind == 33) shielded = true;
  }
  // A class with 6 in this field counts as wearing the set, but only on the receiving side; the
  // other unit must really hold all four items.
  const bool own_set = holds_item_set(e, a) || class_u8(variant, cls, 10) == 6;
  int total = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    const uint32_t other = rel::kUnitBattleRoster + UnitRecord::kSize * k;
    if (other == a || e.u8(other + UnitRecord::kCharacter) == 0 || e.u16(other + UnitRecord::kHp) == 0) continue;
    int x = 0, y = 0;
    unit_cell(&e, other, rel::kUnitSideTable + UnitSide::kSize * k, &x, &y);
    // Distance is counted in steps along rows and columns: 2 across and 1 down is in range, 2
    // across and 2 down is not.
    if (std::abs(x - x0) + std::abs(y - y0) > 3) continue;
    const uint8_t ov = static_cast<uint8_t>(e.u8(other + UnitRecord::kClassVariant));
    const uint8_t oc = static_cast<uint8_t>(e.u8(other + UnitRecord::kClass));
    const uint32_t ostatus = e.u32(other + UnitRecord::kStatus);
    const bool obank = (e.u8(other + UnitRecord::kFlags) & 0x80) != 0;
    // Two kinds from the class and at most one for each equipment slot, so six entries are enough.
    uint32_t kinds[6] = {class_u8(ov, oc, 56), class_u8(ov, oc, 57), 0, 0, 0, 0};
    int count = 2;
    for (uint32_t j = 0; j < 4; ++j) {
      const uint32_t id = e.u8(other + UnitRecord::kEquipment + j);
      if (id == 0) continue;
      if (!support_kind_of(e, id, obank, &kinds[count])) s->support_known = 0;
      ++count;
    }
    // Roster slots 8..15 count as the second army. The other unit's army comes from its slot, this
    // unit's from its flag bit.
    if ((k >= 8) == second) {
      int add = 0;
      for (int n = 0; n < count; ++n) add += support_applies(e.bytes, e.size, kinds[n], a);
      if ((ostatus >> 25) & 1) ++add;
      if (((ostatus >> 22) & 1) && own_flag) ++add;
      if (holds_item_set(e, other) && own_set) ++add;
      total += add;
    } else if (!shielded) {
      // Kind 28 costs one point each time it occurs, so a unit carrying it twice takes off two.
      for (int n = 0; n < count; ++n) total -= kinds[n] == 28;
      if (ostatus & 1) --total;
      if (((ostatus >> 3) & 1) && own_flag) --total;
    }
  }
  // Limited only after the whole sum, so +3 from one army and -2 from the other give 1, not 0.
  s->support = std::clamp(total, -2, 2);
}

void decode_portraits(const GuestView& e, uint32_t a, uint8_t variant, uint8_t cls, UnitSheet* s) {
  const uint32_t c = e.u8(a + UnitRecord::kCharacter);
  const uint32_t flags = e.u8(a + UnitRecord::kFlags);
  const bool second = (flags & 0x80) != 0;
  // These units take the portrait of their class. The second portrait and its palette keep the
  // blank sheet's 0.
  if (c < 2) {
    s->portrait = class_u16(variant, cls, 16);
    s->portrait_palette = class_u16(variant, cls, second ? 20 : 18);
    return;
  }
  // Picks which of the character row's bytes, from offset 9 on, holds the portrait number.
  uint32_t v = e.u8(rel::kPortraitVariants + c);
  bool army = second;
  // With bit 0x10 clear the armies trade places for the test below. The palette choice further
  // down still uses the unswapped `second`.
  if (!(e.u8(rel::kPortraitSideByte) & 0x10)) army = !army;
  if (e.u8(rel::kPortraitModeByte) == 4 && (flags & 1) && army) v = 5;
  const uint32_t p = rom_u8(rel::kCharacterTable + kCharacterRowSize * c + 9 + v);
  const uint32_t row = rel::kPortraitTable + kPortraitRowSize * p;
  s->portrait = static_cast<int32_t>(rom_u16(row + 0x08));
  s->portrait2 = static_cast<int32_t>(rom_u16(row + 0x0E));
  // Each portrait is followed by its two palettes, first army's then second army's, so the second
  // army reads two bytes further on.
  s->portrait_palette = static_cast<int32_t>(rom_u16(row + (second ? 0x0C : 0x0A)));
  s->portrait2_palette = static_cast<int32_t>(rom_u16(row + (second ? 0x12 : 0x10)));
}

}  // namespace

void blank_unit_sheet(UnitSheet* s) {
  std::memset(s, 0, sizeof *s);
  // Fields left out of this list keep 0 as their blank value. The talent ids and the plates of
  // item and talent names get their -1 in decode_unit_record.
  for (int32_t* f : {&s->level, &s->exp, &s->hp, &s->hp_max, &s->mp, &s->mp_max, &s->hp_bar_low, &s->hp_bar_high,
                     &s->move_land, &s->move_water, &s->speed, &s->base_str, &s->base_int, &s->base_agi,
                     &s->total_str, &s->total_int, &s->total_agi, &s->atk_melee, &s->atk_magic, &s->def, &s->mdef,
                     &s->element, &s->alignment})
    *f = -1;
  s->class_name.plate = -1;
  s->class_name.plate_ref = -1;
}

bool decode_unit_record(uint32_t a, UnitSheet* s) {
  // Done before the first return, so a record that cannot be read still leaves these slots marked
  // as absent.
  for (int j = 0; j < 4; ++j) {
    s->equip_name[j].plate = s->equip_name[j].plate_ref = -1;
    s->talent_name[j].plate = s->talent_name[j].plate_ref = -1;
    s->talent_id[j] = -1;
  }
  if (!rom_image(nullptr)) return false;
  const GuestView e = sheet_ewram();
  // The end is computed in 64 bits because a 32-bit sum could wrap for an address near the top of
  // the range and pass the test. 0x02040000 is the end of the console's 256 KB EWRAM.
  if (!e || a < kEwramBase || uint64_t{a} + UnitRecord::kSize > 0x02040000 || !e.usable(a, UnitRecord::kSize))
    return false;
  s->record_addr = a;
  decode_name(e, a, s);

  const uint8_t variant = static_cast<uint8_t>(e.u8(a + UnitRecord::kClassVariant));
  const uint8_t cls = static_cast<uint8_t>(e.u8(a + UnitRecord::kClass));
  const uint32_t flags = e.u8(a + UnitRecord::kFlags);
  const bool bank = (flags >> 5) & 1;
  s->hp = static_cast<int32_t>(e.u16(a + UnitRecord::kHp));
  s->hp_max = static_cast<int32_t>(e.u16(a + UnitRecord::kHpMax));
  s->mp = static_cast<int32_t>(e.u16(a + UnitRecord::kMp));
  s->mp_max = static_cast<int32_t>(e.u16(a + UnitRecord::kMpMax));
  s->move_sp = (class_u16(variant, cls, 24) >> 7) & 1;

  int slot = -1;
  // Only battle-roster slots have a side entry. For any other record `side` is 0, which drops the
  // battle terms from the speed, and `slot` is -1, which makes support unknown.
  const uint32_t side = battle_roster_slot(a, &slot) ? rel::kUnitSideTable + UnitSide::kSize * slot : 0;
  if (side == 0) slot = -1;

  const uint32_t form = unit_form_entry(&e, a, side);
  const uint32_t e0 = rom_u8(form), e1 = rom_u8(form + 1), e2 = rom_u8(form + 2);
  // The first byte gives steps of two and the third adds a half step: 3 and 1 give 5. A first byte
  // outside 1..5 leaves the value at -1, so it is not shown.
  if (e0 >= 1 && e0 <= 5) s->move_land = static_cast<int32_t>((e0 - 1) * 2 + (e2 == 1 ? 1 : 0));
  if (e1 >= 1 && e1 <= 5) s->move_water = static_cast<int32_t>(e1 - 1);

  s->speed = decode_speed(e, a, side, variant, cls);

  s->base_str = static_cast<int32_t>(e.u16(a + UnitRecord::kStrength));
  s->base_int = static_cast<int32_t>(e.u16(a + UnitRecord::kIntelligence));
  s->base_agi = static_cast<int32_t>(e.u16(a + UnitRecord::kAgility));
  s->level = static_cast<int32_t>(e.u8(a + UnitRecord::kLevel));
  s->exp = static_cast<int32_t>(e.u8(a + UnitRecord::kExperience));

  // Equipment.
  ItemInfo items[4];
  int64_t sum_str = 0, sum_int = 0, sum_agi = 0;
  for (int j = 0; j < 4; ++j) {
    const uint32_t id = e.u8(a + UnitRecord::kEquipment + j);
    s->equip_id[j] = static_cast<int32_t>(id);
    items[j] = resolve_item(e.bytes, e.size, id, bank);
    // The id stays on the sheet, but the slot gets no name, base id or bonus, and the attack and
    // defence steps skip it as well.
    if (!items[j].valid) continue;
    if (items[j].instance_addr == 0)
      decode_row_name(rel::kItemTable, ItemRow::kSize, id, &s->equip_name[j]);
    else
      decode_unique_name(e, items[j].instance_addr, &s->equip_name[j]);
    // Id 0 may still resolve and give the empty slot a name, but it must not add bonuses or a base
    // id.
    if (id != 0) {
      sum_str += items[j].bonus_str;
      sum_int += items[j].bonus_int;
      sum_agi += items[j].bonus_agi;
      s->equip_base_id[j] = static_cast<int32_t>(items[j].base_id);
    }
  }
  // Attack and defence below build on these totals, so the bonuses have to be summed first.
  s->total_str = static_cast<int32_t>(s->base_str + sum_str);
  s->total_int = static_cast<int32_t>(s->base_int + sum_int);
  s->total_agi = static_cast<int32_t>(s->base_agi + sum_agi);

  // Talents.
  for (int j = 0; j < 4; ++j) {
    const uint32_t t = e.u8(a + UnitRecord::kTalents + j);
    if (t == 0xFF) continue;
    s->talent_id[j] = static_cast<int32_t>(t);
    const uint32_t row = rel::kTalentTable + TalentRow::kSize * t;
    decode_row_name(rel::kTalentTable, TalentRow::kSize, t, &s->talent_name[j]);
    s->talent_category[j] = static_cast<int32_t>(rom_u8(row + TalentRow::kCategory));
    s->talent_subcategory[j] = static_cast<int32_t>(rom_u8(row + TalentRow::kSubcategory));
    s->talent_pow[j] = static_cast<int32_t>(rom_u8(row + 0x22));
    s->talent_mp[j] = static_cast<int32_t>(rom_u8(row + 0x0F));
  }

  decode_row_name(rel::kClassTable, kClassRowSize, cls, &s->class_name);

  // Attack: the class row, or its parent's when it has no attack share.
  uint32_t c_row = rel::kClassTable + kClassRowSize * cls;
  // The row chosen here serves both attack and defence. Only one step is taken: the parent's own
  // parent is never looked up.
  if (rom_u8(c_row + 0x54) == 0 && rom_u8(c_row + 9) != 0) c_row = rel::kClassTable + kClassRowSize * rom_u8(c_row + 9);
  const uint32_t nat = rom_u8(c_row + 0x53), pct = rom_u8(c_row + 0x54);
  int weapons = 0;
  int64_t power = -1;
  // Only the first two weapons in slot order count, and the stronger one sets the power; a third
  // is ignored.
  for (int j = 0; j < 4 && weapons < 2; ++j) {
    if (!items[j].valid) continue;
    const uint32_t kind = item_row_u8(items[j], ItemRow::kKind);
    if (kind != 1 && kind != 2) continue;
    // An item of type 11 has no use for its own power and takes the class's natural value instead.
    const uint32_t p = item_row_u8(items[j], ItemRowRule::kType) == 11 ? nat : item_row_u8(items[j], ItemRowRule::kPower);
    power = std::max<int64_t>(power, p);
    ++weapons;
  }
  const int64_t w = weapons ? power : nat;
  // With a total strength of 60, a share of 50 and a power of 45 this is 60 + 2250 / 100 = 82, the
  // fraction dropped.
  int64_t atk_melee = s->total_str + (int64_t{pct} * w) / 100;
  int64_t atk_magic = s->total_int;

  // Defence.
  const uint32_t divisor_base = rom_u8(c_row + 0x4C);
  int64_t def = -1, mdef = -1;
  // A class row with 0 here has no defence values: both stay -1 and the sheet shows none.
  if (divisor_base != 0) {
    int64_t armour = 0, d16 = 0, res = 0, b = 0;
    bool have_b = false;
    for (int j = 0; j < 4; ++j) {
      if (s->equip_id[j] == 0 || !items[j].valid) continue;
      const uint32_t type = item_row_u8(items[j], ItemRowRule::kType);
      if (type > 10) {
        armour += item_row_u8(items[j], ItemRowRule::kPower);
        // Armour adds up over all items above type 10, but magic defence comes from the first of
        // them alone, even when it is 0.
        if (!have_b) b = item_row_u8(items[j], ItemRowRule::kMagicDefence), have_b = true;
      }
      // Weapons count here too: every resolved item changes the divisor and the resistances.
      d16 += rom_i8(items[j].row_addr + ItemRowRule::kDefenceDivisor);
      for (uint32_t r = 0; r < 6; ++r) res += rom_i8(items[j].row_addr + ItemRowRule::kResistances + r);
    }
    // Negative item values can pull the divisor to 0 or below, so it is held at 1 to keep the
    // division valid.
    const int64_t divisor = std::max<int64_t>(1, divisor_base + d16 / 2);
    int64_t extra = 0;
    if ((rom_u8(c_row + 0x19) & 1) || (e.u8(a + UnitRecord::kCharacter) == 24 && e.u8(rel::kDefenceFlagByte) != 0))
      extra = rom_u8(c_row + 0x53);
    // A smaller divisor means a higher defence: strength 60 and armour 30 over 120 give 75.
    def = ((extra + armour + s->total_str) * 100) / divisor;
    int64_t rs = res / 2;
    // Half of the items' resistances joins the class's six, and the average of six becomes the
    // divisor. Six times 100 with 20 from items gives 610 / 6 = 101.
    for (uint32_t r = 0x4D; r <= 0x52; ++r) rs += rom_u8(c_row + r);
    const int64_t d6 = rs >= 6 ? rs / 6 : 1;
    mdef = ((s->total_int + 4 * b) * 100) / d6;
  }
  // Only the upper end is limited, so the -1 of an absent defence passes through.
  s->atk_melee = static_cast<int32_t>(std::min<int64_t>(atk_melee, 999));
  s->atk_magic = static_cast<int32_t>(std::min<int64_t>(atk_magic, 999));
  s->def = static_cast<int32_t>(std::min<int64_t>(def, 999));
  s->mdef = static_cast<int32_t>(std::min<int64_t>(mdef, 999));

  // Element and alignment.
  const uint32_t g = class_u8(variant, cls, 22);
  const uint32_t al = e.u8(a + UnitRecord::kAlignment);
  if (g == 0) {
    // Without a class value in field 22 the element comes from the alignment byte: 1 becomes 5, 3
    // becomes 6, and 2, 4, 5 and 6 stay as they are. The alignment itself is then left absent.
    s->element = al == 1 ? 5 : al == 3 ? 6 : (al >= 1 && al <= 6) ? static_cast<int32_t>(al) : -1;
  } else {
    const uint32_t el = e.u8(a + UnitRecord::kElement);
    s->element = el >= 1 && el <= 6 ? static_cast<int32_t>(el) : -1;
  }
  s->alignment = g != 0 && al >= 1 && al <= 3 ? static_cast<int32_t>(al) : -1;
  s->side = (flags >> 7) & 1;

  // Statuses the class can show.
  const uint32_t character = e.u8(a + UnitRecord::kCharacter);
  // A character's row may name a class of its own. That number then serves as both variant and
  // class for the mask, in place of the unit's present class.
  const uint32_t k = character >= 2 ? rom_u8(rel::kCharacterTable + kCharacterRowSize * character) : 0;
  const uint32_t mask = k != 0 ? class_u32(static_cast<uint8_t>(k), static_cast<uint8_t>(k)) : class_u32(variant, cls);
  s->status_bits = mask & e.u32(a + UnitRecord::kStatus);
  s->status_variant = static_cast<int32_t>(e.u8(a + UnitRecord::kStatusVariant));

  // Has to come after the hit points and the roster slot are known, since both decide whether
  // support is worked out at all.
  decode_support(e, a, slot, s);
  decode_portraits(e, a, variant, cls, s);
  sheet_help_step(e, a, s);
  // A record with no maximum HP counts as no unit: the result is false although the fields are
  // filled in.
  s->valid = s->hp_max > 0;
  return s->valid;
}

namespace {
// The preview's per-thread EWRAM copy, grown when needed and kept.
thread_local std::vector<uint8_t> t_preview_copy;
}  // namespace

// Copies EWRAM, puts the item into the copy and runs the normal decoding over it, so the preview
// follows the same formulas as the real sheet. On a refused argument it returns false and leaves
// `out` as it was.
bool equip_preview_sheet(uint32_t r, int id, int slot, UnitSheet* out) {
  uint32_t size = 0;
  const uint8_t* live = bus_ewram(&size);
  if (!live || !out || slot < 0 || slot > 3) return false;
  const GuestView view{live, size};
  if (!view.usable(r, UnitRecord::kSize) || id < 1 || id > 199 || !rom_image(nullptr)) return false;
  const uint32_t kind = item_kind(id);
  if (!rom_holds(rel::kItemTable + ItemRow::kSize * id, ItemRow::kSize) || kind < 1 || kind > 6) return false;
  int kinds[4];
  // Read before the copy is changed, so these are the kinds the unit wears now.
  for (int j = 0; j < 4; ++j) kinds[j] = unit_equip_kind(r, j);
  // The copy only grows and may be longer than needed; the view below is given the live size, not
  // the vector's.
  if (t_preview_copy.size() < size) t_preview_copy.resize(size);
  std::memcpy(t_preview_copy.data(), live, size);
  uint8_t* equipment = t_preview_copy.data() + (r - kEwramBase) + UnitRecord::kEquipment;
  equipment[slot] = static_cast<uint8_t>(id);
  // An item of kind 2 leaves no room for other weapons, so those in the remaining slots are
  // emptied. Otherwise their power, weight and bonuses would still count in the preview.
  if (kind == 2)
    for (int j = 0; j < 4; ++j)
      if (j != slot && (kinds[j] == 1 || kinds[j] == 2)) equipment[j] = 0;
  g_sheet_ewram_override = GuestView{t_preview_copy.data(), size};
  blank_unit_sheet(out);
  const bool ok = decode_unit_record(r, out);
  // Must be cleared before returning, or later decodings on this thread would go on reading the
  // changed copy.
  g_sheet_ewram_override = GuestView{};
  return ok;
}

}  // namespace zan
