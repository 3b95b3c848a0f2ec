// The cut-outs pass per frame at 480 x 160 over a terrain of a full 32 x 32
// map: 40 prop cells (spires, rocks, pots, stones, a top stand, bushes and
// pines) with the frame picture, so that the taller-cell statistics and the
// BG1-floor statistics are built (once a run); against the same frame with
// no prop cells (resets, walk and placed shapes only), and the spread pass
// over what the cut-outs left.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/layers/cutouts.h"
#include "zan/layers/terrain.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_build.h"

namespace {

using zan::zan_focus_detail::SceneBuild;

constexpr uint32_t kTable = 0x08010000;
constexpr int kPropCodes[] = {9, 51, 76, 50, 83, 42, 30, 41, 54, 32};

struct CutoutFixture {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000 + 512, 0);
  std::vector<uint8_t> codes, rgb;
  SceneBuild build;
  std::vector<int32_t> xz, y;
  std::vector<uint8_t> surface;

  explicit CutoutFixture(int props) {
    const int W = 480, H = 160;
    zan::FrameCapture& c = zan::g_frame_capture;
    c.blocks[0].assign(0x40000, 0);
    for (int t = 0; t < 256; ++t) rom[0x10000 + 2 * t] = static_cast<uint8_t>(t);
    c.rom = rom.data();
    c.rom_size = rom.size();
    std::memcpy(&c.blocks[0][zan::rel::kTerrainTableEwram], &kTable, 4);
    for (int k = 0; k < 1024; ++k) {
      uint8_t* cell = &c.blocks[0][zan::rel::kMapCellTableOffset + 4 * k];
      const int x = k % 32, z = k / 32;
      cell[1] = static_cast<uint8_t>((x / 4 + z / 5) % 2);
      cell[2] = 0x80;
    }
    for (int k = 0; k < props; ++k) {
      const int x = 1 + (k * 7) % 30, z = 1 + (k * 11) % 30;
      uint8_t* cell = &c.blocks[0][zan::rel::kMapCellTableOffset + 4 * (z * 32 + x)];
      cell[0] = static_cast<uint8_t>(kPropCodes[k % 10]);
      cell[1] = static_cast<uint8_t>(cell[1] + 2 + k % 3);
    }
    build.capture = &c;
    build.ewram = c.blocks[0].data();
    build.map_id = 3;
    build.setup_cells();
    build.bg1_props = false;
    build.width = W;
    build.height = H;
    build.screen_x = (W - 240) / 2;
    build.screen_y = 0;
    build.origin_x = 100;
    build.origin_y = -40;
    build.terrain_pass();
    codes.assign(static_cast<size_t>(W) * H, 0xF1);
    for (int r = 0; r < H; ++r)
      for (int col = 0; col < W; col += 19) codes[static_cast<size_t>(r) * W + col] = 0xF0;
    build.codes = codes.data();
    rgb.assign(static_cast<size_t>(W) * H * 3, 0);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
      rgb[3 * i] = static_cast<uint8_t>(60 + i % 7 * 20);
      rgb[3 * i + 1] = static_cast<uint8_t>(90 + i / W % 5 * 10);
      rgb[3 * i + 2] = 50;
    }
    zan::g_fill_frame_rgb = rgb.data();
    zan::g_pixel_layers = nullptr;
    zan::g_layer_awning.clear();
    xz = zan::g_layer_xz;
    y = zan::g_layer_y;
    surface = zan::g_layer_surface;
  }
  ~CutoutFixture() { zan::g_fill_frame_rgb = nullptr; }
  void restore() {
    zan::g_layer_xz = xz;
    zan::g_layer_y = y;
    zan::g_layer_surface = surface;
  }
};

// The pass with 40 prop cells (argument 40) or none (0).
void BM_CutoutsPass(benchmark::State& state) {
  CutoutFixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    f.restore();
    state.ResumeTiming();
    f.build.cutouts_pass();
    benchmark::DoNotOptimize(zan::g_layer_prop.data());
  }
  size_t cut = 0;
  for (uint8_t v : zan::g_layer_prop) cut += v == 0 ? 1 : 0;
  state.counters["cut_pixels"] = static_cast<double>(cut);
}
BENCHMARK(BM_CutoutsPass)->Arg(40)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The spread over the seeds of the 40-cell frame.
void BM_SpreadPass(benchmark::State& state) {
  CutoutFixture f(40);
  f.build.cutouts_pass();
  const std::vector<uint8_t> prop = zan::g_layer_prop;
  const std::vector<uint32_t> ids = zan::g_layer_prop_id, seeds = zan::g_spread_seeds;
  const std::vector<int32_t> xz = zan::g_layer_xz, y = zan::g_layer_y;
  const std::vector<uint8_t> surface = zan::g_layer_surface;
  for (auto _ : state) {
    state.PauseTiming();
    zan::g_layer_prop = prop;
    zan::g_layer_prop_id = ids;
    zan::g_spread_seeds = seeds;
    zan::g_layer_xz = xz;
    zan::g_layer_y = y;
    zan::g_layer_surface = surface;
    state.ResumeTiming();
    f.build.spread_pass();
    benchmark::DoNotOptimize(zan::g_spread_seeds.data());
  }
  state.counters["seeds"] = static_cast<double>(seeds.size());
  state.counters["grown"] = static_cast<double>(zan::g_spread_seeds.size() - seeds.size());
}
BENCHMARK(BM_SpreadPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
