// Reference interpreter: one decoded instruction at a time on the flat test
// bus, checking registers, memory, status and cycle count.
#include <gtest/gtest.h>

#include <random>

#include "armv4t/decoder.h"
#include "armv4t/disasm.h"
#include "armv4t/interpreter.h"
#include "support/cpu_state_equal.h"
#include "support/flat_bus.h"

namespace {

using armv4t::CpuState;
using armv4t::DecodedInsn;
using armv4t::Op;
using armv4t::StepStatus;
using test_support::FlatBus;
using test_support::same_state;

constexpr uint8_t kN = armv4t::kFlagN, kZ = armv4t::kFlagZ, kC = armv4t::kFlagC, kV = armv4t::kFlagV;

struct Result {
  StepStatus status;
  int cycles;
};

class Interp : public ::testing::Test {
 protected:
  CpuState s;
  FlatBus bus;

  void SetUp() override { set_mode(0x1F); }

  void set_mode(uint32_t cpsr) { armv4t::set_cpsr(s, cpsr); }

  Result run(const DecodedInsn& d) {
    s.r[15] = d.pc;
    int cycles = -1;
    const StepStatus st = armv4t::interpret_step(s, bus, d, &cycles);
    return {st, cycles};
  }
  Result arm(uint32_t word, uint32_t pc = 0x08000100) { return run(armv4t::decode_arm(word, pc)); }
  Result thumb(uint16_t half, uint32_t pc = 0x08000100) { return run(armv4t::decode_thumb(half, pc)); }
};

TEST_F(Interp, FailedConditionSkipsEvenSwiAndUndefined) {
  // SWIEQ and an EQ coprocessor word with Z clear.
  for (uint32_t word : {0x0F000012u, 0x0E000000u}) {
    s.flags = 0;
    const Result r = arm(word, 0x08000200);
    EXPECT_EQ(r.status, StepStatus::Continue);
    EXPECT_EQ(r.cycles, 1);
    EXPECT_EQ(s.r[15], 0x08000204u);
  }
  s.flags = kZ;
  Result r = arm(0x0F000012u, 0x08000200);
  EXPECT_EQ(r.status, StepStatus::SoftwareInterrupt);
  EXPECT_EQ(r.cycles, 3);
  EXPECT_EQ(s.r[15], 0x08000200u);
  r = arm(0x0E000000u, 0x08000200);
  EXPECT_EQ(r.status, StepStatus::Undefined);
  EXPECT_EQ(r.cycles, 1);
  EXPECT_EQ(s.r[15], 0x08000200u);
  // A Thumb conditional branch that fails advances by 2.
  s.flags = 0;
  r = thumb(0xD004, 0x08000120);  // beq
  EXPECT_EQ(r.status, StepStatus::Continue);
  EXPECT_EQ(s.r[15], 0x08000122u);
}

TEST_F(Interp, UnexecutableKindsChangeNothing) {
  for (uint16_t kind : {uint16_t{20}, uint16_t{0}, uint16_t{44}, uint16_t{0xFFFF}}) {
    DecodedInsn d;
    d.pc = 0x08000000;
    d.cond = 14;
    d.op = static_cast<Op>(kind);
    s.r[0] = 0x1234;
    s.r[15] = d.pc;
    const CpuState before = s;
    const Result r = run(d);
    EXPECT_EQ(r.status, StepStatus::NotImplemented) << kind;
    EXPECT_EQ(r.cycles, 1);
    EXPECT_TRUE(same_state(before, s)) << kind;
  }
  // Null cycle pointer is allowed.
  s.r[15] = 0x08000000;
  EXPECT_EQ(armv4t::interpret_step(s, bus, armv4t::decode_arm(0xE1A00000, 0x08000000), nullptr),
            StepStatus::Continue);
}

TEST_F(Interp, MovsPcLrIsExceptionReturnInIrqAndBranchInUser) {
  set_mode(0x92);
  s.r[13] = 0x03007FA0;
  s.r[14] = 0x08000123;
  s.r13_bank[0] = 0x03007F00;
  s.r14_bank[0] = 0x0800AAAA;
  s.spsr_bank[2] = 0x6000003F;  // System, Thumb, Z and C
  Result r = arm(0xE1B0F00E);
  EXPECT_EQ(r.status, StepStatus::ExceptionReturn);
  EXPECT_EQ(r.cycles, 3);
  EXPECT_EQ(s.r[15], 0x08000123u);
  EXPECT_EQ(s.mode, 0x1F);
  EXPECT_TRUE(s.thumb);
  EXPECT_EQ(s.flags, kZ | kC | armv4t::kFlagT);
  EXPECT_EQ(s.r[13], 0x03007F00u);
  EXPECT_EQ(s.r[14], 0x0800AAAAu);
  EXPECT_EQ(s.r13_bank[2], 0x03007FA0u);

  set_mode(0x10);
  s.r[14] = 0x80000002;
  r = arm(0xE1B0F00E);
  EXPECT_EQ(r.status, StepStatus::Branched);
  EXPECT_EQ(r.cycles, 3);
  EXPECT_EQ(s.r[15], 0x80000000u);
  EXPECT_EQ(s.flags, kN);
  EXPECT_EQ(s.mode, 0x10);
}

TEST_F(Interp, CompareWithRdFifteen) {
  // cmp r0, r1 with 15 in the Rd field.
  set_mode(0x10);
  s.r[0] = 5;
  s.r[1] = 5;
  Result r = arm(0xE150F001);
  EXPECT_EQ(r.status, StepStatus::Continue);
  EXPECT_EQ(r.cycles, 1);
  EXPECT_EQ(s.flags, kZ | kC);
  EXPECT_EQ(s.r[15], 0x08000104u);
  EXPECT_EQ(s.r[0], 5u);
  // Privileged: like the generated code, the flags are set and then the CPSR
  // comes back from the SPSR.
  set_mode(0x13);
  s.spsr_bank[3] = 0x8000001F;
  r = arm(0xE150F001);
  EXPECT_EQ(r.status, StepStatus::ExceptionReturn);
  EXPECT_EQ(s.mode, 0x1F);
  EXPECT_EQ(s.flags, kN);
  EXPECT_EQ(s.r[15], 0x08000104u);
}

TEST_F(Interp, LdmUserWithPcWritesBackInIrqBank) {
  set_mode(0x92);
  s.r[13] = 0x03000100;
  s.r13_bank[0] = 0x03007F00;
  s.spsr_bank[2] = 0x1F;
  bus.poke32(0x03000100, 0x11111111);
  bus.poke32(0x03000104, 0x08000201);
  const Result r = arm(0xE8FD8001);  // ldmia r13!, {r0, pc}^
  EXPECT_EQ(r.status, StepStatus::ExceptionReturn);
  EXPECT_EQ(s.r[0], 0x11111111u);
  EXPECT_EQ(s.r[15], 0x08000200u);
  EXPECT_EQ(s.mode, 0x1F);
  EXPECT_EQ(s.r13_bank[2], 0x03000108u);
  EXPECT_EQ(s.r[13], 0x03007F00u);
  // 2 + IWRAM N 3 + S 2 + refill 2
  EXPECT_EQ(r.cycles, 9);
}

TEST_F(Interp, ThumbPcRelativeAdds) {
  Result r = thumb(0xA001, 0x08000002);  // add r0, pc, #4
  EXPECT_EQ(s.r[0], 0x08000008u);
  EXPECT_EQ(r.status, StepStatus::Continue);
  EXPECT_EQ(s.r[15], 0x08000004u);
  s.r[0] = 0x10;
  r = thumb(0x4478, 0x08000002);  // add r0, pc
  EXPECT_EQ(s.r[0], 0x08000016u);
}

TEST_F(Interp, MisalignedLoads) {
  bus.poke32(0x03000000, 0x44332211);
  s.r[1] = 0x03000001;
  Result r = arm(0xE5910000);  // ldr r0, [r1]
  EXPECT_EQ(s.r[0], 0x11443322u);
  EXPECT_EQ(r.cycles, 2 + 3);
  arm(0xE1D100B0);  // ldrh r0, [r1]
  EXPECT_EQ(s.r[0], 0x11000022u);
  arm(0xE1D100F0);  // ldrsh r0, [r1]
  EXPECT_EQ(s.r[0], 0x00000022u);
  bus.poke32(0x03000000, 0x44338011);
  arm(0xE1D100F0);
  EXPECT_EQ(s.r[0], 0xFFFFFF80u);
  s.r[1] = 0x03000002;
  arm(0xE1D100F0);
  EXPECT_EQ(s.r[0], 0x00004433u);
  arm(0xE1D100D0);  // ldrsb r0, [r1]
  EXPECT_EQ(s.r[0], 0x00000033u);
  s.r[1] = 0x03000001;
  arm(0xE1D100D0);
  EXPECT_EQ(s.r[0], 0xFFFFFF80u);
}

TEST_F(Interp, SingleTransferWriteBack) {
  bus.poke32(0x03000104, 0xCAFEF00D);
  s.r[1] = 0x03000100;
  arm(0xE5B11004);  // ldr r1, [r1, #4]!
  EXPECT_EQ(s.r[1], 0xCAFEF00Du);
  s.r[1] = 0x03000200;
  Result r = arm(0xE5A11004);  // str r1, [r1, #4]!
  EXPECT_EQ(bus.peek32(0x03000204), 0x03000200u);
  EXPECT_EQ(s.r[1], 0x03000204u);
  EXPECT_EQ(r.cycles, 1 + 3);
  // Post-indexed with a scaled, subtracted register offset: ldr r0, [r1], -r2, lsl #2
  bus.poke32(0x02000010, 0x5A5A5A5A);
  s.r[1] = 0x02000010;
  s.r[2] = 3;
  r = arm(0xE6110102);
  EXPECT_EQ(s.r[0], 0x5A5A5A5Au);
  EXPECT_EQ(s.r[1], 0x02000004u);
  EXPECT_EQ(r.cycles, 2 + 8);
  // str pc stores the instruction's address + 12.
  s.r[1] = 0x03000300;
  arm(0xE581F000, 0x08000400);
  EXPECT_EQ(bus.peek32(0x03000300), 0x0800040Cu);
}

TEST_F(Interp, StoreAndLoadMultipleWithBaseInList) {
  s.r[0] = 0x03000010;
  s.r[1] = 0xAAAA;
  Result r = arm(0xE8A00003);  // stmia r0!, {r0, r1}
  EXPECT_EQ(bus.peek32(0x03000010), 0x03000010u);
  EXPECT_EQ(bus.peek32(0x03000014), 0xAAAAu);
  EXPECT_EQ(s.r[0], 0x03000018u);
  EXPECT_EQ(r.cycles, 1 + 3 + 2);

  s.r[0] = 0x5555;
  s.r[1] = 0x03000020;
  arm(0xE8A10003);  // stmia r1!, {r0, r1}
  EXPECT_EQ(bus.peek32(0x03000020), 0x5555u);
  EXPECT_EQ(bus.peek32(0x03000024), 0x03000028u);
  EXPECT_EQ(s.r[1], 0x03000028u);

  bus.poke32(0x03000030, 0x77);
  bus.poke32(0x03000034, 0x88);
  s.r[0] = 0x03000030;
  r = arm(0xE8B00003);  // ldmia r0!, {r0, r1}
  EXPECT_EQ(s.r[0], 0x77u);
  EXPECT_EQ(s.r[1], 0x88u);
  EXPECT_EQ(r.cycles, 2 + 3 + 2);
}

TEST_F(Interp, BlockAddressingModes) {
  struct Case { uint32_t word; uint32_t first; uint32_t final_base; };
  // Three registers {r2, r3, r4} from base 0x02000100 with write-back.
  const Case cases[] = {
      {0xE8B1001C, 0x02000100, 0x0200010C},  // ldmia r1!
      {0xE9B1001C, 0x02000104, 0x0200010C},  // ldmib r1!
      {0xE831001C, 0x020000F8, 0x020000F4},  // ldmda r1!
      {0xE931001C, 0x020000F4, 0x020000F4},  // ldmdb r1!
  };
  for (uint32_t a = 0x020000F0; a < 0x02000120; a += 4) bus.poke32(a, a);
  for (const Case& c : cases) {
    s.r[1] = 0x02000100;
    const Result r = arm(c.word);
    EXPECT_EQ(s.r[2], c.first) << std::hex << c.word;
    EXPECT_EQ(s.r[3], c.first + 4) << std::hex << c.word;
    EXPECT_EQ(s.r[4], c.first + 8) << std::hex << c.word;
    EXPECT_EQ(s.r[1], c.final_base) << std::hex << c.word;
    EXPECT_EQ(r.cycles, 2 + 8 + 6 + 6);  // EWRAM word: N 8, S 6
  }
}

TEST_F(Interp, EmptyListMovesBaseBySixtyFour) {
  bus.poke32(0x03000100, 0x08000010);
  bus.poke32(0x03000104, 0x08000020);
  s.r[0] = 0x03000100;
  Result r = arm(0xE8B00000);  // ldmia r0!, {}
  EXPECT_EQ(r.status, StepStatus::Branched);
  EXPECT_EQ(s.r[15], 0x08000010u);
  EXPECT_EQ(s.r[0], 0x03000140u);
  EXPECT_EQ(r.cycles, 2 + 3 + 2);
  s.r[0] = 0x03000100;
  arm(0xE9B00000);  // ldmib r0!, {}
  EXPECT_EQ(s.r[15], 0x08000020u);
  // stmdb r0!, {} stores pc + 12 at base - 64.
  s.r[0] = 0x03000200;
  r = arm(0xE9200000, 0x08000300);
  EXPECT_EQ(bus.peek32(0x030001C0), 0x0800030Cu);
  EXPECT_EQ(s.r[0], 0x030001C0u);
  EXPECT_EQ(r.status, StepStatus::Continue);
}

TEST_F(Interp, LdmUserBankInSupervisor) {
  set_mode(0x13);
  s.spsr_bank[3] = 0x10;
  s.r[13] = 0x03007FE0;
  s.r[14] = 0x0800DEAD;
  bus.poke32(0x03000000, 0x1111);
  bus.poke32(0x03000004, 0x08000404);
  s.r[0] = 0x03000000;
  Result r = arm(0xE8D08002);  // ldmia r0, {r1, pc}^
  EXPECT_EQ(r.status, StepStatus::ExceptionReturn);
  EXPECT_EQ(s.mode, 0x10);
  EXPECT_EQ(s.r[1], 0x1111u);
  EXPECT_EQ(s.r[15], 0x08000404u);

  set_mode(0x13);
  s.r[13] = 0x03007FE0;
  s.r[14] = 0x0800DEAD;
  r = arm(0xE8D06000);  // ldmia r0, {r13, r14}^
  EXPECT_EQ(r.status, StepStatus::Continue);
  EXPECT_EQ(s.r13_bank[0], 0x1111u);
  EXPECT_EQ(s.r14_bank[0], 0x08000404u);
  EXPECT_EQ(s.r[13], 0x03007FE0u);
  EXPECT_EQ(s.r[14], 0x0800DEADu);
  // stmia r0, {r13}^ reads the user r13.
  s.r[0] = 0x03000010;
  arm(0xE8C02000);
  EXPECT_EQ(bus.peek32(0x03000010), 0x1111u);
}

TEST_F(Interp, UserBankTransfersInFiqMode) {
  set_mode(0x11);
  for (int i = 8; i <= 14; ++i) s.r[i] = 0xF00 + i;
  for (int i = 0; i < 5; ++i) s.usr_r8_r12[i] = 0x800 + i;
  s.r13_bank[0] = 0x013;
  s.r14_bank[0] = 0x014;
  s.r[0] = 0x03000040;
  arm(0xE8C07F00);  // stmia r0, {r8-r14}^
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(bus.peek32(0x03000040 + 4 * i), 0x800u + i);
  EXPECT_EQ(bus.peek32(0x03000054), 0x013u);
  EXPECT_EQ(bus.peek32(0x03000058), 0x014u);
  for (uint32_t i = 0; i < 7; ++i) bus.poke32(0x03000040 + 4 * i, 0x500 + i);
  arm(0xE8D07F00);  // ldmia r0, {r8-r14}^
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.usr_r8_r12[i], 0x500u + i);
  EXPECT_EQ(s.r13_bank[0], 0x505u);
  EXPECT_EQ(s.r14_bank[0], 0x506u);
  for (int i = 8; i <= 14; ++i) EXPECT_EQ(s.r[i], 0xF00u + i);  // FIQ's own registers untouched
}

TEST_F(Interp, MsrModeSwitchAndUserRestriction) {
  set_mode(0x13);
  s.r[13] = 0xA13;
  s.r[14] = 0xA14;
  s.r13_bank[2] = 0xB13;
  s.r14_bank[2] = 0xB14;
  s.r[0] = 0x12;
  Result r = arm(0xE121F000);  // msr cpsr_c, r0
  EXPECT_EQ(r.status, StepStatus::Continue);
  EXPECT_EQ(r.cycles, 1);
  EXPECT_EQ(s.mode, 0x12);
  EXPECT_EQ(s.r[13], 0xB13u);
  EXPECT_EQ(s.r[14], 0xB14u);
  EXPECT_EQ(s.r13_bank[3], 0xA13u);
  EXPECT_EQ(s.r14_bank[3], 0xA14u);

  set_mode(0x10);
  s.r[13] = 0xC13;
  arm(0xE121F000);
  EXPECT_EQ(s.mode, 0x10);
  EXPECT_EQ(s.r[13], 0xC13u);
  // The flags field still reaches user mode: msr cpsr_f, #0xF0000000.
  arm(0xE328F20F);
  EXPECT_EQ(s.flags, kN | kZ | kC | kV);
  EXPECT_EQ(s.mode, 0x10);
  // mrs r2, cpsr
  arm(0xE10F2000);
  EXPECT_EQ(s.r[2], 0xF0000010u);
  // msr spsr_fc, r0 in user mode writes the real slot 0; mrs r3, spsr reads it.
  s.r[0] = 0x8000001F;
  arm(0xE169F000);
  EXPECT_EQ(s.spsr_bank[0], 0x8000001Fu);
  arm(0xE14F3000);
  EXPECT_EQ(s.r[3], 0x8000001Fu);
}

TEST_F(Interp, BranchesAndExchange) {
  s.r[0] = 0x08000101;
  Result r = arm(0xE12FFF10);  // bx r0
  EXPECT_EQ(r.status, StepStatus::Branched);
  EXPECT_EQ(r.cycles, 3);
  EXPECT_TRUE(s.thumb);
  EXPECT_TRUE(s.flags & armv4t::kFlagT);
  EXPECT_EQ(s.r[15], 0x08000100u);

  // Thumb BL pair at 0x08000000.
  r = thumb(0xF000, 0x08000000);
  EXPECT_EQ(r.status, StepStatus::Continue);
  EXPECT_EQ(r.cycles, 1);
  EXPECT_EQ(s.r[14], 0x08000004u);
  EXPECT_EQ(s.r[15], 0x08000002u);
  r = thumb(0xF800, 0x08000002);
  EXPECT_EQ(r.status, StepStatus::Branched);
  EXPECT_EQ(r.cycles, 3);
  EXPECT_EQ(s.r[14], 0x08000005u);
  EXPECT_EQ(s.r[15], 0x08000004u);

  // bx pc from Thumb (at 0x08000010) goes to ARM at pc + 4.
  r = thumb(0x4778, 0x08000010);
  EXPECT_FALSE(s.thumb);
  EXPECT_EQ(s.r[15], 0x08000014u);

  // ARM bl: r14 = pc + 4.
  s.thumb = false;
  s.flags = 0;
  r = arm(0xEB000000, 0x08000000);
  EXPECT_EQ(s.r[14], 0x08000004u);
  EXPECT_EQ(s.r[15], 0x08000008u);
  EXPECT_EQ(r.cycles, 3);
}

TEST_F(Interp, MultiplyCycles) {
  struct Case { uint32_t v; bool is_signed; uint32_t base; uint32_t expected; };
  const Case cases[] = {
      {0x000000FF, true, 0, 1},  {0x00000100, false, 0, 2}, {0xFFFF8000, true, 0, 2},
      {0x80000000, true, 0, 4},  {0xFFFFFF00, true, 0, 1},  {0xFFFFFF00, false, 0, 4},
      {0x00FFFFFF, false, 0, 3}, {0x01000000, false, 0, 4}, {0xFF000000, true, 2, 5},
      {0xFEFFFFFF, true, 1, 5},  {0, false, 1, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(armv4t::multiply_cycles(c.v, c.is_signed, c.base), c.expected) << std::hex << c.v;

  s.r[2] = 7;
  s.r[3] = 0xFFFFFF00;
  Result r = arm(0xE0810392);  // umull r0, r1, r2, r3
  EXPECT_EQ(r.cycles, 6);
  EXPECT_EQ(s.r[0], 0xFFFFF900u);
  EXPECT_EQ(s.r[1], 6u);
  r = arm(0xE0C10392);  // smull r0, r1, r2, r3
  EXPECT_EQ(r.cycles, 3);
  EXPECT_EQ(s.r[0], 0xFFFFF900u);
  EXPECT_EQ(s.r[1], 0xFFFFFFFFu);

  // Thumb mul r0, r1 (0x4348): the multiplier for the timing is r0.
  s.r[0] = 0x12345;
  s.r[1] = 3;
  r = thumb(0x4348);
  EXPECT_EQ(s.r[0], 0x369CFu);
  EXPECT_EQ(r.cycles, 1 + 3);
}

TEST_F(Interp, CycleRulesOfTheCommonKinds) {
  struct Case { uint32_t word; int cycles; };
  s.r[1] = 0x08000000;
  s.r[2] = 0x02000000;
  s.r[3] = 4;
  const Case cases[] = {
      {0xE1A00000, 1},       // mov r0, r0
      {0xE1A00312, 1 + 1},   // mov r0, r2, lsl r3
      {0xE5910000, 2 + 9},   // ldr r0, [r1]       ROM word N
      {0xE1D100B0, 2 + 6},   // ldrh r0, [r1]      ROM half N
      {0xE5C20000, 1 + 5},   // strb r0, [r2]      EWRAM byte N
      {0xE1A0F002, 1 + 2},   // mov pc, r2
      {0xE1A0F312, 1 + 1 + 2},  // mov pc, r2, lsl r3
      {0xE592F000, 2 + 8 + 2},  // ldr pc, [r2]
      {0xE1020093, 3},       // swp r0, r3, [r2]
      {0xE0200391, 1 + 1 + 1},  // mla r0, r1, r3, r0 (r3 = 4 -> 1 byte)
      {0xEF000000, 3},       // swi
  };
  for (const Case& c : cases) {
    const Result r = arm(c.word);
    EXPECT_EQ(r.cycles, c.cycles) << armv4t::disassemble(armv4t::decode_arm(c.word, 0x08000100));
    s.r[2] = 0x02000000;
    s.r[3] = 4;
  }
}

TEST_F(Interp, ShifterOperandAgreesWithWideReference) {
  // mov r0, r1, <kind> r2 with every kind and amounts across the boundaries,
  // and the immediate forms including LSR/ASR #32 and RRX.
  std::mt19937 rng(7);
  auto reference = [](int kind, uint32_t v, uint32_t a, bool c, uint32_t* carry) -> uint32_t {
    if (a == 0) { *carry = c; return v; }
    switch (kind) {
      case 0: { const uint64_t w = a >= 64 ? 0 : uint64_t{v} << a; *carry = a > 64 ? 0 : static_cast<uint32_t>((uint64_t{v} << (a - 1)) >> 31) & 1; return static_cast<uint32_t>(w); }
      case 1: { const uint64_t w = a >= 64 ? 0 : (uint64_t{v} << 32) >> a; *carry = static_cast<uint32_t>(w >> 31) & 1; if (a > 64) *carry = 0; if (a == 64) *carry = 0; return static_cast<uint32_t>(w >> 32); }
      case 2: { const int64_t w = (int64_t{static_cast<int32_t>(v)} * 4294967296LL) >> (a > 63 ? 63 : a); *carry = static_cast<uint32_t>(static_cast<uint64_t>(w) >> 31) & 1; return static_cast<uint32_t>(static_cast<uint64_t>(w) >> 32); }
      default: { const uint64_t w = (uint64_t{v} << 32) | v; const uint32_t r = static_cast<uint32_t>(w >> (a % 32)); *carry = r >> 31; return r; }
    }
  };
  const uint32_t amounts[] = {0, 1, 31, 32, 33, 255, 256, 0x120};
  for (int i = 0; i < 20000; ++i) {
    const int kind = i & 3;
    const uint32_t v = i < 64 ? (i & 1 ? 0x80000001u : 0x7FFFFFFEu) : rng();
    const uint32_t a = i < 256 ? amounts[(i >> 2) % 8] : rng() & 0x1FF;
    const bool c = (i >> 3) & 1;
    s.flags = c ? kC : 0;
    s.r[1] = v;
    s.r[2] = a;
    // movs r0, r1, <kind> r2
    const uint32_t word = 0xE1B00211u | (static_cast<uint32_t>(kind) << 5);
    const DecodedInsn d = armv4t::decode_arm(word, 0x08000000);
    uint32_t want_carry;
    const uint32_t want = reference(kind, v, a & 0xFF, c, &want_carry);
    const uint64_t got = armv4t::shifter_operand(s, d);
    ASSERT_EQ(static_cast<uint32_t>(got), want) << kind << " " << std::hex << v << " " << a;
    ASSERT_EQ(static_cast<uint32_t>(got >> 32), want_carry) << kind << " " << std::hex << v << " " << a;
  }
  // Immediate forms: lsr #32, asr #32 (encoded 0), rrx, ror #1.
  struct Imm { uint32_t word; uint32_t v; bool c; uint32_t result; uint32_t carry; };
  const Imm imms[] = {
      {0xE1B00021, 0x80000000, false, 0, 1},           // lsr #32
      {0xE1B00041, 0x80000000, false, 0xFFFFFFFF, 1},  // asr #32
      {0xE1B00061, 0x00000003, true, 0x80000001, 1},   // rrx
      {0xE1B000E1, 0x00000003, false, 0x80000001, 1},  // ror #1
      {0xE1B00001, 0x12345678, true, 0x12345678, 1},   // lsl #0 keeps C
      {0xE3B004FF, 0, false, 0xFF000000, 1},           // mov #0xFF000000: carry from bit 31
      {0xE3B000FF, 0, true, 0xFF, 1},                  // unrotated immediate keeps C
  };
  for (const Imm& m : imms) {
    s.flags = m.c ? kC : 0;
    s.r[1] = m.v;
    const uint64_t got = armv4t::shifter_operand(s, armv4t::decode_arm(m.word, 0x08000000));
    EXPECT_EQ(static_cast<uint32_t>(got), m.result) << std::hex << m.word;
    EXPECT_EQ(static_cast<uint32_t>(got >> 32), m.carry) << std::hex << m.word;
  }
}

TEST_F(Interp, DataProcessingAgreesWithWideReference) {
  // adds/adcs/subs/sbcs/rsbs/rscs r0, r1, r2 against 64-bit arithmetic.
  struct Kind { uint32_t word; int sign_b; int sign_a; bool use_carry; };
  const Kind kinds[] = {
      {0xE0910002, 1, 1, false},   // adds
      {0xE0B10002, 1, 1, true},    // adcs
      {0xE0510002, -1, 1, false},  // subs
      {0xE0D10002, -1, 1, true},   // sbcs
      {0xE0710002, 1, -1, false},  // rsbs
      {0xE0F10002, 1, -1, true},   // rscs
  };
  std::mt19937_64 rng(3);
  const uint32_t edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (int i = 0; i < 1'000'000; ++i) {
    const Kind& k = kinds[i % 6];
    uint32_t a, b;
    if (i < 300) {
      a = edges[(i / 6) % 5];
      b = edges[(i / 30) % 5];
    } else {
      const uint64_t x = rng();
      a = static_cast<uint32_t>(x);
      b = static_cast<uint32_t>(x >> 32);
    }
    const bool cin = (i / 150) & 1;
    s.flags = cin ? kC : 0;
    s.r[1] = a;
    s.r[2] = b;
    // Unsigned and signed values of a op b, with the carry term.
    const int64_t borrow = k.use_carry ? (cin ? 0 : 1) : 0;
    const int64_t add_c = k.use_carry ? (cin ? 1 : 0) : 0;
    int64_t uw, sw;
    const int64_t ua = a, ub = b, sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
    if (k.sign_a > 0 && k.sign_b > 0) { uw = ua + ub + add_c; sw = sa + sb + add_c; }
    else if (k.sign_b < 0) { uw = ua - ub - borrow; sw = sa - sb - borrow; }
    else { uw = ub - ua - borrow; sw = sb - sa - borrow; }
    const uint32_t result = static_cast<uint32_t>(uw);
    const bool carry = k.sign_a > 0 && k.sign_b > 0 ? uw > 0xFFFFFFFFLL : uw >= 0;
    const bool overflow = sw < INT32_MIN || sw > INT32_MAX;
    uint8_t want = 0;
    if (result >> 31) want |= kN;
    if (result == 0) want |= kZ;
    if (carry) want |= kC;
    if (overflow) want |= kV;
    arm(k.word);
    ASSERT_EQ(s.r[0], result) << i;
    ASSERT_EQ(s.flags, want) << std::hex << k.word << " a=" << a << " b=" << b << " c=" << cin;
  }
}

}  // namespace
