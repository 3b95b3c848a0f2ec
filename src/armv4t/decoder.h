// One record for every guest ARM7TDMI instruction, and the two decoders that
// fill it. The record is the whole library's vocabulary: the disassembler
// prints it, the interpreter executes it, the finder follows its control-flow
// flags and the code generator lowers it.
//
// The decoders are pure functions of (instruction bits, address): no memory
// reads, no state, no failure. An encoding they do not know comes back with
// `undefined` set and `op` = UND. Every field that a kind does not use is zero.
#ifndef ASHGROVE_ARMV4T_DECODER_H
#define ASHGROVE_ARMV4T_DECODER_H

#include <cstdint>

namespace armv4t {

// Operation kind. The data-processing kinds are the ARM opcode plus one.
enum class Op : uint16_t {
  UND = 0,
  AND = 1,
  EOR = 2,
  SUB = 3,
  RSB = 4,
  ADD = 5,
  ADC = 6,
  SBC = 7,
  RSC = 8,
  TST = 9,
  TEQ = 10,
  CMP = 11,
  CMN = 12,
  ORR = 13,
  MOV = 14,
  BIC = 15,
  MVN = 16,
  B = 17,
  BL = 18,
  BX = 19,
  BLX = 20,    // named for completeness; ARMv4T decoders never produce it
  BL_HI = 21,  // Thumb long branch with link, first half
  BL_LO = 22,  // Thumb long branch with link, second half
  LDR = 23,
  STR = 24,
  LDRB = 25,
  STRB = 26,
  LDRH = 27,
  STRH = 28,
  LDRSB = 29,
  LDRSH = 30,
  LDM = 31,
  STM = 32,
  SWP = 33,
  SWPB = 34,
  MUL = 35,
  MLA = 36,
  UMULL = 37,
  UMLAL = 38,
  SMULL = 39,
  SMLAL = 40,
  SWI = 41,
  MRS = 42,
  MSR = 43,
};

// Number of defined kinds (0..43).
inline constexpr unsigned kOpCount = 44;

// Shift kind. An immediate ROR by 0 is always stored as RRX with amount 0.
enum class Shift : uint8_t {
  LSL = 0,
  LSR = 1,
  ASR = 2,
  ROR = 3,
  RRX = 4,
};

struct ShiftedReg {
  uint8_t rm = 0;              // 0..15
  Shift shift = Shift::LSL;
  bool by_reg = false;         // amount comes from a register
  // Immediate amount 0..31 as encoded (LSR/ASR by 0 mean by 32), or the
  // number of the amount register when `by_reg` is set.
  uint8_t amount = 0;
};

// Shifter operand of data processing and MSR.
struct Operand2 {
  bool is_reg = false;         // operand is `reg`, else `imm`
  uint32_t imm = 0;            // already rotated
  // Carry-out of the immediate: 0 or 1 (bit 31 of `imm` when rotated),
  // 2 when the rotation is zero and the carry flag is left unchanged.
  uint32_t imm_carry = 0;
  ShiftedReg reg;
};

// Addressing of a single load or store (LDR..LDRSH).
struct MemAccess {
  uint8_t rn = 0;
  bool pre = false;            // P
  bool up = false;             // U
  bool writeback = false;      // ARM: P clear or W set; never in Thumb forms
  // ARM B bit; also set by the Thumb register-offset byte forms. The access
  // size always comes from `op`.
  bool byte = false;
  bool reg_offset = false;     // offset is `reg`, else `imm`
  uint32_t imm = 0;            // already scaled for Thumb forms
  ShiftedReg reg;              // immediate shift only (`by_reg` never set)
};

// Load or store multiple (LDM, STM, Thumb push and pop).
struct BlockTransfer {
  uint8_t rn = 0;
  bool pre = false;            // P
  bool up = false;             // U
  bool user = false;           // S ("^"): user bank, or CPSR restore with R15 loaded
  bool writeback = false;      // W
  bool load = false;           // L
  uint16_t list = 0;           // bit n for register n
};

struct DecodedInsn {
  uint32_t pc = 0;             // guest address of the instruction
  bool thumb = false;
  uint32_t raw = 0;            // instruction word; Thumb halfword zero-extended
  uint8_t cond = 0;            // 0..15; 14 for Thumb except the conditional branch
  Op op = Op::UND;
  bool set_flags = false;      // S bit of data processing and multiplies
  // Rd of data processing, loads/stores, SWP, MRS, MUL/MLA; RdHi of long multiplies.
  uint8_t rd = 0;
  // First operand of data processing; accumulator of MLA; RdLo of long
  // multiplies; base of SWP.
  uint8_t rn = 0;
  uint8_t rs = 0;              // multiplier register
  uint8_t rm = 0;              // multiplicand; SWP source; BX target
  Operand2 op2;                // data processing and MSR
  MemAccess mem;               // single loads and stores
  BlockTransfer block;         // LDM, STM
  uint32_t target = 0;         // B, BL; for BL_HI the value left in R14
  bool link = false;           // BL, BL_HI, BL_LO
  bool exchange = false;       // BX
  uint32_t imm24 = 0;          // SWI comment; BL_LO: low offset times two
  uint8_t psr_mask = 0;        // MSR fields: c 1, x 2, s 4, f 8
  bool psr_spsr = false;       // MRS/MSR act on the SPSR
  bool is_branch = false;      // transfers control (incl. every R15 write)
  bool is_call = false;        // BL, BL_HI, BL_LO
  bool is_return = false;      // BX r14, load multiple that loads R15
  bool is_indirect = false;    // target unknown at decode time
  bool writes_pc = false;      // R15 written as data; never for B/BL/BX
  bool undefined = false;      // unknown encoding; op is then UND
};

// Decode a 32-bit ARM word at guest address `pc`.
DecodedInsn decode_arm(uint32_t word, uint32_t pc);

// Decode a 16-bit Thumb halfword at guest address `pc`.
DecodedInsn decode_thumb(uint16_t halfword, uint32_t pc);

}  // namespace armv4t

#endif
