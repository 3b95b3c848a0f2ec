// Game-state readers over the game's battle table, task list, action block
// and target pairs.
#include "zan/data/game_state.h"

#include <algorithm>

#include "console/bus.h"
#include "console/le_bytes.h"
#include "runtime/memory.h"
#include "zan/release.h"
#include "zan/scene/scene_getters.h"

namespace zan {

namespace {

// Answers questions about a running battle by decoding the raw EWRAM and IWRAM bytes that
// scene_ewram and scene_iwram hand out. The public functions fetch a view, answer 0 or false when
// it is null, and pass it to the helpers in the unnamed namespace, which check guest pointers
// before following them. A unit is reached in two steps: a battle entry inside the table, then the
// unit record whose address is the entry's first word. Functions differ in which of the two they
// return, so a result must not be passed on as the other kind.
constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kEwramEnd = 0x02040000;
constexpr uint32_t kIwramBase = 0x03000000;
constexpr uint32_t kTableSpan = kBattleEntryCount * kBattleEntrySize;  // 5408
constexpr uint32_t kActionSpan = 0x44;
constexpr int kTaskCount = 128;
constexpr uint32_t kTaskSize = 32;

// Block offsets.
constexpr uint32_t kBlockActor = 0x004, kBlockTargetCount = 0x020, kBlockTargets = 0x028;
constexpr uint32_t kBlockResultCount = 0x140, kBlockResults = 0x144;

// The sum is made in 64 bits so that an address near the top of the 32-bit range cannot wrap round
// and pass. A block may end exactly at the end of EWRAM: four bytes at 0x0203FFFC pass, five do
// not.
bool usable(uint32_t address, uint32_t n) {
  return address >= kEwramBase && static_cast<uint64_t>(address) + n <= kEwramEnd;
}

// These readers check nothing. The address must be a fixed state address or one that usable or
// valid_entry has accepted, since a lower one would wrap in the subtraction and index far outside
// the buffer.
uint32_t e8(const uint8_t* m, uint32_t a) { return m[a - kEwramBase]; }
uint32_t e16(const uint8_t* m, uint32_t a) { return gba::le16(m + (a - kEwramBase)); }
uint32_t e32(const uint8_t* m, uint32_t a) { return gba::le32(m + (a - kEwramBase)); }
int16_t es16(const uint8_t* m, uint32_t a) { return static_cast<int16_t>(e16(m, a)); }

// Unlike the EWRAM readers, these take an offset from the start of IWRAM, not a guest address.
uint32_t i32(const uint8_t* m, uint32_t offset) { return gba::le32(m + offset); }
int16_t is16(const uint8_t* m, uint32_t offset) { return static_cast<int16_t>(gba::le16(m + offset)); }

// The battle table's address when the whole table lies in EWRAM, else 0.
uint32_t table_of(const uint8_t* m) {
  const uint32_t table = e32(m, rel::kStateBattleTablePointer);
  return usable(table, kTableSpan) ? table : 0;
}

// The pointer must hit the start of an entry: table + 416 is the third one, table + 420 is
// refused. A table of 0, as table_of gives for an unusable pointer, refuses every entry.
bool valid_entry(uint32_t table, uint32_t entry) {
  return table != 0 && entry >= table && entry < table + kTableSpan && (entry - table) % kBattleEntrySize == 0;
}

uint32_t acting_entry_in(const uint8_t* m) {
  const uint32_t table = table_of(m);
  const uint32_t entry = e32(m, rel::kStateActingEntryPointer);
  return valid_entry(table, entry) ? entry : 0;
}

uint32_t acting_record_in(const uint8_t* m) {
  const uint32_t entry = acting_entry_in(m);
  if (entry == 0) return 0;
  // The entry is known to be good, but the pointer inside it is guest data too, so it needs its
  // own check for a whole record.
  const uint32_t unit = e32(m, entry);
  return usable(unit, UnitRecord::kSize) ? unit : 0;
}

// The prep and AI tests are the opposites of battle_prep and ai_acting, so this is false whenever
// either of those holds.
bool in_action_in(const uint8_t* m) {
  return e8(m, rel::kStateActionRunning) != 0 && e8(m, rel::kStatePrepByte) != 0 &&
         (e8(m, rel::kStateAiByte) & 0x80) == 0 && acting_record_in(m) != 0;
}

// The first cursor task's offset in IWRAM, or -1.
int cursor_task(const uint8_t* iw) {
  const uint32_t base = rel::kStateTaskList - kIwramBase;
  for (int k = 0; k < kTaskCount; ++k)
    if (i32(iw, base + k * kTaskSize) == rel::kStateCursorRoutine) return static_cast<int>(base + k * kTaskSize);
  return -1;
}

bool cursor_tile_in(const uint8_t* iw, int* x, int* y) {
  const int task = cursor_task(iw);
  if (task < 0) return false;
  const int16_t px = is16(iw, task + 0x08), py = is16(iw, task + 0x0C);
  // Negative positions are refused before the shift, and the outputs are written only after both
  // checks. A position of 79 gives cell 2.
  if (px < 0 || py < 0) return false;
  *x = px >> 5;
  *y = py >> 5;
  return true;
}

uint32_t cursor_record_in(const uint8_t* m, const uint8_t* iw) {
  if (!in_action_in(m) || iw[rel::kStateModeByte - kIwramBase] != 1) return 0;
  int x = 0, y = 0;
  if (!cursor_tile_in(iw, &x, &y)) return 0;
  const uint32_t table = table_of(m);
  if (table == 0) return 0;
  // The search wants a world position, so the cell becomes its centre: cell 3 gives 112, wherever
  // in the cell the cursor was.
  const uint32_t entry = find_unit_record(m, table, 32 * x + 16, 32 * y + 16, 0, true);
  return entry ? e32(m, entry) : 0;
}

bool command_shown(uint32_t value) {
  const uint8_t* m = scene_ewram();
  const uint8_t* iw = scene_iwram();
  return m && iw && e8(m, rel::kStateCommandByte) == value && in_action_in(m) &&
         iw[rel::kStateModeByte - kIwramBase] == 1;
}

int targets_in(const uint8_t* m, uint32_t* out, int max) {
  const uint32_t actor = e32(m, rel::kStateActionBlock + kBlockActor);
  // The block counts only while its actor is the current acting entry; data belonging to another
  // unit's action yields no targets.
  if (actor == 0 || actor != e32(m, rel::kStateActingEntryPointer)) return 0;
  const uint32_t count = e32(m, rel::kStateActionBlock + kBlockTargetCount);
  // A count outside 1 to 8 rejects the whole list instead of being clamped, so eight slots are
  // enough for a caller that wants everything.
  if (count < 1 || count > 8) return 0;
  const int n = std::min(max, static_cast<int>(count));
  for (int k = 0; k < n; ++k) out[k] = e32(m, rel::kStateActionBlock + kBlockTargets + 4 * k);
  return n;
}

// A pair target below the table packs a cell: x in bits 0-5, y in 8-13;
// bits 6, 7, 14, 15 and 24-31 clear.
bool packed_cell(uint32_t target, int* x, int* y) {
  // Bits 16-23 are neither tested nor used. For example, 0x0503 gives x 3 and y 5.
  if (target & 0xFF00C0C0u) return false;
  *x = static_cast<int>(target & 0x3F);
  *y = static_cast<int>((target >> 8) & 0x3F);
  return true;
}

}  // namespace

bool battle_entry_present(const uint8_t* ewram, uint32_t entry) { return e8(ewram, entry + 0x0B) != 0; }

bool map_cursor_shown() {
  const uint8_t* iw = scene_iwram();
  return iw && iw[rel::kStateModeByte - kIwramBase] == 1;
}

bool cursor_aux_flag() {
  const uint8_t* iw = scene_iwram();
  return iw && iw[rel::kStateCursorAuxByte - kIwramBase] == 1;
}

bool in_battle() {
  const uint8_t* m = scene_ewram();
  return m && e8(m, rel::kStateBattleFlag) == 1;
}

bool battle_prep() {
  const uint8_t* m = scene_ewram();
  return m && e8(m, rel::kStatePrepByte) == 0;
}

bool ai_acting() {
  const uint8_t* m = scene_ewram();
  return m && (e8(m, rel::kStateAiByte) & 0x80) != 0;
}

bool action_pending() {
  const uint8_t* m = scene_ewram();
  return m && e32(m, rel::kStateActionPointer) != 0;
}

// The pointer is returned as read, without a range check; action_target_unit makes that check
// before reading through it.
uint32_t action_record() {
  const uint8_t* m = scene_ewram();
  return m ? e32(m, rel::kStateActionPointer) : 0;
}

uint32_t action_target_unit() {
  const uint8_t* m = scene_ewram();
  if (!m) return 0;
  const uint32_t action = e32(m, rel::kStateActionPointer);
  if (!usable(action, kActionSpan)) return 0;
  const uint32_t table = table_of(m);
  if (table == 0) return 0;
  // Both coordinates are passed on as stored, with no conversion from cells. The result is a
  // battle entry, not a unit record.
  return find_unit_record(m, table, es16(m, action + 0x3C), es16(m, action + 0x40), 0, true);
}

uint32_t acting_unit_entry() {
  const uint8_t* m = scene_ewram();
  return m ? acting_entry_in(m) : 0;
}

uint32_t acting_unit_record() {
  const uint8_t* m = scene_ewram();
  return m ? acting_record_in(m) : 0;
}

bool acting_unit_in_action() {
  const uint8_t* m = scene_ewram();
  return m && in_action_in(m);
}

bool cursor_tile(int* x, int* y) {
  const uint8_t* iw = scene_iwram();
  return iw && cursor_tile_in(iw, x, y);
}

// Uses the same task as cursor_tile_in but other fields, and lets negative positions through.
bool cursor_screen_pos(int* x, int* y) {
  const uint8_t* iw = scene_iwram();
  if (!iw) return false;
  const int task = cursor_task(iw);
  if (task < 0) return false;
  *x = is16(iw, task + 0x1C);
  *y = is16(iw, task + 0x1E);
  return true;
}

bool entry_screen_pos(uint32_t entry, int* x, int* y) {
  const uint8_t* iw = scene_iwram();
  // Entry 0 is refused because it would match any task whose word at +4 is zero.
  if (!iw || entry == 0) return false;
  const uint32_t base = rel::kStateTaskList - kIwramBase;
  for (int k = 0; k < kTaskCount; ++k) {
    const uint32_t task = base + k * kTaskSize;
    if (i32(iw, task + 4) != entry) continue;
    *x = is16(iw, task + 0x1C);
    *y = is16(iw, task + 0x1E);
    return true;
  }
  return false;
}

uint32_t battle_entry_for_unit(uint32_t unit) {
  const uint8_t* m = scene_ewram();
  // Unit 0 is refused because it would match an entry whose first word is zero.
  if (!m || unit == 0) return 0;
  const uint32_t table = table_of(m);
  if (table == 0) return 0;
  for (uint32_t k = 0; k < kBattleEntryCount; ++k)
    if (e32(m, table + k * kBattleEntrySize) == unit) return table + k * kBattleEntrySize;
  return 0;
}

uint32_t cursor_unit_record() {
  const uint8_t* m = scene_ewram();
  const uint8_t* iw = scene_iwram();
  return m && iw ? cursor_record_in(m, iw) : 0;
}

bool command_state_11_shown() { return command_shown(11); }
bool command_state_5_shown() { return command_shown(5); }

bool command_state_11_on_actor() {
  if (!command_state_11_shown()) return false;
  const uint8_t* m = scene_ewram();
  const uint8_t* iw = scene_iwram();
  // The check above has already required a non-zero acting record, so an empty cell under the
  // cursor, which gives 0, does not count as a match.
  return m && iw && cursor_record_in(m, iw) == acting_record_in(m);
}

int action_targets(uint32_t* out, int max) {
  const uint8_t* m = scene_ewram();
  return m ? targets_in(m, out, max) : 0;
}

uint32_t acting_target_record() {
  const uint8_t* m = scene_ewram();
  if (!m) return 0;
  const uint32_t table = table_of(m);
  const uint32_t acting = e32(m, rel::kStateActingEntryPointer);
  if (!valid_entry(table, acting)) return 0;
  // Each pair holds the acting entry, then its target. The first pair that leads to a unit wins,
  // and the action block is consulted only when neither does.
  for (const uint32_t pair : {rel::kStateBlowPair, rel::kStatePickPair}) {
    const uint32_t target = e32(m, pair + 4);
    if (e32(m, pair) != acting || target == acting) continue;
    int x = 0, y = 0;
    // A value below the table cannot be an entry address, so it is tried as a packed cell. The
    // acting unit is skipped in the search, so it cannot be found as its own target.
    if (target < table && packed_cell(target, &x, &y)) {
      const uint32_t entry = find_unit_record(m, table, 32 * x + 16, 32 * y + 16, acting, false);
      if (entry) return e32(m, entry);
    } else if (target >= table && valid_entry(table, target)) {
      const uint32_t unit = e32(m, target);
      if (usable(unit, UnitRecord::kSize)) return unit;
    }
  }
  uint32_t target = 0;
  if (targets_in(m, &target, 1) != 1 || target == acting || !usable(target, 4)) return 0;
  const uint32_t unit = e32(m, target);
  return usable(unit, UnitRecord::kSize) ? unit : 0;
}

int action_target_numbers(TargetNumber* out, int max) {
  const uint8_t* m = scene_ewram();
  if (!m || max < 1) return 0;
  uint32_t scratch[8];
  // Used only as a gate: the block must belong to the acting unit. The number of records comes
  // from the separate result count below.
  if (targets_in(m, scratch, 8) == 0) return 0;
  const uint32_t row = e32(m, rel::kStateActionBlock);
  uint32_t kind = 0;
  // The talent row lives on the cartridge: read the live console's image.
  const gba::GbaBus* bus = current_bus();
  const uint32_t offset = row - rel::kTalentTable;
  // A row below the table wraps to a huge offset and fails the first test. The largest offset that
  // passes is 8064, row 126. When any test fails, kind stays 0 and no record is marked as shown.
  if (offset <= 0x1FBF && offset % 64 == 0 && bus && bus->rom) {
    const uint64_t at = static_cast<uint64_t>(rel::kTalentTable - 0x08000000u) + offset + 0x1E;
    if (at < bus->rom_size) kind = bus->rom[at] & 0x0F;
  }
  const uint32_t count = e32(m, rel::kStateActionBlock + kBlockResultCount);
  if (count < 1 || count > 8) return 0;
  const int n = std::min(static_cast<int>(count), max);
  const uint32_t table_word = e32(m, rel::kStateBattleTablePointer);
  const uint32_t table = table_of(m);
  for (int k = 0; k < n; ++k) {
    TargetNumber record{};
    if (table_word > 0x01FFFFFF) {
      const uint32_t result = rel::kStateActionBlock + kBlockResults + 16 * k;
      const uint32_t entry = e32(m, result);
      if (valid_entry(table, entry)) {
        record.entry = entry;
        record.number = e32(m, result + 8);
        record.second_mode = kind == 2;
        record.shown = (kind == 1 || kind == 2) && record.number >= 1 && record.number <= 9999 &&
                       (e8(m, result + 4) & 0x80) != 0;
      }
    }
    // Written even when the entry was rejected, so out[k] always belongs to result k; a rejected
    // one is all zero.
    out[k] = record;
  }
  return n;
}

bool objy_rule_applies(uint32_t attr2) {
  // The rule is loaded once, so the tile range and the map id come from the same published value.
  const uint32_t rule = g_card_objy_rule.load(std::memory_order_relaxed);
  if (rule == 0) return false;
  const uint32_t tile = attr2 & 0x3FF;
  // The end is exclusive, which is why it needs 11 bits: covering tile 1023 takes an end of 1024.
  if (tile < ((rule >> 11) & 0x7FF) || tile >= (rule & 0x7FF)) return false;
  gba::GbaBus* bus = current_bus();
  if (!bus) return false;
  return bus->read16(rel::kStateMapId) == (rule >> 22);
}

}  // namespace zan
