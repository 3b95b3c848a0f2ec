// Guest loads and stores per second through the memory access routines, the
// path every generated load and store takes.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "console/bus.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"

namespace {

// Places a zeroed CPU state and a 4 MiB patterned cartridge behind a fresh bus, then times 32-bit
// loads and stores that stride through EWRAM or the cartridge. The access routines take no bus
// argument, so a Console has to exist before the first access, and its destructor withdraws the
// bus before the members are freed. The bus keeps a raw pointer into rom, so that vector must not
// be resized. Setup stays outside the timed loops.
struct Console {
  Console() : bus(std::make_unique<gba::GbaBus>()), rom(0x400000) {
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i * 31);
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->mapper.configure(rom.data(), rom.size());
    g_cpu = GbaCpuState{};
    g_cpu.R[15] = 0x08000200;
    set_current_bus(bus.get());
  }
  ~Console() { set_current_bus(nullptr); }
  std::unique_ptr<gba::GbaBus> bus;
  std::vector<uint8_t> rom;
};

constexpr uint32_t kBatch = 1024;

void walk_reads(benchmark::State& state, uint32_t base, uint32_t span) {
  Console console;
  uint32_t offset = 0;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kBatch; ++i) {
      sum += bus_read_u32(base + offset);
      // The mask wraps the offset and keeps it word aligned, which needs span to be a power of
      // two. With a span of 0x40000, 0x3FFFC + 36 = 0x40020 becomes 0x20. The stride is nine
      // words, an odd number, so every word is visited before one repeats.
      offset = (offset + 36) & (span - 4);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_ReadU32Ewram(benchmark::State& state) { walk_reads(state, 0x02000000, 0x40000); }
void BM_ReadU32Rom(benchmark::State& state) { walk_reads(state, 0x08000000, 0x400000); }

void BM_WriteU32Ewram(benchmark::State& state) {
  Console console;
  uint32_t offset = 0;
  uint32_t value = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBatch; ++i) {
      bus_write_u32(0x02000000 + offset, value++);
      offset = (offset + 36) & (0x40000 - 4);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Stores to the cartridge go to the devices and end as unmapped writes: the
// slow path, for comparison.
void BM_WriteU32Rom(benchmark::State& state) {
  Console console;
  uint32_t offset = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBatch; ++i) {
      bus_write_u32(0x08000000 + offset, i);
      offset = (offset + 36) & (0x400000 - 4);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_ReadU32Ewram);
BENCHMARK(BM_ReadU32Rom);
BENCHMARK(BM_WriteU32Ewram);
BENCHMARK(BM_WriteU32Rom);

}  // namespace
