/*
 * Turns one decoded instruction into a line of text and answers name and cycle lookups by op and
 * condition. The disassembler writes a common prefix of address, state letter, mnemonic, condition
 * and flag suffix, then chooses an operand layout from the op; an instruction flagged undefined,
 * or an op without a layout, shows its raw word instead. The helpers append to the caller's
 * string, so the order of calls is the order of the text. Nothing is kept between calls.
 */
#include "armv4t/disasm.h"

#include <cstdarg>
#include <cstdio>

namespace armv4t {
namespace {

// Indexed by the numeric value of Op, so the order must match the enumerators; a swapped pair
// still compiles and prints wrong mnemonics. A missing entry would leave a null pointer at the
// end, because the size comes from kOpCount.
constexpr const char* kOpNames[kOpCount] = {
    "UND",
    "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc",
    "tst", "teq", "cmp", "cmn", "orr", "mov", "bic", "mvn",
    "b", "bl", "bx", "blx", "bl.hi", "bl.lo",
    "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh",
    "ldm", "stm", "swp", "swpb",
    "mul", "mla", "umull", "umlal", "smull", "smlal",
    "swi", "mrs", "msr",
};

constexpr const char* kCondNames[16] = {
    "eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
    "hi", "ls", "ge", "lt", "gt", "le", "", "nv",
};

constexpr const char* kShiftNames[5] = {"lsl", "lsr", "asr", "ror", "rrx"};

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void appendf(std::string& out, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needed, not what it stored, so a result of 64 or
  // more is cut to the 63 characters in the buffer. A negative result is an error and appends
  // nothing.
  if (n > 0) out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

const char* shift_name(Shift s) {
  const auto v = static_cast<unsigned>(s);
  return v < 5 ? kShiftNames[v] : "?";
}

const char* psr_name(bool spsr) { return spsr ? "spsr" : "cpsr"; }

void append_raw(std::string& out, const DecodedInsn& d) { appendf(out, "raw=0x%08x", d.raw); }

void append_single_transfer(std::string& out, const DecodedInsn& d) {
  const MemAccess& m = d.mem;
  appendf(out, "r%u,[r%u", d.rd, m.rn);
  // Built apart because its place depends on the indexing: r0,[r1,#0x4]! when applied before the
  // access, r0,[r1],#0x4 when applied after. It carries its own leading comma, so a zero immediate
  // leaves plain r0,[r1].
  std::string offset;
  if (m.reg_offset) {
    // The offset register's shift is not shown.
    appendf(offset, ",%sr%u", m.up ? "+" : "-", m.reg.rm);
  } else if (m.imm != 0) {
    appendf(offset, ",#%s0x%x", m.up ? "" : "-", m.imm);
  }
  if (m.pre) {
    out += offset;
    out += ']';
    if (m.writeback) out += '!';
  } else {
    out += ']';
    out += offset;
  }
}

void append_block_transfer(std::string& out, const BlockTransfer& b) {
  // The user-bank mark follows the base register here, ahead of the list, as in r13^,{r0,r1}.
  appendf(out, "r%u%s%s,{", b.rn, b.writeback ? "!" : "", b.user ? "^" : "");
  bool first = true;
  for (unsigned r = 0; r < 16; ++r) {
    if (!(b.list & (1u << r))) continue;
    if (!first) out += ',';
    appendf(out, "r%u", r);
    first = false;
  }
  out += '}';
}

void append_msr(std::string& out, const DecodedInsn& d) {
  out += psr_name(d.psr_spsr);
  out += '_';
  static constexpr char kFields[4] = {'c', 'x', 's', 'f'};
  // Mask bit 0 is c and bit 3 is f, so a mask of 9 prints "cf".
  for (unsigned i = 0; i < 4; ++i) {
    if (d.psr_mask & (1u << i)) out += kFields[i];
  }
  out += ',';
  if (d.op2.is_reg) {
    appendf(out, "r%u", d.op2.reg.rm);
  } else {
    appendf(out, "#0x%x", d.op2.imm);
  }
}

}  // namespace

const char* op_name(Op op) {
  const auto v = static_cast<unsigned>(op);
  return v < kOpCount ? kOpNames[v] : "?";
}

const char* cond_name(uint8_t cond) { return cond < 16 ? kCondNames[cond] : "??"; }

const char* op_mnemonic(Op op) { return op_name(op); }

uint32_t op_base_cycles(Op op) { return static_cast<uint32_t>(op_cycle_class(op)); }

void format_operand2(std::string& out, const Operand2& op2) {
  if (!op2.is_reg) {
    appendf(out, "#0x%x", op2.imm);
    return;
  }
  const ShiftedReg& r = op2.reg;
  appendf(out, "r%u", r.rm);
  // Only a constant LSL by 0 is dropped, since it changes neither value nor carry; other shifts
  // with amount 0 are still printed.
  if (r.shift == Shift::LSL && !r.by_reg && r.amount == 0) return;
  out += ',';
  out += shift_name(r.shift);
  if (r.shift == Shift::RRX) return;
  if (r.by_reg) {
    // The same field is a register number when by_reg is set and a shift count otherwise.
    appendf(out, " r%u", r.amount);
  } else {
    appendf(out, " #%u", r.amount);
  }
}

std::string disassemble(const DecodedInsn& d) {
  std::string out;
  out.reserve(48);
  appendf(out, "%08x %s %s%s%s ", d.pc, d.thumb ? "T" : "A", op_name(d.op), cond_name(d.cond),
          d.set_flags ? "s" : "");
  if (d.undefined) {
    append_raw(out, d);
    return out;
  }
  switch (d.op) {
    case Op::AND:
    case Op::EOR:
    case Op::SUB:
    case Op::RSB:
    case Op::ADD:
    case Op::ADC:
    case Op::SBC:
    case Op::RSC:
    case Op::ORR:
    case Op::BIC:
      appendf(out, "r%u,r%u,", d.rd, d.rn);
      format_operand2(out, d.op2);
      break;
    case Op::TST:
    case Op::TEQ:
    case Op::CMP:
    case Op::CMN:
      appendf(out, "r%u,", d.rn);
      format_operand2(out, d.op2);
      break;
    case Op::MOV:
    case Op::MVN:
      appendf(out, "r%u,", d.rd);
      format_operand2(out, d.op2);
      break;
    case Op::B:
    case Op::BL:
    case Op::BL_HI:
    case Op::BL_LO:
      // For BL_HI this is no jump destination but the intermediate value that emit_bl_hi puts in
      // r14.
      appendf(out, "0x%08x", d.target);
      break;
    case Op::BX:
    case Op::BLX:
      appendf(out, "r%u", d.rm);
      break;
    case Op::LDR:
    case Op::STR:
    case Op::LDRB:
    case Op::STRB:
    case Op::LDRH:
    case Op::STRH:
    case Op::LDRSB:
    case Op::LDRSH:
      append_single_transfer(out, d);
      break;
    case Op::LDM:
    case Op::STM:
      append_block_transfer(out, d.block);
      break;
    case Op::MUL:
      appendf(out, "r%u,r%u,r%u", d.rd, d.rm, d.rs);
      break;
    case Op::MLA:
      appendf(out, "r%u,r%u,r%u,r%u", d.rd, d.rm, d.rs, d.rn);
      break;
    case Op::SWI:
      appendf(out, "#0x%x", d.imm24);
      break;
    case Op::MRS:
      appendf(out, "r%u,%s", d.rd, psr_name(d.psr_spsr));
      break;
    case Op::MSR:
      append_msr(out, d);
      break;
    default:  // UND without the flag, SWP(B), long multiplies, unknown values
      append_raw(out, d);
      break;
  }
  return out;
}

}  // namespace armv4t
