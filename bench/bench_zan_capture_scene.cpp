// Capture-time scene work on the emulation thread: the magic circle
// detector (a direct hit at the game's scroll, and its worst case: a shape
// that passes the shape test, 9,600 sampled positions and no offset of the
// 129 x 129 search reaching 90 %), and the HUD glow pass with its apex
// search on a 480 x 280 frame with 10,000 glow pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/capture/hud_glow.h"
#include "zan/capture/magic_circle.h"
#include "zan/scene.h"

namespace {

struct Buffers {
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000);
  std::vector<uint8_t> regs = std::vector<uint8_t>(0xE0);
  std::vector<uint8_t> picture, tags, under;
  zan::CaptureSource source{};

  Buffers(int w, int h) : picture(static_cast<size_t>(w) * h * 3, 100), tags(static_cast<size_t>(w) * h, 0x50),
                          under(static_cast<size_t>(w) * h * 3, 100) {
    source.vram = vram.data();
    source.regs = regs.data();
    source.picture = picture.data();
    source.tags = tags.data();
    source.under = under.data();
    source.composed = true;
    const uint32_t mx = static_cast<uint32_t>(w - 240) / 2, my = static_cast<uint32_t>(h - 160) / 2;
    source.margins[0] = source.margins[1] = mx;
    source.margins[2] = source.margins[3] = my;
  }
};

void put16(uint8_t* bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

// BG2: one tile per map entry (screen base 0x8000), a flat ellipse of
// colour 1 centred in map space.
void circle_scene(Buffers& b, bool match) {
  for (int i = 0; i < 1024; ++i) put16(b.vram.data(), 0x8000 + i * 2, static_cast<uint16_t>(i));
  auto set = [&](int x, int y) { b.vram[((y / 8) * 32 + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2] |= (x & 1) ? 0x10 : 1; };
  auto inside = [](int x, int y) {
    const double u = (x + 0.5 - 128) / 80, v = (y + 0.5 - 128) / 45;
    return u * u + v * v <= 1.0;
  };
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (inside(x, y)) set(x, y);
  put16(b.regs.data(), 0x0C, 0x1000);
  put16(b.regs.data(), 0x18, 32);
  put16(b.regs.data(), 0x1A, 48);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x)
      b.tags[static_cast<size_t>(y) * 240 + x] = !match || inside((x + 32) & 255, (y + 48) & 255) ? 0x32 : 0x53;
  zan::FrameCapture& c = zan::g_frame_capture;
  c.warp_hook_on = 1;
  c.video_valid = 1;
  c.map_id = 57;
  c.display_regs = 0x0400 | static_cast<uint64_t>(0x4C) << 16 | static_cast<uint64_t>(0x060A) << 32;
  c.under_valid = 1;
  c.frame_size[0] = 240;
  c.frame_size[1] = 160;
  c.under.assign(b.under.begin(), b.under.end());
}

void BM_MagicCircleDirect(benchmark::State& state) {
  Buffers b(240, 160);
  circle_scene(b, true);
  for (auto _ : state) {
    zan::find_magic_circle(zan::g_frame_capture, b.source);
    benchmark::DoNotOptimize(zan::g_frame_capture.circle_on);
  }
  if (!zan::g_frame_capture.circle_on) state.SkipWithError("no circle found");
}
BENCHMARK(BM_MagicCircleDirect)->Unit(benchmark::kMicrosecond);

void BM_MagicCircleWorstSearch(benchmark::State& state) {
  Buffers b(240, 160);
  circle_scene(b, false);  // BG2 in front everywhere: no offset agrees
  for (auto _ : state) {
    zan::find_magic_circle(zan::g_frame_capture, b.source);
    benchmark::DoNotOptimize(zan::g_frame_capture.circle_on);
  }
  if (zan::g_frame_capture.circle_on) state.SkipWithError("a circle was found");
}
BENCHMARK(BM_MagicCircleWorstSearch)->Unit(benchmark::kMillisecond);

void BM_HudGlowReach(benchmark::State& state) {
  const int w = 480, h = 280;
  Buffers b(w, h);
  zan::FrameCapture& c = zan::g_frame_capture;
  c = zan::FrameCapture{};
  c.warp_hook_on = 1;
  c.frame_size[0] = w;
  c.frame_size[1] = h;
  c.display_regs = (0x0100 | 0x0800 | 0x1000) | static_cast<uint64_t>(0x3148) << 16 |
                   static_cast<uint64_t>(0x0808) << 32;
  // A radial glow of 10,000 pixels around (240, 140).
  int drawn = 0;
  for (int r = 0; drawn < 10000 && r < 130; ++r)
    for (int k = 0; k < 360 && drawn < 10000; ++k) {
      const int x = 240 + static_cast<int>(std::lround(r * std::cos(k * 0.0174533)));
      const int y = 140 + static_cast<int>(std::lround(r * std::sin(k * 0.0174533)));
      uint8_t& tag = b.tags[static_cast<size_t>(y) * w + x];
      if (tag == 0x03) continue;
      tag = 0x03;
      b.picture[(static_cast<size_t>(y) * w + x) * 3] = 180;
      ++drawn;
    }
  for (auto _ : state) {
    zan::capture_hud_glow(c, b.source);
    benchmark::DoNotOptimize(c.glow_found);
  }
  state.counters["glow_pixels"] = static_cast<double>(c.glow_pixels.size());
}
BENCHMARK(BM_HudGlowReach)->Unit(benchmark::kMillisecond);

}  // namespace
