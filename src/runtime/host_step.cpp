// One host step: what the runner does with the host once per frame. Inside
// the guest's VBlank (deferred) every state operation waits for the runtime
// to unwind to a safe boundary: a snapshot taken inside an exception handler
// would not load again.
#include "runtime/host_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/bus.h"
#include "console/cartridge_devices.h"
#include "console/ppu.h"
#include "host/host_input.h"
#include "host/window_controls.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/rewind.h"
#include "runtime/runner.h"
#include "runtime/scripted_input.h"
#include "runtime/state_fallback.h"
#include "runtime/state_requests.h"
#include "runtime/state_slots.h"
#include "runtime/view_size.h"
#include "runtime/yield.h"

namespace quillon {
namespace {

bool safe_boundary() { return g_runtime_irq_depth == 0 && at_safe_boundary(); }

// The text after the step number: "save3", "fast_on".
const char* action_text(const AssistEvent& e) {
  const size_t colon = e.text.find(':');
  return colon == std::string::npos ? e.text.c_str() : e.text.c_str() + colon + 1;
}

struct ScriptRequests {
  int32_t save = 0;
  int32_t load = 0;
  bool rewind = false;
};

ScriptRequests play_assist_script(RunLoopState& loop) {
  ScriptRequests r;
  ++loop.pump_count;
  const std::vector<AssistEvent>& events = assist_script_events();
  while (loop.assist_cursor < events.size() && events[loop.assist_cursor].step <= loop.pump_count) {
    const AssistEvent& e = events[loop.assist_cursor++];
    switch (e.kind) {
      case 0: loop.assist_fast_forward = 1; break;
      case 1: loop.assist_fast_forward = 0; break;
      case 2: r.save = e.slot; break;
      case 3: r.load = e.slot; break;
      case 4: r.rewind = true; break;
      default: break;
    }
    std::printf("assist_script_event pump=%llu action=%s\n", static_cast<unsigned long long>(e.step), action_text(e));
    std::fflush(stdout);
  }
  return r;
}

void feed_gyro(RunState& run, const HostInput& in) {
  gba::GbaGyro& gyro = run.bus->gyro;
  if (!gyro.is_enabled) return;
  const double rate = in.mouse_drag ? in.mouse_dx * 25.0 : static_cast<double>(in.gyro_z) * -128.0;
  double calibration = run.options ? run.options->gyro_calibration : 1.0;
  if (!std::isfinite(calibration) || calibration <= 0) calibration = 1.0;
  const double value = std::trunc(rate * run.config.gyro_sensitivity * calibration);
  gyro.set_value(static_cast<int32_t>(std::clamp(std::isfinite(value) ? value : 0.0, -1536.0, 1536.0)));
}

void solar_override(RunState& run, const HostInput& in) {
  if (!run.bus->solar.is_enabled) return;
  if (in.solar_live) {
    g_solar_override = -1;
    std::printf("solar_override=off (%s)\n", g_solar_provider ? "game provider resumes" : "no provider, sensor dark");
  } else if ((in.solar_brighter != 0) != (in.solar_dimmer != 0)) {
    if (g_solar_override < 0) g_solar_override = in.solar_brighter ? 0 : 8;
    else g_solar_override = std::clamp(g_solar_override + (in.solar_brighter ? 1 : -1), 0, 8);
    std::printf("solar_level=%d/9 brightness=%u (override; SolarLive releases)\n", g_solar_override + 1,
                static_cast<unsigned>(gba::solar_level_of_step(g_solar_override)));
  }
  std::fflush(stdout);
}

void window_hot_keys(RunState& run, const HostInput& in, bool deferred) {
  HostWindowHandle& window = run.window;
  RunLoopState& loop = run.loop;
  const int32_t preference = run.config.fullscreen > 0 ? run.config.fullscreen : 1;
  if (in.toggle_fullscreen)
    host_window_set_fullscreen(window, host_window_fullscreen_mode(window) > 0 ? 0 : preference);
  host_window_housekeeping(window, preference);
  if (in.window_bigger) host_window_step_scale(window, 1);
  if (in.window_smaller) host_window_step_scale(window, -1);
  if (in.volume_up) host_window_set_volume(window, host_window_volume(window) + 10);
  if (in.volume_down) host_window_set_volume(window, host_window_volume(window) - 10);
  if (in.toggle_perf_title) host_window_set_fps_title(window, host_window_fps_title(window) ? 0 : 1);
  if (in.toggle_pause) {
    loop.paused = loop.paused ? 0 : 1;
    // Paused time is not caught up.
    if (!loop.paused && run.pacer) run.pacer->reset();
    // Inside the VBlank the loop's pause is reached only once the guest
    // returns to it; a guest that never halts would otherwise run on.
    if (loop.paused && deferred) runtime_request_unwind();
  }
}

void state_requests(RunState& run, const HostInput& in, const ScriptRequests& script, bool gated, bool deferred) {
  RunLoopState& loop = run.loop;
  int32_t save = take_state_save_request();
  if (!save) save = script.save ? script.save : in.save_slot;
  int32_t load = take_state_load_request();
  if (!load) load = script.load ? script.load : in.load_slot;
  if (gated) save = load = 0;
  if (deferred) {
    if (view_size_request_pending()) runtime_request_unwind();
    if (save || load) {
      if (save) loop.save_request = save;
      if (load) loop.load_request = load;
      if (safe_boundary()) {
        runtime_request_unwind();
        std::fprintf(stderr, "state_defer: save=%d load=%d -> unwind requested\n", loop.save_request,
                     loop.load_request);
      } else {
        std::fprintf(stderr,
                     "state_defer: save=%d load=%d -> holding, guest is in an exception handler (cpsr=0x%08X "
                     "irq_depth=%u)\n",
                     loop.save_request, loop.load_request, g_cpu.cpsr, g_runtime_irq_depth);
      }
      save = load = 0;
    }
  }
  if (save || load) state_save(run, save, load);
}

void rewind_request(RunState& run, bool wanted, bool gated, bool deferred) {
  if (!wanted || gated || g_rewind_disabled != 0 || !rewind_configured(run)) return;
  // Between guest steps the guest may still be inside a handler (an
  // interpreted step ends anywhere): the loop then steps back at the boundary.
  if (!deferred && safe_boundary()) {
    rewind_restore(run);
    return;
  }
  run.loop.rewind_step_request = 1;
  if (deferred && safe_boundary()) runtime_request_unwind();
}

void step(RunState& run, const HostInput* given) {
  RunLoopState& loop = run.loop;
  const bool deferred = loop.host_step_deferred != 0;
  const bool gated = run.options && run.options->assist_gated && !host_window_assist_allowed(run.window);

  if (!deferred) {
    if (safe_boundary()) rewind_capture(run);
  } else if (rewind_configured(run) && !gated && g_rewind_disabled == 0 && rewind_capture_due(run) &&
             safe_boundary()) {
    runtime_request_unwind();
  }

  const HostInput in = given ? *given : host_poll_input(run.window);
  const ScriptRequests script = play_assist_script(loop);
  bool fast_forward = in.turbo || loop.assist_fast_forward;
  if (!scripted_input_replaying()) run.bus->io.set_keys(in.keys);
  feed_gyro(run, in);
  scripted_input_record(run.ppu->frame, in.keys);
  if (in.quit) loop.quit_requested = 1;
  solar_override(run, in);
  loop.ff_multiplier = std::clamp(host_window_ff_multiplier(run.window), 2, 10);
  if (gated) fast_forward = false;
  loop.fast_forward = fast_forward ? 1 : 0;
  run.ppu->skip_period = present_composition_skip(run);
  window_hot_keys(run, in, deferred);
  state_requests(run, in, script, gated, deferred);
  rewind_request(run, in.rewind || script.rewind, gated, deferred);
}

}  // namespace
}  // namespace quillon

void host_step(quillon::RunState& run) { quillon::step(run, nullptr); }

void host_step_with_input(quillon::RunState& run, const HostInput& input) { quillon::step(run, &input); }
