// The history's set-up, its clearing and the run loop's rewind step; the
// capture and restore themselves are rewind.cpp's, so that a test of the
// host step can stand in for them.
#include <cstdint>

#include "console/ppu.h"
#include "host/host_globals.h"
#include "host/host_window.h"
#include "runtime/clock_link.h"
#include "runtime/rewind.h"
#include "runtime/run_options.h"
#include "runtime/runner.h"
#include "runtime/yield.h"

namespace quillon {

uint64_t rewind_capacity(uint8_t seconds, uint8_t interval) {
  if (seconds == 0) return 0;
  const uint64_t every = interval == 0 ? 1 : interval;
  return (uint64_t{seconds} * 60 + every - 1) / every + 1;
}

void rewind_setup(RunState& run) {
  RewindHistory& h = run.rewind;
  h.entries.clear();
  h.capacity = rewind_capacity(run.options->rewind_seconds, run.options->rewind_interval);
  h.interval = run.options->rewind_interval == 0 ? 1 : run.options->rewind_interval;
  h.next_capture_frame = run.ppu ? run.ppu->frame : 0;
}

bool assist_tools_allowed(const RunState& run) {
  if (!run.options || !run.options->assist_gated) return true;
  // Without a window the switch keeps the value the game starts it with.
  if (run.window.open && run.window.window) return run.window.window->assist_on != 0;
  return run.options->assist_tools != 0;
}

void rewind_clear(RunState& run) {
  run.rewind.entries.clear();
  run.rewind.next_capture_frame = run.ppu->frame;
}

void rewind_loop_step(RunState& run) {
  if (!rewind_configured(run) || !boundary_is_safe()) return;
  if (g_rewind_disabled) {
    rewind_capture(run);  // empties the history
  } else if (assist_tools_allowed(run) && rewind_capture_due(run)) {
    runtime_clear_unwind_request();
    rewind_capture(run);
  }
  if (run.loop.rewind_step_request) {
    run.loop.rewind_step_request = 0;
    runtime_clear_unwind_request();
    rewind_restore(run);
  }
}

}  // namespace quillon
