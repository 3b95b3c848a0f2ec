// Interpreted guest instructions per second on a CPU-bound guest loop
// (fetch, decode and step, as the runtime's interpreter bridge does).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/interpreter_fast.h"

namespace {

// IWRAM only: the loop and its data live there.
class IwramBus final : public armv4t::Bus {
 public:
  IwramBus() : mem_(0x8000) {}
  uint8_t read8(uint32_t a) override { return mem_[a & 0x7FFF]; }
  uint16_t read16(uint32_t a) override {
    uint16_t v;
    std::memcpy(&v, &mem_[a & 0x7FFE], 2);
    return v;
  }
  uint32_t read32(uint32_t a) override {
    uint32_t v;
    std::memcpy(&v, &mem_[a & 0x7FFC], 4);
    return v;
  }
  void write8(uint32_t a, uint8_t v) override { mem_[a & 0x7FFF] = v; }
  void write16(uint32_t a, uint16_t v) override { std::memcpy(&mem_[a & 0x7FFE], &v, 2); }
  void write32(uint32_t a, uint32_t v) override { std::memcpy(&mem_[a & 0x7FFC], &v, 4); }
  int access_cycles(uint32_t, uint8_t, bool sequential) override { return sequential ? 1 : 2; }

 private:
  std::vector<uint8_t> mem_;
};

// How each instruction is stepped: decoded every time and stepped through
// the abstract bus; decoded once and stepped so; or decoded once with the
// fast Thumb forms where they apply and the reference step on the concrete
// bus elsewhere, as the runtime's interpreted paths do.
enum class Stepping { Decode, Decoded, Fast };

void load_loop(IwramBus& bus, bool thumb) {
  if (thumb) {
    // adds r0, r1 / eors r2, r0 / lsls r2, r2, #3 / ldr r3, [r4] / str r3, [r4, #4]
    // subs r5, #1 / bne loop
    const uint16_t code[] = {0x1840, 0x4042, 0x00D2, 0x6823, 0x6063, 0x3D01, 0xD1F8};
    for (uint32_t i = 0; i < 7; ++i) bus.write16(0x03000000 + 2 * i, code[i]);
  } else {
    // add r0, r0, r1 / eor r2, r2, r0, lsl #3 / ldr r3, [r4] / str r3, [r4, #4]
    // subs r5, r5, #1 / bne loop
    const uint32_t code[] = {0xE0800001, 0xE0222180, 0xE5943000, 0xE5843004, 0xE2555001, 0x1AFFFFF9};
    for (uint32_t i = 0; i < 6; ++i) bus.write32(0x03000000 + 4 * i, code[i]);
  }
}

template <Stepping stepping = Stepping::Decode>
void run_loop(benchmark::State& state, bool thumb) {
  IwramBus bus;
  load_loop(bus, thumb);
  // The loop's instructions, decoded once, by halfword or word index.
  armv4t::DecodedInsn decoded[8];
  armv4t::FastForm forms[8];
  const uint32_t size = thumb ? 2u : 4u;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t pc = 0x03000000 + size * i;
    decoded[i] = thumb ? armv4t::decode_thumb(bus.read16(pc), pc) : armv4t::decode_arm(bus.read32(pc), pc);
    forms[i] = armv4t::fast_form(decoded[i]);
  }
  armv4t::CpuState s;
  armv4t::set_cpsr(s, thumb ? 0x3F : 0x1F);
  s.r[1] = 3;
  s.r[4] = 0x03001000;
  s.r[5] = 0x7FFFFFFF;
  s.r[15] = 0x03000000;
  uint64_t cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const uint32_t pc = s.r[15];
      int c = 1;
      if constexpr (stepping == Stepping::Decode) {
        const armv4t::DecodedInsn d =
            thumb ? armv4t::decode_thumb(bus.read16(pc), pc) : armv4t::decode_arm(bus.read32(pc), pc);
        armv4t::interpret_step(s, bus, d, &c);
      } else {
        const uint32_t i = ((pc - 0x03000000) / size) & 7u;
        if constexpr (stepping == Stepping::Decoded) armv4t::interpret_step(s, bus, decoded[i], &c);
        else armv4t::interpret_decoded(s, bus, decoded[i], forms[i], &c);
      }
      cycles += static_cast<uint64_t>(c);
    }
  }
  benchmark::DoNotOptimize(cycles);
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["guest_insn_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                          benchmark::Counter::kIsRate);
}

void BM_InterpretArmLoop(benchmark::State& state) { run_loop(state, false); }
void BM_InterpretThumbLoop(benchmark::State& state) { run_loop(state, true); }

// The Thumb loop decoded once: the reference step through the abstract bus
// against the fast forms and the step on the concrete bus.
void BM_InterpretThumbLoopDecoded(benchmark::State& state) { run_loop<Stepping::Decoded>(state, true); }
void BM_InterpretThumbLoopFast(benchmark::State& state) { run_loop<Stepping::Fast>(state, true); }

BENCHMARK(BM_InterpretArmLoop);
BENCHMARK(BM_InterpretThumbLoop);
BENCHMARK(BM_InterpretThumbLoopDecoded);
BENCHMARK(BM_InterpretThumbLoopFast);

}  // namespace
