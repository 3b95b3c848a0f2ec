// The present pipeline: each present fills a WarpJob with the frame, its
// layer codes and the scene picture, runs the game layer's scene renderer and
// focus slots on it, and shows a job. With a scene renderer installed the
// job runs on a worker one present ahead (the picture lags the guest by one
// present); without one it runs in place on the caller's buffers.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host_globals.h"
#include "host/warp_output.h"

struct HostWindow;

// Slots filled by the game layer's scene code; null when none. Both run on
// the present worker (or in the present when the pipeline is off).
using SceneRendererFn = bool (*)(const uint8_t* codes, uint8_t* rgb, int32_t width, int32_t height,
                                 WarpOutput* out);
using FocusHookFn = int (*)(const uint8_t* codes, int32_t width, int32_t height, uint8_t* mask);
extern SceneRendererFn g_scene_renderer;
extern FocusHookFn g_focus_hook;
// One copy of the present's keep of the renderer's arrays.
struct OutputCopy {
  void* to;
  const void* from;
  size_t bytes;
};
// Slot filled by the game layer's scene code, called where the renderer
// runs: makes every copy of the batch (none overlaps another) and returns
// when all are done; null: the keep makes them one after another.
using OutputCopiesFn = void (*)(const OutputCopy* copies, int32_t count);
extern OutputCopiesFn g_output_copies;
// Where the frame lies inside the scene picture of the present under way.
extern HostRect g_present_view_box;

namespace quillon {

// The scene picture of one present (its frame at x, y inside it).
struct ScenePicture {
  const uint8_t* rgb;
  const uint8_t* codes;
  int32_t width, height;
  int32_t x, y;
};

// The renderer's arrays as a job keeps them, so the renderer may reuse its
// buffers while the main thread draws this job.
struct WarpKeptCopies {
  std::vector<float> mesh_xy;
  std::vector<float> mesh_uv;
  uint64_t uv_generation = 0;  // the generation the uvs were copied under
  uint64_t index_generation = 0;  // the generation the indices were copied under
  std::vector<float> weather_xy;
  std::vector<int32_t> mesh_indices;
  std::vector<int32_t> weather_indices;
  std::vector<uint8_t> flat_mask, moved_mask, card_mask;
  std::vector<uint8_t> backdrop_rgb, moved_rgb, card_tint;
  std::vector<uint8_t> atlas_rgb, atlas_plane;
  std::vector<uint8_t> vertex_alpha;
  std::vector<uint32_t> weather_rgba;
  std::vector<float> card_columns;
};

struct WarpJob {
  const uint8_t* frame_rgb = nullptr;    // own copy or the caller's
  const uint8_t* frame_codes = nullptr;  // own copy or the caller's; may be null
  const uint8_t* scene_codes = nullptr;  // null without a usable scene
  std::vector<uint8_t> own_frame_rgb;
  std::vector<uint8_t> own_frame_codes;
  std::vector<uint8_t> own_scene_codes;
  std::vector<uint8_t> scene_pixels;  // RGB24 scene width x height
  std::vector<uint8_t> scene_copy;    // kept while g_warp_scene_copy is set (the flat layer compares with it)
  int32_t width = 0, height = 0;
  int32_t scene_width = 0, scene_height = 0, scene_x = 0, scene_y = 0;
  SceneRendererFn scene_renderer = nullptr;
  FocusHookFn focus_hook = nullptr;
  float dof_strength = 0.0f;
  float dof_radius = 0.0f;
  bool has_mesh = false;  // `out` is valid
  WarpOutput out{};
  bool focus_valid = false;
  bool focus_on_scene = false;  // the mask covers the scene picture, else the frame
  std::vector<uint8_t> focus_mask;
  bool filled = false;  // holds a frame of its width x height and may be shown again
  bool owns_copies = false;
  WarpKeptCopies kept;
};

// The worker's run-time buckets: 0.5 ms each, 64 for 32 ms and longer.
constexpr int kJobHistogramBuckets = 65;
int job_histogram_bucket(uint64_t nanoseconds);

struct Pipeline {
  WarpJob jobs[2];
  int32_t current = 0;  // the job the next present fills
  std::thread worker;   // started by the first pipelined hand-over
  std::mutex mutex;     // guards busy_job, stop and the hand-over
  std::condition_variable condition;
  WarpJob* busy_job = nullptr;
  bool stop = false;
  // Written by the worker only.
  uint64_t jobs_done = 0;
  uint64_t job_time_total_ns = 0;
  uint64_t job_time_max_ns = 0;
  uint64_t histogram[kJobHistogramBuckets] = {};
  // Written by the presents only.
  uint64_t reshown_count = 0;
  bool job_log = false;  // QUILLON_JOB_LOG, taken when the worker starts

  // Hands `job` to the worker, starting it on first use.
  void start(WarpJob* job);
};

// Fills `job` for a frame of width x height: copies of the inputs when
// `own_copies`, else pointers to the caller's buffers; takes the slots and
// depth-of-field values, accepts the scene when it holds the frame, sets
// g_present_view_box and calls the capture hook.
void warpjob_fill(WarpJob& job, int32_t width, int32_t height, const uint8_t* frame, const uint8_t* codes,
                  const ScenePicture* scene, bool own_copies);
// Runs the job's scene renderer and focus hook; an owning job copies what
// they produced.
void warpjob_run(WarpJob& job);
// The worker's loop.
void pipeline_worker(Pipeline* pipeline);

// Shows this present's picture in `dest` of the current render target and
// returns the job it comes from; *warp_drawn tells whether a perspective
// scene was drawn there (else the caller copies the flat frame itself).
WarpJob* pipeline_present(HostWindow& window, const HostRect& dest, const uint8_t* frame, const uint8_t* codes,
                          const ScenePicture* scene, bool* warp_drawn);
// Ends the worker (a job not yet started is not run) and joins it.
void pipeline_stop(Pipeline& pipeline);
// The two job-statistics lines the window's close prints; empty when no job
// ran on the worker.
std::string pipeline_job_report(const Pipeline& pipeline);

// The pipeline's settings are read once per process; tests read them again.
void pipeline_settings_reload_for_test();

}  // namespace quillon
