// The model pass per frame on a model the size of the largest built-in one
// (13,556 vertices, 9,726 faces) over a 480 x 160 frame of BG1: with the
// grid kept (a still sun), with the grid rebuilt every second frame (a
// circling sun), and the placement plus joins stages alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zan/lift/model_pass.h"
#include "zan/lift/model_pass_stages.h"
#include "zan/lift/model_shadow_map.h"
#include "zan/lift/models.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "scene_bench_fixture.h"
#include "zan/scene/scene_build.h"

namespace {

const zan::ModelRecord& large_record() { return bench_scene::large_model(true).record; }

constexpr int kWidth = 480, kHeight = 160;

struct Scene {
  zan::zan_focus_detail::SceneBuild build;
  std::vector<uint8_t> codes, rgb;
  const zan::ModelRecord* records[1];
  zan::ModelTable table{};

  Scene() {
    records[0] = &large_record();
    table = {records, 1, nullptr};
    zan::model_detail::set_model_table(&table);
    const size_t n = static_cast<size_t>(kWidth) * kHeight;
    codes.assign(n, 0x51);  // BG1 over the backdrop
    rgb.assign(3 * n, 0);
    for (size_t i = 0; i < n; ++i) {  // dark and light stripes for the joins' colour tests
      const uint8_t v = (i / 7) % 3 == 0 ? 40 : 160;
      rgb[3 * i] = v, rgb[3 * i + 1] = v, rgb[3 * i + 2] = static_cast<uint8_t>(v + 20);
    }
    build.codes = codes.data();
    build.width = kWidth;
    build.height = kHeight;
    build.capture = &zan::g_frame_capture;
    build.map_id = 75;
    build.origin_x = 240;
    build.origin_y = -120;  // the frame shows the deck's middle
    build.shadow_strength = 0.5f;
    build.ao_strength = 0.5f;
    build.sun_dx = 0.6f;
    build.sun_dz = 0.8f;
    build.sun_slope = 1.0f;
    terrain();
  }
  ~Scene() { zan::model_detail::set_model_table(nullptr); }
  static void terrain() {
    zan::reset_terrain_layers(kWidth, kHeight, 0, -120, zan::kTerrainPartLight | zan::kTerrainPartBehind);
    zan::g_layer_face.assign(static_cast<size_t>(kWidth) * kHeight, 0);
  }
  void run() {
    zan::g_fill_frame_rgb = rgb.data();
    build.model_pass();
    zan::g_fill_frame_rgb = nullptr;
  }
};

void BM_ModelPassKeptGrid(benchmark::State& state) {
  Scene s;
  s.run();
  for (auto _ : state) {
    s.run();
    benchmark::DoNotOptimize(zan::g_layer_model.data());
  }
}
BENCHMARK(BM_ModelPassKeptGrid)->Unit(benchmark::kMillisecond);

void BM_ModelPassCirclingSun(benchmark::State& state) {
  Scene s;
  int frame = 0;
  for (auto _ : state) {
    const float angle = 0.05f * static_cast<float>(frame++ / 2);  // a new sun every second frame
    s.build.sun_dx = std::cos(angle);
    s.build.sun_dz = std::sin(angle);
    s.run();
    benchmark::DoNotOptimize(zan::g_layer_model.data());
  }
}
BENCHMARK(BM_ModelPassCirclingSun)->Unit(benchmark::kMillisecond);

// The placement and the joins on a kept grid, the terrain layers put back
// from a copy before each frame (the copy is timed with them).
void BM_ModelPlaceAndJoins(benchmark::State& state) {
  namespace detail = zan::model_pass_detail;
  Scene s;
  s.run();
  Scene::terrain();  // the grid is built; the layers start flat again
  const auto xz = zan::g_layer_xz;
  const auto y = zan::g_layer_y;
  const auto covered = zan::g_layer_covered;
  const auto surface = zan::g_layer_surface;
  detail::ModelFrame f;
  f.scene = &s.build;
  f.model = &large_record();
  f.map = 75;
  f.w = kWidth, f.h = kHeight, f.n = static_cast<size_t>(kWidth) * kHeight;
  f.ocol = 240, f.orow = -120;
  const zan::ModelGrid& g = zan::g_model_grid;
  f.left = std::max(0, f.ocol + g.col0);
  f.right = std::min(f.ocol + g.col0 + g.width, f.w) - 1;
  f.top = std::max(0, f.orow + g.row0);
  f.bottom = std::min(f.orow + g.row0 + g.height, f.h) - 1;
  f.shade_on = true;
  f.slack = 1e9f;
  f.rgb = s.rgb.data();
  detail::tiles_stage(f);
  for (auto _ : state) {
    std::memcpy(zan::g_layer_xz.data(), xz.data(), xz.size() * sizeof xz[0]);
    std::memcpy(zan::g_layer_y.data(), y.data(), y.size() * sizeof y[0]);
    std::memcpy(zan::g_layer_covered.data(), covered.data(), covered.size());
    std::memcpy(zan::g_layer_surface.data(), surface.data(), surface.size());
    std::memset(zan::g_layer_model.data(), 0, zan::g_layer_model.size());
    f.code_written = false;
    zan::g_model_behind_colours.clear();
    detail::place_stage(f);
    detail::joins_stage(f);
    benchmark::DoNotOptimize(zan::g_layer_model.data());
  }
}
BENCHMARK(BM_ModelPlaceAndJoins)->Unit(benchmark::kMillisecond);

}  // namespace
