// Text form of every field of a decoded instruction, one "name=value" per
// line, so that a test comparing two records shows exactly which fields differ.
#ifndef ASHGROVE_TESTS_SUPPORT_INSN_DESCRIBE_H
#define ASHGROVE_TESTS_SUPPORT_INSN_DESCRIBE_H

#include <string>

#include "armv4t/decoder.h"

namespace test_support {

std::string describe_insn(const armv4t::DecodedInsn& d);

// Field-by-field equality (cheap enough for sweeps).
bool same_insn(const armv4t::DecodedInsn& a, const armv4t::DecodedInsn& b);

// A record with only the fields every decoded instruction carries.
armv4t::DecodedInsn arm_record(uint32_t word, uint32_t pc);
armv4t::DecodedInsn thumb_record(uint16_t halfword, uint32_t pc, uint8_t cond = 14);

}  // namespace test_support

#endif
