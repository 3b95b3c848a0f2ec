// The scene's cell setup on a full map, and the lamp palette of a frame on a
// fade change and on a kept fade.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/scoped_calls.h"
#include "zan/capture/capture.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"
#include "zan/scene/lighting_tables.h"
#include "zan/scene/scene_build.h"
#include "zan/settings/tile_edit.h"

namespace zan {

// The tile editor's shapes for the benchmark's map, in place of the editor's
// tables (put in their query table): every fourth cell of a 24 x 24 block
// rounded.
std::vector<TileEditCellShape> bench_cell_shapes(int) {
  std::vector<TileEditCellShape> shapes;
  for (int z = 4; z < 28; ++z) {
    for (int x = 4; x < 28; x += 4) shapes.push_back({x, z, 1 + (x + z) % 4});
  }
  return shapes;
}

const ScopedCalls<TileEditQueries> g_bench_cell_shapes{tile_edit_queries(), [] {
  TileEditQueries q = tile_edit_queries();
  q.cell_shapes = bench_cell_shapes;
  return q;
}()};

}  // namespace zan

namespace {

struct CellsFixture {
  std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000, 0);
  std::vector<uint8_t> rom = std::vector<uint8_t>(zan::rel::kTerrainRecordMarkOffset + 32 * 256, 0);
  CellsFixture() {
    const uint32_t table = 0x08100000;
    std::memcpy(&ewram[zan::rel::kTerrainTableEwram], &table, 4);
    for (int t = 0; t < 256; ++t) {
      rom[0x100000 + 2 * t] = static_cast<uint8_t>(t % 90);
    }
    for (int k = 0; k < 1024; ++k) {
      uint8_t* c = &ewram[zan::rel::kMapCellTableOffset + 4 * k];
      c[0] = static_cast<uint8_t>(k * 7);
      c[1] = static_cast<uint8_t>(k % 9);
      c[2] = 0x80;
    }
    zan::g_frame_capture.rom = rom.data();
    zan::g_frame_capture.rom_size = rom.size();
  }
};

// Map 55: its record-matched drawn row, its round blocks and the editor's
// 144 shapes; map 90: the drawn rows cover 43 x 43 cells.
void BM_SetupCells(benchmark::State& state) {
  CellsFixture fixture;
  const int map = static_cast<int>(state.range(0));
  for (auto _ : state) {
    zan::zan_focus_detail::SceneBuild build;
    build.capture = &zan::g_frame_capture;
    build.ewram = fixture.ewram.data();
    build.map_id = map;
    build.setup_cells();
    // Then every cell asked once, as the terrain rows do.
    int64_t sum = 0;
    for (int z = -32; z < 64; ++z) {
      for (int x = -32; x < 64; ++x) sum += build.height_sampler[0].at(x, z);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SetupCells)->Arg(55)->Arg(90)->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> map118_palette(float brightness) {
  std::vector<uint8_t> p(512, 0);
  int i = 1;
  for (const zan::LampPaletteRow& row : zan::kLampPalettes) {
    if (row.map != 118) continue;
    if (i % 16 == 0) ++i;
    uint16_t c = 0;
    for (int k = 0; k < 3; ++k) c |= static_cast<uint16_t>(static_cast<int>(((row.from >> (5 * k)) & 31) * brightness) << (5 * k));
    p[2 * i] = static_cast<uint8_t>(c);
    p[2 * i + 1] = static_cast<uint8_t>(c >> 8);
    ++i;
  }
  return p;
}

// Alternating fades: the faded table is rebuilt every frame.
void BM_LampPaletteKeyChange(benchmark::State& state) {
  const std::vector<uint8_t> full = map118_palette(1.0f);
  const std::vector<uint8_t> a = map118_palette(0.5f), b = map118_palette(0.6f);
  zan::lamp_palette_for_frame(118, full.data());
  const uint64_t rebuilds_before = zan::lighting_detail::faded_rebuilds();
  bool flip = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zan::lamp_palette_for_frame(118, (flip = !flip) ? a.data() : b.data()));
  }
  state.counters["rebuilds"] = static_cast<double>(zan::lighting_detail::faded_rebuilds() - rebuilds_before);
}
BENCHMARK(BM_LampPaletteKeyChange)->Unit(benchmark::kMicrosecond);

// The same fade every frame: the kept table.
void BM_LampPaletteCached(benchmark::State& state) {
  const std::vector<uint8_t> full = map118_palette(1.0f);
  const std::vector<uint8_t> half = map118_palette(0.5f);
  zan::lamp_palette_for_frame(118, full.data());
  for (auto _ : state) benchmark::DoNotOptimize(zan::lamp_palette_for_frame(118, half.data()));
}
BENCHMARK(BM_LampPaletteCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
