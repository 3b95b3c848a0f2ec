// Small guest programs run to completion under the reference interpreter on
// the flat test bus. Each expected cycle total is the sum, instruction by
// instruction, of the timing rules (base count, data accesses at the flat
// bus's access times, multiplier bytes, refill), worked out in the comments;
// instruction fetches are not charged by the interpreter.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "armv4t/cpu.h"
#include "support/flat_bus.h"
#include "support/guest_run.h"

namespace {

using test_support::FlatBus;
using test_support::GuestRun;

// Flat-bus access times used below.
constexpr int kRomWordN = 9, kRomWordS = 7;
constexpr int kIwramN = 3, kIwramS = 2;
constexpr int kEwramWordN = 8, kEwramWordS = 6;
constexpr int kBiosN = 2;

class GuestProgram : public ::testing::Test {
 protected:
  FlatBus bus;
  armv4t::CpuState s = test_support::power_on_state();
  std::map<std::string, uint32_t> symbols;

  void load(const std::string& name) {
    ASSERT_TRUE(bus.load_rom(test_support::rom_path(name))) << name;
    symbols = test_support::read_symbols(test_support::rom_path(name, ".sym"));
    ASSERT_TRUE(symbols.count("done")) << name;
  }
  GuestRun run() {
    GuestRun r = test_support::run_guest(s, bus, 1'000'000);
    EXPECT_TRUE(r.halted) << "stopped at 0x" << std::hex << r.stop_pc;
    EXPECT_EQ(s.r[15], symbols["done"]);
    EXPECT_EQ(bus.unmapped_accesses, 0u);
    return r;
  }
};

TEST_F(GuestProgram, ThumbCopyLoops) {
  load("interp_thumb_copy");
  const GuestRun r = run();
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bus.peek32(0x03000000 + 4 * i), 0x11111111u * (i + 1)) << i;
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bus.peek32(0x02000000 + 4 * i), 0xA0000000u + i) << i;
  EXPECT_TRUE(s.thumb);
  EXPECT_EQ(s.r[0], symbols["block"] + 64);
  EXPECT_EQ(s.r[1], 0x02000040u);
  EXPECT_EQ(s.r[2], 0u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s.r[3 + i], 0xA000000Cu + i);
  EXPECT_EQ(s.flags & 0x0F, armv4t::kFlagZ | armv4t::kFlagC);
  const int literal = 2 + kRomWordN;                         // ldr rX, =const
  const int word_loop = 2 + kRomWordN + 1 + (1 + kIwramN) + 1 + 1;  // ldr, adds, str, adds, subs
  const int block_loop = (2 + kRomWordN + 3 * kRomWordS) + (1 + kEwramWordN + 3 * kEwramWordS) + 1;
  const uint64_t expected = 1 + 3                            // adr, bx
                            + 2 * literal + 1                // setup: two literals, movs
                            + 8 * word_loop + 7 * 3 + 1      // bne taken 7 times, then falls through
                            + 2 * literal + 1
                            + 4 * block_loop + 3 * 3 + 1;
  EXPECT_EQ(expected, 466u);
  EXPECT_EQ(r.cycles, expected);
}

TEST_F(GuestProgram, MultiplyAccumulateKernel) {
  load("interp_multiply");
  const GuestRun r = run();
  const uint32_t a = 0x89ABCDEFu, b = 0x00012345u, c = 0xFFFF8000u;
  const uint32_t dot = 3u * 5u + static_cast<uint32_t>(-2) * 0x100u + 1000u * 0x12345u + 7u * 0xFFFFFFFFu;
  const uint64_t umull = uint64_t{a} * b;
  const uint64_t umlal = umull + uint64_t{a} * c;
  const int64_t smull = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(c);
  const uint64_t smlal = static_cast<uint64_t>(smull + int64_t{static_cast<int32_t>(b)} * static_cast<int32_t>(a));
  const uint32_t mlas = b * b + a;
  const uint32_t expected_words[7] = {dot,
                                      static_cast<uint32_t>(smlal),
                                      static_cast<uint32_t>(smlal >> 32),
                                      mlas,
                                      a * b,
                                      static_cast<uint32_t>(umlal),
                                      static_cast<uint32_t>(umlal >> 32)};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bus.peek32(0x03000000 + 4 * i), expected_words[i]) << i;
  EXPECT_EQ(s.r[0], 74564496u);  // 15 - 512 + 74565000 - 7
  EXPECT_EQ(s.r[8], symbols["vec_a"] + 16);
  EXPECT_EQ(s.r[9], symbols["vec_b"] + 16);
  // MLAS sets N and Z from its result; C stays from the last SUBS.
  const uint8_t nz = ((mlas >> 31) ? armv4t::kFlagN : 0) | (mlas == 0 ? armv4t::kFlagZ : 0);
  EXPECT_EQ(s.flags & 0x0F, nz | armv4t::kFlagC);
  const int literal = 2 + kRomWordN;
  // Multiplier bytes of the MLA's multipliers 5, 0x100, 0x12345, -1: 1, 2, 3, 1.
  const int mac = 4 * (2 * (2 + kRomWordN) + 1 + 1 + 1) + (1 + 2 + 3 + 1) + 3 * 3 + 1;
  const uint64_t expected = 2 * literal + 2                  // vector pointers, two movs
                            + mac
                            + 3 * literal                    // r4, r5, r6
                            + (1 + 3)                        // mul, 0x12345 signed: 3
                            + (1 + 1 + 3)                    // umull, 0x12345 unsigned: 3
                            + (1 + 1 + 2)                    // smull, 0xFFFF8000 signed: 2
                            + (1 + 2 + 4)                    // umlal, 0xFFFF8000 unsigned: 4
                            + (1 + 2 + 4)                    // smlal, 0x89ABCDEF signed: 4
                            + (1 + 1 + 3)                    // mlas, 0x12345: 3
                            + 1                              // mov r7
                            + (1 + kIwramN + 6 * kIwramS);   // stmia of 7 registers
  EXPECT_EQ(expected, 223u);
  EXPECT_EQ(r.cycles, expected);
}

TEST_F(GuestProgram, ModeSwitchesKeepBankedRegisters) {
  load("interp_modes");
  const GuestRun r = run();
  const uint32_t expected_words[22] = {
      0x81, 0x91, 0xA1, 0xB1, 0xC1, 0xD1, 0xE1,  // FIQ r8-r14
      0x1F,                                      // SPSR_fiq
      0x10, 0x82, 0x9F, 0xD2, 0xE2,              // IRQ: SPSR, r8, r9 (shared), r13, r14
      0x03007FE0,                                // Supervisor r13 from power-on
      0x82, 0x9F, 0, 0, 0, 0xDF, 0xEF,           // User: the shared r8-r12, System's r13/r14
      0xF0000010,                                // CPSR after MSR in user mode
  };
  for (int i = 0; i < 22; ++i) EXPECT_EQ(bus.peek32(0x03000000 + 4 * i), expected_words[i]) << i;
  EXPECT_EQ(s.mode, 0x10);
  EXPECT_EQ(armv4t::cpsr_value(s), 0xF0000010u);
  EXPECT_EQ(s.r[7], 0x03000058u);
  EXPECT_EQ(s.r13_bank[1], 0xD1u);
  EXPECT_EQ(s.r13_bank[2], 0xD2u);
  EXPECT_EQ(s.r14_bank[2], 0xE2u);
  EXPECT_EQ(s.r13_bank[3], 0x03007FE0u);
  EXPECT_EQ(s.spsr_bank[1], 0x1Fu);
  EXPECT_EQ(s.spsr_bank[2], 0x10u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(s.fiq_r8_r12[i], 0x81u + 0x10u * i);
  const uint64_t stm7 = 1 + kIwramN + 6 * kIwramS, stm5 = 1 + kIwramN + 4 * kIwramS, str = 1 + kIwramN;
  // Every MSR, MRS and MOV is one cycle.
  const uint64_t expected = 1                 // mov r7
                            + 1 + 7 + 1       // FIQ: msr, seven movs, msr spsr
                            + 1 + 3 + 1 + 1   // IRQ: msr, three movs, mov r0, msr spsr
                            + 1 + 3           // System: msr, three movs
                            + 1 + stm7 + 1 + str  // FIQ again
                            + 1 + 1 + stm5        // IRQ again
                            + 1 + str             // Supervisor
                            + 1 + stm7            // User
                            + 1 + 1 + 1 + str;    // two MSRs, MRS, str
  EXPECT_EQ(expected, 85u);
  EXPECT_EQ(r.cycles, expected);
}

TEST_F(GuestProgram, ExceptionReturnsWithMovsAndLdmCaret) {
  load("interp_exception");
  ASSERT_TRUE(symbols.count("swi_handler"));
  bus.poke32(0x08, 0xE59FF018);  // ldr pc, [pc, #0x18] -> the word at 0x28
  bus.poke32(0x28, symbols["swi_handler"]);
  const GuestRun r = run();
  EXPECT_EQ(r.swis, 2u);
  EXPECT_EQ(s.mode, 0x10);
  EXPECT_EQ(bus.peek32(0x03000020), 25u);
  const uint32_t final_words[5] = {0x77, 0x11, 0x22, 0x03007F00, 0xEE};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bus.peek32(0x03000000 + 4 * i), final_words[i]) << i;
  EXPECT_EQ(bus.peek32(0x03000100), 0x03007F00u);  // user r13 and r14 seen from the handler
  EXPECT_EQ(bus.peek32(0x03000104), 0xEEu);
  EXPECT_EQ(bus.peek32(0x03000108), 0x10u);        // SPSR_svc: the caller's user-mode CPSR
  EXPECT_EQ(s.r13_bank[3], 0x03007FE0u);           // the handler's stack is balanced
  EXPECT_EQ(s.spsr_bank[3], 0x10u);
  const int literal = 2 + kRomWordN;
  const int vector = 2 + kBiosN + 2;                          // ldr pc at 0x08
  const int push3 = 1 + kIwramN + 2 * kIwramS;                // stmfd sp!, {r1, r2, lr}
  const int pop3 = 2 + kIwramN + 2 * kIwramS;                 // ldmfd sp!, {r1, r2, lr}
  const int pop3_pc = pop3 + 2;                               // ldmfd sp!, {r1, r2, pc}^
  const int dispatch = push3 + literal + 1 + 1;               // push, ldr comment, bic, cmp
  const uint64_t expected = 1 + 1 + 4                         // mov r7, msr, four movs
                            + 3 + vector + dispatch + 1       // swi, bne not taken
                            + 1 + literal + (1 + kIwramN + kIwramS) + pop3 + 3  // add, ldr, stm ^, pop, movs pc
                            + (1 + kIwramN)                   // str r0
                            + 3 + vector + dispatch + 3       // swi, bne taken
                            + 1 + 1 + literal + (1 + kIwramN) + pop3_pc
                            + 1 + (1 + kIwramN + 4 * kIwramS);  // mov r7, stmia of 5
  EXPECT_EQ(expected, 145u);
  EXPECT_EQ(r.cycles, expected);
}

}  // namespace
