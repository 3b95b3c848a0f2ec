// The reference interpreter's step as a template on the bus type. The
// library's own interpret_step takes the abstract Bus; a caller that owns a
// final bus type (the runtime's interpreted paths) instantiates this with it,
// so that every access is a direct, inlinable call. Both run the same text.
#ifndef ASHGROVE_ARMV4T_INTERPRETER_STEP_H
#define ASHGROVE_ARMV4T_INTERPRETER_STEP_H

#include <cstdint>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/disasm.h"
#include "armv4t/interpreter.h"

namespace armv4t {

namespace step_detail {

inline uint32_t ror32(uint32_t v, uint32_t n) {
  n &= 31u;
  return n == 0 ? v : (v >> n) | (v << (32 - n));
}

inline uint64_t with_carry(uint32_t value, uint32_t carry) {
  return static_cast<uint64_t>(value) | (static_cast<uint64_t>(carry & 1u) << 32);
}

inline bool flag(const CpuState& s, uint8_t bit) { return (s.flags & bit) != 0; }

// Registers in a block transfer's list, without the library call that
// __builtin_popcount becomes on a target without the instruction.
inline uint32_t list_count(uint32_t list) {
  list = list - ((list >> 1) & 0x5555u);
  list = (list & 0x3333u) + ((list >> 2) & 0x3333u);
  list = (list + (list >> 4)) & 0x0F0Fu;
  return (list + (list >> 8)) & 0x1Fu;
}

// A bus that keeps the guest's registers somewhere else while it steps
// (the runtime's batch) learns where a block load starts and ends: the load
// writes registers between its accesses, and host code behind an access
// must see the ones the instruction started from.
template <class BusT>
[[gnu::always_inline]] inline void block_load_begins(BusT& bus) {
  if constexpr (requires { bus.block_load_begins(); }) bus.block_load_begins();
}
template <class BusT>
[[gnu::always_inline]] inline void block_load_ends(BusT& bus) {
  if constexpr (requires { bus.block_load_ends(); }) bus.block_load_ends();
}

inline void put_flag(CpuState& s, uint8_t bit, bool on) {
  s.flags = static_cast<uint8_t>(on ? (s.flags | bit) : (s.flags & ~bit));
}

inline void set_nz(CpuState& s, uint32_t result) {
  put_flag(s, kFlagN, (result >> 31) != 0);
  put_flag(s, kFlagZ, result == 0);
}

// R15 read as an operand of data processing (Rn, Rm) and as a shift amount.
inline uint32_t read_dp_rn(const CpuState& s, const DecodedInsn& d) {
  if (d.rn != 15) return s.r[d.rn];
  if (!d.thumb) return d.pc + ((d.op2.is_reg && d.op2.reg.by_reg) ? 12u : 8u);
  const bool arithmetic = (d.op >= Op::SUB && d.op <= Op::RSC) || d.op == Op::CMP || d.op == Op::CMN;
  if (arithmetic && !d.op2.is_reg) return (d.pc + 4u) & ~3u;
  return d.pc + 4u;
}

inline uint32_t read_shift_rm(const CpuState& s, const DecodedInsn& d) {
  const uint8_t rm = d.op2.reg.rm;
  if (rm != 15) return s.r[rm];
  if (d.thumb) return d.pc + 4u;
  return d.pc + (d.op2.reg.by_reg ? 12u : 8u);
}

inline uint32_t read_shift_rs(const CpuState& s, const DecodedInsn& d) {
  const uint8_t rs = d.op2.reg.amount & 15u;
  if (rs != 15) return s.r[rs];
  return d.pc + (d.thumb ? 8u : 12u);
}

// Offset register of a single transfer: immediate shifts only.
inline uint32_t shifted_offset(const CpuState& s, const ShiftedReg& reg) {
  const uint32_t v = s.r[reg.rm];
  const uint32_t a = reg.amount;
  switch (reg.shift) {
    case Shift::LSL: return a >= 32 ? 0u : v << a;
    case Shift::LSR: return (a == 0 || a >= 32) ? 0u : v >> a;
    case Shift::ASR:
      if (a == 0 || a >= 32) return (v & 0x80000000u) ? 0xFFFFFFFFu : 0u;
      return static_cast<uint32_t>(static_cast<int32_t>(v) >> a);
    case Shift::ROR: return ror32(v, a);
    case Shift::RRX: return ((flag(s, kFlagC) ? 1u : 0u) << 31) | (v >> 1);
  }
  return v;
}

constexpr bool cond_holds(uint32_t cond, uint32_t flags) {
  const bool n = flags & kFlagN, z = flags & kFlagZ, c = flags & kFlagC, v = flags & kFlagV;
  switch (cond & 15u) {
    case 0: return z;
    case 1: return !z;
    case 2: return c;
    case 3: return !c;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return c && !z;
    case 9: return !c || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return true;
    default: return false;
  }
}

// Per condition, bit f tells whether it holds for the flags nibble f
// (N Z C V in bits 0-3): every instruction tests one bit.
struct CondTable {
  uint16_t holds[16] = {};
  constexpr CondTable() {
    for (uint32_t cond = 0; cond < 16; ++cond)
      for (uint32_t f = 0; f < 16; ++f)
        if (cond_holds(cond, f)) holds[cond] = static_cast<uint16_t>(holds[cond] | (1u << f));
  }
};
inline constexpr CondTable kCondTable;

inline bool cond_passes_of(uint8_t cond, uint8_t flags) {
  return (kCondTable.holds[cond & 15u] >> (flags & 15u)) & 1u;
}

inline uint64_t shifter_operand_of(const CpuState& s, const DecodedInsn& d) {
  const uint32_t c = flag(s, kFlagC) ? 1u : 0u;
  const Operand2& o = d.op2;
  if (!o.is_reg) return with_carry(o.imm, o.imm_carry == 2 ? c : o.imm_carry);
  const uint32_t v = read_shift_rm(s, d);
  const bool by_reg = o.reg.by_reg;
  const uint32_t a = by_reg ? (read_shift_rs(s, d) & 0xFFu) : o.reg.amount;
  const uint32_t sign = (v & 0x80000000u) ? 0xFFFFFFFFu : 0u;
  switch (o.reg.shift) {
    case Shift::LSL:
      if (a == 0) return with_carry(v, c);
      if (a < 32) return with_carry(v << a, v >> (32 - a));
      return with_carry(0, a == 32 ? v : 0u);
    case Shift::LSR:
      if (a == 0) return by_reg ? with_carry(v, c) : with_carry(0, v >> 31);
      if (a < 32) return with_carry(v >> a, v >> (a - 1));
      return with_carry(0, a == 32 ? v >> 31 : 0u);
    case Shift::ASR:
      if (a == 0) return by_reg ? with_carry(v, c) : with_carry(sign, v >> 31);
      if (a < 32) return with_carry(static_cast<uint32_t>(static_cast<int32_t>(v) >> a), v >> (a - 1));
      return with_carry(sign, v >> 31);
    case Shift::ROR: {
      if (a == 0) return with_carry(v, c);
      const uint32_t r = ror32(v, a);
      return with_carry(r, r >> 31);
    }
    case Shift::RRX: return with_carry((c << 31) | (v >> 1), v);
  }
  return with_carry(v, c);
}

inline uint32_t multiply_cycles_of(uint32_t v, bool is_signed, uint32_t base) {
  uint32_t m;
  if (is_signed) {
    if (v <= 0xFFu || v >= 0xFFFFFF00u) m = 1;
    else if (v <= 0xFFFFu || v >= 0xFFFF0000u) m = 2;
    else if (v <= 0xFFFFFFu || v >= 0xFF000000u) m = 3;
    else m = 4;
  } else {
    if (v <= 0xFFu) m = 1;
    else if (v <= 0xFFFFu) m = 2;
    else if (v <= 0xFFFFFFu) m = 3;
    else m = 4;
  }
  return base + m;
}

// The value of a data-processing kind from its operands into `value`, with
// the carry (the shifter's for the logical kinds) and, for the arithmetic
// kinds, the overflow of the 33-bit sum; true for the arithmetic kinds.
// Always inlined: with a constant kind the choice folds away.
[[gnu::always_inline]] inline bool alu_result(Op op, uint32_t a, uint32_t b, uint32_t c, uint32_t& value,
                                              uint32_t& carry, uint32_t& overflow) {
  bool arithmetic = false;
  // x + y + cin with the carry and overflow of the 33-bit sum; subtractions
  // arrive as x + NOT y + cin.
  auto sum = [&](uint32_t x, uint32_t y, uint32_t cin) {
    const uint64_t t = static_cast<uint64_t>(x) + y + cin;
    const uint32_t r = static_cast<uint32_t>(t);
    carry = static_cast<uint32_t>(t >> 32);
    overflow = ((~(x ^ y) & (x ^ r)) >> 31) & 1u;
    arithmetic = true;
    return r;
  };
  switch (op) {
    case Op::AND: case Op::TST: value = a & b; break;
    case Op::EOR: case Op::TEQ: value = a ^ b; break;
    case Op::SUB: case Op::CMP: value = sum(a, ~b, 1); break;
    case Op::RSB: value = sum(b, ~a, 1); break;
    case Op::ADD: case Op::CMN: value = sum(a, b, 0); break;
    case Op::ADC: value = sum(a, b, c); break;
    case Op::SBC: value = sum(a, ~b, c); break;
    case Op::RSC: value = sum(b, ~a, c); break;
    case Op::ORR: value = a | b; break;
    case Op::MOV: value = b; break;
    case Op::BIC: value = a & ~b; break;
    case Op::MVN: value = ~b; break;
    default: break;
  }
  return arithmetic;
}

// N, Z, C (and V) of the flags byte at once, as data processing sets them.
inline void set_nzc(CpuState& s, uint32_t result, uint32_t carry) {
  s.flags = static_cast<uint8_t>((s.flags & ~(kFlagN | kFlagZ | kFlagC)) | (result >> 31) |
                                 (result == 0 ? kFlagZ : 0u) | (carry != 0 ? kFlagC : 0u));
}
inline void set_nzcv(CpuState& s, uint32_t result, uint32_t carry, uint32_t overflow) {
  s.flags = static_cast<uint8_t>((s.flags & ~(kFlagN | kFlagZ | kFlagC | kFlagV)) | (result >> 31) |
                                 (result == 0 ? kFlagZ : 0u) | (carry != 0 ? kFlagC : 0u) |
                                 (overflow != 0 ? kFlagV : 0u));
}

// Bytes moved by a single transfer kind (LDR..LDRSH).
constexpr uint8_t transfer_size(Op op) {
  return (op == Op::LDR || op == Op::STR) ? 4 : (op == Op::LDRB || op == Op::STRB || op == Op::LDRSB) ? 1 : 2;
}

constexpr bool is_load(Op op) {
  return op == Op::LDR || op == Op::LDRB || op == Op::LDRH || op == Op::LDRSB || op == Op::LDRSH;
}

// The value a single load puts in its register: misaligned words and
// halfwords rotate, a misaligned signed halfword loads its byte. Always
// inlined: with a constant kind the choice folds away.
template <class BusT>
[[gnu::always_inline]] inline uint32_t load_value(Op op, BusT& bus, uint32_t address) {
  switch (op) {
    case Op::LDR: return ror32(bus.read32(address & ~3u), 8u * (address & 3u));
    case Op::LDRB: return bus.read8(address);
    case Op::LDRH: return (address & 1u) ? ror32(bus.read16(address - 1u), 8) : bus.read16(address);
    case Op::LDRSB: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bus.read8(address))));
    case Op::LDRSH:
      return (address & 1u)
                 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bus.read8(address))))
                 : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(bus.read16(address))));
    default: return 0;
  }
}

// A single store. Stores put the unaligned address on the bus, as the CPU
// does; the bus aligns it for every memory but an 8-bit one.
template <class BusT>
[[gnu::always_inline]] inline void store_value(Op op, BusT& bus, uint32_t address, uint32_t value) {
  switch (op) {
    case Op::STR: bus.write32(address, value); break;
    case Op::STRB: bus.write8(address, static_cast<uint8_t>(value)); break;
    case Op::STRH: bus.write16(address, static_cast<uint16_t>(value)); break;
    default: break;
  }
}

template <class BusT>
struct Step {
  CpuState& s;
  BusT& bus;
  const DecodedInsn& d;
  uint32_t extra = 0;
  bool pc_written = false;
  bool restored = false;  // CPSR := SPSR happened

  uint32_t align_pc(uint32_t v) const { return d.thumb ? (v & ~1u) : (v & ~3u); }

  // Every register result goes through here, so any write of R15 (even an
  // unusual one such as a multiply into R15) is a branch.
  void write_reg(uint32_t n, uint32_t v) {
    if (n == 15) {
      s.r[15] = align_pc(v);
      pc_written = true;
    } else {
      s.r[n] = v;
    }
  }

  // The register LDM/STM with S transfers for register n: the user bank's
  // copy where the current mode banks it.
  uint32_t& user_reg(uint32_t n) {
    if (n >= 8 && n <= 12 && s.mode == kModeFiq) return s.usr_r8_r12[n - 8];
    if ((n == 13 || n == 14) && !user_or_system(s.mode)) return n == 13 ? s.r13_bank[0] : s.r14_bank[0];
    return s.r[n];
  }

  void data_processing();
  void multiply();
  void single_transfer();
  void block_transfer();
  void swap();
  void psr_transfer();
};

template <class BusT>
inline void Step<BusT>::data_processing() {
  const Op op = d.op;
  const uint32_t a = (op == Op::MOV || op == Op::MVN) ? 0u : read_dp_rn(s, d);
  const uint64_t sh = shifter_operand_of(s, d);
  const uint32_t b = static_cast<uint32_t>(sh);
  const uint32_t shifter_carry = static_cast<uint32_t>(sh >> 32) & 1u;
  const uint32_t c = flag(s, kFlagC) ? 1u : 0u;

  uint32_t result = 0, carry = shifter_carry, overflow = 0;
  const bool arithmetic = alu_result(op, a, b, c, result, carry, overflow);
  auto set_flags = [&] {
    if (arithmetic) set_nzcv(s, result, carry, overflow);
    else set_nzc(s, result, carry);
  };

  const bool test_kind = op == Op::TST || op == Op::TEQ || op == Op::CMP || op == Op::CMN;
  if (test_kind) {
    if (d.set_flags) set_flags();
    // A compare with Rd field 15 in a privileged mode also copies the SPSR
    // into the CPSR, as the generated code does.
    if (d.set_flags && d.rd == 15 && !user_or_system(s.mode)) {
      restore_cpsr_from_spsr(s);
      restored = true;
    }
    return;
  }
  if (d.rd != 15) {
    if (d.set_flags) set_flags();
    s.r[d.rd] = result;
    return;
  }
  if (d.set_flags && !user_or_system(s.mode)) {
    exception_return(s, result);
    restored = true;
    pc_written = true;
    return;
  }
  if (d.set_flags) set_flags();
  write_reg(15, result);
}

template <class BusT>
inline void Step<BusT>::multiply() {
  const uint32_t rm = s.r[d.rm], rs = s.r[d.rs];
  uint64_t wide = 0;
  bool long_form = true;
  switch (d.op) {
    case Op::MUL:
      // The Thumb record keeps the destination in Rm; its value is the
      // multiplier of the equivalent ARM form.
      extra = multiply_cycles_of(d.thumb ? rm : rs, true, 0);
      wide = static_cast<uint32_t>(rm * rs);
      long_form = false;
      break;
    case Op::MLA:
      extra = multiply_cycles_of(rs, true, 1);
      wide = static_cast<uint32_t>(rm * rs + s.r[d.rn]);
      long_form = false;
      break;
    case Op::UMULL:
      extra = multiply_cycles_of(rs, false, 1);
      wide = static_cast<uint64_t>(rm) * rs;
      break;
    case Op::UMLAL:
      extra = multiply_cycles_of(rs, false, 2);
      wide = static_cast<uint64_t>(rm) * rs + ((static_cast<uint64_t>(s.r[d.rd]) << 32) | s.r[d.rn]);
      break;
    case Op::SMULL:
      extra = multiply_cycles_of(rs, true, 1);
      wide = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rm)) * static_cast<int32_t>(rs));
      break;
    case Op::SMLAL:
      extra = multiply_cycles_of(rs, true, 2);
      wide = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rm)) * static_cast<int32_t>(rs)) +
             ((static_cast<uint64_t>(s.r[d.rd]) << 32) | s.r[d.rn]);
      break;
    default: break;
  }
  if (long_form) {
    write_reg(d.rn, static_cast<uint32_t>(wide));
    write_reg(d.rd, static_cast<uint32_t>(wide >> 32));
    if (d.set_flags) {
      put_flag(s, kFlagN, (wide >> 63) != 0);
      put_flag(s, kFlagZ, wide == 0);
    }
  } else {
    write_reg(d.rd, static_cast<uint32_t>(wide));
    if (d.set_flags) set_nz(s, static_cast<uint32_t>(wide));
  }
}

template <class BusT>
inline void Step<BusT>::single_transfer() {
  const MemAccess& m = d.mem;
  uint32_t base = s.r[m.rn];
  if (m.rn == 15) base = d.thumb ? ((d.pc + 4u) & ~3u) : d.pc + 8u;
  const uint32_t offset = m.reg_offset ? shifted_offset(s, m.reg) : m.imm;
  const uint32_t moved = m.up ? base + offset : base - offset;
  const uint32_t address = m.pre ? moved : base;

  const Op op = d.op;
  extra = static_cast<uint32_t>(bus.access_cycles(address, transfer_size(op), false));
  if (is_load(op)) {
    const uint32_t value = load_value(op, bus, address);
    // Write-back first, so that a load into the base register keeps the loaded value.
    if (m.writeback && m.rn != d.rd) write_reg(m.rn, moved);
    write_reg(d.rd, value);
    return;
  }
  store_value(op, bus, address, d.rd == 15 ? d.pc + 12u : s.r[d.rd]);
  if (m.writeback) write_reg(m.rn, moved);
}

template <class BusT>
inline void Step<BusT>::block_transfer() {
  const BlockTransfer& b = d.block;
  const uint32_t base = s.r[b.rn];
  const uint32_t stored_pc = d.thumb ? (((d.pc + 4u) & ~2u) + 4u) : d.pc + 12u;
  const bool privileged = !user_or_system(s.mode);

  // Loading R15 with S is a CPSR restore; the write-back lands first, in the
  // register of the mode that executed the instruction.
  auto load_pc = [&](uint32_t value) {
    const uint32_t pc = value & ~1u;
    if (b.user && privileged) {
      exception_return(s, pc);
      restored = true;
    } else {
      s.r[15] = pc;
    }
    pc_written = true;
  };
  auto write_back = [&](uint32_t final_base) {
    if (b.rn == 15) write_reg(15, final_base);
    else s.r[b.rn] = final_base;
  };

  if (b.list == 0) {
    // An empty list transfers R15 alone and moves the base by 64.
    uint32_t address, final_base;
    if (b.up) {
      address = base + (b.pre ? 4u : 0u);
      final_base = base + 64u;
    } else {
      address = b.pre ? base - 64u : base - 60u;
      final_base = base - 64u;
    }
    extra = static_cast<uint32_t>(bus.access_cycles(address & ~3u, 4, false));
    if (b.load) {
      const uint32_t value = bus.read32(address & ~3u);
      if (b.writeback) write_back(final_base);
      load_pc(value);
    } else {
      bus.write32(address & ~3u, stored_pc);
      if (b.writeback) write_back(final_base);
    }
    return;
  }

  const uint32_t n = list_count(b.list);
  uint32_t address, final_base;
  if (b.up) {
    address = b.pre ? base + 4u : base;
    final_base = base + 4u * n;
  } else {
    address = b.pre ? base - 4u * n : base - 4u * n + 4u;
    final_base = base - 4u * n;
  }
  const bool loads_pc = b.load && (b.list & 0x8000u);
  const bool user_bank = b.user && !loads_pc;
  const uint32_t lowest = static_cast<uint32_t>(__builtin_ctz(b.list));
  bool first = true;
  uint32_t loaded_pc = 0;
  for (uint32_t i = 0; i < 16; ++i) {
    if (!(b.list & (1u << i))) continue;
    const uint32_t a = address & ~3u;
    extra += static_cast<uint32_t>(bus.access_cycles(a, 4, !first));
    first = false;
    if (b.load) {
      const uint32_t v = bus.read32(a);
      if (i == 15) loaded_pc = v;
      else if (user_bank) user_reg(i) = v;
      else s.r[i] = v;
    } else {
      uint32_t v;
      if (i == 15) {
        v = stored_pc;
      } else {
        uint32_t& reg = user_bank ? user_reg(i) : s.r[i];
        v = reg;
        if (i == b.rn && b.writeback && &reg == &s.r[i]) v = i == lowest ? base : final_base;
      }
      bus.write32(a, v);
    }
    address += 4u;
  }
  if (b.writeback && !(b.load && (b.list & (1u << b.rn)))) write_back(final_base);
  if (loads_pc) load_pc(loaded_pc);
}

template <class BusT>
inline void Step<BusT>::swap() {
  const uint32_t address = s.r[d.rn];
  const uint32_t source = s.r[d.rm];
  uint32_t value;
  if (d.op == Op::SWP) {
    value = ror32(bus.read32(address & ~3u), 8u * (address & 3u));
    bus.write32(address & ~3u, source);
  } else {
    value = bus.read8(address);
    bus.write8(address, static_cast<uint8_t>(source));
  }
  write_reg(d.rd, value);
}

template <class BusT>
inline void Step<BusT>::psr_transfer() {
  if (d.op == Op::MRS) {
    write_reg(d.rd, d.psr_spsr ? s.spsr_bank[bank_index(s.mode)] : cpsr_value(s));
    return;
  }
  const uint32_t value = d.op2.is_reg ? s.r[d.op2.reg.rm] : d.op2.imm;
  uint32_t mask = ((d.psr_mask & 1u) ? 0x000000FFu : 0u) | ((d.psr_mask & 2u) ? 0x0000FF00u : 0u) |
                  ((d.psr_mask & 4u) ? 0x00FF0000u : 0u) | ((d.psr_mask & 8u) ? 0xFF000000u : 0u);
  if (d.psr_spsr) {
    uint32_t& spsr = s.spsr_bank[bank_index(s.mode)];
    spsr = (spsr & ~mask) | (value & mask);
    return;
  }
  if (s.mode == kModeUser) mask &= 0xFF000000u;
  const uint32_t old_mode = s.mode;
  set_cpsr(s, (cpsr_value(s) & ~mask) | (value & mask));
  if (s.mode != old_mode && bank_index(old_mode) != bank_index(s.mode)) switch_banks(s, old_mode, s.mode);
}

inline bool is_branch_kind(Op op) {
  return op == Op::B || op == Op::BL || op == Op::BX || op == Op::BLX || op == Op::BL_HI || op == Op::BL_LO;
}

}  // namespace step_detail

template <class BusT>
inline StepStatus interpret_step_on(CpuState& s, BusT& bus, const DecodedInsn& d, int* cycles) {
  using namespace step_detail;
  const uint32_t size = d.thumb ? 2u : 4u;
  auto finish = [&](int c, StepStatus st) {
    if (cycles) *cycles = c;
    return st;
  };
  if (!cond_passes_of(d.cond, s.flags)) {
    s.r[15] += size;
    return finish(1, StepStatus::Continue);
  }
  if (d.undefined) return finish(1, StepStatus::Undefined);

  Step<BusT> st{s, bus, d};
  const Op op = d.op;
  switch (op) {
    case Op::AND: case Op::EOR: case Op::SUB: case Op::RSB: case Op::ADD: case Op::ADC:
    case Op::SBC: case Op::RSC: case Op::TST: case Op::TEQ: case Op::CMP: case Op::CMN:
    case Op::ORR: case Op::MOV: case Op::BIC: case Op::MVN:
      st.data_processing();
      break;
    case Op::B:
    case Op::BL:
      if (d.link) s.r[14] = d.pc + size;
      s.r[15] = d.target;
      st.pc_written = true;
      break;
    case Op::BX: {
      const uint32_t v = d.rm == 15 ? d.pc + (d.thumb ? 4u : 8u) : s.r[d.rm];
      put_flag(s, kFlagT, (v & 1u) != 0);
      s.thumb = (v & 1u) != 0;
      s.r[15] = v & ~1u;
      st.pc_written = true;
      break;
    }
    case Op::BL_HI:
      s.r[14] = d.target;
      break;
    case Op::BL_LO:
      s.r[15] = (s.r[14] + d.imm24) & ~1u;
      s.r[14] = (d.pc + 2u) | 1u;
      st.pc_written = true;
      break;
    case Op::LDR: case Op::STR: case Op::LDRB: case Op::STRB:
    case Op::LDRH: case Op::STRH: case Op::LDRSB: case Op::LDRSH:
      st.single_transfer();
      break;
    case Op::LDM: case Op::STM:
      if (op == Op::LDM) block_load_begins(bus);
      st.block_transfer();
      if (op == Op::LDM) block_load_ends(bus);
      break;
    case Op::SWP: case Op::SWPB:
      st.swap();
      break;
    case Op::MUL: case Op::MLA: case Op::UMULL: case Op::UMLAL: case Op::SMULL: case Op::SMLAL:
      st.multiply();
      break;
    case Op::SWI:
      return finish(3, StepStatus::SoftwareInterrupt);
    case Op::MRS: case Op::MSR:
      st.psr_transfer();
      break;
    default:
      return finish(1, StepStatus::NotImplemented);
  }

  int total = op_cycle_class(op) + static_cast<int>(st.extra);
  if (d.op2.is_reg && d.op2.reg.by_reg) total += 1;
  if (st.pc_written && !is_branch_kind(op)) total += 2;
  if (st.restored) {
    if (!st.pc_written) s.r[15] = d.pc + size;
    return finish(total, StepStatus::ExceptionReturn);
  }
  if (st.pc_written) return finish(total, StepStatus::Branched);
  s.r[15] += size;
  return finish(total, StepStatus::Continue);
}

}  // namespace armv4t

#endif
