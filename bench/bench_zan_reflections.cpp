// Reflection rays and the lighting stage on a 480 x 160 frame. The rays of
// a water-heavy frame (a lake under walls and sky, viewed through the
// perspective camera): plain, with the run and band jumps, and with the
// keep on a still and on a panning view. Then the whole lighting stage per
// frame with the water, sea foam, falls, ice and the wet floor all at work.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/env.h"
#include "support/scoped_env.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene/stage_timer.h"
#include "zan/warp/reflect.h"
#include "zan/warp/surface_scenes.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;
using surface_test::RayScene;

constexpr int32_t kW = 480, kH = 160;
// A camera that sees the lake from above its middle depth.
const WarpCam kCamera{0, 600, 0, 3600, 0.8f, 1, 0, 0, 240};

std::vector<int16_t> run_table(const RayScene& r) {
  std::vector<int16_t> runs(r.n, 0);
  for (int32_t x = 0; x < r.w; ++x) {
    int32_t start = -1;
    for (int32_t row = 0; row < r.h; ++row) {
      const size_t p = r.at(x, row);
      if (r.water[p] == 1) {
        if (start < 0) start = row;
        runs[p] = static_cast<int16_t>(start);
      } else {
        start = -1;
      }
    }
  }
  return runs;
}

enum Mode { kPlain, kJumps, kKeepStill, kKeepPan };

void BM_WaterRays(benchmark::State& state) {
  const Mode mode = static_cast<Mode>(state.range(0));
  env_test::ScopedEnv runs_env("ZAN_RAY_RUNS", mode == kPlain ? "0" : "1");
  env_reset_for_tests();
  RayScene r = surface_test::lake(kW, kH);
  const std::vector<int16_t> runs = run_table(r);
  RayRule rule;
  rule.context = &r;
  rule.qualify = [](const void* c, size_t p) { return static_cast<const RayScene*>(c)->water[p] == 1; };
  RayKeep keep;
  std::vector<RayHit> hits;
  const bool keep_on = mode == kKeepStill || mode == kKeepPan;
  for (auto _ : state) {
    g_effect_generation.fetch_add(1);
    r.s.serial += 1;
    if (mode == kKeepPan) r.s.kx = (r.s.kx + 1) % 64;
    block_rays(r.record(), r.rgb.data(), r.water.data(), r.w, r.h, &kCamera, hits, rule,
               keep_on ? &keep : nullptr, mode == kPlain ? nullptr : runs.data());
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetItemsProcessed(state.iterations());
  env_reset_for_tests();
}
BENCHMARK(BM_WaterRays)->Arg(kPlain)->Arg(kJumps)->Arg(kKeepStill)->Arg(kKeepPan)->Unit(benchmark::kMicrosecond);

// The lake with an ice shelf at its right end, a waterfall sheet and its
// marks, sea foam points on the water and a wet floor on the land.
struct Everything {
  RayScene r = surface_test::lake(kW, kH);
  std::vector<uint8_t> codes, model;
  std::vector<SeaFoamPixel> foam;
  std::vector<uint8_t> picture;
  Everything() {
    r.ice.assign(r.n, 0);
    model.assign(r.n, 0);
    codes.assign(r.n, 0x50);
    for (int32_t row = kH / 2; row < kH; ++row)
      for (int32_t x = 360; x < kW; ++x) {
        r.water[r.at(x, row)] = 0;
        r.ice[r.at(x, row)] = 1;
      }
    for (int32_t row = 44; row < 80; ++row)
      for (int32_t x = 200; x < 240; ++x) {
        model[r.at(x, row)] = 28;
        r.y[r.at(x, row)] = 194 - (row - 44) * 4;
      }
    for (int32_t i = 0; i < 600; ++i) {
      const int32_t x = 20 + (i * 7) % 300, row = kH / 2 + 4 + (i * 13) % 60;
      foam.push_back({static_cast<int32_t>(r.at(x, row)), static_cast<int16_t>(x), static_cast<int16_t>(row),
                      static_cast<uint8_t>(i % 255), static_cast<uint8_t>((i * 3) % 255)});
    }
    picture = r.rgb;
    g_foam_grey.assign(foam.size(), 128);
  }
  ScenePixels& record() {
    ScenePixels& s = r.record();
    s.falls_model = model.data();
    s.foam_list = foam.data();
    s.foam_count = static_cast<int32_t>(foam.size());
    s.foam_aspect = 1.333f;
    s.map_id = 3;
    return s;
  }
};

void BM_WarpLightingAllEffects(benchmark::State& state) {
  env_test::ScopedEnv wet("ZAN_WET", "3");
  env_reset_for_tests();
  Everything e;
  WarpFrame f{};
  f.codes = e.codes.data();
  f.width = kW;
  f.height = kH;
  f.pixel_count = static_cast<uint64_t>(kW) * kH;
  f.cam = kCamera;
  StageTimer timer;
  for (auto _ : state) {
    e.r.rgb = e.picture;
    ScenePixels& s = e.record();
    s.serial += 1;
    f.scene = &s;
    f.rgb = e.r.rgb.data();
    f.sprite = s.sprite;
    warp_lighting(f, &timer);
    benchmark::DoNotOptimize(e.r.rgb.data());
  }
  state.SetItemsProcessed(state.iterations());
  env_reset_for_tests();
}
BENCHMARK(BM_WarpLightingAllEffects)->Unit(benchmark::kMicrosecond);

}  // namespace
