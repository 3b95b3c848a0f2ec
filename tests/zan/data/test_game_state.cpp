// Game-state readers on a synthetic battle laid out at the release's own
// addresses: the battle table, acting entry, task list, action block and
// target pairs, with the span and boundary tests that guard them.
#include "zan/data/game_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../capture/scene_fixture.h"
#include "zan/release.h"

namespace {

using scene_test::set16;
namespace rel = zan::rel;

// Sits well inside EWRAM, so all 26 entries fit: 26 * 208 = 5408 bytes, ending at 0x02031520.
constexpr uint32_t kTable = 0x02030000;
constexpr uint32_t kEntry(int k) { return kTable + 208u * k; }
// Unit records are 104 bytes apart. An entry refers to its unit by this address, so readers return
// either an entry address or a record address, and the tests keep the two apart.
constexpr uint32_t kUnit(int k) { return 0x02001420 + 104u * k; }

// Builds battle state by writing straight into the bus's memory arrays. The helpers take console
// addresses and check no range, so a test must pass only addresses that lie in the matching
// memory.
class GameState : public scene_test::SceneFixture {
 protected:
  uint8_t* ew(uint32_t a) { return &bus_->ewram[a - 0x02000000]; }
  uint8_t* iw(uint32_t a) { return &bus_->iwram[a - 0x03000000]; }
  // Stores the low byte first, as the console does, whatever the byte order of the host.
  void w32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
  }
  void e32(uint32_t a, uint32_t v) { w32(ew(a), v); }
  void i32(uint32_t a, uint32_t v) { w32(iw(a), v); }

  // Entry k on cell (x, y), present, for unit record k.
  void place(int k, int x, int y, bool present = true) {
    // The first word of an entry links it to its unit record, and byte 0x0B marks it present.
    e32(kEntry(k), kUnit(k));
    ew(kEntry(k))[0x0B] = present ? 1 : 0;
    // Positions are in pixels with 32 to a cell, and the 16 puts the unit at the cell's centre.
    // Cell (5, 10) becomes (176, 336), which divides back to 5 and 10.
    set16(ew(kEntry(k)), 0x10, static_cast<uint16_t>(32 * x + 16));
    set16(ew(kEntry(k)), 0x14, static_cast<uint16_t>(32 * y + 16));
  }
  // A battle under way: table, three units, unit 0 acting and in action.
  void battle() {
    e32(rel::kStateBattleTablePointer, kTable);
    place(0, 2, 3);
    place(1, 5, 10);
    place(2, 7, 1);
    e32(rel::kStateActingEntryPointer, kEntry(0));
    *ew(rel::kStateActionRunning) = 1;
    *ew(rel::kStatePrepByte) = 1;
  }
  // Task slot k with a routine, parameter, map position and screen position.
  void task(int k, uint32_t routine, uint32_t param, int16_t px, int16_t py, int16_t sx, int16_t sy) {
    // A slot takes 32 bytes. Signed positions are stored as their 16-bit patterns, so -12 goes in
    // as 0xFFF4 and the reader has to sign-extend it.
    const uint32_t t = rel::kStateTaskList + 32u * k;
    i32(t, routine);
    i32(t + 4, param);
    set16(iw(t), 0x08, static_cast<uint16_t>(px));
    set16(iw(t), 0x0C, static_cast<uint16_t>(py));
    set16(iw(t), 0x1C, static_cast<uint16_t>(sx));
    set16(iw(t), 0x1E, static_cast<uint16_t>(sy));
  }
  // The action block: actor and targets.
  void targets(uint32_t actor, std::vector<uint32_t> list, uint32_t count) {
    // The count is passed apart from the list so that a test can claim a number of targets that
    // differs from what is written.
    e32(rel::kStateActionBlock + 4, actor);
    e32(rel::kStateActionBlock + 0x20, count);
    for (size_t k = 0; k < list.size(); ++k) e32(rel::kStateActionBlock + 0x28 + 4 * k, list[k]);
  }
};

TEST_F(GameState, NothingWithoutConsoleOrCapture) {
  battle();
  task(0, rel::kStateCursorRoutine, kEntry(0), 64, 64, 10, 20);
  *iw(rel::kStateModeByte) = 1;
  // Everything above would let the readers succeed, so the missing bus alone must account for the
  // failures. The odd starting values of the outputs show that a failed call leaves them
  // untouched.
  set_current_bus(nullptr);
  int x = -5, y = -6;
  uint32_t out[2] = {77, 77};
  zan::TargetNumber numbers[1];
  numbers[0].number = 55;
  EXPECT_FALSE(zan::map_cursor_shown());
  EXPECT_FALSE(zan::in_battle());
  EXPECT_FALSE(zan::battle_prep());
  EXPECT_FALSE(zan::acting_unit_in_action());
  EXPECT_FALSE(zan::cursor_tile(&x, &y));
  EXPECT_FALSE(zan::cursor_screen_pos(&x, &y));
  EXPECT_FALSE(zan::entry_screen_pos(kEntry(0), &x, &y));
  EXPECT_EQ(zan::acting_unit_entry(), 0u);
  EXPECT_EQ(zan::acting_unit_record(), 0u);
  EXPECT_EQ(zan::battle_entry_for_unit(kUnit(0)), 0u);
  EXPECT_EQ(zan::cursor_unit_record(), 0u);
  EXPECT_EQ(zan::acting_target_record(), 0u);
  EXPECT_EQ(zan::action_targets(out, 2), 0);
  EXPECT_EQ(zan::action_target_numbers(numbers, 1), 0);
  EXPECT_FALSE(zan::objy_rule_applies(5));
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, -6);
  EXPECT_EQ(out[0], 77u);
  EXPECT_EQ(numbers[0].number, 55u);
}

TEST_F(GameState, TableMustEndInsideEwram) {
  struct Case {
    uint32_t table;
    // The table spans 26 * 208 = 0x1520 bytes, so 0x0203EAE0 ends exactly at 0x02040000 and one
    // byte more is too far. For 0xFFFFFF00 the end wraps round to 0x1420, which a plain check of
    // the end address would let through.
    bool accepted;
  } cases[] = {{0x0203EAE0, true}, {0x0203EAE1, false}, {0x01FFFF00, false}, {0xFFFFFF00, false}};
  for (const Case& c : cases) {
    std::memset(bus_->ewram, 0, sizeof bus_->ewram);
    e32(rel::kStateBattleTablePointer, c.table);
    // Entry 1 itself still fits in EWRAM for the table at 0x0203EAE1, so the refusal there must
    // come from the span of the whole table.
    const uint32_t entry = c.table + 208;
    // Keeps the write inside the host array: the highest table allowed here puts the word just
    // below 0x0203FFD4.
    if (c.table >= 0x02000000 && c.table < 0x0203FF00) e32(entry, kUnit(1));
    e32(rel::kStateActingEntryPointer, entry);
    EXPECT_EQ(zan::acting_unit_entry(), c.accepted ? entry : 0u) << std::hex << c.table;
    EXPECT_EQ(zan::acting_unit_record(), c.accepted ? kUnit(1) : 0u) << std::hex << c.table;
  }
}

TEST_F(GameState, ActingEntryOffABoundary) {
  battle();
  // Only the block's actor is off a boundary here, which must not disturb the acting entry. Once
  // the acting pointer moves to the same address below, block and blow pair both match it, so only
  // the boundary check can keep unit 1 from being reported as the target.
  targets(kEntry(0) + 4, {kEntry(1)}, 1);
  EXPECT_EQ(zan::acting_unit_entry(), kEntry(0));
  EXPECT_EQ(zan::acting_unit_record(), kUnit(0));
  EXPECT_TRUE(zan::acting_unit_in_action());
  e32(rel::kStateActingEntryPointer, kEntry(0) + 4);
  e32(rel::kStateBlowPair, kEntry(0) + 4);
  e32(rel::kStateBlowPair + 4, kEntry(1));
  EXPECT_EQ(zan::acting_unit_entry(), 0u);
  EXPECT_EQ(zan::acting_unit_record(), 0u);
  EXPECT_EQ(zan::acting_target_record(), 0u);
  EXPECT_FALSE(zan::acting_unit_in_action());
  // One past the last entry is off the table too.
  e32(rel::kStateActingEntryPointer, kEntry(26));
  EXPECT_EQ(zan::acting_unit_entry(), 0u);
}

TEST_F(GameState, InActionNeedsEveryCondition) {
  battle();
  EXPECT_TRUE(zan::acting_unit_in_action());
  *ew(rel::kStateAiByte) = 0x80;
  EXPECT_TRUE(zan::ai_acting());
  EXPECT_FALSE(zan::acting_unit_in_action());
  *ew(rel::kStateAiByte) = 0x7F;
  *ew(rel::kStatePrepByte) = 0;
  // A prep byte of 0 reads as battle preparation, which is why battle() stores 1.
  EXPECT_TRUE(zan::battle_prep());
  EXPECT_FALSE(zan::acting_unit_in_action());
  *ew(rel::kStatePrepByte) = 2;
  *ew(rel::kStateActionRunning) = 0;
  EXPECT_FALSE(zan::acting_unit_in_action());
  *ew(rel::kStateActionRunning) = 9;
  // The entry stays on its boundary, but 0x0203FFA0 + 104 = 0x02040008, 8 bytes past the end.
  e32(kEntry(0), 0x0203FFA0);  // record would run past EWRAM
  EXPECT_FALSE(zan::acting_unit_in_action());
}

TEST_F(GameState, ActionTargets) {
  battle();
  // battle() places only entries 0 to 2, yet all five are expected back.
  const std::vector<uint32_t> five = {kEntry(1), kEntry(2), kEntry(3), kEntry(4), kEntry(5)};
  struct Case {
    uint32_t actor, count;
    int max, result;
  } cases[] = {{kEntry(0), 0, 8, 0}, {kEntry(0), 9, 8, 0}, {kEntry(0), 5, 0, 0},
               {kEntry(0), 5, 3, 3}, {kEntry(0), 5, 8, 5}, {kEntry(1), 5, 8, 0}, {0, 5, 8, 0}};
  // Counts of 0 and 9 give nothing, max caps the result, and an actor other than the acting entry
  // gives nothing. Slots past the result must keep their 1.
  for (const Case& c : cases) {
    targets(c.actor, five, c.count);
    uint32_t out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(zan::action_targets(out, c.max), c.result) << c.count << " " << c.max;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[k], k < c.result ? five[k] : 1u) << k;
  }
}

TEST_F(GameState, TargetNumbers) {
  battle();
  targets(kEntry(0), {kEntry(1)}, 1);
  // Just long enough to hold the table's 127 rows of 64 bytes. The bus only borrows this buffer.
  std::vector<uint8_t> rom(rel::kTalentTable - 0x08000000 + 127 * 64);
  bus_->rom = rom.data();
  bus_->rom_size = rom.size();
  const uint32_t row = rel::kTalentTable + 64 * 5;
  e32(rel::kStateActionBlock, row);
  // Each result breaks at most one rule: 10000 and 0 lie outside the accepted 1 to 9999, flags
  // 0x00 lack bit 7, and kEntry(1) + 8 is off a boundary. Results 0 and 5 are the ones that can be
  // shown.
  struct Result {
    uint32_t entry;
    uint8_t flags;
    uint32_t number;
  } results[] = {{kEntry(1), 0x80, 42}, {kEntry(2), 0x80, 10000}, {kEntry(2), 0x80, 0},
                 {kEntry(1), 0x00, 7},  {kEntry(1) + 8, 0x80, 9}, {kEntry(2), 0x80, 9999}};
  e32(rel::kStateActionBlock + 0x140, 6);
  for (int k = 0; k < 6; ++k) {
    // Results are 16 bytes each and follow the count word: entry at 0, flags at 4, number at 8.
    const uint32_t r = rel::kStateActionBlock + 0x144 + 16 * k;
    e32(r, results[k].entry);
    *ew(r + 4) = results[k].flags;
    e32(r + 8, results[k].number);
  }
  struct Case {
    uint8_t kind_byte;
    bool second;
    bool shown[6];
  } cases[] = {{0x31, false, {true, false, false, false, false, true}},
               {0x22, true, {true, false, false, false, false, true}},
               {0x13, false, {false, false, false, false, false, false}}};
  for (const Case& c : cases) {
    rom[row - 0x08000000 + 0x1E] = c.kind_byte;
    zan::TargetNumber out[8];
    ASSERT_EQ(zan::action_target_numbers(out, 8), 6);
    for (int k = 0; k < 6; ++k) {
      // A result with a bad entry is cleared but keeps its place, so the count stays 6 and later
      // results keep their index.
      const bool off = k == 4;
      EXPECT_EQ(out[k].shown, c.shown[k]) << int(c.kind_byte) << " " << k;
      EXPECT_EQ(out[k].entry, off ? 0u : results[k].entry) << k;
      EXPECT_EQ(out[k].number, off ? 0u : results[k].number) << k;
      EXPECT_EQ(out[k].second_mode, !off && c.second) << k;
    }
  }
  // A row off the table's 64-byte grid has kind 0: nothing shown.
  rom[row - 0x08000000 + 0x1E] = 0x01;
  e32(rel::kStateActionBlock, row + 2);
  zan::TargetNumber two[2];
  ASSERT_EQ(zan::action_target_numbers(two, 2), 2);
  EXPECT_FALSE(two[0].shown);
  // The number is still filled in when it is not shown, so callers must test the shown flag first.
  EXPECT_EQ(two[0].number, 42u);
  // Result counts outside 1..8 give nothing.
  e32(rel::kStateActionBlock + 0x140, 9);
  EXPECT_EQ(zan::action_target_numbers(two, 2), 0);
  // The vector dies with the test body, before the fixture is torn down, and the bus must not keep
  // pointing at it.
  bus_->rom = nullptr;
  bus_->rom_size = 0;
}

TEST_F(GameState, ActingTargetFromPairsThenTargets) {
  battle();
  place(3, 6, 6);
  // The block names unit 3, which neither pair ever does, so the returned record tells which
  // source answered.
  targets(kEntry(0), {kEntry(3)}, 1);
  // The blow pair names cell (5, 10) where unit 1 stands.
  e32(rel::kStateBlowPair, kEntry(0));
  // A packed cell holds x in the low byte and y in the next: 0x0A05 is x 5, y 10.
  e32(rel::kStateBlowPair + 4, 0x00000A05);
  EXPECT_EQ(zan::acting_target_record(), kUnit(1));
  // Bits 16-23 of a packed cell are ignored.
  e32(rel::kStateBlowPair + 4, 0x00AB0A05);
  EXPECT_EQ(zan::acting_target_record(), kUnit(1));
  // Bit 14 set: not a cell; the pick pair names entry 2.
  e32(rel::kStateBlowPair + 4, 0x00004005);
  e32(rel::kStatePickPair, kEntry(0));
  e32(rel::kStatePickPair + 4, kEntry(2));
  EXPECT_EQ(zan::acting_target_record(), kUnit(2));
  // A pair aimed at its own actor is skipped: the action block's target.
  e32(rel::kStatePickPair + 4, kEntry(0));
  EXPECT_EQ(zan::acting_target_record(), kUnit(3));
  // The actor's own cell is excluded from the cell search.
  e32(rel::kStateBlowPair + 4, 0x00000302);
  EXPECT_EQ(zan::acting_target_record(), kUnit(3));
  // A pair of another actor is ignored; the block aimed at the actor gives 0.
  e32(rel::kStateBlowPair, kEntry(1));
  // The pick pair still aims at its own actor, so no source is left.
  targets(kEntry(0), {kEntry(0)}, 1);
  EXPECT_EQ(zan::acting_target_record(), 0u);
}

TEST_F(GameState, CursorTasks) {
  int x = -1, y = -1;
  EXPECT_FALSE(zan::cursor_tile(&x, &y));
  // Slot 3 comes before slot 7, so it is the cursor that counts. Its map x of 133 gives cell 4,
  // and the screen position is read separately and may be negative.
  task(3, rel::kStateCursorRoutine, 0, 32 * 4 + 5, 32 * 9, -12, 150);
  task(7, rel::kStateCursorRoutine, 0, 32 * 1, 32 * 1, 1, 1);
  // This slot is found by its parameter, not its routine.
  task(5, 0x08001235, kEntry(2), 0, 0, 88, -4);
  ASSERT_TRUE(zan::cursor_tile(&x, &y));
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 9);
  ASSERT_TRUE(zan::cursor_screen_pos(&x, &y));
  EXPECT_EQ(x, -12);
  EXPECT_EQ(y, 150);
  ASSERT_TRUE(zan::entry_screen_pos(kEntry(2), &x, &y));
  EXPECT_EQ(x, 88);
  EXPECT_EQ(y, -4);
  // Slots 3 and 7 hold parameter 0, so entry 0 has to be refused outright rather than looked up.
  EXPECT_FALSE(zan::entry_screen_pos(0, &x, &y));
  EXPECT_FALSE(zan::entry_screen_pos(kEntry(9), &x, &y));
  // A negative position on the first cursor ends the search.
  task(3, rel::kStateCursorRoutine, 0, -3, 32 * 9, 20, 30);
  x = y = 99;
  // Slot 7 still holds a valid cursor, but it must not be used as a fallback.
  EXPECT_FALSE(zan::cursor_tile(&x, &y));
  EXPECT_EQ(x, 99);
  ASSERT_TRUE(zan::cursor_screen_pos(&x, &y));
  EXPECT_EQ(x, 20);
}

TEST_F(GameState, CursorUnitAndCommandStates) {
  battle();
  // Pixel (163, 350) is not the unit's own (176, 336) but falls in the same cell, (5, 10), and
  // cells are what is compared.
  task(0, rel::kStateCursorRoutine, 0, 32 * 5 + 3, 32 * 10 + 30, 0, 0);
  EXPECT_EQ(zan::cursor_unit_record(), 0u);  // cursor not up
  *iw(rel::kStateModeByte) = 1;
  EXPECT_TRUE(zan::map_cursor_shown());
  EXPECT_EQ(zan::cursor_unit_record(), kUnit(1));
  EXPECT_EQ(zan::battle_entry_for_unit(kUnit(1)), kEntry(1));
  EXPECT_EQ(zan::battle_entry_for_unit(0), 0u);
  *ew(rel::kStateCommandByte) = 11;
  EXPECT_TRUE(zan::command_state_11_shown());
  EXPECT_FALSE(zan::command_state_5_shown());
  // The cursor is on unit 1 while unit 0 is acting; moving it to cell (2, 3) makes this true.
  EXPECT_FALSE(zan::command_state_11_on_actor());
  task(0, rel::kStateCursorRoutine, 0, 32 * 2, 32 * 3, 0, 0);
  EXPECT_TRUE(zan::command_state_11_on_actor());
  // An absent unit on the cursor's cell is not found.
  ew(kEntry(0))[0x0B] = 0;
  EXPECT_EQ(zan::cursor_unit_record(), 0u);
  // The action's target position.
  const uint32_t action = 0x02020000;
  e32(rel::kStateActionPointer, action);
  // Pixel (240, 48) is cell (7, 1), where unit 2 stands. The answer is its entry, not its record.
  set16(ew(action), 0x3C, 32 * 7 + 16);
  set16(ew(action), 0x40, 32 * 1 + 16);
  EXPECT_TRUE(zan::action_pending());
  EXPECT_EQ(zan::action_record(), action);
  EXPECT_EQ(zan::action_target_unit(), kEntry(2));
  // The halfword at 0x40 would start exactly at 0x02040000, although the one at 0x3C still fits.
  e32(rel::kStateActionPointer, 0x0203FFC0);  // the record would pass EWRAM's end
  EXPECT_EQ(zan::action_target_unit(), 0u);
}

// The rule's map id is compared with the live console's current map.
TEST_F(GameState, ObjyRule) {
  set16(bus_->ewram, rel::kStateMapId - 0x02000000, 42);
  // The rule packs the map id from bit 22, the first tile from bit 11 and an exclusive end tile in
  // the low bits, so it covers tiles 100 to 119 on map 42.
  const uint32_t rule = 42u << 22 | 100u << 11 | 120u;
  struct Case {
    uint32_t rule, attr2;
    bool applies;
  } cases[] = {{0, 110, false},          {rule, 99, false},     {rule, 120, false},
               {rule, 100, true},        {rule, 119 | 0xF400, true}, {rule ^ (1u << 22), 110, false},
               {rule, 0x400 | 50, false}};
  // Only the low ten bits of attr2 are the tile, so 119 | 0xF400 still counts as 119. Flipping bit
  // 22 makes the rule's map 43, and a rule of 0 never applies.
  for (const Case& c : cases) {
    zan::g_card_objy_rule = c.rule;
    EXPECT_EQ(zan::objy_rule_applies(c.attr2), c.applies) << c.attr2;
  }
  zan::g_card_objy_rule = rule;
  // The rule and tile 110 would match on map 42, so the missing bus alone makes this false.
  set_current_bus(nullptr);
  EXPECT_FALSE(zan::objy_rule_applies(110));
  set_current_bus(bus_.get());
  // The rule is a global and would carry over into later tests.
  zan::g_card_objy_rule = 0;
}

TEST_F(GameState, CaptureThreadReadsTheCapture) {
  battle();
  capture();
  e32(rel::kStateActingEntryPointer, kEntry(2));  // live memory moves on
  EXPECT_EQ(zan::acting_unit_record(), kUnit(2));
  // The same call now answers from the snapshot taken before the pointer moved. The flag outlives
  // the test, so it is cleared again below.
  zan::g_use_capture = true;
  EXPECT_EQ(zan::acting_unit_record(), kUnit(0));
  zan::g_use_capture = false;
}

}  // namespace
