// Scanlines rendered per second through the line driver: a mode-0 scene with
// four text BGs and 128 OBJs, a mode-2 scene with two rotated affine BGs,
// and the mode-0 scene with alpha blending and windows on. Then the widened
// view: 480-wide rows of the mode-0 scene with captures off, with every
// capture on, and with the game layer's per-pixel callbacks installed, and
// whole 480 x 280 frames through the line driver with captures on.
#include <benchmark/benchmark.h>

#include <vector>

#include "console/ppu.h"
#include "console/ppu_hooks.h"
#include "console/ppu_wide.h"
#include "support/ppu_hook_reset.h"
#include "support/ppu_scene.h"

namespace {

using ppu_test::Scene;

void fill_palettes(Scene& s) {
  for (uint32_t i = 0; i < 256; ++i) {
    s.bg_colour(i, static_cast<uint16_t>(i * 0x0421 + 7));
    s.obj_colour(i, static_cast<uint16_t>(i * 0x0842 + 3));
  }
}

// Four 16-colour BGs with varied tiles, flips and scroll; 128 OBJs of mixed
// sizes spread over the screen so that every line meets a good number.
void mode0_scene(Scene& s) {
  fill_palettes(s);
  for (uint32_t i = 0; i < 0x8000; ++i) s.vram[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
  for (int b = 0; b < 4; ++b) {
    const uint32_t map = 0x800 * (16 + 2 * b);
    for (int i = 0; i < 1024; ++i) s.vram16(map + 2 * i, static_cast<uint16_t>((i * 7 + b) % 512 | ((i & 3) << 10) | ((i % 16) << 12)));
    s.reg16(0x08 + 2 * b, static_cast<uint16_t>(b | (b & 1) << 2 | ((16 + 2 * b) << 8)));
    s.reg16(0x10 + 4 * b, static_cast<uint16_t>(b * 37));
    s.reg16(0x12 + 4 * b, static_cast<uint16_t>(b * 11));
  }
  for (uint32_t i = 0x10000; i < 0x18000; ++i) s.vram[i] = static_cast<uint8_t>(i * 7 + 1);
  for (int n = 0; n < 128; ++n) {
    const uint16_t shape = static_cast<uint16_t>(n % 3), size = static_cast<uint16_t>((n / 3) % 3);
    s.obj(n, static_cast<uint16_t>(((n * 23) % 160) | (shape << 14) | ((n % 5 == 0) ? (1 << 10) : 0)),
          static_cast<uint16_t>(((n * 41) % 256) | (size << 14) | ((n & 3) << 12)),
          static_cast<uint16_t>((n * 8) % 1024 | ((n & 3) << 10) | ((n % 16) << 12)));
  }
  s.reg16(0x00, 0x1F40);
}

void mode2_scene(Scene& s) {
  fill_palettes(s);
  for (uint32_t i = 0; i < 0x10000; ++i) s.vram[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
  s.reg16(0x0C, static_cast<uint16_t>(1 | (1 << 2) | (24 << 8) | (1 << 13) | (2 << 14)));  // 512 x 512, wrap
  s.reg16(0x0E, static_cast<uint16_t>(2 | (2 << 2) | (28 << 8) | (1 << 14)));              // 256 x 256
  s.reg16(0x20, 0xEE);
  s.reg16(0x22, 0x62);
  s.reg16(0x24, static_cast<uint16_t>(-0x62));
  s.reg16(0x26, 0xEE);
  s.reg32(0x28, 0x1234);
  s.reg32(0x2C, 0x5678);
  s.reg16(0x30, 0x180);
  s.reg16(0x32, 0x40);
  s.reg16(0x34, static_cast<uint16_t>(-0x40));
  s.reg16(0x36, 0x180);
  s.reg16(0x00, 0x0C02);
}

void run_lines(benchmark::State& state, Scene& s) {
  uint32_t line = 0;
  for (auto _ : state) {
    gba::render_scanline(*s.ppu, line, s.dispcnt(), s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
    if (++line == 160) {
      line = 0;
      s.ppu->compose_frame();
    }
  }
  benchmark::DoNotOptimize(s.ppu->out_rgb[100]);
  state.SetItemsProcessed(state.iterations());
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mode0FourBgs128Objs(benchmark::State& state) {
  Scene s;
  mode0_scene(s);
  run_lines(state, s);
}

void BM_Mode0WithBlendAndWindows(benchmark::State& state) {
  Scene s;
  mode0_scene(s);
  s.reg16(0x00, 0xFF40);
  s.reg16(0x40, (30 << 8) | 200);
  s.reg16(0x44, (20 << 8) | 140);
  s.reg16(0x42, (100 << 8) | 20);
  s.reg16(0x46, (0 << 8) | 160);
  s.reg16(0x48, 0x3F | (0x1F << 8));
  s.reg16(0x4A, 0x2F | (0x3F << 8));
  s.reg16(0x50, 0x3F | (1 << 6) | (0x3F << 8));
  s.reg16(0x52, 9 | (7 << 8));
  run_lines(state, s);
}

void BM_Mode2Affine(benchmark::State& state) {
  Scene s;
  mode2_scene(s);
  run_lines(state, s);
}

// The capture buffers of a whole 480 x 280 view, as the line driver points
// them at the graphics unit's own.
struct WideCaptures {
  std::vector<uint8_t> tags = std::vector<uint8_t>(480 * 280);
  std::vector<uint8_t> layer = std::vector<uint8_t>(480 * 280 * 3);
  std::vector<uint8_t> sprite = std::vector<uint8_t>(480 * 280 * 3);
  std::vector<uint8_t> sprite_tags = std::vector<uint8_t>(480 * 280);
  std::vector<uint8_t> table = std::vector<uint8_t>(280 * 3);
  int16_t obj_x[128], obj_y[128];
  uint64_t obj_frame[128];
  void point() {
    g_ppu_cap_tag_map = tags.data();
    g_ppu_cap_layer_rgb = layer.data();
    g_ppu_cap_sprite_rgb = sprite.data();
    g_ppu_cap_sprite_tags = sprite_tags.data();
    g_ppu_cap_line_table = table.data();
    g_ppu_cap_obj_x = obj_x;
    g_ppu_cap_obj_y = obj_y;
    g_ppu_cap_obj_frame = obj_frame;
    g_ppu_scene_layers = 8;
    g_ppu_capture_aux = 1;
  }
};

// Callbacks that answer like a game layer serving every margin pixel: asked
// per pixel for the column and the row, once per tile for the entries.
int32_t keep_column(uint32_t, int32_t, int32_t, int32_t*) { return 0; }
int32_t keep_line(uint32_t, int32_t, int32_t, int32_t*) { return 0; }
int32_t vram_entry(uint32_t, int32_t, int32_t, uint16_t*) { return 2; }
int32_t any_fine(uint32_t layer) { return static_cast<int32_t>((layer * 37) & 7); }
int32_t no_override(uint32_t, int32_t, int32_t, uint16_t, uint16_t*) { return 0; }
int32_t no_fill(uint32_t, int32_t, int32_t, uint16_t*) { return 0; }
int32_t ring_every_other(uint32_t, uint32_t column, uint32_t, uint16_t entry, uint16_t* out) {
  *out = entry;
  return column & 1;
}

enum class WideSetup { kCapturesOff, kCapturesOn, kPerPixelCallbacks };

void run_wide_rows(benchmark::State& state, WideSetup setup) {
  ppu_test::HookReset reset;
  Scene s;
  mode0_scene(s);
  std::vector<uint8_t> out(480 * 280 * 3);
  WideCaptures captures;
  if (setup == WideSetup::kCapturesOn) captures.point();
  if (setup == WideSetup::kPerPixelCallbacks) {
    g_ppu_line_scroll = keep_column;
    g_ppu_bg_row_source = keep_line;
    g_ppu_margin_flags = 15;
    g_ppu_margin_pixel_entry = vram_entry;
    g_ppu_fine_scroll = any_fine;
    g_ppu_margin_map_entry_at = no_override;
    g_ppu_margin_map_entry = no_fill;
    g_ppu_margin_layers = 15;
    g_ppu_highlight_ring = ring_every_other;
    g_ppu_highlight_layers = 3;
  }
  uint32_t row = 0;
  for (auto _ : state) {
    gba::render_line_wide(out.data(), row, static_cast<int32_t>(row) - 60, s.dispcnt(), s.regs.data(),
                          s.vram.data(), s.oam.data(), s.pal.data(), 480, 120);
    if (++row == 280) row = 0;
  }
  benchmark::DoNotOptimize(out[1000]);
  state.SetItemsProcessed(state.iterations());
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WideRows480CapturesOff(benchmark::State& state) { run_wide_rows(state, WideSetup::kCapturesOff); }
void BM_WideRows480CapturesOn(benchmark::State& state) { run_wide_rows(state, WideSetup::kCapturesOn); }
void BM_WideRows480PerPixelCallbacks(benchmark::State& state) { run_wide_rows(state, WideSetup::kPerPixelCallbacks); }

// A whole 480 x 280 frame through the line driver (160 visible lines, the
// margin lines drawn at lines 0 and 159) and its composition, captures on.
void BM_WideFrame480x280CapturesOn(benchmark::State& state) {
  ppu_test::HookReset reset;
  Scene s;
  mode0_scene(s);
  s.ppu->set_margins(120, 120, 60, 60);
  g_ppu_capture_tags = 1;
  g_ppu_capture_lines = 1;
  g_ppu_capture_sprites = 1;
  g_ppu_capture_aux = 1;
  g_ppu_scene_layers = 8;
  for (auto _ : state) s.run_frame();
  benchmark::DoNotOptimize(s.ppu->out_rgb[1000]);
  state.SetItemsProcessed(state.iterations());
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Mode0FourBgs128Objs);
BENCHMARK(BM_Mode0WithBlendAndWindows);
BENCHMARK(BM_Mode2Affine);
BENCHMARK(BM_WideRows480CapturesOff);
BENCHMARK(BM_WideRows480CapturesOn);
BENCHMARK(BM_WideRows480PerPixelCallbacks);
BENCHMARK(BM_WideFrame480x280CapturesOn)->Unit(benchmark::kMillisecond);
