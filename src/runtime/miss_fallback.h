// What dispatch calls when no table knows a PC: self-heal (healed overlay
// code, self_heal.h) and the interpreter bridge (interp_bridge.h).
#pragma once
#include <cstdint>

#include "runtime/self_heal.h"

extern "C" {
// The last resort of dispatch: records the miss and interprets from target.
int dispatch_miss(uint32_t target);
// Interprets from pc until native code can take over again.
int self_heal_bridge(uint32_t pc, int thumb, uint32_t stop_pc, uint64_t budget);
}
