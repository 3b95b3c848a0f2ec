// Flag routines, register-specified shifts, PSR transfers, user-bank access,
// exception return and the bank swap on g_cpu.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "runtime/cpu_state.h"

namespace {

// Runs the CPU-state routines and compares what they leave in g_cpu with hand-worked values or
// with reference models built on 64-bit arithmetic. A typical test loads a known state through
// reset_cpu or fill_banks, calls one routine, then checks the whole CPSR, or its flags and low
// bits apart, and the registers that should or should not have moved. The flag and shift
// references return the expected result beside the expected flags, so edge values and seeded
// random operands go through the same check. The IRQ and return depth counters lie outside g_cpu,
// so the tests that depend on them set them explicitly.
constexpr uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

// Clears the banked registers and SPSRs along with the live ones, so nothing from an earlier test
// survives; the mode in the low five bits of cpsr decides which bank the routines then use.
void reset_cpu(uint32_t cpsr) {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.cpsr = cpsr;
}

// ---- independent references, all in 64-bit arithmetic ----

struct Flags {
  bool n, z, c, v;
};

Flags ref_add(uint32_t a, uint32_t b, uint32_t cin, uint32_t* result) {
  // Widening before the addition keeps the carry as bit 32: 0xFFFFFFFF + 0 + 1 gives 0x100000000,
  // so the result is 0 with Z and C set.
  const uint64_t u = uint64_t{a} + b + cin;
  // The same operands read as signed; V is set when this exact sum does not fit in 32 bits, as
  // with 0x80000000 + 0x80000000, which is -2^32.
  const int64_t s = int64_t{static_cast<int32_t>(a)} + static_cast<int32_t>(b) + cin;
  *result = static_cast<uint32_t>(u);
  return {(*result >> 31) != 0, *result == 0, u > 0xFFFFFFFFull, s < INT32_MIN || s > INT32_MAX};
}

// a - b - (1 - cin): no borrow means C = 1.
Flags ref_sub(uint32_t a, uint32_t b, uint32_t cin, uint32_t* result) {
  // A negative difference means a borrow, so C is u >= 0. For 0 - 0 with cin 0, u is -1: the
  // result is 0xFFFFFFFF, N is set and C is clear.
  const int64_t u = int64_t{a} - int64_t{b} - (1 - int64_t{cin});
  const int64_t s = int64_t{static_cast<int32_t>(a)} - static_cast<int32_t>(b) - (1 - int64_t{cin});
  *result = static_cast<uint32_t>(u);
  return {(*result >> 31) != 0, *result == 0, u >= 0, s < INT32_MIN || s > INT32_MAX};
}

Flags flags_of(uint32_t cpsr) { return {(cpsr & kN) != 0, (cpsr & kZ) != 0, (cpsr & kC) != 0, (cpsr & kV) != 0}; }

bool same(Flags x, Flags y) { return x.n == y.n && x.z == y.z && x.c == y.c && x.v == y.v; }

// Shifts through a 64-bit window: the result is one half, the carry the bit next to it.
uint32_t ref_shift(int kind, uint32_t v, uint32_t amount, bool* carry, bool carry_in) {
  // A zero amount hands back the incoming carry and must return before the switch, where LSL
  // shifts by amount - 1.
  if (amount == 0) {
    *carry = carry_in;
    return v;
  }
  switch (kind) {
    case 0: {  // LSL: value in the low half, shifted towards the high half
      // Shifting a 64-bit value by 64 or more is undefined in C++, so these amounts are answered
      // directly; every bit, the carry included, is long gone by then.
      if (amount >= 64) { *carry = false; return 0; }
      // The carry is bit 31 after one step less. For v = 1 and amount 32, the shift by 31 puts the
      // bit at 31, so carry is 1 while the low half of w is 0.
      const uint64_t w = uint64_t{v} << amount;
      *carry = ((uint64_t{v} << (amount - 1)) >> 31) & 1;
      return static_cast<uint32_t>(w);
    }
    case 1: {  // LSR: value in the high half
      if (amount >= 64) { *carry = false; return 0; }
      // The last bit shifted out lands in bit 31, just below the result half: 0x80000000 by 32
      // leaves 0 above and a carry of 1.
      const uint64_t w = (uint64_t{v} << 32) >> amount;
      *carry = (w >> 31) & 1;
      return static_cast<uint32_t>(w >> 32);
    }
    case 2: {  // ASR
      // Multiplying by 2^32 places the signed value in the high half without left-shifting a
      // negative number. Capping at 63 gives what larger amounts must give: result and carry
      // filled with copies of the sign bit.
      const int64_t w = (int64_t{static_cast<int32_t>(v)} * 4294967296LL) >> (amount > 63 ? 63 : amount);
      *carry = (static_cast<uint64_t>(w) >> 31) & 1;
      return static_cast<uint32_t>(static_cast<uint64_t>(w) >> 32);
    }
    default: {  // ROR over a doubled copy
      const uint64_t w = (uint64_t{v} << 32) | v;
      // A nonzero multiple of 32 rotates by 0 and returns v itself, yet the carry still comes from
      // bit 31: 0x80000001 by 32 is unchanged with carry 1.
      const uint32_t r = static_cast<uint32_t>(w >> (amount % 32));
      *carry = (r >> 31) != 0;
      return r;
    }
  }
}

using ShiftFn = uint32_t (*)(uint32_t, uint32_t, uint32_t);
// Indexed by the same kind number that ref_shift switches on, so the order here, in the names
// below and in that switch must stay the same.
const ShiftFn kShifts[4] = {shift_lsl, shift_lsr, shift_asr, shift_ror};
const char* const kShiftNames[4] = {"lsl", "lsr", "asr", "ror"};

TEST(CpuStateFlags, ConditionCodesFollowTheTable) {
  struct Case { uint32_t cond; uint32_t flags; int expected; };
  const Case cases[] = {
      {0, kZ, 1}, {0, 0, 0}, {1, kZ, 0}, {1, 0, 1}, {2, kC, 1}, {3, kC, 0}, {4, kN, 1}, {5, kN, 0},
      {6, kV, 1}, {7, kV, 0}, {8, kC, 1}, {8, kC | kZ, 0}, {9, kC, 0}, {9, kZ | kC, 1},
      {10, kN | kV, 1}, {10, kN, 0}, {11, kN, 1}, {11, kN | kV, 0}, {12, 0, 1}, {12, kZ, 0},
      {12, kN, 0}, {13, kZ, 1}, {13, kV, 1}, {13, 0, 0},
      // Only the low four bits count.
      {0x10, kZ, 1}, {0xFFFFFFF1, kZ, 0},
  };
  for (const Case& c : cases) {
    reset_cpu(c.flags | 0x1F);
    EXPECT_EQ(arm_cond_passes(c.cond), c.expected) << "cond " << c.cond << " flags " << std::hex << c.flags;
  }
  // Condition 14 passes and 15 fails under all sixteen flag combinations; the last check adds high
  // bits to 15 to show they are ignored.
  for (uint32_t f = 0; f < 16; ++f) {
    reset_cpu(f << 28);
    EXPECT_EQ(arm_cond_passes(14), 1);
    EXPECT_EQ(arm_cond_passes(15), 0);
    EXPECT_EQ(arm_cond_passes(0xE0000000u | 15u), 0);
  }
}

TEST(CpuStateFlags, EdgeCasesOfTheSetters) {
  reset_cpu(0x1F);
  // The setters take the finished result as their last argument. Equal operands cause no borrow,
  // so C is set along with Z.
  arm_set_nzcv_sub(5, 5, 0);
  EXPECT_EQ(g_cpu.cpsr, kZ | kC | 0x1F);
  reset_cpu(0x1F);
  arm_set_nzcv_add(0x80000000u, 0x80000000u, 0);
  EXPECT_EQ(g_cpu.cpsr, kZ | kC | kV | 0x1F);
  reset_cpu(0x1F | kC);
  // The carry-in is the third argument, not the CPSR: C is set beforehand while 0 is passed, so
  // the subtraction borrows and C must end up clear.
  arm_set_nzcv_sbc(0, 0, 0, 0xFFFFFFFFu);
  EXPECT_EQ(g_cpu.cpsr & 0xF0000000u, kN);
  reset_cpu(0x1F);
  arm_set_nzcv_adc(0xFFFFFFFFu, 0, 1, 0);
  EXPECT_EQ(g_cpu.cpsr, kZ | kC | 0x1F);
  // C and V survive arm_set_nz; V survives the logic setter; low bits always do.
  reset_cpu(kC | kV | 0xFF);
  arm_set_nz(0);
  EXPECT_EQ(g_cpu.cpsr, kZ | kC | kV | 0xFF);
  arm_set_nzc_logic(0x80000000u, 0);
  EXPECT_EQ(g_cpu.cpsr, kN | kV | 0xFF);
  // Any nonzero carry counts as 1; the 7 must set C alone and not spill into neighbouring bits.
  arm_set_nzc_logic(1, 7);
  EXPECT_EQ(g_cpu.cpsr, kC | kV | 0xFF);
  EXPECT_EQ(cpsr_c(), 1u);
}

// A run's CPSR where it has written only some flags: those from its locals,
// the rest as the CPSR it loaded holds them.
TEST(CpuStateFlags, PartRunPsrTakesUnwrittenFlagsFromTheLoadedCpsr) {
  const uint32_t psrs[] = {0x0000003Fu, 0xF000001Fu, 0x50000010u, 0xA00000FFu};
  for (uint32_t psr : psrs)
    for (uint32_t written = 0; written < 16; ++written)
      for (uint32_t bits = 0; bits < 16; ++bits) {
        // Each bit of written selects one flag, with 8 for N, 4 for Z, 2 for C and 1 for V, moved
        // up to the top four bits.
        const uint32_t mask = written << 28;
        // The locals in the run's form: N as bit 31, Z set when zero, C and V as 0 or 1.
        const uint32_t n = (bits & 8u) ? 0x80000000u : 0u, z = (bits & 4u) ? 0u : 5u, c = (bits >> 1) & 1u,
                       v = bits & 1u;
        // With psr 0x50000010, written 8 and bits 8, the mask is 0x80000000: N comes from the
        // locals, Z and V stay from psr, giving 0xD0000010.
        const uint32_t want = (psr & ~mask) | ((bits << 28) & mask);
        EXPECT_EQ(arm_run_psr_part(psr, mask, n, z, c, v), want) << std::hex << psr << " " << mask << " " << bits;
      }
  EXPECT_EQ(arm_run_psr_part(0x1Fu, CPSR_FLAGS_MASK, 0x80000000u, 0u, 1u, 1u), arm_run_psr(0x1Fu, 0x80000000u, 0u, 1u, 1u));
}

// Boundaries first, then a random sample of a million operand pairs.
TEST(CpuStateFlags, ArithmeticSettersAgreeWithWideReference) {
  const uint32_t edges[] = {0, 1, 2, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  std::mt19937_64 rng(12345);
  // Returns the name of the first setter that disagrees, or null when all four match, so the
  // caller can assert with the operands in the message. low_bits must stay below bit 28, since the
  // flags are compared separately.
  auto check = [](uint32_t a, uint32_t b, uint32_t cin, const uint32_t low_bits) {
    uint32_t r;
    Flags want;

    reset_cpu(low_bits);
    want = ref_add(a, b, 0, &r);
    arm_set_nzcv_add(a, b, a + b);
    if (!same(flags_of(g_cpu.cpsr), want) || (g_cpu.cpsr & 0x0FFFFFFFu) != low_bits) return "add";

    reset_cpu(low_bits);
    want = ref_add(a, b, cin, &r);
    arm_set_nzcv_adc(a, b, cin, r);
    if (!same(flags_of(g_cpu.cpsr), want) || (g_cpu.cpsr & 0x0FFFFFFFu) != low_bits) return "adc";

    reset_cpu(low_bits);
    // A carry-in of 1 means no borrow, which turns the reference into the plain a - b that
    // arm_set_nzcv_sub describes.
    want = ref_sub(a, b, 1, &r);
    arm_set_nzcv_sub(a, b, a - b);
    if (!same(flags_of(g_cpu.cpsr), want) || (g_cpu.cpsr & 0x0FFFFFFFu) != low_bits) return "sub";

    reset_cpu(low_bits);
    want = ref_sub(a, b, cin, &r);
    arm_set_nzcv_sbc(a, b, cin, r);
    if (!same(flags_of(g_cpu.cpsr), want) || (g_cpu.cpsr & 0x0FFFFFFFu) != low_bits) return "sbc";
    // The cast gives this return the same type as the string returns; a bare nullptr would break
    // the lambda's return type deduction.
    return static_cast<const char*>(nullptr);
  };
  for (uint32_t a : edges)
    for (uint32_t b : edges)
      for (uint32_t cin = 0; cin < 2; ++cin) {
        // A mixed pattern in the low 28 bits exposes a setter that clears or sets any of those it
        // tests.
        const char* bad = check(a, b, cin, 0x0ABCDE1Fu);
        ASSERT_EQ(bad, nullptr) << bad << " a=" << std::hex << a << " b=" << b << " cin=" << cin;
      }
  for (int i = 0; i < 1'000'000; ++i) {
    const uint64_t x = rng();
    const uint32_t a = static_cast<uint32_t>(x), b = static_cast<uint32_t>(x >> 32);
    const uint32_t cin = static_cast<uint32_t>(rng() & 1);
    const char* bad = check(a, b, cin, 0x13u);
    ASSERT_EQ(bad, nullptr) << bad << " a=" << std::hex << a << " b=" << b << " cin=" << cin;
  }
}

TEST(CpuStateShifts, EdgeCases) {
  struct Case { int kind; uint32_t value, amount, result; bool carry; };
  const Case cases[] = {
      {0, 1, 32, 0, true},
      {1, 0x80000000u, 32, 0, true},
      {2, 0x80000000u, 40, 0xFFFFFFFFu, true},
      {3, 0x80000001u, 32, 0x80000001u, true},
  };
  for (const Case& c : cases) {
    reset_cpu(0x1F);
    EXPECT_EQ(kShifts[c.kind](c.value, c.amount, 1), c.result) << kShiftNames[c.kind];
    EXPECT_EQ((g_cpu.cpsr & kC) != 0, c.carry) << kShiftNames[c.kind];
    EXPECT_EQ(g_cpu.cpsr & ~kC, 0x1Fu);
  }
  for (int kind = 0; kind < 4; ++kind) {
    for (uint32_t c : {0u, kC}) {
      reset_cpu(0x1F | c);
      EXPECT_EQ(kShifts[kind](0x87654321u, 0, 1), 0x87654321u) << kShiftNames[kind];
      EXPECT_EQ(g_cpu.cpsr, 0x1F | c) << kShiftNames[kind];
    }
    // Without set_carry nothing in the CPSR moves.
    reset_cpu(0x1F);
    // Shifting all ones by 1 pushes out a 1 for every kind, so a carry written despite set_carry
    // being 0 would show.
    kShifts[kind](0xFFFFFFFFu, 1, 0);
    EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  }
}

TEST(CpuStateShifts, AgreeWithWideReference) {
  // Amounts cluster around 32 and 64, where the results change character, and end at 255, the
  // largest value a register's low byte can hold.
  const uint32_t amounts[] = {0, 1, 2, 15, 31, 32, 33, 63, 64, 65, 128, 255};
  const uint32_t values[] = {0, 1, 0x80000000u, 0x80000001u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x12345678u, 0xF0F0F0F0u};
  auto check = [](int kind, uint32_t v, uint32_t a, bool cin) {
    reset_cpu(0x1F | (cin ? kC : 0));
    bool want_carry;
    const uint32_t want = ref_shift(kind, v, a, &want_carry, cin);
    const uint32_t got = kShifts[kind](v, a, 1);
    return got == want && ((g_cpu.cpsr & kC) != 0) == want_carry && (g_cpu.cpsr & ~kC) == 0x1Fu;
  };
  for (int kind = 0; kind < 4; ++kind)
    for (uint32_t v : values)
      for (uint32_t a : amounts)
        for (bool cin : {false, true})
          ASSERT_TRUE(check(kind, v, a, cin)) << kShiftNames[kind] << " v=" << std::hex << v << " a=" << std::dec << a;
  std::mt19937_64 rng(99);
  for (int i = 0; i < 1'000'000; ++i) {
    const uint64_t x = rng();
    // Kind, amount, carry-in and value use separate bits of one draw: 0-1, 2-9, 10 and 32-63.
    const int kind = static_cast<int>(x & 3);
    const uint32_t a = static_cast<uint32_t>((x >> 2) & 0xFF);
    const uint32_t v = static_cast<uint32_t>(x >> 32);
    const bool cin = (x >> 10) & 1;
    ASSERT_TRUE(check(kind, v, a, cin)) << kShiftNames[kind] << " v=" << std::hex << v << " a=" << std::dec << a;
  }
}

TEST(CpuStateBanks, BankIndexTable) {
  // Running to 0x3F meets each five-bit mode twice, so bit 5 must be ignored: 0x32 gives bank 2
  // just as 0x12 does. User, system and undefined modes share bank 0.
  for (uint32_t mode = 0; mode < 0x40; ++mode) {
    uint32_t want = 0;
    switch (mode & 0x1F) {
      case 0x11: want = 1; break;
      case 0x12: want = 2; break;
      case 0x13: want = 3; break;
      case 0x17: want = 4; break;
      case 0x1B: want = 5; break;
      default: break;
    }
    EXPECT_EQ(runtime_bank_index(mode), want) << std::hex << mode;
  }
}

// Live registers 100+n, bank slots 1000*slot+n, so every move shows.
void fill_banks(uint32_t cpsr) {
  reset_cpu(cpsr);
  for (uint32_t i = 0; i < 16; ++i) g_cpu.R[i] = 100 + i;
  for (uint32_t b = 0; b < 6; ++b) {
    g_cpu.r13_bank[b] = 1000 * b + 13;
    g_cpu.r14_bank[b] = 1000 * b + 14;
    g_cpu.spsr_bank[b] = 0x10u + b;
  }
  for (uint32_t i = 0; i < 5; ++i) {
    g_cpu.usr_r8_r12[i] = 800 + i;
    g_cpu.fiq_r8_r12[i] = 900 + i;
  }
}

TEST(CpuStatePsr, MsrInUserModeOnlyChangesFlags) {
  fill_banks(0x10);
  // Mask bit 0 selects the control byte and bit 3 the flags byte. Even with all four fields
  // selected, user mode keeps its low byte at 0x10.
  runtime_msr_cpsr(0xF00000DFu, 0xF);
  EXPECT_EQ(g_cpu.cpsr, 0xF0000010u);
  EXPECT_EQ(g_cpu.R[13], 113u);
  // Without the flags field nothing changes at all.
  runtime_msr_cpsr(0x000000DFu, 0x1);
  EXPECT_EQ(g_cpu.cpsr, 0xF0000010u);
}

TEST(CpuStatePsr, MsrModeChangesSwapBanks) {
  // IRQ -> SVC: R13/R14 swap, R8..R12 stay.
  fill_banks(0x92);
  runtime_msr_cpsr(0x93, 0x1);
  EXPECT_EQ(g_cpu.cpsr, 0x93u);
  EXPECT_EQ(g_cpu.r13_bank[2], 113u);
  EXPECT_EQ(g_cpu.r14_bank[2], 114u);
  EXPECT_EQ(g_cpu.R[13], 3013u);
  EXPECT_EQ(g_cpu.R[14], 3014u);
  for (int i = 8; i <= 12; ++i) EXPECT_EQ(g_cpu.R[i], 100u + i);

  // SVC -> FIQ: R8..R12 swap too.
  fill_banks(0x13);
  runtime_msr_cpsr(0x11, 0x1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g_cpu.usr_r8_r12[i], 108u + i);
    EXPECT_EQ(g_cpu.R[8 + i], 900u + i);
  }
  EXPECT_EQ(g_cpu.R[13], 1013u);
  EXPECT_EQ(g_cpu.r13_bank[3], 113u);

  // System -> user: same bank, nothing moves.
  fill_banks(0x1F);
  runtime_msr_cpsr(0x10, 0x1);
  EXPECT_EQ(g_cpu.cpsr, 0x10u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g_cpu.R[i], 100u + i);
  // While user or system mode is live, R13 is in R[13] and slot 0 keeps its old value; the slot is
  // only filled when the bank is left.
  EXPECT_EQ(g_cpu.r13_bank[0], 13u);
  EXPECT_EQ(g_cpu.usr_r8_r12[0], 800u);

  // Without the control byte the mode cannot change.
  fill_banks(0x13);
  runtime_msr_cpsr(0x20000012u, 0x8);
  EXPECT_EQ(g_cpu.cpsr, 0x20000013u);
  EXPECT_EQ(g_cpu.R[13], 113u);
}

TEST(CpuStatePsr, SpsrTransfers) {
  fill_banks(0x10);
  g_cpu.spsr_bank[0] = 0xABCD;
  EXPECT_EQ(runtime_mrs_spsr(), 0xABCDu);
  // User mode has no SPSR of its own: the read falls through to slot 0, and the write is dropped.
  runtime_msr_spsr(0xFFFFFFFFu, 0xF);
  EXPECT_EQ(g_cpu.spsr_bank[0], 0xABCDu);
  fill_banks(0x12);
  runtime_msr_spsr(0xF00000FFu, 0x9);
  EXPECT_EQ(g_cpu.spsr_bank[2], 0xF00000FFu);
  // Mask 0x2 replaces only bits 8-15, so 0xF00000FF becomes 0xF000ABFF.
  runtime_msr_spsr(0x0000AB00u, 0x2);
  EXPECT_EQ(g_cpu.spsr_bank[2], 0xF000ABFFu);
  EXPECT_EQ(runtime_mrs_spsr(), 0xF000ABFFu);
  EXPECT_EQ(runtime_mrs_cpsr(), 0x12u);
}

TEST(CpuStateUserBank, ReadAndWriteUserRegisters) {
  fill_banks(0x13);
  EXPECT_EQ(runtime_read_user_reg(13), 13u);
  EXPECT_EQ(runtime_read_user_reg(14), 14u);
  // Outside FIQ, R8 to R12 are shared with user mode, so R9 comes from the live registers; only
  // R13 and R14 come from slot 0.
  EXPECT_EQ(runtime_read_user_reg(9), 109u);
  // Register numbers wrap to four bits, so 31 reads R15.
  EXPECT_EQ(runtime_read_user_reg(15 + 16), 115u);
  runtime_write_user_reg(13, 0x55);
  EXPECT_EQ(g_cpu.r13_bank[0], 0x55u);
  EXPECT_EQ(g_cpu.R[13], 113u);

  fill_banks(0x11);
  EXPECT_EQ(runtime_read_user_reg(9), 801u);
  EXPECT_EQ(runtime_read_user_reg(13), 13u);
  runtime_write_user_reg(12, 7);
  EXPECT_EQ(g_cpu.usr_r8_r12[4], 7u);
  EXPECT_EQ(g_cpu.R[12], 112u);

  fill_banks(0x1F);
  EXPECT_EQ(runtime_read_user_reg(13), 113u);
  runtime_write_user_reg(14, 9);
  EXPECT_EQ(g_cpu.R[14], 9u);
}

TEST(CpuStateExceptionReturn, FromIrqRestoresInterruptedMode) {
  fill_banks(0x92);
  g_cpu.spsr_bank[2] = 0x6000001Fu;
  // A nonzero depth makes the copy into g_runtime_iret_depth visible when IRQ mode is left.
  g_runtime_irq_depth = 3;
  g_runtime_iret_depth = 0;
  runtime_exception_return(0x08000123u);
  EXPECT_EQ(g_cpu.cpsr, 0x6000001Fu);
  EXPECT_EQ(g_cpu.R[15], 0x08000123u);
  EXPECT_EQ(g_cpu.R[13], 13u);
  EXPECT_EQ(g_cpu.R[14], 14u);
  EXPECT_EQ(g_cpu.r13_bank[2], 113u);
  EXPECT_EQ(g_cpu.r14_bank[2], 114u);
  EXPECT_EQ(g_runtime_iret_depth, 3u);

  // In user mode only R15 changes.
  fill_banks(0x10);
  g_runtime_iret_depth = 0;
  runtime_exception_return(0x1234);
  EXPECT_EQ(g_cpu.R[15], 0x1234u);
  EXPECT_EQ(g_cpu.cpsr, 0x10u);
  EXPECT_EQ(g_cpu.R[13], 113u);
  EXPECT_EQ(g_runtime_iret_depth, 0u);

  // Leaving SVC marks nothing.
  fill_banks(0x13);
  g_cpu.spsr_bank[3] = 0x10;
  // g_runtime_irq_depth is still 3 here, so the return depth staying 0 depends on the mode being
  // left, not on the counter.
  runtime_exception_return(0x40);
  EXPECT_EQ(g_cpu.cpsr, 0x10u);
  EXPECT_EQ(g_runtime_iret_depth, 0u);
  // Put back by hand because reset_cpu does not touch this counter.
  g_runtime_irq_depth = 0;
}

TEST(CpuStateExceptionReturn, RestoreWithoutPcAndFromFiq) {
  fill_banks(0x11);
  g_cpu.spsr_bank[1] = 0x13;
  g_runtime_iret_depth = 0;
  runtime_restore_cpsr_from_spsr();
  EXPECT_EQ(g_cpu.cpsr, 0x13u);
  // Only the CPSR and banks change here; R15 keeps its filled value, unlike with
  // runtime_exception_return.
  EXPECT_EQ(g_cpu.R[15], 115u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g_cpu.fiq_r8_r12[i], 108u + i);
    EXPECT_EQ(g_cpu.R[8 + i], 800u + i);
  }
  EXPECT_EQ(g_cpu.R[13], 3013u);
  EXPECT_EQ(g_cpu.r13_bank[1], 113u);

  fill_banks(0x1F);
  // Slot 0 holds 0x10, so an unchanged CPSR of 0x1F shows that system mode does not restore from
  // it.
  runtime_restore_cpsr_from_spsr();
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.R[13], 113u);

  runtime_mark_iret(0x13);
  EXPECT_EQ(g_runtime_iret_depth, 0u);
}

}  // namespace
