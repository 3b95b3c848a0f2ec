// The two scheduler calls of the memory access routines, alone in this unit
// so that a test can replace both with recorders.
#include "runtime/clock_link.h"

#include "console/bus.h"
#include "runtime/clock.h"
#include "runtime/memory.h"
#include "runtime/profile.h"

extern "C" {

void runtime_catch_up(void) {
  gba::GbaBus* bus = g_current_bus;
  gba::Ppu* ppu = g_current_ppu;
  if (g_runtime_cycles_frozen || !bus || !ppu || runtime_pending_cycles() == 0) return;
  ++g_runtime_catch_up_steps;
  runtime_flush_pending(*bus, *ppu);
}

int64_t runtime_resync(void) {
  gba::GbaBus* bus = g_current_bus;
  gba::Ppu* ppu = g_current_ppu;
  if (g_runtime_cycles_frozen || !bus || !ppu) return 0;
  cycprobe("resync", 0, g_runtime_clock, g_runtime_clock);
  runtime_account_dma_stall(*bus, *ppu);
  runtime_deadline_set(runtime_next_event(*bus, *ppu));
  return g_runtime_deadline;
}

}  // extern "C"
