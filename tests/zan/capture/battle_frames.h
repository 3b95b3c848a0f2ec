// Whole battle frames on the synthetic battle map, as the frame driver and
// the present pipeline's worker run them: the frame driver's scene slots,
// then per present the capture (through the present's capture hook while
// the job is filled) and the job on a worker thread (fill, scene build with
// every pass, the warp frame and its lighting, the copies the present
// shows). The cases and their frame sequences are fixed, so a case's digest
// depends only on the view size: the benchmark and the digest test run the
// same sequences, each case in a fresh process.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "battle_map.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "host/present_pipeline.h"
#include "runtime/memory.h"
#include "zan/capture/capture.h"
#include "zan/layers/focus_hook.h"
#include "zan/settings/list_settings.h"
#include "zan/warp/warp.h"

namespace battle_map {

enum class Case { still, pan, cell_move, sun_move, map_load };
inline constexpr Case kCases[] = {Case::still, Case::pan, Case::cell_move, Case::sun_move, Case::map_load};
inline const char* case_name(Case c) {
  switch (c) {
    case Case::still: return "still";
    case Case::pan: return "pan";
    case Case::cell_move: return "cell_move";
    case Case::sun_move: return "sun_move";
    case Case::map_load: return "map_load";
  }
  return "?";
}

// FNV-1a over everything a job hands the present.
struct Digest {
  uint64_t h = 0xCBF29CE484222325ull;
  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 0x100000001B3ull;
    }
  }
  template <class T>
  void value(const T& v) {
    bytes(&v, sizeof v);
  }
  template <class T>
  void array(const T* p, size_t n) {
    value(p != nullptr);
    if (p) bytes(p, n * sizeof(T));
  }
};

inline void digest_job(Digest& d, const quillon::WarpJob& job) {
  d.value(job.has_mesh);
  d.bytes(job.scene_pixels.data(), job.scene_pixels.size());
  d.value(job.focus_valid);
  if (job.focus_valid) d.bytes(job.focus_mask.data(), job.focus_mask.size());
  if (!job.has_mesh) return;
  const WarpOutput& o = job.out;
  const size_t n = static_cast<size_t>(job.width) * static_cast<size_t>(job.height);
  const size_t v = static_cast<size_t>(std::max(o.mesh_vertex_count, 0));
  d.value(o.mesh_vertex_count);
  d.value(o.mesh_index_count);
  d.array(o.mesh_xy, 2 * v);
  d.array(o.mesh_uv, 2 * v);
  d.array(o.mesh_indices, static_cast<size_t>(std::max(o.mesh_index_count, 0)));
  d.array(o.vertex_alpha, v);
  d.array(o.flat_mask, n);
  d.array(o.backdrop_rgb, 3 * n);
  d.array(o.moved_mask, n);
  d.array(o.moved_rgb, 3 * n);
  d.array(o.card_mask, n);
  d.array(o.card_tint, 3 * n);
  d.array(o.card_columns, static_cast<size_t>(job.width) + 1);
  d.value(o.atlas_rows);
  const size_t atlas = static_cast<size_t>(std::max(o.atlas_rows, 0)) * static_cast<size_t>(job.scene_width);
  d.array(o.atlas_rgb, 3 * atlas);
  d.array(o.atlas_plane, atlas);
  d.value(o.card_anchor);
  d.value(o.card_scale);
  d.value(o.card_colour);
  d.value(o.card_plane);
  d.value(o.card_matrix);
  d.value(o.weather_vertex_count);
  d.value(o.weather_index_count);
  d.value(o.weather_mode_start);
  const size_t w = static_cast<size_t>(std::max(o.weather_vertex_count, 0));
  d.array(o.weather_xy, 2 * w);
  d.array(o.weather_rgba, w);
  d.array(o.weather_indices, static_cast<size_t>(std::max(o.weather_index_count, 0)));
}

// What one present cost.
struct FrameCost {
  double fill_ms = 0;        // main thread: capture and job fill
  double job_ms = 0;         // worker wall time
  double job_cpu_ms = 0;     // worker thread CPU time
  double process_cpu_ms = 0; // every thread's CPU time over the job (row lanes too)
};

inline double now_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The machine, the slots and a worker thread that runs the jobs.
class FrameRig {
 public:
  FrameRig(int width, int height) : maps_{BattleMap(0), BattleMap(1)} {
    battle_map_environment();
    bus_ = std::make_unique<gba::GbaBus>();
    set_current_bus(bus_.get());
    ppu_.reset(new gba::Ppu());
    ppu_->reset();
    set_current_ppu(ppu_.get());
    for (BattleMap& m : maps_) m.set_view(width, height);
    rig_ = this;
    g_present_capture_hook = [] { zan::capture_from(rig_->map().source()); };
    // The frame driver's scene choice for a perspective battle with depth
    // of field.
    g_ppu_scene_layers = 12;
    g_warp_scene_copy = 0;
    g_dof_strength = 0.35f;
    g_dof_radius = zan::settings_dof_radius();
    zan::set_warp_frame_hook(true);
    zan::set_focus_hook(true);
    worker_ = std::thread([this] { work(); });
  }
  ~FrameRig() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
    zan::set_warp_frame_hook(false);
    zan::set_focus_hook(false);
    g_present_capture_hook = nullptr;
    set_current_bus(nullptr);
    set_current_ppu(nullptr);
    rig_ = nullptr;
  }
  FrameRig(const FrameRig&) = delete;
  FrameRig& operator=(const FrameRig&) = delete;

  BattleMap& map() { return maps_[current_]; }
  void use_map(int variant) { current_ = variant; }
  const quillon::WarpJob& job() const { return job_; }

  // One present: the frame driver's per-frame scroll, the job's fill with
  // its capture, and the job on the worker.
  FrameCost present() {
    FrameCost cost;
    BattleMap& m = map();
    m.next_frame();
    const double f0 = now_ms(CLOCK_MONOTONIC);
    const quillon::ScenePicture scene{m.picture(), m.codes(), m.width(), m.height(), 0, 0};
    quillon::warpjob_fill(job_, m.width(), m.height(), m.picture(), m.codes(), &scene, true);
    cost.fill_ms = now_ms(CLOCK_MONOTONIC) - f0;
    const double p0 = now_ms(CLOCK_PROCESS_CPUTIME_ID);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      busy_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return !busy_; });
    }
    cost.process_cpu_ms = now_ms(CLOCK_PROCESS_CPUTIME_ID) - p0;
    cost.job_ms = job_ms_;
    cost.job_cpu_ms = job_cpu_ms_;
    return cost;
  }

 private:
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return busy_ || stop_; });
      if (stop_) return;
      lock.unlock();
      const double w0 = now_ms(CLOCK_MONOTONIC), c0 = now_ms(CLOCK_THREAD_CPUTIME_ID);
      quillon::warpjob_run(job_);
      job_cpu_ms_ = now_ms(CLOCK_THREAD_CPUTIME_ID) - c0;
      job_ms_ = now_ms(CLOCK_MONOTONIC) - w0;
      lock.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }

  static inline FrameRig* rig_ = nullptr;
  BattleMap maps_[2];
  int current_ = 0;
  std::unique_ptr<gba::GbaBus> bus_;
  std::unique_ptr<gba::Ppu> ppu_;
  quillon::WarpJob job_;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool busy_ = false, stop_ = false;
  double job_ms_ = 0, job_cpu_ms_ = 0;
};

// A case's frames: `warm_up` presents that prepare it (not measured), then
// `frames` measured presents. `each(cost, index)` sees every measured one.
struct CaseRun {
  int warm_up = 0;
  int frames = 0;
};

// Moves the rig to measured frame `i` of case `c` (before its present).
inline void step_case(FrameRig& rig, Case c, int i) {
  BattleMap& m = rig.map();
  switch (c) {
    case Case::still:
      break;
    case Case::pan: {
      // One pixel a frame, back and forth over 64 pixels.
      const int phase = i % 128;
      m.scroll_to(phase < 64 ? phase + 1 : 127 - phase, m.scroll_y());
      break;
    }
    case Case::cell_move: {
      // A whole cell a frame along the map's x axis (16 across, 8 down),
      // back and forth over four cells.
      const int phase = i % 8, cells = phase < 4 ? phase + 1 : 7 - phase;
      m.scroll_to(16 * cells, 8 * cells);
      break;
    }
    case Case::sun_move:
      zan::sun_stick_turn(3.0f);
      break;
    case Case::map_load:
      // Every frame another map: the two variants in turn.
      rig.use_map((i + 1) % 2);
      rig.map().next_frame();
      break;
  }
}

template <class Each>
void run_case(FrameRig& rig, Case c, const CaseRun& run, Each each) {
  for (int i = 0; i < run.warm_up; ++i) rig.present();
  for (int i = 0; i < run.frames; ++i) {
    step_case(rig, c, i);
    const FrameCost cost = rig.present();
    each(cost, i);
  }
}

// The case digest over its measured frames.
inline uint64_t case_digest(int width, int height, Case c, const CaseRun& run) {
  FrameRig rig(width, height);
  Digest d;
  run_case(rig, c, run, [&](const FrameCost&, int) { digest_job(d, rig.job()); });
  return d.h;
}

}  // namespace battle_map
