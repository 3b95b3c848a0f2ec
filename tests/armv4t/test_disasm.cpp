/*
 * Compares the text form of instructions with exact strings. The table tests send raw bits through
 * the decoder and then the disassembler, so a wrong line can come from either step. Records built
 * by hand reach kinds and conditions the decoder does not produce, and the remaining tests call
 * the operand formatter and the name and cycle tables directly, running past the last valid kind
 * to fix the fallback results. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "armv4t/decoder.h"
#include "armv4t/disasm.h"

using armv4t::DecodedInsn;
using armv4t::Op;
using armv4t::Shift;

namespace {

// `thumb` selects the decoder; for Thumb rows only the low 16 bits of `bits` are used. `text` must
// match the whole output, including address, state letter and spacing.
struct Line {
  bool thumb;
  uint32_t bits;
  uint32_t pc;
  const char* text;
};

// Keeps only the string. When a row fails, check the decoder's tables first, because a wrong field
// there shows up here as wrong text.
std::string line_of(const Line& l) {
  const DecodedInsn d = l.thumb ? armv4t::decode_thumb(static_cast<uint16_t>(l.bits), l.pc)
                                : armv4t::decode_arm(l.bits, l.pc);
  return armv4t::disassemble(d);
}

TEST(Disassembler, GoldenLines) {
  // One row for each basic layout: address in eight lower-case hex digits, `A` or `T` for the
  // state, then mnemonic and operands. The S mark follows the condition, as in `addeqs`. Kinds
  // without an operand layout print `raw=` and the encoding, padded to eight digits even for a
  // Thumb halfword.
  const Line lines[] = {
      {false, 0xE0810002, 0x08000000, "08000000 A add r0,r1,r2"},
      {false, 0xE0910102, 0x08000000, "08000000 A adds r0,r1,r2,lsl #2"},
      {false, 0x00910102, 0x08000000, "08000000 A addeqs r0,r1,r2,lsl #2"},
      {false, 0xE12FFF1E, 0x08000000, "08000000 A bx r14"},
      {true, 0x4770, 0x080000C0, "080000c0 T bx r14"},
      {false, 0xE5912004, 0x08000000, "08000000 A ldr r2,[r1,#0x4]"},
      {false, 0xE92D4010, 0x08000000, "08000000 A stm r13!,{r4,r14}"},
      {false, 0xE1012092, 0x08000000, "08000000 A swp raw=0xe1012092"},
      {true, 0xD004, 0x08000120, "08000120 T beq 0x0800012c"},
      {true, 0xE800, 0x08000000, "08000000 T UND raw=0x0000e800"},
  };
  for (const Line& l : lines) EXPECT_EQ(line_of(l), l.text);
}

TEST(Disassembler, Operands) {
  // Several rows pin output that differs from usual assembler syntax: compares print their S bit
  // (`cmps`), a zero immediate offset is dropped even when post-indexed, and the block write-back
  // mark stands before the user-mode mark (`r13!^`).
  const Line lines[] = {
      // Single transfers: write-back, post-index, subtraction, zero offset.
      {false, 0xE5B12004, 0x08000000, "08000000 A ldr r2,[r1,#0x4]!"},
      {false, 0xE4912004, 0x08000000, "08000000 A ldr r2,[r1],#0x4"},
      {false, 0xE5112004, 0x08000000, "08000000 A ldr r2,[r1,#-0x4]"},
      {false, 0xE5912000, 0x08000000, "08000000 A ldr r2,[r1]"},
      {false, 0xE4912000, 0x08000000, "08000000 A ldr r2,[r1]"},
      // Register offsets show sign and register, never the shift.
      {false, 0xE7912103, 0x08000000, "08000000 A ldr r2,[r1,+r3]"},
      {false, 0xE7312103, 0x08000000, "08000000 A ldr r2,[r1,-r3]!"},
      {false, 0xE09120F3, 0x08000000, "08000000 A ldrsh r2,[r1],+r3"},
      {true, 0x5C8A, 0x08000000, "08000000 T ldrb r2,[r1,+r2]"},
      {true, 0x4A01, 0x08000000, "08000000 T ldr r2,[r15,#0x4]"},
      // Block transfers: S and write-back, empty list.
      {false, 0xE9FD4010, 0x08000000, "08000000 A ldm r13!^,{r4,r14}"},
      {false, 0xE8D00003, 0x08000000, "08000000 A ldm r0^,{r0,r1}"},
      {false, 0xE8800000, 0x08000000, "08000000 A stm r0,{}"},
      {true, 0xBD00, 0x08000000, "08000000 T ldm r13!,{r15}"},
      // Shifter operands.
      {false, 0xE1A00061, 0x08000000, "08000000 A mov r0,r1,rrx"},
      {false, 0xE1A00021, 0x08000000, "08000000 A mov r0,r1,lsr #0"},
      {false, 0xE1A00452, 0x08000000, "08000000 A mov r0,r2,asr r4"},
      {false, 0xE3A004FF, 0x08000000, "08000000 A mov r0,#0xff000000"},
      {false, 0xE3A00000, 0x08000000, "08000000 A mov r0,#0x0"},
      {false, 0xE3510001, 0x08000000, "08000000 A cmps r1,#0x1"},
      {false, 0x13F00000, 0x08000000, "08000000 A mvnnes r0,#0x0"},
      {true, 0x4240, 0x08000000, "08000000 T rsbs r0,r0,#0x0"},
      // Multiplies: operand order rd, rm, rs (, rn); long forms print raw.
      {false, 0xE0010392, 0x08000000, "08000000 A mul r1,r2,r3"},
      {false, 0xE0314392, 0x08000000, "08000000 A mlas r1,r2,r3,r4"},
      {true, 0x4348, 0x08000000, "08000000 T muls r0,r0,r1"},
      {false, 0xE0810392, 0x08000000, "08000000 A umull raw=0xe0810392"},
      {false, 0xE0F10392, 0x08000000, "08000000 A smlals raw=0xe0f10392"},
      {false, 0xE1453094, 0x08000000, "08000000 A swpb raw=0xe1453094"},
      // Branches and the Thumb long branch halves.
      {true, 0xF000, 0x08000000, "08000000 T bl.hi 0x08000004"},
      {true, 0xF800, 0x08000000, "08000000 T bl.lo 0x00000000"},
      {false, 0xEB000010, 0x08000000, "08000000 A bl 0x08000048"},
      {false, 0x1AFFFFFE, 0x0800A000, "0800a000 A bne 0x0800a000"},
      // Status register transfers and software interrupts.
      {false, 0xE10F0000, 0x08000000, "08000000 A mrs r0,cpsr"},
      {false, 0xE14F1000, 0x08000000, "08000000 A mrs r1,spsr"},
      {false, 0xE129F000, 0x08000000, "08000000 A msr cpsr_cf,r0"},
      {false, 0xE12FF001, 0x08000000, "08000000 A msr cpsr_cxsf,r1"},
      {false, 0xE368F4F0, 0x08000000, "08000000 A msr spsr_f,#0xf0000000"},
      {false, 0xE120F001, 0x08000000, "08000000 A msr cpsr_,r1"},
      {false, 0xEF060000, 0x08000000, "08000000 A swi #0x60000"},
      {true, 0xDF05, 0x08000000, "08000000 T swi #0x5"},
      {false, 0xFE000000, 0x08000000, "08000000 A UNDnv raw=0xfe000000"},
  };
  // The bits are printed in hex on failure because several rows share the same address and nearly
  // the same text.
  for (const Line& l : lines) EXPECT_EQ(line_of(l), l.text) << std::hex << l.bits;
}

TEST(Disassembler, HandBuiltRecords) {
  // A UND record without the flag, and kinds outside the table, print raw.
  DecodedInsn d{};
  // The same record is changed step by step, so fields set here still apply in the later checks
  // unless they are overwritten.
  d.pc = 0x03000010;
  d.cond = 14;
  d.raw = 0x12345678;
  EXPECT_EQ(armv4t::disassemble(d), "03000010 A UND raw=0x12345678");
  // The kinds are numbered 0 to 43, so 44 is the first value past the table. It must print `?`
  // instead of reading beyond the end.
  d.op = static_cast<Op>(44);
  EXPECT_EQ(armv4t::disassemble(d), "03000010 A ? raw=0x12345678");
  // The decoder does not produce this kind, so only a hand-built record can test its text.
  d.op = Op::BLX;
  d.rm = 3;
  EXPECT_EQ(armv4t::disassemble(d), "03000010 A blx r3");
  d.op = Op::LDM;
  d.block.list = 0xFFFF;
  d.cond = 16;
  EXPECT_EQ(armv4t::disassemble(d),
            "03000010 A ldm?? r0,{r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,r13,r14,r15}");
}

TEST(Disassembler, FormatOperand2) {
  struct Case {
    // Filled by position: register flag, immediate, carry, then the register part as number,
    // shift, by-register flag and amount. A by-register row with amount 0 therefore means r0, and
    // `lsl r0` is printed although `lsl #0` is left out.
    armv4t::Operand2 op2;
    const char* text;
  };
  const Case cases[] = {
      {{false, 0x1F, 2, {}}, "#0x1f"},
      {{true, 0, 0, {3, Shift::LSL, false, 0}}, "r3"},
      {{true, 0, 0, {3, Shift::LSL, false, 2}}, "r3,lsl #2"},
      {{true, 0, 0, {3, Shift::LSL, true, 0}}, "r3,lsl r0"},
      {{true, 0, 0, {3, Shift::ASR, true, 4}}, "r3,asr r4"},
      {{true, 0, 0, {3, Shift::RRX, false, 0}}, "r3,rrx"},
      {{true, 0, 0, {3, Shift::LSR, false, 0}}, "r3,lsr #0"},
      {{true, 0, 0, {3, Shift::ROR, false, 31}}, "r3,ror #31"},
      {{true, 0, 0, {3, static_cast<Shift>(5), false, 1}}, "r3,? #1"},
  };
  for (const Case& c : cases) {
    // Starting with text in the buffer shows that the formatter appends to it and does not clear
    // it.
    std::string out = "x:";
    armv4t::format_operand2(out, c.op2);
    EXPECT_EQ(out, std::string("x:") + c.text);
  }
}

TEST(OpTables, NamesAndSuffixes) {
  // Listed in the numeric order of Op, since the loop uses the position as the kind. Adding a kind
  // means adding its name at the same place.
  const char* const names[] = {
      "UND",   "and",   "eor",  "sub",  "rsb",  "add",  "adc",   "sbc",   "rsc",   "tst",   "teq",
      "cmp",   "cmn",   "orr",  "mov",  "bic",  "mvn",  "b",     "bl",    "bx",    "blx",   "bl.hi",
      "bl.lo", "ldr",   "str",  "ldrb", "strb", "ldrh", "strh",  "ldrsb", "ldrsh", "ldm",   "stm",
      "swp",   "swpb",  "mul",  "mla",  "umull", "umlal", "smull", "smlal", "swi", "mrs",   "msr",
  };
  // Stops the build when the list and the enum differ in length, before the loop could read past
  // the array. It cannot notice two names that have changed places.
  static_assert(sizeof names / sizeof names[0] == armv4t::kOpCount);
  for (unsigned k = 0; k < armv4t::kOpCount; ++k) {
    EXPECT_STREQ(armv4t::op_name(static_cast<Op>(k)), names[k]) << k;
    EXPECT_STREQ(armv4t::op_mnemonic(static_cast<Op>(k)), names[k]) << k;
  }
  EXPECT_STREQ(armv4t::op_name(static_cast<Op>(44)), "?");
  // A value far outside the table as well as the one just past it, so that a check for the single
  // value 44 would not be enough.
  EXPECT_STREQ(armv4t::op_name(static_cast<Op>(0xFFFF)), "?");

  const char* const suffixes[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                  "hi", "ls", "ge", "lt", "gt", "le", "",   "nv"};
  for (unsigned c = 0; c < 16; ++c) EXPECT_STREQ(armv4t::cond_name(static_cast<uint8_t>(c)), suffixes[c]);
  // Just past the last condition, and then the largest value a uint8_t can hold.
  EXPECT_STREQ(armv4t::cond_name(16), "??");
  EXPECT_STREQ(armv4t::cond_name(255), "??");
}

TEST(OpTables, CycleClasses) {
  // Runs through all 16-bit values, not just the 44 kinds, so undefined numbers are also held to
  // the default class of 1.
  for (unsigned k = 0; k <= 0xFFFF; ++k) {
    const Op op = static_cast<Op>(k);
    int want = 1;
    switch (op) {
      // BL_HI is missing from this group on purpose: it only prepares r14 and falls to class 1,
      // while BL_LO makes the jump and gets 3.
      case Op::B: case Op::BL: case Op::BX: case Op::BLX: case Op::BL_LO:
      case Op::SWP: case Op::SWPB: case Op::SWI:
        want = 3;
        break;
      // Loads form class 2. The stores, STM included, are left to the default of 1.
      case Op::LDR: case Op::LDRB: case Op::LDRH: case Op::LDRSB: case Op::LDRSH: case Op::LDM:
        want = 2;
        break;
      default:
        break;
    }
    ASSERT_EQ(armv4t::op_cycle_class(op), want) << k;
    // The base cycle count is the class number itself, so changing one table without the other
    // fails here.
    ASSERT_EQ(armv4t::op_base_cycles(op), static_cast<uint32_t>(want)) << k;
  }
  // Literal checks that do not go through the switch above, so an edit that changed the table and
  // the switch together would still be caught for these kinds.
  EXPECT_EQ(armv4t::op_cycle_class(Op::BL_HI), 1);
  EXPECT_EQ(armv4t::op_cycle_class(Op::BL_LO), 3);
  EXPECT_EQ(armv4t::op_cycle_class(Op::STR), 1);
  EXPECT_EQ(armv4t::op_cycle_class(Op::LDR), 2);
  EXPECT_EQ(armv4t::op_cycle_class(Op::STM), 1);
  EXPECT_EQ(armv4t::op_cycle_class(Op::UND), 1);
}

}  // namespace
