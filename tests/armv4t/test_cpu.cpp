// Interpreter CPU state: CPSR packing, the conversions with the runtime's
// record, CPSR restore, exception return and exception entry.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "armv4t/cpu.h"

namespace {

using armv4t::CpuState;

// Live registers 100+n, bank slots 1000*slot+n, so every move shows.
CpuState filled(uint32_t cpsr) {
  CpuState s;
  // The registers are written after the CPSR, so the values below hold whatever mode is asked for.
  // spsr_bank is not filled; a test that needs one sets it.
  armv4t::set_cpsr(s, cpsr);
  for (uint32_t i = 0; i < 16; ++i) s.r[i] = 100 + i;
  for (uint32_t b = 0; b < 6; ++b) {
    s.r13_bank[b] = 1000 * b + 13;
    s.r14_bank[b] = 1000 * b + 14;
  }
  for (uint32_t i = 0; i < 5; ++i) {
    s.usr_r8_r12[i] = 800 + i;
    s.fiq_r8_r12[i] = 900 + i;
  }
  return s;
}

TEST(InterpCpu, CpsrConversion) {
  GbaCpuState g{};
  // Z and C are bits 30 and 29; the low byte 0x3F is T, 0x20, plus System mode, 0x1F.
  g.cpsr = 0x6000003F;
  CpuState s;
  armv4t::cpu_to_interp(g, s);
  EXPECT_EQ(s.flags, armv4t::kFlagZ | armv4t::kFlagC | armv4t::kFlagT);
  EXPECT_TRUE(s.thumb);
  EXPECT_EQ(s.mode, 0x1F);
  GbaCpuState back{};
  armv4t::cpu_from_interp(s, back);
  EXPECT_EQ(back.cpsr, 0x6000003Fu);

  // Bits 8-27 do not survive the trip; every flag bit does.
  g.cpsr = 0xFFFFFFFF;
  armv4t::cpu_to_interp(g, s);
  armv4t::cpu_from_interp(s, back);
  EXPECT_EQ(back.cpsr, 0xF00000FFu);
  g.cpsr = 0x0FFFFF00;
  armv4t::cpu_to_interp(g, s);
  armv4t::cpu_from_interp(s, back);
  EXPECT_EQ(back.cpsr, 0u);
}

TEST(InterpCpu, RoundTripKeepsEveryField) {
  // A fixed seed makes a failing round repeat.
  std::mt19937 rng(5);
  for (int round = 0; round < 100; ++round) {
    GbaCpuState g;
    uint32_t* words = reinterpret_cast<uint32_t*>(&g);
    // Fills the record word by word, so each field gets a random value whatever its name.
    for (size_t i = 0; i < sizeof g / 4; ++i) words[i] = rng();
    g.cpsr &= 0xF00000FFu;  // the bits the interpreter's state holds
    CpuState s;
    armv4t::cpu_to_interp(g, s);
    EXPECT_EQ(s.thumb, (g.cpsr & 0x20) != 0);
    GbaCpuState back;
    // Fills the target with a pattern, so a field the conversion forgets shows up in the
    // comparison.
    std::memset(&back, 0xEE, sizeof back);
    armv4t::cpu_from_interp(s, back);
    ASSERT_EQ(std::memcmp(&g, &back, sizeof g), 0) << "round " << round;
  }
  // And the other way: a state with every field distinct comes back whole.
  CpuState s = filled(0xA0000092);
  for (uint32_t b = 0; b < 6; ++b) s.spsr_bank[b] = 0x10 + b;
  GbaCpuState g;
  armv4t::cpu_from_interp(s, g);
  CpuState t;
  armv4t::cpu_to_interp(g, t);
  EXPECT_EQ(std::memcmp(s.r, t.r, sizeof s.r), 0);
  EXPECT_EQ(s.flags, t.flags);
  EXPECT_EQ(s.mode, t.mode);
  EXPECT_EQ(s.thumb, t.thumb);
  EXPECT_EQ(std::memcmp(s.r13_bank, t.r13_bank, sizeof s.r13_bank), 0);
  EXPECT_EQ(std::memcmp(s.r14_bank, t.r14_bank, sizeof s.r14_bank), 0);
  EXPECT_EQ(std::memcmp(s.spsr_bank, t.spsr_bank, sizeof s.spsr_bank), 0);
  EXPECT_EQ(std::memcmp(s.usr_r8_r12, t.usr_r8_r12, sizeof s.usr_r8_r12), 0);
  EXPECT_EQ(std::memcmp(s.fiq_r8_r12, t.fiq_r8_r12, sizeof s.fiq_r8_r12), 0);
}

TEST(InterpCpu, ExceptionReturnFromIrqToSystem) {
  CpuState s = filled(0x92);
  // Slot 2 belongs to IRQ. The saved value asks for System mode, ARM state and no flags.
  s.spsr_bank[2] = 0x0000001F;
  armv4t::exception_return(s, 0x08000123);
  EXPECT_EQ(s.mode, 0x1F);
  EXPECT_EQ(s.flags, 0);
  // 13 is slot 0's value, 1000 * 0 + 13, while IRQ's live 113 must move to slot 2.
  EXPECT_EQ(s.r[13], 13u);
  EXPECT_EQ(s.r[14], 14u);
  EXPECT_EQ(s.r13_bank[2], 113u);
  EXPECT_EQ(s.r14_bank[2], 114u);
  EXPECT_EQ(s.r[15], 0x08000123u);
  for (int i = 8; i <= 12; ++i) EXPECT_EQ(s.r[i], 100u + i);  // through the user set, unchanged
}

TEST(InterpCpu, ExceptionReturnFromFiqSwapsHighRegisters) {
  // Mode 0x11 is FIQ, the one mode with its own r8-r12. Leaving for Supervisor stores the live 108
  // to 112 in the FIQ set and loads 800 to 804 from the user set.
  CpuState s = filled(0x11);
  s.spsr_bank[1] = 0x13;
  armv4t::exception_return(s, 0x100);
  EXPECT_EQ(s.mode, 0x13);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.fiq_r8_r12[i], 108u + i);
    EXPECT_EQ(s.r[8 + i], 800u + i);
  }
  EXPECT_EQ(s.r[13], 3013u);
  EXPECT_EQ(s.r13_bank[1], 113u);
}

TEST(InterpCpu, RestoreInUserOrSystemDoesNothing) {
  for (uint32_t mode : {0x10u, 0x1Fu}) {
    CpuState s = filled(mode);
    // User and System have no SPSR. The value planted in slot 0 would switch to Supervisor if it
    // were used; exception_return must still set r15.
    s.spsr_bank[0] = 0x13;
    armv4t::restore_cpsr_from_spsr(s);
    EXPECT_EQ(s.mode, mode);
    EXPECT_EQ(s.r[13], 113u);
    armv4t::exception_return(s, 0x77);
    EXPECT_EQ(s.mode, mode);
    EXPECT_EQ(s.r[15], 0x77u);
    EXPECT_EQ(s.r[13], 113u);
  }
}

TEST(InterpCpu, EnterIrqFromThumb) {
  CpuState s = filled(0xF000003F);  // System, Thumb, all flags, I and F clear
  armv4t::enter_irq(s, 0x08000102);
  // The link register gets the given address plus 4, also from Thumb, so the usual subs pc, lr, #4
  // returns to 0x08000102.
  EXPECT_EQ(s.r[14], 0x08000106u);
  EXPECT_FALSE(s.thumb);
  EXPECT_EQ(s.flags, armv4t::kFlagN | armv4t::kFlagZ | armv4t::kFlagC | armv4t::kFlagV | armv4t::kFlagI);
  EXPECT_EQ(s.mode, 0x12);
  EXPECT_EQ(s.r[15], 0x18u);
  EXPECT_EQ(s.spsr_bank[2], 0xF000003Fu);
  EXPECT_EQ(s.r[13], 2013u);
  EXPECT_EQ(s.r13_bank[0], 113u);
  EXPECT_EQ(s.r14_bank[0], 114u);
  for (int i = 8; i <= 12; ++i) EXPECT_EQ(s.r[i], 100u + i);
}

TEST(InterpCpu, EnterSwiAndBack) {
  CpuState s = filled(0x10);
  armv4t::enter_swi(s, 0x08000200);
  EXPECT_EQ(s.mode, 0x13);
  // Unlike enter_irq, nothing is added: the caller passes the address to return to.
  EXPECT_EQ(s.r[14], 0x08000200u);
  EXPECT_EQ(s.r[15], 0x08u);
  EXPECT_EQ(s.spsr_bank[3], 0x10u);
  EXPECT_EQ(s.r[13], 3013u);
  armv4t::exception_return(s, s.r[14]);
  EXPECT_EQ(s.mode, 0x10);
  // User's 113 was stored in slot 0 on entry and comes back from there.
  EXPECT_EQ(s.r[13], 113u);
  EXPECT_EQ(s.r[14], 114u);
  EXPECT_EQ(s.r[15], 0x08000200u);
  for (int i = 8; i <= 12; ++i) EXPECT_EQ(s.r[i], 100u + i);
}

// Entering an exception from FIQ mode hands the handler the other modes'
// r8-r12 and keeps FIQ's own for the way back.
TEST(InterpCpu, EnterIrqFromFiqKeepsBothRegisterSets) {
  CpuState s = filled(0x11);
  armv4t::enter_irq(s, 0x1000);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.r[8 + i], 800u + i);
    EXPECT_EQ(s.fiq_r8_r12[i], 108u + i);
  }
  // The way back relies on the SPSR that enter_irq stored, which names FIQ mode.
  armv4t::exception_return(s, 0x1004);
  EXPECT_EQ(s.mode, 0x11);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.r[8 + i], 108u + i);
    EXPECT_EQ(s.usr_r8_r12[i], 800u + i);
  }
  EXPECT_EQ(s.r[13], 113u);
}

TEST(InterpCpu, SwitchBanksBetweenModes) {
  CpuState s = filled(0x13);
  // Moves registers from Supervisor's bank to FIQ's: the live r13 goes to slot 3 and slot 1
  // supplies 1013. The live r8-r12 land in the user set, which the non-FIQ modes share.
  armv4t::switch_banks(s, 0x13, 0x11);
  EXPECT_EQ(s.r[13], 1013u);
  EXPECT_EQ(s.r13_bank[3], 113u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.r[8 + i], 900u + i);
    EXPECT_EQ(s.usr_r8_r12[i], 108u + i);
  }
  EXPECT_EQ(armv4t::bank_index(0x17), 4u);
  EXPECT_EQ(armv4t::bank_index(0x1B), 5u);
  // 0x14 is not an ARMv4T mode and falls back to slot 0, the one User and System share.
  EXPECT_EQ(armv4t::bank_index(0x14), 0u);
  EXPECT_EQ(armv4t::bank_index(0x1F), 0u);
}

}  // namespace
