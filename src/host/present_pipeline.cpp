/*
 * Turns each frame into a drawn picture, either at once or one present behind with the scene work
 * done on a worker thread. A present fills one of two jobs with its inputs, the job's run calls
 * the scene renderer and the focus hook, and the finished mesh goes to draw_warp. In the pipelined
 * case the worker runs one job while the presenting thread draws the other, and the two then
 * change places. Ownership of a job passes through busy_job under the pipeline's mutex: while it
 * is set, the presenting thread must leave that job alone. A job run this way holds copies of its
 * inputs and outputs, since the caller's and renderer's buffers may change before it is drawn.
 */
#include "host/present_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/host_window.h"
#include "host/warp_draw.h"
#include "runtime/env.h"

// With a null scene renderer presents take the unpipelined path and no mesh is made. A null
// g_output_copies leaves the copying to KeepBatch's own memcpy loop.
SceneRendererFn g_scene_renderer = nullptr;
FocusHookFn g_focus_hook = nullptr;
OutputCopiesFn g_output_copies = nullptr;
HostRect g_present_view_box = {0, 0, 0, 0};

// Some fields are not neutral at zero: scale and colour multiply, so they start at one, and the
// ones at matrix places 0 and 3 are the diagonal of a 2x2 identity.
void warp_output_reset(WarpOutput& out) {
  out = WarpOutput{};
  out.card_scale = 1.0f;
  out.card_colour[0] = out.card_colour[1] = out.card_colour[2] = 1.0f;
  out.card_matrix[0] = out.card_matrix[3] = 1.0f;
  out.weather_mode_start = -1;
}

namespace quillon {
namespace {

// Read once per process (tests reload them).
struct PipelineSettings {
  int pipeline = -1;   // negative or positive: on; 0: off
  int skip_late = -1;  // positive: show the last picture again when the worker is late
  double late_ms = 3.0;
  bool frame_phase = false;
  bool job_log = false;
};

// The optional is empty until the first settings() call and again after a reload, which ends the
// life of any reference settings() gave out before.
std::optional<PipelineSettings>& settings_slot() {
  static std::optional<PipelineSettings> slot;
  return slot;
}

// An empty variable counts as unset. Text without a leading number reads as 0, which for
// QUILLON_PRESENT_PIPELINE means off.
int int_setting(const char* name, int fallback) {
  const char* v = env_text(name);
  return v && *v ? std::atoi(v) : fallback;
}

const PipelineSettings& settings() {
  std::optional<PipelineSettings>& slot = settings_slot();
  if (slot) return *slot;
  PipelineSettings& s = slot.emplace();
  s.pipeline = int_setting("QUILLON_PRESENT_PIPELINE", -1);
  s.skip_late = int_setting("QUILLON_PRESENT_SKIP_LATE", -1);
  // A negative time is raised to 0, which leaves a late worker no grace at all.
  if (const char* v = env_text("QUILLON_PRESENT_LATE_MS"); v && *v) s.late_ms = std::max(0.0, std::atof(v));
  s.frame_phase = env_switch("QUILLON_FRAME_PHASE", EnvSwitch::OnWhenSet);
  s.job_log = env_switch("QUILLON_JOB_LOG", EnvSwitch::OnWhenSet);
  return s;
}

// The re-show report's counters live for the process.
uint64_t g_phase_presents = 0;
uint64_t g_phase_reshown_reported = 0;

// A size that is zero or negative counts as no pixels, and both sides are widened before the
// product so it is not formed in 32 bits.
size_t pixels(int32_t width, int32_t height) {
  return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}

// How much room a copy takes beyond its first count.
enum class Slack { none, half, twice };

// Room for `count` elements, grown by half again at a time: counts that
// change from frame to frame (weather drops, mesh sizes) stop reallocating
// after a few frames. A count that varies gets room to spare from its first
// copy on, so that the swings of a steady frame fit without another
// allocation: half again for the mesh (a pan's seams), twice for the weather
// (the rain's splash rings come and go, several times a drop's streak).
template <typename T>
void make_room(std::vector<T>& copy, size_t count, Slack slack = Slack::none) {
  // With a capacity of 100 and a count of 110, no slack reserves max(110, 150) = 150 elements,
  // half reserves 165 and twice 220. Nothing shrinks, so a kept copy settles at its largest need.
  if (copy.capacity() >= count) return;
  const size_t wanted = slack == Slack::twice ? 2 * count : slack == Slack::half ? count + count / 2 : count;
  copy.reserve(std::max(wanted, copy.capacity() + copy.capacity() / 2));
}

// The keep's copies, sized as they are added and made together at the end
// (through the game layer's slot when it fills one).
struct KeepBatch {
  static constexpr int32_t kMaxCopies = 24;
  OutputCopy copies[kMaxCopies] = {};
  int32_t count = 0;
  // Only the addresses are noted here, so source and target must both stay in place until run(); a
  // target vector has to reach its final size first. Past kMaxCopies the copy is made on the spot
  // rather than lost.
  void add(void* to, const void* from, size_t bytes) {
    if (bytes == 0) return;
    if (count == kMaxCopies) {
      std::memcpy(to, from, bytes);
      return;
    }
    copies[count++] = OutputCopy{to, from, bytes};
  }
  void run() {
    if (count == 0) return;
    if (g_output_copies) {
      // The batch is a local of keep_outputs, so the hook must be done with the array and the
      // copies when it returns.
      g_output_copies(copies, count);
    } else {
      for (int32_t k = 0; k < count; ++k) std::memcpy(copies[k].to, copies[k].from, copies[k].bytes);
    }
    count = 0;
  }
};

// Points `field` at a copy of its `count` elements kept in `copy` (made
// when the batch runs); a null or empty array stays as it is.
template <typename T>
void keep(const T*& field, size_t count, std::vector<T>& copy, KeepBatch& batch, Slack slack = Slack::none) {
  if (!field || count == 0) return;
  make_room(copy, count, slack);
  copy.resize(count);
  // The source address has to be taken before the next line points the field at the copy, which
  // holds no valid data until the batch runs.
  batch.add(copy.data(), field, count * sizeof(T));
  field = copy.data();
}

void keep_uvs(WarpOutput& out, WarpKeptCopies& kept, KeepBatch& batch) {
  const size_t n = out.mesh_vertex_count > 0 ? static_cast<size_t>(out.mesh_vertex_count) : 0;
  if (!out.mesh_uv || n == 0) {
    kept.uv_generation = out.uv_generation;
    return;
  }
  const int32_t stable = std::max(out.uv_stable_count, 0);
  // Generation 0 never matches, so it forces a full copy. The kept array must also already hold
  // the stable part, counted in vertices of two floats each.
  if (out.uv_generation != 0 && out.uv_generation == kept.uv_generation && out.mesh_vertex_count >= stable &&
      kept.mesh_uv.size() / 2 >= static_cast<size_t>(stable)) {
    // The leading part is unchanged since the key was issued: copy the rest.
    make_room(kept.mesh_uv, n * 2, Slack::half);
    // Growing the vector carries its old elements along, so the stable part survives. With 1000
    // vertices of which 600 are stable, the copy starts at float 1200 and moves 800 floats.
    kept.mesh_uv.resize(n * 2);
    const size_t from = static_cast<size_t>(stable) * 2;
    batch.add(kept.mesh_uv.data() + from, out.mesh_uv + from, (n * 2 - from) * sizeof(float));
  } else {
    make_room(kept.mesh_uv, n * 2, Slack::half);
    kept.mesh_uv.resize(n * 2);
    batch.add(kept.mesh_uv.data(), out.mesh_uv, n * 2 * sizeof(float));
  }
  kept.uv_generation = out.uv_generation;
  out.mesh_uv = kept.mesh_uv.data();
}

// The positions: the renderer's storage exchanged for the job's when it
// offers it (the job's goes back with room for the next call), else a
// copy.
void keep_positions(WarpOutput& out, WarpKeptCopies& kept, size_t n, KeepBatch& batch) {
  std::vector<float>* storage = out.mesh_xy_storage;
  // Cleared whichever way is taken, so the job does not carry a pointer to the renderer's vector
  // beyond this call.
  out.mesh_xy_storage = nullptr;
  // The swap is only right if the output points at the start of that vector and fills it exactly;
  // otherwise the positions are copied.
  if (storage && n > 0 && out.mesh_xy == storage->data() && storage->size() == n * 2) {
    // The room is made before the swap because this is the vector the renderer gets back. The swap
    // itself moves no elements.
    make_room(kept.mesh_xy, n * 2, Slack::half);
    kept.mesh_xy.swap(*storage);
    out.mesh_xy = kept.mesh_xy.data();
    return;
  }
  keep(out.mesh_xy, n * 2, kept.mesh_xy, batch, Slack::half);
}

// The indices, unless the job holds them under the same generation.
void keep_indices(WarpOutput& out, WarpKeptCopies& kept, KeepBatch& batch) {
  const size_t count = out.mesh_index_count > 0 ? static_cast<size_t>(out.mesh_index_count) : 0;
  if (out.mesh_indices && count > 0 && out.index_generation != 0 && out.index_generation == kept.index_generation &&
      kept.mesh_indices.size() == count) {
    out.mesh_indices = kept.mesh_indices.data();
    return;
  }
  keep(out.mesh_indices, count, kept.mesh_indices, batch, Slack::half);
  // The generation is recorded only if the output now points at the kept copy; 0 otherwise, so
  // that a later frame does not reuse indices that were not taken.
  kept.index_generation = out.mesh_indices == kept.mesh_indices.data() ? out.index_generation : 0;
}

// Moves every array the output points at into the job, so the renderer can reuse its buffers for
// the next frame. The calls add at most 16 copies, within the batch's 24, and the fields may not
// be read until the run at the end.
void keep_outputs(WarpJob& job) {
  WarpOutput& o = job.out;
  WarpKeptCopies& k = job.kept;
  const size_t n = o.mesh_vertex_count > 0 ? static_cast<size_t>(o.mesh_vertex_count) : 0;
  const size_t frame = pixels(job.width, job.height);
  // The extra atlas rows are as wide as the scene, not the frame, while the masks and pictures
  // below are frame-sized.
  const size_t extra = o.atlas_rows > 0 ? static_cast<size_t>(o.atlas_rows) * static_cast<size_t>(job.scene_width) : 0;
  const size_t particles = o.weather_vertex_count > 0 ? static_cast<size_t>(o.weather_vertex_count) : 0;
  KeepBatch batch;
  keep_positions(o, k, n, batch);
  keep(o.vertex_alpha, n, k.vertex_alpha, batch, Slack::half);
  keep_indices(o, k, batch);
  keep(o.flat_mask, frame, k.flat_mask, batch);
  keep(o.moved_mask, frame, k.moved_mask, batch);
  keep(o.card_mask, frame, k.card_mask, batch);
  keep(o.backdrop_rgb, frame * 3, k.backdrop_rgb, batch);
  keep(o.moved_rgb, frame * 3, k.moved_rgb, batch);
  keep(o.card_tint, frame * 3, k.card_tint, batch);
  keep(o.card_columns, job.width > 0 ? static_cast<size_t>(job.width) + 1 : 0, k.card_columns, batch);
  keep(o.atlas_rgb, extra * 3, k.atlas_rgb, batch);
  keep(o.atlas_plane, extra, k.atlas_plane, batch);
  keep(o.weather_xy, particles * 2, k.weather_xy, batch, Slack::twice);
  keep(o.weather_rgba, particles, k.weather_rgba, batch, Slack::twice);
  keep(o.weather_indices, o.weather_index_count > 0 ? static_cast<size_t>(o.weather_index_count) : 0,
       k.weather_indices, batch, Slack::twice);
  keep_uvs(o, k, batch);
  batch.run();
}

// A job filled for another frame size does not count, so after a resize the old picture is not
// shown and the present falls back to running a job at once.
bool shows_frame_of(const WarpJob& job, const HostWindow& w) {
  return job.filled && job.width == w.frame_width && job.height == w.frame_height;
}

bool draw_job(HostWindow& w, const HostRect& dest, const WarpJob& job) {
  return job.has_mesh && draw_warp(w, dest, job);
}

}  // namespace

// Buckets are half a millisecond wide: 16,700,000 ns falls in bucket 33 and 31,999,999 in 63.
// Everything from 32 ms up shares bucket 64, so the histogram needs 65 entries.
int job_histogram_bucket(uint64_t ns) { return ns <= 31999999u ? static_cast<int>(ns / 500000u) : 64; }

// Takes all a run needs from the caller and the globals, on the presenting thread, so that the
// worker reads the hooks and blur settings from the job. Without own_copies the frame and code
// pointers are borrowed and hold only as long as the caller's buffers. The job must not be with
// the worker.
void warpjob_fill(WarpJob& job, int32_t width, int32_t height, const uint8_t* frame, const uint8_t* codes,
                  const ScenePicture* scene, bool own_copies) {
  job.filled = false;
  job.has_mesh = false;
  job.focus_valid = false;
  warp_output_reset(job.out);
  job.width = width;
  job.height = height;
  job.owns_copies = own_copies;

  const size_t frame_pixels = pixels(width, height);
  if (own_copies) {
    job.own_frame_rgb.assign(frame, frame + frame_pixels * 3);
    job.frame_rgb = job.own_frame_rgb.data();
    if (codes) {
      job.own_frame_codes.assign(codes, codes + frame_pixels);
      job.frame_codes = job.own_frame_codes.data();
    } else {
      job.frame_codes = nullptr;
    }
  } else {
    job.frame_rgb = frame;
    job.frame_codes = codes;
  }

  job.scene_codes = nullptr;
  job.scene_width = job.scene_height = job.scene_x = job.scene_y = 0;
  job.scene_renderer = g_scene_renderer;
  job.focus_hook = g_focus_hook;
  job.dof_strength = g_dof_strength;
  job.dof_radius = g_dof_radius;

  // The frame's rectangle must lie wholly inside the scene: a 240 wide frame at x 40 needs a scene
  // at least 280 wide. A refused scene leaves scene_codes null, which later keeps warpjob_run from
  // calling the renderer.
  const bool accepted = job.scene_renderer && scene && scene->rgb && scene->codes && scene->x >= 0 &&
                        scene->y >= 0 && scene->width >= width + scene->x && scene->height >= height + scene->y;
  if (accepted) {
    job.scene_width = scene->width;
    job.scene_height = scene->height;
    job.scene_x = scene->x;
    job.scene_y = scene->y;
    const size_t scene_pixels = pixels(scene->width, scene->height);
    // Copied even when own_copies is false; the renderer is handed this copy, not the caller's
    // picture.
    job.scene_pixels.assign(scene->rgb, scene->rgb + scene_pixels * 3);
    if (g_warp_scene_copy)
      job.scene_copy.assign(scene->rgb, scene->rgb + scene_pixels * 3);
    else
      job.scene_copy.clear();
    if (own_copies) {
      job.own_scene_codes.assign(scene->codes, scene->codes + scene_pixels);
      job.scene_codes = job.own_scene_codes.data();
    } else {
      job.scene_codes = scene->codes;
    }
    g_present_view_box = {scene->x, scene->y, width, height};
  } else {
    g_present_view_box = {0, 0, width, height};
  }
  if (g_present_capture_hook) g_present_capture_hook();
  job.filled = true;
}

void warpjob_run(WarpJob& job) {
  job.has_mesh = false;
  job.focus_valid = false;
  if (job.scene_renderer && job.scene_codes) {
    WarpOutput local;
    warp_output_reset(local);
    const bool ok =
        job.scene_renderer(job.scene_codes, job.scene_pixels.data(), job.scene_width, job.scene_height, &local);
    if (ok && local.mesh_xy && local.mesh_uv && local.mesh_indices && local.mesh_vertex_count > 0 && local.mesh_index_count > 0) {
      job.has_mesh = true;
      job.out = local;
    }
  }
  // The mask follows the picture that will be drawn: scene-sized with a mesh, frame-sized without
  // one, and not valid when there are no frame codes either.
  if (job.focus_hook && job.dof_strength > 0.0f) {
    if (job.has_mesh) {
      job.focus_mask.resize(pixels(job.scene_width, job.scene_height));
      job.focus_on_scene = true;
      job.focus_valid =
          job.focus_hook(job.scene_codes, job.scene_width, job.scene_height, job.focus_mask.data()) != 0;
    } else if (job.frame_codes) {
      job.focus_mask.resize(pixels(job.width, job.height));
      job.focus_on_scene = false;
      job.focus_valid = job.focus_hook(job.frame_codes, job.width, job.height, job.focus_mask.data()) != 0;
    }
  }
  // A job with borrowed inputs is drawn straight after its run, before the renderer is called
  // again, so it can use the renderer's arrays directly.
  if (job.owns_copies && job.has_mesh) keep_outputs(job);
}

// The caller must have seen busy_job null first, or a job still running would be replaced. The
// thread is made on first use, and job_log is set before it exists because the worker reads that
// field without the lock.
void Pipeline::start(WarpJob* job) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    busy_job = job;
    if (!worker.joinable()) {
      job_log = settings().job_log;
      worker = std::thread(pipeline_worker, this);
    }
  }
  condition.notify_all();
}

void pipeline_worker(Pipeline* p) {
  const bool job_log = p->job_log;
  std::unique_lock<std::mutex> lock(p->mutex);
  for (;;) {
    if (p->busy_job) {
      // A job handed over just before the close is dropped, not run.
      if (p->stop) return;
      WarpJob* job = p->busy_job;
      // The lock is dropped for the run so that the presenting thread can look at busy_job and
      // time out while the job is still going.
      lock.unlock();
      const auto t0 = std::chrono::steady_clock::now();
      warpjob_run(*job);
      const uint64_t ns = static_cast<uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
      ++p->jobs_done;
      p->job_time_total_ns += ns;
      p->job_time_max_ns = std::max(p->job_time_max_ns, ns);
      ++p->histogram[job_histogram_bucket(ns)];
      if (job_log) {
        std::fprintf(stderr, "[job] %llu %.2f\n", static_cast<unsigned long long>(p->jobs_done),
                     static_cast<double>(ns) / 1e6);
      }
      lock.lock();
      // Clearing busy_job hands the job back, so it comes after the results and counters are
      // written, and under the lock so that a waiting present sees them complete.
      p->busy_job = nullptr;
      lock.unlock();
      p->condition.notify_all();
      lock.lock();
      continue;
    }
    if (p->stop) return;
    // No predicate is needed: the loop checks busy_job and stop again after every wake-up,
    // including a spurious one.
    p->condition.wait(lock);
  }
}

// Returns the job whose picture was shown, which when pipelined is usually the one filled a
// present earlier. The first present fills job 0, runs it at once and flips; the second hands job
// 1 to the worker and draws job 0 again; the third waits for job 1, refills job 0 and draws job 1.
WarpJob* pipeline_present(HostWindow& w, const HostRect& dest, const uint8_t* frame, const uint8_t* codes,
                          const ScenePicture* scene, bool* warp_drawn) {
  Pipeline& p = w.pipeline;
  const PipelineSettings& s = settings();
  const bool pipelined = s.pipeline != 0 && g_scene_renderer != nullptr;
  const int32_t fw = w.frame_width, fh = w.frame_height;
  bool drawn = false;

  if (s.frame_phase && ++g_phase_presents % 600 == 0) {
    // The counter runs on for the pipeline's life, so the report subtracts the value at the last
    // report.
    std::fprintf(stderr, "[present-pipeline] last 600 presents: %llu showed the last picture again\n",
                 static_cast<unsigned long long>(p.reshown_count - g_phase_reshown_reported));
    g_phase_reshown_reported = p.reshown_count;
  }

  WarpJob& current = p.jobs[p.current];
  // While a job is in flight, the flip has left current on the picture shown last, so it can be
  // drawn again without touching the worker's job.
  if (pipelined && s.skip_late > 0 && shows_frame_of(current, w)) {
    std::unique_lock<std::mutex> lock(p.mutex);
    // The deadline is fixed once, so repeated wake-ups do not lengthen the wait; 3.0 ms becomes
    // 3,000,000 ns.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::nanoseconds(static_cast<int64_t>(std::ceil(s.late_ms * 1000000.0)));
    while (p.busy_job) {
      if (p.condition.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    // Checked again because the job may have finished just as the wait timed out. If it has not,
    // this frame is dropped and current stays unflipped.
    if (p.busy_job) {
      // The worker is late: the last picture again, and no new job.
      lock.unlock();
      ++p.reshown_count;
      drawn = draw_job(w, dest, current);
      if (warp_drawn) *warp_drawn = drawn;
      return &current;
    }
  }

  {
    // At most one job is ever in flight.
    std::unique_lock<std::mutex> lock(p.mutex);
    // Without this wait the code below could read or draw the other job while the worker still
    // writes it.
    p.condition.wait(lock, [&p] { return p.busy_job == nullptr; });
  }

  WarpJob& other = p.jobs[p.current ^ 1];
  WarpJob* shown = &current;
  if (pipelined && shows_frame_of(other, w)) {
    warpjob_fill(current, fw, fh, frame, codes, scene, true);
    // Started before the draw so that the scene work and the drawing overlap; they use different
    // jobs.
    p.start(&current);
    drawn = draw_job(w, dest, other);
    p.current ^= 1;
    shown = &other;
  } else if (pipelined) {
    // There is no finished picture of this size yet, so the job is run here. The flip then makes
    // it the other job, and the next present can go to the worker.
    warpjob_fill(current, fw, fh, frame, codes, scene, true);
    warpjob_run(current);
    drawn = draw_job(w, dest, current);
    p.current ^= 1;
  } else {
    warpjob_fill(current, fw, fh, frame, codes, scene, false);
    warpjob_run(current);
    // Marks the other job's picture as out of date, so that it is not shown if a scene renderer is
    // set later and presents become pipelined.
    other.filled = false;
    drawn = draw_job(w, dest, current);
  }
  if (warp_drawn) *warp_drawn = drawn;
  return shown;
}

// Setting stop under the mutex keeps the worker from missing it between its check and its wait. A
// job already running is finished before the join returns; if no worker was started, or it was
// joined before, nothing is waited for.
void pipeline_stop(Pipeline& p) {
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stop = true;
  }
  p.condition.notify_all();
  if (p.worker.joinable()) p.worker.join();
}

void pipeline_settings_reload_for_test() {
  settings_slot().reset();
  g_phase_presents = 0;
  g_phase_reshown_reported = 0;
}

}  // namespace quillon
