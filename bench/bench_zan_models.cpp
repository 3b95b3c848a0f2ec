// The built-in models' per-frame work: the model shadow map rebuilt for a
// moving sun on a model the size of the largest built-in one (13,556
// vertices, 9,726 faces), and the sea foam list of a 480 x 160 frame of sea
// against a rebuild of the foam field it looks up.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "zan/lift/model_shadow_map.h"
#include "zan/lift/models.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene.h"
#include "scene_bench_fixture.h"

namespace {

using bench_scene::Model;

const Model& large_model() { return bench_scene::large_model(false); }

void BM_ModelShadowMapMovingSun(benchmark::State& state) {
  const Model& m = large_model();
  zan::ModelShadowMap map;
  float turn = 0.0f;
  for (auto _ : state) {
    turn += 0.01f;
    const float elevation = 0.9f;
    const float dx = std::cos(turn) * std::cos(elevation), dz = std::sin(turn) * std::cos(elevation);
    zan::model_shadow_map_build(map, &m.record, dx, -std::sin(elevation), dz, 0);
    benchmark::DoNotOptimize(map.depth.data());
  }
  state.counters["texels"] = static_cast<double>(map.depth.size());
}
BENCHMARK(BM_ModelShadowMapMovingSun)->Unit(benchmark::kMillisecond);

// A round hull on map 117: 128 sides in 8 bands from height 10 to 60 over
// (400, 400), crossing the waterline at 34.
const Model& hull() {
  static Model m = [] {
    Model m;
    const int sides = 128, bands = 8;
    for (int b = 0; b <= bands; ++b) {
      const float y = 10.0f + 50.0f * b / bands, radius = 90.0f - 60.0f * b / bands;
      for (int s = 0; s < sides; ++s) {
        const float a = 6.2831853f * s / sides;
        m.vertices.push_back({400 + radius * std::cos(a), y, 400 + 1.6f * radius * std::sin(a), std::cos(a), 0,
                              std::sin(a)});
      }
    }
    for (int b = 0; b < bands; ++b)
      for (int s = 0; s < sides; ++s) {
        const auto at = [&](int band, int side) { return static_cast<uint16_t>(band * sides + side % sides); };
        m.faces.push_back({{at(b, s), at(b + 1, s), at(b + 1, s + 1)}, 0, 0});
        m.faces.push_back({{at(b, s), at(b + 1, s + 1), at(b, s + 1)}, 0, 0});
      }
    m.finish(117);
    return m;
  }();
  return m;
}

// The frame: every pixel sea on the plane; the hull in the middle.
void sea_frame(int width, int height) {
  const size_t n = static_cast<size_t>(width) * height;
  zan::g_frame_capture.bg2_mask.assign(n, 1);
  zan::g_layer_surface.assign(n, 1);
  zan::g_layer_y.assign(n, 32);
}

void BM_SeaFoamFrame(benchmark::State& state) {
  sea_frame(480, 160);
  const Model& m = hull();
  zan::g_sea_foam_pixels.reserve(480 * 160);
  for (auto _ : state) {
    zan::g_sea_foam_pixels.clear();
    zan::sea_foam(&m.record, 32.0f, 480, 160, 240, -104, 480 * 160, nullptr);
    benchmark::DoNotOptimize(zan::g_sea_foam_pixels.data());
  }
  state.counters["listed"] = static_cast<double>(zan::g_sea_foam_pixels.size());
}
BENCHMARK(BM_SeaFoamFrame)->Unit(benchmark::kMicrosecond);

void BM_SeaFoamField(benchmark::State& state) {
  const Model& m = hull();
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    benchmark::DoNotOptimize(zan::sea_foam_field(&m.record, odd ? 32.0f : 32.5f).ready);
  }
}
BENCHMARK(BM_SeaFoamField)->Unit(benchmark::kMicrosecond);

}  // namespace
