#include "runtime/guest_state.h"

#include "console/ppu.h"
#include "console/sfx_mixer.h"
#include "runtime/clock.h"
#include "runtime/insn_trace.h"
#include "runtime/runner.h"
#include "runtime/runner_seams.h"
#include "tools/mod_state.h"

uint64_t g_guest_state_epoch = 0;

namespace quillon {

SnapshotContext run_snapshot_context(RunState& run) {
  SnapshotContext ctx;
  ctx.bus = run.bus.get();
  ctx.ppu = run.ppu.get();
  ctx.rom_sha1 = g_rom_sha1;
  ctx.steps = &run.loop.steps;
  ctx.cycles = &run.loop.halted_cycles;
  ctx.ppu_frames = &run.loop.frame_after_step;
  ctx.mods = mod_state_registry();
  return ctx;
}

void after_guest_state_load(RunState& run) {
  runtime_sched_reset();
  sfx_mixer_reset();
  if (run.ppu) run.loop.frame_after_step = run.ppu->frame;
  g_runtime_clock = 0;
  insn_trace_clear();
  ++g_guest_state_epoch;
}

}  // namespace quillon
