// Symbol tables of generated code (function names by guest PC) for diagnostics.
#pragma once
#include <cstdint>

struct SymbolEntry {
  uint32_t pc;
  uint32_t size;  // 0 in every generated entry
  const char* name;
};

extern "C" {
// Tables are sorted by pc; the caller keeps them alive (static data).
void symbol_table_set_code(const SymbolEntry* entries, uint32_t count);
void symbol_table_set_bios(const SymbolEntry* entries, uint32_t count);
void symbol_table_set_data(const SymbolEntry* entries, uint32_t count);
// The installed game code table and its count (null and 0 when none).
const SymbolEntry* symbol_table_code(uint32_t* count_out);
// Name of the function holding pc and the distance from its start, or null.
const char* symbol_lookup_code(uint32_t pc, uint32_t* offset_out);
// Name of the data object holding addr (size 0 counts as 32 bytes), or null.
const char* symbol_lookup_data(uint32_t addr, uint32_t* offset_out);
}

// Appends " <name+0xOFF>" for a hit, nothing for a miss (buffer always terminated).
void symbol_format_code(char* out, unsigned size, uint32_t pc);
void symbol_format_data(char* out, unsigned size, uint32_t addr);
