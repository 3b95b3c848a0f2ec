// Whole-register-file comparison of two interpreter states, for tests that
// check an instruction left the state untouched or two runs agree.
#pragma once
#include <cstring>

#include "armv4t/cpu.h"

namespace test_support {

inline bool same_state(const armv4t::CpuState& a, const armv4t::CpuState& b) {
  return std::memcmp(a.r, b.r, sizeof a.r) == 0 && a.flags == b.flags && a.mode == b.mode &&
         std::memcmp(a.r13_bank, b.r13_bank, sizeof a.r13_bank) == 0 &&
         std::memcmp(a.r14_bank, b.r14_bank, sizeof a.r14_bank) == 0 &&
         std::memcmp(a.spsr_bank, b.spsr_bank, sizeof a.spsr_bank) == 0 &&
         std::memcmp(a.usr_r8_r12, b.usr_r8_r12, sizeof a.usr_r8_r12) == 0 &&
         std::memcmp(a.fiq_r8_r12, b.fiq_r8_r12, sizeof a.fiq_r8_r12) == 0 && a.thumb == b.thumb;
}

}  // namespace test_support
