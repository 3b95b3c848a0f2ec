// The reference interpreter's register file: the current mode's registers,
// flags and mode as small fields, the banked registers of the other modes and
// a copy of the Thumb bit. The five bank arrays are laid out as in the
// runtime's guest record, so the conversions copy them one to one.
#ifndef ASHGROVE_ARMV4T_CPU_H
#define ASHGROVE_ARMV4T_CPU_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/gba_cpu_state.h"

namespace armv4t {

// Bits of CpuState::flags.
inline constexpr uint8_t kFlagN = 1u << 0;
inline constexpr uint8_t kFlagZ = 1u << 1;
inline constexpr uint8_t kFlagC = 1u << 2;
inline constexpr uint8_t kFlagV = 1u << 3;
inline constexpr uint8_t kFlagI = 1u << 4;
inline constexpr uint8_t kFlagF = 1u << 5;
inline constexpr uint8_t kFlagT = 1u << 6;

inline constexpr uint8_t kModeUser = 0x10;
inline constexpr uint8_t kModeFiq = 0x11;
inline constexpr uint8_t kModeIrq = 0x12;
inline constexpr uint8_t kModeSupervisor = 0x13;
inline constexpr uint8_t kModeAbort = 0x17;
inline constexpr uint8_t kModeUndefined = 0x1B;
inline constexpr uint8_t kModeSystem = 0x1F;

struct CpuState {
  uint32_t r[16] = {};          // current mode; r[15] = the instruction being executed
  uint8_t flags = 0;            // N Z C V I F T in bits 0..6
  uint8_t mode = kModeSupervisor;  // CPSR bits 0-4
  uint32_t r13_bank[6] = {};    // per bank index, while that bank is not current
  uint32_t r14_bank[6] = {};
  uint32_t spsr_bank[6] = {};   // slot 0 is a real slot used by MRS/MSR of the SPSR in user/system
  uint32_t usr_r8_r12[5] = {};  // valid while in FIQ mode
  uint32_t fiq_r8_r12[5] = {};  // valid while not in FIQ mode
  bool thumb = false;           // kept equal to flags bit 6
};

// Bank index: FIQ 1, IRQ 2, Supervisor 3, Abort 4, Undefined 5, else 0.
inline uint32_t bank_index(uint32_t mode) {
  switch (mode & 0x1Fu) {
    case kModeFiq: return 1;
    case kModeIrq: return 2;
    case kModeSupervisor: return 3;
    case kModeAbort: return 4;
    case kModeUndefined: return 5;
    default: return 0;
  }
}

inline bool user_or_system(uint32_t mode) { return mode == kModeUser || mode == kModeSystem; }

namespace detail {
// The flags byte's bits 0-3 (N Z C V) and 4-6 (I F T) run the other way
// round from the CPSR's bits 31-28 and 7-5: each nibble or triple is
// reversed through a table.
inline constexpr uint8_t kReverse4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
inline constexpr uint8_t kReverse3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// The CPSR's flag bits of each flags byte (bits 0-6), both reversals in one
// load: the interpreted paths form the CPSR after every instruction.
struct CpsrFlagTable {
  uint32_t bits[128] = {};
  constexpr CpsrFlagTable() {
    for (uint32_t f = 0; f < 128; ++f)
      bits[f] = (static_cast<uint32_t>(kReverse4[f & 15u]) << 28) | (static_cast<uint32_t>(kReverse3[f >> 4]) << 5);
  }
};
inline constexpr CpsrFlagTable kCpsrFlags;
}  // namespace detail

// N<<31 | Z<<30 | C<<29 | V<<28 | I<<7 | F<<6 | T<<5 | mode; bits 8-27 zero.
inline uint32_t cpsr_value(const CpuState& s) {
  return detail::kCpsrFlags.bits[s.flags & 0x7Fu] | (s.mode & 0x1Fu);
}
// Flags, mode and `thumb` from v; no registers move.
inline void set_cpsr(CpuState& s, uint32_t v) {
  s.flags = static_cast<uint8_t>(detail::kReverse4[v >> 28] | (detail::kReverse3[(v >> 5) & 7u] << 4));
  s.mode = static_cast<uint8_t>(v & 0x1Fu);
  s.thumb = (v & (1u << 5)) != 0;
}
// Saves r8-r14 of mode `from` and loads those of mode `to`.
void switch_banks(CpuState& s, uint32_t from, uint32_t to);

// CPSR := SPSR of the current mode with the banks switched; nothing in user
// and system mode.
void restore_cpsr_from_spsr(CpuState& s);
// The CPSR restore, then r[15] = pc as given (only the latter in user and
// system mode).
void exception_return(CpuState& s, uint32_t pc);
// IRQ entry: next is the address of the next instruction (LR = next + 4).
void enter_irq(CpuState& s, uint32_t next);
// SWI entry: ret is the return address (LR = ret).
void enter_swi(CpuState& s, uint32_t ret);

// The registers and banks copy one to one: the five bank arrays have the
// same names, sizes and order in both records, one block from r13_bank to
// the end of fiq_r8_r12. The CPSR is split or joined.
namespace detail {
inline constexpr size_t kBankBytes = 28 * sizeof(uint32_t);
static_assert(offsetof(CpuState, fiq_r8_r12) + sizeof(CpuState::fiq_r8_r12) - offsetof(CpuState, r13_bank) ==
              kBankBytes);
static_assert(offsetof(GbaCpuState, fiq_r8_r12) + sizeof(GbaCpuState::fiq_r8_r12) -
                  offsetof(GbaCpuState, r13_bank) ==
              kBankBytes);
}  // namespace detail

inline void cpu_to_interp(const GbaCpuState& from, CpuState& to) {
  static_assert(sizeof(to.r) == sizeof(from.R));
  std::memcpy(to.r, from.R, sizeof(to.r));
  std::memcpy(reinterpret_cast<char*>(&to) + offsetof(CpuState, r13_bank),
              reinterpret_cast<const char*>(&from) + offsetof(GbaCpuState, r13_bank), detail::kBankBytes);
  set_cpsr(to, from.cpsr);
}
inline void cpu_from_interp(const CpuState& from, GbaCpuState& to) {
  std::memcpy(to.R, from.r, sizeof(to.R));
  std::memcpy(reinterpret_cast<char*>(&to) + offsetof(GbaCpuState, r13_bank),
              reinterpret_cast<const char*>(&from) + offsetof(CpuState, r13_bank), detail::kBankBytes);
  to.cpsr = cpsr_value(from);
}

}  // namespace armv4t

#endif
