// Unit sheets over a synthetic cartridge and a live console's EWRAM, at the
// release's own addresses: the item, support and chance rules, a fully
// specified unit decoded field by field, the help text the status screen,
// the command menu or the game's menus point at, the status mappings, the
// talent listing and the equipment preview.
#include "zan/data/unit_sheet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rom_builder.h"
#include "support/runtime_console.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_state.h"
#include "zan/data/help_text.h"
#include "zan/data/item_rules.h"
#include "zan/data/sheet_help.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace {

namespace rel = zan::rel;
namespace UR = zan::UnitRecord;
using data_test::Rom;

// The image ends at 0x08770000, so it has to stay large enough to cover the name strings placed
// from kNames on.
constexpr uint32_t kImageSize = 0x00770000;
constexpr uint32_t kNames = 0x08700000;   // USA name strings
constexpr uint32_t kTable = 0x02038000;   // battle table
constexpr uint32_t kScreen = 0x02030000;  // status screen object
constexpr uint32_t kLines = 0x0203F000;   // status screen line table
constexpr uint32_t kList = 0x0203F800;    // list object
constexpr uint32_t kEntries = 0x0203FA00; // list entries
constexpr uint32_t kMenu = 0x0201C000;    // command menu
// The Japanese build keeps both screen objects' fields 0x54 bytes lower.
#if defined(ASHGROVE_RELEASE_JP)
constexpr uint32_t kObjectShift = 0x54;
#else
constexpr uint32_t kObjectShift = 0;
#endif

// Every game text encodes its own id in two codes.
int text_of(const int16_t* glyphs, int count) {
  // Undoes text(): id 679 is written as codes 40 and 17, and (17 - 1) * 40 + (40 - 1) gives 679
  // again. A text that is not two codes long gives -1, which the case tables use for no text.
  if (count != 2) return -1;
  return (glyphs[1] - 1) * 40 + (glyphs[0] - 1);
}

// The fixture shares its name with zan::UnitSheet, so inside the tests the sheet type has to be
// written with its namespace. The tests change the cartridge and EWRAM that SetUp lays out, then
// decode again.
class UnitSheet : public ::testing::Test {
 public:
  void SetUp() override {
    // Runtime and action state left by an earlier test is cleared before the new console is made.
    // The console must exist before build_unit, which writes to its EWRAM.
    test_support::reset_runtime_state();
    zan::actions_detail::reset_actions_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    for (uint32_t id = 0; id < 1000; ++id) text(id);
    special_text();
    build_unit();
  }
  void TearDown() override { console_.reset(); }

  // Turns a console address into a pointer into EWRAM. There is no range check, so the address
  // must lie within EWRAM, which starts at 0x02000000.
  uint8_t* ew(uint32_t a) { return &console_->bus->ewram[a - 0x02000000]; }
  void e8(uint32_t a, uint32_t v) { ew(a)[0] = static_cast<uint8_t>(v); }
  // Wider values are written low byte first, one byte at a time, so an odd address works too:
  // e16(a, 0x1234) stores 34 and then 12.
  void e16(uint32_t a, uint32_t v) { e8(a, v), e8(a + 1, v >> 8); }
  void e32(uint32_t a, uint32_t v) { e16(a, v), e16(a + 2, v >> 16); }
  // This and the next helpers turn an index into a row address with the row sizes 104, 28, 36, 64,
  // 88 and 8. roster(2), for example, lies 208 bytes into the battle roster.
  static uint32_t roster(int slot) { return rel::kUnitBattleRoster + 104u * slot; }
  static uint32_t side(int slot) { return rel::kUnitSideTable + 28u * slot; }
  static uint32_t item(int id, uint32_t field) { return rel::kItemTable + 36u * id + field; }
  static uint32_t talent(int id, uint32_t field) { return rel::kTalentTable + 64u * id + field; }
  static uint32_t class_row(int c, uint32_t field) { return rel::kClassTable + 88u * c + field; }
  static uint32_t form(int k, uint32_t field) { return rel::kFormTable + 8u * k + field; }
  static uint32_t screen(uint32_t field) { return kScreen + field - kObjectShift; }
  static uint32_t menu(uint32_t field) { return kMenu + field - kObjectShift; }

  void codes(uint32_t id, std::initializer_list<int> list) {
#if defined(ASHGROVE_RELEASE_USA)
    // The USA texts are split over two tables of 512, so id 512 is entry 0 of the second table.
    // The other builds keep one table for the whole range.
    const uint32_t table = id > 511 ? rel::kGameTextTable2 : rel::kGameTextTable;
    const uint32_t local = id > 511 ? id - 512 : id;
    write_usa_text(table, local, list);
#else
    write_m7(rel::kGameTextTable, 1000, id, list);
#endif
  }
  // Both codes start at 1, and for ids up to 999 they reach at most 40 and 25, so neither can be
  // taken for a terminator.
  void text(uint32_t id) { codes(id, {static_cast<int>(1 + id % 40), static_cast<int>(1 + id / 40)}); }
  void special_text() {
#if defined(ASHGROVE_RELEASE_USA)
    // Message 34 carries the number 3034, as codes 35 and 76. That lies outside the ids 0 to 999
    // of the ordinary texts, so a lookup in the wrong table shows.
    write_usa_text(rel::kSpecialTextTable, 34, {1 + 3034 % 40, 1 + 3034 / 40});
#else
    write_m7(rel::kSpecialTextTable, 40, 34, {1 + 3034 % 40, 1 + 3034 / 40});
#endif
  }
  void write_usa_text(uint32_t table, uint32_t local, std::initializer_list<int> list) {
    // Texts lie 16 bytes apart, which leaves room for 15 codes and the closing 0xFF. Starting at
    // 0x1000 keeps them clear of the offset entries, which take up at most the first 1024 bytes.
    const uint32_t offset = 0x1000 + 16 * local;
    rom_.u16(table + 2 * local, offset);
    // The stored offset counts from the second entry of the table, hence the extra 2.
    uint32_t s = table + 2 + offset;
    for (int c : list) rom_.u8(s++, c);
    rom_.u8(s, 0xFF);
  }
  void write_m7(uint32_t table, uint32_t count, uint32_t id, std::initializer_list<int> list) {
    rom_.bytes_at(table, {'m', '7'});
    rom_.u16(table + 2, count);
    // With 1000 index entries of 12 bytes the index ends at 12004, below 0x4000. Each text has 32
    // bytes: a leading halfword, up to 14 codes and the terminator 0xF000.
    const uint32_t offset = 0x4000 + 32 * id;
    rom_.u32(table + 4 + 12 * id, offset);
    rom_.u16(table + offset, 2);
    uint32_t s = table + offset + 2;
    for (int c : list) rom_.u16(s, c), s += 2;
    rom_.u16(s, 0xF000);
  }
  // Name `id` as letters.
  void name(uint32_t id, const char* letters) {
#if defined(ASHGROVE_RELEASE_USA)
    // The USA build reaches a name through a pointer table, with A to Z as 0 to 25, a to z from 26
    // and 0xFF at the end. So the S of Sword is 18 and its w is 48.
    const uint32_t at = kNames + 32 * id;
    rom_.u32(rel::kNameTable + 4 * id, at);
    uint32_t s = at;
    for (const char* c = letters; *c; ++c) rom_.u8(s++, *c >= 'a' ? 26 + (*c - 'a') : *c - 'A');
    rom_.u8(s, 0xFF);
#else
    // Here a name sits directly in a 16-byte row as halfword codes, capitals from 185 and small
    // letters from 211, so at most 8 letters fit.
    uint32_t s = rel::kNameTable + 16 * id;
    for (const char* c = letters; *c; ++c) rom_.u16(s, *c >= 'a' ? 211 + (*c - 'a') : 185 + (*c - 'A')), s += 2;
#endif
  }
  // A unit name of letter codes (USA) or the same letters (Japanese).
  void unit_name(uint32_t unit, std::initializer_list<int> usa, std::initializer_list<int> jp) {
#if defined(ASHGROVE_RELEASE_USA)
    uint32_t a = unit + UR::kName;
    for (int c : usa) e8(a++, c);
    (void)jp;
#else
    uint32_t a = unit + UR::kName;
    for (int c : jp) e16(a, c), a += 2;
    (void)usa;
#endif
  }
  // A nonzero character and some HP make the slot count as a unit that is present; the support
  // cases remove one by setting its character to 0. The flags are not written, so the slot belongs
  // to the first army unless the caller changes them.
  void party_member(int slot, int cell_x, int cell_y) {
    e8(roster(slot) + UR::kCharacter, 3);
    e16(roster(slot) + UR::kHp, 10);
    e8(side(slot) + zan::UnitSide::kCellX, cell_x);
    e8(side(slot) + zan::UnitSide::kCellY, cell_y);
  }

  // The unit of slot 2 that the sheet tests decode; every value is chosen
  // so that a wrong offset or table shows.
  void build_unit() {
    const uint32_t a = roster(2);
    // The digit code 60 ends the USA name, so the letter code 2 after it must not show up in the
    // decoded name.
    unit_name(a, {0, 1, 60, 2, 0xFF}, {185, 186});
    e16(a + UR::kHp, 30), e16(a + UR::kHpMax, 120), e16(a + UR::kMp, 5), e16(a + UR::kMpMax, 9);
    e16(a + UR::kStrength, 40), e16(a + UR::kIntelligence, 30), e16(a + UR::kAgility, 10);
    e8(a + UR::kCharacter, 1), e8(a + UR::kClassVariant, 10), e8(a + UR::kClass, 10);
    e8(a + UR::kLevel, 7), e8(a + UR::kExperience, 55), e8(a + UR::kElement, 7), e8(a + UR::kAlignment, 1);
    e8(a + UR::kFlags, 0x21);  // side shift, battle bank, first army
    // Together with the class word 0xF0 set below, this gives the 0xF0 expected in the sheet: the
    // two low bits must be dropped.
    e32(a + UR::kStatus, 0xF3);
    e8(a + UR::kStatusVariant, 2);
    // 201 is a unique item: the slot keeps that id, while its kind and base row come from the
    // record that the unique bank holds for it. 5, 6 and 8 are plain rows of the item table.
    for (int j = 0; j < 4; ++j) e8(a + UR::kEquipment + j, std::initializer_list<int>{5, 6, 201, 8}.begin()[j]);
    for (int j = 0; j < 4; ++j) e8(a + UR::kTalents + j, std::initializer_list<int>{3, 0xFF, 4, 0xFF}.begin()[j]);
    e8(side(2) + zan::UnitSide::kShift, 2);
    e8(side(2) + zan::UnitSide::kAgilityBonus, 1);
    // The side table says cell (5, 5) while the battle table below says (4, 6), so a reader that
    // takes the wrong source gets a different result.
    e8(side(2) + zan::UnitSide::kCellX, 5), e8(side(2) + zan::UnitSide::kCellY, 5);
    // The battle table puts it at cell (4, 6).
    e32(rel::kStateBattleTablePointer, kTable);
    e32(kTable + 208 * 3, a);
    // A position is 32 units to a cell plus 16 for its middle: 16 + 32 * 4 = 144 lies in column 4.
    // The entry is number 3 in a table of 208-byte rows, found by the record address in its first
    // word.
    e16(kTable + 208 * 3 + 0x10, 16 + 32 * 4), e16(kTable + 208 * 3 + 0x14, 16 + 32 * 6);

    // Class 10 inherits from 11; 11 holds the attack and defence values.
    rom_.u8(class_row(10, 9), 11);
    rom_.u16(class_row(10, 0), 100), name(100, "Knight");
    rom_.u16(class_row(10, 24), 0x8A);
    rom_.u8(class_row(10, 45), 3);
    rom_.u32(class_row(10, 4), 0xF0);
    rom_.u16(class_row(10, 16), 300), rom_.u16(class_row(10, 18), 301), rom_.u16(class_row(10, 20), 302);
    rom_.u8(class_row(10, 29), 7);
    rom_.u8(class_row(11, 44), 4);
    // Class 10 has none of these values itself, so the attack and defence numbers in the first
    // test come out right only if the lookup goes on to class 11.
    rom_.u8(class_row(11, 0x53), 20), rom_.u8(class_row(11, 0x54), 150), rom_.u8(class_row(11, 0x4C), 100);
    for (uint32_t f = 0x4D; f <= 0x52; ++f) rom_.u8(class_row(11, f), 20);
    rom_.u8(class_row(11, 0x19), 1);

    // Forms: 3 -> 12 by a form-kind-1 weapon, 12 -> 35 by a kind-2 one,
    // then the side shift takes 35 to 25.
    rom_.u8(form(3, 3), 12);
    rom_.u8(form(12, 4), 35);
    rom_.bytes_at(form(25, 0), {3, 2, 1});

    // Items: 5 a weapon, 6 a natural-attack weapon, 8 armour; 201 a
    // unique armour of base 7 in the battle bank.
    rom_.u16(item(5, 0), 110), name(110, "Sword");
    rom_.bytes_at(item(5, 6), {3}), rom_.u8(item(5, 8), 1);
    rom_.u8(item(5, 0x0B), 6), rom_.u8(item(5, 0x0C), 30), rom_.bytes_at(item(5, 0x13), {2, 1, 0});
    rom_.u8(item(5, 0x20), 1);
    rom_.u8(item(6, 6), 11), rom_.u8(item(6, 8), 2), rom_.u8(item(6, 0x0B), 3), rom_.u8(item(6, 0x0C), 4);
    rom_.u8(item(6, 0x0D), 3), rom_.u8(item(6, 0x13), 1), rom_.u8(item(6, 0x20), 2);
    // Row 7 is the base of the unique armour. Its large values, such as 50 at 0x0B and 9 at 0x13,
    // are there to spoil the totals if the row is read where the unique record should be.
    rom_.u8(item(7, 6), 12), rom_.u8(item(7, 8), 3), rom_.u8(item(7, 0x0B), 50), rom_.u8(item(7, 0x0C), 10);
    rom_.u8(item(7, 0x0D), 6), rom_.u8(item(7, 0x13), 9), rom_.u8(item(7, 0x16), 0xFC);
    for (uint32_t f = 0x17; f <= 0x1C; ++f) rom_.u8(item(7, f), 2);
    rom_.u8(item(8, 6), 13), rom_.u8(item(8, 8), 4), rom_.u8(item(8, 0x0B), 0xFE), rom_.u8(item(8, 0x0C), 7);
    rom_.u8(item(8, 0x0D), 9), rom_.u8(item(8, 0x15), 1);
    rom_.bytes_at(item(8, 0x17), {1, 1, 1, 1, 1, 0xFB});
    // Unique ids start at 200 and records are 28 bytes, so item 201 is record 1 of the bank.
    const uint32_t unique = rel::kUniqueBattleBank + 28;
#if defined(ASHGROVE_RELEASE_USA)
    ew(unique)[0] = 25, ew(unique)[1] = 30, ew(unique)[2] = 29, ew(unique)[3] = 0xFF;
#else
    e16(unique, 210), e16(unique + 2, 215), e16(unique + 4, 214);
#endif
    // The record's own bonuses 5, 4 and 3 take the place of those in row 7. The byte at 0x18 names
    // the base row.
    e16(unique + 0x10, 5), e16(unique + 0x12, 4), e16(unique + 0x14, 3);
    e8(unique + 0x16, 12), e8(unique + 0x18, 7);

    // 2 x speed table value - 0x91999 + class 4.0 - weight 19/60 + shift 1.0 = 7.2
    rom_.u32(rel::kSpeedTable + 4 * 140, 380725);

    rom_.u16(talent(3, 0), 120), name(120, "Fire");
    rom_.u8(talent(3, 2), 4), rom_.u8(talent(3, 8), 5), rom_.u8(talent(3, 0x22), 40), rom_.u8(talent(3, 0x0F), 6);
    rom_.u16(talent(4, 0), 121), name(121, "Ice");
    rom_.u8(talent(4, 2), 1), rom_.u8(talent(4, 8), 2), rom_.u8(talent(4, 0x22), 10), rom_.u8(talent(4, 0x0F), 3);

    // Support: allies 0, 1, 3 and 6 within distance 3 (+4), ally 4 beyond
    // and ally 5 without HP; enemy 9 within (-1), enemy 10 beyond.
    e8(rel::kSupportSwitchByte, 1);
    // Measured as columns plus rows from the unit's cell (4, 6), allies 0, 1, 3 and 6 are 2, 1, 3
    // and 1 away. Each gives support by a different route: a class kind, a status bit, an item
    // kind and another status bit.
    party_member(0, 4, 8);
    e8(roster(0) + UR::kClassVariant, 12), e8(roster(0) + UR::kClass, 12);
    rom_.u8(class_row(12, 56), 31);
    party_member(1, 5, 6);
    e32(roster(1) + UR::kStatus, 1u << 25);
    party_member(3, 6, 7);
    e8(roster(3) + UR::kEquipment, 9);
    rom_.u8(item(9, 0x12), 30);
    party_member(6, 3, 6);
    e32(roster(6) + UR::kStatus, 1u << 22);
    party_member(4, 9, 9);
    e32(roster(4) + UR::kStatus, 1u << 25);
    // Ally 5 stands on the unit's own cell and has a supporting status bit, so its missing HP is
    // the one thing that keeps it out of the count.
    party_member(5, 4, 6);
    e16(roster(5) + UR::kHp, 0);
    e32(roster(5) + UR::kStatus, 1u << 25);
    for (int s : {9, 10}) {
      party_member(s, s == 9 ? 4 : 20, s == 9 ? 5 : 20);
      // Flag bit 7 puts the two units in the other army.
      e8(roster(s) + UR::kFlags, 0x80);
    }
    e32(roster(9) + UR::kStatus, 1);
    e8(roster(10) + UR::kClassVariant, 14), e8(roster(10) + UR::kClass, 14);
    rom_.u8(class_row(14, 56), 28);
  }

  zan::UnitSheet decode(uint32_t a) {
    zan::UnitSheet s;
    // The sheet starts blank because an address that is refused leaves it untouched; the tests
    // then look for blank values such as an hp of -1.
    zan::blank_unit_sheet(&s);
    zan::decode_unit_record(a, &s);
    return s;
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  // Built with the fixture object, so the image already exists when SetUp writes the texts and
  // tables to it.
  Rom rom_{kImageSize};
};

TEST_F(UnitSheet, AFullySpecifiedUnitDecodesEveryField) {
  const zan::UnitSheet s = decode(roster(2));
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.record_addr, roster(2));
#if defined(ASHGROVE_RELEASE_USA)
  ASSERT_EQ(s.name_glyph_count, 3);  // a digit code ends the name but stays
  EXPECT_EQ(s.name_glyphs[2], 60);
#else
  ASSERT_EQ(s.name_glyph_count, 2);
  EXPECT_EQ(s.name_glyphs[1], 186);
#endif
  EXPECT_STREQ(s.name, "AB");
  EXPECT_EQ(s.level, 7);
  EXPECT_EQ(s.exp, 55);
  EXPECT_EQ(s.hp, 30);
  EXPECT_EQ(s.hp_max, 120);
  EXPECT_EQ(s.mp, 5);
  EXPECT_EQ(s.mp_max, 9);
  EXPECT_EQ(s.hp_bar_low, -1);
  EXPECT_EQ(s.move_sp, 1);
  EXPECT_EQ(s.move_land, 5);  // form 25: land 3, variant
  EXPECT_EQ(s.move_water, 1);
  // Speed is shown in tenths. Twice 380725 less 0x91999 is 165073, or 2.519 in units of 65536;
  // adding 4.0, taking off 0.317 and adding 1.0 gives 7.202, shown as 72.
  EXPECT_EQ(s.speed, 72);
  EXPECT_EQ(s.base_str, 40);
  EXPECT_EQ(s.base_int, 30);
  EXPECT_EQ(s.base_agi, 10);
  // 40 from the record plus 2, 1 and 5 from the equipment. Counting the 9 from the unique armour's
  // base row as well would give 57.
  EXPECT_EQ(s.total_str, 48);  // 2 + 1 + unique 5
  EXPECT_EQ(s.total_int, 35);  // 1 + unique 4
  EXPECT_EQ(s.total_agi, 14);  // unique 3 + 1
  EXPECT_EQ(s.atk_melee, 93);  // 48 + 150% of the stronger weapon 30
  EXPECT_EQ(s.atk_magic, 35);
  // Both defence values are cut, not rounded: 8900 / 98 is 90.8 and gives 90. The magic one
  // divides 4700 by 126 / 6 = 21, which is 223.8 and gives 223.
  EXPECT_EQ(s.def, 90);   // (20 + 21 + 48) * 100 / (100 - 4 / 2)
  EXPECT_EQ(s.mdef, 223); // (35 + 4 * 3) * 100 / ((120 + 12 / 2) / 6)
  EXPECT_EQ(s.element, 5);
  EXPECT_EQ(s.alignment, -1);
  EXPECT_EQ(s.side, 0);
  EXPECT_EQ(s.support, 2);  // 4 - 1, clamped
  EXPECT_EQ(s.support_known, 1);
  EXPECT_EQ(s.portrait, 300);
  EXPECT_EQ(s.portrait_palette, 301);
  EXPECT_EQ(s.portrait2, 0);
  EXPECT_STREQ(s.class_name.text, "Knight");
  EXPECT_STREQ(s.equip_name[0].text, "Sword");
  EXPECT_STREQ(s.equip_name[2].text, "Zed");
  // The unique item is the one slot where the two ids differ: the sheet keeps 201 as the item and
  // reports 7 as its base row.
  const int ids[4] = {5, 6, 201, 8}, bases[4] = {5, 6, 7, 8};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(s.equip_id[j], ids[j]);
    EXPECT_EQ(s.equip_base_id[j], bases[j]);
  }
  EXPECT_EQ(s.talent_id[0], 3);
  EXPECT_STREQ(s.talent_name[0].text, "Fire");
  EXPECT_EQ(s.talent_category[0], 4);
  EXPECT_EQ(s.talent_subcategory[0], 5);
  EXPECT_EQ(s.talent_pow[0], 40);
  EXPECT_EQ(s.talent_mp[0], 6);
  EXPECT_EQ(s.talent_id[1], -1);
  EXPECT_EQ(s.talent_category[1], 0);
  EXPECT_EQ(s.talent_pow[1], 0);
  EXPECT_EQ(s.talent_name[1].plate, -1);
  EXPECT_STREQ(s.talent_name[2].text, "Ice");
  EXPECT_EQ(s.talent_mp[2], 3);
  EXPECT_EQ(s.status_bits, 0xF0u);
  EXPECT_EQ(s.status_variant, 2);
  EXPECT_EQ(s.help_id, 0);
  EXPECT_EQ(s.text_glyph_count, 0);
}

TEST_F(UnitSheet, RecordsOutsideEwramStayBlank) {
  // One address lies just below EWRAM. The other starts inside it, but a 104-byte record there
  // would end at 0x02040008, 8 bytes past the end, so checking the start alone is not enough.
  for (uint32_t a : {0x01FFFFF0u, 0x0203FFA0u}) {
    const zan::UnitSheet s = decode(a);
    EXPECT_EQ(s.valid, 0);
    EXPECT_EQ(s.hp, -1);
    EXPECT_EQ(s.def, -1);
    EXPECT_EQ(s.talent_id[0], -1);
  }
  // A valid address is not enough either: without a cartridge image the record must not be
  // decoded.
  zan::set_rom_image(nullptr, 0);
  EXPECT_EQ(decode(roster(2)).hp, -1);
  rom_.publish();
}

TEST_F(UnitSheet, SpeedAttackAndDefenceLimits) {
  const uint32_t a = roster(2);
  // 12.34 shows the top, a negative value the bottom.
  rom_.u32(rel::kSpeedTable + 4 * 140, 380725 + (808714 - 472000) / 2);
  // 808714 is 12.34 in units of 65536 and 472000 is the 7.2 of the base case. Half the difference
  // is added because the table value counts twice. The result is held at 11.9.
  EXPECT_EQ(decode(a).speed, 119);
  rom_.u32(rel::kSpeedTable + 4 * 140, 0);
  EXPECT_EQ(decode(a).speed, 30);
  // The four speed items (of weight 0 here) add 2.0: 6.0 becomes 8.0.
  rom_.u32(rel::kSpeedTable + 4 * 140, 363725);
  // The shift would add 1.0 and is taken out. Twice 363725 less 0x91999 is 2.0, and the class adds
  // 4.0, which makes the 6.0 the item bonus starts from.
  e8(side(2) + zan::UnitSide::kShift, 0);
  for (int j = 0; j < 4; ++j) e8(a + UR::kEquipment + j, (int[]){78, 109, 132, 0}[j]);
  // Three of the four speed items give nothing; the bonus comes only with the whole set.
  EXPECT_EQ(decode(a).speed, 60);
  e8(a + UR::kEquipment + 3, 140);
  EXPECT_EQ(decode(a).speed, 80);
  // No defence divisor: no defence values.
  rom_.u8(class_row(11, 0x4C), 0);
  // A zero divisor must be caught before the division, and it blanks both values because they
  // share it.
  EXPECT_EQ(decode(a).def, -1);
  EXPECT_EQ(decode(a).mdef, -1);
  // Attack of 1500 shows 999.
  e16(a + UR::kStrength, 1500);
  EXPECT_EQ(decode(a).atk_melee, 999);
}

TEST_F(UnitSheet, ElementAndSupportRules) {
  const uint32_t a = roster(2);
  // This class byte picks what the sheet shows. At 0 the first test gets element 5 and no
  // alignment; at 1 the alignment appears and the element comes from the unit's own byte, where 3
  // is kept and 7 gives -1.
  rom_.u8(class_row(10, 22), 1);
  EXPECT_EQ(decode(a).element, -1);  // element byte 7
  EXPECT_EQ(decode(a).alignment, 1);
  e8(a + UR::kElement, 3);
  EXPECT_EQ(decode(a).element, 3);

  struct Case {
    const char* what;
    // A plain function pointer cannot capture the test object, so each change is handed the
    // fixture.
    void (*change)(UnitSheet*);
    int support, known;
  } cases[] = {
      {"three allies, one enemy", [](UnitSheet* t) { t->e8(roster(6) + UR::kCharacter, 0); }, 2, 1},
      {"two allies, one enemy", [](UnitSheet* t) { t->e8(roster(6) + UR::kCharacter, 0), t->e8(roster(0) + UR::kCharacter, 0); }, 1, 1},
      {"three allies, two enemies (one of class kind 28)", [](UnitSheet* t) {
         // Three allies are left, and enemy 10 moves from (20, 20) to (4, 7), next to the unit, so
         // the balance is 3 - 2 = 1.
         t->e8(roster(6) + UR::kCharacter, 0);
         t->e8(side(10) + zan::UnitSide::kCellX, 4), t->e8(side(10) + zan::UnitSide::kCellY, 7);
       }, 1, 1},
      {"status bit 31", [](UnitSheet* t) { t->e32(roster(2) + UR::kStatus, 0x800000F3u); }, 2, 1},
      {"switch off", [](UnitSheet* t) { t->e8(rel::kSupportSwitchByte, 0); }, 0, 1},
      {"suppressed", [](UnitSheet* t) { t->e8(rel::kSupportSuppressByte, 1); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilding brings back the characters, cells and status words the previous case changed. It
    // does not touch the suppress byte, so that is cleared separately on the next line.
    build_unit();
    e8(rel::kSupportSwitchByte, 1), e8(rel::kSupportSuppressByte, 0);
    c.change(this);
    const zan::UnitSheet s = decode(a);
    EXPECT_EQ(s.support, c.support);
    EXPECT_EQ(s.support_known, c.known);
  }
  // A record outside the battle roster has no settled balance.
  std::memcpy(ew(rel::kUnitArmyRoster), ew(a), 104);
  // The bytes are the same as in slot 2. Only the address differs, so support_known must depend on
  // where the record lies.
  EXPECT_EQ(decode(rel::kUnitArmyRoster).support_known, 0);
}

TEST_F(UnitSheet, ResolveItem) {
  uint32_t size = 0;
  const uint8_t* m = bus_ewram(&size);
  // Support kind 4 and bonuses 1, 2 and 3, packed below into one number: 1 + 2 * 10 + 3 * 100 + 4
  // * 1000 = 4321. A swapped field would change its digit.
  rom_.bytes_at(item(0, 0x12), {4, 1, 2, 3});
  zan::ItemInfo i = zan::resolve_item(m, size, 0, false);
  EXPECT_EQ(i.valid, 1);
  EXPECT_EQ(i.row_addr, rel::kItemTable);
  EXPECT_EQ(i.bonus_str + i.bonus_int * 10 + i.bonus_agi * 100 + i.support_kind * 1000, 4321u);
  // Id 255 is record 255 - 200 = 55, and passing false selects the army bank. The bonus of 300
  // does not fit in a byte, so it also checks the field's width.
  const uint32_t record = rel::kUniqueArmyBank + 28 * 55;
  e8(record + 0x18, 9), e16(record + 0x10, 300), e8(record + 0x17, 18);
  i = zan::resolve_item(m, size, 255, false);
  EXPECT_EQ(i.valid, 1);
  EXPECT_EQ(i.instance_addr, record);
  EXPECT_EQ(i.base_id, 9u);
  EXPECT_EQ(i.row_addr, rel::kItemTable + 36 * 9);
  EXPECT_EQ(i.bonus_str, 300u);
  EXPECT_EQ(i.support_kind, 18u);
  // A record whose base is itself a unique id has no row in the item table, so it is refused.
  e8(record + 0x18, 200);
  EXPECT_EQ(zan::resolve_item(m, size, 255, false).valid, 0);
  // A record past the end of the EWRAM given is invalid.
  const uint32_t battle = rel::kUniqueBattleBank + 28;
  // The record for 201 needs 28 bytes from its start. One byte less must fail and the exact size
  // must pass, which fixes the boundary from both sides.
  EXPECT_EQ(zan::resolve_item(m, battle - 0x02000000 + 27, 201, true).valid, 0);
  EXPECT_EQ(zan::resolve_item(m, battle - 0x02000000 + 28, 201, true).valid, 1);
}

TEST_F(UnitSheet, CellsAndForms) {
  uint32_t size = 0;
  const zan::GuestView view{bus_ewram(&size), size};
  int x = -1, y = -1;
  zan::unit_cell(&view, roster(2), side(2), &x, &y);
  // The cell is packed as x * 100 + y, so 406 is the battle table's cell (4, 6).
  EXPECT_EQ(x * 100 + y, 406);
  // The battle entry is still there but its position is no longer usable, so the cell falls back
  // to (5, 5) from the side table.
  e16(kTable + 208 * 3 + 0x10, 15), e16(kTable + 208 * 3 + 0x14, 400);
  zan::unit_cell(&view, roster(2), side(2), &x, &y);
  EXPECT_EQ(x * 100 + y, 505);

  // The shift remaps by its sign and size (a unit without weapons).
  const uint32_t u = roster(7);
  e8(u + UR::kFlags, 1), e8(u + UR::kClassVariant, 20), e8(u + UR::kClass, 20);
  // A positive shift takes 35 to 25, and a shift of 4 takes 45 there too. A shift of -2 takes 25
  // to 35, and -4 takes 25 or 35 to 45. Forms already at the goal, a low form such as 15, and a
  // shift of 0 stay as they are.
  struct Case {
    int shift, k, expected;
  } cases[] = {{4, 35, 25}, {4, 45, 25}, {4, 25, 25}, {2, 35, 25}, {2, 25, 25}, {-2, 25, 35}, {-2, 15, 15},
               {-4, 25, 45}, {-4, 35, 45}, {0, 35, 35}};
  for (const Case& c : cases) {
    e8(side(7) + zan::UnitSide::kShift, static_cast<uint8_t>(c.shift));
    rom_.u8(class_row(20, 45), c.k);
    EXPECT_EQ(zan::unit_form_entry(&view, u, side(7)), form(c.expected, 0)) << c.shift << " " << c.k;
    // A side address of 0 means there is no side entry, so the class's form comes back unshifted.
    EXPECT_EQ(zan::unit_form_entry(&view, u, 0), form(c.k, 0));
  }
  // The map's form flag lifts low forms unless the character is exempt.
  rom_.u8(class_row(20, 45), 5);
  e8(rel::kMapFlagByte, 4);
  EXPECT_EQ(zan::unit_form_entry(&view, u, 0), form(25, 0));
  e8(u + UR::kCharacter, 13);
  EXPECT_EQ(zan::unit_form_entry(&view, u, 0), form(5, 0));
}

TEST_F(UnitSheet, SupportAppliesAndChance) {
  uint32_t size = 0;
  const uint8_t* m = bus_ewram(&size);
  const uint32_t u = roster(7);
  // Kind 25 asks for these four items together. Emptying one slot below is enough to lose it,
  // while kind 31 still applies.
  for (int j = 0; j < 4; ++j) e8(u + UR::kEquipment + j, (int[]){152, 83, 131, 108}[j]);
  EXPECT_EQ(zan::support_applies(m, size, 25, u), 1);
  e8(u + UR::kEquipment + 2, 0);
  EXPECT_EQ(zan::support_applies(m, size, 25, u), 0);
  EXPECT_EQ(zan::support_applies(m, size, 31, u), 1);
  EXPECT_EQ(zan::support_applies(m, size, 30, roster(2)), 1);
  EXPECT_EQ(zan::support_applies(m, size, 40, roster(2)), 0);

  // Unit 2 under the action of enemy 9 (class 13: unit's field 29 matches
  // its field 26, F = 80 or 110).
  auto arm = [&] {
    // Sets up the action. The acting unit is found through a chain of pointers: the link word
    // leads to 0x02039000, that to 0x02039100, and that to the record of enemy 9. A missing link
    // would leave no acting unit.
    e8(rel::kStateCommandByte, 46);
    e32(rel::kActorLinkWord, 0x02039000);
    e32(0x02039000, 0x02039100);
    e32(0x02039100, roster(9));
    e8(roster(9) + UR::kClassVariant, 13), e8(roster(9) + UR::kClass, 13);
    rom_.u8(class_row(13, 28), 1), rom_.u8(class_row(13, 26), 7);
  };
  // A chance of -1 means there is no such action on the unit, because of another command or the
  // same army. 0 means the action is on but cannot succeed. With 30 of 120 HP the factor is 90 /
  // 120, so 80 gives 60, while 110 gives 82 and is capped at 75.
  struct Case {
    const char* what;
    void (*change)(UnitSheet*);
    int chance;
  } cases[] = {
      {"F 80, hp 30 of 120", [](UnitSheet*) {}, 60},
      {"other command", [](UnitSheet* t) { t->e8(rel::kStateCommandByte, 45); }, -1},
      {"same army", [](UnitSheet* t) { t->e8(roster(9) + UR::kFlags, 0); }, -1},
      {"gate", [](UnitSheet* t) { t->e8(rel::kChanceGateByte, 48); }, 0},
      {"blocked side", [](UnitSheet* t) { t->e8(side(2) + zan::UnitSide::kChanceBlocked, 1); }, 0},
      {"F 110 capped", [](UnitSheet* t) { t->e32(roster(9) + UR::kStatus, 1u << 10 | 1); }, 75},
      {"full HP", [](UnitSheet* t) { t->e16(roster(2) + UR::kHp, 120); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build_unit();
    // build_unit does not write these two bytes, so a case that set one would otherwise force a 0
    // on those after it.
    e8(rel::kChanceGateByte, 0), e8(side(2) + zan::UnitSide::kChanceBlocked, 0);
    arm();
    // Comes last, because build_unit and arm would overwrite the command, flags and HP that the
    // cases change.
    c.change(this);
    EXPECT_EQ(zan::action_chance(roster(2)), c.chance);
  }
}

TEST_F(UnitSheet, StatusScreenHelp) {
  const uint32_t a = roster(2);
  // The status screen counts only while its unit was published recently; the end of this test
  // publishes it 500 ms in the past to make it stale.
  zan::actions_detail::publish_status_unit(a, zan::actions_now_ms());
  e32(rel::kStatusScreenPointer, kScreen);
  e32(screen(zan::StatusScreen::kShownUnit), a);
  e32(screen(zan::StatusScreen::kSideEntry), side(2));
  e32(screen(zan::StatusScreen::kLineTable), kLines);
  e8(screen(zan::StatusScreen::kRowKind), 28);
  // An open command-menu list of the same unit loses to the status screen.
  e32(rel::kCommandMenuPointer, kMenu);
  e8(menu(zan::CommandMenu::kState), 3);
  e32(menu(zan::CommandMenu::kOwner), a);
  e16(menu(zan::CommandMenu::kListKind), zan::CommandMenu::kTalentList);
  e8(menu(zan::CommandMenu::kEntryIds), 3);
  rom_.u16(talent(3, 6), 610);

  // Points the screen at one line and fills it in. Lines are 12 bytes each, with f in the first
  // halfword and g, the kind of line, in the second.
  auto line = [&](uint32_t index, uint32_t f, uint32_t g) {
    e16(screen(zan::StatusScreen::kLineIndex), index);
    e16(kLines + 12 * index, f), e16(kLines + 12 * index + 2, g);
  };
  // Statuses 11 and 12 are shown and 13 is not, so the line for 13 gets the text for a hidden
  // status, 664.
  e32(screen(zan::StatusScreen::kStatusMask), 1u << 11 | 1u << 12);
  // The help id says where the text came from: a plain number for an item, 0x1000 plus the id for
  // a talent, and 0x2000 plus the text number for other texts. A case with help id 0 expects no
  // glyphs.
  struct Case {
    const char* what;
    uint32_t index, f, g, variant;
    int help_id, text;
  } cases[] = {
      {"status 11, variant 2", 0, 11, 10, 2, 0x2000 + 340, 340},
      {"status 11, variant 1", 0, 11, 10, 1, 0x2000 + 341, 341},
      {"status 12", 1, 12, 10, 1, 0x2000 + 342, 342},
      {"masked status", 1, 13, 10, 2, 0x2000 + 664, 664},
      {"movement of form (3, 2, 1)", 2, 0, 11, 2, 0x2000 + 421, 421},
      {"water movement", 2, 0, 12, 2, 0x2000 + 425, 425},
      {"element of alignment 1", 2, 0, 17, 2, 0x2000 + 500, 500},
      {"plain text line", 3, 777, 3, 2, 0x2000 + 777, 777},
      {"talent line of slot 2 by f", 2, 2, 8, 2, 0x1000 + 4, 611},
      {"empty talent slot", 1, 0, 7, 2, 0, -1},
      {"no-help line kind", 0, 0, 9, 2, 0, -1},
  };
  rom_.u16(talent(4, 6), 611);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    line(c.index, c.f, c.g);
    e8(a + UR::kStatusVariant, c.variant);
    const zan::UnitSheet s = decode(a);
    EXPECT_EQ(s.help_id, c.help_id);
    EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), c.text);
  }
  // Item line: the item's help, its generic text replaced by its support kind.
  line(0, 0, 5);
  // Text 58 is the generic one. Support kind 18 has a text of its own, 679, which takes its place.
  rom_.u16(item(5, 4), 58), rom_.u8(item(5, 0x12), 18);
  zan::UnitSheet s = decode(a);
  EXPECT_EQ(s.help_id, 5);
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 679);

  // Growth line: o = 1, period 0, +0x58 = 7, +0x5C = 60.
  line(0, 0, 2);
  e8(a + 0x56, 1), e8(a + 0x57, 12), e8(a + 0x58, 7), e8(a + 0x5C, 60), e8(a + UR::kStatusVariant, 0);
  // A placeholder is 0x80 and its number in this form. 0 stands for the name, 1 for the value 12
  // from +0x57 and 2 for a value shown here as two hyphens, so 7 codes also become 7 glyphs.
  codes(439, {1, 0x80, 0, 0x80, 1, 0x80, 2});
#if defined(ASHGROVE_RELEASE_JP)
  codes(439, {1, 0xF400, 0xF401, 0xF402});
  name(415, "Ab");
#else
  name(415, "Ab");
#endif
  s = decode(a);
  EXPECT_EQ(s.help_id, 0x2000 + 439);
  ASSERT_EQ(s.text_glyph_count, 1 + 2 + 2 + 2);  // name, "12", two hyphens
  EXPECT_EQ(s.text_glyphs[5], rel::kHyphenCode);
  EXPECT_EQ(s.text_glyphs[6], rel::kHyphenCode);

  // Nothing to point at on the status screen: no help at all.
  line(0, 0, 9);
  // The open talent list could offer talent 3, but a fresh status screen keeps the menu from being
  // asked even when it has nothing to say itself.
  EXPECT_EQ(decode(a).help_id, 0);
  // Once the status screen is stale the command menu's talent list speaks.
  zan::actions_detail::publish_status_unit(a, zan::actions_now_ms() - 500);
  s = decode(a);
  EXPECT_EQ(s.help_id, 0x1000 + 3);
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 610);
}

TEST_F(UnitSheet, GrowthPhaseFollowsTheCalendar) {
  const uint32_t a = roster(2);
  e32(rel::kStatusScreenPointer, kScreen);
  e32(screen(zan::StatusScreen::kShownUnit), a);
  e32(screen(zan::StatusScreen::kLineTable), kLines);
  e8(screen(zan::StatusScreen::kRowKind), 30);
  e16(kLines + 2, 2);
  uint32_t size = 0;
  const zan::GuestView view{bus_ewram(&size), size};
  // Every month 10 days long: the days after 5/24 and before it add up.
  for (uint32_t m = 1; m <= 15; ++m) rom_.u8(rel::kMonthLengths + m - 1, 10);
  e8(a + 0x56, 1), e8(a + 0x59, 100), e8(a + 0x58, 0), e8(a + 0x5C, 0);
  // The phase depends on z, the sum of D and the unit's base. The texts lie 9 apart, 434, 443, 452
  // and 461, as z grows, and at z = 95 the cycle is back at 434.
  struct Case {
    uint32_t month, day, base, text;
  } cases[] = {
      {5, 25, 10, 434},      // D = 0, z = 10
      {5, 40, 5, 443},       // D = 15, z = 20
      {5, 30, 45, 452},      // D = 5, z = 50
      {5, 30, 75, 461},      // D = 5, z = 80
      {5, 30, 90, 434},      // D = 5, z = 95
      {6, 5, 50, 452},       // D = 5 - 24 + 10 = -9, z = 41
      {2, 1, 0xFFC4, 452},   // D = 100 - 24 + 10 + 10 + 1 = 97, b = -60: z = 37
      {1, 4, 0xFFC4, 443},   // D = 100 - 24 + 10 + 4 = 90: z = 30
      {17, 1, 50, 434},      // a month past the table: no phase
  };
  for (const Case& c : cases) {
    e8(rel::kMonthByte, c.month), e8(rel::kMonthByte + 1, c.day);
    // The base is a signed halfword, so 0xFFC4 is -60: reading it as unsigned would spoil the two
    // cases that use it.
    e16(a + 0x5A, c.base);
    zan::HelpRef h;
    zan::status_screen_help(&h, &view, a);
    EXPECT_EQ(h.text_id, c.text) << c.month << "/" << c.day << " " << c.base;
  }
}

TEST_F(UnitSheet, CommandMenuHelpAndTheSelfTargetMessage) {
  const uint32_t a = roster(2);
  e32(rel::kCommandMenuPointer, kMenu);
  e8(menu(zan::CommandMenu::kState), 3);
  e32(menu(zan::CommandMenu::kOwner), a);
  e16(menu(zan::CommandMenu::kListKind), zan::CommandMenu::kItemList);
  for (int k = 0; k < 16; ++k) e8(menu(zan::CommandMenu::kEntryIds) + k, 5);
  rom_.u16(item(5, 4), 58), rom_.u8(item(5, 0x12), 40);
  struct Case {
    // The entry is scroll plus row. 10 + 5 = 15 is the last of the 16 and works, while 10 + 6 = 16
    // is past the end. Ids 0 and 255 both mark an empty entry.
    uint32_t scroll, row, id;
    int help_id;
  } cases[] = {{10, 5, 5, 5}, {10, 6, 5, 0}, {0, 0, 0, 0}, {0, 0, 255, 0}};
  for (const Case& c : cases) {
    e16(menu(zan::CommandMenu::kScroll), c.scroll), e16(menu(zan::CommandMenu::kCursorRow), c.row);
    // The remainder keeps the write inside the 16 ids when the tested index is 16, where it lands
    // on entry 0.
    e8(menu(zan::CommandMenu::kEntryIds) + (c.scroll + c.row) % 16, c.id);
    const zan::UnitSheet s = decode(a);
    EXPECT_EQ(s.help_id, c.help_id) << c.scroll + c.row << " " << c.id;
    if (c.help_id) {
      EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 58);  // kind 40 keeps 58
    }
  }
  // The last case left 255 in the entry under the cursor. With a real item back in place, the
  // wrong owner is the one reason left for no help.
  e8(menu(zan::CommandMenu::kEntryIds), 5);
  e32(menu(zan::CommandMenu::kOwner), roster(3));
  EXPECT_EQ(decode(a).help_id, 0);

  // The acting unit about to pick a target on its own cell: special
  // message 34, also behind a list index past the menu's 16 entries.
  e8(kTable + 208 * 3 + 0x0B, 1);
  e32(rel::kStateActingEntryPointer, kTable + 208 * 3);
  e8(rel::kStateActionRunning, 1), e8(rel::kStatePrepByte, 1), e8(rel::kStateCommandByte, 11);
  uint8_t* iwram = console_->bus->iwram;
  iwram[rel::kStateModeByte - 0x03000000] = 1;
  uint8_t* task = iwram + (rel::kStateTaskList - 0x03000000);
  // Writes the address of the cursor routine, low byte first, at the start of the first task,
  // which is how the task is recognised as the cursor.
  for (int k = 0; k < 4; ++k) task[k] = static_cast<uint8_t>(rel::kStateCursorRoutine >> (8 * k));
  // The cursor position at 32 units to a cell, here (4, 6), the same cell the battle table gives
  // the unit. Both values fit in a byte.
  task[8] = 32 * 4, task[12] = 32 * 6;
  e32(menu(zan::CommandMenu::kOwner), a);
  e16(menu(zan::CommandMenu::kScroll), 10), e16(menu(zan::CommandMenu::kCursorRow), 6);
  zan::UnitSheet s = decode(a);
  // 0x3000 marks a special message and 0x22 is its number, 34.
  EXPECT_EQ(s.help_id, 0x3022);
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 3034);
  task[8] = 32 * 5;  // the cursor on another cell
  EXPECT_EQ(decode(a).help_id, 0);
}

TEST_F(UnitSheet, Fillers) {
  zan::UnitSheet s;
  zan::blank_unit_sheet(&s);
  ASSERT_TRUE(zan::game_text(511, &s));
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 511);
  ASSERT_TRUE(zan::game_text(512, &s));
#if defined(ASHGROVE_RELEASE_USA)
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 512);  // entry 0 of the second table
  // Two codes become three, so the length must come from the new text and not from the previous
  // call.
  codes(512, {3, 3, 3});
  zan::game_text(512, &s);
  EXPECT_EQ(s.text_glyph_count, 3);
#else
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 512);
#endif

  rom_.u16(item(9, 4), 58);
  rom_.u8(item(9, 0x12), 18);
  ASSERT_TRUE(zan::item_help_text(9, &s));
  EXPECT_EQ(s.help_id, 9);
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 679);
  // Kind 34 has no text of its own, so the generic 58 stays.
  rom_.u8(item(9, 0x12), 34);
  zan::item_help_text(9, &s);
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 58);
  EXPECT_EQ(s.hp, -1);  // made blank first

  rom_.u16(talent(7, 6), 620);
  ASSERT_TRUE(zan::talent_help_text(7, &s));
  EXPECT_EQ(s.help_id, 0x1007);
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 620);
  // 255 is an empty talent slot. The call fails but still blanks the sheet, so the help of talent
  // 7 does not linger.
  EXPECT_FALSE(zan::talent_help_text(255, &s));
  EXPECT_EQ(s.help_id, 0);
  EXPECT_EQ(s.speed, -1);
  EXPECT_FALSE(zan::game_text(1, nullptr));

  // The game's menus: a class, an item and a talent entry under the cursor.
  e32(rel::kStatusScreenPointer, kScreen);
  e32(screen(zan::StatusScreen::kListObject), kList);
  e8(kList + zan::ListObject::kEntryTotal, 4);
  e8(kList + zan::ListObject::kLayoutOffset, 2);
  e8(kList + zan::ListObject::kIndexRow + 2, 1);  // r = 1
  // The two index tables are read at r and added: 2 + 1 = 3, which lies below the total of 4.
  e8(kList + zan::ListObject::kIndexA + 1, 2), e8(kList + zan::ListObject::kIndexB + 1, 1);  // v = 3
  // Slot 3 holds 2. Entries are 4 bytes wide, so entry 2 is at kEntries + 8, where the id 9 is
  // written below.
  e8(kList + zan::ListObject::kEntrySlots + 3, 2);
  e32(kList + zan::ListObject::kEntryTable, kEntries);
  e8(kEntries + 8, 9);
  e8(screen(zan::StatusScreen::kRowKind), 5);
  EXPECT_FALSE(zan::cursor_item_help(&s));
  e8(screen(zan::StatusScreen::kRowKind), 4);
  ASSERT_TRUE(zan::cursor_item_help(&s));
  EXPECT_EQ(s.help_id, 9);
  // The same id 9 is now read as a talent, giving 0x1000 + 9. List kind 6 further down gives no
  // help.
  e8(kList + zan::ListObject::kListKind, 3);
  ASSERT_TRUE(zan::cursor_item_help(&s));
  EXPECT_EQ(s.help_id, 0x1009);
  e8(kList + zan::ListObject::kListKind, 6);
  EXPECT_FALSE(zan::cursor_item_help(&s));
  e8(screen(zan::StatusScreen::kRowKind), 15);
  // On row kind 15 the slot's value, 2, is itself the class number, so the entry table's 9 plays
  // no part and the help id is 0x2000 + 2.
  rom_.u16(class_row(2, 0x30), 630);
  ASSERT_TRUE(zan::cursor_item_help(&s));
  EXPECT_EQ(s.help_id, 0x2002);
  EXPECT_EQ(text_of(s.text_glyphs, s.text_glyph_count), 630);
  e8(kList + zan::ListObject::kEntrySlots + 3, 0);
  EXPECT_FALSE(zan::cursor_item_help(&s));
}

TEST_F(UnitSheet, StatusMappings) {
  // Status 11 has two icons, so later ones sit one higher than their number, as with 12 and 13.
  // Status 31 has three, chosen by the sub value, and numbers past 31 have none.
  struct Icon {
    uint32_t s;
    int sub, icon;
  } icons[] = {{0, 0, 0}, {10, 1, 10}, {11, 2, 11}, {11, 0, 12}, {12, 5, 13}, {30, 0, 31},
               {31, 1, 32}, {31, 0, 34}, {31, 2, 33}, {32, 0, -1}, {0xFFFFFFFF, 0, -1}};
  for (const Icon& c : icons) EXPECT_EQ(zan::status_icon_index(c.s, c.sub), c.icon) << c.s << " " << c.sub;
  // A hidden status gives 664 whatever its number. Shown ones start at 329, and the second text of
  // status 11 moves the rest up by one: 12 gives 342. Status 31 with sub value 0 breaks the run
  // with 383.
  struct Text {
    uint32_t s;
    bool shown;
    int sub;
    uint32_t text;
  } texts[] = {{5, false, 0, 664}, {31, false, 2, 664}, {31, true, 2, 362}, {31, true, 0, 383},
               {31, true, 1, 361}, {0, true, 0, 329}, {10, true, 0, 339}, {11, true, 2, 340},
               {11, true, 1, 341}, {12, true, 0, 342}, {30, true, 0, 360}, {32, true, 0, 0}};
  for (const Text& c : texts) EXPECT_EQ(zan::status_text_id(c.s, c.shown, c.sub), c.text) << c.s;
  // The table starts at support kind 3, hence the subtraction.
  EXPECT_EQ(zan::kSupportHelpText[18 - 3], 679);
  EXPECT_EQ(zan::kSupportHelpText[33 - 3], 675);
  EXPECT_EQ(zan::kSupportHelpText[4 - 3], 58);
}

TEST_F(UnitSheet, TalentListing) {
  rom_.u16(talent(1, 0), 120), name(120, "Fire");
  // The first byte is the kind at +2, and the nine after it fill the columns +03 to +0B.
  rom_.bytes_at(talent(1, 2), {7, 0xA1, 0xB2, 0xC3, 4, 5, 6, 7, 8, 9});
  rom_.bytes_at(talent(1, 0x1C), {1, 2, 3, 4, 5, 6, 7, 0xFE});
  testing::internal::CaptureStderr();
  zan::print_talent_list();
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string first =
      "talent   1 kind  7 +03..+0B: A1 B2 C3 04 05 06 07 08 09 +1C..+23: 01 02 03 04 05 06 07 FE  Fire\n";
  const std::string second =
      "talent   2 kind  0 +03..+0B: 00 00 00 00 00 00 00 00 00 +1C..+23: 00 00 00 00 00 00 00 00  (bitmap)\n";
  EXPECT_EQ(out.substr(0, first.size()), first);
  EXPECT_EQ(out.substr(first.size(), second.size()), second);
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 126u);
  EXPECT_NE(out.find("talent 126 kind  0"), std::string::npos);
}

uint64_t fnv(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  // Each step can be undone for a given byte, so changing a single byte always changes the result,
  // and order counts too.
  for (size_t k = 0; k < n; ++k) h = (h ^ p[k]) * 1099511628211ull;
  return h;
}

TEST_F(UnitSheet, EquipPreviewDecodesACopy) {
  const uint32_t a = roster(2);
  // Hashes the whole 256 KB of EWRAM, so a preview that writes the trial equipment to live memory
  // is noticed wherever it writes.
  const uint64_t before = fnv(ew(0x02000000), 0x40000);
  zan::UnitSheet s;
  ASSERT_TRUE(zan::equip_preview_sheet(a, 6, 0, &s));  // kind 2 in slot 0
  EXPECT_EQ(s.equip_id[0], 6);
  EXPECT_EQ(s.equip_id[1], 0);    // the other kind-2 weapon goes
  EXPECT_EQ(s.equip_id[2], 201);  // armour stays
  EXPECT_EQ(s.equip_id[3], 8);
  // 40 from the record, 1 from item 6 and 5 from the unique armour make 46; the 2 from item 5 has
  // gone with it.
  EXPECT_EQ(s.atk_melee, 46 + 30);  // only the natural-attack weapon
  EXPECT_EQ(fnv(ew(0x02000000), 0x40000), before);
  EXPECT_EQ(decode(a).equip_id[1], 6);
  // An item id of 200 is past the plain items, and slot 4 is past the four slots 0 to 3.
  EXPECT_FALSE(zan::equip_preview_sheet(a, 200, 0, &s));
  EXPECT_FALSE(zan::equip_preview_sheet(a, 6, 4, &s));
  EXPECT_FALSE(zan::equip_preview_sheet(a, 9, 0, &s));  // kind 0

  // A decode on another thread meanwhile sees live memory.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, seen{0};
  std::thread other([&] {
    while (!stop.load()) {
      zan::UnitSheet live;
      zan::blank_unit_sheet(&live);
      zan::decode_unit_record(a, &live);
      // Live memory holds 5 and 6 in these slots while the preview has 6 and 0, so a preview
      // leaking into this thread's reads is counted.
      if (live.equip_id[0] != 5 || live.equip_id[1] != 6) wrong.fetch_add(1);
      seen.fetch_add(1);
    }
  });
  // At least 200 previews, and on until the other thread has decoded 20 times; a thread that
  // starts late could otherwise miss the previews entirely.
  for (int k = 0; k < 200 || seen.load() < 20; ++k) {
    ASSERT_TRUE(zan::equip_preview_sheet(a, 6, 0, &s));
    EXPECT_EQ(s.equip_id[1], 0);
  }
  // The flag goes up before the join, which would otherwise wait for ever. After the join the
  // count is final.
  stop.store(true);
  other.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
