/*
 * Turns guest addresses into names for diagnostics by searching three tables sorted by start
 * address. A lookup finds the nearest entry at or below the address and reports the distance from
 * it, which the format functions turn into a suffix for a log line. A table that has not been
 * installed simply gives no match.
 */
#include "runtime/symbols.h"

#include <cstdio>

namespace {

struct SymbolTable {
  const SymbolEntry* entries;
  uint32_t count;
};

// Constant-initialised so that generated units may install their tables from
// static initialisers in any order.
constinit SymbolTable s_code = {nullptr, 0};
constinit SymbolTable s_bios = {nullptr, 0};
constinit SymbolTable s_data = {nullptr, 0};

// The last entry whose pc is <= pc, or null.
const SymbolEntry* last_at_or_below(const SymbolTable& t, uint32_t pc) {
  // Entries before lo start at or below pc and entries from hi on start above it, so lo ends as
  // the number of candidates. With starts 0x100, 0x200 and 0x300, a pc of 0x250 ends with lo = 2
  // and returns the entry at 0x200; a pc of 0x80 leaves lo at 0 and returns null.
  uint32_t lo = 0, hi = t.count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (t.entries[mid].pc <= pc) lo = mid + 1;
    else hi = mid;
  }
  return lo == 0 ? nullptr : &t.entries[lo - 1];
}

void format(char* out, unsigned size, const char* name, uint32_t offset) {
  // With no room even for the terminator, the buffer must not be touched.
  if (size == 0) return;
  if (name) std::snprintf(out, size, " <%s+0x%X>", name, offset);
  else out[0] = '\0';
}

}  // namespace

extern "C" {

// A null table is stored with count 0 whatever the caller passed, so the search does not
// dereference it.
void symbol_table_set_code(const SymbolEntry* entries, uint32_t count) { s_code = {entries, entries ? count : 0}; }
void symbol_table_set_bios(const SymbolEntry* entries, uint32_t count) { s_bios = {entries, entries ? count : 0}; }
void symbol_table_set_data(const SymbolEntry* entries, uint32_t count) { s_data = {entries, entries ? count : 0}; }

const SymbolEntry* symbol_table_code(uint32_t* count_out) {
  if (count_out) *count_out = s_code.count;
  return s_code.entries;
}

const char* symbol_lookup_code(uint32_t pc, uint32_t* offset_out) {
  // A miss in the BIOS table falls through to the game code table.
  if (pc <= 0x3FFF && s_bios.count > 0) {
    const SymbolEntry* e = last_at_or_below(s_bios, pc);
    if (e && e->name) {
      if (offset_out) *offset_out = pc - e->pc;
      return e->name;
    }
  }
  // There is no upper bound here: a pc far past the last function still gets that function's name,
  // with a large offset.
  const SymbolEntry* e = last_at_or_below(s_code, pc);
  // A miss leaves offset_out unwritten, unlike the data lookup, so callers set it beforehand.
  if (!e) return nullptr;
  if (offset_out) *offset_out = pc - e->pc;
  return e->name;
}

const char* symbol_lookup_data(uint32_t addr, uint32_t* offset_out) {
  if (offset_out) *offset_out = 0;
  const SymbolEntry* e = last_at_or_below(s_data, addr);
  if (!e) return nullptr;
  const uint32_t bound = e->size ? e->size : 32;
  // The subtraction cannot wrap, since the entry starts at or below addr. An entry of size 0 at
  // 0x03000100 covers addresses up to 0x0300011F; 0x03000120 is 32 bytes in and misses.
  if (addr - e->pc >= bound) return nullptr;
  if (offset_out) *offset_out = addr - e->pc;
  return e->name;
}

}  // extern "C"

void symbol_format_code(char* out, unsigned size, uint32_t pc) {
  uint32_t offset = 0;
  const char* name = symbol_lookup_code(pc, &offset);
  format(out, size, name, offset);
}

void symbol_format_data(char* out, unsigned size, uint32_t addr) {
  uint32_t offset = 0;
  const char* name = symbol_lookup_data(addr, &offset);
  format(out, size, name, offset);
}
