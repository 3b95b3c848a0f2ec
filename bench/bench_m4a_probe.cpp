// The sound-engine probe at start-up: a 32 MiB cartridge image without the
// driver, the code search's worst case (every second offset's 48-byte CRC,
// no hit), beside hashing every window afresh, the search without a rolling
// CRC.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "tools/m4a_probe.h"

namespace {

const std::vector<uint8_t>& image() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(32u << 20);
    std::mt19937 random(1);
    for (uint8_t& x : b) x = static_cast<uint8_t>(random());
    return b;
  }();
  return bytes;
}

void BM_ProbeWithoutDriver(benchmark::State& state) {
  const std::vector<uint8_t>& b = image();
  for (auto _ : state) benchmark::DoNotOptimize(m4a_probe(b.data(), b.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_ProbeWithoutDriver)->Unit(benchmark::kMillisecond);

// Every window hashed from its first byte, over one sixteenth of the image.
void BM_WindowByWindow(benchmark::State& state) {
  const std::vector<uint8_t>& b = image();
  const size_t size = b.size() / 16;
  for (auto _ : state) {
    size_t hits = 0;
    for (size_t i = 0; i + 52 <= size; i += 2) hits += m4a_window_crc(b.data() + i, 48) == 0xD8158030u;
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WindowByWindow)->Unit(benchmark::kMillisecond);

}  // namespace
