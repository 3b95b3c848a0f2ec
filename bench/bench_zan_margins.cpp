// The margin callbacks over a whole widest frame (576x376, four layers):
// the map-cell source per pixel, and the background row callback per span.
// A 60 fps frame has 16.7 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zan/hooks/ws_state.h"
#include "zan/settings/map_painter.h"
#include "zan/settings/map_source.h"
#include "zan/wide/ws_background.h"

namespace {

constexpr int kWidth = 576, kHeight = 376;
constexpr int kLeft = 168, kTop = 108;

// An armed source over the painter's battle map, and a battle-view frame
// state: served map layers, the HUD anchor and bar on, UI tiles along the
// screen's edges.
struct ArmedFrame {
  map_painter::MapScene scene;
  ArmedFrame() {
    setenv("ZAN_NO_MAP_EXT", "1", 1);
    zan::map_source_reset_for_tests("", 0);
    scene.frame();
    using namespace zan;
    g_ws_io = scene.io.data();
    g_ws_vram = scene.vram.data();
    g_ws_left = g_ws_right = kLeft;
    g_ws_top = g_ws_bottom = kTop;
    g_ws_layers = 3;
    g_ws_hud_anchor = g_ws_bar = g_ws_bar_found = g_ws_ui_shift_valid = true;
    g_ws_bar_shift = kTop;
    for (int t = 0; t < 2; ++t)
      for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c) {
          const bool edge = c < 4 || c > 25;
          g_ws_ui_occupied[t][r][c] = edge;
          g_ws_ui_hshift[t][r][c] = static_cast<int8_t>(c < 4 ? -kLeft : kLeft);
        }
  }
};

void BM_MapSourceCellAtWholeFrame(benchmark::State& state) {
  ArmedFrame frame;
  if (!zan::map_source_active()) state.SkipWithError("the source did not arm");
  uint64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t layer = 0; layer < 4; ++layer)
      for (int y = -kTop; y < 160 + kTop; ++y)
        for (int x = -kLeft; x < 240 + kLeft; ++x) {
          uint16_t e = 0;
          if (zan::map_source_cell_at(layer & 1, x, y, &e)) sum += e;
        }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4 * kWidth * kHeight);
}
BENCHMARK(BM_MapSourceCellAtWholeFrame)->Unit(benchmark::kMillisecond);

void BM_BgxRowWholeFrame(benchmark::State& state) {
  ArmedFrame frame;
  std::vector<int8_t> values(kWidth);
  std::vector<int32_t> columns(kWidth);
  for (auto _ : state) {
    for (uint32_t layer = 0; layer < 4; ++layer)
      for (int y = -kTop; y < 160 + kTop; ++y) zan::bgx_row(layer, y, 0, kWidth, values.data(), columns.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * 4 * kWidth * kHeight);
}
BENCHMARK(BM_BgxRowWholeFrame)->Unit(benchmark::kMillisecond);

// The same frame pixel by pixel, for comparison.
void BM_WsLineXWholeFrame(benchmark::State& state) {
  ArmedFrame frame;
  int64_t sum = 0;
  for (auto _ : state) {
    for (uint32_t layer = 0; layer < 4; ++layer)
      for (int y = -kTop; y < 160 + kTop; ++y)
        for (int x = 0; x < kWidth; ++x) {
          int32_t c = 0;
          sum += zan::ws_line_x(layer, x, y, &c) + c;
        }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4 * kWidth * kHeight);
}
BENCHMARK(BM_WsLineXWholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace
