// The OAM classification per frame: a 480x160 frame, 128 sprite parts and
// 26 units standing in a row, every texel opaque.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "zan/lift/oam_fixture.h"

namespace {

void BM_ClassifyOamObjects(benchmark::State& state) {
  oam_test::OamScene scene(480, 160, 120, 0);
  scene.ox = 0;
  for (int u = 0; u < 26; ++u) scene.unit(160 + 16 * u, 0, 160 - 16 * u);  // screen x 0, 16, ...; nearer first
  std::reverse(scene.units.begin(), scene.units.end());
  for (int n = 0; n < 128; ++n) {
    const int u = n % 26;
    const int sx = 16 * (25 - u), feet = 84;
    const int part = n / 26;  // up to five parts a unit: body rows and a shadow
    const oam_test::Sprite s{(sx - 8 + (part & 1) * 8) & 0x1FF, feet - 32 + 8 * part, 0, part == 4 ? 0 : 1,
                             part == 4 ? 331 : 16 * (u % 16) + part, 2};
    scene.add(n, s);
  }
  for (auto _ : state) {
    scene.classify();
    benchmark::DoNotOptimize(zan::g_blob_count);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyOamObjects)->Unit(benchmark::kMicrosecond);

}  // namespace
