// The camera across threads: an emulation thread runs the trace, the
// per-frame update, the margins and the snapshot while a renderer thread
// takes the snapshot's numbers, the held reference height and the row reach.
// Run under ThreadSanitizer by scripts/test.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "host/host_input.h"
#include "runtime/generated_abi.h"
#include "zan/release.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"

namespace {

using namespace zan;

TEST(WarpCameraThreads, EmulationAndRendererShareTheCameraWithoutALock) {
  warp_camera_detail::reset_for_tests();
  g_runtime_fn_entry_hook = nullptr;
  install_spell_camera_trace();
  g_pad_right_stick[0] = 0.8f;
  g_pad_right_stick[1] = -0.4f;
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};

  std::thread emulation([&] {
    int margins[4];
    uint8_t table[kWarpRowTrimLines];
    for (int frame = 0; frame < 3000; ++frame) {
      if (frame % 40 == 0) g_runtime_fn_entry_hook(rel::kStrikeRoutine);
      if (frame % 97 == 0) g_runtime_fn_entry_hook(rel::kSpellRoutine);
      update_camera_look(frame % 500 != 499);
      warp_overscan(480, 160, margins);
      warp_row_trim(480, 160, margins, table, 160 + margins[2]);
      strike_camera_hold();
      spell_camera_on();
      snapshot_camera_look();
      frames.fetch_add(1, std::memory_order_relaxed);
    }
    stop = true;
  });

  bool sane = true;
  uint8_t rows[200];
  const int margins[4] = {64, 64, 16, 0};
  while (!stop.load()) {
    const float blend = snap_strike_blend();
    const CameraConstants c = persp_camera_constants(blend, snap_look_angle(false), snap_look_angle(true), 120, 80);
    sane = sane && blend >= 0 && blend <= 1 && c.zoom >= 1.0f && c.zoom <= 2.5f && std::isfinite(c.K);
    hold_reference_height(static_cast<float>(frames.load(std::memory_order_relaxed) % 64));
    warp_row_trim(240, 160, margins, rows, 176);
    CameraConstants samples[10];
    const int n = camera_samples(120, 80, samples);
    sane = sane && (n == 1 || n == 10);
  }
  emulation.join();
  EXPECT_TRUE(sane);
  EXPECT_EQ(frames.load(), 3000);
  g_runtime_fn_entry_hook = nullptr;
  warp_camera_detail::reset_for_tests();
}

}  // namespace
