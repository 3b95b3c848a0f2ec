// The sun step on a 480 x 160 frame with 26 unit blocks and 60 flat prop
// groups: cold (nothing kept), still (everything taken over), one-column
// pan (group shadows moved), and the frame after the sun moved (a third of
// the groups cast, the rest keep their old shadows); the lamp step with 8
// lamps, cold; and a block cast at blur radius about 1 against about 12
// (the box count is four table reads either way).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/layers/prop_groups.h"
#include "zan/layers/prop_shadows.h"
#include "zan/scene.h"
#include "zan/settings/enhancements.h"

// The sun and the darkness as the benchmark sets them (wrapped at link
// time, bench/CMakeLists.txt).
extern "C" {
float __wrap__ZN3zan15shadow_strengthEv() { return 0.6f; }
void __wrap__ZN3zan16shadow_directionEPfS0_(float* x, float* z) {
  *x = 0.8f;
  *z = 0.6f;
}
float __wrap__ZN3zan16shadow_elevationEv() { return 40.0f; }
float __wrap__ZN3zan16knob_indoor_darkEv() { return 0.5f; }
}

namespace {

constexpr int W = 480, H = 160;
constexpr int C0 = 120, R0 = 0, C1 = 40, R1 = -100;
constexpr size_t N = static_cast<size_t>(W) * H;

struct Layers {
  std::vector<uint8_t> prop, surface;
  std::vector<int32_t> xz;
};

// 60 props of 5 x 16 pixels, in two rows, shifted by `shift` columns.
Layers props(int shift) {
  Layers l{std::vector<uint8_t>(N, zan::kLayerNoProp), std::vector<uint8_t>(N, 1), std::vector<int32_t>(N, 0)};
  for (int p = 0; p < 60; ++p) {
    const int32_t xz = 4 * (60 + 50 * (p % 2) - R0 - R1);
    const int foot = xz / 4 + R0 + R1;
    const int col0 = 6 + 7 * (p / 2) * 2 + shift;
    for (int r = foot - 15; r <= foot; ++r)
      for (int c = col0; c < col0 + 5; ++c) {
        const size_t i = static_cast<size_t>(r) * W + static_cast<size_t>(c);
        l.prop[i] = 0;
        l.surface[i] = 2;
        l.xz[i] = xz;
      }
  }
  return l;
}

void use(Layers& l) {
  zan::g_layer_prop.swap(l.prop);
  zan::g_layer_surface.swap(l.surface);
  zan::g_layer_xz.swap(l.xz);
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  zan::settings_set_feature_flag(zan::FeatureFlag::unit_shadows, true);
  zan::g_shadows_on = true;
  zan::g_shadow_map_key = 0x1234;
  for (int32_t& t : zan::g_cell_tops) t = 0;
  zan::g_layer_ao.assign(N, 200);
  zan::g_layer_covered.assign(N, 0);
  zan::g_layer_y.assign(N, 0);
  zan::g_layer_face.assign(N, 0);
  zan::g_block_atlas_columns = 8;
  zan::g_block_atlas_width = 256;
  zan::g_block_atlas_height = 128;
  zan::g_block_atlas_used.assign(256 * 128, 0);
  for (int k = 0; k < 26; ++k) {
    const int x = 120 + 24 * k, z = 300 - 8 * k;
    const int foot_col = (x - z) / 2 + C1, foot_row = (x + z) / 4 + R1;
    zan::SceneBlock block{};
    block.x = foot_col - 12 + C0;
    block.y = foot_row - 31 + R0;
    block.w = 24;
    block.h = 32;
    block.slot = k;
    zan::g_scene_blocks.push_back(block);
    zan::g_block_places.push_back(zan::BlockPlace{1, x, z, 0, static_cast<float>(foot_col), static_cast<float>(foot_row),
                                                  foot_col - 12, foot_row - 31, 0, 1.0f, 0, 0});
    const int ac = (k % 8) * 32, ar = (k / 8) * 32;
    for (int v = 4; v < 32; ++v)
      for (int u = 4 + (v < 12 ? 4 : 0); u < 20 - (v < 12 ? 4 : 0); ++u)
        zan::g_block_atlas_used[static_cast<size_t>(ar + v) * 256 + static_cast<size_t>(ac + u)] = 1;
  }
  Layers l = props(0);
  use(l);
}

void cast(int c1) { zan::cast_prop_shadows(W, H, C0, R0, c1, R1); }

void BM_SunCold(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    zan::prop_shadows_detail::forget_sun_records();
    cast(C1);
  }
}
BENCHMARK(BM_SunCold)->Unit(benchmark::kMicrosecond);

void BM_SunStill(benchmark::State& state) {
  setup();
  cast(C1);
  const int32_t cast_before = zan::g_sun_cast_cast.load();
  for (auto _ : state) cast(C1);
  if (zan::g_sun_cast_cast.load() != cast_before) state.SkipWithError("shadows were cast again");
}
BENCHMARK(BM_SunStill)->Unit(benchmark::kMicrosecond);

void BM_SunPanOneColumn(benchmark::State& state) {
  setup();
  Layers other = props(1);
  bool shifted = false;
  cast(C1);
  for (auto _ : state) {
    use(other);  // the props move with the view
    shifted = !shifted;
    cast(shifted ? C1 + 1 : C1);
  }
  if (shifted) use(other);
  state.counters["moved"] = static_cast<double>(zan::g_sun_cast_moved.load());
}
BENCHMARK(BM_SunPanOneColumn)->Unit(benchmark::kMicrosecond);

void BM_SunMovedSpreading(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    state.PauseTiming();
    zan::prop_shadows_detail::forget_sun_records();
    zan::g_shadow_map_key = 0x1234;
    cast(C1);
    zan::g_shadow_map_key = 0x4321;  // the sun moved
    const int32_t before = zan::g_sun_cast_cast.load();
    state.ResumeTiming();
    cast(C1);
    state.PauseTiming();
    state.counters["cast"] = static_cast<double>(zan::g_sun_cast_cast.load() - before);
    state.ResumeTiming();
  }
  zan::g_shadow_map_key = 0x1234;
}
BENCHMARK(BM_SunMovedSpreading)->Unit(benchmark::kMicrosecond);

void BM_LampsCold(benchmark::State& state) {
  setup();
  zan::g_lamps.clear();
  for (int k = 0; k < 8; ++k) {
    zan::LampRecord l{};
    l.x = 100.0f + 70.0f * static_cast<float>(k);
    l.y = 48.0f;
    l.z = 200.0f + 20.0f * static_cast<float>(k % 3);
    l.radius = 220.0f;
    l.power = 1.5f;
    l.shadow = 0.8f;
    l.cone_edge = l.cone_full = -2.0f;
    zan::g_lamps.push_back(l);
  }
  for (auto _ : state) {
    zan::prop_shadows_detail::forget_sun_records();
    zan::unit_lamp_shadows(W, H, C0, R0, C1, R1);
  }
  zan::g_lamps.clear();
}
BENCHMARK(BM_LampsCold)->Unit(benchmark::kMicrosecond);

// One unit block cast with softness giving a blur radius of about 1 or 12
// over most of its shadow.
void BM_SoftSamples(benchmark::State& state) {
  setup();
  const float k = static_cast<float>(state.range(0)) / 100.0f;
  const zan::SceneBlock& block = zan::g_scene_blocks[10];
  const zan::BlockPlace& place = zan::g_block_places[10];
  std::vector<uint32_t> out;
  size_t samples = 0;
  for (auto _ : state) {
    out.clear();
    place.cast_block_shadow(block, (block.slot % 8) * 32, (block.slot / 8) * 32, 0.8f, 0.6f, 0.8f, k, false, W, H, C0,
                            R0, C1, R1, out, 0.0f);
    samples += out.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(samples));
}
BENCHMARK(BM_SoftSamples)->Arg(2)->Arg(15)->Unit(benchmark::kMicrosecond);

}  // namespace
