#include "armv4t/cpu.h"

#include <cstring>

namespace armv4t {

uint32_t cpsr_value(const CpuState& s) {
  const uint32_t f = s.flags;
  return ((f & kFlagN) ? 1u << 31 : 0u) | ((f & kFlagZ) ? 1u << 30 : 0u) |
         ((f & kFlagC) ? 1u << 29 : 0u) | ((f & kFlagV) ? 1u << 28 : 0u) |
         ((f & kFlagI) ? 1u << 7 : 0u) | ((f & kFlagF) ? 1u << 6 : 0u) |
         ((f & kFlagT) ? 1u << 5 : 0u) | (s.mode & 0x1Fu);
}

void set_cpsr(CpuState& s, uint32_t v) {
  uint8_t f = 0;
  if (v & (1u << 31)) f |= kFlagN;
  if (v & (1u << 30)) f |= kFlagZ;
  if (v & (1u << 29)) f |= kFlagC;
  if (v & (1u << 28)) f |= kFlagV;
  if (v & (1u << 7)) f |= kFlagI;
  if (v & (1u << 6)) f |= kFlagF;
  if (v & (1u << 5)) f |= kFlagT;
  s.flags = f;
  s.mode = static_cast<uint8_t>(v & 0x1Fu);
  s.thumb = (v & (1u << 5)) != 0;
}

static void swap_r13_r14(CpuState& s, uint32_t from, uint32_t to) {
  const uint32_t bo = bank_index(from), bn = bank_index(to);
  s.r13_bank[bo] = s.r[13];
  s.r14_bank[bo] = s.r[14];
  s.r[13] = s.r13_bank[bn];
  s.r[14] = s.r14_bank[bn];
}

static void swap_r8_r12(CpuState& s, uint32_t from, uint32_t to) {
  uint32_t* saved = (from & 0x1Fu) == kModeFiq ? s.fiq_r8_r12 : s.usr_r8_r12;
  std::memcpy(saved, &s.r[8], sizeof(s.usr_r8_r12));
  const uint32_t* loaded = (to & 0x1Fu) == kModeFiq ? s.fiq_r8_r12 : s.usr_r8_r12;
  std::memcpy(&s.r[8], loaded, sizeof(s.usr_r8_r12));
}

void switch_banks(CpuState& s, uint32_t from, uint32_t to) {
  swap_r13_r14(s, from, to);
  swap_r8_r12(s, from, to);
}

void restore_cpsr_from_spsr(CpuState& s) {
  const uint32_t old_mode = s.mode;
  if (user_or_system(old_mode)) return;
  const uint32_t spsr = s.spsr_bank[bank_index(old_mode)];
  set_cpsr(s, spsr);
  switch_banks(s, old_mode, s.mode);
}

void exception_return(CpuState& s, uint32_t pc) {
  restore_cpsr_from_spsr(s);
  s.r[15] = pc;
}

// Exception entry into `mode` with its bank. Leaving FIQ mode also gives
// back the other modes' r8-r12: a handler entered from FIQ mode must not see
// (nor later overwrite the user copy with) FIQ's private registers.
static void enter_exception(CpuState& s, uint8_t mode, uint32_t lr, uint32_t vector) {
  const uint32_t old_cpsr = cpsr_value(s);
  const uint32_t old_mode = s.mode;
  const uint32_t b = bank_index(mode);
  s.r13_bank[bank_index(old_mode)] = s.r[13];
  s.r14_bank[bank_index(old_mode)] = s.r[14];
  if (old_mode == kModeFiq) swap_r8_r12(s, old_mode, mode);
  s.spsr_bank[b] = old_cpsr;
  s.r[14] = lr;
  s.r[13] = s.r13_bank[b];
  s.mode = mode;
  s.flags = static_cast<uint8_t>((s.flags | kFlagI) & ~kFlagT);
  s.thumb = false;
  s.r[15] = vector;
}

void enter_irq(CpuState& s, uint32_t next) { enter_exception(s, kModeIrq, next + 4, 0x18); }

void enter_swi(CpuState& s, uint32_t ret) { enter_exception(s, kModeSupervisor, ret, 0x08); }

namespace {

// The banked registers have the same names and sizes in both records.
template <class From, class To>
void copy_banks(const From& from, To& to) {
  static_assert(sizeof(to.r13_bank) == sizeof(from.r13_bank) &&
                sizeof(to.r14_bank) == sizeof(from.r14_bank) &&
                sizeof(to.spsr_bank) == sizeof(from.spsr_bank) &&
                sizeof(to.usr_r8_r12) == sizeof(from.usr_r8_r12) &&
                sizeof(to.fiq_r8_r12) == sizeof(from.fiq_r8_r12));
  std::memcpy(to.r13_bank, from.r13_bank, sizeof(to.r13_bank));
  std::memcpy(to.r14_bank, from.r14_bank, sizeof(to.r14_bank));
  std::memcpy(to.spsr_bank, from.spsr_bank, sizeof(to.spsr_bank));
  std::memcpy(to.usr_r8_r12, from.usr_r8_r12, sizeof(to.usr_r8_r12));
  std::memcpy(to.fiq_r8_r12, from.fiq_r8_r12, sizeof(to.fiq_r8_r12));
}

}  // namespace

void cpu_to_interp(const GbaCpuState& from, CpuState& to) {
  static_assert(sizeof(to.r) == sizeof(from.R));
  std::memcpy(to.r, from.R, sizeof(to.r));
  copy_banks(from, to);
  set_cpsr(to, from.cpsr);
}

void cpu_from_interp(const CpuState& from, GbaCpuState& to) {
  std::memcpy(to.R, from.r, sizeof(to.R));
  copy_banks(from, to);
  to.cpsr = cpsr_value(from);
}

}  // namespace armv4t
