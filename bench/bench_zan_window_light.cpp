// Window light of map 71 (its shuttered beam window) over a 480 x 160 frame
// of floor: the "scene.windows" step with an unchanged key (two layers
// copied back), with a cache hit and with a full build (grid and layers);
// the light grid alone at the default sun and at a 5 degree sun (the grid
// capped); and the lift-window memo after a 3-pixel scroll against a cold
// memo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"

namespace {

constexpr int W = 480, H = 160, kOx = 120;

int32_t floor_one(const void*, int, int) { return 1; }

struct Frame {
  zan::zan_focus_detail::SceneBuild build;
  std::vector<int32_t> memo = std::vector<int32_t>(96 * 96, zan::CellHeights::kUnknown);
  zan::CellHeights cells;
  float dx = 0.3f / std::hypot(0.3f, 0.95f), dz = -0.95f / std::hypot(0.3f, 0.95f);
  Frame() {
    setenv("ZAN_GODRAYS", "1", 1);
    zan::g_frame_capture.valid = 1;
    zan::g_frame_capture.blocks[0].assign(0x40000, 0);
    zan::g_frame_capture.blocks[0][zan::rel::kMapNumberEwram] = 71;
    zan::g_use_capture = true;
    zan::g_shadows_on = true;
    build.capture = &zan::g_frame_capture;
    build.width = W;
    build.height = H;
    build.origin_x = kOx;
    build.shadow_direction[0] = dx;
    build.shadow_direction[1] = dz;
    build.shadow_slope = 1.7320508f;
    build.shadow_strength = 1.0f;
    build.height_sampler[0] = zan::zan_focus_detail::HeightSampler{memo.data(), floor_one, nullptr, 0};
    cells.compute = floor_one;
    floor(0);
  }
  // The floor at height 16 seen with the view scrolled by `scroll` pixels.
  void floor(int scroll) {
    const size_t n = static_cast<size_t>(W) * H;
    zan::g_layer_covered.assign(n, 1);
    zan::g_layer_y.assign(n, 16);
    zan::g_layer_face.assign(n, 0);
    zan::g_layer_wx.assign(n, 0);
    zan::g_layer_wz.assign(n, 0);
    for (int r = 0; r < H; ++r)
      for (int c = 0; c < W; ++c) {
        const int sum = 4 * r + 32, diff = 2 * (c - kOx - scroll);
        zan::g_layer_wx[static_cast<size_t>(r) * W + c] = static_cast<int16_t>((sum + diff) / 2);
        zan::g_layer_wz[static_cast<size_t>(r) * W + c] = static_cast<int16_t>((sum - diff) / 2);
      }
  }
};

void BM_WindowStepUnchangedKey(benchmark::State& state) {
  Frame f;
  zan::window_light_step(f.build);
  for (auto _ : state) {
    zan::window_light_step(f.build);
    benchmark::DoNotOptimize(zan::g_layer_window_pool.data());
  }
}
BENCHMARK(BM_WindowStepUnchangedKey)->Unit(benchmark::kMicrosecond);

void BM_WindowStepCacheHit(benchmark::State& state) {
  Frame f;
  for (int i = 0; i < 4; ++i) {  // both keys built twice: both stored
    f.build.terrain_keys[0] = 1u + static_cast<uint32_t>(i % 2);
    zan::window_light_step(f.build);
  }
  uint32_t k = 0;
  for (auto _ : state) {
    f.build.terrain_keys[0] = 1u + (k++ % 2);
    zan::window_light_step(f.build);
    benchmark::DoNotOptimize(zan::g_layer_window_pool.data());
  }
}
BENCHMARK(BM_WindowStepCacheHit)->Unit(benchmark::kMicrosecond);

void BM_WindowStepFullBuild(benchmark::State& state) {
  Frame f;
  uint32_t k = 1000;
  for (auto _ : state) {
    f.build.terrain_keys[0] = k++;  // a view never seen before
    zan::g_window_light.valid = 0;  // and a new light: the grid too
    zan::window_light_step(f.build);
    benchmark::DoNotOptimize(zan::g_layer_window_pool.data());
  }
}
BENCHMARK(BM_WindowStepFullBuild)->Unit(benchmark::kMicrosecond);

void grid(benchmark::State& state, float degrees) {
  Frame f;
  const std::vector<zan::WindowRow> rows = zan::window_rows_for_map(71);
  const float slope = std::tan(degrees * 3.14159265f / 180.0f);
  for (auto _ : state) {
    zan::build_window_grid(rows, f.dx, f.dz, slope, f.cells);
    benchmark::DoNotOptimize(zan::g_window_light.light.data());
  }
  state.counters["cells"] = static_cast<double>(zan::g_window_light.light.size());
}
void BM_WindowGridDefaultSun(benchmark::State& state) { grid(state, 60.0f); }
void BM_WindowGridLowSun(benchmark::State& state) { grid(state, 5.0f); }
BENCHMARK(BM_WindowGridDefaultSun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowGridLowSun)->Unit(benchmark::kMillisecond);

// The lifted cards stand over a patch of floor in the pool.
void lift_frame(Frame& f, int scroll) {
  f.floor(scroll);
  zan::build_window_light(W, H, 0, 0, kOx + scroll, 0, f.dx, f.dz, f.cells);
  const size_t n = static_cast<size_t>(W) * H;
  zan::g_scene_blocks.assign(1, zan::SceneBlock{});
  zan::g_scene_blocks[0].is_prop = 1;
  zan::g_layer_lift.assign(n, 0);
  zan::g_layer_ground_xz.assign(n, 0);
  zan::g_layer_ground_y.assign(n, 16);
  zan::g_layer_ground_surface.assign(n, 1);
  for (size_t k = 0; k < n; ++k) {
    const int x = zan::g_layer_wx[k], z = zan::g_layer_wz[k];
    zan::g_layer_ground_xz[k] = x + z;
    if (x >= 150 && x < 210 && z >= 45 && z < 95) zan::g_layer_lift[k] = 1;
  }
}

void memo(benchmark::State& state, bool scrolled) {
  Frame f;
  lift_frame(f, 0);
  zan::lift_window_memo(W, H, 0, 0, kOx, 0, f.dx, f.dz, f.cells, 5);
  int scroll = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scroll = scroll == 0 ? 3 : 0;
    lift_frame(f, scroll);
    state.ResumeTiming();
    zan::lift_window_memo(W, H, 0, 0, kOx + scroll, 0, f.dx, f.dz, f.cells, scrolled ? 5u : 0u);
    benchmark::DoNotOptimize(zan::g_layer_window_pool.data());
  }
}
void BM_LiftWindowMemoScrolled(benchmark::State& state) { memo(state, true); }
void BM_LiftWindowMemoCold(benchmark::State& state) { memo(state, false); }
BENCHMARK(BM_LiftWindowMemoScrolled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiftWindowMemoCold)->Unit(benchmark::kMicrosecond);

}  // namespace
