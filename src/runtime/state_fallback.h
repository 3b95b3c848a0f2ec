// Process-wide state that the clock and the interrupt entry own, declared here
// so the trace, call-stack and profile code can read it. The clock
// (clock.cpp) and the interrupt entry (interrupt.cpp) define it.
#pragma once
#include <cstdint>

extern "C" {
extern uint64_t g_runtime_clock;      // guest cycles since the last runtime reset
extern uint64_t g_vblank_starts;      // VBlank starts since start
extern uint32_t g_runtime_irq_depth;  // IRQ nesting depth, 0 outside a handler
}

// The published graphics unit's frame count and current line, for reports
// that run on other threads; false when no graphics unit is published.
bool runtime_ppu_timing(uint64_t* frame_count, uint32_t* vcount);
