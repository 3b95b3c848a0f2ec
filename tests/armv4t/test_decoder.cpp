// Decoder cases: each expected record is written out in full from what the
// encoding means, so every field a case does not set must come back zero.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "armv4t/decoder.h"
#include "armv4t/disasm.h"
#include "support/insn_describe.h"

using armv4t::DecodedInsn;
using armv4t::Op;
using armv4t::Shift;
using test_support::arm_record;
using test_support::describe_insn;
using test_support::thumb_record;

namespace {

// One row of a table test. `bits` holds a 32-bit ARM word or a 16-bit Thumb halfword, which the
// Thumb test narrows before decoding. `fill` receives a record already built from `bits` and `pc`
// and sets just the fields the instruction uses; a field it forgets makes the row fail if the
// decoder sets it.
struct Case {
  const char* what;
  uint32_t bits;
  uint32_t pc;
  std::function<void(DecodedInsn&)> fill;
};

// Usual instruction address. Expected targets are written as offsets from it, so the pipeline
// offset (8 in ARM, 4 in Thumb) stays visible in the sum.
constexpr uint32_t kRom = 0x08000000;

// Leaves op2 alone, so it is paired with imm() or reg(). `rn` is the value expected in the record
// even where the operation ignores it: ARM mov expects 0 here, while Thumb `mov r5,#0x80` expects
// 5 because that decoder copies rd into rn.
void dp(DecodedInsn& d, Op op, uint8_t rd, uint8_t rn, bool s = false) {
  d.op = op;
  d.rd = rd;
  d.rn = rn;
  d.set_flags = s;
}
// `value` is the constant after rotation. `carry` is 2 when the rotation is 0 and the carry flag
// stays as it was; otherwise it is bit 31 of the rotated value. For example, 0xFF rotated right by
// 8 gives 0xFF000000 and carry 1, while 1 rotated right by 24 gives 0x100 and carry 0.
void imm(DecodedInsn& d, uint32_t value, uint32_t carry = 2) {
  d.op2.imm = value;
  d.op2.imm_carry = carry;
}
// `amount` has two meanings: a shift count, or, when `by_reg` is set, the number of the register
// that holds the count. In `lsl by register` below, amount 3 means r3, not three places.
void reg(DecodedInsn& d, uint8_t rm, Shift shift = Shift::LSL, uint8_t amount = 0, bool by_reg = false) {
  d.op2.is_reg = true;
  d.op2.reg.rm = rm;
  d.op2.reg.shift = shift;
  d.op2.reg.amount = amount;
  d.op2.reg.by_reg = by_reg;
}
// Sets the addressing mode but neither the offset nor the `byte` flag, which the cases add
// themselves. Post-indexed ARM cases pass wb = true even when the W bit is clear, since that mode
// writes the base back anyway.
void mem(DecodedInsn& d, Op op, uint8_t rd, uint8_t rn, bool pre, bool up, bool wb) {
  d.op = op;
  d.rd = rd;
  d.mem.rn = rn;
  d.mem.pre = pre;
  d.mem.up = up;
  d.mem.writeback = wb;
}
// The braces fill the block part in declaration order, so reordering its members would silently
// change what these rows expect. The sixth value is derived from the kind: true for LDM, false for
// STM.
void block(DecodedInsn& d, Op op, uint8_t rn, bool pre, bool up, bool user, bool wb, uint16_t list) {
  d.op = op;
  d.block = {rn, pre, up, user, wb, op == Op::LDM, list};
}
// The three flags go together whenever an ordinary instruction loads r15. is_return is left out on
// purpose: an LDM that loads r15 counts as a return, while `ldr pc` and `mov pc,lr` do not. BX
// rows do not use this helper, because BX leaves writes_pc clear.
void pc_write(DecodedInsn& d) { d.is_branch = d.is_indirect = d.writes_pc = true; }
// Used directly as a row's `fill`. It leaves `op` at its zero value, which is Op::UND, so an
// undefined record carries nothing beyond this flag and its identity fields.
void undefined(DecodedInsn& d) { d.undefined = true; }

// Rows for 32-bit words. Besides ordinary forms they pin the places where one bit pattern has a
// special meaning, such as a shift count of 0, an empty register list or r15 as destination.
const Case kArmCases[] = {
    {"bx r14 is a return", 0xE12FFF1E, kRom,
     [](DecodedInsn& d) {
       d.op = Op::BX;
       d.rm = 14;
       // is_return depends on the register alone: r14 sets it, any other register leaves an
       // indirect branch that is not a return.
       d.exchange = d.is_branch = d.is_indirect = d.is_return = true;
     }},
    {"b to itself", 0xEAFFFFFE, kRom,
     [](DecodedInsn& d) {
       d.op = Op::B;
       // The 24-bit offset 0xFFFFFE is -2 words, or -8 bytes. Added to pc + 8 it lands on the
       // instruction itself.
       d.target = kRom;
       d.is_branch = true;
     }},
    {"bl forward", 0xEB000010, kRom,
     [](DecodedInsn& d) {
       d.op = Op::BL;
       // The offset field counts words: 0x10 becomes 0x40 bytes, added to pc + 8.
       d.target = kRom + 8 + 0x40;
       d.link = d.is_branch = d.is_call = true;
     }},
    {"b backwards wraps below zero", 0xEAFFFFF0, 0x00000010,
     [](DecodedInsn& d) {
       d.op = Op::B;
       // The offset 0xFFFFF0 is -16 words, or -0x40 bytes. The sum 0x18 - 0x40 relies on unsigned
       // wraparound and gives 0xFFFFFFD8, so the `u` suffixes matter.
       d.target = 0x10u + 8u - 0x40u;
       d.is_branch = true;
     }},
    {"mov r0,r1,ror #0 is rrx", 0xE1A00061, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0), reg(d, 1, Shift::RRX); }},
    {"lsr #0 keeps amount 0 (by 32)", 0xE1A00021, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0), reg(d, 1, Shift::LSR); }},
    {"asr #0 keeps amount 0 (by 32)", 0xE1A00041, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0), reg(d, 1, Shift::ASR); }},
    {"ror #4 stays ror", 0xE1A00261, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0), reg(d, 1, Shift::ROR, 4); }},
    {"lsl by register", 0xE1A00312, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0), reg(d, 2, Shift::LSL, 3, true); }},
    {"adds r0,r1,r2,lsl #2", 0xE0910102, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 0, 1, true), reg(d, 2, Shift::LSL, 2); }},
    {"immediate, rotation 0 keeps carry", 0xE3A000FF, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0), imm(d, 0xFF); }},
    {"immediate, rotation 4 of 0xff", 0xE3A004FF, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0), imm(d, 0xFF000000, 1); }},
    {"immediate, rotated with bit 31 clear", 0xE3A00C01, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0), imm(d, 0x100, 0); }},
    {"adds pc writes the PC", 0xE09FF000, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 15, 15, true), reg(d, 0), pc_write(d); }},
    {"cmp with rd field 15 does not", 0xE150F000, kRom,
     [](DecodedInsn& d) { dp(d, Op::CMP, 15, 0, true), reg(d, 0); }},
    {"tst immediate with S stays tst", 0xE3100000, kRom,
     [](DecodedInsn& d) { dp(d, Op::TST, 0, 0, true), imm(d, 0); }},
    {"condition nv decodes like any other", 0xF0810002, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 0, 1), reg(d, 2); }},
    {"mrs r0,cpsr", 0xE10F0000, kRom, [](DecodedInsn& d) { d.op = Op::MRS; }},
    {"mrs r1,spsr", 0xE14F1000, kRom,
     [](DecodedInsn& d) {
       d.op = Op::MRS;
       d.rd = 1;
       d.psr_spsr = true;
     }},
    {"msr cpsr_cf,r0", 0xE129F000, kRom,
     [](DecodedInsn& d) {
       d.op = Op::MSR;
       // Mask bits follow the field order c = 1, x = 2, s = 4, f = 8, so 9 selects the control and
       // flags fields.
       d.psr_mask = 9;
       reg(d, 0);
     }},
    {"msr spsr_f,#0xf0000000", 0xE368F4F0, kRom,
     [](DecodedInsn& d) {
       d.op = Op::MSR;
       d.psr_spsr = true;
       d.psr_mask = 8;
       // MSR shares the immediate form of data processing: 0xF0 rotated right by 8 is 0xF0000000,
       // and its top bit gives carry 1.
       imm(d, 0xF0000000, 1);
     }},
    {"ldm r13!,{r15} is a return", 0xE8BD8000, kRom,
     [](DecodedInsn& d) {
       block(d, Op::LDM, 13, false, true, false, true, 0x8000);
       pc_write(d);
       d.is_return = true;
     }},
    {"ldm with an empty list loads the PC", 0xE8900000, kRom,
     [](DecodedInsn& d) {
       // The list is expected to stay 0 although the PC is loaded, so code that looks only at bit
       // 15 of the list would miss this branch. The Thumb row for an empty pop expects the
       // opposite.
       block(d, Op::LDM, 0, false, true, false, false, 0);
       pc_write(d);
       d.is_return = true;
     }},
    {"stm of r15 sets nothing", 0xE8AD8000, kRom,
     [](DecodedInsn& d) { block(d, Op::STM, 13, false, true, false, true, 0x8000); }},
    {"stm with an empty list sets nothing", 0xE8800000, kRom,
     [](DecodedInsn& d) { block(d, Op::STM, 0, false, true, false, false, 0); }},
    {"stmdb r13!,{r4,r14} with S", 0xE96D4010, kRom,
     [](DecodedInsn& d) { block(d, Op::STM, 13, true, false, true, true, 0x4010); }},
    {"ldr pc is an indirect branch, not a return", 0xE590F000, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDR, 15, 0, true, true, false);
       pc_write(d);
     }},
    {"ldrh pc sets no control flow", 0xE1D0F0B0, kRom,
     [](DecodedInsn& d) { mem(d, Op::LDRH, 15, 0, true, true, false); }},
    {"ldr r2,[r1,-r3,lsl #2]!", 0xE7312103, kRom,
     [](DecodedInsn& d) {
       // The shift of a register offset lives in mem.reg, apart from op2, which stays zero for
       // transfers. The subtraction is carried by up = false rather than by a negative offset.
       mem(d, Op::LDR, 2, 1, true, false, true);
       d.mem.reg_offset = true;
       d.mem.reg.rm = 3;
       d.mem.reg.amount = 2;
     }},
    {"str r2,[r1],r3,ror #0 is rrx", 0xE6812063, kRom,
     [](DecodedInsn& d) {
       // The W bit is clear in this word, yet writeback is expected because P = 0 makes it
       // post-indexed. The shift field has type ror and count 0, which the decoder turns into RRX
       // with amount 0.
       mem(d, Op::STR, 2, 1, false, true, true);
       d.mem.reg_offset = true;
       d.mem.reg.rm = 3;
       d.mem.reg.shift = Shift::RRX;
     }},
    {"ldrt is post-indexed with write-back", 0xE4B12004, kRom,
     [](DecodedInsn& d) {
       // The record uses the plain LDR kind and has no mark of its own for the user-mode access.
       mem(d, Op::LDR, 2, 1, false, true, true);
       d.mem.imm = 4;
     }},
    {"strb r2,[r1,#4]", 0xE5C12004, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::STRB, 2, 1, true, true, false);
       // ARM byte transfers set this flag in addition to having their own kind. Thumb rows set it
       // for the register-offset load but not for the immediate-offset forms.
       d.mem.byte = true;
       d.mem.imm = 4;
     }},
    {"ldrb pc writes the PC", 0xE5D1F000, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDRB, 15, 1, true, true, false);
       d.mem.byte = true;
       pc_write(d);
     }},
    {"strh r2,[r1,#0x14]", 0xE1C121B4, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::STRH, 2, 1, true, true, false);
       // The halfword form splits its 8-bit offset into two nibbles, bits 11-8 and 3-0: here 1 and
       // 4 join to make 0x14.
       d.mem.imm = 0x14;
     }},
    {"ldrsb r2,[r1,#4]!", 0xE1F120D4, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDRSB, 2, 1, true, true, true);
       d.mem.imm = 4;
     }},
    {"ldrsh r2,[r1],r3", 0xE09120F3, kRom,
     [](DecodedInsn& d) {
       // Another post-indexed form with W clear, so writeback is true here as well.
       mem(d, Op::LDRSH, 2, 1, false, true, true);
       d.mem.reg_offset = true;
       d.mem.reg.rm = 3;
     }},
    {"mul r1,r2,r3", 0xE0010392, kRom,
     [](DecodedInsn& d) {
       d.op = Op::MUL;
       // Multiplies keep rd in bits 19-16 and rn in bits 15-12, the reverse of data processing.
       // Mixing up the two layouts would give rd = 0 and rn = 1 here.
       d.rd = 1, d.rs = 3, d.rm = 2;
     }},
    {"mlas r1,r2,r3,r4", 0xE0314392, kRom,
     [](DecodedInsn& d) {
       d.op = Op::MLA;
       d.set_flags = true;
       d.rd = 1, d.rn = 4, d.rs = 3, d.rm = 2;
     }},
    {"umull r0,r1,r2,r3", 0xE0810392, kRom,
     [](DecodedInsn& d) {
       d.op = Op::UMULL;
       // In the long forms rd is the high half of the result and rn the low half, so `umull
       // r0,r1,...` has rn = 0 and rd = 1.
       d.rd = 1, d.rn = 0, d.rs = 3, d.rm = 2;
     }},
    {"umlal", 0xE0A10392, kRom,
     [](DecodedInsn& d) {
       d.op = Op::UMLAL;
       d.rd = 1, d.rs = 3, d.rm = 2;
     }},
    {"smull", 0xE0C10392, kRom,
     [](DecodedInsn& d) {
       d.op = Op::SMULL;
       d.rd = 1, d.rs = 3, d.rm = 2;
     }},
    {"smlals", 0xE0F10392, kRom,
     [](DecodedInsn& d) {
       d.op = Op::SMLAL;
       d.set_flags = true;
       d.rd = 1, d.rs = 3, d.rm = 2;
     }},
    {"swp r2,r2,[r1]", 0xE1012092, kRom,
     [](DecodedInsn& d) {
       d.op = Op::SWP;
       d.rd = 2, d.rn = 1, d.rm = 2;
     }},
    {"swpb r3,r4,[r5]", 0xE1453094, kRom,
     [](DecodedInsn& d) {
       d.op = Op::SWPB;
       d.rd = 3, d.rn = 5, d.rm = 4;
     }},
    {"swi keeps its 24-bit comment", 0xEF123456, kRom,
     [](DecodedInsn& d) {
       d.op = Op::SWI;
       d.imm24 = 0x123456;
     }},
    {"coprocessor space", 0xEE000000, kRom, undefined},
    {"coprocessor load", 0xEC000000, kRom, undefined},
    {"register-offset transfer with bit 4", 0xE6000010, kRom, undefined},
    {"multiply space, k = 3", 0xE1800090, kRom, undefined},
    {"swap space with L or W", 0xE1200090, kRom, undefined},
    {"halfword store of a signed kind", 0xE1C120D4, kRom, undefined},
};

// Rows for 16-bit halfwords. Thumb instructions share the ARM kinds: push and pop become STM and
// LDM on r13, neg becomes RSB from 0, and shifts become MOV with a shifted operand.
const Case kThumbCases[] = {
    {"bx r14 is a return", 0x4770, kRom,
     [](DecodedInsn& d) {
       d.op = Op::BX;
       d.rm = 14;
       d.exchange = d.is_branch = d.is_indirect = d.is_return = true;
     }},
    {"bx with bit 7 set is still bx", 0x47F0, kRom,
     [](DecodedInsn& d) {
       d.op = Op::BX;
       // Bit 7 is ignored: the register number comes from bits 6-3, which hold 14 in both 0x4770
       // and 0x47F0.
       d.rm = 14;
       d.exchange = d.is_branch = d.is_indirect = d.is_return = true;
     }},
    {"bx r3", 0x4718, kRom,
     [](DecodedInsn& d) {
       d.op = Op::BX;
       d.rm = 3;
       d.exchange = d.is_branch = d.is_indirect = true;
     }},
    {"condition 14 is an unconditional b", 0xDEFE, kRom,
     [](DecodedInsn& d) {
       d.op = Op::B;
       // The 8-bit offset 0xFE is -2 halfwords, or -4 bytes, which cancels the +4 of the pipeline.
       // Condition 14 is what other Thumb records carry too, so `cond` needs no assignment.
       d.target = kRom;
       d.is_branch = true;
     }},
    {"swi 5", 0xDF05, kRom,
     [](DecodedInsn& d) {
       d.op = Op::SWI;
       d.imm24 = 5;
     }},
    {"11101 is undefined", 0xE800, kRom, undefined},
    {"1011 0001 is undefined", 0xB100, kRom, undefined},
    {"1011 0010 is undefined", 0xB200, kRom, undefined},
    {"1011 1110 is undefined", 0xBE00, kRom, undefined},
    {"bl first half", 0xF000, kRom,
     [](DecodedInsn& d) {
       d.op = Op::BL_HI;
       // Not a place execution goes to: this is the intermediate value pc + 4 + (offset << 12)
       // that the first half leaves in r14 for the second half to use.
       d.target = kRom + 4;
       d.link = d.is_branch = d.is_call = true;
     }},
    {"bl first half, negative", 0xF7FF, kRom + 0x2000,
     [](DecodedInsn& d) {
       d.op = Op::BL_HI;
       // The 11-bit offset 0x7FF is sign-extended to -1 before the shift by 12, which gives -4096.
       d.target = kRom + 0x2000 + 4 - 4096;
       d.link = d.is_branch = d.is_call = true;
     }},
    {"bl second half", 0xF800, kRom,
     [](DecodedInsn& d) {
       // The destination depends on r14, which one halfword cannot tell, so `target` stays 0 and
       // the offset goes into imm24.
       d.op = Op::BL_LO;
       d.link = d.is_branch = d.is_call = true;
     }},
    {"bl second half, largest", 0xFFFF, kRom,
     [](DecodedInsn& d) {
       d.op = Op::BL_LO;
       // The offset 0x7FF counts halfwords, so it is stored doubled, as 0xFFE. It is not
       // sign-extended; the first half carries the sign.
       d.imm24 = 0xFFE;
       d.link = d.is_branch = d.is_call = true;
     }},
    {"neg r0,r0 is rsb from 0", 0x4240, kRom,
     [](DecodedInsn& d) { dp(d, Op::RSB, 0, 0, true), imm(d, 0); }},
    {"neg r2,r5", 0x426A, kRom,
     [](DecodedInsn& d) { dp(d, Op::RSB, 2, 5, true), imm(d, 0); }},
    {"mul r0,r1", 0x4348, kRom,
     [](DecodedInsn& d) {
       dp(d, Op::MUL, 0, 0, true);
       // Thumb mul has two operands, so the destination is also a factor and appears as rm, while
       // the other register goes into rs.
       d.rm = 0;
       d.rs = 1;
     }},
    {"pop {r15} is a return", 0xBD00, kRom,
     [](DecodedInsn& d) {
       // Bit 8 of a pop stands for r15 and moves to bit 15 of the list. In a push the same bit
       // stands for r14, hence 0x4000 in the next row.
       block(d, Op::LDM, 13, false, true, false, true, 0x8000);
       pc_write(d);
       d.is_return = true;
     }},
    {"push {r14}", 0xB500, kRom,
     [](DecodedInsn& d) { block(d, Op::STM, 13, true, false, false, true, 0x4000); }},
    {"push {r4-r7}", 0xB4F0, kRom,
     [](DecodedInsn& d) { block(d, Op::STM, 13, true, false, false, true, 0xF0); }},
    {"pop {r0}", 0xBC01, kRom,
     [](DecodedInsn& d) { block(d, Op::LDM, 13, false, true, false, true, 0x01); }},
    {"pop {} sets no control flow", 0xBC00, kRom,
     [](DecodedInsn& d) { block(d, Op::LDM, 13, false, true, false, true, 0); }},
    {"ldmia r1!,{r1,r2}", 0xC906, kRom,
     [](DecodedInsn& d) { block(d, Op::LDM, 1, false, true, false, true, 0x06); }},
    {"stmia r7!,{r0,r7}", 0xC781, kRom,
     [](DecodedInsn& d) { block(d, Op::STM, 7, false, true, false, true, 0x81); }},
    {"add r0,pc,#4", 0xA001, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 0, 15), imm(d, 4); }},
    {"add r7,sp,#0x3fc", 0xAFFF, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 7, 13), imm(d, 0x3FC); }},
    {"sub sp,#4", 0xB081, kRom,
     [](DecodedInsn& d) { dp(d, Op::SUB, 13, 13), imm(d, 4); }},
    {"add sp,#0x1fc", 0xB07F, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 13, 13), imm(d, 0x1FC); }},
    {"add r2,r1,#2", 0x1C8A, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 2, 1, true), imm(d, 2); }},
    {"sub r2,r1,r2", 0x1A8A, kRom,
     [](DecodedInsn& d) { dp(d, Op::SUB, 2, 1, true), reg(d, 2); }},
    {"lsl r0,r1,#0 is a plain move", 0x0008, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0, true), reg(d, 1); }},
    {"lsr r0,r1,#2", 0x0888, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0, true), reg(d, 1, Shift::LSR, 2); }},
    {"asr r7,r6,#31", 0x17F7, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 7, 0, true), reg(d, 6, Shift::ASR, 31); }},
    {"mov r5,#0x80", 0x2580, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 5, 5, true), imm(d, 0x80); }},
    {"cmp r3,#0xff", 0x2BFF, kRom,
     [](DecodedInsn& d) { dp(d, Op::CMP, 3, 3, true), imm(d, 0xFF); }},
    {"add r1,#1", 0x3101, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 1, 1, true), imm(d, 1); }},
    {"sub r6,#9", 0x3E09, kRom,
     [](DecodedInsn& d) { dp(d, Op::SUB, 6, 6, true), imm(d, 9); }},
    {"and r0,r1", 0x4008, kRom,
     [](DecodedInsn& d) { dp(d, Op::AND, 0, 0, true), reg(d, 1); }},
    {"lsl r0,r1 (by register)", 0x4088, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 0, 0, true), reg(d, 0, Shift::LSL, 1, true); }},
    {"ror r2,r3 (by register)", 0x41DA, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 2, 2, true), reg(d, 2, Shift::ROR, 3, true); }},
    {"mvn r1,r2", 0x43D1, kRom,
     [](DecodedInsn& d) { dp(d, Op::MVN, 1, 1, true), reg(d, 2); }},
    {"add r0,r9", 0x4448, kRom,
     [](DecodedInsn& d) { dp(d, Op::ADD, 0, 0), reg(d, 9); }},
    {"mov pc,lr writes the PC", 0x46F7, kRom,
     [](DecodedInsn& d) { dp(d, Op::MOV, 15, 15), reg(d, 14), pc_write(d); }},
    {"cmp r8,lr", 0x45F0, kRom,
     [](DecodedInsn& d) { dp(d, Op::CMP, 8, 8, true), reg(d, 14); }},
    {"ldr r2,[pc,#4]", 0x4A01, kRom,
     [](DecodedInsn& d) {
       // The base is recorded as r15 with the scaled offset, 1 * 4. The decoder does not work out
       // the literal's address, so whoever uses the record must do it.
       mem(d, Op::LDR, 2, 15, true, true, false);
       d.mem.imm = 4;
     }},
    {"str r2,[r1,r3]", 0x50CA, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::STR, 2, 1, true, true, false);
       d.mem.reg_offset = true;
       d.mem.reg.rm = 3;
     }},
    {"ldrb r2,[r1,r2] sets byte", 0x5C8A, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDRB, 2, 1, true, true, false);
       d.mem.reg_offset = d.mem.byte = true;
       d.mem.reg.rm = 2;
     }},
    {"strh r2,[r1,r2]", 0x528A, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::STRH, 2, 1, true, true, false);
       d.mem.reg_offset = true;
       d.mem.reg.rm = 2;
     }},
    {"ldrsb r2,[r1,r2]", 0x568A, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDRSB, 2, 1, true, true, false);
       d.mem.reg_offset = true;
       d.mem.reg.rm = 2;
     }},
    {"ldrh r2,[r1,r2]", 0x5A8A, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDRH, 2, 1, true, true, false);
       d.mem.reg_offset = true;
       d.mem.reg.rm = 2;
     }},
    {"ldrsh r2,[r1,r2]", 0x5E8A, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDRSH, 2, 1, true, true, false);
       d.mem.reg_offset = true;
       d.mem.reg.rm = 2;
     }},
    {"ldr r0,[r1,#8] scales by 4", 0x6888, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDR, 0, 1, true, true, false);
       // The 5-bit field holds 2 and is scaled by the access size: 2 * 4 = 8. The strb row below
       // keeps 31 unscaled, and the ldrh row doubles 2 to 4.
       d.mem.imm = 8;
     }},
    {"strb r0,[r1,#31] does not scale nor set byte", 0x77C8, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::STRB, 0, 1, true, true, false);
       d.mem.imm = 31;
     }},
    {"ldrb r0,[r1,#2]", 0x7888, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDRB, 0, 1, true, true, false);
       d.mem.imm = 2;
     }},
    {"ldrh r0,[r1,#4] scales by 2", 0x8888, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::LDRH, 0, 1, true, true, false);
       d.mem.imm = 4;
     }},
    {"str r2,[sp,#8]", 0x9202, kRom,
     [](DecodedInsn& d) {
       mem(d, Op::STR, 2, 13, true, true, false);
       d.mem.imm = 8;
     }},
    {"bne to itself", 0xD1FE, kRom + 0x10,
     [](DecodedInsn& d) {
       // Conditional branches are the Thumb form whose condition comes from the instruction, so
       // the record's default of 14 must be replaced.
       d.cond = 1;
       d.op = Op::B;
       d.target = kRom + 0x10;
       d.is_branch = true;
     }},
    {"beq forward", 0xD004, kRom + 0x120,
     [](DecodedInsn& d) {
       // Needed although the value is 0: condition 0 is `eq`, while the starting record holds 14.
       d.cond = 0;
       d.op = Op::B;
       // The offset 4 is doubled to 8 and added to pc + 4: 0x120 + 4 + 8 = 0x12C.
       d.target = kRom + 0x12C;
       d.is_branch = true;
     }},
    {"b to itself", 0xE7FE, kRom,
     [](DecodedInsn& d) {
       d.op = Op::B;
       d.target = kRom;
       d.is_branch = true;
     }},
    {"b far forward", 0xE3FF, kRom,
     [](DecodedInsn& d) {
       d.op = Op::B;
       // 0x3FF is the largest positive value of the signed 11-bit offset; doubled it gives 0x7FE.
       d.target = kRom + 4 + 0x7FE;
       d.is_branch = true;
     }},
};

TEST(ArmDecoder, Cases) {
  for (const Case& c : kArmCases) {
    SCOPED_TRACE(c.what);
    // The starting record supplies the fields that follow straight from the inputs, and `fill`
    // then adds the meaning. Comparing descriptions rather than structs makes a mismatch print
    // both records as text.
    DecodedInsn want = arm_record(c.bits, c.pc);
    c.fill(want);
    EXPECT_EQ(describe_insn(armv4t::decode_arm(c.bits, c.pc)), describe_insn(want));
  }
}

TEST(ThumbDecoder, Cases) {
  for (const Case& c : kThumbCases) {
    SCOPED_TRACE(c.what);
    DecodedInsn want = thumb_record(static_cast<uint16_t>(c.bits), c.pc);
    c.fill(want);
    EXPECT_EQ(describe_insn(armv4t::decode_thumb(static_cast<uint16_t>(c.bits), c.pc)), describe_insn(want));
  }
}

TEST(ArmDecoder, EveryBxEncodingIsBx) {
  for (uint32_t cond = 0; cond < 16; ++cond) {
    for (uint32_t rm = 0; rm < 16; ++rm) {
      // The constant holds the fixed bits of BX, leaving only condition and register free: 16 * 16
      // = 256 words, condition 15 included. A decoder that tried the status-register or
      // data-processing forms first could claim some of them.
      const uint32_t w = (cond << 28) | 0x012FFF10u | rm;
      const DecodedInsn d = armv4t::decode_arm(w, kRom);
      EXPECT_EQ(d.op, Op::BX) << std::hex << w;
      EXPECT_EQ(d.rm, rm);
      EXPECT_EQ(d.cond, cond);
      EXPECT_EQ(d.is_return, rm == 14);
    }
  }
}

// ------------------------------------------------------------ sweeps ----

bool is_data_processing(Op op) { return op >= Op::AND && op <= Op::MVN; }
// Depends on the order of Op: the compare kinds TST, TEQ, CMP and CMN must stay next to each other
// between AND and MVN. They have an rd field but store no result, so rd = 15 there does not write
// the PC.
bool writes_result(Op op) { return is_data_processing(op) && (op < Op::TST || op > Op::CMN); }

// Zeroes the fields that `d`'s kind may use, so that what is left must equal
// the bare record with only pc/thumb/raw/cond.
DecodedInsn strip_used_fields(DecodedInsn d) {
  // `bare` holds the complete input here; `d` is then cleared and refilled. A field not copied
  // back reads as zero and is thereby excused from the caller's comparison.
  const DecodedInsn bare = d;
  d = DecodedInsn{};
  d.pc = bare.pc;
  d.thumb = bare.thumb;
  d.raw = bare.raw;
  d.cond = bare.cond;
  d.op = bare.op;
  d.undefined = bare.undefined;
  // Copy back only the fields the kind does not use; they must be zero.
  switch (bare.op) {
    case Op::B: case Op::BL: case Op::BX: case Op::BL_HI: case Op::BL_LO:
      d.set_flags = bare.set_flags;
      d.rd = bare.rd; d.rn = bare.rn; d.rs = bare.rs;
      if (bare.op != Op::BX) d.rm = bare.rm;
      d.op2 = bare.op2; d.mem = bare.mem; d.block = bare.block;
      // These two kinds have no known target: BX takes it from a register, BL_LO from r14. A value
      // left there must therefore show up in the comparison.
      if (bare.op == Op::BX || bare.op == Op::BL_LO) d.target = bare.target;
      if (bare.op != Op::BL_LO) d.imm24 = bare.imm24;
      if (bare.op != Op::BX) d.exchange = bare.exchange;
      if (bare.op == Op::B || bare.op == Op::BX) d.link = bare.link;
      break;
    default:
      d.target = bare.target;
      d.link = bare.link;
      d.exchange = bare.exchange;
      // SWI keeps its comment number in imm24. Outside the branch kinds no other instruction may
      // use that field.
      if (bare.op != Op::SWI) d.imm24 = bare.imm24;
      if (!is_data_processing(bare.op) && bare.op != Op::MSR) d.op2 = bare.op2;
      // A range test over the Op order, so a kind inserted between LDR and LDRSH would be treated
      // as a single transfer here and in `transfer` below.
      if (bare.op < Op::LDR || bare.op > Op::LDRSH) d.mem = bare.mem;
      if (bare.op != Op::LDM && bare.op != Op::STM) d.block = bare.block;
      if (bare.op != Op::MRS && bare.op != Op::MSR) d.psr_spsr = bare.psr_spsr;
      if (bare.op != Op::MSR) d.psr_mask = bare.psr_mask;
      {
        const bool multiply = bare.op >= Op::MUL && bare.op <= Op::SMLAL;
        const bool swap = bare.op == Op::SWP || bare.op == Op::SWPB;
        const bool transfer = bare.op >= Op::LDR && bare.op <= Op::LDRSH;
        if (!is_data_processing(bare.op) && !multiply) d.set_flags = bare.set_flags;
        if (!is_data_processing(bare.op) && !multiply && !swap && !transfer && bare.op != Op::MRS) d.rd = bare.rd;
        // Transfers are not excused here as they are for rd: their base register belongs in
        // mem.rn, and a copy in the top-level rn counts as an error. Swaps do keep their base in
        // rn.
        if (!is_data_processing(bare.op) && !multiply && !swap) d.rn = bare.rn;
        // A register that holds a shift count is stored as the operand's amount, not in rs, which
        // leaves rs to the multiplies.
        if (!multiply) d.rs = bare.rs;
        if (!multiply && !swap) d.rm = bare.rm;
      }
      break;
  }
  return d;
}

// Checks the rules every record keeps, whatever its encoding.
void check_invariants(const DecodedInsn& d) {
  // An ASSERT failure leaves only this function, so callers must test HasFatalFailure()
  // themselves. The range check comes first because the later checks and the disassembler call all
  // work from the kind.
  ASSERT_LT(static_cast<unsigned>(d.op), armv4t::kOpCount);
  // Op has a BLX kind and the disassembler can print it, but ARMv4T has no such instruction, so no
  // decoded word may yield it.
  ASSERT_NE(d.op, Op::BLX);
  ASSERT_EQ(d.undefined, d.op == Op::UND);
  if (d.undefined) {
    DecodedInsn bare{};
    bare.pc = d.pc, bare.thumb = d.thumb, bare.raw = d.raw, bare.cond = d.cond;
    bare.undefined = true;
    // Text is built only after a mismatch. With more than a million records passing through,
    // describing each of them would slow the sweeps down badly.
    if (!test_support::same_insn(d, bare)) { ASSERT_EQ(describe_insn(d), describe_insn(bare)); }
    return;
  }
  // Unused fields are zero (the flag fields are checked below).
  DecodedInsn left = strip_used_fields(d);
  DecodedInsn want{};
  want.pc = d.pc, want.thumb = d.thumb, want.raw = d.raw, want.cond = d.cond, want.op = d.op;
  want.is_branch = left.is_branch = false;
  // Flags that depend on the registers as well as the kind are cleared here, so that the
  // comparison covers only the operand fields.
  left.is_call = left.is_return = left.is_indirect = left.writes_pc = false;
  if (!test_support::same_insn(left, want)) {
    ASSERT_EQ(describe_insn(left), describe_insn(want)) << armv4t::disassemble(d);
  }

  ASSERT_LE(d.rd, 15);
  ASSERT_LE(d.rn, 15);
  ASSERT_LE(d.rs, 15);
  ASSERT_LE(d.rm, 15);
  ASSERT_LE(static_cast<unsigned>(d.op2.reg.shift), 4u);
  ASSERT_LE(static_cast<unsigned>(d.mem.reg.shift), 4u);
  // A transfer's offset register can be shifted only by a constant, unlike op2.
  ASSERT_FALSE(d.mem.reg.by_reg);
  ASSERT_LE(d.op2.imm_carry, 2u);
  if (d.op2.reg.shift == Shift::RRX) { ASSERT_EQ(d.op2.reg.amount, 0); }

  // Control-flow flags follow from the kind and registers.
  ASSERT_EQ(d.is_call, d.link);
  ASSERT_EQ(d.is_call, d.op == Op::BL || d.op == Op::BL_HI || d.op == Op::BL_LO);
  if (d.writes_pc) { ASSERT_TRUE(d.is_branch && d.is_indirect); }
  if (d.is_return) { ASSERT_TRUE(d.is_branch && d.is_indirect); }
  // Works out from kind and registers alone whether r15 is loaded, then holds the decoder's flags
  // against that answer.
  bool pc_written = false;
  if (writes_result(d.op)) pc_written = d.rd == 15;
  // Only word and byte loads count. LDRH, LDRSB and LDRSH into r15 are expected to set no
  // control-flow flags.
  if (d.op == Op::LDR || d.op == Op::LDRB) pc_written = d.rd == 15;
  // The empty list counts as a PC load in ARM state only; a Thumb pop with list 0 does not.
  if (d.op == Op::LDM) pc_written = (d.block.list & 0x8000u) || (!d.thumb && d.block.list == 0);
  ASSERT_EQ(d.writes_pc, pc_written) << armv4t::disassemble(d);
  // The base register plays no part: an LDM that loads r15 is a return whether it reads through
  // r13 or another register.
  if (d.op == Op::LDM) { ASSERT_EQ(d.is_return, pc_written); }
  const bool direct = d.op == Op::B || d.op == Op::BL || d.op == Op::BL_HI || d.op == Op::BL_LO;
  ASSERT_EQ(d.is_branch, direct || d.op == Op::BX || pc_written);
  // BX is indirect without setting writes_pc, which is why it is named separately from pc_written.
  ASSERT_EQ(d.is_indirect, d.op == Op::BX || pc_written);
  if (d.op == Op::BX) { ASSERT_EQ(d.is_return, d.rm == 14); }
  if (d.op != Op::BX && d.op != Op::LDM) { ASSERT_FALSE(d.is_return); }

  const std::string line = armv4t::disassemble(d);
  // The prefix, such as `08000000 A `, takes 11 characters, so at least two more must follow it.
  ASSERT_GT(line.size(), 12u);
  ASSERT_EQ(line.find('\n'), std::string::npos);
}

TEST(FuzzDecoder, EveryThumbHalfword) {
  unsigned undefined = 0;
  for (uint32_t h = 0; h < 0x10000; ++h) {
    // A different even address for each halfword makes an error in a PC-relative target or in the
    // stored pc visible.
    const uint32_t pc = 0x08000000u + 2u * h;
    const DecodedInsn d = armv4t::decode_thumb(static_cast<uint16_t>(h), pc);
    ASSERT_TRUE(d.thumb);
    ASSERT_EQ(d.raw, h);
    ASSERT_EQ(d.pc, pc);
    // Condition 15 in the 0xD row is SWI, so it is left out and must report 14 like the rest. 0xDE
    // yields 14 by either route.
    const bool conditional_branch = (h >> 12) == 0xD && ((h >> 8) & 0xF) != 0xF;
    ASSERT_EQ(d.cond, conditional_branch ? ((h >> 8) & 0xF) : 14u) << std::hex << h;
    ASSERT_FALSE(d.mem.writeback);
    ASSERT_FALSE(d.block.user);
    ASSERT_FALSE(d.psr_spsr);
    check_invariants(d);
    // Stops at the first bad halfword and names it; otherwise one decoder fault could produce
    // thousands of reports.
    if (HasFatalFailure()) {
      ADD_FAILURE() << "halfword 0x" << std::hex << h;
      return;
    }
    // Adds 1 for each undefined halfword. In the 1011 space five rows stay defined: 0xB0, 0xB4,
    // 0xB5, 0xBC and 0xBD.
    undefined += d.undefined;
  }
  // 11101 (2048), and the 1011 rows other than adjust-SP and push/pop
  // (11 of 16 rows of 256).
  EXPECT_EQ(undefined, 2048u + 11u * 256u);
}

TEST(FuzzDecoder, SampledArmWords) {
  // The fixed seed makes each run test the same words, so a reported failure can be repeated.
  std::mt19937 random(0x5EEDu);
  for (unsigned i = 0; i < 1'200'000; ++i) {
    // The mask below clears bits 27-25, 7 and 4, and the OR sets the last two again; condition,
    // opcode and register bits stay random.
    uint32_t w = random();
    // Every fourth word lands in the crowded 000 space with bit 4 and 7 set,
    // where the multiply, swap, halfword and status forms meet.
    if ((i & 3) == 0) w = (w & 0xF1FFFF6Fu) | 0x00000090u;
    // Drawn on each pass, separately from the word. Clearing the low two bits keeps the address
    // word-aligned, as ARM state requires.
    const uint32_t pc = random() & ~3u;
    const DecodedInsn d = armv4t::decode_arm(w, pc);
    ASSERT_FALSE(d.thumb);
    ASSERT_EQ(d.raw, w);
    ASSERT_EQ(d.pc, pc);
    ASSERT_EQ(d.cond, w >> 28) << std::hex << w;
    // Values 0xC to 0xE are the coprocessor space. 0xF is left out because it is SWI, which must
    // decode.
    const uint32_t top = (w >> 24) & 0xF;
    if (top >= 0xC && top <= 0xE) { ASSERT_TRUE(d.undefined); }
    if (((w >> 25) & 7) == 3 && (w & 0x10)) { ASSERT_TRUE(d.undefined); }
    // The two checks above say what must be undefined; this block goes the other way and limits
    // what may be. Without it a decoder that rejected valid words would pass.
    if (d.undefined) {
      // Only the coprocessor space, register transfers with bit 4, and the
      // leftovers of the multiply/halfword space are undefined.
      const bool coprocessor = top >= 0xC && top <= 0xE;
      const bool media = ((w >> 25) & 7) == 3 && (w & 0x10);
      // Being in this space is allowed but not required to be undefined, since multiplies, swaps
      // and halfword transfers also have bits 7 and 4 set.
      const bool extra = ((w >> 25) & 7) == 0 && (w & 0x90) == 0x90;
      ASSERT_TRUE(coprocessor || media || extra);
    }
    check_invariants(d);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "word 0x" << std::hex << w;
      return;
    }
  }
}

}  // namespace
