// Dispatch from a guest PC (and the current instruction set) to the native
// function of the generated code, through the hook slots, the switched-in
// code-mod table, the static game and BIOS tables, self-heal and finally the
// interpreter bridge.
#pragma once
#include <cstdint>

// One record of a generated dispatch table; the layout is fixed because the
// code generator emits these as constant data.
struct DispatchEntry {
  uint32_t pc;       // bit 0 always clear
  uint8_t thumb;     // 1 Thumb, 0 ARM
  uint8_t reentry;   // 0 the function's entry, 1 a label inside a function
  uint16_t zero;
  void (*fn)(void);
};
static_assert(sizeof(DispatchEntry) == 16, "DispatchEntry is 16 bytes");

struct ChangedCodeByte {
  uint32_t address;
  uint8_t byte;
};

// A compiled code-mod's own table and the identity of the game build it was
// made against. Dispatch reads the first three fields; the mod tools the rest.
struct DispatchTable {
  const char* name;
  const DispatchEntry* entries;
  uint32_t count;
  const ChangedCodeByte* known_bytes;
  uint32_t known_count;
  const ChangedCodeByte* changed_bytes;  // ascending address
  uint32_t changed_count;
  const uint32_t* extra_stale_pcs;  // bit 0 set for Thumb
  uint32_t extra_stale_count;
  uint32_t game_entry_count;  // the static ROM table's entry count
  uint64_t game_table_hash;   // dispatch_table_hash of that table
};

struct StaticCodeRange {
  uint32_t start;
  uint32_t length;
};

typedef int (*RuntimeForceInterpHook)(uint32_t pc, int thumb);
typedef int (*RuntimeRamCodeHook)(uint32_t pc, int thumb);
typedef void (*RuntimeBiosVectorHook)(uint32_t pc);

extern "C" {
// The generated tables (a generated unit defines them; otherwise the empty
// defaults of dispatch_tables_empty.cpp link in).
extern const DispatchEntry g_rom_dispatch_table[];
extern const uint32_t g_rom_dispatch_table_count;
extern const DispatchEntry g_bios_dispatch_table[];
extern const uint32_t g_bios_dispatch_table_count;
// Digest of the cartridge image the linked game table was generated from (40
// lower-case hex digits); empty when no game code is linked.
extern const char g_rom_dispatch_table_sha1[];

// Hook slots: null when empty, last writer wins. The force-interpret hook is
// written only through runtime_set_force_interp_hook, which keeps the yield
// check's summary word current.
extern RuntimeForceInterpHook g_runtime_force_interp_hook;
void runtime_set_force_interp_hook(RuntimeForceInterpHook hook);
extern RuntimeRamCodeHook g_runtime_ram_code_hook;
extern RuntimeBiosVectorHook g_runtime_bios_vector_hook;
// The label to resume at, set just before a label's function is entered; the
// function reads and clears it on entry.
extern uint32_t g_runtime_resume_pc;

void runtime_dispatch(uint32_t target);
// runtime_dispatch after its trace event (dispatch_fast.h).
void runtime_dispatch_traced(uint32_t target);
void runtime_dispatch_with_exchange(uint32_t target);
int runtime_has_static_entry(uint32_t pc, int thumb);
uint64_t dispatch_table_hash(uint32_t* count_out);

void static_code_ranges_set(const StaticCodeRange* ranges, uint32_t count);
int static_code_ranges_contains(uint32_t addr);
// The installed ranges and their count (null and 0 when none).
const StaticCodeRange* static_code_ranges_installed(uint32_t* count_out);
}

// The first entry for pc in that instruction set, function entries before
// labels (the tables keep them in that order), or null.
const DispatchEntry* dispatch_find(const DispatchEntry* table, uint32_t count, uint32_t pc, int thumb);

// Forgets the targets dispatch and the static-entry test remember; the code
// mod switch calls it.
void runtime_dispatch_cache_clear();

// Makes dispatch use other tables than the linked ones (tests, benchmarks,
// tools); null restores the linked tables. Not for static initialisers.
void runtime_dispatch_set_tables(const DispatchEntry* rom, uint32_t rom_count, const DispatchEntry* bios,
                                 uint32_t bios_count);
// The game and the BIOS table dispatch searches now, each with its count.
const DispatchEntry* runtime_dispatch_game_table(uint32_t* count_out);
const DispatchEntry* runtime_dispatch_bios_table(uint32_t* count_out);
