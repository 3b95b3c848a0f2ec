// Op tables (mnemonic, condition suffix, base cycle count) and the one-line
// disassembler. The line is the comment above every generated instruction, so
// its exact form shows in every generated source file.
//
// All pure: no state, no allocation but the returned string.
#ifndef ASHGROVE_ARMV4T_DISASM_H
#define ASHGROVE_ARMV4T_DISASM_H

#include <cstdint>
#include <string>

#include "armv4t/decoder.h"

namespace armv4t {

// Mnemonic of a kind: "UND", "and" .. "msr"; "?" above 43.
const char* op_name(Op op);

// Condition suffix: "eq" .. "le" for 0..13, "" for 14, "nv" for 15, "??" above.
const char* cond_name(uint8_t cond);

// Base cycle count of a kind: 3 for branches, SWP(B), SWI and BL_LO; 2 for
// the loads and LDM; 1 for everything else (also values above 43). Inline:
// the interpreter asks it for every instruction.
inline int op_cycle_class(Op op) {
  switch (op) {
    case Op::B: case Op::BL: case Op::BX: case Op::BLX: case Op::BL_LO:
    case Op::SWP: case Op::SWPB: case Op::SWI:
      return 3;
    case Op::LDR: case Op::LDRB: case Op::LDRH: case Op::LDRSB: case Op::LDRSH: case Op::LDM:
      return 2;
    default:
      return 1;
  }
}

// The runtime's names for the same two tables.
const char* op_mnemonic(Op op);
uint32_t op_base_cycles(Op op);

// Appends the text of a shifter operand: "#0x1f", "r3", "r3,lsl #2",
// "r3,asr r4", "r3,rrx".
void format_operand2(std::string& out, const Operand2& op2);

// One line, no line end: "08000000 A adds r0,r1,r2,lsl #2".
std::string disassemble(const DecodedInsn& insn);

}  // namespace armv4t

#endif
