// Window light per covered pixel: one query for each pixel of a 480 x 160
// picture of floor, lit through map 71's window (a beam through a z wall
// with panes), as the window light build's pool stage runs it.
#include <benchmark/benchmark.h>

#include <vector>

#include "zan/lift/window_rooms.h"

namespace {

int32_t floor_height(const void*, int cx, int cz) { return (cx * 7 + cz * 3) % 3 == 0 ? 1 : 0; }

void BM_WindowLightAtPerPixel(benchmark::State& state) {
  const std::vector<zan::WindowRow> rows = zan::window_rows_for_map(71);
  zan::CellHeights cells;
  cells.compute = floor_height;
  constexpr int kWidth = 480, kHeight = 160;
  // Floor points spread over the room in front of the wall z = 32.
  std::vector<float> xs(kWidth * kHeight), zs(kWidth * kHeight);
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c) {
      xs[r * kWidth + c] = 60.0f + static_cast<float>(c) * 0.6f;
      zs[r * kWidth + c] = 40.0f + static_cast<float>(r) * 1.4f;
    }
  const float dx = 0.25f, dz = -0.97f, slope = 0.6f;
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kWidth * kHeight; ++i) sum += zan::window_light_at(rows, xs[i], 16.0f, zs[i], dx, dz, slope, cells);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_WindowLightAtPerPixel)->Unit(benchmark::kMillisecond);

}  // namespace
