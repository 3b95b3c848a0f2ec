// Kinds whose lowering is not written yet. Each declines, so the caller writes
// the unsupported-op text for the instruction and raises the unsupported flag;
// the generated program then stops with the op and its address when it gets
// there. A lowering moves out of this file into its own once it exists.
#include "armv4t/emit_forms.h"

namespace armv4t {

bool emit_data_processing(std::string&, const DecodedInsn&, const EmitContext&, const std::string&) {
  return false;
}

bool emit_load_store(std::string&, const DecodedInsn&, const std::string&) { return false; }

bool emit_block_transfer(std::string&, const DecodedInsn&, const std::string&) { return false; }

bool emit_swap(std::string&, const DecodedInsn&, const std::string&) { return false; }

bool emit_multiply(std::string&, const DecodedInsn&, const std::string&) { return false; }

bool emit_swi(std::string&, const DecodedInsn&, const std::string&) { return false; }

bool emit_psr_transfer(std::string&, const DecodedInsn&, const std::string&) { return false; }

}  // namespace armv4t
