// The sprite hooks and the UI layout analysis of the wide view: the x-shift
// and y-remap slots per call, answered from their per-OBJ caches (hit) or
// recomputed (miss: a new frame before every call), and one layout analysis
// of a battle screen's UI layers per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "support/runtime_console.h"
#include "zan/hooks/ws_state.h"
#include "zan/release.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/sprites/obj_index.h"
#include "zan/wide/ui_layout.h"

namespace {

struct Scene {
  std::unique_ptr<test_support::RuntimeConsole> console;
  std::vector<uint8_t> io = std::vector<uint8_t>(1024);

  Scene() {
    test_support::reset_runtime_state();
    console = std::make_unique<test_support::RuntimeConsole>();
    zan::obj_hooks_reset_for_tests();
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the cull line
    zan::obj_cull(120, 120, 60, 60);
    (void)quiet;
    // Twenty unit tasks across the map.
    for (int n = 0; n < 20; ++n) {
      uint8_t* p = console->bus->iwram + zan::rel::kTaskListIwram + n * zan::rel::kTaskSize;
      p[0] = 0x45, p[1] = 0x23, p[2] = 0x01, p[3] = 0x08;
      const int16_t x = static_cast<int16_t>(20 + 11 * n), y = static_cast<int16_t>(30 + 9 * n);
      p[8] = 40, p[28] = static_cast<uint8_t>(x), p[29] = static_cast<uint8_t>(x >> 8);
      p[30] = static_cast<uint8_t>(y), p[31] = static_cast<uint8_t>(y >> 8);
    }
    // BG2 / BG3 on screen bases 20 and 21: a bottom-left window, a side
    // panel, a status bar and a small box at the top.
    io[0x0D] = 20, io[0x0F] = 21;
    zan::g_ws_io = io.data();
    zan::g_ws_vram = console->bus->vram;
    zan::g_ws_left = zan::g_ws_right = 120, zan::g_ws_top = zan::g_ws_bottom = 56;
    zan::g_ws_hud_anchor = zan::g_ws_panel_pin = zan::g_ws_side_panel = true;
    auto fill = [&](uint32_t base, int c0, int r0, int c1, int r1) {
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) console->bus->vram[base * 0x800 + (r * 32 + c) * 2] = 7;
    };
    fill(20, 0, 12, 9, 15);
    fill(21, 26, 0, 29, 19);
    fill(21, 0, 17, 25, 19);
    fill(21, 12, 0, 16, 1);
    zan::ui_layout_analyse();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_WsObjShiftHit(benchmark::State& state) {
  scene();
  int32_t x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zan::ws_obj_shift(5, 100, 0x4000 | 8, 0, &x));
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_WsObjShiftHit);

void BM_WsObjShiftMiss(benchmark::State& state) {
  scene();
  int32_t x = 0;
  for (auto _ : state) {
    zan::obj_frame_tick();
    benchmark::DoNotOptimize(zan::ws_obj_shift(5, 100, 0x4000 | 8, 0, &x));
  }
}
BENCHMARK(BM_WsObjShiftMiss);

void BM_ObjyRemapHit(benchmark::State& state) {
  scene();
  int32_t y = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zan::objy_remap(9, 220, 0x4000 | 100, 40, &y));
    benchmark::DoNotOptimize(y);
  }
}
BENCHMARK(BM_ObjyRemapHit);

void BM_ObjyRemapMiss(benchmark::State& state) {
  scene();
  int32_t y = 0;
  for (auto _ : state) {
    zan::obj_frame_tick();
    benchmark::DoNotOptimize(zan::objy_remap(9, 220, 0x4000 | 100, 40, &y));
  }
}
BENCHMARK(BM_ObjyRemapMiss);

void BM_UiLayoutAnalyse(benchmark::State& state) {
  scene();
  for (auto _ : state) benchmark::DoNotOptimize(zan::ui_layout_analyse());
}
BENCHMARK(BM_UiLayoutAnalyse);

}  // namespace
