// The code generator's frame: turns one guest function into the body text of
// a native function that keeps the generated-code contract with the runtime
// (resumable at every re-entry label, entry observer, one block per guest
// instruction, fall-through through dispatch), and one decoded instruction
// into its block. Knows nothing of the console: its only output is text, in
// plain C that also compiles as C++.
//
// Everything here is a pure function of its arguments; calls may run on
// several threads at once.
#ifndef ASHGROVE_ARMV4T_EMITTER_H
#define ASHGROVE_ARMV4T_EMITTER_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/decoder.h"
#include "armv4t/found_function.h"

namespace armv4t {

using FunctionNameMap = std::unordered_map<uint64_t, std::string>;  // function key -> native name
using PcSet = std::unordered_set<uint32_t>;
using FunctionKeySet = std::unordered_set<uint64_t>;

// What the frame hands every lowering.
struct EmitContext {
  const FunctionNameMap* names = nullptr;  // direct-call names; may be null or empty
  uint32_t start = 0;                      // the function's entry
  uint32_t end = 0;                        // first address after it
  uint8_t thumb = 0;                       // 1 Thumb function, 0 ARM
  uint8_t bx_returns = 0;                  // this instruction is a BX that returns
  const PcSet* idle_backedges = nullptr;   // backward branches offered to idle elision
  const PcSet* alu_immediate_pcs = nullptr;  // immediates read through the override hook; may be null
  // A Thumb BL's second half right after its first: the target the pair
  // implies (0: none, or the literal text), which may be called by name.
  uint32_t bl_pair_target = 0;
  // A backward branch to a former entry (the function's own, or a call's
  // return address folded in) from code that was another function's: it
  // enters there through E_ with the entry's hooks.
  uint8_t enters_former_entry = 0;
};

// Result of the analysis pass over [start, end).
struct FunctionAnalysis {
  PcSet labels;          // targets of backward branches inside the function
  PcSet idle_backedges;  // backward branches whose loop body holds no barrier
  PcSet returns;         // BX instructions that return from the function
};

FunctionAnalysis analyze_function(const FoundFunction& fn, const uint8_t* image, uint64_t image_size,
                                  uint32_t image_base);

// The body of the function (no head line, no closing brace). With
// straight_runs, runs of instructions that only compute in registers also
// get a fast copy that charges their cycles once (runtime_run_begin and
// runtime_run_end, generated_abi.h).
std::string emit_function(const FoundFunction& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                          const FunctionNameMap* names, const PcSet* alu_immediate_pcs,
                          const FunctionKeySet* mod_hook_entries, bool straight_runs = false);
// The same body written raw to an open file.
void emit_function_to_file(std::FILE* file, const FoundFunction& fn, const uint8_t* image, uint64_t image_size,
                           uint32_t image_base, const FunctionNameMap* names, const PcSet* alu_immediate_pcs,
                           const FunctionKeySet* mod_hook_entries, bool straight_runs = false);

// One instruction's block. *unsupported (may be null) is cleared, then set
// when the text calls `runtime_unimplemented_op` for a kind without lowering.
std::string emit_instruction(const DecodedInsn& insn, const EmitContext& ctx, bool* unsupported);

struct EmittedBlock {
  std::string text;
  bool unsupported = false;
  size_t instruction_count = 0;
};
EmittedBlock emit_block(const std::vector<DecodedInsn>& insns, const EmitContext& ctx);

// Text helpers shared by every lowering.
std::string hex_literal(uint32_t value);  // "0x%08Xu"
std::string pc_suffix(uint32_t pc);       // "_%08X"
// "g_cpu.R[n]"; r15 is the constant a read of the PC yields (pc + 4 Thumb, pc + 8 ARM).
std::string reg_read_expr(unsigned reg, uint32_t pc, bool thumb);
std::string cycle_var_name(uint32_t pc);  // "_cyc_%08X"
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The call that stops the guest at a kind without lowering, and its return.
void append_unsupported(std::string& out, const DecodedInsn& insn, const std::string& indent);

// Branch bodies (B, BL, BX, Thumb BL halves); lines start with `indent`.
// B passes link false and ret 0; ARM BL link true and ret = pc + 4.
std::string emit_branch(uint32_t target, uint32_t pc, bool link, uint32_t ret, bool thumb, const EmitContext& ctx,
                        const std::string& indent);
std::string emit_bx(const DecodedInsn& insn, const EmitContext& ctx, const std::string& indent);
std::string emit_bl_hi(const DecodedInsn& insn, const std::string& indent);
std::string emit_bl_lo(const DecodedInsn& insn, const EmitContext& ctx, const std::string& indent);

}  // namespace armv4t

#endif
