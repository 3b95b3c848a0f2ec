// Frames per second of a whole headless run (start-up, loop and end) on a
// program that computes without waiting for the display (runner_busy.gba),
// once with every guest instruction interpreted (the release program with no
// generated code) and once with the program's code generated ahead of time
// (its found runner). Both run as child processes, timed by the wall clock.
// Build the gba_roms, AshgroveRecomp and found_runner_runner_busy targets
// first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/sha1.h"
#include "platform/process.h"

namespace {

void run_headless(benchmark::State& state, const std::string& program) {
  const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/runner_busy.gba";
  std::ifstream in(rom, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty() || !std::filesystem::exists(program)) {
    state.SkipWithError("runner_busy.gba or the program is not built");
    return;
  }
  const std::string digest = sha1_hex(sha1(bytes.data(), bytes.size()));
  const std::filesystem::path log = std::filesystem::temp_directory_path() / "ashgrove-bench-runner.log";
  const std::vector<std::string> args = {program,     "--rom",    rom, "--rom-sha1", digest, "--no-bios",
                                         "--quiet", "--no-window", "--frames", std::to_string(state.range(0))};
  int failures = 0;
  for (auto _ : state) {
    int exit_code = 0;
    std::string error;
    if (!platform::run_process_logged(args, log.string(), "", &exit_code, &error) || exit_code != 0) ++failures;
  }
  if (failures) state.SkipWithError("a run failed");
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_HeadlessInterpreted(benchmark::State& state) {
  run_headless(state, std::string(ASHGROVE_BINARY_DIR) + "/src/programs/AshgroveRecomp");
}
void BM_HeadlessGenerated(benchmark::State& state) {
  run_headless(state, std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_runner_busy");
}

}  // namespace

// The runs are child processes: only the wall clock sees their time.
BENCHMARK(BM_HeadlessInterpreted)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeadlessGenerated)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
