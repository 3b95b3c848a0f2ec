// Scanlines rendered per second through the line driver: a mode-0 scene with
// four text BGs and 128 OBJs, a mode-2 scene with two rotated affine BGs,
// and the mode-0 scene with alpha blending and windows on.
#include <benchmark/benchmark.h>

#include "console/ppu.h"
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

}  // namespace

BENCHMARK(BM_Mode0FourBgs128Objs);
BENCHMARK(BM_Mode0WithBlendAndWindows);
BENCHMARK(BM_Mode2Affine);
