// The roof pass at 480 x 160 over a terrain of a full 32 x 32 map with light
// factors and a sun shadow map: ten closed roofs and one awning drawn with
// the closed roofs in 16-row bands on the process's pool (default 3 lanes)
// and all on the calling thread (ZAN_ROOF_SERIAL); a frame served from the
// roof cache (eighteen array copies) against drawing; and the roof key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/layers/roof_heights.h"
#include "zan/layers/roofs.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"
#include "scene_bench_fixture.h"

namespace {

using zan::zan_focus_detail::SceneBuild;

zan::TileEditRoof make_roof(int x0, int z0, int x1, int z1, int shape, int eave, int ridge, bool open) {
  zan::TileEditRoof r{};
  r.first_column = x0;
  r.first_row = z0;
  r.last_column = x1;
  r.last_row = z1;
  r.axis_x = (x0 + z0) % 2 == 0;
  r.gables = 1 + (x0 % 3);
  r.eave = eave;
  r.ridge = ridge;
  r.shape = shape;
  r.open = open;
  return r;
}

struct RoofFixture {
  std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000, 0);
  std::vector<uint8_t> codes, rgb;
  SceneBuild build;
  zan::RoofLayers terrain;

  explicit RoofFixture(bool awning = true) {
    const int W = 480, H = 160;
    bench_scene::set_up_scene(build, ewram, W, H, -40, [](int x, int z) { return (x / 3 + z / 4) % 2; });
    build.sun_slope = 0.7f;
    bench_scene::fill_shadow_map(build);
    build.terrain_ao_radius = 16.0f;
    build.terrain_pass();

    // Ten closed roofs over the map and one awning; BG1 everywhere but a
    // few BG0 stripes, the picture the awning's cloth with a dark rim.
    for (int k = 0; k < 10; ++k) {
      const int x = 1 + (k % 5) * 6, z = 1 + (k / 5) * 9 + (k % 2) * 3;
      build.roofs.push_back(make_roof(x, z, x + 2, z + 3, k % 12, 3 + k % 3, 6 + k % 4, false));
    }
    if (awning) build.roofs.push_back(make_roof(12, 6, 15, 8, 1, 5, 7, true));
    for (const zan::TileEditRoof& r : build.roofs) build.roof_rects.push_back(zan::make_roof_rect(r));
    build.any_open = awning;
    codes.assign(static_cast<size_t>(W) * H, 0xF1);
    for (int r = 0; r < H; ++r)
      for (int c = 0; c < W; c += 23) codes[static_cast<size_t>(r) * W + c] = 0xF0;
    build.codes = codes.data();
    rgb.assign(static_cast<size_t>(W) * H * 3, 0);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
      const bool rim = i % W % 37 == 0;
      rgb[3 * i] = rim ? 20 : 200;
      rgb[3 * i + 1] = rim ? 20 : 60;
      rgb[3 * i + 2] = rim ? 40 : 40;
    }
    zan::g_fill_frame_rgb = rgb.data();
    zan::g_pixel_layers = nullptr;
    zan::g_layer_roof.clear();
    zan::g_layer_awning.clear();
    zan::roof_layers_store(terrain);
  }
  ~RoofFixture() { zan::g_fill_frame_rgb = nullptr; }

  void pass() {
    build.roof_hit = false;
    build.roof_key = 0;
    build.roofs_pass();
    build.roof_boxes_keep();
  }
};

void set_switches(bool serial) {
  setenv("ZAN_ROOF_CACHE", "0", 1);
  if (serial) {
    setenv("ZAN_ROOF_SERIAL", "1", 1);
  } else {
    unsetenv("ZAN_ROOF_SERIAL");
  }
  env_reset_for_tests();
}

// The pass drawn afresh over the terrain, closed roofs in bands on the
// pool (first argument 0) or all on the calling thread (1); with the
// awning (second argument 1) or the ten closed roofs alone (0).
void BM_RoofPass(benchmark::State& state) {
  set_switches(state.range(0) == 1);
  RoofFixture f(state.range(1) == 1);
  for (auto _ : state) {
    state.PauseTiming();
    zan::roof_layers_restore(f.terrain);
    state.ResumeTiming();
    f.pass();
    benchmark::DoNotOptimize(zan::g_layer_roof.data());
  }
  state.counters["roof_pixels"] =
      static_cast<double>(std::count(zan::g_layer_roof.begin(), zan::g_layer_roof.end(), 1));
  unsetenv("ZAN_ROOF_SERIAL");
  env_reset_for_tests();
}
BENCHMARK(BM_RoofPass)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A frame served from the cache: the eighteen layers copied back.
void BM_RoofCacheHit(benchmark::State& state) {
  set_switches(false);
  RoofFixture f;
  f.pass();
  zan::RoofLayers entry;
  zan::roof_layers_store(entry);
  for (auto _ : state) {
    zan::roof_layers_restore(entry);
    benchmark::DoNotOptimize(zan::g_layer_xz.data());
  }
}
BENCHMARK(BM_RoofCacheHit)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The key over the roofs' screen boxes, computed every frame.
void BM_RoofKey(benchmark::State& state) {
  set_switches(false);
  RoofFixture f;
  for (auto _ : state) benchmark::DoNotOptimize(zan::roof_key(f.build));
}
BENCHMARK(BM_RoofKey)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
