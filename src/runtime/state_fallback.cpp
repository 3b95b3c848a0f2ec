// Weak stand-ins, overridden by the real definitions of the clock, the
// interrupt entry and the CPU record as soon as those are linked in.
#include "runtime/state_fallback.h"

#include "runtime/gba_cpu_state.h"

extern "C" {
__attribute__((weak)) uint64_t g_runtime_clock = 0;
__attribute__((weak)) uint64_t g_vblank_starts = 0;
__attribute__((weak)) uint32_t g_runtime_irq_depth = 0;
__attribute__((weak)) GbaCpuState g_cpu = {};
}

__attribute__((weak)) bool runtime_ppu_timing(uint64_t* frame_count, uint32_t* vcount) {
  (void)frame_count;
  (void)vcount;
  return false;
}
