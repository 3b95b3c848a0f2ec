// Speed of whole headless runs of guest programs of our own, against the
// same CPU-bound C workload compiled for the host:
// - bench_cpu (tests/roms/bench_cpu.s + part_bench_cpu.c): Thumb code in ROM
//   that mixes integers with table loads and calls and never waits;
// - bench_mem (tests/roms/bench_mem.s + part_bench_mem.c): copies and
//   scatters through EWRAM and IWRAM with DMA and timer interrupts on;
// - bench_halt (tests/roms/bench_halt.s): halts at once and never wakes, so
//   a frame costs only the runner's stepping of a halted console (the
//   display's lines, sound, timers and serial port) and the frame's work.
// Each program runs in two ways, as child processes of its copy of the
// release program (found_runner_<program>): with its generated code and with
// every instruction interpreted (QUILLON_FORCE_INTERP=1). The interpreter
// bridge is measured on ram_loop_iwram (tests/roms), a main loop that runs
// from IWRAM with no generated code and self-heal off, so that it stays on
// the bridge.
//
// Start-up is excluded: every measurement runs the program for a short and a
// long run (kWarmFrames and kWarmFrames + kSteadyFrames frames) and counts the
// difference of their wall times and of the guest's pass counters (the word
// the guest counts its passes into, read from the IWRAM dump). The CPU-bound
// guest's state after its last pass must equal the host build's state after
// as many passes, or the measurement fails.
//
// Counters: frames_per_second and passes_per_second (guest work: passes of
// the benchmark's loop) of the steady part, and for bench_cpu of_native
// (guest passes per second over the host build's); for bench_halt
// us_per_frame and cpu_us_per_frame.
// The cpu_ counters divide by the runs' own CPU time instead of the wall
// time: on a shared, loaded machine they are the steadier figures (the host
// build's loop is timed by the wall clock, which a single thread that is not
// preempted often shows as its CPU time).
//
// ASHGROVE_BENCH_BUILD=<build folder> runs the programs of another build of
// the tree (an older commit, for before/after figures in one sitting); the
// host build is always this one's. Build the gba_roms and the
// found_runner_bench_cpu, found_runner_bench_mem, found_runner_bench_halt and
// found_runner_ram_loop_iwram targets first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/sha1.h"
#include "platform/process.h"
#include "roms/part_bench_cpu.h"

namespace {

// The game layer's function-entry observers take part in every guest call
// only some 700 frames into a run: the steady part starts after that.
constexpr int kWarmFrames = 900;
constexpr int kSteadyFrames = 600;
// The halted frame is short: many of them, for a difference well above the
// start-up's spread.
constexpr int kHaltWarmFrames = 1000;
constexpr int kHaltSteadyFrames = 20000;

std::string build_folder() {
  const char* other = std::getenv("ASHGROVE_BENCH_BUILD");
  return other && *other ? other : ASHGROVE_BINARY_DIR;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t word_at(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  return static_cast<uint32_t>(bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16)) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

enum class Mode { Generated, Interpreted, Bridged };

struct RunResult {
  bool ok = false;
  double seconds = 0;
  double cpu_seconds = 0;
  uint32_t passes = 0;
  uint32_t state = 0;
};

RunResult run_once(const std::string& program, Mode mode, int frames) {
  const std::string build = build_folder();
  const std::string rom = build + "/roms/" + program + ".gba";
  const std::vector<uint8_t> bytes = read_bytes(rom);
  const std::string runner = build + "/found_runners/found_runner_" + program;
  RunResult r;
  if (bytes.empty() || !std::filesystem::exists(runner)) return r;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("ashgrove-bench-runner-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "home");
  const std::string iwram = (folder / "iwram.bin").string();
  std::filesystem::remove(iwram);
  std::vector<std::string> args = {"/usr/bin/env",
                                   "HOME=" + (folder / "home").string(),
                                   "XDG_CACHE_HOME=" + (folder / "home").string(),
                                   "QUILLON_IWRAM_DUMP=" + iwram,
                                   std::string("QUILLON_FORCE_INTERP=") + (mode == Mode::Interpreted ? "1" : "0"),
                                   std::string("QUILLON_SELFHEAL_RECOMPILE=") + (mode == Mode::Bridged ? "0" : "1"),
                                   runner,
                                   "--rom",
                                   rom,
                                   "--rom-sha1",
                                   sha1_hex(sha1(bytes.data(), bytes.size())),
                                   "--no-bios",
                                   "--quiet",
                                   "--no-window",
                                   "--save",
                                   (folder / "run.sav").string(),
                                   "--frames",
                                   std::to_string(frames)};
  int exit_code = -1;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = platform::waited_children_cpu_seconds();
  const bool started = platform::run_process_logged(args, (folder / "run.log").string(), "", &exit_code, &error);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu_seconds = platform::waited_children_cpu_seconds() - cpu_start;
  const std::vector<uint8_t> dump = read_bytes(iwram);
  r.ok = started && exit_code == 0 && dump.size() == 0x8000;
  // A failed run keeps its folder, for its log.
  std::error_code ec;
  if (r.ok) std::filesystem::remove_all(folder, ec);
  r.passes = word_at(dump, 0);
  r.state = word_at(dump, 4);
  return r;
}

uint32_t host_state_after(uint32_t passes) {
  volatile uint32_t out[2] = {0, 0};
  bench_cpu_run(out, passes);
  return out[1];
}

double g_native_passes_per_second = 0;

void run_program(benchmark::State& state, const std::string& program, Mode mode) {
  const bool halted = program == "bench_halt";
  const int warm_frames = halted ? kHaltWarmFrames : kWarmFrames;
  const int steady_frames = halted ? kHaltSteadyFrames : kSteadyFrames;
  double steady_seconds = 0, steady_cpu_seconds = 0, steady_passes = 0;
  for (auto _ : state) {
    const RunResult warm = run_once(program, mode, warm_frames);
    const RunResult full = run_once(program, mode, warm_frames + steady_frames);
    if (!warm.ok || !full.ok) {
      state.SkipWithError("a run failed or its programs are not built");
      return;
    }
    // On a loaded machine a stall in the short run can outlast the long
    // run's extra frames: the difference would mean nothing.
    if (full.seconds <= warm.seconds || (!halted && full.passes <= warm.passes)) {
      state.SkipWithError("the long run was not longer than the short one (machine too busy?)");
      return;
    }
    if (program == "bench_cpu" && full.state != host_state_after(full.passes)) {
      state.SkipWithError("the guest's result differs from the host build's");
      return;
    }
    // One halting store, no wake: the runs were halted throughout.
    if (halted && (warm.passes != 1 || full.passes != 1)) {
      state.SkipWithError("the halted program woke up");
      return;
    }
    state.SetIterationTime(full.seconds - warm.seconds);
    steady_seconds += full.seconds - warm.seconds;
    steady_cpu_seconds += full.cpu_seconds - warm.cpu_seconds;
    steady_passes += full.passes - warm.passes;
  }
  const double frames = static_cast<double>(steady_frames) * state.iterations();
  state.counters["frames_per_second"] = frames / steady_seconds;
  if (halted) {
    state.counters["us_per_frame"] = steady_seconds * 1e6 / frames;
  } else {
    state.counters["passes_per_second"] = steady_passes / steady_seconds;
  }
  if (program == "bench_cpu" && g_native_passes_per_second > 0)
    state.counters["of_native"] = steady_passes / steady_seconds / g_native_passes_per_second;
  if (steady_cpu_seconds > 0) {
    state.counters["cpu_frames_per_second"] = frames / steady_cpu_seconds;
    if (halted) {
      state.counters["cpu_us_per_frame"] = steady_cpu_seconds * 1e6 / frames;
    } else {
      state.counters["cpu_passes_per_second"] = steady_passes / steady_cpu_seconds;
    }
    if (program == "bench_cpu" && g_native_passes_per_second > 0)
      state.counters["cpu_of_native"] = steady_passes / steady_cpu_seconds / g_native_passes_per_second;
  }
}

// The host build of the CPU-bound workload, counted the same way: passes of
// bench_cpu_run's loop per second. Registered first, so the guest runs can
// report their fraction of it.
void BM_NativeCpu(benchmark::State& state) {
  constexpr uint32_t kPasses = 20000000;
  volatile uint32_t out[2] = {0, 0};
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bench_cpu_run(out, kPasses);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (out[1] != host_state_after(kPasses)) state.SkipWithError("the host build does not repeat itself");
  g_native_passes_per_second = kPasses * static_cast<double>(state.iterations()) / seconds;
  state.counters["passes_per_second"] = g_native_passes_per_second;
}

}  // namespace

BENCHMARK(BM_NativeCpu)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_program, bench_cpu_generated, std::string("bench_cpu"), Mode::Generated)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(run_program, bench_cpu_interpreted, std::string("bench_cpu"), Mode::Interpreted)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(run_program, bench_mem_generated, std::string("bench_mem"), Mode::Generated)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(run_program, bench_mem_interpreted, std::string("bench_mem"), Mode::Interpreted)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(run_program, ram_loop_bridged, std::string("ram_loop_iwram"), Mode::Bridged)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(run_program, bench_halt_generated, std::string("bench_halt"), Mode::Generated)
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
