// The core thread of a debug-server run and the callbacks the server drives
// it with. The guest (CPU, console, graphics and sound) belongs to the core
// thread while it runs; the server's thread touches it only once parked.
#include "runtime/core_thread.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "console/bus.h"
#include "console/ppu.h"
#include "host/host_globals.h"
#include "platform/thread.h"
#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/clock_link.h"
#include "runtime/diagnostics.h"
#include "runtime/dispatch.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/guest_state.h"
#include "runtime/insn_trace.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/run_diagnostics_exit.h"
#include "runtime/runner.h"
#include "runtime/runner_seams.h"
#include "runtime/save_file.h"
#include "runtime/scripted_input.h"
#include "runtime/trace.h"
#include "runtime/yield.h"
#include "tools/debug_server.h"
#include "tools/snapshot.h"

// The coverage summary as one JSON object; provided by the miss records when
// they are linked in.
std::string coverage_summary_json() __attribute__((weak));

namespace quillon {
namespace {

// Stays 0: the runner keeps no SWI or VBlank-IRQ count of its own.
uint64_t g_zero_counter_a = 0;
uint64_t g_zero_counter_b = 0;

}  // namespace

// Each pass copies the state under the mutex, runs one burst or one step without it, then takes
// the mutex again to publish the outcome. The server can therefore change the state in the middle
// of a burst, but the change takes effect only when the burst ends. That is why the code after the
// burst compares the state it started with (d) against the one now in c.state.
void core_thread(RunState& run, CoreControl& c) {
  using clock = std::chrono::steady_clock;
  for (;;) {
    int d;
    {
      std::unique_lock<std::mutex> lock(c.mutex);
      // Parking is announced here, at the top of a pass, when no guest step is in progress. A
      // waiting core_park wakes on the notify below.
      c.parked = c.state == kCorePaused;
      if (c.state == kCorePaused) c.condvar.notify_all();
      const auto deadline = clock::now() + std::chrono::milliseconds(4);
      while (c.state == kCorePaused) {
        if (c.condvar.wait_until(lock, deadline) == std::cv_status::timeout) break;
      }
      // The state is read again after the wait, so a request that arrives just as the 4 ms run out
      // is still served in this pass.
      d = c.state;
      // Cleared under the same lock that read the state, before the first guest step, so a thread
      // holding the mutex never sees parked set while the guest is running.
      if (d != kCorePaused) c.parked = 0;
    }
    if (d == kCoreQuit) return;
    if (d == kCorePaused) continue;
    bool result = false;
    // A single step applies no scripted input and does no frame work, even if it happens to start
    // a VBlank.
    if (d == kCoreOneStep) {
      run_step(run);
      result = true;
    } else {
      const uint64_t start = g_vblank_starts;
      for (uint32_t i = 0; i < kCoreBurstSteps; ++i) {
        scripted_input_apply(run);
        run_step(run);
        // The burst stops at the first new VBlank, so the frame work is done once for it and the
        // next pass can notice a pause or quit request.
        if (g_vblank_starts != start) {
          headless_frame_work(run);
          result = true;
          break;
        }
      }
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    // Quit must not be overwritten with paused below, or the loop would never return and the join
    // at shutdown would hang.
    if (c.state == kCoreQuit) continue;
    // A finished step goes back to paused by itself. The result is stored before the notify, so
    // run_burst finds both fields ready when it wakes.
    if (d == kCoreStepping || d == kCoreOneStep) {
      c.step_result = result ? 1 : 0;
      c.step_done = 1;
      c.state = kCorePaused;
      c.condvar.notify_all();
    } else if (!result && c.state == kCoreRunning) {
      // No VBlank in a whole burst: the guest is wedged; stop and say so in run_status.
      c.state = kCorePaused;
      c.condvar.notify_all();
    }
  }
}

bool core_park(CoreControl& c) {
  std::unique_lock<std::mutex> lock(c.mutex);
  // Only a running core is told to pause. A step in progress is left to finish, since it ends in
  // the paused state anyway, and the wait below covers it too.
  if (c.state == kCoreRunning) {
    c.state = kCorePaused;
    c.condvar.notify_all();
  }
  if (c.parked) return true;
  // On a timeout the request stays in place: a core that was running still parks when its burst
  // ends, though this call has returned false.
  c.condvar.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(2), [&] { return c.parked != 0; });
  return c.parked != 0;
}

void core_resume(CoreControl& c) {
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.state == kCoreQuit) return;
  c.state = kCoreRunning;
  c.condvar.notify_all();
}

namespace {

bool run_burst(CoreControl& c, int kind) {
  std::unique_lock<std::mutex> lock(c.mutex);
  if (c.state == kCoreQuit) return false;
  // Cleared in the same locked section that posts the request, so the completion of an earlier
  // step cannot end the wait below.
  c.step_done = 0;
  c.state = kind;
  c.condvar.notify_all();
  // There is no time limit here. The wait ends because a burst is bounded by kCoreBurstSteps, or
  // because the state becomes quit.
  c.condvar.wait(lock, [&] { return c.step_done != 0 || c.state == kCoreQuit; });
  return c.step_done && c.step_result;
}

}  // namespace

bool core_step_frame(CoreControl& c) { return run_burst(c, kCoreStepping); }

bool core_step_once(CoreControl& c) {
  // Without parking first, a burst still in progress would run on to its VBlank before the single
  // step, and the step would not start from the position the caller saw.
  if (!core_park(c)) return false;
  return run_burst(c, kCoreOneStep);
}

std::string core_run_status(CoreControl& c, uint64_t frame) {
  int state;
  bool parked;
  {
    // Both values come from one locked read, so they belong together. "paused" with parked false
    // means that the core is still finishing its burst.
    std::lock_guard<std::mutex> lock(c.mutex);
    state = c.state;
    parked = c.parked != 0;
  }
  const char* run = state == kCoreStepping || state == kCoreOneStep ? "stepping"
                    : state == kCoreQuit                            ? "quit"
                    : state == kCoreRunning                         ? "running"
                                                                    : "paused";
  char buffer[192];
  std::snprintf(buffer, sizeof buffer,
                "{\"ok\":true,\"run\":\"%s\",\"parked\":%s,\"pc\":\"0x%08X\",\"cpsr\":\"0x%08X\",\"frame\":%llu,"
                "\"vblank_starts\":%llu}",
                run, parked ? "true" : "false", g_cpu.R[15], g_cpu.cpsr, static_cast<unsigned long long>(frame),
                static_cast<unsigned long long>(g_vblank_starts));
  return buffer;
}

bool core_save_state(RunState& run, CoreControl& control, const std::string& path, std::string& error) {
  // Parking also leaves the core paused afterwards, even if it was running before the save; it
  // goes on only after a resume or a step.
  if (!core_park(control)) {
    error = kCoreNotParked;
    return false;
  }
  // Inside a handler the native frames that would return from it are not
  // part of the image, so such a state would not resume.
  if (g_runtime_irq_depth != 0 || !at_safe_boundary()) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "guest is inside an exception handler (cpsr=0x%08X irq_depth=%u); the snapshot would not reload "
                  "-- retry at a later boundary",
                  g_cpu.cpsr, g_runtime_irq_depth);
    error = buffer;
    return false;
  }
  // Cycles already charged to the clock may not have reached the hardware yet. They are delivered
  // before the image is written, so that the saved hardware state is level with the clock.
  runtime_catch_up();
  return snapshot_save_file(path.c_str(), run_snapshot_context(run), &error);
}

bool core_load_state(RunState& run, CoreControl& control, const std::string& path, std::string& error) {
  if (!core_park(control)) {
    error = kCoreNotParked;
    return false;
  }
  if (!snapshot_load_file(path.c_str(), run_snapshot_context(run), &error)) return false;
  after_guest_state_load(run);
  return true;
}

// The control block starts out paused, so the guest does not move until a client asks for it. The
// hooks and the core thread hold references to locals of this function, which is why the thread is
// joined before it returns.
int run_debug_server_mode(RunState& run) {
  CoreControl control;
  gba::GbaBus& bus = *run.bus;
  gba::Ppu& ppu = *run.ppu;

  // The guest nests one native frame per guest call, so the core thread gets
  // the guest stack; the std::thread only carries it.
  std::thread core([&run, &control] {
    std::string error;
    if (!platform::run_with_stack(platform::kGuestStackBytes, [&] { core_thread(run, control); }, &error)) {
      std::fprintf(stderr, "[quillon:runtime] core thread without the guest stack (%s)\n", error.c_str());
      core_thread(run, control);
    }
  });

  debug_server_begin(nullptr);
  DebugServerHooks hooks;
  hooks.cpu = &g_cpu;
  hooks.bus = &bus;
  hooks.ppu = &ppu;
  hooks.step = [&control] { return core_step_frame(control); };
  hooks.step_inst = [&control] { return core_step_once(control); };
  hooks.savestate_save = [&run, &control](const std::string& path, std::string& error) {
    return core_save_state(run, control, path, error);
  };
  hooks.savestate_load = [&run, &control](const std::string& path, std::string& error) {
    return core_load_state(run, control, path, error);
  };
  hooks.fp_save = [](const std::string& path) { return static_cast<unsigned>(insn_trace_save(path.c_str())); };
  hooks.runtime_trace = [](RuntimeTraceEvent* out, unsigned max) {
    return static_cast<unsigned>(runtime_trace_copy(out, max));
  };
  hooks.irq_entries = &g_runtime_irq_entries;
  hooks.swi_entries = &g_zero_counter_a;
  hooks.halt_steps = &run.loop.halt_steps;
  hooks.vblank_irqs_raised = &g_zero_counter_b;
  hooks.steps = &run.loop.steps;
  hooks.cycles_elapsed = &g_runtime_clock;
  hooks.last_step_cycles = reinterpret_cast<int32_t*>(&run.loop.last_step_halted_cycles);
  hooks.sync_frames = &run.loop.frame_after_step;
  // The function is a weak symbol, so its address is null when nothing defines it; the hook is
  // then left unset.
  if (coverage_summary_json) hooks.misses_query = [] { return coverage_summary_json(); };
  hooks.resume = [&control] { core_resume(control); };
  hooks.pause = [&control] { core_park(control); };
  hooks.run_status = [&control, &ppu] { return core_run_status(control, ppu.frame); };
  hooks.park = [&control] { return core_park(control); };

  const std::string token = debug_session_token();
  const std::string token_file = debug_write_token_file(g_data_dir ? g_data_dir : "", token);
  if (token_file.empty())
    std::fprintf(stderr, "tcp_debug_server: could not write the session token's file; no client can log in\n");
  const bool served =
      tcp_debug_server(nullptr, static_cast<uint16_t>(run.config.tcp_port), &hooks, token, token_file);

  {
    std::lock_guard<std::mutex> lock(control.mutex);
    control.state = kCoreQuit;
    control.condvar.notify_all();
  }
  // After the join no other thread runs the guest, so the shutdown below works on it without
  // parking.
  core.join();

  runtime_set_vblank_callback({});
  runtime_set_host_pump({});
  runtime_set_frame_callback({});
  std::string error;
  // The backup belongs to the bus, so it has to be written before run.bus is reset below.
  const bool saved = save_file_flush(bus.backup, run.config, &error);
  self_heal_shutdown();
  write_exit_diagnostics(bus, run.header.title);
  runtime_detach_bus();
  free_debug_server_callbacks(hooks);
  debug_server_end(nullptr);

  // The published pointers are cleared before the objects behind them are destroyed. Code that
  // tests them for null, such as runtime_catch_up, then does nothing.
  set_current_bus(nullptr);
  set_current_ppu(nullptr);
  memory_watch_close(run.memory_watch);
  frame_state_log_close(run.frame_state_log);
  scripted_input_release(run);
  run.ppu.reset();
  run.bus.reset();
  g_runtime_ram_code_hook = nullptr;
  runtime_set_force_interp_hook(nullptr);
  return served && saved ? 0 : 1;
}

}  // namespace quillon
