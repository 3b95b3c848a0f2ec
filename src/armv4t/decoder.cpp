/*
 * Turns one ARM or Thumb instruction into a DecodedInsn by testing its top bits in decode_arm or
 * decode_thumb and passing it to one routine per encoding group. Each routine starts from a zeroed
 * record, sets the operation and operands, and then the control-flow flags where they apply. Thumb
 * forms are expressed as the ARM operations they equal, so a Thumb shift becomes a MOV with a
 * shifted register and a push becomes an STM on R13. No state is kept between calls. The routines
 * do not recheck the bits that the entry points tested, and some rely on the order of those tests.
 */
#include "armv4t/decoder.h"

namespace armv4t {
namespace {

constexpr uint32_t bit(uint32_t w, unsigned n) { return (w >> n) & 1u; }
// Bits hi down to lo, both included, moved to bit 0. The field must be narrower than 32 bits,
// since the mask shifts 1u by the width; the widest used here is 24.
constexpr uint32_t bits(uint32_t w, unsigned hi, unsigned lo) {
  return (w >> lo) & ((1u << (hi - lo + 1)) - 1u);
}
constexpr uint8_t reg4(uint32_t w, unsigned lo) { return static_cast<uint8_t>(bits(w, lo + 3, lo)); }
constexpr uint8_t reg3(uint32_t w, unsigned lo) { return static_cast<uint8_t>(bits(w, lo + 2, lo)); }

// Sign-extends the low `width` bits of v.
constexpr int32_t sign_extend(uint32_t v, unsigned width) {
  // Flipping the sign bit and then subtracting it extends the sign without a branch: for width 8,
  // 0xFE ^ 0x80 = 0x7E, and 0x7E - 0x80 = -2. The width must stay below 32 for the mask shift.
  const uint32_t m = 1u << (width - 1);
  v &= (1u << width) - 1u;
  return static_cast<int32_t>((v ^ m) - m);
}

constexpr uint32_t rotate_right(uint32_t v, unsigned n) {
  n &= 31u;
  // A rotation by 0 returns early because the left shift would otherwise be by 32, which is
  // undefined in C++.
  return n == 0 ? v : (v >> n) | (v << (32 - n));
}

// Every record starts from these four fields; everything else stays zero
// unless the encoding's rule names it.
DecodedInsn base_record(uint32_t raw, uint32_t pc, bool thumb, uint8_t cond) {
  DecodedInsn d{};
  d.pc = pc;
  d.thumb = thumb;
  d.raw = raw;
  d.cond = cond;
  return d;
}

// For callers that have no record yet. Raw bits, address and condition are kept, so an undefined
// instruction can still be shown and located.
DecodedInsn undefined_record(uint32_t raw, uint32_t pc, bool thumb, uint8_t cond) {
  DecodedInsn d = base_record(raw, pc, thumb, cond);
  d.op = Op::UND;
  d.undefined = true;
  return d;
}

// For a routine that finds its encoding undefined before naming any field.
// Routines return one local record on every path, so that it is built in
// place (a second returned object would make the compiler copy it).
void mark_undefined(DecodedInsn& d) {
  d.op = Op::UND;
  d.undefined = true;
}

// Marks an instruction that writes R15 as data. It leaves is_return clear; the load-multiple
// routines set that themselves.
void mark_pc_write(DecodedInsn& d) {
  d.is_branch = true;
  d.is_indirect = true;
  d.writes_pc = true;
}

// ---------------------------------------------------------------- ARM ----

uint8_t arm_cond(uint32_t w) { return static_cast<uint8_t>(w >> 28); }

// The operand helpers fill the record's own (zeroed) fields in place: building
// a small struct elsewhere and copying it in costs a store-forwarding stall.

// Register with an immediate shift, as in the data-processing register form
// (bit 4 clear) and the single-transfer register offset.
void arm_imm_shifted_reg(uint32_t w, ShiftedReg& r) {
  r.rm = reg4(w, 0);
  // The value 0x06 means amount 0 in bits 11-7, type 3 in bits 6-5 and bit 4 clear. The amount
  // field then keeps its zero.
  if (bits(w, 11, 4) == 0x06) {  // ROR #0 is RRX
    r.shift = Shift::RRX;
  } else {
    // An LSR or ASR by 0 is stored as encoded, so the user of the record has to read it as a shift
    // by 32.
    r.amount = static_cast<uint8_t>(bits(w, 11, 7));
    r.shift = static_cast<Shift>(bits(w, 6, 5));
  }
}

void arm_rotated_immediate(uint32_t w, Operand2& o) {
  const uint32_t imm8 = bits(w, 7, 0);
  const uint32_t rot = bits(w, 11, 8);
  if (rot == 0) {
    o.imm = imm8;
    o.imm_carry = 2;
  } else {
    // The rotation field counts in steps of two. With imm8 = 0xFF and rot = 4 the value turns
    // right by 8 to 0xFF000000, and its top bit gives carry 1. Since rot is 1 to 15 here, the
    // rotation is never zero.
    o.imm = rotate_right(imm8, 2 * rot);
    o.imm_carry = o.imm >> 31;
  }
}

void arm_shifter_operand(uint32_t w, Operand2& o) {
  if (bit(w, 25)) return arm_rotated_immediate(w, o);
  o.is_reg = true;
  // Bit 7 is clear whenever bit 4 is set here, because decode_arm has already sent register forms
  // with both bits set to the multiply, swap and halfword routines.
  if (bit(w, 4)) {
    o.reg.rm = reg4(w, 0);
    o.reg.shift = static_cast<Shift>(bits(w, 6, 5));
    o.reg.by_reg = true;
    // With by_reg set, amount holds the number of the register that supplies the shift, not a
    // shift count.
    o.reg.amount = reg4(w, 8);
  } else {
    arm_imm_shifted_reg(w, o.reg);
  }
}

DecodedInsn arm_branch_exchange(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  d.op = Op::BX;
  d.rm = reg4(w, 0);
  d.exchange = true;
  d.is_branch = true;
  d.is_indirect = true;
  // Only BX R14 counts as a return; BX through another register is a plain indirect branch.
  d.is_return = d.rm == 14;
  return d;
}

DecodedInsn arm_branch(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  d.link = bit(w, 24) != 0;
  d.op = d.link ? Op::BL : Op::B;
  d.is_branch = true;
  d.is_call = d.link;
  // The offset counts words from pc + 8, where the ARM pipeline has R15. A field of 0xFFFFFE is
  // -2, giving pc + 8 - 8 = pc, a branch to itself. The arithmetic is unsigned, so it wraps at 32
  // bits without overflow.
  d.target = pc + 8u + 4u * static_cast<uint32_t>(sign_extend(bits(w, 23, 0), 24));
  return d;
}

DecodedInsn arm_software_interrupt(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  d.op = Op::SWI;
  d.imm24 = bits(w, 23, 0);
  return d;
}

DecodedInsn arm_block_transfer(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  BlockTransfer& b = d.block;
  b.rn = reg4(w, 16);
  b.pre = bit(w, 24);
  b.up = bit(w, 23);
  b.user = bit(w, 22);
  b.writeback = bit(w, 21);
  b.load = bit(w, 20);
  b.list = static_cast<uint16_t>(bits(w, 15, 0));
  d.op = b.load ? Op::LDM : Op::STM;
  // An empty list transfers R15 on this core.
  if (b.load && (b.list == 0 || (b.list & 0x8000u))) {
    mark_pc_write(d);
    // Each multiple load that reaches R15 counts as a return, whatever its base register. A store
    // with an empty list writes memory, not R15, and so gets no flags.
    d.is_return = true;
  }
  return d;
}

DecodedInsn arm_single_transfer(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  // A register offset can only be shifted by an immediate, so bit 4 set together with bit 25 is
  // not a transfer.
  if (bit(w, 25) && bit(w, 4)) {
    mark_undefined(d);
    return d;
  }
  const bool load = bit(w, 20);
  const bool byte = bit(w, 22);
  d.op = load ? (byte ? Op::LDRB : Op::LDR) : (byte ? Op::STRB : Op::STR);
  d.rd = reg4(w, 12);
  MemAccess& m = d.mem;
  m.rn = reg4(w, 16);
  m.pre = bit(w, 24);
  m.up = bit(w, 23);
  // Post-indexed always writes back; the T forms (post-indexed with W) are
  // plain post-indexed transfers here.
  m.writeback = !bit(w, 24) || bit(w, 21);
  m.byte = byte;
  m.reg_offset = bit(w, 25);
  if (m.reg_offset) {
    arm_imm_shifted_reg(w, m.reg);
  } else {
    m.imm = bits(w, 11, 0);
  }
  // A load into R15 is an indirect branch whose target lies in memory. It is not marked as a
  // return.
  if (load && d.rd == 15) mark_pc_write(d);
  return d;
}

DecodedInsn arm_multiply_or_swap(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  // Bits 24-23 split this space: 0 is MUL and MLA, 1 the long multiplies, 2 the swaps, and 3 is
  // undefined.
  const uint32_t k = bits(w, 24, 23);
  if (k == 0 || k == 1) {
    if (k == 0) {
      d.op = bit(w, 21) ? Op::MLA : Op::MUL;
    } else {
      // Relies on the order of the Op values from UMULL = 37 to SMLAL = 40: bit 21 adds the
      // accumulate step and bit 22 selects signed. With both set, 37 + 1 + 2 = 40 is SMLAL.
      // Renumbering Op breaks this.
      d.op = static_cast<Op>(37u + bit(w, 21) + 2u * bit(w, 22));
    }
    d.set_flags = bit(w, 20);
    // Multiplies hold the destination in bits 19-16 and the accumulator or low result in bits
    // 15-12, the reverse of the Rn and Rd places in data processing.
    d.rd = reg4(w, 16);
    d.rn = reg4(w, 12);
    d.rs = reg4(w, 8);
    d.rm = reg4(w, 0);
    return d;
  }
  if (k == 2 && bits(w, 21, 20) == 0) {
    d.op = bit(w, 22) ? Op::SWPB : Op::SWP;
    d.rn = reg4(w, 16);
    d.rd = reg4(w, 12);
    d.rm = reg4(w, 0);
    return d;
  }
  mark_undefined(d);
  return d;
}

DecodedInsn arm_halfword_transfer(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  const bool load = bit(w, 20);
  const uint32_t sh = bits(w, 6, 5);
  if (!load && sh == 1) {
    d.op = Op::STRH;
  } else if (load && sh == 1) {
    d.op = Op::LDRH;
  } else if (load && sh == 2) {
    d.op = Op::LDRSB;
  } else if (load && sh == 3) {
    // What remains is a store with sh 2 or 3. A value of 0 does not get here, since decode_arm
    // sends that pattern to the multiply and swap routine.
    d.op = Op::LDRSH;
  } else {
    mark_undefined(d);
    return d;
  }
  d.rd = reg4(w, 12);
  MemAccess& m = d.mem;
  m.rn = reg4(w, 16);
  m.pre = bit(w, 24);
  m.up = bit(w, 23);
  m.writeback = !bit(w, 24) || bit(w, 21);
  if (bit(w, 22)) {
    // The 8-bit offset is split around the sh bits: a high nibble of 1 and a low nibble of 4 give
    // 1 * 16 + 4 = 20.
    m.imm = bits(w, 11, 8) * 16u + bits(w, 3, 0);
  } else {
    m.reg_offset = true;
    // This form has no shift field, so the zeroed record already says LSL by 0.
    m.reg.rm = reg4(w, 0);
  }
  // Halfword loads into R15 are left to the interpreter; they are not
  // followed as control flow.
  return d;
}

DecodedInsn arm_status_transfer(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  d.psr_spsr = bit(w, 22);
  // Bit 21 separates the directions: clear reads a status register into Rd, set writes one from a
  // register or a rotated immediate.
  if (!bit(w, 21)) {
    d.op = Op::MRS;
    d.rd = reg4(w, 12);
    return d;
  }
  d.op = Op::MSR;
  d.psr_mask = reg4(w, 16);
  if (bit(w, 25)) {
    arm_rotated_immediate(w, d.op2);
  } else {
    d.op2.is_reg = true;
    d.op2.reg.rm = reg4(w, 0);
  }
  return d;
}

// The four compare operations only set flags, so an Rd field of 15 in them is not a write to R15.
bool writes_result(Op op) {
  return op != Op::TST && op != Op::TEQ && op != Op::CMP && op != Op::CMN;
}

DecodedInsn arm_data_processing(uint32_t w, uint32_t pc) {
  DecodedInsn d = base_record(w, pc, false, arm_cond(w));
  // Relies on Op listing the data-processing kinds in opcode order from AND = 1: opcode 13 becomes
  // 14, which is MOV.
  d.op = static_cast<Op>(bits(w, 24, 21) + 1u);
  d.set_flags = bit(w, 20);
  d.rn = reg4(w, 16);
  d.rd = reg4(w, 12);
  arm_shifter_operand(w, d.op2);
  // A MOV from R14 to R15 is flagged as an indirect branch too, but not as a return.
  if (d.rd == 15 && writes_result(d.op)) mark_pc_write(d);
  return d;
}

// -------------------------------------------------------------- Thumb ----

constexpr uint8_t kAlways = 14;

DecodedInsn thumb_record(uint16_t h, uint32_t pc) { return base_record(h, pc, true, kAlways); }

void thumb_immediate(Operand2& o, uint32_t value) {
  o.imm = value;
  // Thumb immediates are never rotated, so the carry flag stays as it was.
  o.imm_carry = 2;
}

void thumb_register(Operand2& o, uint8_t rm) {
  o.is_reg = true;
  o.reg.rm = rm;
}

DecodedInsn thumb_add_subtract(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  d.op = bit(h, 9) ? Op::SUB : Op::ADD;
  d.set_flags = true;
  d.rd = reg3(h, 0);
  d.rn = reg3(h, 3);
  if (bit(h, 10)) {
    thumb_immediate(d.op2, bits(h, 8, 6));
  } else {
    thumb_register(d.op2, reg3(h, 6));
  }
  return d;
}

DecodedInsn thumb_shift_immediate(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  d.op = Op::MOV;
  d.set_flags = true;
  d.rd = reg3(h, 0);
  thumb_register(d.op2, reg3(h, 3));
  // The type is only 0, 1 or 2 here, because decode_thumb takes 3 as add or subtract. ROR cannot
  // occur, so no RRX case is needed.
  d.op2.reg.shift = static_cast<Shift>(bits(h, 12, 11));
  d.op2.reg.amount = static_cast<uint8_t>(bits(h, 10, 6));
  return d;
}

DecodedInsn thumb_immediate_op(uint16_t h, uint32_t pc) {
  static constexpr Op kOps[4] = {Op::MOV, Op::CMP, Op::ADD, Op::SUB};
  DecodedInsn d = thumb_record(h, pc);
  d.op = kOps[bits(h, 12, 11)];
  d.set_flags = true;
  // Rd doubles as the first operand for CMP, ADD and SUB; MOV has no use for rn.
  d.rd = d.rn = reg3(h, 8);
  thumb_immediate(d.op2, bits(h, 7, 0));
  return d;
}

DecodedInsn thumb_alu(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  const uint8_t rd = reg3(h, 0);
  const uint8_t rs = reg3(h, 3);
  d.set_flags = true;
  d.rd = d.rn = rd;
  // A shift by register becomes MOV Rd, Rd shifted by Rs: the value shifted is the destination
  // itself, and rs goes into amount as a register number.
  auto shift_by_register = [&](Shift kind) {
    d.op = Op::MOV;
    thumb_register(d.op2, rd);
    d.op2.reg.shift = kind;
    d.op2.reg.by_reg = true;
    d.op2.reg.amount = rs;
  };
  switch (bits(h, 9, 6)) {
    case 0: d.op = Op::AND; break;
    case 1: d.op = Op::EOR; break;
    case 2: shift_by_register(Shift::LSL); return d;
    case 3: shift_by_register(Shift::LSR); return d;
    case 4: shift_by_register(Shift::ASR); return d;
    case 5: d.op = Op::ADC; break;
    case 6: d.op = Op::SBC; break;
    case 7: shift_by_register(Shift::ROR); return d;
    case 8: d.op = Op::TST; break;
    case 9:  // NEG is 0 - Rs
      d.op = Op::RSB;
      d.rn = rs;
      thumb_immediate(d.op2, 0);
      return d;
    case 10: d.op = Op::CMP; break;
    case 11: d.op = Op::CMN; break;
    case 12: d.op = Op::ORR; break;
    case 13:  // MUL Rd, Rs: Rd = Rs * Rd
      d.op = Op::MUL;
      d.rm = rd;
      d.rs = rs;
      return d;
    case 14: d.op = Op::BIC; break;
    default: d.op = Op::MVN; break;
  }
  thumb_register(d.op2, rs);
  return d;
}

DecodedInsn thumb_high_register(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  // Bit 7 is the top bit of the destination number, away from its low three: bit 7 set with low
  // bits 5 gives R13. Bit 6 does the same for the source.
  const uint8_t hd = static_cast<uint8_t>(8u * bit(h, 7) + bits(h, 2, 0));
  const uint8_t hs = static_cast<uint8_t>(8u * bit(h, 6) + bits(h, 5, 3));
  switch (bits(h, 9, 8)) {
    case 0:
    case 2:
      d.op = bits(h, 9, 8) == 0 ? Op::ADD : Op::MOV;
      d.rd = d.rn = hd;
      thumb_register(d.op2, hs);
      if (hd == 15) mark_pc_write(d);
      break;
    case 1:
      d.op = Op::CMP;
      d.rd = d.rn = hd;
      thumb_register(d.op2, hs);
      // CMP is the only one of these that touches the flags; ADD and MOV with high registers leave
      // set_flags clear.
      d.set_flags = true;
      break;
    default:  // bit 7 is ignored: both encodings are BX
      d.op = Op::BX;
      d.rm = hs;
      d.exchange = true;
      d.is_branch = true;
      d.is_indirect = true;
      d.is_return = hs == 14;
      break;
  }
  return d;
}

// Thumb single transfers never write back and are always pre-indexed, up.
DecodedInsn thumb_transfer(uint16_t h, uint32_t pc, Op op, uint8_t rd, uint8_t rn) {
  DecodedInsn d = thumb_record(h, pc);
  d.op = op;
  d.rd = rd;
  d.mem.rn = rn;
  d.mem.pre = true;
  d.mem.up = true;
  return d;
}

DecodedInsn thumb_pc_relative_load(uint16_t h, uint32_t pc) {
  // Only base 15 and the offset are recorded. Thumb takes this base as pc + 4 with bit 1 cleared,
  // so whoever computes the address must apply that alignment.
  DecodedInsn d = thumb_transfer(h, pc, Op::LDR, reg3(h, 8), 15);
  d.mem.imm = bits(h, 7, 0) * 4u;
  return d;
}

DecodedInsn thumb_register_offset(uint16_t h, uint32_t pc) {
  Op op;
  if (!bit(h, 9)) {
    static constexpr Op kOps[4] = {Op::STR, Op::STRB, Op::LDR, Op::LDRB};  // by L,B
    op = kOps[bits(h, 11, 10)];
  } else {
    static constexpr Op kOps[4] = {Op::STRH, Op::LDRSB, Op::LDRH, Op::LDRSH};  // by H,S
    op = kOps[bits(h, 11, 10)];
  }
  DecodedInsn d = thumb_transfer(h, pc, op, reg3(h, 0), reg3(h, 3));
  d.mem.reg_offset = true;
  d.mem.reg.rm = reg3(h, 6);
  // Bit 10 means byte only in this half of the encodings; in the other half it is the sign bit of
  // the halfword and signed loads.
  if (!bit(h, 9)) d.mem.byte = bit(h, 10);
  return d;
}

DecodedInsn thumb_immediate_offset(uint16_t h, uint32_t pc) {
  static constexpr Op kOps[4] = {Op::STR, Op::LDR, Op::STRB, Op::LDRB};  // by B,L
  const Op op = kOps[bits(h, 12, 11)];
  DecodedInsn d = thumb_transfer(h, pc, op, reg3(h, 0), reg3(h, 3));
  const uint32_t offset = bits(h, 10, 6);
  // Byte offsets are used as they are and word offsets count words, so a field of 31 means 31 or
  // 124 bytes.
  d.mem.imm = bit(h, 12) ? offset : offset * 4u;
  return d;
}

DecodedInsn thumb_halfword_immediate(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_transfer(h, pc, bit(h, 11) ? Op::LDRH : Op::STRH, reg3(h, 0), reg3(h, 3));
  d.mem.imm = bits(h, 10, 6) * 2u;
  return d;
}

DecodedInsn thumb_sp_relative(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_transfer(h, pc, bit(h, 11) ? Op::LDR : Op::STR, reg3(h, 8), 13);
  d.mem.imm = bits(h, 7, 0) * 4u;
  return d;
}

DecodedInsn thumb_load_address(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  d.op = Op::ADD;
  d.rd = reg3(h, 8);
  // With R15 as the base, the sum uses the word-aligned pc + 4, as in the PC-relative load; the
  // record does not apply it.
  d.rn = bit(h, 11) ? 13 : 15;
  thumb_immediate(d.op2, bits(h, 7, 0) * 4u);
  return d;
}

DecodedInsn thumb_adjust_sp(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  // The offset is a sign bit and a 7-bit word count, not two's complement, so it reaches 127 * 4 =
  // 508 bytes either way.
  d.op = bit(h, 7) ? Op::SUB : Op::ADD;
  d.rd = d.rn = 13;
  thumb_immediate(d.op2, bits(h, 6, 0) * 4u);
  return d;
}

DecodedInsn thumb_push_pop(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  BlockTransfer& b = d.block;
  b.rn = 13;
  b.writeback = true;
  b.list = static_cast<uint16_t>(bits(h, 7, 0));
  const bool extra = bit(h, 8);
  if (!bit(h, 11)) {  // push: full descending store
    d.op = Op::STM;
    b.pre = true;
    // The extra bit adds R14 to a push but R15 to a pop. The halfword 0xB510 has list 0x10 and
    // this bit, giving 0x4010, a push of R4 and R14.
    if (extra) b.list |= 1u << 14;
  } else {  // pop: ascending load
    d.op = Op::LDM;
    b.up = true;
    b.load = true;
    if (extra) {
      b.list |= 1u << 15;
      mark_pc_write(d);
      d.is_return = true;
    }
  }
  return d;
}

DecodedInsn thumb_multiple(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  BlockTransfer& b = d.block;
  b.rn = reg3(h, 8);
  b.up = true;
  // Set even when the base register is in the list; how that case ends is left to the user of the
  // record.
  b.writeback = true;
  b.load = bit(h, 11);
  b.list = static_cast<uint16_t>(bits(h, 7, 0));
  d.op = b.load ? Op::LDM : Op::STM;
  return d;
}

DecodedInsn thumb_software_interrupt(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  d.op = Op::SWI;
  d.imm24 = bits(h, 7, 0);
  return d;
}

DecodedInsn thumb_conditional_branch(uint16_t h, uint32_t pc) {
  // The only Thumb form that takes its condition from the encoding. Condition 15 does not arrive
  // here, since decode_thumb decodes it as SWI.
  DecodedInsn d = base_record(h, pc, true, static_cast<uint8_t>(bits(h, 11, 8)));
  d.op = Op::B;
  // Thumb offsets count halfwords from pc + 4: a field of 0xFE is -2, giving pc + 4 - 4 = pc.
  d.target = pc + 4u + 2u * static_cast<uint32_t>(sign_extend(bits(h, 7, 0), 8));
  d.is_branch = true;
  return d;
}

DecodedInsn thumb_branch(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  d.op = Op::B;
  d.target = pc + 4u + 2u * static_cast<uint32_t>(sign_extend(bits(h, 10, 0), 11));
  d.is_branch = true;
  return d;
}

DecodedInsn thumb_long_branch_high(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  d.op = Op::BL_HI;
  // Holds the upper part of the offset added to pc + 4, the value for R14 and not the final
  // destination. Multiplying as unsigned avoids shifting a negative number left.
  d.target = pc + 4u + static_cast<uint32_t>(sign_extend(bits(h, 10, 0), 11)) * 4096u;
  d.link = true;
  d.is_branch = true;
  d.is_call = true;
  return d;
}

DecodedInsn thumb_long_branch_low(uint16_t h, uint32_t pc) {
  DecodedInsn d = thumb_record(h, pc);
  d.op = Op::BL_LO;
  // The destination is R14 plus this value, so target stays zero: one halfword alone cannot give
  // it. For 0xF000 then 0xF802 at 0x100, the first half leaves 0x104, the second adds 4, and the
  // call goes to 0x108.
  d.imm24 = bits(h, 10, 0) * 2u;
  d.link = true;
  d.is_branch = true;
  d.is_call = true;
  return d;
}

}  // namespace

DecodedInsn decode_arm(uint32_t w, uint32_t pc) {
  // Must come first: BX lies inside the status-transfer space and would otherwise decode as an
  // MSR.
  if ((w & 0x0FFFFFF0u) == 0x012FFF10u) return arm_branch_exchange(w, pc);
  const uint32_t top3 = bits(w, 27, 25);
  if (top3 == 0b101) return arm_branch(w, pc);
  if (bits(w, 27, 24) == 0b1111) return arm_software_interrupt(w, pc);
  if (top3 == 0b100) return arm_block_transfer(w, pc);
  const uint32_t top2 = bits(w, 27, 26);
  if (top2 == 0b01) return arm_single_transfer(w, pc);
  if (top2 == 0b00) {
    const bool imm = bit(w, 25);
    // Must precede the halfword test, which this pattern also passes, as bits 7 and 4 are both
    // set.
    if (!imm && bits(w, 7, 4) == 0b1001) return arm_multiply_or_swap(w, pc);
    if (!imm && bit(w, 7) && bit(w, 4)) return arm_halfword_transfer(w, pc);
    // Opcodes 8 to 11 are the compares, which mean nothing without the S bit; that gap holds MRS
    // and MSR. Compares that reach data processing therefore have S set.
    if (!bit(w, 20) && bits(w, 24, 23) == 0b10) return arm_status_transfer(w, pc);
    return arm_data_processing(w, pc);
  }
  // Coprocessor space.
  return undefined_record(w, pc, false, arm_cond(w));
}

DecodedInsn decode_thumb(uint16_t h, uint32_t pc) {
  switch (h >> 13) {
    case 0b000:
      // Add and subtract take the place of the fourth shift type, so they must be split off before
      // the shift routine reads those bits.
      if (bits(h, 12, 11) == 0b11) return thumb_add_subtract(h, pc);
      return thumb_shift_immediate(h, pc);
    case 0b001:
      return thumb_immediate_op(h, pc);
    case 0b010:
      // The three tests go from the widest group to the narrowest; each later one counts on the
      // higher bits being clear.
      if (bit(h, 12)) return thumb_register_offset(h, pc);
      if (bit(h, 11)) return thumb_pc_relative_load(h, pc);
      if (bit(h, 10)) return thumb_high_register(h, pc);
      return thumb_alu(h, pc);
    case 0b011:
      return thumb_immediate_offset(h, pc);
    case 0b100:
      if (bit(h, 12)) return thumb_sp_relative(h, pc);
      return thumb_halfword_immediate(h, pc);
    case 0b101:
      if (!bit(h, 12)) return thumb_load_address(h, pc);
      if (bits(h, 11, 8) == 0b0000) return thumb_adjust_sp(h, pc);
      if (bits(h, 10, 9) == 0b10) return thumb_push_pop(h, pc);
      return undefined_record(h, pc, true, kAlways);
    case 0b110:
      if (!bit(h, 12)) return thumb_multiple(h, pc);
      // The condition value 15 encodes SWI, so it has to be taken out before the conditional
      // branch.
      if (bits(h, 11, 8) == 0b1111) return thumb_software_interrupt(h, pc);
      return thumb_conditional_branch(h, pc);
    default:
      switch (bits(h, 12, 11)) {
        case 0b00: return thumb_branch(h, pc);
        case 0b01: return undefined_record(h, pc, true, kAlways);
        case 0b10: return thumb_long_branch_high(h, pc);
        default: return thumb_long_branch_low(h, pc);
      }
  }
}

}  // namespace armv4t
