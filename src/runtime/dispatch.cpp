/*
 * Turns a guest PC and the current instruction set into a call of native code. Remembered targets
 * are entered by the inline path; the rest pass the force-interpret hook, then the RAM or BIOS
 * hook where one applies, then a binary search of the tables. A target without an entry goes to
 * self-heal and then to the miss handler. Both lookup caches depend on the tables and are emptied
 * when these are replaced.
 */
#include "runtime/dispatch.h"

#include <cstring>

#include "runtime/code_mod.h"
#include "runtime/dispatch_fast.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/clock.h"
#include "runtime/miss_fallback.h"
#include "runtime/trace.h"

extern "C" {
RuntimeForceInterpHook g_runtime_force_interp_hook = nullptr;
RuntimeRamCodeHook g_runtime_ram_code_hook = nullptr;
RuntimeBiosVectorHook g_runtime_bios_vector_hook = nullptr;
uint32_t g_runtime_resume_pc = 0;
RuntimeDispatchSlot g_runtime_dispatch_cache[RUNTIME_DISPATCH_CACHE_SIZE];
}

namespace {

struct Tables {
  const DispatchEntry* rom;
  uint32_t rom_count;
  const DispatchEntry* bios;
  uint32_t bios_count;
};

// The counts live in another unit, so this is filled during dynamic
// initialisation; the generated unit's constants are ready by then.
Tables s_tables = {g_rom_dispatch_table, g_rom_dispatch_table_count, g_bios_dispatch_table,
                   g_bios_dispatch_table_count};

const StaticCodeRange* s_ranges = nullptr;
uint32_t s_range_count = 0;

// Whether (pc, thumb) has a static entry, for the bridge's hand-over test,
// which asks at every interpreted instruction; misses are kept too. Key:
// ((pc | thumb) << 1) | 1, 0 = empty.
struct StaticAnswer {
  // Thumb code at 0x08000100 gives (0x08000101 << 1) | 1 = 0x10000203. The 64 bits keep the top
  // address bit after the shift, and the low 1 keeps ARM code at PC 0 apart from an empty slot.
  uint64_t key;
  bool found;
};
constexpr uint32_t kStaticAnswers = 4096;
StaticAnswer s_static_answers[kStaticAnswers];

void forget_cached_lookups() {
  std::memset(g_runtime_dispatch_cache, 0, sizeof g_runtime_dispatch_cache);
  std::memset(s_static_answers, 0, sizeof s_static_answers);
}

// Finds the first entry whose pc is not below the wanted one, then looks through the entries of
// that pc for the instruction set. With pcs 0x100, 0x104, 0x104, 0x108, a search for 0x104 scans
// from index 1. The table must be ascending; with count 0 it is not read.
inline const DispatchEntry* find_entry(const DispatchEntry* table, uint32_t count, uint32_t pc, int thumb) {
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (table[mid].pc < pc) lo = mid + 1;
    else hi = mid;
  }
  const uint8_t want = thumb != 0;
  for (uint32_t i = lo; i < count && table[i].pc == pc; ++i) {
    if ((table[i].thumb != 0) == want) return &table[i];
  }
  return nullptr;
}

// A code-mod table first, then the static game table.
inline const DispatchEntry* find_game_entry(uint32_t pc, int thumb) {
  if (const DispatchTable* mod = g_runtime_code_mod) {
    if (const DispatchEntry* e = find_entry(mod->entries, mod->count, pc, thumb)) {
      ++g_runtime_code_mod_dispatches;
      return e;
    }
  }
  return find_entry(s_tables.rom, s_tables.rom_count, pc, thumb);
}

}  // namespace

const DispatchEntry* dispatch_find(const DispatchEntry* table, uint32_t count, uint32_t pc, int thumb) {
  return find_entry(table, count, pc, thumb);
}

void runtime_dispatch_set_tables(const DispatchEntry* rom, uint32_t rom_count, const DispatchEntry* bios,
                                 uint32_t bios_count) {
  // Each table falls back on its own, and the count given with a null table is ignored. The
  // pointers are kept, not copied, so the tables must stay alive while dispatch uses them.
  s_tables.rom = rom ? rom : g_rom_dispatch_table;
  s_tables.rom_count = rom ? rom_count : g_rom_dispatch_table_count;
  s_tables.bios = bios ? bios : g_bios_dispatch_table;
  s_tables.bios_count = bios ? bios_count : g_bios_dispatch_table_count;
  forget_cached_lookups();
}

const DispatchEntry* runtime_dispatch_game_table(uint32_t* count_out) {
  if (count_out) *count_out = s_tables.rom_count;
  return s_tables.rom;
}

const DispatchEntry* runtime_dispatch_bios_table(uint32_t* count_out) {
  if (count_out) *count_out = s_tables.bios_count;
  return s_tables.bios;
}

void runtime_dispatch_cache_clear() { forget_cached_lookups(); }

extern "C" {

void runtime_set_force_interp_hook(RuntimeForceInterpHook hook) {
  g_runtime_force_interp_hook = hook;
  runtime_yield_refresh_fast();
}

void runtime_dispatch(uint32_t target) { runtime_dispatch_inline(target); }

void runtime_dispatch_traced(uint32_t target) {
  const uint32_t pc = target & ~1u;
  const int thumb = (g_cpu.cpsr & CPSR_T_BIT) != 0;

  if (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc, thumb)) {
    self_heal_bridge(pc, thumb, 0, 0);
    return;
  }

  const DispatchEntry* e;
  if (pc >= 0x02000000 && pc <= 0x03FFFFFF) {
    if (g_runtime_ram_code_hook && g_runtime_ram_code_hook(pc, thumb)) return;
    e = find_game_entry(pc, thumb);
  } else if (pc <= 0x3FFF) {
    if (g_runtime_bios_vector_hook) {
      g_runtime_bios_vector_hook(pc);
      return;
    }
    e = find_entry(s_tables.bios, s_tables.bios_count, pc, thumb);
  } else {
    e = find_game_entry(pc, thumb);
    // Only static entries of game code outside RAM are remembered: RAM and
    // BIOS targets pass their hooks first, and a code mod's entries go when
    // it is switched out.
    if (e && !g_runtime_code_mod) {
      // The slot index repeats every 0x2000 bytes, so 0x08000000 and 0x08002000 replace each other
      // here.
      RuntimeDispatchSlot* slot = runtime_dispatch_slot(pc);
      slot->key = pc | static_cast<uint32_t>(thumb);
      slot->reentry = e->reentry ? 1u : 0u;
      slot->fn = e->fn;
    }
  }

  if (e) {
    // Written in both cases: the 0 for a function's entry clears any label left from before, which
    // the function would otherwise resume at.
    g_runtime_resume_pc = e->reentry ? pc : 0;
    // Tail call: chains of dispatches must not grow the host stack.
    e->fn();
    return;
  }
  if (self_heal_try_call(pc, thumb)) return;
  dispatch_miss(target);
}

// Bit 0 of the target first sets or clears the T bit, so 0x08000101 is looked up as Thumb code at
// 0x08000100.
void runtime_dispatch_with_exchange(uint32_t target) { runtime_dispatch_with_exchange_inline(target); }

int runtime_has_static_entry(uint32_t pc, int thumb) {
  pc &= ~1u;
  const uint64_t key = (static_cast<uint64_t>(pc | (thumb != 0 ? 1u : 0u)) << 1) | 1u;
  // Different PCs can share a slot, so the full key is compared before an answer is used. Only the
  // static tables are asked, not a code mod's.
  StaticAnswer& answer = s_static_answers[(pc >> 1) % kStaticAnswers];
  if (answer.key == key) return answer.found;
  const bool found = pc <= 0x3FFF ? find_entry(s_tables.bios, s_tables.bios_count, pc, thumb) != nullptr
                                  : find_entry(s_tables.rom, s_tables.rom_count, pc, thumb) != nullptr;
  answer = StaticAnswer{key, found};
  return found;
}

// 64-bit FNV-1a over six bytes per entry, in table order. The pc goes in lowest byte first
// whatever the host's byte order; fn is left out, as its address can differ between builds.
uint64_t dispatch_table_hash(uint32_t* count_out) {
  uint64_t h = 0xCBF29CE484222325ull;
  auto feed = [&h](uint8_t byte) {
    h ^= byte;
    h *= 0x100000001B3ull;
  };
  for (uint32_t i = 0; i < s_tables.rom_count; ++i) {
    const DispatchEntry& e = s_tables.rom[i];
    for (int k = 0; k < 4; ++k) feed(static_cast<uint8_t>(e.pc >> (8 * k)));
    feed(e.thumb != 0);
    feed(e.reentry != 0);
  }
  if (count_out) *count_out = s_tables.rom_count;
  return h;
}

void static_code_ranges_set(const StaticCodeRange* ranges, uint32_t count) {
  s_ranges = ranges;
  s_range_count = ranges ? count : 0;
}

const StaticCodeRange* static_code_ranges_installed(uint32_t* count_out) {
  if (count_out) *count_out = s_range_count;
  return s_ranges;
}

int static_code_ranges_contains(uint32_t addr) {
  for (uint32_t i = 0; i < s_range_count; ++i) {
    // Subtracting start avoids the overflow that start + length could have. With start 0x08000000
    // and length 0x100, 0x080000FF is inside and 0x08000100 is not.
    if (s_ranges[i].start <= addr && addr - s_ranges[i].start < s_ranges[i].length) return 1;
  }
  return 0;
}

}  // extern "C"
