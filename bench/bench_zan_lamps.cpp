// Lamp light of a 480 x 160 frame of ground pixels with 8 lamps among
// raised cells: with fresh visibility grids every frame (every cube's rays
// marched again) against grids kept from frame to frame, and with the rows
// on the worker pool against the calling thread alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "zan/lift/lamps.h"
#include "zan/lift/lift.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"

namespace {

constexpr int W = 480, H = 160;

struct Frame {
  zan::zan_focus_detail::SceneBuild build;
  std::vector<int32_t> heights = std::vector<int32_t>(96 * 96, 0);
  Frame() {
    zan::g_frame_capture.valid = 1;
    zan::g_frame_capture.blocks[0].assign(0x40000, 0);
    zan::g_use_capture = true;
    build.capture = &zan::g_frame_capture;
    build.width = W;
    build.height = H;
    build.origin_x = 240;
    build.map_id = 62;
    // A few raised cells cast shadows across the floor.
    for (int i = 0; i < 24; ++i) heights[(32 + (i * 7) % 24) * 96 + 32 + (i * 5) % 24] = 3 + i % 4;
    build.height_grid = heights.data();
    for (int i = 0; i < 8; ++i) {
      zan::SceneLamp l{};
      l.x = static_cast<float>(60 + 70 * i);
      l.y = 40.0f;
      l.z = static_cast<float>(120 + 40 * (i % 3));
      l.reach = 150.0f;
      l.brightness = l.power = 1.0f;
      l.cos_inner = l.cos_outer = -2.0f;
      l.shadow_fade = 1.0f;
      l.kind = static_cast<uint8_t>(i % 3);
      build.lamps.push_back(l);
    }
    zan::g_lamp_vis_grids.clear();
    zan::lamp_vis_grids_step(build, 8);
  }
};

void run(benchmark::State& state, bool fresh_grids, zan::lamp_detail::LampRows rows) {
  Frame f;
  zan::lamp_detail::lamp_light(f.build, rows);  // fill the kept grids once
  for (auto _ : state) {
    if (fresh_grids) {
      state.PauseTiming();
      zan::g_lamp_vis_grids.clear();
      zan::lamp_vis_grids_step(f.build, 8);
      state.ResumeTiming();
    }
    zan::lamp_detail::lamp_light(f.build, rows);
    benchmark::ClobberMemory();
  }
  size_t lit = 0;
  for (uint8_t v : zan::g_layer_glow) lit += v != 0;
  state.counters["lit_pixels"] = static_cast<double>(lit);
}

void BM_LampLightFreshGridsPooled(benchmark::State& s) { run(s, true, zan::lamp_detail::LampRows::pooled); }
void BM_LampLightKeptGridsPooled(benchmark::State& s) { run(s, false, zan::lamp_detail::LampRows::pooled); }
void BM_LampLightFreshGridsSerial(benchmark::State& s) { run(s, true, zan::lamp_detail::LampRows::serial); }
void BM_LampLightKeptGridsSerial(benchmark::State& s) { run(s, false, zan::lamp_detail::LampRows::serial); }
BENCHMARK(BM_LampLightFreshGridsPooled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LampLightKeptGridsPooled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LampLightFreshGridsSerial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LampLightKeptGridsSerial)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
