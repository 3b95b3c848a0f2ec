// Rewind and excursions on a real machine (one of our guest programs, booted
// and run 60 frames in this process): a rewind capture with a full history
// (the oldest entry dropped each time), and an excursion's snapshot save and
// restore with the after-load steps, alone and as the 2 + 2 ping-pong of a
// shadow frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/clock_link.h"
#include "runtime/guest_state.h"
#include "runtime/rewind.h"
#include "support/booted_run.h"
#include "tools/snapshot.h"

namespace {

struct Machine {
  test_support::BootedRun booted{"keypad_frames"};
  Machine() { booted.run_to_frame(60); }
};

void BM_RewindCapture(benchmark::State& state) {
  Machine m;
  quillon::RunState& run = m.booted.run;
  for (auto _ : state) {
    run.rewind.next_capture_frame = 0;
    rewind_capture(run);
  }
  state.counters["entries"] = static_cast<double>(run.rewind.entries.size());
  state.counters["image_bytes"] = static_cast<double>(run.rewind.entries.back().image.size());
}
BENCHMARK(BM_RewindCapture)->Unit(benchmark::kMicrosecond);

void BM_ExcursionSave(benchmark::State& state) {
  Machine m;
  const SnapshotContext ctx = quillon::run_snapshot_context(m.booted.run);
  std::vector<uint8_t> image;
  for (auto _ : state) {
    runtime_catch_up();
    snapshot_save(&image, ctx, nullptr);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_ExcursionSave)->Unit(benchmark::kMicrosecond);

void BM_ExcursionRestore(benchmark::State& state) {
  Machine m;
  const SnapshotContext ctx = quillon::run_snapshot_context(m.booted.run);
  std::vector<uint8_t> image;
  snapshot_save(&image, ctx, nullptr);
  for (auto _ : state) {
    const bool ok = snapshot_load(image.data(), image.size(), ctx, nullptr);
    quillon::after_guest_state_load(m.booted.run);
    benchmark::DoNotOptimize(ok);
  }
}
BENCHMARK(BM_ExcursionRestore)->Unit(benchmark::kMicrosecond);

// The cost the excursion's timing line derives: two saves and two restores.
void BM_ExcursionPingPong(benchmark::State& state) {
  Machine m;
  const SnapshotContext ctx = quillon::run_snapshot_context(m.booted.run);
  std::vector<uint8_t> before, shadow;
  for (auto _ : state) {
    runtime_catch_up();
    snapshot_save(&before, ctx, nullptr);
    snapshot_load(before.data(), before.size(), ctx, nullptr);
    quillon::after_guest_state_load(m.booted.run);
    snapshot_save(&shadow, ctx, nullptr);
    snapshot_load(before.data(), before.size(), ctx, nullptr);
    quillon::after_guest_state_load(m.booted.run);
    benchmark::DoNotOptimize(shadow.data());
  }
}
BENCHMARK(BM_ExcursionPingPong)->Unit(benchmark::kMicrosecond);

}  // namespace
