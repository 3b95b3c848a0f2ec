// A scripted game for the unit sheet's steps: synthetic EWRAM with the
// battle roster's records, and every reader of the sheet's input table
// answering from a script the test sets frame by frame. Units decode from
// their EWRAM record (valid while the maximum HP is not 0) plus whatever
// the script adds for them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "zan/data/hp_track.h"
#include "zan/data/sheet_inputs.h"
#include "zan/data/sheet_probe.h"
#include "zan/data/sheet_state.h"
#include "zan/release.h"

namespace sheet_test {

// Runs the sheet's steps without a console: a test writes unit records and flags into one global
// script, and the reader table built here answers from it. The lambdas look at the script when
// they are called, so a change between two steps takes effect without installing the table again.
// Addresses stay guest addresses throughout; the script's writers and the decoder subtract the
// EWRAM base to index the byte vector. The fixture renews the script before the table goes in, and
// a unit stays invalid until the test gives it a maximum HP.
constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kEntries = 0x02030000;  // battle entries of 208 bytes, slot k at kEntries + 208 k

// Roster records are 104 bytes apart, half the stride of the battle entries, so slot 2 is 208
// bytes into the roster while its entry is at 0x020301A0.
inline uint32_t unit(int slot) { return zan::rel::kUnitBattleRoster + 104 * static_cast<uint32_t>(slot); }
inline uint32_t entry(int slot) { return kEntries + 208 * static_cast<uint32_t>(slot); }

struct Script {
  std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000, 0);
  bool has_ewram = true;
  uint64_t epoch = 0;
  bool excursion = false, battle_view = true, status_view = false, unit_box = false, strike = false;
  uint32_t acting = 0, acting_entry = 0, acting_target = 0, action = 0, action_target = 0;
  std::vector<zan::TargetNumber> numbers;
  bool cursor_shown = false, in_action = false, ai = false, prep = false, in_battle = false, pending = false;
  uint32_t status_recent = 0, cursor_unit = 0;
  bool aux = false;
  bool has_cell = false;
  int cell_x = 0, cell_y = 0;
  bool command5 = false, command11 = false;
  uint32_t move_counter = 0, move_table = 0, move_id = 0;
  uint32_t navi_counter = 0, navi_table = 0, navi_id = 0;
  int navi_kind = -1;
  uint32_t presses = 0;
  int chance = -1;
  bool rom = true;
  std::map<uint32_t, zan::UnitSheet> extra;  // fields a decode adds (by record)
  int64_t now_ns = 0;

  // The checked at() throws for an address outside EWRAM; one below the base wraps to a huge index
  // and throws too. The wider writers go through here byte by byte, low byte first, so they need
  // no alignment.
  void u8(uint32_t a, uint32_t v) { ewram.at(a - kEwramBase) = static_cast<uint8_t>(v); }
  void u16(uint32_t a, uint32_t v) {
    u8(a, v);
    u8(a + 1, v >> 8);
  }
  void u32(uint32_t a, uint32_t v) {
    u16(a, v);
    u16(a + 2, v >> 16);
  }
  // A maximum of 0 makes the slot's unit undecodable, whatever its current HP. The decoder reads
  // these same two halfwords back.
  void hp(int slot, int hp, int max) {
    u16(unit(slot) + 0x40, static_cast<uint32_t>(hp));
    u16(unit(slot) + 0x42, static_cast<uint32_t>(max));
  }
  // Battle entries whose first word is their slot's unit.
  void entries() {
    // The count of 16 must agree with the slot limit in battle_entry_for_unit, or a unit and its
    // entry would no longer lead to each other.
    for (int k = 0; k < 16; ++k) u32(entry(k), unit(k));
  }
};

inline Script g_script;

inline zan::SheetInputs scripted_inputs() {
  zan::SheetInputs in{};
  Script& s = g_script;
  in.ewram = [](uint32_t* size) -> uint8_t* {
    if (!g_script.has_ewram) return nullptr;
    if (size) *size = 0x40000;
    return g_script.ewram.data();
  };
  in.state_epoch = [] { return g_script.epoch; };
  in.excursion = [] { return g_script.excursion; };
  in.battle_view = [] { return g_script.battle_view; };
  in.status_view = [] { return g_script.status_view; };
  in.unit_box = [] { return g_script.unit_box; };
  in.strike_camera = [] { return g_script.strike; };
  in.acting_unit_record = [] { return g_script.acting; };
  in.acting_unit_entry = [] { return g_script.acting_entry; };
  in.acting_target_record = [] { return g_script.acting_target; };
  in.action_record = [] { return g_script.action; };
  in.action_target_unit = [] { return g_script.action_target; };
  // Returns how many numbers were copied, not how many the script holds: three scripted numbers
  // with max 2 give 2.
  in.action_target_numbers = [](zan::TargetNumber* out, int max) {
    int n = 0;
    for (const zan::TargetNumber& t : g_script.numbers)
      if (n < max) out[n++] = t;
    return n;
  };
  // Worked out from the address alone, without reading EWRAM. An offset of 208 is slot 2, while
  // 100 is inside a record and 1664 is slot 16, so both give 0. The first test keeps the unsigned
  // subtraction from wrapping.
  in.battle_entry_for_unit = [](uint32_t u) -> uint32_t {
    if (u < zan::rel::kUnitBattleRoster) return 0;
    const uint32_t d = u - zan::rel::kUnitBattleRoster;
    return d % 104 == 0 && d / 104 < 16 ? entry(static_cast<int>(d / 104)) : 0;
  };
  in.map_cursor_shown = [] { return g_script.cursor_shown; };
  in.acting_unit_in_action = [] { return g_script.in_action; };
  in.ai_acting = [] { return g_script.ai; };
  in.battle_prep = [] { return g_script.prep; };
  in.in_battle = [] { return g_script.in_battle; };
  in.action_pending = [] { return g_script.pending; };
  in.status_unit_recent = [] { return g_script.status_recent; };
  in.cursor_unit_record = [] { return g_script.cursor_unit; };
  in.cursor_aux_flag = [] { return g_script.aux; };
  // Without a cell the outputs keep what the caller had in them.
  in.cursor_tile = [](int* x, int* y) {
    if (!g_script.has_cell) return false;
    *x = g_script.cell_x;
    *y = g_script.cell_y;
    return true;
  };
  in.command_state_5_shown = [] { return g_script.command5; };
  in.command_state_11_shown = [] { return g_script.command11; };
  in.move_navi_text = [](uint32_t* table, uint32_t* id) {
    *table = g_script.move_table;
    *id = g_script.move_id;
    return g_script.move_counter;
  };
  in.navi_text = [](uint32_t* table, uint32_t* id, int* kind) {
    *table = g_script.navi_table;
    *id = g_script.navi_id;
    if (kind) *kind = g_script.navi_kind;
    return g_script.navi_counter;
  };
  in.input_press_count = [] { return g_script.presses; };
  // Raises the same count that input_press_count reports, so a press counted by one step is seen
  // by the next.
  in.count_input_press = [] { ++g_script.presses; };
  in.action_chance = [](uint32_t) { return g_script.chance; };
  // The image is a single zero byte, enough to tell a present cartridge from an absent one but not
  // to read tables from.
  in.rom = [](uint32_t* size) -> const uint8_t* {
    static const uint8_t byte = 0;
    if (size) *size = 1;
    return g_script.rom ? &byte : nullptr;
  };
  // The script's extra fields are copied first and the record's own values written over them, so
  // extra cannot change the address, HP, maximum HP, side or validity. Bytes 0x2C, 0x01 at 0x40
  // give 300 HP. A record that would run past the end of EWRAM is refused before the sheet is
  // touched.
  in.decode = [](uint32_t record, zan::UnitSheet* sheet) {
    if (record < kEwramBase || record + 104 > kEwramBase + 0x40000) return false;
    const uint8_t* r = g_script.ewram.data() + (record - kEwramBase);
    auto it = g_script.extra.find(record);
    if (it != g_script.extra.end()) *sheet = it->second;
    sheet->record_addr = record;
    sheet->hp = r[0x40] | r[0x41] << 8;
    sheet->hp_max = r[0x42] | r[0x43] << 8;
    sheet->side = (r[0x5D] >> 7) & 1;
    sheet->valid = sheet->hp_max > 0;
    return sheet->valid != 0;
  };
  in.monotonic_ns = [] { return g_script.now_ns; };
  (void)s;
  return in;
}

// Installs the script for one test and puts the game's readers back after.
class SheetTest : public ::testing::Test {
 protected:
  // The fresh script comes first because entries() writes into its EWRAM. That assignment also
  // replaces the buffer, so an EWRAM pointer kept from an earlier test is no longer valid.
  void SetUp() override {
    g_script = Script{};
    g_script.entries();
    zan::g_sheet_inputs = scripted_inputs();
    zan::hp_track_reset_for_tests();
    zan::unit_sheet_reset_for_tests();
    zan::sheet_probe_reset_for_tests();
  }
  void TearDown() override { zan::g_sheet_inputs = zan::sheet_inputs_live(); }
};

}  // namespace sheet_test
