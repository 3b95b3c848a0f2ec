// Runs the all_forms guest program (every ARM and Thumb form, with its own
// checks) under the reference interpreter on the flat test bus. Its two
// software interrupts ask for the BIOS's signed division (function 6),
// served here at the high level: r0 / r1 -> r0 quotient, r1 remainder,
// r3 |quotient|, then on with the next instruction.
#include <gtest/gtest.h>

#include <cstdlib>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "support/flat_bus.h"
#include "support/guest_run.h"

namespace {

TEST(InterpreterAllForms, EveryCheckPasses) {
  test_support::FlatBus bus;
  ASSERT_TRUE(bus.load_rom(test_support::rom_path("all_forms")));
  armv4t::CpuState s = test_support::power_on_state();
  int divisions = 0;
  bool parked = false;
  for (int steps = 0; steps < 1'000'000 && !parked; ++steps) {
    const uint32_t pc = s.r[15];
    armv4t::DecodedInsn d;
    if (s.thumb) {
      const uint32_t w = bus.peek32(pc & ~3u);
      d = armv4t::decode_thumb(static_cast<uint16_t>((pc & 2u) ? w >> 16 : w), pc);
    } else {
      d = armv4t::decode_arm(bus.peek32(pc), pc);
    }
    if (d.op == armv4t::Op::B && d.cond == 14 && d.target == pc) {
      parked = true;
      break;
    }
    int cycles = 1;
    const armv4t::StepStatus st = armv4t::interpret_step(s, bus, d, &cycles);
    if (st == armv4t::StepStatus::SoftwareInterrupt) {
      const uint32_t function = d.thumb ? (d.imm24 & 0xFF) : ((d.imm24 >> 16) & 0xFF);
      ASSERT_EQ(function, 6u) << "at 0x" << std::hex << pc;
      ASSERT_NE(s.r[1], 0u);
      const int32_t n = static_cast<int32_t>(s.r[0]), q = n / static_cast<int32_t>(s.r[1]);
      s.r[1] = static_cast<uint32_t>(n % static_cast<int32_t>(s.r[1]));
      s.r[0] = static_cast<uint32_t>(q);
      s.r[3] = static_cast<uint32_t>(std::abs(q));
      s.r[15] = pc + (d.thumb ? 2u : 4u);
      ++divisions;
      continue;
    }
    ASSERT_TRUE(st == armv4t::StepStatus::Continue || st == armv4t::StepStatus::Branched ||
                st == armv4t::StepStatus::ExceptionReturn)
        << "status " << static_cast<int>(st) << " at 0x" << std::hex << pc;
  }
  ASSERT_TRUE(parked);
  const uint32_t status = bus.peek32(0x03000000);
  EXPECT_EQ(status, 0x600Du) << std::hex << "status 0x" << status << " (0xBAD00000 + failed check), stage "
                             << std::dec << bus.peek32(0x03000004);
  EXPECT_EQ(bus.peek32(0x03000004), 13u);
  EXPECT_EQ(divisions, 2);
}

}  // namespace
