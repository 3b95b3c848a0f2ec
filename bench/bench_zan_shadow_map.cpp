// The sun shadow map of a full 32 x 32 map with hills, roofs, boxes and an
// awning: built serially and on the row pool, taken from the shadow-ahead
// worker against built here, the soft coverage query inside and outside
// the soft zone, and allocations over steady builds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "zan/layers/roof_heights.h"
#include "zan/layers/shade_step.h"
#include "zan/layers/shadow_ahead.h"
#include "zan/layers/shadow_map.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"

// The pairs below are malloc and free on both sides, which the compiler
// cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {

// Counts calls to the replaced operator new below from whichever thread makes them, pool and
// worker threads included. Relaxed order is enough because nothing else is published through it.
// The benchmarks use only differences between two readings, so it is never reset.
std::atomic<long> g_allocations{0};

}  // namespace

// malloc(0) may return null, which operator new must not do, so a request for 0 bytes asks for 1.
// A real failure throws, as callers of the plain form expect.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form has to be replaced along with the plain one, so that memory from malloc goes back
// to free whichever form the compiler picks.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Index of a map cell in a 96 x 96 grid with a margin of 32 cells on each side: cell (0, 0) is
// 3104 and cell (31, 31) is 6111. Both coordinates must lie in -32..63.
int grid(int x, int z) { return (z + 32) * 96 + (x + 32); }

// The input of a build together with the storage behind it. `set` and `in` hold raw pointers into
// the vectors and the two indexes, so these must not grow after the constructor, and a copied Map
// would still point into the one it was copied from.
struct Map {
  std::vector<int32_t> heights = std::vector<int32_t>(96 * 96, -1);
  std::vector<uint8_t> cover = std::vector<uint8_t>(96 * 96, 0);
  std::vector<zan::TileEditRoof> roofs;
  std::vector<zan::RoofRect> rects;
  std::vector<zan::BoxRect> boxes;
  zan::CellIndex roof_index, box_index;
  zan::RoofSet set;
  zan::ShadowMapIn in;

  Map() {
    // Fills only the 32 x 32 map; the margin keeps -1. Cell (0, 0) is a hill of 3, cell (1, 0)
    // gives 7 % 11 and so the base height 1, and cell (12, 0) lies in the next 12-cell block and
    // gets 2.
    for (int z = 0; z < 32; ++z)
      for (int x = 0; x < 32; ++x) heights[grid(x, z)] = ((x * 7 + z * 3) % 11 == 0) ? 3 : 1 + (x / 12 + z / 12) % 2;
    // The roofs step diagonally by 4 cells: i = 5 starts with 20, 23, 22, 24, still inside the
    // map.
    for (int i = 0; i < 6; ++i) roofs.push_back(zan::TileEditRoof{4 * i, 3 + 4 * i, 4 * i + 2, 4 + 4 * i, (i & 1) != 0,
                                                                  2, 6, 12, i % 3, false, 0, 0});
    roofs.push_back(zan::TileEditRoof{14, 20, 18, 21, false, 1, 7, 7, 0, true, 0, 0});
    for (int i = 0; i < 8; ++i) boxes.push_back(zan::make_box_rect(zan::TileEditBox{3 + 3 * i, 27 - 2 * i, 4, 7, 8, 6, 0, 0, (i & 1) != 0}));
    for (const auto& r : roofs) rects.push_back(zan::make_roof_rect(r));
    // The indexes are built from the finished lists; adding a roof or box later would leave them
    // out of step with the lists.
    zan::build_roof_index(rects.data(), rects.size(), roof_index);
    zan::build_box_index(boxes.data(), boxes.size(), box_index);
    // Pointers are taken only after the last push_back, since a growing vector moves its storage.
    set.roofs = roofs.data();
    set.roof_count = roofs.size();
    set.roof_rects = rects.data();
    set.roof_starts = roof_index.starts_or_null();
    set.roof_ids = roof_index.ids_or_null();
    set.boxes = boxes.data();
    set.box_count = boxes.size();
    set.box_starts = box_index.starts_or_null();
    set.box_ids = box_index.ids_or_null();
    // Marks the cells under roofs, both end cells included, and then the cell of each box. It
    // needs the rects made above.
    for (const auto& r : rects)
      for (int z = r.cell_z0; z <= r.cell_z1; ++z)
        for (int x = r.cell_x0; x <= r.cell_x1; ++x) cover[grid(x, z)] = 1;
    for (const auto& b : boxes) cover[grid(b.cell_x, b.cell_z)] = 1;
    in.heights = heights.data();
    in.cell_x1 = in.cell_z1 = 31;
    in.origin_x = in.origin_z = 256;
    // BM_ShadowCoverage reads the points as 4 units apart in cells of 32 units, which is 8 points
    // to a cell and 256 for 32 cells.
    in.cols = in.rows = 256;
    in.max_height = 6;
    // The direction has a length of about one: 0.342 + 0.658 for the squares.
    in.dir_x = 0.585f;
    in.dir_z = -0.811f;
    in.slope = 0.58f;
    in.cover = cover.data();
    in.any_open = true;
    // The open area is the awning's 14..18 by 20..21 widened by one cell on each side; move both
    // together.
    in.open_x0 = 13;
    in.open_x1 = 19;
    in.open_z0 = 19;
    in.open_z1 = 22;
  }
  // Works on a copy of `in`, so the pool choice of one call does not stick to the next. `cells`
  // picks the overload that gets the roof set itself; otherwise the set is wrapped in two query
  // functions.
  void build(zan::ShadowMapOut& out, bool pool, bool cells = false) {
    zan::ShadowMapIn i = in;
    i.use_pool = pool;
    if (cells) zan::shadow_map_build(i, set, out);
    else zan::shadow_map_build(i, zan::solid_query_of(set), zan::open_query_of(set), out);
  }
};

// Bit 0 of the argument chooses the pool and bit 1 the per-cell lists, so 2 is serial with lists
// and 3 is both.
void BM_ShadowMapBuild(benchmark::State& state) {
  Map map;
  zan::ShadowMapOut out;
  const bool pool = (state.range(0) & 1) != 0, cells = (state.range(0) & 2) != 0;
  // Two untimed builds into the same `out` come before the first reading, so that allocations made
  // only at the start stay out of the steady count.
  map.build(out, pool, cells);
  map.build(out, pool, cells);
  const long before = g_allocations.load();
  for (auto _ : state) {
    map.build(out, pool, cells);
    benchmark::DoNotOptimize(out.height.data());
  }
  state.counters["allocs_per_build"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["lanes"] = pool ? zan::row_pool_lanes() : 1;
  state.SetLabel(std::string(pool ? "row pool (march 8-row, soft passes 32-row chunks)" : "serial") +
                 (cells ? ", per-cell roof lists" : ", one query a point"));
}
// Real time is used because the calling thread's CPU time would miss the work done by other lanes.
BENCHMARK(BM_ShadowMapBuild)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame's map: taken from the worker (posted and finished beforehand,
// outside the timing) against built here on the pool.
void BM_FrameMap(benchmark::State& state) {
  Map map;
  zan::ShadowMapOut out;
  const bool take = state.range(0) != 0;
  uint64_t key = 1000;
  long allocations = 0;
  for (auto _ : state) {
    if (take) {
      state.PauseTiming();
      // A fresh key for each post keeps the wait below from accepting the map finished in the
      // previous iteration.
      ++key;
      zan::ShadowAhead::instance().post(map.in, map.set, key);
      zan::ShadowMapOut probe;
      while (true) {
        {
          // `done` and `done_key` are read together under the worker's lock. The inner scope
          // releases it before the yield, so that the worker can get in to publish its result.
          std::lock_guard<std::mutex> guard(zan::ShadowAhead::instance().lock);
          if (zan::ShadowAhead::instance().done && zan::ShadowAhead::instance().done_key == key) break;
        }
        std::this_thread::yield();
      }
      // Read after the wait, so the worker's own build is not counted, only what take() allocates.
      const long before = g_allocations.load();
      state.ResumeTiming();
      const bool ok = zan::ShadowAhead::instance().take(key, map.heights.data(), map.cover.data(), out);
      benchmark::DoNotOptimize(ok);
      allocations += g_allocations.load() - before;
    } else {
      // No warm-up here: what the first build allocates for the empty `out` is averaged over the
      // 20 iterations.
      const long before = g_allocations.load();
      map.build(out, true);
      allocations += g_allocations.load() - before;
    }
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetLabel(take ? "taken from the worker" : "built here");
}
// Each taken frame waits for a whole serial build outside the timing: a fixed count.
BENCHMARK(BM_FrameMap)->Arg(1)->Arg(0)->Iterations(20)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Wires a SceneBuild by hand to one serial build. The scene borrows its grids from `out` and
// `map`, which are declared first and so outlive it.
void BM_ShadowCoverage(benchmark::State& state) {
  Map map;
  zan::ShadowMapOut out;
  map.build(out, false);
  auto scene = std::make_unique<zan::zan_focus_detail::SceneBuild>();
  scene->shade_grid.gx0 = 0;
  scene->shade_grid.gz0 = 0;
  scene->shade_grid.columns = 256;
  scene->shade_grid.rows = 256;
  scene->shade_grid.height = out.height.data();
  scene->shade_reach = out.reach.data();
  scene->shade_soft_zone = out.soft_zone.data();
  scene->shade_soft = 0.11f;
  scene->height_grid = map.heights.data();
  // Points of flat cells inside or outside the soft zone.
  const bool inside = state.range(0) != 0;
  std::vector<std::pair<float, float>> points;
  // Tries every seventh point and stops at 4096 matches. Point 266 is column 10, row 1, and its
  // centre is x = 42, z = 6.
  for (int p = 0; p < 256 * 256 && points.size() < 4096; p += 7) {
    if ((out.soft_zone[p] != 0) == inside) points.emplace_back(4.0f * (p % 256) + 2.0f, 4.0f * (p / 256) + 2.0f);
  }
  size_t i = 0;
  for (auto _ : state) {
    const auto& [x, z] = points[i++ % points.size()];
    // The query height is the ground itself, 16 units a level: x = 42, z = 6 falls in cell (1, 0)
    // of height 1, so y = 16.
    const float y = 16.0f * scene->height_grid[grid(static_cast<int>(x) / 32, static_cast<int>(z) / 32)];
    benchmark::DoNotOptimize(zan::shadow_coverage_at(*scene, x, z, y, 0.0f));
  }
  state.SetLabel(inside ? "inside the soft zone" : "outside the soft zone");
}
BENCHMARK(BM_ShadowCoverage)->Arg(1)->Arg(0);

}  // namespace
