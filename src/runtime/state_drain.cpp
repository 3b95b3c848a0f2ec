// The run loop's save-state step: posted drain saves and the saves and
// loads the host step deferred, applied at the first safe boundary.
#include <cstdio>

#include "runtime/gba_cpu_state.h"
#include "runtime/interrupt.h"
#include "runtime/runner.h"
#include "runtime/state_slots.h"
#include "runtime/yield.h"

namespace quillon {

void state_drain_step(RunState& run) {
  RunLoopState& loop = run.loop;
  if (const int drain = take_state_drain_save_request()) loop.save_request = drain;
  if (loop.save_request == 0 && loop.load_request == 0) return;
  if (boundary_is_safe()) {
    const int save = loop.save_request, load = loop.load_request;
    loop.save_request = 0;
    loop.load_request = 0;
    runtime_clear_unwind_request();
    std::fprintf(stderr, "state_drain: applying save=%d load=%d\n", save, load);
    std::fflush(stderr);
    state_save(run, save, load);
    loop.drain_waits = 0;
    return;
  }
  if (++loop.drain_waits % 4096 == 0) {
    std::fprintf(stderr, "state_drain: still waiting after %llu boundaries (cpsr=0x%08X irq_depth=%u)\n",
                 static_cast<unsigned long long>(loop.drain_waits), g_cpu.cpsr, g_runtime_irq_depth);
    std::fflush(stderr);
  }
}

}  // namespace quillon
