// The guest step and the main loop of a run without a debug server.
#include <algorithm>
#include <cstdio>
#include <chrono>
#include <thread>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/excursion.h"
#include "runtime/force_interp.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/interrupt.h"
#include "runtime/host_step.h"
#include "runtime/rewind.h"
#include "runtime/runner.h"
#include "runtime/runner_seams.h"
#include "runtime/save_flush_step.h"
#include "runtime/scripted_input.h"
#include "runtime/state_slots.h"
#include "runtime/view_size.h"
#include "runtime/yield.h"
#include "host/host_globals.h"
#include "tools/ws_probe.h"

namespace quillon {
namespace {

constexpr uint32_t kFrameCycles = 280896;  // 228 lines of 1232 cycles

// Generated code runs until the yield check sends it back to the runner; an
// interpreted step is one instruction. While the headless in-place callback
// lets the guest run unbroken to its last frame, the interpreted run goes on
// the same way, so that both end, dump frames and take input at the same
// instruction boundaries. A step limit keeps counting single instructions.
bool interpreted_guest_runs_on(const RunState& run) {
  if (!(run.headless_in_place || run.window_in_place) || !g_runtime_force_interp_all || run.bus->io.halted)
    return false;
  if (run.loop.iteration_limit != UINT64_MAX) return false;
  g_runtime_no_stale_check = 1;
  const bool yield = runtime_should_yield_generated();
  g_runtime_no_stale_check = 0;
  return !yield;
}

bool frame_limit_reached(const RunState& run) {
  return run.config.frames >= 0 &&
         run.ppu->frame - run.loop.start_frame >= static_cast<uint64_t>(run.config.frames);
}

bool host_holds_guest() { return g_host_hold != 0 || (g_host_pause_hook && g_host_pause_hook() != 0); }

// A windowed run while paused (the pause toggle, the host's hold or the
// menu's pause hook): the host step runs and the last picture is shown
// again every 10 ms. The pacer starts its schedule again after a hold.
void pause_loop(RunState& run) {
  RunLoopState& loop = run.loop;
  // A pause met inside the VBlank unwound the guest to get here.
  runtime_clear_unwind_request();
  bool held = false;
  while (!loop.quit_requested) {
    const bool hold = host_holds_guest();
    if (!loop.paused && !hold) break;
    held = held || hold;
    host_step(run);
    present_again(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (held && run.pacer) run.pacer->reset();
}

}  // namespace

void miss_summary_check(RunState& run) {
  RunLoopState& loop = run.loop;
  if (run.miss_flush_frames == 0) return;
  const uint64_t frame = run.ppu->frame;
  if (frame - loop.miss_check_frame < run.miss_flush_frames) return;
  loop.miss_check_frame = frame;
  const uint64_t misses = dispatch_miss_count();
  const uint64_t interpreted = interpreted_insn_count();
  if (misses != 0 && (misses != loop.saved_miss_count || interpreted != loop.saved_interp_count)) {
    coverage_summary_save(run.coverage_path.c_str());
    loop.saved_miss_count = misses;
    loop.saved_interp_count = interpreted;
  }
}

bool at_safe_boundary() {
  const uint32_t mode = g_cpu.cpsr & 0x1Fu;
  return mode == 0x10 || mode == 0x1F;
}

bool boundary_is_safe() { return g_runtime_irq_depth == 0 && at_safe_boundary(); }

void run_step(RunState& run) {
  RunLoopState& loop = run.loop;
  gba::GbaBus& bus = *run.bus;
  gba::Ppu& ppu = *run.ppu;
  loop.last_step_halted_cycles = 0;
  if (self_heal_results_waiting()) self_heal_drain_results();
  if (bus.io.halted) {
    ++loop.halt_steps;
    const uint32_t charged = runtime_tick_halted(bus, ppu, kFrameCycles);
    loop.halted_cycles += charged;
    loop.last_step_halted_cycles += charged;
  } else {
    const uint32_t pc = g_cpu.R[15];
    const int thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
    if (g_runtime_force_interp_all || (g_runtime_force_interp_hook && g_runtime_force_interp_hook(pc & ~1u, thumb))) {
      force_interp_step();
    } else {
      g_runtime_call_base = runtime_call_depth();
      runtime_dispatch(pc);
    }
    if (g_runtime_restart_pc) g_cpu.R[15] = runtime_take_restart_pc();
  }
  ++loop.steps;
  loop.frame_after_step = ppu.frame;
}

const uint8_t* current_picture(RunState& run) {
  gba::Ppu& ppu = *run.ppu;
  const size_t bytes = static_cast<size_t>(ppu.view_width()) * ppu.view_height() * 3;
  if (run.picture.size() < bytes) run.picture.assign(bytes, 0);
  if (ppu.out_valid) return ppu.out_rgb;
  gba::GbaBus& bus = *run.bus;
  ppu.render_frame(run.picture.data(), bus.io.reg16(gba::kDispcnt), bus.io.regs, bus.vram, bus.oam, bus.palette);
  return run.picture.data();
}

void headless_frame_work(RunState& run) {
  gba::Ppu& ppu = *run.ppu;
  const uint64_t frame = ppu.frame;
  if (frame == run.loop.last_frame_work) return;
  run.loop.last_frame_work = frame;
  // A windowed run dumps its frames as it presents them.
  if (!run.config.window && !run.frame_dump.folder.empty() && frame >= run.frame_dump.first &&
      run.frame_dump.written < run.frame_dump.count) {
    if (frame_dump_maybe(run.frame_dump, frame, current_picture(run), ppu.view_width(), ppu.view_height()))
      run.loop.quit_requested = 1;
  }
  memory_watch_pass(run.memory_watch);
}

// Once per new frame: the armed sidecar fills the margins' cache itself
// when it is active and the view is wide, else copies the game's tile maps.
void widescreen_sidecar_frame(RunState& run) {
  if (!ws_sidecar_armed() || run.ppu->frame == run.loop.last_sidecar_frame) return;
  run.loop.last_sidecar_frame = run.ppu->frame;
  if (!ws_sidecar_active()) {
    ws_sidecar_sync();
  } else if (run.ppu->view_width() > 240) {
    ws_sidecar_apply();
  }
}

bool headless_vblank(RunState& run) {
  frame_state_log_pass(run.frame_state_log, *run.bus, run.ppu->frame);
  scripted_input_apply(run);
  headless_frame_work(run);
  miss_summary_check(run);
  if (frame_limit_reached(run) || run.loop.quit_requested) return true;
  unwind_for_view_size_request();
  return false;
}

void apply_boundary_requests(RunState& run) {
  rewind_loop_step(run);
  state_drain_step(run);
  excursion_loop_step(run);
}

void run_main_loop(RunState& run) {
  RunLoopState& loop = run.loop;
  if (loop.iteration_limit == 0) return;
  gba::Ppu& ppu = *run.ppu;
  gba::GbaBus& bus = *run.bus;
  const bool window = run.config.window != 0;
  for (;;) {
    if (loop.quit_requested) break;
    if (window && (loop.paused || host_holds_guest())) {
      pause_loop(run);
      continue;
    }
    scripted_input_apply(run);
    run_step(run);
    while (!loop.quit_requested && interpreted_guest_runs_on(run)) {
      // Plain instructions run as one batch; anything else takes the step.
      const ForceInterpRunCounters counters{&loop.steps, &loop.frame_after_step, &ppu.frame, &loop.quit_requested};
      if (force_interp_run(counters) == 0) {
        run_step(run);
      } else {
        loop.last_step_halted_cycles = 0;
        if (g_runtime_restart_pc) g_cpu.R[15] = runtime_take_restart_pc();
      }
    }
    // The boundary actions: each acts only at a safe boundary, and a request
    // met elsewhere waits for one.
    run_view_size_request(run);
    apply_boundary_requests(run);
    // An excursion that could not rewind left the look-ahead state: nothing
    // of it may be presented or flushed.
    if (loop.skip_final_flush) break;
    widescreen_sidecar_frame(run);
    if (window) {
      if (++loop.host_step_count >= 512) {
        host_step(run);
        loop.host_step_count = 0;
      }
      if (present_loop_block(run)) loop.host_step_count = 0;
    }
    if (ppu.frame != loop.last_frame_work) headless_frame_work(run);
    if (bus.backup.dirty) save_flush_step(run);  // one flag test in the common case
    miss_summary_check(run);
    if (!run.config.window && frame_limit_reached(run)) break;
    ++loop.iterations;
    if (loop.iterations == loop.iteration_limit) break;
  }
}

}  // namespace quillon
