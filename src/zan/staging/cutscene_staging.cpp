/*
 * Rewrites chosen cutscene steps while the game runs, by hooking guest routines and editing guest
 * memory. gulls_install places the hooks; gulls_step then sees the thread context before a script
 * step, first sends a finished snippet back to its script and only then lets step_rules change
 * anything. The per-map rules point the context at injected commands and start fades, which
 * gulls_frame advances and publishes in a guest byte table that gulls_actor_fade reads. Host
 * records in g_state are tied to the guest state epoch, so a restored state is not paired with
 * stale ones.
 */
#include "zan/staging/cutscene_staging.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "runtime/state_requests.h"
#include "tools/function_hooks.h"
#include "zan/release.h"
#include "zan/settings/view_sizes.h"
#include "zan/staging/cutscene_staging_state.h"

namespace zan {
namespace gulls {
namespace {

constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kEwramLimit = 0x0203FEFF;  // the fade marker's byte is the last usable one
constexpr uint32_t kArcherSlotSize = 128;
constexpr int kArcherSlotCount = 6;
constexpr uint32_t kSoldierSlotSize = 16;
constexpr uint32_t kSlotSize = 256;
constexpr int kSlotCount = 4;
constexpr uint32_t kTaskScan = 26;
// A snippet's last byte. snippet_return compares the byte at the context's current step with it,
// so a snippet without it would not hand the context back.
constexpr uint8_t kEndOfSnippet = 0x02;
constexpr uint8_t kMarker = 0xA5;
constexpr uint32_t kSoldierReturnStep = 472;

// gulls_fade_update leaves an actor with kNoFade alone, so a table byte set by hand, such as map
// 16's 1 for an unseen actor, stays until a fade starts or the table is cleared.
enum FadeState : uint8_t { kNoFade = 0, kFadingIn = 1, kFadingOut = 3 };

struct FadeRecord {
  uint8_t state = kNoFade;
  // Stays 0 until the actor's object is found in the list. That is how a fade started before the
  // actor exists survives the clean-up at the end of gulls_fade_update.
  int32_t counter = 0;
  uint32_t hidden = 0;  // second actor record whose drawn flag the fade-out cleared
};

// Ring of an actor's last 16 map positions. The count is not capped: sample n lies at n % 16, so
// after 20 samples the newest is at index 3 and the oldest one kept is at 4.
struct History {
  int16_t x[16] = {};
  int16_t y[16] = {};
  uint32_t count = 0;
};

// Host side of the blending on map 97. The written values are kept beside the saved ones so that
// the end of the fade can tell whether a register shadow was changed in between.
struct StreetSoldier {
  bool armed = false;
  uint64_t epoch = 0;
  bool started = false;
  uint32_t object = 0;
  uint16_t saved_bldcnt = 0;
  uint16_t saved_bldalpha = 0;
  uint16_t written_bldcnt = 0;
  uint16_t written_bldalpha = 0;
};

struct State {
  // Both arrays are indexed by the actor number, which is one byte in the guest's record, so 256
  // entries cover every value.
  FadeRecord fades[256];
  History history[256];
  uint64_t fade_epoch = 0;
  int right_margin = 0;
  StreetSoldier soldier;
  uint64_t step_epoch = 0;
  bool installed = false;
  bool occlusion_passing = false;  // the next occlusion call runs unchanged
  // gulls_staging_active's cached answer.
  bool active_known = false;
  bool active = true;
  uint32_t active_map = 0;
  uint64_t active_epoch = 0;
};
State g_state;

bool env_on(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

Switches read_start_switches() {
  Switches s;
  s.archer_walk_in = !env_on("ZAN_NO_ARCHER_WALK_IN");
  s.scene89_fixes = !env_on("ZAN_SCENE89_POPS");
  s.map16_fix = !env_on("ZAN_MAP16_PELLAM_POPS");
  return s;
}

// The program-start switches are taken before main; the others on first use.
Switches g_switches = read_start_switches();
bool g_first_use_read = false;

void read_first_use(Switches& s) {
  s.no_long_walk = env_on("ZAN_NO_LONG_WALK");
  s.no_quay_early = env_on("ZAN_NO_QUAY_EARLY");
  s.no_gull_shift = env_on("ZAN_NO_GULL_SHIFT");
  s.archers_deleted = env_on("ZAN_ARCHERS_DELETED");
  s.no_early_tamsin = env_on("ZAN_NO_EARLY_TAMSIN");
  s.ship_soldier_water = env_on("ZAN_SHIP_SOLDIER_WATER");
  s.gull_debug = env_switch("ZAN_GULL_DEBUG", EnvSwitch::OnWhenSet);
  s.no_end_gulls = env_switch("ZAN_NO_END_GULLS", EnvSwitch::OnWhenSet);
  const char* cells = env_text("ZAN_ARCHER_WALK_CELLS");
  // -1 means no count is forced and auto_cells works one out. Text that is not a number gives 0
  // through atoi, which does count as forced.
  s.archer_walk_cells = cells && *cells ? std::atoi(cells) : -1;
}

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

bool in_iwram(uint32_t address) { return address >= 0x03000000 && address <= 0x03007FFF; }

// Drops host records and guest table together, marker included, and takes over the current epoch.
// Old positions may stay in the history arrays, because with a count of 0 nothing reads them
// before they are overwritten.
void clear_fades() {
  for (FadeRecord& f : g_state.fades) f = FadeRecord{};
  for (History& h : g_state.history) h.count = 0;
  for (uint32_t a = rel::kFadeTable; a <= rel::kFadeMarker; ++a) wr8(a, 0);
  g_state.fade_epoch = g_guest_state_epoch;
}

// The marker also tells gulls_fade_update, on maps without fades, that a table was left behind and
// has to be cleared.
void mark_table() { wr8(rel::kFadeMarker, kMarker); }

// Bit 0x40 of byte 23 is the drawn flag. The other bits are kept, and guest memory is written only
// when the flag really changes.
void set_drawn(uint32_t record, bool drawn) {
  if (!in_ewram(record)) return;
  const uint32_t flags = rd8(record + 23);
  const uint32_t now = drawn ? (flags | 0x40u) : (flags & ~0x40u);
  if (now != flags) wr8(record + 23, now);
}

// Maps 0..254 to 1..255, because 0 in the table means no fade: 0 gives 1 (unseen), 127 gives 128
// (half) and 254 gives 255 (opaque).
uint8_t fade_byte_of(float a) { return static_cast<uint8_t>((std::lround(a) + 1) & 0xFF); }

// Snippet returns: true when the context was sent back to the game's script.
bool snippet_return(uint32_t context, uint32_t base, uint32_t step) {
  // The base must be exactly the start of a slot, because the index derived from it picks the row
  // of the return table: kArcherSlots + 256 is slot 2.
  if (base >= rel::kArcherSlots && base < rel::kArcherSlots + kArcherSlotCount * kArcherSlotSize &&
      (base - rel::kArcherSlots) % kArcherSlotSize == 0) {
    // Until the step reaches the end byte the snippet is still running, and false leaves the
    // context in it.
    if (rd8(base + step) != kEndOfSnippet) return false;
    const int slot = static_cast<int>((base - rel::kArcherSlots) / kArcherSlotSize);
    wr32(context + 16, rel::kScriptArchers);
    wr16(context, archer_return_step(slot));
    // Wiping frees the slot, since a first byte of 0 marks it unused. For slots 4 and 5 it also
    // ends the walking-in state that on_walker_blob and gulls_actor_fade read from that byte.
    for (uint32_t i = 0; i < kArcherSlotSize; ++i) wr8(base + i, 0);
    return true;
  }
  if (base == rel::kSoldierSlot) {
    if (rd8(base + step) != kEndOfSnippet) return false;
    wr32(context + 16, rel::kScriptMap58);
    wr16(context, kSoldierReturnStep);
    for (uint32_t i = 0; i < kSoldierSlotSize; ++i) wr8(base + i, 0);
    return true;
  }
  if (base >= rel::kSnippetSlots && base < rel::kSnippetSlots + kSlotCount * kSlotSize) {
    if (rd8(base + step) != kEndOfSnippet) return false;
    // These slots serve several scripts, so the way back is stored in the slot itself. Both values
    // have to be read before the wipe below.
    const uint32_t script = rd32(base + 248);
    const uint32_t return_step = rd16(base + 254);
    wr32(context + 16, script);
    wr16(context, return_step);
    for (uint32_t i = 0; i < kSlotSize; ++i) wr8(base + i, 0);
    return true;
  }
  return false;
}

// Runs once a frame after arm_street_soldier. It waits for actor 0x31 to come near y 64, then
// blends by its y position, and undoes the blending when the object or the map is gone.
void street_soldier_frame() {
  StreetSoldier& s = g_state.soldier;
  if (!s.armed) return;
  // After a restore the object and the registers belong to another moment, so the record is
  // dropped without writing anything back.
  if (s.epoch != g_guest_state_epoch) {
    s = StreetSoldier{};
    return;
  }
  const uint32_t object = map_number() == 97 ? first_object_of(0x31) : 0;
  if (!object) {
    if (s.started) {
      wr16(s.object + 120, rd16(s.object + 120) & ~0x100u);
      // A shadow is put back only while it still holds the value written here; if the game has set
      // it since, the game's value stands.
      if (rd16(rel::kBldcntShadow) == s.written_bldcnt) wr16(rel::kBldcntShadow, s.saved_bldcnt);
      if (rd16(rel::kBldalphaShadow) == s.written_bldalpha) wr16(rel::kBldalphaShadow, s.saved_bldalpha);
      log_line("gulls: the street soldier gone; blending put back\n");
    }
    s = StreetSoldier{};
    return;
  }
  const int y = rds16(object + 20);
  if (y > 64) return;
  if (!s.started) {
    const uint32_t bldcnt = rd16(rel::kBldcntShadow);
    // With first-target bits or an effect mode already set, the blend registers are in use by the
    // game, so the start is put off to a later frame.
    if ((bldcnt & 0xFF) != 0) return;
    s.saved_bldcnt = static_cast<uint16_t>(bldcnt);
    s.saved_bldalpha = static_cast<uint16_t>(rd16(rel::kBldalphaShadow));
    s.object = object;
    s.started = true;
    log_line("gulls: the street soldier fades out (object %08X)\n", object);
  }
  wr16(object + 120, rd16(object + 120) | 0x100u);
  // Weight of the soldier out of 16, with 16 - r for what lies behind: y 64 gives 16, y 40 gives 8
  // (0x0808) and y 12 gives 0. Below 12 the division can turn negative, for example -2 at y 8, so
  // that range is pinned to 0x1000.
  const int r = (16 * y - 232) / 48;
  s.written_bldalpha = static_cast<uint16_t>(y < 12 ? 0x1000 : ((16 - r) << 8) | r);
  s.written_bldcnt = static_cast<uint16_t>(s.saved_bldcnt + 0x2F00);
  wr16(rel::kBldalphaShadow, s.written_bldalpha);
  wr16(rel::kBldcntShadow, s.written_bldcnt);
}

// The walker and the object are taken for the same actor when their first words, the data
// pointers, are equal. on_walker_blob then skips the blob for the fading soldier.
bool street_soldier_walker(uint32_t walker) {
  const StreetSoldier& s = g_state.soldier;
  return s.armed && s.started && s.epoch == g_guest_state_epoch && in_ewram(s.object) &&
         rd32(walker) == rd32(s.object);
}

bool archer_slot_in_use(int slot) { return rd8(rel::kArcherSlots + kArcherSlotSize * static_cast<uint32_t>(slot)) != 0; }

// Returns to the caller at once: the program counter takes the link register without its Thumb
// bit, and 1 tells the hook layer that the routine is not to run.
int skip_routine(GbaCpuState* cpu) {
  cpu->R[15] = cpu->R[14] & ~1u;
  return 1;
}

bool register_hook(const char* name, uint32_t pc, FunctionHookFn fn) {
  return register_function_hook(name, pc, 1, fn) != 0 && set_function_hook_enabled(name, 1) != 0;
}

}  // namespace

const Switches& switches() {
  // Reading is put off to the first call, and reread_switches clears the flag so that changed
  // variables are picked up again.
  if (!g_first_use_read) {
    read_first_use(g_switches);
    g_first_use_read = true;
  }
  return g_switches;
}

void reread_switches() {
  g_switches = read_start_switches();
  g_first_use_read = false;
}

uint32_t rd8(uint32_t address) { return bus_read_u8(address); }
// Script operands lie at odd offsets too, so an odd address is put together from single bytes, low
// byte first: 0x34 followed by 0x12 reads as 0x1234. rd32 and the writers split in the same way.
uint32_t rd16(uint32_t address) {
  if ((address & 1) == 0) return bus_read_u16(address);
  return bus_read_u8(address) | (bus_read_u8(address + 1) << 8);
}
int32_t rds16(uint32_t address) { return static_cast<int16_t>(rd16(address)); }
uint32_t rd32(uint32_t address) {
  if ((address & 3) == 0) return bus_read_u32(address);
  return rd16(address) | (rd16(address + 2) << 16);
}
// The mask lets callers pass wider values, as wr16 does for the low half of a split write.
void wr8(uint32_t address, uint32_t value) { bus_write_u8(address, value & 0xFF); }
void wr16(uint32_t address, uint32_t value) {
  if ((address & 1) == 0) {
    bus_write_u16(address, value & 0xFFFF);
  } else {
    wr8(address, value);
    wr8(address + 1, value >> 8);
  }
}
void wr32(uint32_t address, uint32_t value) {
  if ((address & 3) == 0) {
    bus_write_u32(address, value);
  } else {
    wr16(address, value);
    wr16(address + 2, value >> 16);
  }
}

bool in_ewram(uint32_t address) { return address >= kEwramBase && address <= kEwramLimit; }

// Guards a rewrite against script bytes other than the expected ones. It stops at the first
// difference, and an empty list matches.
bool bytes_at(uint32_t address, std::initializer_list<uint8_t> expected) {
  for (uint8_t b : expected) {
    if (rd8(address++) != b) return false;
  }
  return true;
}

uint32_t map_number() { return rd16(kEwramBase + rel::kMapNumberEwram); }
uint64_t epoch() { return g_guest_state_epoch; }
int right_margin() { return g_state.right_margin; }

// Gives 0 for an index past the end and also when the list pointer is not in EWRAM, so a loop over
// the list can stop at the first 0.
uint32_t object_at(uint32_t index) {
  const uint32_t list = rd32(rel::kObjectListPointer);
  if (!in_ewram(list) || index >= rel::kObjectCount) return 0;
  return list + index * rel::kObjectSize;
}

// Follows the object's first word to its data record and gives -1 if either address is outside
// EWRAM; callers must test for that before using it as an index.
int object_actor(uint32_t object) {
  if (!in_ewram(object)) return -1;
  const uint32_t data = rd32(object);
  if (!in_ewram(data)) return -1;
  return static_cast<int>(rd8(data + 78));
}

uint32_t first_object_of(int actor) {
  for (uint32_t i = 0; i < rel::kObjectCount; ++i) {
    const uint32_t object = object_at(i);
    if (!object) return 0;
    if (object_actor(object) == actor) return object;
  }
  return 0;
}

uint32_t route_record() {
  const uint32_t holder = rd32(rel::kRouteRecordPointer);
  if (!in_ewram(holder)) return 0;
  const uint32_t route = rd32(holder + 24);
  return in_ewram(route) ? route : 0;
}

// Finds the constant of the isometric projection, screen x = origin + (x - y) / 2, from the first
// active task with a position. A task at (160, 96) drawn at 120 gives 120 - 32 + 8 = 96. On
// failure the output is left untouched, and auto_cells relies on that for its default.
bool camera_origin(int* origin) {
  for (uint32_t i = 0; i < kTaskScan; ++i) {
    const uint32_t task = 0x03000000 + rel::kTaskListIwram + i * rel::kTaskSize;
    if (rd32(task) == 0) continue;
    const int x = rds16(task + 8), y = rds16(task + 12);
    if (x == 0 && y == 0) continue;
    *origin = rds16(task + 0x1C) - (x - y) / 2 + 8;
    return true;
  }
  return false;
}

// The first byte that does not fit sets a lasting failure and nothing is written past the limit.
// The other builders end here, so a caller can build a whole snippet and check failed() once.
void Snippet::byte(uint8_t value) {
  if (failed_ || at_ >= limit_) {
    failed_ = true;
    return;
  }
  wr8(at_++, value);
}

void Snippet::bytes(std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) byte(v);
}

void Snippet::copy(uint32_t source, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) byte(static_cast<uint8_t>(rd8(source + i)));
}

// Operands are signed bytes, so a longer way is cut into pieces of at most 96 on each axis: (-128,
// -128) becomes (-96, -96) and (-32, -32). A zero move writes nothing.
void Snippet::move(int actor, int dx, int dy, int mode) {
  while (dx != 0 || dy != 0) {
    const int sx = std::clamp(dx, -96, 96), sy = std::clamp(dy, -96, 96);
    bytes({0x10, static_cast<uint8_t>(actor), static_cast<uint8_t>(sx), static_cast<uint8_t>(sy),
           static_cast<uint8_t>(mode)});
    dx -= sx;
    dy -= sy;
  }
}

int free_slot() {
  for (int k = 0; k < kSlotCount; ++k) {
    // A slot is free when its first byte is 0, so the first command of a snippet must not be 0.
    if (rd8(slot_address(k)) == 0) return k;
  }
  return -1;
}

uint32_t slot_address(int slot) { return rel::kSnippetSlots + kSlotSize * static_cast<uint32_t>(slot); }

// Starts over from unseen, whatever fade ran before. The record hidden by an earlier fade-out must
// be shown before it is forgotten, or nothing here would draw it again.
void fade_in(int actor) {
  FadeRecord& f = g_state.fades[actor & 0xFF];
  // An actor whose fade-out had stopped drawing it is drawn again.
  if (f.hidden) set_drawn(f.hidden, true);
  f = FadeRecord{kFadingIn, 0, 0};
  mark_table();
}

// Leaves the hidden record as it is, so a repeated fade-out can still be undone by a later
// fade-in.
void fade_out(int actor) {
  FadeRecord& f = g_state.fades[actor & 0xFF];
  f.state = kFadingOut;
  f.counter = 0;
  mark_table();
}

// Writes the byte without the marker. Index 255 is the marker's own address, which is why the
// clean-up loop and gulls_actor_fade leave that number out.
void set_fade_byte(int actor, uint8_t value) { wr8(rel::kFadeTable + static_cast<uint32_t>(actor & 0xFF), value); }

uint32_t history_count(int actor) { return g_state.history[actor & 0xFF].count; }

void history_span(int actor, int* dx, int* dy) {
  const History& h = g_state.history[actor & 0xFF];
  *dx = 0;
  *dy = 0;
  if (h.count < 2) return;
  // The oldest sample is the one to be overwritten next: with 20 samples newest is 3 and oldest is
  // 4; with 5 they are 4 and 0. A full ring thus spans 15 frame steps.
  const uint32_t newest = (h.count - 1) % 16;
  const uint32_t oldest = h.count >= 16 ? h.count % 16 : 0;
  *dx = h.x[newest] - h.x[oldest];
  *dy = h.y[newest] - h.y[oldest];
}

void arm_street_soldier() {
  g_state.soldier = StreetSoldier{};
  g_state.soldier.armed = true;
  g_state.soldier.epoch = g_guest_state_epoch;
}

}  // namespace gulls

using namespace gulls;

void gulls_install() {
  if (g_state.installed) return;
  g_state.installed = true;
  const Switches& s = switches();
  // The blob hook serves both the street soldier and the archers, so it is left out only when both
  // are switched off.
  if (!(s.no_long_walk && !s.archer_walk_in)) {
    if (!register_hook("zan.walker-blob", rel::kWalkerBlobRoutine, on_walker_blob))
      log_line("gulls: could not hook the blob %08X\n", rel::kWalkerBlobRoutine);
    if (s.archer_walk_in && !register_hook("zan.walk-in-occlusion", rel::kWalkInOcclusionRoutine, on_walk_in_occlusion))
      log_line("gulls: could not hook the occlusion %08X\n", rel::kWalkInOcclusionRoutine);
  }
  // This hook carries all script rules and the snippet returns, not just the quay, so this switch
  // decides about all of them.
  if (!s.no_quay_early && !register_hook("zan.quay-early", rel::kScriptStepRoutine, gulls_step))
    log_line("gulls: could not hook the scene step %08X\n", rel::kScriptStepRoutine);
  if (!s.no_gull_shift && !register_hook("zan.gull-mover", rel::kGullMoverRoutine, on_gull_mover))
    log_line("gulls: could not hook the mover %08X\n", rel::kGullMoverRoutine);
}

void gulls_set_margin(int right_margin) { g_state.right_margin = std::max(0, right_margin); }

void gulls_frame() {
  gulls_fade_update();
  early_entrance_frame();
  street_soldier_frame();
}

int gulls_step(uint32_t, int, GbaCpuState* cpu) {
  // The map 97 machines remember thread addresses and progress, which mean nothing after the guest
  // state was replaced, so they start over before any rule looks at them.
  if (g_guest_state_epoch != g_state.step_epoch) {
    g_state.step_epoch = g_guest_state_epoch;
    reset_map97_machines();
  }
  const uint32_t context = cpu->R[0];
  if (context < kEwramBase || context > kEwramLimit) return 0;
  const uint32_t base = rd32(context + 16);
  const uint32_t step = rd16(context);
  // Comes before the staging checks, so a snippet entered earlier still gets home if the preset or
  // the mode changes while it runs. No rule is tried in the call that returns.
  if (snippet_return(context, base, step)) return 0;
  // A look-ahead excursion runs the game's own staging; the returns above
  // still bring injected snippets home.
  if (excursion_active()) return 0;
  if (gulls_staging_active()) step_rules(context, base, step);
  return 0;
}

int on_gull_mover(uint32_t, int, GbaCpuState* cpu) {
  if (excursion_active()) return 0;
  mover_rules(cpu->R[1], cpu->R[2]);
  return 0;
}

int on_walker_blob(uint32_t, int, GbaCpuState* cpu) {
  const uint32_t walker = cpu->R[1];
  if (!in_ewram(walker)) return 0;
  if (street_soldier_walker(walker)) return skip_routine(cpu);
  if (!switches().archer_walk_in) return 0;
  const uint32_t map = map_number();
  // Bit 15 marks a negative coordinate: an archer still walking in from outside the map has its
  // blob left out.
  if (map == 98 && ((rd16(walker + 16) & 0x8000) || (rd16(walker + 20) & 0x8000))) return skip_routine(cpu);
  if (map == 100) {
    const uint32_t data = rd32(walker);
    const int actor = in_ewram(data) ? static_cast<int>(rd8(data + 78)) : -1;
    // The slot index ties each actor to its row in the archer table, 4 for 0x75 and 5 for 0x76.
    // The blob stays away until the walker reaches x 176.
    const bool walking_in = (actor == 0x75 && archer_slot_in_use(4)) || (actor == 0x76 && archer_slot_in_use(5));
    if (walking_in && rds16(walker + 16) < 176) return skip_routine(cpu);
  }
  return 0;
}

// Lets the occlusion routine work with coordinates outside map 98. Negative ones, in R2 and in the
// first stack word, are set to 0 and the routine is entered again; the flag makes this hook pass
// that second entry untouched.
int on_walk_in_occlusion(uint32_t, int, GbaCpuState* cpu) {
  if (g_state.occlusion_passing) {
    g_state.occlusion_passing = false;
    return 0;
  }
  if (!switches().archer_walk_in || map_number() != 98) return 0;
  const uint32_t sp = cpu->R[13];
  const bool stack_readable = in_ewram(sp) || in_iwram(sp);
  const uint32_t stacked = stack_readable ? rd32(sp) : 0;
  if (!(cpu->R[2] & 0x8000) && !(stacked & 0x8000)) return 0;
  if (cpu->R[2] & 0x8000) cpu->R[2] = 0;
  if (stacked & 0x8000) wr32(sp, 0);
  cpu->R[15] = rel::kWalkInOcclusionRoutine;
  g_state.occlusion_passing = true;
  return 1;
}

void gulls_fade_update() {
  const Switches& s = switches();
  const uint32_t map = map_number();
  const bool live = (map == 16 && s.map16_fix) || ((map == 2 || map == 89) && s.scene89_fixes);
  if (!live) {
    // Guest memory is written only if there is something to forget, so other maps are not cleared
    // every frame.
    if (g_guest_state_epoch != g_state.fade_epoch || rd8(rel::kFadeMarker) == kMarker) clear_fades();
    return;
  }
  if (g_guest_state_epoch != g_state.fade_epoch) clear_fades();

  bool seen[256] = {};
  for (uint32_t i = 0; i < rel::kObjectCount; ++i) {
    const uint32_t object = object_at(i);
    if (!object) break;
    const int actor = object_actor(object);
    if (actor < 0) continue;
    seen[actor] = true;
    History& h = g_state.history[actor];
    h.x[h.count % 16] = static_cast<int16_t>(rds16(object + 16));
    h.y[h.count % 16] = static_cast<int16_t>(rds16(object + 20));
    ++h.count;
    FadeRecord& f = g_state.fades[actor];
    if (f.state == kNoFade) continue;
    if (f.state == kFadingOut && h.count >= 2) {
      const uint32_t last = (h.count - 1) % 16, before = (h.count - 2) % 16;
      // A step of 49 or more in one frame counts as a new placement, not as walking.
      if (std::abs(h.x[last] - h.x[before]) + std::abs(h.y[last] - h.y[before]) >= 49) {
        // The game placed the actor anew: it comes back in at its new place.
        if (f.hidden) set_drawn(f.hidden, true);
        f = FadeRecord{kFadingIn, 0, 0};
        set_fade_byte(actor, 1);
        continue;
      }
    }
    ++f.counter;
    int sx = 0, sy = 0;
    // Without a matching task there is no screen position this frame; the byte keeps its last
    // value while the counter goes on.
    if (!gulls_object_screen_pos(object, &sx, &sy)) continue;
    const float v = gulls_visibility(sx, sy);
    const float q = std::min(static_cast<float>(f.counter) / 20.0f, 1.0f);
    float a;
    if (f.state == kFadingIn) {
      a = v * q;
      if (a >= 1.0f) {
        a = 254.0f;
        // Frame 20 writes full opacity, and from frame 21 the record is dropped and the byte goes
        // back to 0. Near the edge the visibility keeps the product below 1, so the fade stays
        // alive and follows the actor's position.
        if (f.counter >= 21) {
          f = FadeRecord{};
          set_fade_byte(actor, 0);
          continue;
        }
      } else {
        a *= 254.0f;
      }
    } else {
      // Ten frames in and fully visible gives 0.5 * 254 = 127, stored as 128.
      a = (1.0f - q) * v * 254.0f;
      // Once unseen, the object's second record is no longer drawn. Its address is remembered so
      // that exactly this record can be shown again.
      if (q >= 1.0f && !f.hidden) {
        const uint32_t second = rd32(object + 4);
        if (in_ewram(second)) {
          set_drawn(second, false);
          f.hidden = second;
        }
      }
    }
    set_fade_byte(actor, fade_byte_of(a));
    mark_table();
  }
  for (int actor = 0; actor < 255; ++actor) {
    FadeRecord& f = g_state.fades[actor];
    // A fade whose actor has not appeared yet has counter 0 and is kept; one whose actor was seen
    // and is now gone is dropped.
    if (f.state != kNoFade && f.counter >= 1 && !seen[actor]) {
      f = FadeRecord{};
      set_fade_byte(actor, 0);
    }
  }
}

// A table byte takes precedence. Without one, an archer of map 100 still in its walk-in slot gets
// an opacity from its x: 144 gives 0, 160 gives 0.5 and 176 gives 1.
float gulls_actor_fade(const uint8_t* ewram, int actor, int x) {
  if (!ewram || actor < 0 || actor > 255) return 1.0f;
  const uint8_t value = ewram[(rel::kFadeTable - 0x02000000) + static_cast<uint32_t>(actor)];
  if (value != 0 && actor != 255) return static_cast<float>(value - 1) / 254.0f;
  if (!switches().archer_walk_in) return 1.0f;
  const uint32_t map = ewram[rel::kMapNumberEwram] | (ewram[rel::kMapNumberEwram + 1] << 8);
  if (map != 100) return 1.0f;
  const uint32_t slots = rel::kArcherSlots - 0x02000000;
  const bool walking_in = (actor == 0x75 && ewram[slots + 4 * 128] != 0) || (actor == 0x76 && ewram[slots + 5 * 128] != 0);
  if (!walking_in) return 1.0f;
  // Map 100's archers walk one cell in.
  constexpr float w = 32.0f;
  return std::clamp((static_cast<float>(x) + w - 176.0f) / w, 0.0f, 1.0f);
}

bool gulls_staging_active() {
  const uint32_t map = map_number();
  if (!g_state.active_known || map != g_state.active_map || g_guest_state_epoch != g_state.active_epoch) {
    const int32_t preset = settings_current_preset();
    const char* name = preset >= 0 ? preset_name(static_cast<uint32_t>(preset)) : nullptr;
    g_state.active = !(name && std::strcmp(name, "Original") == 0);
    g_state.active_known = true;
    g_state.active_map = map;
    g_state.active_epoch = g_guest_state_epoch;
  }
  return g_state.active;
}

// The worse axis decides: x 336 is 24 past 312 and gives 0.5, and y -87 is 27 past -60 and gives 0
// whatever x is.
float gulls_visibility(int screen_x, int screen_y) {
  const float dh = static_cast<float>(std::max(screen_x - 312, screen_x < -88 ? -screen_x - 88 : 0)) / 48.0f;
  const float dv = static_cast<float>(std::max(screen_y - 188, screen_y < -60 ? -screen_y - 60 : 0)) / 27.0f;
  return std::max(0.0f, 1.0f - std::max(dv, dh));
}

bool gulls_object_screen_pos(uint32_t object, int* x, int* y) {
  if (!in_ewram(object)) return false;
  const int ox = rds16(object + 16), oy = rds16(object + 20);
  int best = 7;
  uint32_t found = 0;
  for (uint32_t i = 0; i < kTaskScan; ++i) {
    const uint32_t task = 0x03000000 + rel::kTaskListIwram + i * rel::kTaskSize;
    if (rd32(task) == 0) continue;
    const int d = std::abs(rds16(task + 8) - ox) + std::abs(rds16(task + 12) - oy);
    if (d < best) {
      best = d;
      found = task;
    }
  }
  if (!found) return false;
  *x = rds16(found + 0x1C);
  *y = rds16(found + 0x1E);
  return true;
}

bool gulls_move_actor2(bool up) {
  const uint32_t object = first_object_of(2);
  if (!object) return false;
  const uint32_t second = rd32(object + 4);
  if (!in_ewram(second)) return false;
  const uint32_t from_x = up ? 9 : 5, to_x = up ? 5 : 9;
  // Moves only from the expected cell, so a repeated call or an actor the game has placed
  // elsewhere returns false and changes nothing.
  if (rd8(second + 20) != from_x || rd8(second + 21) != 11) return false;
  wr8(second + 20, to_x);
  wr8(second + 21, 11);
  // Cell centres in map units: cell 5 is 176, cell 9 is 304 and row 11 is 368. Both position
  // triplets of the object are written so that they agree.
  const uint32_t x = to_x * 32 + 16, middle = up ? 112 : 64, y = 11 * 32 + 16;
  for (uint32_t triplet : {16u, 24u}) {
    wr16(object + triplet, x);
    wr16(object + triplet + 2, middle);
    wr16(object + triplet + 4, y);
  }
  return true;
}

void gulls_show_actor2(bool show) {
  const uint32_t object = first_object_of(2);
  if (object) set_drawn(rd32(object), show);
}

bool gulls_ship_soldier_map() { return map_number() == 58 && !switches().ship_soldier_water; }

// The old script base is read before it is overwritten. The end may lie at slot + 245 at most, or
// the three return bytes would run into the base stored at 248.
void gulls_enter_snippet(uint32_t context, int slot, uint32_t end, uint16_t return_step) {
  const uint32_t address = slot_address(slot);
  wr8(end, 0x50);
  wr8(end + 1, 0x01);
  wr8(end + 2, 0x02);
  wr32(address + 248, rd32(context + 16));
  wr16(address + 254, return_step);
  wr32(context + 16, address);
  wr16(context, 0);
}

void gulls_reset_for_tests() {
  g_state = State{};
  reread_switches();
  reset_rules_for_tests();
}

}  // namespace zan
