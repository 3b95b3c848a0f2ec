// The scheduler state that the memory access routines use.
//
// The clock (clock.cpp) defines the variables; clock_link.cpp holds just the
// two calls below, so a test can put recorders in their place.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int64_t g_runtime_deadline;         // cycles to the next hardware event
// The cycles charged to the clock and not yet given to the hardware are this
// less the deadline: every charge lowers the deadline by what it adds to
// them, so the common tick updates one word for both.
extern int64_t g_runtime_pending_mark;
extern uint64_t g_runtime_hw_syncs;        // hardware steps, bus writes and synchronising reads
extern int g_runtime_cycles_frozen;        // non-zero: guest time stands still

// The last guest read in the I/O page; the idle-loop detector looks at it.
typedef struct RuntimeIoRead {
  uint32_t pc;
  uint32_t addr;
  uint32_t width;
} RuntimeIoRead;
extern RuntimeIoRead g_runtime_last_io_read;

static inline uint64_t runtime_pending_cycles(void) {
  return (uint64_t)g_runtime_pending_mark - (uint64_t)g_runtime_deadline;
}
static inline void runtime_pending_set(uint64_t cycles) {
  g_runtime_pending_mark = (int64_t)((uint64_t)g_runtime_deadline + cycles);
}
// A new deadline that keeps the pending count.
static inline void runtime_deadline_set(int64_t deadline) {
  const uint64_t pending = runtime_pending_cycles();
  g_runtime_deadline = deadline;
  runtime_pending_set(pending);
}

// Give the pending cycles to the hardware now (nothing when frozen, without a
// console or graphics unit, or with nothing pending).
void runtime_catch_up(void);
// Account DMA-stolen cycles and recompute the deadline; returns it. 0 when
// frozen or without a console or graphics unit.
int64_t runtime_resync(void);

// The published console or graphics unit changed (set_current_bus,
// set_current_ppu): the clock's fast path re-reads them.
void runtime_clock_console_changed(void);

#ifdef __cplusplus
}
#endif
