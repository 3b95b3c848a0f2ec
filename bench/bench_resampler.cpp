// The resampler's cost, 65,536 Hz in and 48 kHz out: one interpolated frame
// (a 32-tap dot product per channel), a push per frame, and a 1024-frame
// pull (one device period, 21.3 ms) steady, while bridging an underrun, and
// while splicing back to back (each splice's search included), and the
// search that starts a bridge. Items are output frames (pushed frames for
// the push).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

ResamplerConfig config() {
  ResamplerConfig c;
  c.in_rate = 65536;
  c.out_rate = 48000;
  return c;
}

std::vector<int16_t> tone(size_t frames) {
  std::vector<int16_t> v(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    v[2 * i] = v[2 * i + 1] = static_cast<int16_t>(20000 * std::sin(2 * kPi * 1000 * static_cast<double>(i) / 65536));
  return v;
}

// A started resampler holding `ms` of the tone.
void fill(Resampler& r, double ms) {
  const std::vector<int16_t> t = tone(static_cast<size_t>(ms * 65.536));
  resampler_push(&r, t.data(), t.size() / 2);
  std::vector<int16_t> out(2);
  resampler_pull(&r, out.data(), 1);
}

void BM_Interpolate(benchmark::State& state) {
  Resampler r;
  resampler_init(&r, config());
  fill(r, 100);
  double x = 100.25;
  float out[2];
  for (auto _ : state) {
    resampler_interpolate(&r, x, out);
    benchmark::DoNotOptimize(out);
    x += 1.3653;
    if (x > 6000) x = 100.25;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Push(benchmark::State& state) {
  Resampler r;
  resampler_init(&r, config());
  const std::vector<int16_t> block = tone(1097);
  for (auto _ : state) resampler_push(&r, block.data(), 1097);
  state.SetItemsProcessed(state.iterations() * 1097);
}

void BM_PullSteady(benchmark::State& state) {
  ResamplerConfig c = config();
  c.start_ms = 60;  // start at the target fill and stay there
  Resampler r;
  resampler_init(&r, c);
  fill(r, 60);
  std::vector<int16_t> out(2048);
  const std::vector<int16_t> block = tone(4096);
  for (auto _ : state) {
    state.PauseTiming();
    // Keep the fill where it is: push what the last pull took.
    const double fill_frames = static_cast<double>(r.write_position) - r.read_position;
    const uint64_t want = fill_frames < 3932 ? static_cast<uint64_t>(3932 - fill_frames) + 1 : 0;
    resampler_push(&r, block.data(), std::min<uint64_t>(want, 4096));
    state.ResumeTiming();
    resampler_pull(&r, out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  state.counters["splices"] = static_cast<double>(r.stats.splices);
  state.counters["bridged"] = static_cast<double>(r.stats.bridged_frames);
}

// Pushes stop and the bridge never ends: every frame loops, with the
// crossfade's second dot product near each loop end.
void BM_PullBridged(benchmark::State& state) {
  ResamplerConfig c = config();
  c.conceal_max_ms = 1e12;
  Resampler r;
  resampler_init(&r, c);
  fill(r, 300);
  std::vector<int16_t> out(2048);
  while (r.stats.bridged_frames == 0) resampler_pull(&r, out.data(), 1024);
  for (auto _ : state) {
    resampler_pull(&r, out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  state.counters["bridge_events"] = static_cast<double>(r.stats.bridge_events);
}

// The start of a bridge: its period search over 5 to 25 ms, then one frame.
void BM_BridgeStart(benchmark::State& state) {
  Resampler r;
  resampler_init(&r, config());
  fill(r, 300);
  std::vector<int16_t> out(2048);
  while (r.stats.bridged_frames == 0) resampler_pull(&r, out.data(), 1024);
  for (auto _ : state) {
    r.bridge_active = 0;
    r.bridge_run = 0;
    resampler_pull(&r, out.data(), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bridge_events"] = static_cast<double>(r.stats.bridge_events);
}

// A trim that never ends and no hold between splices: a splice search, then
// a crossfade of two dot products per channel, over and over.
void BM_PullSplicing(benchmark::State& state) {
  ResamplerConfig c = config();
  c.trim_hold_ms = 0;
  Resampler r;
  resampler_init(&r, c);
  fill(r, 280);
  std::vector<int16_t> out(2048);
  const std::vector<int16_t> block = tone(16384);
  uint64_t splices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double fill_frames = static_cast<double>(r.write_position) - r.read_position;
    if (fill_frames < 14000) resampler_push(&r, block.data(), static_cast<uint64_t>(16000 - fill_frames));
    r.pending_trim = 1e12;
    const uint64_t before = r.stats.splices;
    state.ResumeTiming();
    resampler_pull(&r, out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
    splices += r.stats.splices - before;
  }
  state.SetItemsProcessed(state.iterations() * 1024);
  state.counters["splices_per_pull"] = static_cast<double>(splices) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Interpolate);
BENCHMARK(BM_Push);
BENCHMARK(BM_PullSteady);
BENCHMARK(BM_PullBridged);
BENCHMARK(BM_BridgeStart);
BENCHMARK(BM_PullSplicing);

}  // namespace
