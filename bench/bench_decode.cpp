// Decode throughput: instructions per second for the ARM and Thumb decoders
// (reported as items_per_second), and the disassembler line for comparison.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/disasm.h"

namespace {

std::vector<uint32_t> random_words(size_t n) {
  std::mt19937 random(1234);
  std::vector<uint32_t> words(n);
  for (auto& w : words) w = (random() & 0x0FFFFFFFu) | 0xE0000000u;  // condition AL, like real code
  return words;
}

void BM_DecodeArm(benchmark::State& state) {
  const std::vector<uint32_t> words = random_words(4096);
  uint32_t pc = 0x08000000;
  for (auto _ : state) {
    for (uint32_t w : words) {
      armv4t::DecodedInsn d = armv4t::decode_arm(w, pc);
      benchmark::DoNotOptimize(d);
      pc += 4;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_DecodeArm);

void BM_DecodeThumb(benchmark::State& state) {
  uint32_t pc = 0x08000000;
  for (auto _ : state) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
      armv4t::DecodedInsn d = armv4t::decode_thumb(static_cast<uint16_t>(h), pc);
      benchmark::DoNotOptimize(d);
      pc += 2;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 0x10000);
}
BENCHMARK(BM_DecodeThumb);

void BM_DisassembleArm(benchmark::State& state) {
  const std::vector<uint32_t> words = random_words(1024);
  std::vector<armv4t::DecodedInsn> decoded;
  for (uint32_t w : words) decoded.push_back(armv4t::decode_arm(w, 0x08000000));
  for (auto _ : state) {
    for (const auto& d : decoded) {
      std::string line = armv4t::disassemble(d);
      benchmark::DoNotOptimize(line);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(decoded.size()));
}
BENCHMARK(BM_DisassembleArm);

}  // namespace
