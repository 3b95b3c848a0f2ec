// Random instruction words on random register files: the interpreter must
// never crash, must keep the Thumb copy equal to the T flag, must charge at
// least one cycle, must advance R15 by the instruction size on Continue, and
// must leave the state untouched on the three refusing statuses.
#include <gtest/gtest.h>

#include <random>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "support/cpu_state_equal.h"
#include "support/flat_bus.h"
#include "support/random_registers.h"

namespace {

using armv4t::CpuState;
using armv4t::StepStatus;
using test_support::same_state;

using test_support::random_register_value;

void fuzz(bool thumb, uint32_t seed) {
  std::mt19937 rng(seed);
  test_support::FlatBus bus;
  std::vector<uint8_t> rom(0x1000);
  for (auto& b : rom) b = static_cast<uint8_t>(rng());
  bus.set_rom(rom);
  static const uint8_t modes[] = {0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F, 0x14, 0x00};
  for (int i = 0; i < 200'000; ++i) {
    CpuState s;
    for (uint32_t& r : s.r) r = random_register_value(rng);
    for (int b = 0; b < 6; ++b) {
      s.r13_bank[b] = random_register_value(rng);
      s.r14_bank[b] = random_register_value(rng);
      s.spsr_bank[b] = rng();
    }
    for (int k = 0; k < 5; ++k) {
      s.usr_r8_r12[k] = random_register_value(rng);
      s.fiq_r8_r12[k] = random_register_value(rng);
    }
    armv4t::set_cpsr(s, (rng() & 0xF00000C0u) | (thumb ? 0x20u : 0u) | modes[rng() % 9]);
    const uint32_t pc = 0x08000000 + (rng() & 0xFFE & (thumb ? ~0u : ~3u));
    s.r[15] = pc;
    const uint32_t word = rng();
    const armv4t::DecodedInsn d =
        thumb ? armv4t::decode_thumb(static_cast<uint16_t>(word), pc) : armv4t::decode_arm(word, pc);
    const CpuState before = s;
    int cycles = -1;
    const StepStatus st = armv4t::interpret_step(s, bus, d, &cycles);
    ASSERT_GE(cycles, 1) << std::hex << word;
    ASSERT_LE(cycles, 3 + 16 * 9 + 2) << std::hex << word;
    ASSERT_EQ(s.thumb, (s.flags & armv4t::kFlagT) != 0) << std::hex << word;
    ASSERT_LT(s.mode, 0x20) << std::hex << word;
    switch (st) {
      case StepStatus::Continue:
        ASSERT_EQ(s.r[15], pc + (thumb ? 2u : 4u)) << std::hex << word;
        break;
      case StepStatus::SoftwareInterrupt:
      case StepStatus::Undefined:
      case StepStatus::NotImplemented:
        ASSERT_TRUE(same_state(before, s)) << std::hex << word;
        break;
      case StepStatus::Branched:
      case StepStatus::ExceptionReturn:
        break;
      default:
        FAIL() << "status " << static_cast<int>(st);
    }
  }
}

TEST(FuzzInterpreter, RandomArmWords) { fuzz(false, 1); }
TEST(FuzzInterpreter, RandomThumbHalfwords) { fuzz(true, 2); }

}  // namespace
