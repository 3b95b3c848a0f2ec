// Decode throughput: instructions per second for the ARM and Thumb decoders
// (reported as items_per_second), and the disassembler line for comparison.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/disasm.h"

namespace {

// What a user reads of every record: the kind and a few fields. Keeping the
// whole 84-byte record alive instead would measure the copy, not the decode.
inline uint32_t consume(const armv4t::DecodedInsn& d) {
  return static_cast<uint32_t>(d.op) + d.rd + d.target + d.is_branch;
}

std::vector<uint32_t> random_words(size_t n) {
  std::mt19937 random(1234);
  std::vector<uint32_t> words(n);
  for (auto& w : words) w = (random() & 0x0FFFFFFFu) | 0xE0000000u;  // condition AL, like real code
  return words;
}

void BM_DecodeArm(benchmark::State& state) {
  const std::vector<uint32_t> words = random_words(4096);
  uint32_t pc = 0x08000000;
  uint32_t sink = 0;
  for (auto _ : state) {
    for (uint32_t w : words) {
      sink += consume(armv4t::decode_arm(w, pc));
      pc += 4;
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_DecodeArm);

// The words of a real program (the all_forms guest program, ARM and Thumb
// code and literal pools alike), whose branch pattern is closer to real code.
void BM_DecodeArmProgram(benchmark::State& state) {
  std::ifstream in(std::string(ASHGROVE_ROM_DIR) + "/all_forms.gba", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 0x200) {
    state.SkipWithError("all_forms.gba not built");
    return;
  }
  std::vector<uint32_t> words(bytes.size() / 4);
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<uint8_t>(bytes[4 * i]) | static_cast<uint8_t>(bytes[4 * i + 1]) << 8 |
               static_cast<uint8_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 3])) << 24;
  }
  uint32_t sink = 0;
  for (auto _ : state) {
    uint32_t pc = 0x08000000;
    for (uint32_t w : words) {
      sink += consume(armv4t::decode_arm(w, pc));
      pc += 4;
    }
    benchmark::DoNotOptimize(sink);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_DecodeArmProgram);

void BM_DecodeThumb(benchmark::State& state) {
  uint32_t pc = 0x08000000;
  uint32_t sink = 0;
  for (auto _ : state) {
    for (uint32_t h = 0; h < 0x10000; ++h) {
      sink += consume(armv4t::decode_thumb(static_cast<uint16_t>(h), pc));
      pc += 2;
    }
    benchmark::DoNotOptimize(sink);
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
