// The runtime side of code mods: a registry of compiled mod tables and the
// switch that puts one of them in front of the static game table.
#pragma once
#include <cstdint>

#include "runtime/dispatch.h"

extern "C" {
extern const DispatchTable* g_runtime_code_mod;    // the switched-in mod, or null
extern const uint64_t* g_runtime_code_mod_pages;   // 2,048 words, one bit per 256-byte ROM page
extern uint64_t g_runtime_code_mod_dispatches;     // dispatches served by the mod table
extern uint64_t g_runtime_code_mod_interpreted;    // changed PCs the mod did not compile
extern uint64_t g_runtime_code_mod_stale_traps;    // counted by the yield check

void code_mod_register(const DispatchTable* mod);
const DispatchTable* const* code_mod_list(uint32_t* count_out);
// changed_keys: (pc with bit 0 clear) OR 1 for Thumb. Null mod switches out.
int code_mod_switch_in(const DispatchTable* mod, const uint32_t* changed_keys, uint32_t count);
int code_mod_is_changed(uint32_t pc, int thumb);
int code_mod_force_interp(uint32_t pc, int thumb);
}

constexpr uint32_t kCodeModMaxTables = 8;
constexpr uint32_t kCodeModPageWords = 2048;
