// The present pipeline's two threads over many presents: the main thread
// fills and draws while the worker runs a renderer that scribbles over its
// own buffers and a focus hook; every picture must be the previous
// present's, with and without the late skip. Run under ThreadSanitizer by
// scripts/test.sh.
#include <gtest/gtest.h>

#include <vector>

#include "host/present_pipeline.h"
#include "support/present_fixture.h"
#include "support/scoped_env.h"

namespace {

using namespace present_test;

constexpr int32_t kW = 16, kH = 12;

uint32_t shown(SurfaceHost& host) {
  const std::vector<uint32_t> p = host.read(SDL_Rect{0, 0, kW, kH});
  const uint32_t left = p[static_cast<size_t>(kH / 2) * kW + kW / 4];
  const uint32_t right = p[static_cast<size_t>(kH / 2) * kW + 3 * kW / 4];
  const bool left_lit = (left & 0xFFFFFF) != 0, right_lit = (right & 0xFFFFFF) != 0;
  if (left_lit == right_lit) return 0xFFFFFFFF;
  const uint32_t lit = left_lit ? left : right;
  const uint32_t n = (lit >> 16 & 0xFF) | (lit >> 8 & 0xFF) << 8;
  const Rgb c = scene_colour(n);
  if (lit != (0xFF000000u | c.r << 16 | c.g << 8 | c.b) || fake_half(n) != (left_lit ? 0 : 1)) return 0xFFFFFFFF;
  return n;
}

TEST(PresentPipelineThreads, TenThousandPresentsWithAScribblingRenderer) {
  for (const char* skip : {"0", "1"}) {
    SCOPED_TRACE(skip);
    env_test::ScopedEnv late_skip("QUILLON_PRESENT_SKIP_LATE", skip);
    env_test::ScopedEnv late_ms("QUILLON_PRESENT_LATE_MS", "0.05");
    quillon::pipeline_settings_reload_for_test();
    reset_slots();
    g_scene_renderer = fake_scene_renderer;
    g_focus_hook = fake_focus_hook;
    g_dof_strength = 0.5f;
    g_fake_scene.frame_width = kW;
    g_fake_scene.frame_height = kH;
    {
      SurfaceHost host(kW, kH, kW, kH);
      std::vector<uint8_t> frame, codes;
      uint32_t last = 0;
      int errors = 0;
      for (uint32_t n = 1; n <= 5000; ++n) {
        make_scene(n, kW, kH, frame, codes);
        const quillon::ScenePicture scene{frame.data(), codes.data(), kW, kH, 0, 0};
        host.clear(0, 0, 0);
        bool drawn = false;
        quillon::WarpJob* job =
            quillon::pipeline_present(host.window, HostRect{0, 0, kW, kH}, frame.data(), codes.data(), &scene, &drawn);
        const uint32_t s = shown(host);
        // Each picture is one job's, never older than the last one shown.
        if (!drawn || s != frame_of_scene(job->frame_rgb) || s < last || s >= n + (n == 1)) ++errors;
        // Without the late skip it is always the previous present's.
        if (skip[0] == '0' && s != (n == 1 ? 1 : n - 1)) ++errors;
        if (job->focus_valid && job->focus_mask.size() != static_cast<size_t>(kW) * kH) ++errors;
        last = s;
      }
      EXPECT_EQ(errors, 0);
      // With the late skip the picture shown may trail the newest present by
      // however many jobs the worker is behind on a busy machine; it still
      // keeps up over the run.
      EXPECT_GE(last, skip[0] == '0' ? 4999u : 4000u);
      quillon::pipeline_stop(host.window.pipeline);
      EXPECT_GT(host.window.pipeline.jobs_done, 0u);
      EXPECT_EQ(g_fake_focus.width, kW);
      if (skip[0] == '0') {
        EXPECT_EQ(host.window.pipeline.reshown_count, 0u);
      }
    }
    reset_slots();
  }
  quillon::pipeline_settings_reload_for_test();
}

}  // namespace
