// The guest register file and the routines generated code calls for PSR
// transfers, user-bank access, exception return and mode changes.
#include "runtime/cpu_state.h"

extern "C" {

GbaCpuState g_cpu = {};

// The interrupt entry defines the real marker; this stand-in lets the CPU
// routines link on their own (tests, tools).
__attribute__((weak)) uint32_t g_runtime_iret_depth = 0;

// Modes 0x11..0x1B; the holes are invalid modes and share bank 0 with user
// and system mode.
const uint8_t g_runtime_bank_index[11] = {1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5};

static inline void set_carry_flag(uint32_t carry) {
  g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_C_BIT) | (carry ? CPSR_C_BIT : 0u);
}

// An amount of 0 leaves C alone even with set_carry. Otherwise C is the last bit shifted out:
// 0x80000001 by 1 gives 2 with C from bit 31, by 32 gives 0 with C from bit 0, and by 33 gives 0
// with C clear. Amounts from 32 up need their own branch because C++ does not define such a shift.
uint32_t shift_lsl(uint32_t value, uint32_t amount, uint32_t set_carry) {
  if (amount == 0) return value;
  uint32_t result, carry;
  if (amount < 32) {
    result = value << amount;
    carry = (value >> (32 - amount)) & 1u;
  } else {
    result = 0;
    carry = amount == 32 ? (value & 1u) : 0u;
  }
  if (set_carry) set_carry_flag(carry);
  return result;
}

uint32_t shift_lsr(uint32_t value, uint32_t amount, uint32_t set_carry) {
  if (amount == 0) return value;
  uint32_t result, carry;
  if (amount < 32) {
    result = value >> amount;
    // The last bit out is bit amount - 1: 0x18 by 4 gives 1, and bit 3 sets the carry.
    carry = (value >> (amount - 1)) & 1u;
  } else {
    result = 0;
    carry = amount == 32 ? (value >> 31) : 0u;
  }
  if (set_carry) set_carry_flag(carry);
  return result;
}

uint32_t shift_asr(uint32_t value, uint32_t amount, uint32_t set_carry) {
  if (amount == 0) return value;
  uint32_t result, carry;
  if (amount < 32) {
    result = static_cast<uint32_t>(static_cast<int32_t>(value) >> amount);
    carry = (value >> (amount - 1)) & 1u;
  } else {
    // From 32 on, result and carry are both copies of the sign bit.
    result = (value & 0x80000000u) ? 0xFFFFFFFFu : 0u;
    carry = value >> 31;
  }
  if (set_carry) set_carry_flag(carry);
  return result;
}

uint32_t shift_ror(uint32_t value, uint32_t amount, uint32_t set_carry) {
  if (amount == 0) return value;
  // A multiple of 32 keeps the value but still sets C from bit 31. The last bit rotated out lands
  // in bit 31, so 1 by 33 gives 0x80000000 with C set.
  const uint32_t n = amount & 31u;
  const uint32_t result = n == 0 ? value : (value >> n) | (value << (32 - n));
  if (set_carry) set_carry_flag(result >> 31);
  return result;
}

static inline uint32_t field_bytes(uint32_t field_mask) {
  return ((field_mask & 1u) ? 0x000000FFu : 0u) | ((field_mask & 2u) ? 0x0000FF00u : 0u) |
         ((field_mask & 4u) ? 0x00FF0000u : 0u) | ((field_mask & 8u) ? 0xFF000000u : 0u);
}

static inline bool in_bank_range(uint32_t mode) { return mode >= 0x11u && mode <= 0x1Bu; }

static inline bool user_or_system(uint32_t mode) {
  return mode == ARM_MODE_USER || mode == ARM_MODE_SYSTEM;
}

// Saves the old mode's registers before loading the new one's, so equal banks just get their own
// values back. Only FIQ has its own R8 to R12; a change between two other modes stores and reloads
// the same user copies.
void runtime_bank_swap(uint32_t old_mode, uint32_t new_mode) {
  old_mode &= CPSR_MODE_MASK;
  new_mode &= CPSR_MODE_MASK;
  const uint32_t io = runtime_bank_index(old_mode);
  const uint32_t in = runtime_bank_index(new_mode);
  g_cpu.r13_bank[io] = g_cpu.R[13];
  g_cpu.r14_bank[io] = g_cpu.R[14];
  uint32_t* saved = old_mode == ARM_MODE_FIQ ? g_cpu.fiq_r8_r12 : g_cpu.usr_r8_r12;
  for (int i = 0; i < 5; ++i) saved[i] = g_cpu.R[8 + i];
  g_cpu.R[13] = g_cpu.r13_bank[in];
  g_cpu.R[14] = g_cpu.r14_bank[in];
  const uint32_t* loaded = new_mode == ARM_MODE_FIQ ? g_cpu.fiq_r8_r12 : g_cpu.usr_r8_r12;
  for (int i = 0; i < 5; ++i) g_cpu.R[8 + i] = loaded[i];
}

uint32_t runtime_mrs_cpsr(void) { return g_cpu.cpsr; }

// In user and system mode this reads slot 0, which runtime_msr_spsr does not write.
uint32_t runtime_mrs_spsr(void) { return g_cpu.spsr_bank[runtime_bank_index(g_cpu.cpsr)]; }

void runtime_msr_cpsr(uint32_t value, uint32_t field_mask) {
  const uint32_t old = g_cpu.cpsr;
  const uint32_t old_mode = old & CPSR_MODE_MASK;
  if (old_mode == ARM_MODE_USER) {
    // User mode can only reach the flags byte.
    if (field_mask & 8u) g_cpu.cpsr = (old & 0x00FFFFFFu) | (value & 0xFF000000u);
    return;
  }
  const uint32_t bytes = field_bytes(field_mask);
  // With old 0x6000001F, value 0x92 and field mask 1, the result is 0x60000092: the flags stay and
  // the mode goes from system to IRQ, so the banks are swapped below.
  const uint32_t next = (value & bytes) | (old & ~bytes);
  const uint32_t new_mode = next & CPSR_MODE_MASK;
  g_cpu.cpsr = next;
  if (!in_bank_range(old_mode) && !in_bank_range(new_mode)) return;
  // User and system mode share bank 0, so a change between them moves no registers.
  if (runtime_bank_index(old_mode) == runtime_bank_index(new_mode)) return;
  runtime_bank_swap(old_mode, new_mode);
}

void runtime_msr_spsr(uint32_t value, uint32_t field_mask) {
  const uint32_t i = runtime_bank_index(g_cpu.cpsr);
  if (i == 0) return;
  const uint32_t bytes = field_bytes(field_mask);
  g_cpu.spsr_bank[i] = (value & bytes) | (g_cpu.spsr_bank[i] & ~bytes);
}

// Which slot holds the user-bank copy of register n in the current mode.
static uint32_t* user_reg_slot(uint32_t n) {
  n &= 15u;
  const uint32_t mode = g_cpu.cpsr & CPSR_MODE_MASK;
  // In FIQ mode the live R8 to R12 are FIQ's own, and the user values wait in usr_r8_r12. R13 and
  // R14 are banked in the other exception modes as well, hence the separate test below.
  if (n >= 8 && n <= 12 && mode == ARM_MODE_FIQ) return &g_cpu.usr_r8_r12[n - 8];
  if ((n == 13 || n == 14) && !user_or_system(mode)) {
    return n == 13 ? &g_cpu.r13_bank[0] : &g_cpu.r14_bank[0];
  }
  return &g_cpu.R[n];
}

uint32_t runtime_read_user_reg(uint32_t n) { return *user_reg_slot(n); }

void runtime_write_user_reg(uint32_t n, uint32_t value) { *user_reg_slot(n) = value; }

// CPSR := SPSR of the current mode. The swap always runs: with equal bank
// indexes it moves nothing anyway.
static void restore_from_spsr(uint32_t old_mode) {
  // The slot is chosen by the old mode, so the SPSR must be picked before the CPSR is replaced.
  const uint32_t spsr = g_cpu.spsr_bank[runtime_bank_index(old_mode)];
  runtime_bank_swap(old_mode, spsr & CPSR_MODE_MASK);
  g_cpu.cpsr = spsr;
}

void runtime_restore_cpsr_from_spsr(void) {
  const uint32_t old_mode = g_cpu.cpsr & CPSR_MODE_MASK;
  if (user_or_system(old_mode)) return;
  restore_from_spsr(old_mode);
}

void runtime_mark_iret(uint32_t mode) {
  // Stores the depth rather than a flag: a return out of a handler nested at depth 2 records 2,
  // which differs from the depth of the outer one.
  if ((mode & CPSR_MODE_MASK) == ARM_MODE_IRQ) g_runtime_iret_depth = g_runtime_irq_depth;
}

void runtime_exception_return(uint32_t pc) {
  const uint32_t old_mode = g_cpu.cpsr & CPSR_MODE_MASK;
  if (user_or_system(old_mode)) {
    g_cpu.R[15] = pc;
    return;
  }
  restore_from_spsr(old_mode);
  g_cpu.R[15] = pc;
  // Uses the mode saved on entry, because the CPSR already holds the mode being returned to.
  runtime_mark_iret(old_mode);
}

}  // extern "C"
