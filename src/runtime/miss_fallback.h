// What dispatch calls when no table knows a PC: self-heal (healed overlay
// code) and the interpreter bridge. Their owners define these; the weak
// placeholders in miss_fallback.cpp only admit that nothing is installed.
#pragma once
#include <cstdint>

extern "C" {
// 0 while self-heal is off or nothing is installed for (pc, thumb); otherwise
// runs the healed function and returns 1.
int self_heal_try_call(uint32_t pc, int thumb);
// True when healed code for (pc, thumb) is installed (already or just now).
bool self_heal_request(uint32_t pc, uint8_t thumb);
// The last resort of dispatch: records the miss and interprets from target.
int dispatch_miss(uint32_t target);
// Interprets from pc until native code can take over again.
int self_heal_bridge(uint32_t pc, int thumb, uint32_t stop_pc, uint64_t budget);
}
