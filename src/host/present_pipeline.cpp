#include "host/present_pipeline.h"

#include "host/host_window.h"

SceneRendererFn g_scene_renderer = nullptr;
FocusHookFn g_focus_hook = nullptr;
HostRect g_present_view_box = {0, 0, 0, 0};

namespace quillon {
namespace {

// A job on the caller's buffers. No scene is accepted without a scene
// renderer, so the view box is the whole frame.
void warpjob_fill(WarpJob& job, int32_t width, int32_t height, const uint8_t* frame, const uint8_t* codes) {
  job.filled = false;
  job.has_mesh = false;
  job.focus_valid = false;
  job.width = width;
  job.height = height;
  job.owns_copies = false;
  job.frame_rgb = frame;
  job.frame_codes = codes;
  job.scene_codes = nullptr;
  job.scene_width = job.scene_height = job.scene_x = job.scene_y = 0;
  job.scene_renderer = g_scene_renderer;
  job.focus_hook = g_focus_hook;
  job.dof_strength = g_dof_strength;
  job.dof_radius = g_dof_radius;
  g_present_view_box = {0, 0, width, height};
  if (g_present_capture_hook) g_present_capture_hook();
  job.filled = true;
}

// Without a mesh the focus hook looks at the frame's own layer codes.
void warpjob_run(WarpJob& job) {
  job.has_mesh = false;
  job.focus_valid = false;
  if (job.focus_hook && job.dof_strength > 0 && job.frame_codes) {
    job.focus_mask.resize(static_cast<size_t>(job.width) * job.height);
    job.focus_on_scene = false;
    job.focus_valid = job.focus_hook(job.frame_codes, job.width, job.height, job.focus_mask.data()) != 0;
  }
}

}  // namespace

WarpJob* pipeline_present(HostWindow& window, const HostRect&, const uint8_t* frame, const uint8_t* codes,
                          const ScenePicture*, bool* warp_drawn) {
  Pipeline& p = window.pipeline;
  // Only a scene renderer's job goes to the worker; without one the job runs
  // here, in place, on the caller's buffers.
  WarpJob& job = p.jobs[p.current];
  warpjob_fill(job, window.frame_width, window.frame_height, frame, codes);
  warpjob_run(job);
  p.jobs[p.current ^ 1].filled = false;
  if (warp_drawn) *warp_drawn = false;
  return &job;
}

void pipeline_stop(Pipeline& p) {
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stop = true;
  }
  p.condition.notify_all();
  if (p.worker.joinable()) p.worker.join();
}

}  // namespace quillon
