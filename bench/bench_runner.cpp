// Frames per second of a whole headless run: the runner's start-up, its loop
// and end, with every guest instruction interpreted, on a program that
// computes without waiting for the display (runner_busy.gba; build the
// gba_roms target first).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/sha1.h"
#include "runtime/run_options.h"
#include "runtime/runner.h"

namespace {

void BM_HeadlessRunFrames(benchmark::State& state) {
  const std::string rom = std::string(ASHGROVE_ROM_DIR) + "/runner_busy.gba";
  std::ifstream in(rom, std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty()) {
    state.SkipWithError("runner_busy.gba is not built");
    return;
  }
  const std::string digest = sha1_hex(sha1(bytes.data(), bytes.size()));
  const std::string frames = std::to_string(state.range(0));
  // The runner remembers the image beside the program path it is given;
  // point that at a folder of the benchmark's own.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ashgrove-bench-runner";
  std::filesystem::create_directories(folder);
  std::vector<std::string> args = {(folder / "bench_runner").string(), "--rom",   rom,     "--rom-sha1", digest,
                                   "--no-bios",    "--quiet", "--no-window", "--frames", frames};
  quillon::RunOptions options{};
  options.max_view_width = 240;
  int failures = 0;
  for (auto _ : state) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The run's statistics lines would bury the benchmark's table.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const int rc = quillon::run_game(static_cast<int>(args.size()), argv.data(), options);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    failures += rc != 0;
  }
  if (failures) state.SkipWithError("a run failed");
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessRunFrames)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();  // the run is a child process: its time is not ours

}  // namespace
