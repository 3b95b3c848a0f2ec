// The lighting pass and the floor terms on a 480 x 160 dark map: the
// lighting per frame with the fire weights' key hit and missed, and the
// floor terms with the memo hit, computed in full, and slid by a one-pixel
// pan. Each iteration lights a fresh copy of the picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "zan/settings/enhancements.h"
#include "zan/warp/floor_terms.h"
#include "zan/warp/light.h"
#include "zan/warp/light_fixture.h"

namespace {

using light_test::DarkMap;
using namespace zan;

constexpr int kW = 480, kH = 160;

uint8_t stone(int wx, int wy) {
  const int mx = ((wx % 9) + 9) % 9, my = ((wy % 7) + 7) % 7;
  if (mx == 0 || my == 0) return 45;
  const uint32_t h = static_cast<uint32_t>((wx / 9) * 73856093) ^ static_cast<uint32_t>((wy / 7) * 19349663);
  return static_cast<uint8_t>(140 + h % 50);
}

// A stone floor seen with view offset (vx, 0) and four lamps fixed in the
// world, a window light and a fire.
struct Scene {
  DarkMap d{kW, kH, 0.4f};
  FireGlow fire{300, 16, 260, 12, 0.8f, 4.0f};
  std::vector<uint8_t> picture;
  explicit Scene(int vx = 0) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint8_t v = stone(x - vx, y);
        d.b.paint(d.at(x, y), v, static_cast<uint8_t>(v + 6), static_cast<uint8_t>(v - 12));
      }
    d.glow.assign(d.n, 0);
    d.lamp_id.assign(d.n, 0);
    const float lamps[4][2] = {{60, 50}, {180, 90}, {300, 40}, {420, 110}};
    for (int k = 0; k < 4; ++k) {
      d.lamp_x[k] = lamps[k][0] + vx;
      d.lamp_y[k] = lamps[k][1];
      d.lamp_kind[k] = static_cast<uint8_t>(k % 2);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const float r = std::hypot(x - d.lamp_x[k], y - d.lamp_y[k]);
          if (r < 45 && d.glow[d.at(x, y)] == 0) {
            d.glow[d.at(x, y)] = static_cast<uint8_t>(255 - r * 5);
            d.lamp_id[d.at(x, y)] = static_cast<uint8_t>(k);
          }
        }
    }
    DarkMap::layer(d.window_pool, d.n);
    DarkMap::layer(d.window_rays, d.n);
    for (int y = 100; y < 150; ++y)
      for (int x = 20; x < 120; ++x) {
        d.window_pool[d.at(x, y)] = 180;
        d.window_rays[d.at(x, y)] = (x + y) % 5 == 0 ? 90 : 0;
      }
    ScenePixels& s = d.record();
    s.ox = vx;
    s.ky = -19;
    s.godray_level = 0.9f;
    s.wet_floor = 1;
    s.fire_glows = &fire;
    s.fire_glow_count = 1;
    picture = d.b.rgb;
  }
};

void BM_ApplyLighting(benchmark::State& state) {
  settings_set_feature_flag(FeatureFlag::bump_map, true);
  Scene scene;
  const bool miss = state.range(0) != 0;
  std::vector<uint8_t> rgb(scene.picture.size());
  int frame = 0;
  for (auto _ : state) {
    std::memcpy(rgb.data(), scene.picture.data(), rgb.size());
    // A missed key: the fire's strength moves by a sixteenth every frame.
    if (miss) scene.fire.strength = 0.8f + static_cast<float>(++frame & 1) / 16.0f;
    apply_lighting(scene.d.s, scene.d.codes(), nullptr, rgb.data(), scene.d.n, true);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetLabel(miss ? "fire key missed" : "fire key hit");
}
BENCHMARK(BM_ApplyLighting)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WetFloorTerms(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));  // 0 memo hit, 1 full, 2 one-pixel pan
  Scene a(0), b(1);
  const float light[3] = {0, 0, 1};
  floor_terms_detail::reset();
  wet_floor_terms(a.d.s, a.d.rgb(), a.d.n, true, false, light, g_bump_shade, g_bump_glint);
  int frame = 0;
  for (auto _ : state) {
    if (mode == 1) floor_terms_detail::reset();
    Scene& s = mode == 2 && (++frame & 1) ? b : a;
    wet_floor_terms(s.d.s, s.d.rgb(), s.d.n, true, false, light, g_bump_shade, g_bump_glint);
    benchmark::DoNotOptimize(g_bump_shade.data());
  }
  state.SetLabel(mode == 0 ? "memo hit" : mode == 1 ? "full" : "one-pixel pan slide");
}
BENCHMARK(BM_WetFloorTerms)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
