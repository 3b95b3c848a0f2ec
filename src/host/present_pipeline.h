// The present pipeline: each present fills a WarpJob with the frame, its
// layer codes and the scene picture, runs the game layer's scene renderer and
// focus slots on it, and shows the job. With a scene renderer installed the
// job runs on a worker one present ahead; without one it runs in place on
// the caller's buffers.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host_globals.h"

struct HostWindow;
struct WarpOutput;  // the scene renderer's mesh and layers (the warp code)

// Slots filled by the game layer's scene code; null when none.
using SceneRendererFn = bool (*)(const uint8_t* codes, const uint8_t* rgb, int32_t width, int32_t height,
                                 WarpOutput* out);
using FocusHookFn = int (*)(const uint8_t* codes, int32_t width, int32_t height, uint8_t* mask);
extern SceneRendererFn g_scene_renderer;
extern FocusHookFn g_focus_hook;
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

struct WarpJob {
  const uint8_t* frame_rgb = nullptr;
  const uint8_t* frame_codes = nullptr;
  const uint8_t* scene_codes = nullptr;
  std::vector<uint8_t> own_frame_rgb;
  std::vector<uint8_t> own_frame_codes;
  int32_t width = 0, height = 0;
  int32_t scene_width = 0, scene_height = 0, scene_x = 0, scene_y = 0;
  SceneRendererFn scene_renderer = nullptr;
  FocusHookFn focus_hook = nullptr;
  float dof_strength = 0.0f;
  float dof_radius = 0.0f;
  bool has_mesh = false;
  bool focus_valid = false;
  bool focus_on_scene = false;
  std::vector<uint8_t> focus_mask;
  bool filled = false;
  bool owns_copies = false;
};

struct Pipeline {
  WarpJob jobs[2];
  int32_t current = 0;
  std::thread worker;
  std::mutex mutex;
  std::condition_variable condition;
  WarpJob* busy_job = nullptr;
  bool stop = false;
  uint64_t jobs_done = 0;
  uint64_t job_time_total_ns = 0;
  uint64_t job_time_max_ns = 0;
  uint64_t histogram[65] = {};
  uint64_t reshown_count = 0;
};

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

}  // namespace quillon
