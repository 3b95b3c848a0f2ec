// The fast Thumb forms against the reference step: every halfword that gets
// a fast form, on random register files and flags, must leave the same
// state, charge the same cycles, return the same status and make the same
// accesses (each side has its own bus, the two kept equal).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/interpreter_fast.h"
#include "support/cpu_state_equal.h"
#include "support/flat_bus.h"
#include "support/random_registers.h"

namespace {

using armv4t::CpuState;
using armv4t::FastForm;
using armv4t::StepStatus;

// Values at the flags' edges, or in, at the edges of and between the memory
// areas.
uint32_t random_value(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return 0x80000000u - (rng() % 4);
    case 1: return rng() % 40;
    default: return test_support::random_register_value(rng);
  }
}

CpuState random_state(std::mt19937& rng, uint32_t pc) {
  CpuState s;
  for (uint32_t& r : s.r) r = random_value(rng);
  for (int b = 0; b < 6; ++b) {
    s.r13_bank[b] = rng();
    s.r14_bank[b] = rng();
    s.spsr_bank[b] = rng();
  }
  static const uint32_t modes[] = {0x10, 0x12, 0x13, 0x1F};
  armv4t::set_cpsr(s, (rng() & 0xF00000C0u) | 0x20u | modes[rng() % 4]);
  s.r[15] = pc;
  return s;
}

// A halfword, whether it takes a fast form, and what it is.
struct KnownForm {
  uint16_t halfword;
  bool fast;
  const char* what;
};

TEST(InterpreterFast, EveryFastHalfwordMatchesTheReferenceStep) {
  std::mt19937 rng(7);
  std::vector<uint8_t> rom(0x1000);
  for (auto& b : rom) b = static_cast<uint8_t>(rng());
  test_support::FlatBus reference_bus, quick_bus;
  reference_bus.set_rom(rom);
  quick_bus.set_rom(rom);
  uint32_t fast = 0;
  uint32_t by_form[armv4t::fast_detail::kFastFormCount] = {};
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const uint32_t pc = 0x08000100u + 2u * (rng() % 0x400);
    const armv4t::DecodedInsn d = armv4t::decode_thumb(static_cast<uint16_t>(h), pc);
    const FastForm form = armv4t::fast_form(d);
    if (form == FastForm::None) continue;
    ++fast;
    ++by_form[static_cast<uint8_t>(form)];
    for (int k = 0; k < 12; ++k) {
      const CpuState before = random_state(rng, pc);
      CpuState reference = before;
      CpuState quick = before;
      int reference_cycles = -1, quick_cycles = -1;
      const StepStatus want = armv4t::interpret_step(reference, reference_bus, d, &reference_cycles);
      const StepStatus got = armv4t::interpret_fast(quick, quick_bus, d, form, &quick_cycles);
      ASSERT_EQ(static_cast<int>(got), static_cast<int>(want)) << std::hex << h;
      ASSERT_EQ(quick_cycles, reference_cycles) << std::hex << h;
      ASSERT_TRUE(test_support::same_state(quick, reference)) << std::hex << h;
      ASSERT_EQ(quick_bus.reads, reference_bus.reads) << std::hex << h;
      ASSERT_EQ(quick_bus.writes, reference_bus.writes) << std::hex << h;
      ASSERT_EQ(quick_bus.cycle_queries, reference_bus.cycle_queries) << std::hex << h;
      ASSERT_EQ(quick_bus.unmapped_accesses, reference_bus.unmapped_accesses) << std::hex << h;
      if (d.op == armv4t::Op::STR || d.op == armv4t::Op::STRB || d.op == armv4t::Op::STRH) {
        // The word the store went to reads the same on both sides.
        const uint32_t base = d.mem.reg_offset ? before.r[d.mem.rn] + before.r[d.mem.reg.rm]
                                               : before.r[d.mem.rn] + d.mem.imm;
        ASSERT_EQ(quick_bus.peek32(base & ~3u), reference_bus.peek32(base & ~3u)) << std::hex << h;
      }
      if (d.op == armv4t::Op::STM) {
        // Every word a block store can reach, below and above its base.
        const uint32_t base = before.r[d.block.rn];
        for (uint32_t k = 0; k < 17; ++k) {
          const uint32_t up = (base + 4u * k) & ~3u, down = (base - 4u * k) & ~3u;
          ASSERT_EQ(quick_bus.peek32(up), reference_bus.peek32(up)) << std::hex << h;
          ASSERT_EQ(quick_bus.peek32(down), reference_bus.peek32(down)) << std::hex << h;
        }
      }
    }
  }
  // The forms cover the bulk of Thumb code: shifts, adds and subtracts, the
  // immediate and register ALU ops, the high-register ops, single loads and
  // stores, branches and BX.
  EXPECT_GT(fast, 50000u);
  // Every single transfer: immediate and register offsets, the literal pool
  // and SP-relative.
  uint32_t transfers = 0;
  for (uint32_t f = 72; f < 96; ++f) transfers += by_form[f];
  EXPECT_EQ(transfers, 0x800u /* literal */ + 0x1000u /* register */ + 0x2000u /* word and byte immediate */ +
                           0x1000u /* halfword immediate */ + 0x1000u /* SP-relative */);
  EXPECT_EQ(by_form[static_cast<uint8_t>(FastForm::LongHigh)], 0x800u);
  EXPECT_EQ(by_form[static_cast<uint8_t>(FastForm::LongLow)], 0x800u);
  EXPECT_GT(by_form[static_cast<uint8_t>(FastForm::Branch)], 0x800u);
  // Block transfers: LDMIA and STMIA with a non-empty list without the base
  // (8 bases, 127 lists each), PUSH with and without LR, POP with and
  // without PC (255 non-empty lists each, 256 with LR or PC).
  EXPECT_EQ(by_form[static_cast<uint8_t>(FastForm::BlockLoad)], 8u * 127u + 255u + 256u);
  EXPECT_EQ(by_form[static_cast<uint8_t>(FastForm::BlockStore)], 8u * 127u + 255u + 256u);
}

// Block transfers the fast forms take or leave: the base in the list, an
// empty list, R15 and the user bank go to the reference step; the rest,
// from each state below, ends as the reference step ends it.
TEST(InterpreterFast, BlockTransfersMatchTheReferenceStep) {
  const KnownForm cases[] = {
      {0xB570, true, "push {r4-r6, lr}"},
      {0xB401, true, "push {r0}"},
      {0xBC70, true, "pop {r4-r6}"},
      {0xBD01, true, "pop {r0, pc}"},
      {0xBD00, true, "pop {pc}"},
      {0xC80C, true, "ldmia r0!, {r2, r3}"},
      {0xC1FC, true, "stmia r1!, {r2-r7}"},
      {0xC903, false, "ldmia r1!, {r0, r1} (base in the list)"},
      {0xC103, false, "stmia r1!, {r0, r1} (base in the list, not lowest)"},
      {0xC001, false, "stmia r0!, {r0} (base in the list, lowest)"},
      {0xC800, false, "ldmia r0!, {} (empty list)"},
      {0xC000, false, "stmia r0!, {} (empty list)"},
  };
  std::mt19937 rng(11);
  std::vector<uint8_t> rom(0x1000);
  for (auto& b : rom) b = static_cast<uint8_t>(rng());
  test_support::FlatBus reference_bus, quick_bus;
  reference_bus.set_rom(rom);
  quick_bus.set_rom(rom);
  // Bases in IWRAM, at the end of EWRAM, in ROM (loads only land) and in
  // unmapped space, with the stack where PUSH and POP find it.
  const uint32_t bases[] = {0x03007F00u, 0x0203FFFCu, 0x08000800u, 0x00FFFFF0u, 0x03000002u};
  for (const KnownForm& c : cases) {
    SCOPED_TRACE(c.what);
    const armv4t::DecodedInsn d = armv4t::decode_thumb(c.halfword, 0x08000100u);
    const FastForm form = armv4t::fast_form(d);
    EXPECT_EQ(form != FastForm::None, c.fast);
    if (form == FastForm::None) continue;
    for (uint32_t base : bases) {
      CpuState before = random_state(rng, 0x08000100u);
      before.r[d.block.rn] = base;
      CpuState reference = before, quick = before;
      int reference_cycles = -1, quick_cycles = -1;
      const StepStatus want = armv4t::interpret_step(reference, reference_bus, d, &reference_cycles);
      const StepStatus got = armv4t::interpret_fast(quick, quick_bus, d, form, &quick_cycles);
      EXPECT_EQ(static_cast<int>(got), static_cast<int>(want)) << std::hex << base;
      EXPECT_EQ(quick_cycles, reference_cycles) << std::hex << base;
      EXPECT_TRUE(test_support::same_state(quick, reference)) << std::hex << base;
      EXPECT_EQ(quick_bus.reads, reference_bus.reads);
      EXPECT_EQ(quick_bus.writes, reference_bus.writes);
      EXPECT_EQ(quick_bus.cycle_queries, reference_bus.cycle_queries);
      for (uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(quick_bus.peek32((base - 4u * k) & ~3u), reference_bus.peek32((base - 4u * k) & ~3u));
        EXPECT_EQ(quick_bus.peek32((base + 4u * k) & ~3u), reference_bus.peek32((base + 4u * k) & ~3u));
      }
    }
  }
}

TEST(InterpreterFast, FormsOfKnownEncodings) {
  const KnownForm cases[] = {
      {0x1840, true, "adds r0, r0, r1"},
      {0x00D2, true, "lsls r2, r2, #3"},
      {0x4082, true, "lsls r2, r0 (shift by register)"},
      {0x2D01, true, "cmp r5, #1"},
      {0x4770, true, "bx lr"},
      {0x4778, false, "bx pc"},
      {0xD1F8, true, "bne"},
      {0xE7FE, true, "b ."},
      {0x46F7, false, "mov pc, lr"},
      {0x4487, false, "add pc, r0"},
      {0x6823, true, "ldr r3, [r4]"},
      {0x4805, true, "ldr r0, [pc, #20]"},
      {0x5C10, true, "ldrb r0, [r2, r0]"},
      {0x9001, true, "str r0, [sp, #4]"},
      {0xB570, true, "push {r4-r6, lr}"},
      {0x4348, false, "muls r0, r1"},
      {0xDF00, false, "swi 0"},
      {0xA001, false, "add r0, pc, #4"},
  };
  for (const KnownForm& c : cases) {
    const armv4t::DecodedInsn d = armv4t::decode_thumb(c.halfword, 0x08000000u);
    EXPECT_EQ(armv4t::fast_form(d) != FastForm::None, c.fast) << c.what;
  }
  // ARM code always takes the reference step.
  EXPECT_EQ(armv4t::fast_form(armv4t::decode_arm(0xE0800001u, 0x08000000u)), FastForm::None);
}

}  // namespace
