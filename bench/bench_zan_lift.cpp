// The sprite lifting per frame: a 480 x 160 frame with 26 units in a row
// whose bodies make 32 blocks; and map 73's frame with its waterfall cards,
// with the mist simulated (a new frame pair) and with the grids kept.
#include <benchmark/benchmark.h>

#include "zan/lift/lift_fixture.h"
#include "zan/lift/waterfall_cards.h"

namespace {

void BM_LiftSprites26Units(benchmark::State& state) {
  lift_test::LiftScene scene(480, 160);
  for (int u = 0; u < 26; ++u) {
    scene.unit(160 + 16 * u, 0, 160 - 16 * u);
    const int x = 20 + 16 * u;
    scene.part(x, 60, 16, 32, u);
    if (u < 6) scene.part(x, 92, 16, 16, u);  // a body 48 tall: two pieces
  }
  scene.palette(1, 0x7FFF);
  scene.lift();
  if (zan::g_scene_blocks.size() != 32) state.SkipWithError("expected 32 body blocks");
  for (auto _ : state) {
    scene.lift();
    benchmark::DoNotOptimize(zan::g_scene_blocks.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LiftSprites26Units)->Unit(benchmark::kMicrosecond);

void BM_LiftSpritesMap73(benchmark::State& state) {
  const bool step = state.range(0) != 0;
  lift_test::LiftScene scene(480, 160);
  scene.set_map(73);
  scene.origin_x = 200;
  scene.origin_y = 80;
  zan::settings_set_feature_flag(zan::FeatureFlag::special_effects, true);
  scene.lift();
  if (zan::g_scene_blocks.empty()) state.SkipWithError("no waterfall cards");
  for (auto _ : state) {
    if (step) zan::g_frame_capture.serial += 2;
    scene.lift();
    benchmark::DoNotOptimize(zan::g_scene_blocks.data());
  }
  state.SetLabel(step ? "mist simulated" : "grids kept");
}
BENCHMARK(BM_LiftSpritesMap73)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
