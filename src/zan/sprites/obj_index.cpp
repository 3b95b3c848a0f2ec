// The index of expected sprite positions built from the game's task list,
// and the lookups the y remap and the UI sprite shift make in it.
#include "zan/sprites/obj_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/bus.h"
#include "console/le_bytes.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/release.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/sprites/obj_state.h"

namespace zan {
namespace {
using gba::le32;

// Turns the game's task list into a table of full sprite positions, so that the wrapped 9-bit x
// and 8-bit y of an OBJ can be traced back to a signed position. `obj_index_rebuild` fills the
// table and keeps the one before it; `obj_index_find` searches both and remembers the answer until
// the next rebuild. The attribute lookups `objy_lookup` and `objx_lookup` rebuild first when
// obj_cull has marked the index dirty, then accept only an unambiguous hit. The same pass records
// the cursor task, which `obj_near_cursor` tests sprite boxes against.
constexpr int kMaxEntries = 512;
constexpr int kMemoSlots = 512;

// Entries are grouped by the low 8 bits of y, so y -56 and y 200 share bucket 200 and one scan
// meets both readings of a raw y.
struct Table {
  int16_t x[kMaxEntries] = {};
  int16_t y[kMaxEntries] = {};
  uint16_t offsets[257] = {};  // bucket b holds [offsets[b], offsets[b + 1])
};

struct Cursor {
  bool seen = false;
  int32_t x = 0, y = 0;
};

// A slot counts only while its build equals the index's, so a rebuild empties the memo without
// touching it. Results 0 and -1 are remembered as well as hits.
struct MemoSlot {
  uint32_t build = 0;  // 0: never written
  uint32_t key = 0;
  int32_t result = 0;
  int32_t x = 0, y = 0;
};

struct ObjIndex {
  Table current;
  Table previous;
  bool previous_has = false;
  bool have = false;
  Cursor cursor, previous_cursor;
  // The memo is keyed by its own build number, which never goes back (the
  // statistics' rebuild count is reset whenever it is printed).
  uint32_t build = 0;
  MemoSlot memo[kMemoSlots];
  ObjIndexStats stats;
};
ObjIndex g_index;

// Read once; each counts when set at all.
struct Switches {
  bool read = false;
  bool no_unwrap = false, cursor_slot = false, no_right = false, parked_old = false;
};
Switches g_switches;

const Switches& switches() {
  if (!g_switches.read) {
    g_switches.no_unwrap = env_switch("ZAN_OBJY_NO_UNWRAP", EnvSwitch::OnWhenSet);
    g_switches.cursor_slot = env_switch("ZAN_OBJY_CURSOR_SLOT", EnvSwitch::OnWhenSet);
    g_switches.no_right = env_switch("ZAN_OBJY_NO_RIGHT", EnvSwitch::OnWhenSet);
    g_switches.parked_old = env_switch("ZAN_OBJY_PARKED_OLD", EnvSwitch::OnWhenSet);
    g_switches.read = true;
  }
  return g_switches;
}

void ensure_index() {
  if (g_obj_cull.index_dirty) obj_index_rebuild();
}

int16_t rd_i16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Signed difference of two 9-bit x values.
int32_t dx9(int32_t a, int32_t b) {
  int32_t d = (a - b) & 0x1FF;
  return d >= 256 ? d - 512 : d;
}

// v, v + period or v - period, whichever lies nearest `target` (the plus
// form only when strictly nearest, then the minus form when strictly nearer
// than v).
int32_t nearest_alias(int32_t v, int32_t period, int32_t target) {
  const int32_t d0 = std::abs(target - v), dp = std::abs(target - (v + period)), dm = std::abs(target - (v - period));
  if (dp < d0 && dp < dm) return v + period;
  if (dm < d0) return v - period;
  return v;
}


// 1 one position matches (written), -1 positions disagree, 0 none.
int exact_search(const Table& t, int32_t x, int32_t y, int32_t* fx, int32_t* fy) {
  int found = 0;
  for (int i = t.offsets[y]; i < t.offsets[y + 1]; ++i) {
    if ((t.x[i] & 0x1FF) != x) continue;
    // Entries with the same full position count as one. An entry at y -56 and another at y 200
    // with equal x both fit raw y 200, and that is ambiguous.
    if (found && (t.x[i] != *fx || t.y[i] != *fy)) return -1;
    *fx = t.x[i];
    *fy = t.y[i];
    found = 1;
  }
  return found;
}

// Adds the candidates of one table to a running agreement; false on a
// disagreement.
bool near_search(const Table& t, int32_t x, int32_t y, bool& found, int32_t& cx, int32_t& cy) {
  for (int d = -16; d <= 16; ++d) {
    // The bucket number wraps: raw y 250 also reaches buckets 0 to 10.
    const int bucket = (y + d) & 0xFF;
    for (int i = t.offsets[bucket]; i < t.offsets[bucket + 1]; ++i) {
      const int32_t dx = dx9(t.x[i], x);
      if (dx < -16 || dx > 16) continue;
      // The result is the OBJ's own position unwrapped towards the entry, not the entry itself:
      // raw x 500 near an entry at x -8 gives 500 - 512 = -12. All entries in reach must lead to
      // the same result.
      const int32_t nx = nearest_alias(x, 512, t.x[i]), ny = nearest_alias(y, 256, t.y[i]);
      if (found && (nx != cx || ny != cy)) return false;
      cx = nx;
      cy = ny;
      found = true;
    }
  }
  return true;
}

int find_uncached(int32_t x, int32_t y, bool near, int32_t* fx, int32_t* fy) {
  const ObjIndex& ix = g_index;
  int r = exact_search(ix.current, x, y, fx, fy);
  // Whatever the current table answers, ambiguity included, ends the search; the previous table is
  // asked only when nothing matched here.
  if (r != 0) return r;
  if (ix.previous_has) {
    r = exact_search(ix.previous, x, y, fx, fy);
    if (r != 0) return r;
  }
  if (!near) return 0;
  bool found = false;
  int32_t cx = 0, cy = 0;
  // The agreement runs on through both tables, so one previous entry that unwraps the OBJ
  // differently makes the answer -1.
  if (!near_search(ix.current, x, y, found, cx, cy)) return -1;
  if (ix.previous_has && !near_search(ix.previous, x, y, found, cx, cy)) return -1;
  if (!found) return 0;
  *fx = cx;
  *fy = cy;
  return 1;
}

bool in_zone(const Cursor& c, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The whole box has to fit: for a cursor at (120, 80) that is x 96 to 144 and y 24 to 100.
  return c.seen && x >= c.x - 24 && x + w <= c.x + 24 && y >= c.y - 56 && y + h <= c.y + 20;
}

struct Task {
  uint32_t routine;
  int16_t t8, t10, t12, x, y;
};

Task read_task(const uint8_t* iwram, uint32_t n) {
  const uint8_t* p = iwram + rel::kTaskListIwram + n * rel::kTaskSize;
  return Task{le32(p), rd_i16(p + 8), rd_i16(p + 10), rd_i16(p + 12), rd_i16(p + 28), rd_i16(p + 30)};
}

}  // namespace

void obj_index_rebuild() {
  ObjIndex& ix = g_index;
  // Cleared before the bus is looked at: a rebuild without a bus leaves an empty index until
  // obj_cull marks it dirty again.
  g_obj_cull.index_dirty = false;
  ++ix.stats.rebuilds;
  ++ix.build;
  if (ix.build == 0) {  // after 2^32 builds: every memo slot is stale again
    for (MemoSlot& m : ix.memo) m = MemoSlot{};
    ix.build = 1;
  }
  // Only the build directly before this one is kept. If it had no entries, previous_has goes false
  // and the older table is no longer searched.
  ix.previous_has = ix.have;
  if (ix.have) ix.previous = ix.current;
  ix.previous_cursor = ix.cursor;
  ix.cursor = Cursor{};
  ix.have = false;
  ix.stats.entries = 0;
  ix.stats.worst_bucket = 0;
  // With all offsets 0 every bucket is empty, so the early returns below leave no old entries to
  // be found.
  std::memset(ix.current.offsets, 0, sizeof ix.current.offsets);

  const gba::GbaBus* bus = current_bus();
  if (!bus) return;
  const Switches& sw = switches();
  Task tasks[rel::kTaskCount];
  for (uint32_t n = 0; n < rel::kTaskCount; ++n) tasks[n] = read_task(bus->iwram, n);

  // The median of y corrected by the tasks' position terms tells where
  // the camera puts a task that has no wrapped y.
  bool have_median = false;
  int32_t median = 0;
  if (!sw.no_unwrap) {
    int32_t values[rel::kTaskCount];
    int n = 0;
    for (const Task& t : tasks)
      if (t.routine != 0 && (t.t8 != 0 || t.t12 != 0)) values[n++] = t.y + t.t10 / 2 - (t.t8 + t.t12) / 4;
    // With fewer than three values no median is taken and every y stays as read.
    if (n > 2) {
      std::sort(values, values + n);
      median = values[n / 2];
      have_median = true;
    }
  }

  int16_t ex[kMaxEntries], ey[kMaxEntries];
  int count = 0;
  auto add = [&](int32_t x, int32_t y) {
    ex[count] = static_cast<int16_t>(x);
    ey[count] = static_cast<int16_t>(y);
    ++count;
  };
  for (const Task& t : tasks) {
    if (t.routine == 0) continue;
    // A task adds up to four entries, so stopping with fewer than four places left keeps ex and ey
    // in bounds.
    if (kMaxEntries - count < 4) break;
    int32_t x = t.x, y = t.y;
    if (have_median && (t.t8 != 0 || t.t12 != 0) && y >= 160 && y <= 255) {
      // This is the median's formula solved for y. With t8 + t12 = 40, t10 = 0 and a median of -20
      // the expected y is -10; a y of 240 is 250 away from it, but 240 - 256 = -16 only 6, so -16
      // is taken.
      const int32_t expected = (t.t8 + t.t12) / 4 + median - t.t10 / 2;
      if (std::abs(y - 256 - expected) < std::abs(y - expected)) y -= 256;
    }
    if (t.routine == rel::kCursorTaskRoutine) {
      // The first cursor task in the list wins. Unless the cursor_slot switch is set, cursor tasks
      // add no positions and serve only the zone test.
      if (!ix.cursor.seen) ix.cursor = Cursor{true, x, y};
      if (!sw.cursor_slot) continue;
    }
    add(x - 8, y - 32);
    add(x - 8, y - 16);
    if (!sw.no_right) {
      add(x + 8, y - 32);
      add(x + 8, y - 16);
    }
  }
  if (count == 0) return;

  Table& t = ix.current;
  uint16_t per_bucket[256] = {};
  for (int i = 0; i < count; ++i) ++per_bucket[ey[i] & 0xFF];
  int worst = 0;
  for (int b = 0; b < 256; ++b) {
    // Running sum: bucket sizes 2, 0, 1 give offsets 0, 2, 2, 3.
    t.offsets[b + 1] = static_cast<uint16_t>(t.offsets[b] + per_bucket[b]);
    worst = std::max<int>(worst, per_bucket[b]);
  }
  uint16_t fill[256];
  // The next free place of each bucket is advanced in a copy, because the searches need the starts
  // in offsets unchanged.
  std::memcpy(fill, t.offsets, sizeof fill);
  for (int i = 0; i < count; ++i) {
    const uint16_t at = fill[ey[i] & 0xFF]++;
    t.x[at] = ex[i];
    t.y[at] = ey[i];
  }
  ix.stats.entries = count;
  ix.stats.worst_bucket = worst;
  ix.have = true;
}

// The index must have been built before: while build is 0, untouched memo slots would pass as
// current. The outputs may be null and are written only for result 1.
int obj_index_find(int32_t x, int32_t y, bool near, int32_t* out_x, int32_t* out_y) {
  x &= 0x1FF;
  y &= 0xFF;
  ObjIndex& ix = g_index;
  // x takes bits 0 to 8, y bits 9 to 16 and near bit 17, so different questions have different
  // keys.
  const uint32_t key = static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 9 | (near ? 1u : 0u) << 17;
  const uint32_t first = (key * 0x9E3779B1u) & (kMemoSlots - 1);
  int write_at = -1;
  for (uint32_t probe = 0; probe < 8; ++probe) {
    const uint32_t s = (first + probe) & (kMemoSlots - 1);
    const MemoSlot& m = ix.memo[s];
    if (m.build != ix.build) {
      if (write_at < 0) write_at = static_cast<int>(s);
      continue;
    }
    if (m.key != key) continue;
    if (m.result == 1) {
      if (out_x) *out_x = m.x;
      if (out_y) *out_y = m.y;
    }
    return m.result;
  }
  // When all eight slots hold answers of this build the last one is overwritten, which costs no
  // more than a repeated search.
  if (write_at < 0) write_at = static_cast<int>((first + 7) & (kMemoSlots - 1));
  int32_t fx = 0, fy = 0;
  const int result = find_uncached(x, y, near, &fx, &fy);
  ix.memo[write_at] = MemoSlot{ix.build, key, result, fx, fy};
  if (result == 1) {
    if (out_x) *out_x = fx;
    if (out_y) *out_y = fy;
  }
  return result;
}

bool obj_near_cursor(int32_t x, int32_t y, int32_t width, int32_t height) {
  ensure_index();
  return in_zone(g_index.cursor, x, y, width, height) || in_zone(g_index.previous_cursor, x, y, width, height);
}

int objy_lookup(uint16_t a0, uint16_t a1, uint16_t a2, int32_t* out) {
  if (!out || !obj_cull_active()) return 0;
  const int32_t y = a0 & 0xFF;
  int32_t dx = 0, dy = 0;
  // A window's shift outranks the index. Raw y 200 with a dy of 8 becomes 200 - 256 + 8 = -48.
  if (ui_shift_vote(a0, a1, a2, &dx, &dy)) {
    *out = (y >= 160 ? y - 256 : y) + dy;
    return 2;
  }
  ensure_index();
  if (!g_index.have) return 0;
  const uint32_t tile = a2 & 0x3FF;
  // These tiles get no y from the index even where a position would match.
  if (tile >= 471 && tile <= 515) return 0;
  const int32_t x = a1 & 0x1FF;
  const bool square = (a0 >> 14) == 0;
  const uint32_t size = a1 >> 14;
  // Only 16x16 OBJs may be matched to a nearby entry; other sizes need an exact position.
  bool near = square && size == 1;
  if (square && y == 168 && !switches().parked_old) {
    if (x == 248 && size == 0 && !(a1 & 0x100)) return 0;  // a parking tag
    near = size == 1;
  }
  int32_t fx = 0, fy = 0;
  const int r = obj_index_find(x, y, near, &fx, &fy);
  if (r == 1) {
    *out = fy;
    return 1;
  }
  // Counts lookups at y 160 and above that matched nothing; ambiguous ones are not counted.
  if (r == 0 && y >= 160 && !(x == 248 && y == 168)) ++g_index.stats.declined;
  return 0;
}

bool objx_lookup(uint16_t a0, uint16_t a1, int32_t* out, bool near_allowed) {
  if (!out || !obj_cull_active()) return false;
  ensure_index();
  if (!g_index.have) return false;
  const bool near = near_allowed && (a0 >> 14) == 0 && (a1 >> 14) == 1;
  int32_t fx = 0, fy = 0;
  if (obj_index_find(a1 & 0x1FF, a0 & 0xFF, near, &fx, &fy) != 1) return false;
  *out = fx;
  return true;
}

ObjIndexStats obj_index_stats() {
  ObjIndexStats s = g_index.stats;
  s.have = g_index.have;
  return s;
}

void obj_index_stats_reset() {
  // The entry count and the worst bucket stay, since they describe the table still in use.
  g_index.stats.declined = 0;
  g_index.stats.rebuilds = 0;
}

void obj_index_reset_for_tests() {
  g_index = ObjIndex{};
  g_switches = Switches{};
}

}  // namespace zan
