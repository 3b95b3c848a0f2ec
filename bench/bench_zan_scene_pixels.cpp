// The scene pixels fill per frame at 480 x 160 with every mask on (water,
// ice with streaks, range lines, the cursor laid flat, hole depth, far
// backdrop, recolour, the patched under picture), steady and with the hole
// factors recomputed every frame. Allocations are counted after warm-up: a
// steady frame should make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/scoped_calls.h"
#include "zan/lift/far_share.h"
#include "zan/lift/scene_lift.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/map_look.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/tile_edit.h"

// The pairs below are malloc and free on both sides, which the compiler
// cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

// The tile editor's water tags (put in its query table): water on the map's
// left half, ice on its right half.
bool bench_water_tags(int, uint8_t* out) {
  for (int z = 0; z < 32; ++z)
    for (int x = 0; x < 32; ++x) out[(z + 32) * 96 + (x + 32)] = x < 16 ? 1 : 3;
  return true;
}
const ScopedCalls<zan::TileEditQueries> g_bench_water_tags{zan::tile_edit_queries(), [] {
  zan::TileEditQueries q = zan::tile_edit_queries();
  q.water_tags = bench_water_tags;
  return q;
}()};

// The far backdrop (in the model queries' table): model part 4 on every
// map, so that the far mask is built and drawn.
int32_t bench_far_share(int, float* share) {
  *share = 0.5f;
  return 4;
}
const ScopedCalls<zan::ModelQueries> g_bench_far_share{zan::model_queries(), [] {
  zan::ModelQueries q = zan::model_queries();
  q.far_share = bench_far_share;
  return q;
}()};

namespace {

constexpr int W = 480, H = 160;

struct Scene {
  std::vector<uint8_t> codes = std::vector<uint8_t>(W * H);
  std::vector<uint8_t> rgb = std::vector<uint8_t>(W * H * 3);
  std::vector<uint8_t> layers = std::vector<uint8_t>(W * H);
};

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// A frame of map 100: BG0 floor over cells with a band of holes moved by
// `shift` columns.
void paint_holes(Scene& s, int shift) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = &s.rgb[3 * (y * W + x)];
      const bool hole = ((x + shift) / 20) % 5 == 0 && y > 40 && y < 120;
      p[0] = hole ? 57 : 60;
      p[1] = hole ? 66 : 90;
      p[2] = hole ? 82 : 120;
    }
}

Scene& prepare() {
  static Scene s;
  using namespace zan;
  setenv("ZAN_PERSP_AO", "0.5", 1);  // the AO layer (and the holes) handed over
  settings_set_feature_flag(FeatureFlag::water, true);
  settings_set_feature_flag(FeatureFlag::torchlight, true);
  FrameCapture& c = g_frame_capture;
  c.blocks[0].assign(0x40000, 0);
  c.blocks[1].assign(0x8000, 0);
  c.blocks[2].assign(0x400, 0);
  c.blocks[3].assign(0x8000, 0);
  c.blocks[4].assign(0x400, 0x21);
  put32(c.blocks[0], rel::kFocusUnitTableEwram, 0x02010000);
  put32(c.blocks[0], rel::kBgMapPointerEwram, 0x02030000);
  c.blocks[0][0x30000] = 1;
  c.blocks[0][rel::kMapNumberEwram] = 100;
  c.map_id = 100;
  c.valid = 1;
  c.serial = 7;
  c.view_box[0] = 120;
  c.view_box[2] = 240;
  c.view_box[3] = 160;
  c.frame_size[0] = W;
  c.frame_size[1] = H;
  c.under_valid = 1;
  c.under.assign(W * H * 3, 40);
  c.codes.assign(W * H, 0x10);
  c.line_colours.assign(H * 3, 0);
  c.highlight_on[0] = 1;
  c.highlight_rows[0] = 64;
  c.highlight_maps[0].assign(64 * 1024, 0);
  for (size_t i = 0; i < c.highlight_maps[0].size(); i += 16) c.highlight_maps[0][i] = 0xFF;
  for (int k = 0; k < 10; ++k) {
    c.blocks[0][rel::kWeatherDropsEwram + 20 * k] = 1;
    c.blocks[0][rel::kWeatherDropsEwram + 20 * k + 5] = static_cast<uint8_t>(20 + 20 * k);
    c.blocks[0][rel::kWeatherDropsEwram + 20 * k + 7] = 30;
  }
  g_use_capture = true;
  const size_t len = W * H;
  g_layer_xz.assign(len, 64);
  g_layer_y.assign(len, 0);
  g_layer_surface.assign(len, 1);
  g_layer_face.assign(len, 0);
  g_layer_ao.assign(len, 200);
  g_layer_cell.resize(len);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) g_layer_cell[y * W + x] = static_cast<int16_t>((y / 5 + 32) * 96 + 32 + x / 15);
  g_layer_model.assign(len, 0);
  g_layer_model_code.assign(len, 0);
  for (size_t i = 0; i < len; i += 7) g_layer_model[i] = 5;
  g_layer_cursor_flat.assign(len, 0);
  std::fill_n(g_layer_cursor_flat.begin() + 80 * W + 200, 16, 1);
  g_edge_fade_mask.assign(len, 90);
  g_edge_fade_on = true;
  g_model_behind_colours.assign(500, UnderPatch{1000, 1, 2, 3, 0});
  paint_holes(s, 0);
  return s;
}

void run(benchmark::State& state, bool move_holes) {
  Scene& s = prepare();
  zan::ScenePixels p;
  for (int warm = 0; warm < 3; ++warm) {
    zan::set_scene_pixels_defaults(p);
    zan::fill_scene_pixels(s.codes.data(), W, H, p, s.rgb.data());
  }
  const uint64_t recomputes = zan::scene_pixels_detail::hole_recomputes();
  const uint64_t before = g_allocations.load();
  int shift = 0;
  for (auto _ : state) {
    if (move_holes) {
      state.PauseTiming();
      paint_holes(s, ++shift % 100);
      state.ResumeTiming();
    }
    zan::set_scene_pixels_defaults(p);
    benchmark::DoNotOptimize(zan::fill_scene_pixels(s.codes.data(), W, H, p, s.rgb.data()));
    benchmark::DoNotOptimize(p.water_mask);
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs/frame"] = static_cast<double>(g_allocations.load() - before) / frames;
  state.counters["recomputes/frame"] = static_cast<double>(zan::scene_pixels_detail::hole_recomputes() - recomputes) / frames;
  state.counters["masks"] = (p.water_mask != nullptr) + (p.ice_mask != nullptr) + (p.range_mask != nullptr) +
                            (p.ao == zan::g_floor_hole_ao.data()) + (p.far_mask != nullptr);
}

void BM_FillSteady(benchmark::State& state) { run(state, false); }
void BM_FillHoleRecompute(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_FillSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillHoleRecompute)->Unit(benchmark::kMicrosecond);

}  // namespace
