// The BG1 shapes pass on a 480 x 160 frame with its 64-pixel margins: 40
// rounded shapes (trees and rocks) spread over the view and the margins,
// drawn on BG1 in the view and served from the captured cells everywhere,
// standing on a flat map. The pass on a cache miss against a hit (the key
// and a replay), the opaque map kept against rebuilt, and the prop groups
// kept against regrouped.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/env.h"
#include "zan/layers/bg1_shapes.h"
#include "zan/layers/prop_groups.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"
#include "zan/scene/scene_build.h"

namespace {

// One scene, built on first use and shared by the benchmarks here, feeds the pass through the
// global frame capture and the global layer arrays. A timed pass refills its height memo, empties
// the hidden-pixel list and then runs, with the shade key deciding whether the shape cache can
// answer. The map benchmarks skip the pass and hand the same capture to the key and build
// functions directly. The prop benchmarks need one pass first, since they group what it left in
// the layers. Layer contents carry over from one benchmark to the next, so each sets its own
// starting state.
constexpr int W = 480, H = 160;
constexpr int kOrigin = 256;

// Height 0 on the 32 x 32 map and -1 outside it, so x = 31 is ground and x = 32 is not.
int32_t flat_ground(const void*, int x, int z) { return x >= 0 && x < 32 && z >= 0 && z < 32 ? 0 : -1; }

// The build keeps raw pointers into codes and memo, so neither may be reallocated or moved while
// the scene is in use.
struct Scene {
  std::unique_ptr<zan::zan_focus_detail::SceneBuild> build = std::make_unique<zan::zan_focus_detail::SceneBuild>();
  std::vector<uint8_t> codes;
  std::array<int32_t, 96 * 96> memo{};

  Scene() {
    zan::zan_focus_detail::SceneBuild& b = *build;
    b.width = W;
    b.height = H;
    b.screen_x = (W - 240) / 2;
    b.screen_y = 0;
    b.origin_x = 120;
    b.origin_y = -120;
    b.map_id = 102;
    b.bg1_props = true;
    b.pixel_count = static_cast<int64_t>(W) * H;
    b.capture = &zan::g_frame_capture;
    b.sun_dx = 0.4f;
    b.sun_dz = -0.3f;
    codes.assign(static_cast<size_t>(W) * H, 0xF5);
    b.codes = codes.data();
    zan::FrameCapture& c = zan::g_frame_capture;
    c.map_cells_ok = 1;
    c.regs_valid = 1;
    c.map_cells.rows = 96;
    c.map_cells.origin[0] = c.map_cells.origin[1] = c.map_cells.origin[2] = c.map_cells.origin[3] = kOrigin;
    c.bg1_scroll[0] = c.bg1_scroll[1] = kOrigin;
    c.bg1_tiles.assign(32, 0);
    // Screen to map pixels: with screen_x 120 and screen_y 0 the offsets are 136 and 256, so the
    // margin corner (-64, -64) lands on map pixel (72, 192), cell (9, 24), and no index goes
    // negative.
    const int offx = kOrigin - b.screen_x, offy = kOrigin - b.screen_y;
    uint32_t seed = 12345;
    // The fixed seed gives the same shapes in every run, which keeps timings comparable.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int s = 0; s < 40; ++s) {
      const int cx = -56 + static_cast<int>(next() % (W + 112)), cy = -50 + static_cast<int>(next() % (H + 100));
      const int rx = 4 + static_cast<int>(next() % 7), ry = 6 + static_cast<int>(next() % 9);
      for (int y = cy - ry; y <= cy + ry; ++y) {
        for (int x = cx - rx; x <= cx + rx; ++x) {
          const int dx = x - cx, dy = y - cy;
          // Ellipse test multiplied out to stay in integers.
          if (dx * dx * ry * ry + dy * dy * rx * rx > rx * rx * ry * ry) continue;
          if (x < -64 || x >= W + 64 || y < -64 || y >= H + 64) continue;
          // Codes exist only for the view; a margin pixel is recorded in its map cell alone.
          if (x >= 0 && x < W && y >= 0 && y < H) codes[static_cast<size_t>(y) * W + x] = 0x51;
          const int mx = x + offx, my = y + offy;
          // Entry 0 means no tile yet, which works because tile 0 is kept blank. A shape is at
          // most 21 x 29 pixels and touches at most 4 x 5 cells, so 40 shapes need at most 800
          // tiles and fit the 10-bit index.
          uint16_t& e = c.map_cells.served_bg1[my / 8][mx / 8];
          if (e == 0) {
            e = static_cast<uint16_t>(c.bg1_tiles.size() / 32);
            c.bg1_tiles.resize(c.bg1_tiles.size() + 32, 0);
          }
          const int p = mx & 7;
          // Four bits a pixel, the even pixel in the low half: p = 5 sets colour 2 in the high
          // half of byte 2 of its row.
          c.bg1_tiles[static_cast<size_t>(e & 0x3FF) * 32 + 4 * static_cast<size_t>(my & 7) + p / 2] |=
              static_cast<uint8_t>((p & 1) ? 0x20 : 0x02);
        }
      }
    }
    const size_t n = codes.size();
    zan::g_layer_xz.assign(n, 0);
    zan::g_layer_y.assign(n, 0);
    zan::g_layer_surface.assign(n, 1);
    zan::g_layer_prop.assign(n, zan::kLayerNoProp);
    zan::g_layer_prop_id.assign(n, zan::kLayerNoPropId);
    zan::g_layer_awning.clear();
    zan::g_layer_flame.clear();
  }
  void start_frame() {
    // A value flat_ground never returns, so no height is left over from the frame before.
    memo.fill(static_cast<int32_t>(0x80000000u));
    build->height_sampler[0] = zan::zan_focus_detail::HeightSampler{memo.data(), &flat_ground, build.get(), 0};
    zan::g_hidden_prop_pixels.clear();
  }
  void run() {
    start_frame();
    build->bg1_shapes_pass();
  }
  // Uses the constructor's offsets, so map lookups meet the tiles drawn there.
  zan::Bg1MapInputs inputs() const {
    const zan::FrameCapture& c = zan::g_frame_capture;
    return zan::Bg1MapInputs{codes.data(), W, H, kOrigin - build->screen_x, kOrigin - build->screen_y, true, 0,
                             &c.map_cells, c.map_cells.rows, &c.bg1_tiles};
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_Bg1ShapesMiss(benchmark::State& state) {
  Scene& s = scene();
  uint32_t key = 1000;
  for (auto _ : state) {
    s.build->shade_key = ++key;  // a new input set every frame
    s.run();
  }
  state.counters["shapes+hidden"] = static_cast<double>(zan::g_hidden_prop_pixels.size());
}
BENCHMARK(BM_Bg1ShapesMiss)->Unit(benchmark::kMicrosecond);

void BM_Bg1ShapesHit(benchmark::State& state) {
  Scene& s = scene();
  s.build->shade_key = 1;
  s.run();
  // Read after the priming run, so only hits from the timed runs can move it.
  const uint32_t hits = zan::g_bg1_shape_cache.hits;
  for (auto _ : state) s.run();
  if (zan::g_bg1_shape_cache.hits == hits) state.SkipWithError("the cache never hit");
}
BENCHMARK(BM_Bg1ShapesHit)->Unit(benchmark::kMicrosecond);

void BM_OpaqueMapKept(benchmark::State& state) {
  Scene& s = scene();
  const zan::Bg1MapInputs in = s.inputs();
  const uint64_t key = zan::bg1_map_key(in);
  // Builds the map once untimed, so the loop measures only calls with an unchanged key.
  zan::build_bg1_opaque_map(in, key);
  for (auto _ : state) {
    zan::build_bg1_opaque_map(in, key);
    benchmark::DoNotOptimize(zan::bg1_shapes_detail::opaque_map().data());
  }
}
BENCHMARK(BM_OpaqueMapKept)->Unit(benchmark::kMicrosecond);

void BM_OpaqueMapRebuilt(benchmark::State& state) {
  Scene& s = scene();
  const zan::Bg1MapInputs in = s.inputs();
  const uint64_t key = zan::bg1_map_key(in);
  for (auto _ : state) {
    // Without this the second build would meet the key it already holds.
    zan::bg1_shapes_detail::forget_opaque_map();
    zan::build_bg1_opaque_map(in, key);
    benchmark::DoNotOptimize(zan::bg1_shapes_detail::opaque_map().data());
  }
}
BENCHMARK(BM_OpaqueMapRebuilt)->Unit(benchmark::kMicrosecond);

void BM_MapKey(benchmark::State& state) {
  Scene& s = scene();
  const zan::Bg1MapInputs in = s.inputs();
  for (auto _ : state) benchmark::DoNotOptimize(zan::bg1_map_key(in));
}
BENCHMARK(BM_MapKey)->Unit(benchmark::kMicrosecond);

void BM_PropsKeepMatch(benchmark::State& state) {
  Scene& s = scene();
  s.build->shade_key = 1;
  s.run();
  zan::scene_props_keep(W, H);
  // Taken after the first grouping; if it moves, the loop timed a rebuild and the result is
  // rejected.
  const uint64_t generation = zan::g_scene_props_counters.generation;
  size_t groups = 0;
  for (auto _ : state) groups = zan::scene_props_keep(W, H).groups.size();
  if (zan::g_scene_props_counters.generation != generation) state.SkipWithError("the groups were rebuilt");
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_PropsKeepMatch)->Unit(benchmark::kMicrosecond);

void BM_PropsKeepRegroup(benchmark::State& state) {
  Scene& s = scene();
  s.build->shade_key = 1;
  s.run();
  size_t moved = 0;
  while (moved < zan::g_layer_prop.size() && zan::g_layer_prop[moved] == zan::kLayerNoProp) ++moved;
  size_t groups = 0;
  for (auto _ : state) {
    // Flipping the lowest bit makes each frame differ from the one before without the height
    // drifting.
    zan::g_layer_y[moved] ^= 1;  // one prop pixel changes height every frame
    groups = zan::scene_props_keep(W, H).groups.size();
  }
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_PropsKeepRegroup)->Unit(benchmark::kMicrosecond);

}  // namespace
