// The sprite side of the scene build on a 480 x 280 frame with 26 units:
// the proplight pass followed by the rest pass (a prop group's spot, every
// unit's seat window, the cursor window and the strike overlay's region
// growth over every sprite pixel), and the atlas pass's unit lamp light
// with 32 lamps over 26 unit blocks of 24 x 32 pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "zan/layers/prop_groups.h"
#include "zan/lift/lift.h"
#include "zan/scene/atlas_pass.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_shading.h"

namespace zan {
// The units' blocks, one per unit, already in the atlas.
void lift_sprites(const uint8_t*, int, int, int, int, int, int, const UnitPlace*, int, int) { g_block_atlas_pending = false; }
}  // namespace zan

// One prop group (the real grouping is wrapped, bench/CMakeLists.txt).
extern "C" zan::PropGroupsKept __wrap__ZN3zan16scene_props_keepEii(int, int) {
  static const std::vector<zan::PropGroup> groups{zan::PropGroup{400, 0, 200, 60, 215, 99, -1, -1, {}}};
  static const std::vector<int32_t> map;
  return {groups, map};
}

// Shading on with a prop foot, so the spots run: the shade queries answer as
// scripted (linked with --wrap, bench/CMakeLists.txt).
extern "C" {
bool __wrap__ZN3zan13prop_shade_onEv() { return true; }
float __wrap__ZN3zan15shadow_strengthEv() { return 0.5f; }
void __wrap__ZN3zan15prop_base_shadeEPfS0_S0_(float* rows, float* darkness, float* reach) {
  *rows = 10.0f;
  *darkness = 0.5f;
  *reach = 4.0f;
}
float __wrap__ZN3zan12shade_cut_atEiiif(int, int, int, float ground_row) { return ground_row - 6.0f; }
}

namespace {

constexpr int W = 480, H = 280;
constexpr size_t L = static_cast<size_t>(W) * H;

struct Frame {
  zan::zan_focus_detail::SceneBuild build;
  std::vector<uint8_t> codes = std::vector<uint8_t>(L, 0x50);
  Frame() {
    zan::g_frame_capture.valid = 1;
    zan::g_frame_capture.blocks[0].assign(0x40000, 0);
    zan::g_frame_capture.blocks[1].assign(0x8000, 0);
    zan::g_frame_capture.warp_hook_on = 1;
    zan::g_frame_capture.strike_on = 1;
    zan::g_use_capture = true;
    build.codes = codes.data();
    build.width = W;
    build.height = H;
    build.capture = &zan::g_frame_capture;
    build.iwram = zan::g_frame_capture.blocks[1].data();
    build.pixel_count = static_cast<int64_t>(L);
    build.origin_x = 120;
    build.origin_y = 20;
    build.box_w = W;
    build.box_h = H;
    build.cursor_found = 1;
    build.cursor_column = 200;
    build.cursor_row = 150;
    build.unit_count = 26;
    for (int k = 0; k < 26; ++k) {
      const int x = 64 + 32 * (k % 13) * 2, z = 64 + 160 * (k / 13);
      build.units[k] = zan::UnitPlace{x, 8, z, ((x + z) << 10) + 8, 1.0f, 0, k + 1, 1};
      // A 16 x 24 sprite standing on each unit's foot.
      const int column = (x - z) / 2 + build.origin_x, foot = (x + z) / 4 + build.origin_y;
      for (int r = foot - 24; r < foot; ++r) {
        for (int c = column - 8; c < column + 8; ++c) {
          if (r >= 0 && r < H && c >= 0 && c < W) codes[static_cast<size_t>(r) * W + static_cast<size_t>(c)] = 0x04;
        }
      }
    }
    // Free sprite clumps (weather, effects) across the frame.
    for (int r = 5; r < H; r += 23) {
      for (int c = 3; c < W; c += 41) codes[static_cast<size_t>(r) * W + static_cast<size_t>(c)] = 0x04;
    }
  }
  void reset_layers() {
    zan::g_layer_xz.assign(L, 400);
    zan::g_layer_y.assign(L, 0);
    zan::g_layer_surface.assign(L, 1);
    zan::g_layer_covered.assign(L, 1);
    zan::g_layer_prop.assign(L, 255);
    for (int r = 60; r < 100; ++r) {
      for (int c = 200; c < 216; ++c) zan::g_layer_prop[static_cast<size_t>(r) * W + static_cast<size_t>(c)] = 1;
    }
    zan::g_layer_prop_id.assign(L, 0xFFFFFFFFu);
    zan::g_layer_ao.assign(L, 255);
    zan::g_layer_glow.assign(L, 0);
    zan::g_layer_flame.assign(L, 0);
  }
};

void BM_ProplightAndRest(benchmark::State& state) {
  static Frame frame;
  for (auto _ : state) {
    state.PauseTiming();
    frame.reset_layers();
    state.ResumeTiming();
    frame.build.proplight_pass();
    frame.build.rest_pass();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ProplightAndRest)->Unit(benchmark::kMillisecond);

void BM_UnitLampLight(benchmark::State& state) {
  static Frame frame;
  zan::zan_focus_detail::SceneBuild& b = frame.build;
  b.ground_saved = true;
  zan::g_layer_lift.assign(L, 0);
  zan::g_block_atlas_width = W;
  zan::g_block_atlas_columns = W / 32;
  zan::g_block_atlas_height = 64;
  zan::g_scene_blocks.clear();
  zan::g_block_places.clear();
  for (int k = 0; k < 26; ++k) {
    zan::SceneBlock block{};
    block.w = 24;
    block.h = 32;
    block.slot = k;
    block.x = 20 + 17 * k;
    block.y = 100;
    zan::g_scene_blocks.push_back(block);
    zan::g_block_places.push_back(zan::BlockPlace{1, 64 + 40 * k, 300, 0, static_cast<float>(block.x + 12),
                                                  132.0f, block.x, 100, 0, 1.0f, 0, 0});
  }
  const int lamps = static_cast<int>(state.range(0));
  b.lamps.clear();
  for (int i = 0; i < lamps; ++i) {
    zan::SceneLamp lamp{};
    lamp.x = static_cast<float>(40 * i);
    lamp.y = 24.0f;
    lamp.z = static_cast<float>(200 + 37 * (i % 5));
    lamp.brightness = 1.0f;
    lamp.reach = 96.0f;
    lamp.power = 1.0f;
    lamp.cos_inner = lamp.cos_outer = -2.0f;
    b.lamps.push_back(lamp);
  }
  for (auto _ : state) {
    b.atlas_pass();
    benchmark::ClobberMemory();
  }
  state.counters["lamps"] = lamps;
  state.counters["lit"] = zan::g_block_lamp_light_on ? 1 : 0;
}
BENCHMARK(BM_UnitLampLight)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
