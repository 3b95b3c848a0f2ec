// The focus hook once a frame on a memoised scene (the present job's usual
// case: the scene renderer built the frame's scene just before): one pass
// over the view box for the scales and one over the frame for the mask.
// Allocations are counted after the first frame; the hook makes none. The
// benchmarks link the USA program's game layer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "zan/layers/focus_hook.h"
#include "zan/release_usa.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"

namespace {
std::atomic<long> g_allocations{0};
// Out of line, so the compiler does not pair the free with the new.
__attribute__((noinline)) void release(void* p) { std::free(p); }
}  // namespace

// Counted, then passed on to the standard allocator's malloc.
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }

namespace {

void put16(std::vector<uint8_t>& bytes, uint32_t offset, int value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// A battle frame of width x 160 with 12 units, the game screen in its
// middle, origin (0, 0): the focus camera's inputs written by hand.
void capture_frame(int width, uint32_t serial) {
  zan::FrameCapture& c = zan::g_frame_capture;
  c.blocks[0].assign(0x40000, 0);
  c.blocks[1].assign(0x8000, 0);
  c.blocks[2].assign(0x400, 0);
  const uint32_t table = 0x02010000;
  std::memcpy(&c.blocks[0][zan::rel_usa::kFocusUnitTableEwram], &table, 4);
  for (int k = 0; k < 12; ++k) {
    const uint32_t entry = table - 0x02000000 + 208 * k, record = 0x02012000 + 0x80 * k;
    std::memcpy(&c.blocks[0][entry], &record, 4);
    put16(c.blocks[0], entry + 16, 40 + 24 * k);
    put16(c.blocks[0], entry + 18, 8);
    put16(c.blocks[0], entry + 20, 200 - 12 * k);
  }
  put16(c.blocks[0], zan::rel_usa::kFocusCameraXEwram, -1);
  put16(c.blocks[0], zan::rel_usa::kFocusCameraYEwram, 1);
  put16(c.blocks[0], zan::rel_usa::kFocusCameraScrollXEwram, 256);
  put16(c.blocks[0], zan::rel_usa::kFocusCameraScrollYEwram, 256);
  c.view_box[0] = (width - 240) / 2;
  c.view_box[1] = 0;
  c.view_box[2] = 240;
  c.view_box[3] = 160;
  c.serial = serial;
  c.valid = 1;
}

// What the later passes leave: surfaces everywhere, a few sprite pixels,
// and the published view (the rest pass's part).
void after_build(int width) {
  const int height = 160;
  zan::layer_reset<uint8_t>(zan::g_layer_covered, width, height, 1);
  zan::layer_reset<uint8_t>(zan::g_layer_sprite, width, height, 0);
  for (size_t p = 0; p < zan::g_layer_sprite.size(); p += 37) zan::g_layer_sprite[p] = 1;
  zan::SceneView& v = zan::g_scene_view;
  v.width = width;
  v.height = height;
  v.box_x = (width - 240) / 2;
  v.box_y = 0;
  v.box_width = 240;
  v.box_height = 160;
  v.screen_x = v.box_x;
  v.unit_count = 12;
  for (int k = 0; k < 12; ++k) v.units[k] = zan::UnitPlace{40 + 24 * k, 8, 200 - 12 * k, 0, 1.0f, -1, -1, 1};
  v.moved_unit = -1;
}

void BM_FocusHook(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = 160;
  static uint32_t serial = 100;
  capture_frame(width, serial += 10);
  std::vector<uint8_t> codes(static_cast<size_t>(width) * height, 0x05), mask(codes.size());
  if (!zan::focus_hook(codes.data(), width, height, mask.data())) {
    state.SkipWithError("no scene");
    return;
  }
  after_build(width);
  zan::focus_hook(codes.data(), width, height, mask.data());
  const long before = g_allocations.load();
  for (auto _ : state) {
    zan::focus_hook(codes.data(), width, height, mask.data());
    benchmark::DoNotOptimize(mask.data());
  }
  state.counters["allocs_per_frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["pixels"] = static_cast<double>(width * height);
}
BENCHMARK(BM_FocusHook)->Arg(240)->Arg(480)->ArgName("width");

}  // namespace
