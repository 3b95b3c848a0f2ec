// The second half of the lifting on a 480 x 160 frame: the wall lifting
// pooled against serial on a scene of BG1 walls (every fourth column band
// a wall standing 24 over the ground behind it, with inlay neighbours and
// under colours), and the prop blocks of 40 props of 20 x 30 pixels.
#include <benchmark/benchmark.h>

#include <vector>

#include "zan/lift/block_atlas.h"
#include "zan/lift/props_and_walls.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/row_pool.h"

namespace {

constexpr int W = 480, H = 160;
constexpr size_t L = static_cast<size_t>(W) * H;

// The constructor points the globals g_pixel_layers and g_fill_frame_rgb into this object's own
// vectors, so a Frame has to outlive each lift call that reads them, and its vectors must not be
// resized meanwhile.
struct Frame {
  std::vector<uint8_t> codes = std::vector<uint8_t>(L, 0x01);
  std::vector<uint8_t> layers = std::vector<uint8_t>(L, 0x01);
  std::vector<uint8_t> rgb = std::vector<uint8_t>(L * 3, 40);
  Frame() {
    zan::g_frame_capture.valid = 1;
    zan::g_frame_capture.blocks[0].assign(0x40000, 0);
    zan::g_frame_capture.under.assign(L * 3, 40);
    zan::g_frame_capture.under_valid = 1;
    zan::g_use_capture = true;
    zan::g_pixel_layers = layers.data();
    zan::g_fill_frame_rgb = rgb.data();
    zan::g_layer_xz.assign(L, 200);
    zan::g_layer_y.assign(L, 0);
    zan::g_layer_surface.assign(L, 1);
    zan::g_layer_prop.assign(L, 255);
    zan::g_layer_prop_id.assign(L, 0xFFFFFFFFu);
    zan::g_layer_back.assign(L, 0);
    zan::g_layer_bxz.assign(L, 200);
    zan::g_layer_by.assign(L, 0);
    zan::g_layer_ao.assign(L, 255);
    zan::g_layer_back_ao.assign(L, 128);
    zan::g_layer_base_xz.assign(L, 200);
    zan::g_layer_base_y.assign(L, 0);
    zan::g_layer_base_surface.assign(L, 1);
    zan::g_layer_sprite.assign(L, 0);
    for (int y = 20; y < H - 20; ++y)
      for (int x = 0; x < W; ++x) {
        // Keeps bands 1, 5, 9, 13 and 17 of the twenty 24-pixel bands, so x 24 to 47 is the first
        // wall. Over rows 20 to 139 that makes 5 * 24 * 120 = 14,400 wall pixels.
        if ((x / 24) % 4 != 1) continue;
        const size_t i = static_cast<size_t>(y) * W + x;
        // The base layers stay at height 0 here, which leaves the wall 24 above its recorded
        // ground.
        zan::g_layer_y[i] = 24;
        zan::g_layer_surface[i] = 2;
        zan::g_layer_back[i] = 2;
        // Along a wall row one pixel in seven has red 90 against the 40 of its neighbours and of
        // the under picture, so the wall is not one flat colour.
        if ((x + y) % 7 == 0) rgb[3 * i] = 90;
      }
  }
  // Must run before each lift, the first included, since the constructor does not fill the lift
  // and ground layers. The layers it does fill are not put back here.
  void start() {
    zan::g_scene_blocks.clear();
    zan::g_layer_lift.assign(L, 0);
    zan::g_layer_ground_xz.assign(L, 200);
    zan::g_layer_ground_y.assign(L, 0);
    zan::g_layer_ground_surface.assign(L, 1);
    zan::size_block_atlas(W);
  }
};

void BM_WallSurfaces(benchmark::State& state) {
  Frame f;
  const bool parallel = state.range(0) != 0;
  int lifted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.start();
    state.ResumeTiming();
    lifted = zan::lift_wall_surfaces_run(W, H, true, parallel);
    benchmark::DoNotOptimize(lifted);
  }
  state.counters["lifted"] = lifted;
  state.SetLabel(parallel ? "pooled" : "serial");
  // Records the pool's lane count beside the pooled time, which depends on it.
  state.counters["lanes"] = parallel ? zan::row_pool_lanes() : 1;
}
// Wall-clock time is needed because the default CPU time covers the calling thread only and would
// miss work done on the pool's other lanes.
BENCHMARK(BM_WallSurfaces)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PropBlocks(benchmark::State& state) {
  Frame f;
  for (int p = 0; p < 40; ++p) {
    // Steps of 46 and 36 leave gaps of 26 columns and 6 rows between props. The last one covers x
    // 424 to 443 and y 118 to 147, inside the frame.
    const int x0 = 10 + (p % 10) * 46, y0 = 10 + (p / 10) * 36;
    for (int y = y0; y < y0 + 30; ++y)
      for (int x = x0; x < x0 + 20; ++x) {
        const size_t i = static_cast<size_t>(y) * W + x;
        zan::g_layer_prop[i] = 0;
        zan::g_layer_prop_id[i] = static_cast<uint32_t>(p);
        zan::g_layer_xz[i] = 300 + p;
        // Flattens the prop's pixels that fall on a wall band; their surface and back values stay
        // 2.
        zan::g_layer_y[i] = 0;
      }
  }
  zan::LiftResult r;
  for (auto _ : state) {
    state.PauseTiming();
    f.start();
    state.ResumeTiming();
    r = zan::lift_prop_blocks(f.codes.data(), W, H, true, 120, 0, 0, 0);
    benchmark::DoNotOptimize(r);
  }
  // Both counters come from the last iteration's result, not a sum.
  state.counters["props"] = static_cast<double>(r.props);
  state.counters["pixels"] = r.pixels;
}
BENCHMARK(BM_PropBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace
