// The scene build's plumbing: row loops on the pool (per loop; divide by the
// chunk count for per chunk: 18 chunks of 16 rows, 70 of 4), a memo hit of
// the build, and the per-map look on a key change against a scroll only.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "zan/scene.h"
#include "zan/scene/map_look.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_build.h"

namespace {

zan::RowPool& pool_with(int workers) {
  static zan::RowPool* pools[8] = {};
  if (!pools[workers]) pools[workers] = new zan::RowPool(workers);
  return *pools[workers];
}

// args: workers, chunk, pixels per row (0 = empty body)
void BM_ParallelFor(benchmark::State& state) {
  zan::RowPool& pool = pool_with(static_cast<int>(state.range(0)));
  const int chunk = static_cast<int>(state.range(1));
  const int pixels = static_cast<int>(state.range(2));
  static std::vector<uint32_t> frame(480 * 280, 1);
  const zan::RowBody body = [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      uint32_t* row = &frame[static_cast<size_t>(y) * 480];
      for (int x = 0; x < pixels; ++x) row[x] = row[x] * 1664525u + 1013904223u;
    }
  };
  for (auto _ : state) {
    pool.parallel_for(280, chunk, body);
    benchmark::ClobberMemory();
  }
  state.counters["chunks"] = (280 + chunk - 1) / chunk;
}
BENCHMARK(BM_ParallelFor)
    ->ArgsProduct({{0, 2, 7}, {16, 4}, {0, 480}})
    ->ArgNames({"workers", "chunk", "pixels"})
    ->UseRealTime();

void BM_BuildMemoHit(benchmark::State& state) {
  std::vector<uint8_t> codes(240 * 160);
  zan::g_frame_capture.valid = 0;  // no scene: the one real build answers false
  zan::g_frame_capture.serial = 9;
  zan::build_scene_cached(codes.data(), 240, 160);
  for (auto _ : state) benchmark::DoNotOptimize(zan::build_scene_cached(codes.data(), 240, 160));
}
BENCHMARK(BM_BuildMemoHit);

void prepare_map_cells() {
  zan::FrameCapture& c = zan::g_frame_capture;
  c.map_cells_ok = 1;
  c.regs_valid = 1;
  c.map_cells.rows = 40;
  std::memset(c.map_cells.known, 0, sizeof c.map_cells.known);
  for (int r = 2; r < 36; ++r) {
    for (int col = 3; col < 40; ++col) c.map_cells.known[r][col] = 1;
  }
}

// Map 63 fades 32 pixels; a new known cell changes the key every time.
void BM_MapLookKeyChange(benchmark::State& state) {
  prepare_map_cells();
  int flip = 0;
  for (auto _ : state) {
    zan::g_frame_capture.map_cells.known[20][41] = static_cast<uint8_t>(flip ^= 1);
    zan::apply_map_look(480, 280, 120, 60, 63);
  }
}
BENCHMARK(BM_MapLookKeyChange)->Unit(benchmark::kMillisecond);

void BM_MapLookScrollOnly(benchmark::State& state) {
  prepare_map_cells();
  int scroll = 0;
  for (auto _ : state) {
    zan::g_frame_capture.bg0_scroll[0] = (scroll++) & 0xFF;
    zan::apply_map_look(480, 280, 120, 60, 63);
  }
}
BENCHMARK(BM_MapLookScrollOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
