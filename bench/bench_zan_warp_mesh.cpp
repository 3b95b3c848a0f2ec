// The perspective renderer per frame on a battle scene (a 480 x 160 view
// with 24-pixel margins): floors on their own rows, walls, raised blocks,
// 26 unit cards and 6 prop cards. Three cases: the mesh built every frame
// (one place changes), the mesh kept (a still camera), and a one-pixel pan
// (the whole picture's places move by a column every frame). Counters:
// vertices and triangles of the frame, allocations per frame (0 expected
// once the buffers have grown).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
// Out of line, so the compiler does not pair the free with the new.
__attribute__((noinline)) void release(void* p) { std::free(p); }
}  // namespace
void* operator new(size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }

namespace {

using scene_test::ScenePixelsBuilder;

constexpr int32_t kW = 528, kH = 208, kMargin = 24;

ScenePixelsBuilder battle_scene(int32_t pan) {
  ScenePixelsBuilder b(kW, kH);
  b.view(kMargin, kMargin, 480, 160).floor(0, 30, kW, kH, 0, 16);
  for (int32_t r = 30; r < kH; ++r)
    for (int32_t x = 0; x < kW; ++x) {
      b.xz[b.at(x, r)] = 4 * r + 32 + ((x + pan) / 16 % 3 == 0 ? 8 : 0);  // terraces a cell wide
      if (((x + pan) / 8 + r / 8) % 2) b.paint(b.at(x, r), 70, 110, 50);
    }
  for (int32_t w = 0; w < 4; ++w) b.wall(60 + 110 * w, 20, 100 + 110 * w, 40, 4 * 40 + 32, 56);
  for (int32_t k = 0; k < 3; ++k) b.raised_block(90 + 150 * k, 90, 130 + 150 * k, 110, 4 * 100 + 64, 48);
  for (int32_t u = 0; u < 26; ++u) {
    const int32_t x = 20 + 18 * u, y = 60 + (u % 4) * 30;
    b.lifted_block(x, y, x + 16, y + 24, 4 * (y + 24) + 32, 16);
  }
  for (int32_t p = 0; p < 6; ++p) {
    const int32_t x = 40 + 80 * p;
    b.lifted_block(x, 150, x + 20, 182, 4 * 182 + 32, 16, true);
  }
  return b;
}

const ScenePixelsBuilder* g_scene = nullptr;
bool fill(const uint8_t*, int w, int h, zan::ScenePixels& p, const uint8_t*) {
  if (!g_scene || g_scene->w != w || g_scene->h != h) return false;
  g_scene->record(p);
  return true;
}

// 0: built every frame, 1: kept, 2: a one-pixel pan every frame.
void BM_DrawWarpFrame(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  ScenePixelsBuilder a = battle_scene(0), b = battle_scene(1);
  if (mode == 0) b = a, b.xz[b.at(300, 120)] += 1;
  zan::warp_camera_detail::reset_for_tests();
  zan::g_warp_scene_fill = fill;
  WarpOutput out;
  // Two frames of each picture first: every buffer has its size.
  for (int i = 0; i < 4; ++i) {
    g_scene = (mode != 1 && i % 2) ? &b : &a;
    warp_output_reset(out);
    zan::draw_warp_frame(g_scene->codes.data(), const_cast<uint8_t*>(g_scene->rgb.data()), kW, kH, &out);
  }
  long frames = 0, allocations = 0;
  bool drawn = true;
  for (auto _ : state) {
    ScenePixelsBuilder& s = (mode != 1 && frames % 2) ? b : a;
    g_scene = &s;
    warp_output_reset(out);
    g_allocations = 0;
    g_counting = true;
    drawn &= zan::draw_warp_frame(s.codes.data(), s.rgb.data(), kW, kH, &out);
    g_counting = false;
    allocations += g_allocations.load();
    ++frames;
  }
  zan::g_warp_scene_fill = nullptr;
  if (!drawn) state.SkipWithError("a frame was not drawn");
  state.counters["vertices"] = out.mesh_vertex_count;
  state.counters["triangles"] = out.mesh_index_count / 3;
  state.counters["allocs/frame"] = frames ? static_cast<double>(allocations) / frames : 0;
  state.SetLabel(mode == 0 ? "mesh built" : mode == 1 ? "mesh kept" : "one-pixel pan");
}
BENCHMARK(BM_DrawWarpFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
