#include "armv4t/cpu.h"

#include <cstring>

namespace armv4t {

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

}  // namespace armv4t
