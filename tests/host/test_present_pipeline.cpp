// The present pipeline with stand-in slots, on SDL's software renderer
// drawing into a surface: which job each present shows, when the job runs on
// the worker and when in place, the scene it accepts, the late skip, the
// run-time histogram, the close, and the copies that keep the shown picture
// apart from the renderer's own buffers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/present_pipeline.h"
#include "host/warp_draw.h"
#include "support/present_fixture.h"
#include "support/scoped_env.h"

namespace {

using env_test::ScopedEnv;
using namespace present_test;
using quillon::Pipeline;
using quillon::ScenePicture;
using quillon::WarpJob;

constexpr int32_t kW = 32, kH = 24;

void wait_idle(Pipeline& p) {
  std::unique_lock<std::mutex> lock(p.mutex);
  p.condition.wait(lock, [&p] { return p.busy_job == nullptr; });
}

class PresentPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_slots();
    quillon::pipeline_settings_reload_for_test();
    g_fake_scene.frame_width = kW;
    g_fake_scene.frame_height = kH;
  }
  void TearDown() override {
    release_window(host_.window);
    reset_slots();
    quillon::pipeline_settings_reload_for_test();
  }

  // One present of frame n (its frame and scene pictures both say n).
  WarpJob* present(uint32_t n, bool* drawn = nullptr) {
    const int32_t fw = host_.window.frame_width, fh = host_.window.frame_height;
    make_scene(n, fw, fh, frame_, codes_);
    make_scene(n, fw + scene_pad_, fh + scene_pad_, scene_rgb_, scene_codes_);
    const ScenePicture scene{scene_rgb_.data(), scene_codes_.data(), fw + scene_pad_, fh + scene_pad_, 0, 0};
    host_.clear(0, 0, 0);
    bool warp = false;
    WarpJob* job = quillon::pipeline_present(host_.window, HostRect{0, 0, fw, fh}, frame_.data(), codes_.data(),
                                             &scene, &warp);
    if (drawn) *drawn = warp;
    return job;
  }

  // The frame the picture on the surface shows: the covered half and its
  // colour must agree.
  uint32_t shown_frame() {
    const int32_t fw = host_.window.frame_width, fh = host_.window.frame_height;
    const std::vector<uint32_t> p = host_.read(SDL_Rect{0, 0, fw, fh});
    const uint32_t left = p[static_cast<size_t>(fh / 2) * fw + fw / 4];
    const uint32_t right = p[static_cast<size_t>(fh / 2) * fw + 3 * fw / 4];
    const uint32_t lit = (left & 0xFFFFFF) ? left : right;
    const int half = (left & 0xFFFFFF) ? 0 : 1;
    const uint32_t n = (lit >> 16 & 0xFF) | (lit >> 8 & 0xFF) << 8;
    const Rgb c = scene_colour(n);
    const uint32_t expected = 0xFF000000u | c.r << 16 | c.g << 8 | c.b;
    if (lit != expected || fake_half(n) != half || ((left & 0xFFFFFF) && (right & 0xFFFFFF))) return 0xFFFFFFFF;
    return n;
  }

  SurfaceHost host_{kW, kH, kW, kH};
  int32_t scene_pad_ = 0;
  std::vector<uint8_t> frame_, codes_, scene_rgb_, scene_codes_;
};

TEST_F(PresentPipeline, FirstPresentRunsAtOnceThenEachShowsThePreviousOne) {
  g_scene_renderer = fake_scene_renderer;
  bool drawn = false;
  WarpJob* job = present(1, &drawn);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(g_fake_scene.calls.load(), 1);
  EXPECT_FALSE(host_.window.pipeline.worker.joinable());
  EXPECT_EQ(frame_of_scene(job->frame_rgb), 1u);
  EXPECT_EQ(shown_frame(), 1u);

  for (uint32_t n = 2; n <= 6; ++n) {
    job = present(n, &drawn);
    EXPECT_TRUE(drawn) << n;
    EXPECT_TRUE(host_.window.pipeline.worker.joinable());
    EXPECT_EQ(frame_of_scene(job->frame_rgb), n - 1) << n;
    EXPECT_EQ(shown_frame(), n - 1) << n;
  }
  wait_idle(host_.window.pipeline);
  EXPECT_EQ(g_fake_scene.calls.load(), 6);
  EXPECT_EQ(host_.window.pipeline.jobs_done, 5u);

  // A new frame size: the job of the other size is of no use, this one runs
  // at once again.
  host_.resize_frame(kW + 8, kH);
  g_fake_scene.frame_width = kW + 8;
  job = present(7, &drawn);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(job->width, kW + 8);
  EXPECT_EQ(frame_of_scene(job->frame_rgb), 7u);
  EXPECT_EQ(g_fake_scene.calls.load(), 7);
  EXPECT_EQ(shown_frame(), 7u);
  EXPECT_EQ(frame_of_scene(present(8)->frame_rgb), 7u);
}

// Without the pipeline the job runs in place on the caller's buffers, and
// the other job can never be shown again.
TEST_F(PresentPipeline, OffRunsInPlaceOnTheCallersBuffers) {
  struct Case {
    const char* setting;
    bool renderer;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"0", true}}) {
    SCOPED_TRACE(c.setting ? c.setting : "unset, no renderer");
    ScopedEnv setting("QUILLON_PRESENT_PIPELINE", c.setting);
    quillon::pipeline_settings_reload_for_test();
    g_scene_renderer = c.renderer ? fake_scene_renderer : nullptr;
    g_fake_scene.calls = 0;
    for (uint32_t n = 1; n <= 3; ++n) {
      bool drawn = false;
      WarpJob* job = present(n, &drawn);
      EXPECT_EQ(job->frame_rgb, frame_.data());
      EXPECT_EQ(job->frame_codes, codes_.data());
      EXPECT_FALSE(host_.window.pipeline.jobs[host_.window.pipeline.current ^ 1].filled);
      EXPECT_EQ(drawn, c.renderer);
      EXPECT_EQ(g_fake_scene.calls.load(), c.renderer ? static_cast<int>(n) : 0);
      if (c.renderer) {
        EXPECT_EQ(shown_frame(), n);
      }
    }
    EXPECT_FALSE(host_.window.pipeline.worker.joinable());
  }
}

TEST_F(PresentPipeline, WithoutAMeshTheFocusHookSeesTheFrameCodes) {
  g_focus_hook = fake_focus_hook;
  g_dof_strength = 0.5f;
  std::vector<uint8_t> codes(static_cast<size_t>(kW) * kH);
  for (size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> frame(codes.size() * 3, 40);
  WarpJob* job =
      quillon::pipeline_present(host_.window, HostRect{0, 0, kW, kH}, frame.data(), codes.data(), nullptr, nullptr);
  EXPECT_EQ(g_fake_focus.calls.load(), 1);
  EXPECT_EQ(g_fake_focus.width, kW);
  EXPECT_EQ(g_fake_focus.height, kH);
  EXPECT_EQ(g_fake_focus.codes, codes);
  EXPECT_TRUE(job->focus_valid);
  EXPECT_FALSE(job->focus_on_scene);
  EXPECT_EQ(job->focus_mask, codes);

  // A strength of 0 asks no focus.
  g_dof_strength = 0.0f;
  job = quillon::pipeline_present(host_.window, HostRect{0, 0, kW, kH}, frame.data(), codes.data(), nullptr, nullptr);
  EXPECT_EQ(g_fake_focus.calls.load(), 1);
  EXPECT_FALSE(job->focus_valid);
}

HostRect g_seen_box;
int g_captures = 0;
void record_view_box() {
  g_seen_box = g_present_view_box;
  ++g_captures;
}

// Only a scene that holds the frame at its offset reaches the renderer; the
// capture sees where the frame lies in it.
TEST_F(PresentPipeline, TheSceneMustHoldTheFrameAtItsOffset) {
  std::vector<uint8_t> rgb(64 * 64 * 3, 9), codes(64 * 64, 1), frame(kW * kH * 3, 5);
  struct Case {
    const char* what;
    bool scene, pixels, layer_codes;
    int32_t width, height, x, y;
    bool accepted;
  };
  const Case cases[] = {
      {"no scene", false, true, true, 40, 30, 0, 0, false},
      {"no pixels", true, false, true, 40, 30, 0, 0, false},
      {"no codes", true, true, false, 40, 30, 0, 0, false},
      {"too narrow for its x", true, true, true, kW + 1, kH, 2, 0, false},
      {"too short for its y", true, true, true, kW, kH + 1, 0, 2, false},
      {"negative x", true, true, true, 40, 30, -1, 0, false},
      {"negative y", true, true, true, 40, 30, 0, -1, false},
      {"exactly the frame", true, true, true, kW, kH, 0, 0, true},
      {"larger, at an offset", true, true, true, 40, 30, 3, 4, true},
  };
  g_scene_renderer = fake_scene_renderer;
  g_present_capture_hook = record_view_box;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SurfaceHost host(kW, kH, kW, kH);
    g_fake_scene.calls = 0;
    g_fake_scene.scene_x = c.x;
    g_fake_scene.scene_y = c.y;
    g_captures = 0;
    const ScenePicture scene{c.pixels ? rgb.data() : nullptr, c.layer_codes ? codes.data() : nullptr, c.width,
                             c.height, c.x, c.y};
    bool drawn = true;
    WarpJob* job = quillon::pipeline_present(host.window, HostRect{0, 0, kW, kH}, frame.data(), nullptr,
                                             c.scene ? &scene : nullptr, &drawn);
    EXPECT_EQ(g_fake_scene.calls.load(), c.accepted ? 1 : 0);
    EXPECT_EQ(drawn, c.accepted);
    EXPECT_EQ(g_captures, 1);
    const HostRect expected = c.accepted ? HostRect{c.x, c.y, kW, kH} : HostRect{0, 0, kW, kH};
    EXPECT_EQ(g_seen_box.x, expected.x);
    EXPECT_EQ(g_seen_box.y, expected.y);
    EXPECT_EQ(g_seen_box.width, expected.width);
    EXPECT_EQ(g_seen_box.height, expected.height);
    EXPECT_EQ(job->scene_codes != nullptr, c.accepted);
    EXPECT_EQ(job->scene_width, c.accepted ? c.width : 0);
  }
}

// The late skip shows the last picture again while the worker is late, and
// hands no new job; a worker finishing inside the late time changes nothing.
TEST_F(PresentPipeline, LateSkipShowsTheLastPictureAgain) {
  struct Case {
    const char* late_ms;
    uint64_t reshown;
    uint32_t third_shows;
  };
  for (const Case& c : {Case{"3", 1, 1}, Case{"500", 0, 2}}) {
    SCOPED_TRACE(c.late_ms);
    ScopedEnv skip("QUILLON_PRESENT_SKIP_LATE", "1");
    ScopedEnv late("QUILLON_PRESENT_LATE_MS", c.late_ms);
    quillon::pipeline_settings_reload_for_test();
    SurfaceHost host(kW, kH, kW, kH);
    g_scene_renderer = fake_scene_renderer;
    g_fake_scene.calls = 0;
    g_fake_scene.mesh_xy.clear();
    g_fake_scene.sleep_ms = 10;
    Pipeline& p = host.window.pipeline;
    auto present_on = [&](uint32_t n) {
      make_scene(n, kW, kH, frame_, codes_);
      const ScenePicture scene{frame_.data(), codes_.data(), kW, kH, 0, 0};
      return quillon::pipeline_present(host.window, HostRect{0, 0, kW, kH}, frame_.data(), codes_.data(), &scene,
                                       nullptr);
    };
    EXPECT_EQ(frame_of_scene(present_on(1)->frame_rgb), 1u);
    EXPECT_EQ(frame_of_scene(present_on(2)->frame_rgb), 1u);  // frame 2 now takes the worker 10 ms
    EXPECT_EQ(frame_of_scene(present_on(3)->frame_rgb), c.third_shows);
    EXPECT_EQ(p.reshown_count, c.reshown);
    wait_idle(p);
    EXPECT_EQ(g_fake_scene.calls.load(), c.reshown ? 2 : 3);
    // Late or not, the next present goes on from the last job handed over.
    EXPECT_EQ(frame_of_scene(present_on(4)->frame_rgb), c.reshown ? 2u : 3u);
    wait_idle(p);
    g_fake_scene.sleep_ms = 0;
  }
}

// QUILLON_FRAME_PHASE: every 600th present reports how many of the last 600
// showed the last picture again; QUILLON_JOB_LOG: a line per worker job.
TEST_F(PresentPipeline, PhaseReportAndJobLog) {
  ScopedEnv phase("QUILLON_FRAME_PHASE", "1");
  ScopedEnv log("QUILLON_JOB_LOG", "1");
  quillon::pipeline_settings_reload_for_test();
  testing::internal::CaptureStderr();
  for (uint32_t n = 1; n <= 1200; ++n) {
    if (n == 700) host_.window.pipeline.reshown_count += 3;  // as three late presents would
    present(n);
  }
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("[present-pipeline] last 600 presents: 0 showed the last picture again\n"), std::string::npos);
  EXPECT_NE(text.find("[present-pipeline] last 600 presents: 3 showed the last picture again\n"), std::string::npos);
  EXPECT_EQ(text.find("[job]"), std::string::npos);  // no renderer: nothing ran on the worker

  g_scene_renderer = fake_scene_renderer;
  testing::internal::CaptureStderr();
  for (uint32_t n = 1; n <= 3; ++n) present(n);
  wait_idle(host_.window.pipeline);
  text = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_search(text, std::regex("\\[job\\] 1 [0-9]+\\.[0-9]{2}\n\\[job\\] 2 [0-9]+\\.[0-9]{2}\n")))
      << text;
}

TEST(PresentPipelineHistogram, BucketsAreHalfMillisecondsUpTo32) {
  const struct {
    uint64_t ns;
    int bucket;
  } cases[] = {{0, 0}, {499999, 0}, {500000, 1}, {999999, 1}, {1000000, 2}, {31999999, 63}, {32000000, 64},
               {900000000000ull, 64}};
  for (const auto& c : cases) EXPECT_EQ(quillon::job_histogram_bucket(c.ns), c.bucket) << c.ns;
}

TEST_F(PresentPipeline, AJobOf32MillisecondsLandsInTheLastBucket) {
  g_scene_renderer = fake_scene_renderer;
  present(1);  // in place: not the worker's
  g_fake_scene.sleep_ms = 32;
  present(2);
  Pipeline& p = host_.window.pipeline;
  wait_idle(p);
  std::lock_guard<std::mutex> lock(p.mutex);
  EXPECT_EQ(p.jobs_done, 1u);
  EXPECT_EQ(p.histogram[64], 1u);
  EXPECT_GE(p.job_time_max_ns, 32000000u);
  EXPECT_EQ(p.job_time_total_ns, p.job_time_max_ns);
}

// A job handed over as the window closes is dropped, not run.
TEST(PresentPipelineClose, AJobNotYetStartedIsNeverRun) {
  reset_slots();
  g_scene_renderer = fake_scene_renderer;
  std::vector<uint8_t> rgb, codes;
  make_scene(5, kW, kH, rgb, codes);
  const ScenePicture scene{rgb.data(), codes.data(), kW, kH, 0, 0};
  Pipeline p;
  WarpJob& job = p.jobs[0];
  quillon::warpjob_fill(job, kW, kH, rgb.data(), codes.data(), &scene, true);
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.stop = true;
  }
  p.start(&job);
  quillon::pipeline_stop(p);
  EXPECT_FALSE(p.worker.joinable());
  EXPECT_EQ(g_fake_scene.calls.load(), 0);
  EXPECT_EQ(p.jobs_done, 0u);
  EXPECT_FALSE(job.has_mesh);
  reset_slots();
}

// The renderer scribbles over what it handed out last time while the main
// thread draws that job: the picture never shows it.
TEST_F(PresentPipeline, TheRenderersScribblingNeverReachesTheShownPicture) {
  g_scene_renderer = fake_scene_renderer;
  g_fake_scene.scribble_hold_us = 300;
  present(1);
  for (uint32_t n = 2; n <= 60; ++n) {
    WarpJob* job = present(n);
    ASSERT_EQ(shown_frame(), n - 1) << n;
    // Once the renderer has run again, the shown job still draws the same.
    wait_idle(host_.window.pipeline);
    host_.clear(0, 0, 0);
    ASSERT_TRUE(draw_warp(host_.window, HostRect{0, 0, kW, kH}, *job));
    ASSERT_EQ(shown_frame(), n - 1) << n;
  }
}

// A renderer that fills every array of the result from buffers of its own.
struct FullRenderer {
  std::vector<float> mesh_xy, mesh_uv, weather_xy, card_columns;
  std::vector<int32_t> mesh_indices, weather_indices;
  std::vector<uint8_t> flat_mask, backdrop_rgb, moved_mask, moved_rgb, extra_colours, extra_focus, card_mask,
      card_tint, vertex_alpha;
  std::vector<uint32_t> weather_rgba;
  uint64_t key = 0;
  int32_t stable = 0;
  int32_t vertices = 150;
  float uv_base = 0;
  // The positions' value and whether their storage is offered; the
  // indices' generation and first index.
  float xy = 1.5f;
  bool offer_xy = false;
  uint64_t index_key = 0;
  int32_t index_base = 0;
} g_full;

bool full_renderer(const uint8_t*, uint8_t*, int32_t, int32_t, WarpOutput* out) {
  FullRenderer& f = g_full;
  f.mesh_xy.assign(static_cast<size_t>(f.vertices) * 2, f.xy);
  f.mesh_uv.resize(static_cast<size_t>(f.vertices) * 2);
  for (size_t i = 0; i < f.mesh_uv.size(); ++i) f.mesh_uv[i] = f.uv_base + static_cast<float>(i);
  const int32_t b = f.index_base;
  f.mesh_indices = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
  const size_t frame = static_cast<size_t>(kW) * kH;
  f.flat_mask.assign(frame, 1);
  f.moved_mask.assign(frame, 2);
  f.card_mask.assign(frame, 3);
  f.backdrop_rgb.assign(frame * 3, 4);
  f.moved_rgb.assign(frame * 3, 5);
  f.card_tint.assign(frame * 3, 6);
  f.card_columns.assign(kW + 1, 7.0f);
  f.extra_colours.assign(2 * 40 * 3, 8);
  f.extra_focus.assign(2 * 40, 9);
  f.vertex_alpha.assign(static_cast<size_t>(f.vertices), 10);
  f.weather_xy.assign(3 * 2, 11.0f);
  f.weather_rgba.assign(3, 0x0C0C0C0Cu);
  f.weather_indices = {0, 1, 2};
  out->mesh_xy = f.mesh_xy.data();
  out->mesh_uv = f.mesh_uv.data();
  out->mesh_vertex_count = f.vertices;
  out->uv_generation = f.key;
  out->uv_stable_count = f.stable;
  out->mesh_indices = f.mesh_indices.data();
  out->mesh_index_count = 6;
  out->index_generation = f.index_key;
  if (f.offer_xy) out->mesh_xy_storage = &f.mesh_xy;
  out->flat_mask = f.flat_mask.data();
  out->backdrop_rgb = f.backdrop_rgb.data();
  out->moved_mask = f.moved_mask.data();
  out->moved_rgb = f.moved_rgb.data();
  out->atlas_rows = 2;
  out->atlas_rgb = f.extra_colours.data();
  out->atlas_plane = f.extra_focus.data();
  out->card_mask = f.card_mask.data();
  out->card_tint = f.card_tint.data();
  out->card_columns = f.card_columns.data();
  out->vertex_alpha = f.vertex_alpha.data();
  out->weather_xy = f.weather_xy.data();
  out->weather_rgba = f.weather_rgba.data();
  out->weather_vertex_count = 3;
  out->weather_indices = f.weather_indices.data();
  out->weather_index_count = 3;
  return true;
}

TEST(PresentPipelineCopies, AnOwningJobKeepsEveryArrayOfItsOwn) {
  reset_slots();
  g_scene_renderer = full_renderer;
  std::vector<uint8_t> rgb(40 * 30 * 3, 1), codes(40 * 30, 2), frame(kW * kH * 3, 3);
  const ScenePicture scene{rgb.data(), codes.data(), 40, 30, 4, 3};
  WarpJob job;
  quillon::warpjob_fill(job, kW, kH, frame.data(), nullptr, &scene, true);
  quillon::warpjob_run(job);
  ASSERT_TRUE(job.has_mesh);
  const WarpOutput& o = job.out;
  const size_t frame_px = static_cast<size_t>(kW) * kH;
  struct Array {
    const char* name;
    const void* kept;
    const void* renderers;
    size_t bytes;
  };
  const Array arrays[] = {
      {"positions", o.mesh_xy, g_full.mesh_xy.data(), 150 * 8},
      {"uvs", o.mesh_uv, g_full.mesh_uv.data(), 150 * 8},
      {"indices", o.mesh_indices, g_full.mesh_indices.data(), 6 * 4},
      {"front mask", o.flat_mask, g_full.flat_mask.data(), frame_px},
      {"paint mask", o.moved_mask, g_full.moved_mask.data(), frame_px},
      {"flat codes", o.card_mask, g_full.card_mask.data(), frame_px},
      {"backdrop", o.backdrop_rgb, g_full.backdrop_rgb.data(), frame_px * 3},
      {"paint colours", o.moved_rgb, g_full.moved_rgb.data(), frame_px * 3},
      {"flat tint", o.card_tint, g_full.card_tint.data(), frame_px * 3},
      {"flat columns", o.card_columns, g_full.card_columns.data(), (kW + 1) * 4},
      {"extra colours", o.atlas_rgb, g_full.extra_colours.data(), 2 * 40 * 3},
      {"extra focus", o.atlas_plane, g_full.extra_focus.data(), 2 * 40},
      {"vertex alpha", o.vertex_alpha, g_full.vertex_alpha.data(), 150},
      {"particle positions", o.weather_xy, g_full.weather_xy.data(), 3 * 8},
      {"particle colours", o.weather_rgba, g_full.weather_rgba.data(), 3 * 4},
      {"particle indices", o.weather_indices, g_full.weather_indices.data(), 3 * 4},
  };
  for (const Array& a : arrays) {
    EXPECT_NE(a.kept, a.renderers) << a.name;
    EXPECT_EQ(std::memcmp(a.kept, a.renderers, a.bytes), 0) << a.name;
  }
  // The renderer's next call may reuse its buffers: the job's copy stays.
  std::vector<uint8_t> before(static_cast<const uint8_t*>(arrays[3].kept),
                              static_cast<const uint8_t*>(arrays[3].kept) + frame_px);
  std::fill(g_full.flat_mask.begin(), g_full.flat_mask.end(), 0xEE);
  EXPECT_EQ(std::memcmp(o.flat_mask, before.data(), frame_px), 0);
  reset_slots();
}

// With an unchanged non-zero key only the uvs from the stable count on are
// copied again; without a key, or with another one, all of them.
TEST(PresentPipelineCopies, UvsAreCopiedFromTheStableCountUnderTheSameKey) {
  reset_slots();
  g_scene_renderer = full_renderer;
  std::vector<uint8_t> rgb(40 * 30 * 3, 1), codes(40 * 30, 2), frame(kW * kH * 3, 3);
  const ScenePicture scene{rgb.data(), codes.data(), 40, 30, 0, 0};
  WarpJob job;
  const auto run = [&](uint64_t key, int32_t stable, float base) {
    g_full.key = key;
    g_full.stable = stable;
    g_full.uv_base = base;
    quillon::warpjob_fill(job, kW, kH, frame.data(), nullptr, &scene, true);
    quillon::warpjob_run(job);
  };
  run(7, 0, 0.0f);
  EXPECT_EQ(job.out.mesh_uv[0], 0.0f);
  // Same key, 100 of 150 stable: the renderer says the first 100 did not
  // change, so the copy keeps them.
  run(7, 100, 1000.0f);
  EXPECT_EQ(job.out.mesh_uv[199], 199.0f);
  EXPECT_EQ(job.out.mesh_uv[200], 1200.0f);
  EXPECT_EQ(job.out.mesh_uv[299], 1299.0f);
  // Another key: everything.
  run(8, 100, 2000.0f);
  EXPECT_EQ(job.out.mesh_uv[0], 2000.0f);
  // No key: everything, even with a stable count.
  run(0, 100, 3000.0f);
  EXPECT_EQ(job.out.mesh_uv[0], 3000.0f);
  run(0, 100, 4000.0f);
  EXPECT_EQ(job.out.mesh_uv[0], 4000.0f);
  // More stable entries than vertices: everything.
  run(9, 0, 5000.0f);
  g_full.vertices = 50;
  run(9, 100, 6000.0f);
  EXPECT_EQ(job.out.mesh_uv[0], 6000.0f);
  g_full.vertices = 150;
  reset_slots();
}

// With the game layer's copier in the slot every copy of the keep goes
// through it, in one batch, and the job's arrays are the renderer's.
struct CopierLog {
  int calls = 0;
  size_t bytes = 0;
} g_copier_log;

void logging_copier(const OutputCopy* copies, int32_t count) {
  ++g_copier_log.calls;
  for (int32_t k = 0; k < count; ++k) {
    std::memcpy(copies[k].to, copies[k].from, copies[k].bytes);
    g_copier_log.bytes += copies[k].bytes;
  }
}

TEST(PresentPipelineCopies, TheGameLayersCopierMakesTheKeepsCopies) {
  reset_slots();
  g_scene_renderer = full_renderer;
  g_output_copies = logging_copier;
  g_copier_log = {};
  std::vector<uint8_t> rgb(40 * 30 * 3, 1), codes(40 * 30, 2), frame(kW * kH * 3, 3);
  const ScenePicture scene{rgb.data(), codes.data(), 40, 30, 0, 0};
  WarpJob job;
  quillon::warpjob_fill(job, kW, kH, frame.data(), nullptr, &scene, true);
  quillon::warpjob_run(job);
  ASSERT_TRUE(job.has_mesh);
  const size_t frame_px = static_cast<size_t>(kW) * kH;
  const size_t bytes = 150 * 8 * 2 + 6 * 4 + frame_px * 12 + (kW + 1) * 4 + 2 * 40 * 4 + 150 + 3 * 8 + 3 * 4 + 3 * 4;
  EXPECT_EQ(g_copier_log.calls, 1);
  EXPECT_EQ(g_copier_log.bytes, bytes);
  EXPECT_NE(job.out.backdrop_rgb, g_full.backdrop_rgb.data());
  EXPECT_EQ(std::memcmp(job.out.backdrop_rgb, g_full.backdrop_rgb.data(), frame_px * 3), 0);
  EXPECT_EQ(std::memcmp(job.out.mesh_uv, g_full.mesh_uv.data(), 150 * 8), 0);
  EXPECT_EQ(std::memcmp(job.out.weather_indices, g_full.weather_indices.data(), 3 * 4), 0);
  g_output_copies = nullptr;
  reset_slots();
}

// Offered storage of the right size is exchanged, not copied: the job
// holds the very positions the renderer wrote, and the renderer's next
// writes go to other storage. Storage that does not hold the positions as
// handed out is copied from and left alone.
TEST(PresentPipelineCopies, OfferedPositionStorageIsExchanged) {
  reset_slots();
  g_scene_renderer = full_renderer;
  std::vector<uint8_t> rgb(40 * 30 * 3, 1), codes(40 * 30, 2), frame(kW * kH * 3, 3);
  const ScenePicture scene{rgb.data(), codes.data(), 40, 30, 0, 0};
  WarpJob job;
  const auto run = [&](float xy) {
    g_full.xy = xy;
    quillon::warpjob_fill(job, kW, kH, frame.data(), nullptr, &scene, true);
    quillon::warpjob_run(job);
    ASSERT_TRUE(job.has_mesh);
  };
  g_full.offer_xy = true;
  g_full.mesh_xy.reserve(300);
  const float* written = g_full.mesh_xy.data();
  run(2.5f);
  EXPECT_EQ(job.out.mesh_xy, written);
  EXPECT_NE(g_full.mesh_xy.data(), written);
  EXPECT_EQ(job.out.mesh_xy_storage, nullptr);
  run(3.5f);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(job.out.mesh_xy[i], 3.5f) << i;
  std::fill(g_full.mesh_xy.begin(), g_full.mesh_xy.end(), 9.0f);
  EXPECT_EQ(job.out.mesh_xy[299], 3.5f);
  // Storage longer than the vertex count says: a copy of the count's.
  const auto longer = [](const uint8_t*, uint8_t* rgb, int32_t w, int32_t h, WarpOutput* out) {
    const bool ok = full_renderer(nullptr, rgb, w, h, out);
    out->mesh_vertex_count = 100;
    return ok;
  };
  g_scene_renderer = longer;
  run(4.5f);
  EXPECT_NE(job.out.mesh_xy, g_full.mesh_xy.data());
  EXPECT_EQ(job.out.mesh_xy[199], 4.5f);
  EXPECT_EQ(g_full.mesh_xy.size(), 300u);
  g_full.offer_xy = false;
  g_full.xy = 1.5f;
  reset_slots();
}

// Under an unchanged non-zero generation the job keeps the indices it
// holds; a new generation, none, or another count copies them.
TEST(PresentPipelineCopies, IndicesAreCopiedAgainOnlyUnderAnotherGeneration) {
  reset_slots();
  g_scene_renderer = full_renderer;
  std::vector<uint8_t> rgb(40 * 30 * 3, 1), codes(40 * 30, 2), frame(kW * kH * 3, 3);
  const ScenePicture scene{rgb.data(), codes.data(), 40, 30, 0, 0};
  WarpJob job;
  const auto run = [&](uint64_t key, int32_t base) {
    g_full.index_key = key;
    g_full.index_base = base;
    quillon::warpjob_fill(job, kW, kH, frame.data(), nullptr, &scene, true);
    quillon::warpjob_run(job);
    EXPECT_NE(job.out.mesh_indices, g_full.mesh_indices.data());
    return job.out.mesh_indices[0];
  };
  EXPECT_EQ(run(5, 0), 0);
  // The renderer says the indices did not change: the job's stay.
  EXPECT_EQ(run(5, 10), 0);
  EXPECT_EQ(run(6, 10), 10);
  EXPECT_EQ(run(0, 20), 20);
  EXPECT_EQ(run(0, 30), 30);
  EXPECT_EQ(run(7, 40), 40);
  // The same generation with another count.
  job.kept.mesh_indices.push_back(0);
  EXPECT_EQ(run(7, 50), 50);
  g_full.index_key = 0;
  g_full.index_base = 0;
  reset_slots();
}

}  // namespace
