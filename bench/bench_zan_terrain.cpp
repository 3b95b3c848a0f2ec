// The terrain pass on a full 32 x 32 map with light factors and a sun shadow
// map, at 480 x 160 and 240 x 160: the rows serially and on pools of 3 and 8
// lanes (one chunk of ceil(H / lanes) rows a lane), the pass after a
// one-column pan (a shift), a frame served from the cache, and a frame whose
// sun moved (every key new, as on circling-sun maps every second frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/layers/terrain.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_build.h"
#include "scene_bench_fixture.h"

namespace {

using zan::zan_focus_detail::SceneBuild;

struct TerrainFixture {
  std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000, 0);
  SceneBuild build;

  TerrainFixture(int width, int height) {
    bench_scene::set_up_scene(build, ewram, width, height, -120, [](int x, int z) {
      return (x / 3 + z / 4) % 3 + ((x * 7 + z * 13) % 11 == 0 ? 2 : 0);
    });
    // A shadow map over cells -8..39: shaded squares of 5 x 5 cells.
    bench_scene::fill_shadow_map(build);
    const int cols = zan::g_shadow_map_cols, rows = zan::g_shadow_map_rows;
    // The soft zone, as the builder marks it: pixels within 4 of an edge.
    zan::g_shadow_map_soft_zone.assign(static_cast<size_t>(cols) * rows, 0);
    auto shade_at = [&](int c, int r) {
      c = std::clamp(c, 0, cols - 1);
      r = std::clamp(r, 0, rows - 1);
      return zan::g_shadow_map_height[static_cast<size_t>(r) * cols + c] != -32768;
    };
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        for (int d = -4; d <= 4; ++d)
          if (shade_at(c + d, r) != shade_at(c, r) || shade_at(c, r + d) != shade_at(c, r))
            zan::g_shadow_map_soft_zone[static_cast<size_t>(r) * cols + c] = 1;
    build.shade_soft = 0.11f;
    build.shade_reach = zan::g_shadow_map_reach.data();
    build.shade_soft_zone = zan::g_shadow_map_soft_zone.data();
    build.terrain_ao_radius = 16.0f;
  }
};

void set_switches(const char* cache, const char* shift) {
  setenv("ZAN_PASS_CACHE", cache, 1);
  setenv("ZAN_PASS_SHIFT", shift, 1);
  env_reset_for_tests();
}

// The rows computed afresh, serially (lanes 1) or on a pool of `lanes`.
void BM_TerrainRows(benchmark::State& state) {
  TerrainFixture f(static_cast<int>(state.range(0)), 160);
  const int lanes = static_cast<int>(state.range(1));
  // Never destroyed: their detached workers keep waiting on them.
  static zan::RowPool& pool3 = *new zan::RowPool(2);
  static zan::RowPool& pool8 = *new zan::RowPool(7);
  zan::RowPool& pool = lanes == 8 ? pool8 : pool3;
  const int64_t n = static_cast<int64_t>(f.build.width) * f.build.height;
  const bool back = false;
  const zan::TerrainRowContext context{&f.build, n, back};
  const int H = f.build.height;
  const zan::RowBody body = [&](int, int first, int end) { zan::terrain_rows(context, true, 0, 0, 0, 0, first, end, 2); };
  for (auto _ : state) {
    if (lanes < 2) {
      zan::terrain_rows(context, true, 0, 0, 0, 0, 0, H, 3);
    } else {
      zan::terrain_rows(context, true, 0, 0, 0, 0, 0, 0, 1);
      pool.parallel_for(H, (H + lanes - 1) / lanes, body);
    }
    benchmark::DoNotOptimize(zan::g_layer_xz.data());
  }
}
BENCHMARK(BM_TerrainRows)->Args({480, 1})->Args({480, 3})->Args({480, 8})->Args({240, 1})->Args({240, 3})->Args({240, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole pass after a one-column pan: the kept result moves and one
// column of cells is drawn.
void BM_TerrainPassShift(benchmark::State& state) {
  set_switches("0", "1");
  TerrainFixture f(static_cast<int>(state.range(0)), 160);
  f.build.terrain_pass();
  int step = 1;
  for (auto _ : state) {
    f.build.origin_x += step;
    step = -step;
    f.build.terrain_pass();
  }
  state.counters["shifts"] = zan::g_terrain_shift_keep.shifts;
}
BENCHMARK(BM_TerrainPassShift)->Arg(480)->Arg(240)->Unit(benchmark::kMillisecond)->UseRealTime();

// A still frame served from the cache.
void BM_TerrainPassHit(benchmark::State& state) {
  set_switches("1", "1");
  TerrainFixture f(static_cast<int>(state.range(0)), 160);
  for (int n = 0; n < 2; ++n) f.build.terrain_pass();
  const uint32_t hits = zan::g_terrain_pass_cache.hits;
  for (auto _ : state) f.build.terrain_pass();
  state.counters["hits"] = zan::g_terrain_pass_cache.hits - hits;
}
BENCHMARK(BM_TerrainPassHit)->Arg(480)->Arg(240)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sun moved: every key is new, so the pass draws the frame on the
// process's pool.
void BM_TerrainPassSunMoved(benchmark::State& state) {
  set_switches("1", "1");
  TerrainFixture f(static_cast<int>(state.range(0)), 160);
  float turn = 0.0f;
  for (auto _ : state) {
    turn += 0.001f;
    f.build.sun_dx = 0.6f + turn;
    f.build.terrain_pass();
  }
}
BENCHMARK(BM_TerrainPassSunMoved)->Arg(480)->Arg(240)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
