// The weather and the flat view on a 480 x 160 floor: rain at its cap of
// 6000 drops and snow at its cap of 4000 flakes through a wide flat camera
// (each with its ground grid), and the flat grid renderer per frame. A copy
// of the frame's picture is the yardstick the flat grid's iterations pay to
// put the picture back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/warp_output.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/weather.h"

namespace {

using namespace zan;
using scene_test::ScenePixelsBuilder;

constexpr int kW = 480, kH = 160;

struct Floor {
  ScenePixelsBuilder b{kW, kH};
  ScenePixels p{};
  Floor() {
    for (int band = 0; band < 4; ++band) b.floor(0, band * 40, kW, band * 40 + 40, 100 + band * 160, band * 8);
    set_scene_pixels_defaults(p);
    b.record(p);
    p.map_id = 10;
  }
};

// Wide enough for the drop and flake counts to reach their caps.
const OverlayCam kWideCam{0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 4000, kH, 1};

void BM_BuildRain6000(benchmark::State& state) {
  settings_set_feature_flag(FeatureFlag::own_rain, true);
  weather_detail::reset_rain_for_tests();
  Floor f;
  f.p.weather_step = 2;
  WarpOutput out;
  warp_output_reset(out);
  for (auto _ : state) {
    ++f.p.serial;
    build_rain(f.p, kW, kH, kWideCam, &out);
    benchmark::DoNotOptimize(out.weather_index_count);
  }
  if (weather_detail::rain_state().last_count != 6000) state.SkipWithError("the drop count is not at its cap");
}
BENCHMARK(BM_BuildRain6000);

void BM_BuildSnow4000(benchmark::State& state) {
  settings_set_feature_flag(FeatureFlag::own_snow, true);
  weather_detail::reset_snow_for_tests();
  Floor f;
  f.p.weather_step2 = 1;
  WarpOutput out;
  warp_output_reset(out);
  for (auto _ : state) {
    ++f.p.serial;
    build_snow(f.p, kW, kH, kWideCam, &out);
    benchmark::DoNotOptimize(out.weather_index_count);
  }
  if (weather_detail::snow_state().last_count < 4000.0f) state.SkipWithError("the flake count is not at its cap");
}
BENCHMARK(BM_BuildSnow4000);

const ScenePixelsBuilder* g_scene = nullptr;
bool bench_fill(const uint8_t*, int, int, ScenePixels& p, const uint8_t*) {
  g_scene->record(p);
  p.map_id = 10;
  return true;
}

void BM_PictureCopy(benchmark::State& state) {
  Floor f;
  std::vector<uint8_t> rgb = f.b.rgb;
  for (auto _ : state) {
    std::memcpy(rgb.data(), f.b.rgb.data(), rgb.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PictureCopy);

void BM_DrawFlatGrid480x160(benchmark::State& state) {
  Floor f;
  f.b.lifted_block(100, 60, 120, 90, 400, 8);
  g_scene = &f.b;
  g_warp_scene_fill = bench_fill;
  std::vector<uint8_t> rgb = f.b.rgb;
  WarpOutput out;
  for (auto _ : state) {
    std::memcpy(rgb.data(), f.b.rgb.data(), rgb.size());
    warp_output_reset(out);
    benchmark::DoNotOptimize(draw_flat_grid(f.b.codes.data(), rgb.data(), kW, kH, &out));
  }
  g_warp_scene_fill = nullptr;
}
BENCHMARK(BM_DrawFlatGrid480x160);

}  // namespace
