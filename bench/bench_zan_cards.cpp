// The cards stage on a 480 x 160 dark frame with 64 cards (units, props of
// crystal glass, walls, fire actors, smoke and mist), its cards lit on the
// stage's thread alone and on the process's row pool; and one vapour card
// painted afresh against taken from the store. Each stage iteration puts
// the frame picture and the atlas back first (two copies, a few hundred KB).
#include <benchmark/benchmark.h>

#include <vector>

#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/cards_scene.h"
#include "zan/warp/vapour_cards.h"
#include "zan/warp/warp_cards.h"
#include "zan/warp/warp_stages.h"

namespace {

using card_test::CardsScene;
using namespace zan;

void run_stage(benchmark::State& state, RowPool* pool) {
  CardsScene scene(480, 160, 64);
  warp_cards_detail::set_pool(pool);
  const std::vector<uint8_t> picture(scene.b.rgb), atlas(scene.b.atlas);
  for (auto _ : state) {
    scene.b.rgb = picture;
    scene.b.atlas = atlas;
    warp_cards(scene.f);
    benchmark::DoNotOptimize(scene.b.atlas.data());
  }
  warp_cards_detail::set_pool(nullptr);
  state.counters["cards"] = static_cast<double>(scene.s.block_count);
}

void BM_CardsStageSerial(benchmark::State& state) {
  static RowPool& serial = *new RowPool(0);
  run_stage(state, &serial);
}
BENCHMARK(BM_CardsStageSerial)->Unit(benchmark::kMicrosecond);

void BM_CardsStagePool(benchmark::State& state) { run_stage(state, nullptr); }
BENCHMARK(BM_CardsStagePool)->Unit(benchmark::kMicrosecond);

// A 16 x 24 fire actor's flame.
void vapour(benchmark::State& state, bool store) {
  CardsScene scene(64, 32, 1);
  SceneBlock& b = scene.b.blocks[0];
  b.kind = 1;
  scene.record();
  g_vapour_cache.clear();
  for (auto _ : state) {
    if (!store) scene.s.serial += 2;  // a new pair: a new key
    paint_vapour_card(scene.s, b, 0, 0, 1.5f);
    if (!store) g_vapour_cache.clear();
    benchmark::DoNotOptimize(scene.b.atlas.data());
  }
}
void BM_VapourCardPainted(benchmark::State& state) { vapour(state, false); }
void BM_VapourCardFromStore(benchmark::State& state) { vapour(state, true); }
BENCHMARK(BM_VapourCardPainted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VapourCardFromStore)->Unit(benchmark::kMicrosecond);

}  // namespace
