// What dispatch calls when no table knows a PC: self-heal (healed overlay
// code) and the interpreter bridge (interp_bridge.h). Self-heal's owner
// defines its entries; the weak placeholders in miss_fallback.cpp only admit
// that nothing is installed.
#pragma once
#include <cstdint>

extern "C" {
// 0 while self-heal is off or nothing is installed for (pc, thumb); otherwise
// runs the healed function and returns 1.
int self_heal_try_call(uint32_t pc, int thumb);
// True when healed code for (pc, thumb) is installed (already or just now).
bool self_heal_request(uint32_t pc, uint8_t thumb);
// Healed code is installed for (pc, thumb); *calls (may be null) = how often it ran.
bool self_heal_lookup(uint32_t pc, uint8_t thumb, uint64_t* calls);
// Installed entries, native calls, compiles in flight, failed PCs; each may be null.
void self_heal_counts(uint64_t* installed, uint64_t* native_calls, uint64_t* inflight, uint64_t* failed);
// Run-time recompilation was switched on in this process.
bool self_heal_recompile_enabled(void);
// The last resort of dispatch: records the miss and interprets from target.
int dispatch_miss(uint32_t target);
// Interprets from pc until native code can take over again.
int self_heal_bridge(uint32_t pc, int thumb, uint32_t stop_pc, uint64_t budget);
}
