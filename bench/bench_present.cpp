// What one present of a 240 x 160 frame into a 720 x 480 window costs, on the
// "software" and the "opengl" renderer, against the 16.74 ms frame: the mean
// time of host_window_present and the present call's own share (block_us of
// the cadence samples, p50 and p95). It opens a real window: run it under a
// display, e.g. `xvfb-run -a bench/bench_present`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "host/host_window.h"

namespace {

void BM_Present(benchmark::State& state, const char* renderer) {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, renderer);
  HostWindowHandle handle;
  if (!host_window_open(handle, 3, 240, 160, "bench", nullptr, 0, 0, 0, 0)) {
    state.SkipWithError("no window (no display?)");
    return;
  }
  std::vector<uint8_t> frame(240 * 160 * 3);
  uint8_t shade = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (size_t i = 0; i < frame.size(); i += 3) frame[i] = shade;
    ++shade;
    host_window_present(handle, frame.data(), nullptr, nullptr);
  }
  const double mean_us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  HostWindow& w = *handle.window;
  const uint64_t n = std::min<uint64_t>(w.presents, kPresentSampleRing);
  std::vector<uint32_t> blocks;
  for (uint64_t i = w.presents - n; i < w.presents; ++i) blocks.push_back(w.cadence[i % kPresentSampleRing].block_us);
  state.counters["block_p50_us"] = percentile_u32(blocks, 0.5);
  state.counters["block_p95_us"] = percentile_u32(blocks, 0.95);
  state.counters["mean_us"] = mean_us;
  state.counters["frame_share_pct"] = mean_us / 16742.706 * 100.0;
  host_window_close(handle);
}
BENCHMARK_CAPTURE(BM_Present, software, "software")->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(BM_Present, opengl, "opengl")->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

}  // namespace
