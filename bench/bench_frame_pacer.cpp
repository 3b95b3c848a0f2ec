// The frame pacer on the real clock: how late 600 waits for the console's
// frame wake up (p50, p99, max in microseconds), and how much of each wait
// the final spin takes. The pacer sleeps to the deadline and spins only for
// what the sleep leaves; without load a wake-up is late by the kernel's
// timer slack.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "host/frame_pacer.h"
#include "platform/frame_timer.h"

namespace {

// The system clock, counting the spin's yields.
class CountingClock final : public PacerClock {
 public:
  int64_t now_ns() override { return platform::monotonic_ns(); }
  bool timer_wait_until(int64_t deadline) override { return platform::sleep_until_monotonic_ns(deadline); }
  void sleep_for(int64_t ns) override { platform::sleep_ms_rounded_up(ns); }
  void yield() override {
    ++yields;
    platform::yield_processor();
  }
  uint64_t yields = 0;
};

void BM_PacerLateness(benchmark::State& state) {
  const int waits = static_cast<int>(state.range(0));
  std::vector<double> late_us;
  late_us.reserve(waits);
  CountingClock clock;
  for (auto _ : state) {
    FramePacer pacer(0, &clock);
    for (int i = 0; i < waits; ++i) {
      const int64_t due = pacer.deadline_ns;
      pacer.wait(1);
      late_us.push_back(static_cast<double>(clock.now_ns() - due) / 1000.0);
    }
  }
  std::sort(late_us.begin(), late_us.end());
  const auto at = [&](double p) { return late_us[static_cast<size_t>(p * (late_us.size() - 1))]; };
  state.counters["late_p50_us"] = at(0.5);
  state.counters["late_p99_us"] = at(0.99);
  state.counters["late_max_us"] = late_us.back();
  state.counters["spin_yields_per_wait"] = static_cast<double>(clock.yields) / static_cast<double>(late_us.size());
}
BENCHMARK(BM_PacerLateness)->Arg(600)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
