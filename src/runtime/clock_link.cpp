// Weak stand-ins for the scheduler's state until the clock unit is built; see
// clock_link.h. Nothing here pretends to run hardware.
#include "runtime/clock_link.h"

extern "C" {

__attribute__((weak)) uint64_t g_runtime_pending_cycles = 0;
__attribute__((weak)) uint64_t g_runtime_hw_syncs = 0;
__attribute__((weak)) int g_runtime_cycles_frozen = 0;
__attribute__((weak)) RuntimeIoRead g_runtime_last_io_read = {0, 0, 0};

// No hardware stepper is linked yet: the pending cycles are kept, not dropped,
// so the scheduler finds them when it arrives.
__attribute__((weak)) void runtime_catch_up(void) {}

// Without a scheduler there is no deadline to recompute and nothing to charge
// the stolen cycles to; they stay in the I/O block for it.
__attribute__((weak)) int64_t runtime_resync(void) { return 0; }

}  // extern "C"
