// The sky and palette stages on a 480 x 160 frame: the palette lag on a
// frame while it eases (every pixel a table load, those of the eased
// palette rewritten), with and without the under picture, and the sky
// smoothing of the game's 160 line colours painted over the backdrop.
// A plain copy of the frame's picture is the yardstick: each palette-lag
// iteration puts the picture back first.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/palette_lag.h"
#include "zan/warp/warp_stages.h"

namespace {

using namespace zan;

constexpr int kW = 480, kH = 160;
constexpr size_t kN = static_cast<size_t>(kW) * kH;

struct SkyBench {
  std::vector<uint8_t> palette = std::vector<uint8_t>(512), earlier = std::vector<uint8_t>(512);
  std::vector<uint8_t> codes = std::vector<uint8_t>(kN), rgb = std::vector<uint8_t>(kN * 3),
                       under = std::vector<uint8_t>(kN * 3);
  std::vector<uint8_t> lines = std::vector<uint8_t>(kH * 3);
  ScenePixels s{};
  SkyBench() {
    set_scene_pixels_defaults(s);
    s.w = kW, s.h = kH;
    s.vx = 0, s.vy = 0, s.vw = kW, s.vh = kH;
    for (int i = 0; i < 256; ++i) {
      const uint16_t now = static_cast<uint16_t>(i % 32 | (i / 8 % 32) << 5 | (31 - i % 32) << 10);
      const uint16_t was = static_cast<uint16_t>((31 - i % 32) | (i % 32) << 5 | (i / 8 % 32) << 10);
      palette[2 * i] = static_cast<uint8_t>(now), palette[2 * i + 1] = static_cast<uint8_t>(now >> 8);
      earlier[2 * i] = static_cast<uint8_t>(was), earlier[2 * i + 1] = static_cast<uint8_t>(was >> 8);
    }
    // Sky over the top third, BG2 map below with BG0 text in one corner;
    // every pixel shows a palette colour.
    for (size_t p = 0; p < kN; ++p) {
      const int x = static_cast<int>(p % kW), y = static_cast<int>(p / kW);
      codes[p] = y < 50 ? 0x55 : (x < 60 && y > 140 ? 0x20 : 0x52);
      const int i = static_cast<int>((p * 7) % 256);
      const uint16_t c = static_cast<uint16_t>(palette[2 * i] | palette[2 * i + 1] << 8);
      rgb[p * 3] = static_cast<uint8_t>((c & 31) << 3);
      rgb[p * 3 + 1] = static_cast<uint8_t>((c >> 5 & 31) << 3);
      rgb[p * 3 + 2] = static_cast<uint8_t>((c >> 10 & 31) << 3);
    }
    under = rgb;
    for (int y = 0; y < kH; ++y)
      lines[y * 3] = static_cast<uint8_t>(60 + y), lines[y * 3 + 1] = 100,
                lines[y * 3 + 2] = static_cast<uint8_t>(220 - y / 2);
  }
  // The kept palette a frame into the window: the game's old colours.
  void start_easing() {
    PaletteLagState& st = palette_lag_state();
    st.frozen = false;
    st.have = true;
    for (int i = 0; i < 256; ++i) {
      const uint16_t c = static_cast<uint16_t>(earlier[2 * i] | earlier[2 * i + 1] << 8);
      st.kept[i][0] = static_cast<float>(c & 31);
      st.kept[i][1] = static_cast<float>(c >> 5 & 31);
      st.kept[i][2] = static_cast<float>(c >> 10 & 31);
    }
  }
};

void BM_FrameCopy(benchmark::State& state) {
  SkyBench b;
  std::vector<uint8_t> picture(b.rgb);
  for (auto _ : state) {
    std::memcpy(b.rgb.data(), picture.data(), picture.size());
    benchmark::DoNotOptimize(b.rgb.data());
  }
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

void lag(benchmark::State& state, bool with_under) {
  SkyBench b;
  b.s.lag_palette = b.palette.data();
  const std::vector<uint8_t> picture(b.rgb);
  for (auto _ : state) {
    std::memcpy(b.rgb.data(), picture.data(), picture.size());
    b.s.under = with_under ? b.under.data() : nullptr;
    b.start_easing();
    palette_lag(b.s, b.codes.data(), b.rgb.data(), kN);
    benchmark::DoNotOptimize(b.rgb.data());
  }
  palette_lag_state() = PaletteLagState{};
}
void BM_PaletteLagEasing(benchmark::State& state) { lag(state, false); }
BENCHMARK(BM_PaletteLagEasing)->Unit(benchmark::kMicrosecond);
void BM_PaletteLagEasingWithUnder(benchmark::State& state) { lag(state, true); }
BENCHMARK(BM_PaletteLagEasingWithUnder)->Unit(benchmark::kMicrosecond);

void BM_SmoothSky(benchmark::State& state) {
  SkyBench b;
  b.s.oy = 0;
  b.s.row_backdrop = b.lines.data();
  settings_set_feature_flag(FeatureFlag::smooth_sky, true);
  for (auto _ : state) {
    smooth_sky(b.s, b.codes.data(), nullptr, b.rgb.data(), kW, kH);
    benchmark::DoNotOptimize(b.rgb.data());
  }
  state.counters["rows"] = static_cast<double>(g_sky_row_colours.size() / 3);
}
BENCHMARK(BM_SmoothSky)->Unit(benchmark::kMicrosecond);

}  // namespace
