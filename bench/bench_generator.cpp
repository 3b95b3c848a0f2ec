// Offline generator throughput: the function finder over a guest program
// from its cartridge entry, and the whole source writing (finder results to
// sharded function text and tables), in guest instructions per second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "armv4t/generator.h"

namespace {

// The largest guest program of the tests.
std::vector<uint8_t> program_image() {
  // A file that cannot be opened gives an empty vector, not an exception; both benchmarks test for
  // that and skip with an error.
  std::ifstream in(std::string(ASHGROVE_ROM_DIR) + "/selfcheck.gba", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The image borrows the bytes through a raw pointer, so the vector passed in must outlive it and
// stay unchanged. Both callers hold it in a local for the whole run. The only seed is the
// cartridge's first address, so the finder has to discover everything else from there.
armv4t::GeneratorImage image_of(const std::vector<uint8_t>& bytes) {
  armv4t::GeneratorImage image;
  image.bytes = bytes.data();
  image.size = bytes.size();
  image.base = 0x08000000;
  image.seeds.push_back({0x08000000, 0, "", 0, 0, 0});
  return image;
}

void BM_FindFunctions(benchmark::State& state) {
  const std::vector<uint8_t> bytes = program_image();
  if (bytes.empty()) {
    state.SkipWithError("selfcheck.gba not built");
    return;
  }
  const armv4t::GeneratorImage image = image_of(bytes);
  size_t instructions = 0;
  for (auto _ : state) {
    const armv4t::GeneratorFindings found = armv4t::find_image_functions(image);
    // Counts instructions by address span: 0x40 bytes are 32 in Thumb or 16 in ARM. Anything else
    // lying between pc and end is counted too.
    for (const armv4t::FoundFunction& f : found.functions) instructions += (f.end - f.pc) / (f.thumb ? 2 : 4);
    benchmark::DoNotOptimize(found.functions.data());
  }
  state.counters["insns/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FindFunctions);

void BM_GenerateSources(benchmark::State& state) {
  const std::vector<uint8_t> bytes = program_image();
  if (bytes.empty()) {
    state.SkipWithError("selfcheck.gba not built");
    return;
  }
  const armv4t::GeneratorImage image = image_of(bytes);
  // The finder runs once, before timing starts, so the loop measures source writing alone.
  const armv4t::GeneratorFindings found = armv4t::find_image_functions(image);
  armv4t::GeneratorOptions options;
  options.shards = 4;
  size_t instructions = 0, bytes_written = 0;
  for (auto _ : state) {
    // Fresh statistics for each pass, so that adding stats.instructions below counts one pass and
    // not a running total.
    armv4t::GeneratorStats stats;
    const std::vector<armv4t::GeneratedFile> files =
        armv4t::generate_sources(image, found, nullptr, nullptr, options, stats);
    instructions += stats.instructions;
    for (const armv4t::GeneratedFile& f : files) bytes_written += f.text.size();
  }
  // Both totals cover all iterations, and kIsRate divides them by the elapsed time.
  state.counters["insns/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
  state.counters["text_bytes/s"] =
      benchmark::Counter(static_cast<double>(bytes_written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GenerateSources);

}  // namespace
