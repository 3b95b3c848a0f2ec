// The per-frame present of a windowed run, from the guest's VBlank (in place)
// or from the run loop: one definition of presenting a frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "runtime/audio_output.h"
#include "runtime/clock.h"
#include "runtime/diagnostics.h"
#include "runtime/env.h"
#include "runtime/runner.h"
#include "runtime/host_step.h"
#include "runtime/runner_seams.h"
#include "runtime/save_flush_step.h"
#include "runtime/scripted_input.h"
#include "runtime/self_heal.h"
#include "tools/ws_probe.h"

namespace quillon {
namespace {

constexpr size_t kPresentAudioFrames = 2048;
constexpr int kFallbackTraceLimit = 40;

struct PresentSwitches {
  bool by_frame = false;
  bool unseen = false;
  int fallback_traces = 0;
};

std::optional<PresentSwitches>& switches_slot() {
  static std::optional<PresentSwitches> slot;
  return slot;
}

PresentSwitches& switches() {
  std::optional<PresentSwitches>& slot = switches_slot();
  if (!slot) {
    PresentSwitches& s = slot.emplace();
    s.by_frame = env_switch("QUILLON_PRESENT_BY_FRAME", EnvSwitch::OnUnlessLeadingZero);
    s.unseen = env_switch("QUILLON_UNSEEN", EnvSwitch::OnWhenLeadingOne);
  }
  return *slot;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The frame just ended: in the default mode a callback that comes before
// line 160 belongs to the previous frame's VBlank.
uint64_t ended_frame(const RunState& run) {
  const gba::Ppu& ppu = *run.ppu;
  uint64_t w = ppu.frame;
  if (!switches().by_frame && ppu.line < 160 && w != 0) --w;
  return w;
}

bool frame_is_new(const RunState& run, uint64_t w) {
  if (switches().by_frame) return w != run.loop.last_presented_frame;
  return g_vblank_starts != run.loop.last_vblank_count;
}

bool frame_is_drawn(const RunState& run, uint64_t w) {
  if (switches().unseen) return false;
  const RunLoopState& loop = run.loop;
  const bool recomposed = run.ppu->compose_count != loop.last_present_compose;
  if (loop.fast_forward) {
    if (loop.ff_render_skip) return recomposed;
    return loop.ff_multiplier > 0 && w % static_cast<uint64_t>(loop.ff_multiplier) == 0;
  }
  if (g_speed_factor > 1) {
    if (loop.ff_render_skip) return recomposed;
    return w % static_cast<uint64_t>(std::min(g_speed_factor, 4)) == 0;
  }
  return true;
}

// The scene picture of this frame, when the scene renderer takes layers over
// and the graphics unit captured the whole frame.
const ScenePicture* scene_of(RunState& run) {
  const gba::Ppu& ppu = *run.ppu;
  if (g_ppu_scene_layers == 0 || !ppu.out_scene_complete) return nullptr;
  ScenePicture& s = run.scene;
  s.rgb = ppu.out_layer_rgb;
  s.codes = ppu.out_has_overscan ? ppu.out_tag_map_full : ppu.out_tag_map;
  s.width = static_cast<int32_t>(ppu.view_width() + ppu.out_overscan[0] + ppu.out_overscan[1]);
  s.height = static_cast<int32_t>(ppu.view_height() + ppu.out_overscan[2] + ppu.out_overscan[3]);
  s.x = static_cast<int32_t>(ppu.out_overscan[0]);
  s.y = static_cast<int32_t>(ppu.out_overscan[2]);
  return &s;
}

// Copies the composed picture, or renders the frame from the registers when
// there is none of the current view.
void draw_picture(RunState& run) {
  gba::Ppu& ppu = *run.ppu;
  gba::GbaBus& bus = *run.bus;
  run.loop.last_present_compose = ppu.compose_count;
  const bool view_changed = apply_resize_driven_view(run);
  const size_t bytes = static_cast<size_t>(ppu.view_width()) * ppu.view_height() * 3;
  if (run.picture.size() != bytes) run.picture.assign(bytes, 0);
  if (ppu.out_valid && !view_changed) {
    std::memcpy(run.picture.data(), ppu.out_rgb, bytes);
    return;
  }
  ppu.render_frame(run.picture.data(), bus.io.reg16(gba::kDispcnt), bus.io.regs, bus.vram, bus.oam, bus.palette);
  PresentSwitches& s = switches();
  if (env_text("QUILLON_PRESENT_TRACE") && s.fallback_traces < kFallbackTraceLimit) {
    ++s.fallback_traces;
    std::fprintf(stderr, "present: FALLBACK render frame=%llu latch=%d view_changed=%d\n",
                 static_cast<unsigned long long>(ppu.frame), ppu.out_valid ? 1 : 0, view_changed ? 1 : 0);
  }
}

// The sound unit's frames of this present go, with the effects mixer's
// voices, to the audio device; during fast forward they are dropped.
void queue_audio(RunState& run) { queue_sound(run, kPresentAudioFrames); }

void run_host_step(RunState& run) {
  run.loop.host_step_deferred = 1;
  if (run.config.window) host_step(run);
  run.loop.host_step_deferred = 0;
}

// The pause hold of the in-place present: the window keeps showing the last
// picture and input is polled every 10 ms.
void hold_while_paused(RunState& run) {
  RunLoopState& loop = run.loop;
  bool held = false;
  while (g_host_hold || (g_host_pause_hook && g_host_pause_hook())) {
    held = true;
    if (loop.quit_requested) break;
    run_host_step(run);
    if (loop.save_request || loop.load_request || loop.rewind_step_request) break;
    present_again(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (held && run.pacer) run.pacer->reset();
}

// Frames since the previous present: VBlank starts for the in-place present's
// default mode, else frame numbers.
uint64_t frames_advanced(const RunState& run, uint64_t w, bool vblank_mode) {
  if (vblank_mode && !switches().by_frame) return g_vblank_starts - run.loop.last_vblank_count;
  return w - run.loop.last_presented_frame;
}

// The work common to both presents. The in-place present also holds while
// paused, replays input and flushes; the loop does those itself.
void present_block(RunState& run, uint64_t w, uint64_t advance, bool in_place) {
  RunLoopState& loop = run.loop;
  gba::Ppu& ppu = *run.ppu;
  int64_t t[6];
  t[0] = now_ns();
  const bool drawn = frame_is_drawn(run, w);
  if (drawn) {
    if (ws_sidecar_armed() && ws_sidecar_active() && ppu.view_width() > 240) ws_sidecar_apply();
    draw_picture(run);
    t[1] = now_ns();
    host_window_present(run.window, run.picture.data(), ppu.out_tag_map, scene_of(run));
    if (!run.frame_dump.folder.empty() && w >= run.frame_dump.first && run.frame_dump.written < run.frame_dump.count) {
      if (frame_dump_maybe(run.frame_dump, w, run.picture.data(), ppu.view_width(), ppu.view_height()))
        loop.quit_requested = 1;
    }
  } else {
    t[1] = now_ns();
  }
  t[2] = now_ns();
  queue_audio(run);
  t[3] = now_ns();
  run_host_step(run);
  if (in_place) {
    hold_while_paused(run);
    if (scripted_input_replaying()) scripted_input_apply_replay(run);
    save_flush_step(run);
    miss_summary_check(run);
  }
  t[4] = now_ns();

  const uint64_t stolen = loop.pace_debt;
  loop.pace_debt = 0;
  loop.last_presented_frame = w;
  loop.last_vblank_count = g_vblank_starts;
  if (drawn) {
    ++loop.presented_frames;
    g_run_frame = w;
    if (run.config.frames >= 0 && loop.presented_frames >= run.config.frames) loop.quit_requested = 1;
    if (run.pacer) {
      uint64_t n = 1;
      if (!loop.fast_forward) {
        const uint64_t frames = std::min<uint64_t>(1000, stolen < advance ? advance - stolen : 1);
        n = std::max<uint64_t>(1, frames / static_cast<uint64_t>(std::clamp(g_speed_factor, 1, 4)));
      }
      run.pacer->wait(static_cast<uint32_t>(n));
    }
  }
  ppu.skip_period = present_composition_skip(run);
  t[5] = now_ns();
  frame_phase_add(run.frame_phases, w, t, self_heal_stall_ns());
}

}  // namespace

uint32_t present_composition_skip(const RunState& run) {
  const RunLoopState& loop = run.loop;
  if (switches().unseen) return 0xFFFFFFFFu;
  if (loop.fast_forward && loop.ff_render_skip) return static_cast<uint32_t>(loop.ff_multiplier);
  if (!loop.fast_forward && g_speed_factor > 1 && loop.ff_render_skip)
    return static_cast<uint32_t>(std::min(g_speed_factor, 4));
  return run.config.window ? 0 : static_cast<uint32_t>(loop.render_skip);
}

bool present_frame(RunState& run) {
  const uint64_t w = ended_frame(run);
  if (!frame_is_new(run, w)) return run.loop.quit_requested != 0;
  present_block(run, w, frames_advanced(run, w, true), true);
  return run.loop.quit_requested != 0;
}

bool present_loop_block(RunState& run) {
  if (run.window_in_place) {
    // The same test as the in-place present, so a frame it will present at
    // its VBlank is not presented here as well.
    const uint64_t w = ended_frame(run);
    if (!frame_is_new(run, w)) return false;
    present_block(run, w, frames_advanced(run, w, true), false);
    return true;
  }
  const uint64_t w = run.ppu->frame;
  if (w == run.loop.last_presented_frame) return false;
  present_block(run, w, frames_advanced(run, w, false), false);
  return true;
}

void present_again(RunState& run) {
  if (run.picture.empty()) return;
  host_window_present(run.window, run.picture.data(), run.ppu->out_tag_map, scene_of(run));
}

void present_stall(RunState& run) {
  if (!run.pacer || run.loop.fast_forward) return;
  run.pacer->wait(1);
  ++run.loop.pace_debt;
}

void present_frame_reload_for_test() { switches_slot().reset(); }

}  // namespace quillon
