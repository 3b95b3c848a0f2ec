// The instruction-kind lowerings that `emit_instruction` hands an instruction
// to, between its cycle line and its closing lines. Each appends the kind's
// statements to `out`, every line starting with `indent` (4 blanks, or 8
// inside a condition block), and returns true when it wrote the instruction.
// False means "not lowered": the caller then appends the unsupported-op text
// (a `runtime_unimplemented_op` call and `return;`) and raises the
// unsupported flag, so a kind without a lowering never becomes a silent no-op.
//
// Temporaries are named by a short prefix plus `pc_suffix(insn.pc)`; register
// operands go through `reg_read_expr`, constants through `hex_literal`
// (emitter.h).
#ifndef ASHGROVE_ARMV4T_EMIT_FORMS_H
#define ASHGROVE_ARMV4T_EMIT_FORMS_H

#include <string>

#include "armv4t/decoder.h"
#include "armv4t/emitter.h"

namespace armv4t {

// AND .. MVN (ops 1-16). Reads `ctx.alu_immediate_pcs` for the immediate
// override sites.
bool emit_data_processing(std::string& out, const DecodedInsn& insn, const EmitContext& ctx,
                          const std::string& indent);

// LDR, STR, LDRB, STRB, LDRH, STRH, LDRSB, LDRSH (ops 23-30).
bool emit_load_store(std::string& out, const DecodedInsn& insn, const std::string& indent);

// LDM, STM (ops 31, 32). A real lowering always writes and returns true.
bool emit_block_transfer(std::string& out, const DecodedInsn& insn, const std::string& indent);

// LDM, STM in a straight run's copy, for the forms that may sit in one (a
// list without r15, not the user bank): the whole block through one test of
// plain memory (runtime_run_block_read_cyc / runtime_run_block_write_cyc,
// which also add the words' wait cycles). When that fails `leave` (statements that charge the run so far and jump to
// the instruction's ordinary block) runs before any access.
void emit_block_transfer_run(std::string& out, const DecodedInsn& insn, const std::string& indent,
                             const std::string& leave);

// SWP, SWPB (ops 33, 34).
bool emit_swap(std::string& out, const DecodedInsn& insn, const std::string& indent);

// MUL, MLA, UMULL, UMLAL, SMULL, SMLAL (ops 35-40).
bool emit_multiply(std::string& out, const DecodedInsn& insn, const std::string& indent);

// SWI (op 41). The caller writes no cycle line for it.
bool emit_swi(std::string& out, const DecodedInsn& insn, const std::string& indent);

// MRS, MSR (ops 42, 43).
bool emit_psr_transfer(std::string& out, const DecodedInsn& insn, const std::string& indent);

}  // namespace armv4t

#endif
