/*
 * Prints decoded instructions as text, compares them, and builds sparse records to compare
 * against. describe_insn() and same_insn() go through the same fields in the same order, so a
 * failed comparison can be explained by printing both records. A field added to one of them has to
 * be added to the other, or a difference would go unnoticed or unexplained.
 */
#include "support/insn_describe.h"

#include <cstdio>

namespace test_support {
namespace {

// Widening to unsigned long long lets one format serve flags, register numbers and addresses: true
// prints as 0x1. The longest line made here, for block.writeback, needs at most 35 characters,
// well inside the buffer, so the closing newline is not cut off.
void field(std::string& out, const char* name, unsigned long long value) {
  char line[96];
  std::snprintf(line, sizeof line, "%s=0x%llx\n", name, value);
  out += line;
}

// The prefix keeps the two shifted operands of a record apart: "op2.reg" gives op2.reg.rm,
// "mem.reg" gives mem.reg.rm.
void shifted(std::string& out, const char* prefix, const armv4t::ShiftedReg& r) {
  const std::string p(prefix);
  field(out, (p + ".rm").c_str(), r.rm);
  field(out, (p + ".shift").c_str(), static_cast<unsigned>(r.shift));
  field(out, (p + ".by_reg").c_str(), r.by_reg);
  field(out, (p + ".amount").c_str(), r.amount);
}

}  // namespace

std::string describe_insn(const armv4t::DecodedInsn& d) {
  std::string out;
  field(out, "pc", d.pc);
  field(out, "thumb", d.thumb);
  field(out, "raw", d.raw);
  field(out, "cond", d.cond);
  // Shown as the enumerator's number, so reordering the enumeration changes the text.
  field(out, "op", static_cast<unsigned>(d.op));
  field(out, "set_flags", d.set_flags);
  field(out, "rd", d.rd);
  field(out, "rn", d.rn);
  field(out, "rs", d.rs);
  field(out, "rm", d.rm);
  field(out, "op2.is_reg", d.op2.is_reg);
  field(out, "op2.imm", d.op2.imm);
  field(out, "op2.imm_carry", d.op2.imm_carry);
  shifted(out, "op2.reg", d.op2.reg);
  field(out, "mem.rn", d.mem.rn);
  field(out, "mem.pre", d.mem.pre);
  field(out, "mem.up", d.mem.up);
  field(out, "mem.writeback", d.mem.writeback);
  field(out, "mem.byte", d.mem.byte);
  field(out, "mem.reg_offset", d.mem.reg_offset);
  field(out, "mem.imm", d.mem.imm);
  shifted(out, "mem.reg", d.mem.reg);
  field(out, "block.rn", d.block.rn);
  field(out, "block.pre", d.block.pre);
  field(out, "block.up", d.block.up);
  field(out, "block.user", d.block.user);
  field(out, "block.writeback", d.block.writeback);
  field(out, "block.load", d.block.load);
  field(out, "block.list", d.block.list);
  field(out, "target", d.target);
  field(out, "link", d.link);
  field(out, "exchange", d.exchange);
  field(out, "imm24", d.imm24);
  field(out, "psr_mask", d.psr_mask);
  field(out, "psr_spsr", d.psr_spsr);
  field(out, "is_branch", d.is_branch);
  field(out, "is_call", d.is_call);
  field(out, "is_return", d.is_return);
  field(out, "is_indirect", d.is_indirect);
  field(out, "writes_pc", d.writes_pc);
  field(out, "undefined", d.undefined);
  return out;
}

namespace {
// Compares the stored fields, not their effect: two operands that would yield the same value still
// differ if their fields do.
bool same_reg(const armv4t::ShiftedReg& a, const armv4t::ShiftedReg& b) {
  return a.rm == b.rm && a.shift == b.shift && a.by_reg == b.by_reg && a.amount == b.amount;
}
}  // namespace

// Stops at the first difference and builds no strings, unlike comparing two descriptions.
bool same_insn(const armv4t::DecodedInsn& a, const armv4t::DecodedInsn& b) {
  return a.pc == b.pc && a.thumb == b.thumb && a.raw == b.raw && a.cond == b.cond && a.op == b.op &&
         a.set_flags == b.set_flags && a.rd == b.rd && a.rn == b.rn && a.rs == b.rs && a.rm == b.rm &&
         a.op2.is_reg == b.op2.is_reg && a.op2.imm == b.op2.imm && a.op2.imm_carry == b.op2.imm_carry &&
         same_reg(a.op2.reg, b.op2.reg) && a.mem.rn == b.mem.rn && a.mem.pre == b.mem.pre &&
         a.mem.up == b.mem.up && a.mem.writeback == b.mem.writeback && a.mem.byte == b.mem.byte &&
         a.mem.reg_offset == b.mem.reg_offset && a.mem.imm == b.mem.imm && same_reg(a.mem.reg, b.mem.reg) &&
         a.block.rn == b.block.rn && a.block.pre == b.block.pre && a.block.up == b.block.up &&
         a.block.user == b.block.user && a.block.writeback == b.block.writeback &&
         a.block.load == b.block.load && a.block.list == b.block.list && a.target == b.target &&
         a.link == b.link && a.exchange == b.exchange && a.imm24 == b.imm24 && a.psr_mask == b.psr_mask &&
         a.psr_spsr == b.psr_spsr && a.is_branch == b.is_branch && a.is_call == b.is_call &&
         a.is_return == b.is_return && a.is_indirect == b.is_indirect && a.writes_pc == b.writes_pc &&
         a.undefined == b.undefined;
}

armv4t::DecodedInsn arm_record(uint32_t word, uint32_t pc) {
  // The empty braces give each field not assigned below its default value, so a test sets just
  // what its instruction adds.
  armv4t::DecodedInsn d{};
  d.pc = pc;
  d.raw = word;
  // The condition is the top four bits: 0xE1A00000 gives 14.
  d.cond = static_cast<uint8_t>(word >> 28);
  return d;
}

// The condition comes from the caller and is not taken from the halfword.
armv4t::DecodedInsn thumb_record(uint16_t halfword, uint32_t pc, uint8_t cond) {
  armv4t::DecodedInsn d{};
  d.pc = pc;
  d.thumb = true;
  // Zero-extended, so 0x4770 is described as raw=0x4770.
  d.raw = halfword;
  d.cond = cond;
  return d;
}

}  // namespace test_support
