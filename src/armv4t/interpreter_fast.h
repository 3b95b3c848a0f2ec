// Fast forms of the commonest Thumb instructions for the runtime's
// interpreted paths: data processing, single loads and stores, block loads
// and stores (PUSH, POP, LDMIA, STMIA), branches.
// `fast_form` picks, once per decoded instruction, a form whose step is the
// reference step (interpreter_step.h) with the kind and the operand's or
// address's shape fixed, and with none of the cases it leaves out: R15 as an
// operand or destination (but as the literal pool's base), a condition other
// than "always" outside B. `interpret_fast` then charges the same cycles,
// leaves the same state, makes the same accesses and returns the same status
// as `interpret_step` would. Anything else is `FastForm::None` and goes to
// the reference step.
#ifndef ASHGROVE_ARMV4T_INTERPRETER_FAST_H
#define ASHGROVE_ARMV4T_INTERPRETER_FAST_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/disasm.h"
#include "armv4t/interpreter_step.h"

namespace armv4t {

// Data processing: the kind (1..16) plus 16 times the operand's shape.
// Branches after them.
enum class FastOperand : uint8_t {
  Immediate = 0,     // already rotated, with its carry rule
  Register = 1,      // Rm as it stands (LSL #0): the carry flag stays
  ShiftImmediate = 2,
  ShiftRegister = 3,
};

// Single loads and stores: the kind (LDR..LDRSH) plus 8 times the address's
// shape, after the branches.
enum class FastAddress : uint8_t {
  Immediate = 0,  // base register plus the immediate
  Register = 1,   // base register plus Rm
  Literal = 2,    // the word-aligned PC plus the immediate
};

enum class FastForm : uint8_t {
  None = 0,
  // 1..64: data processing, (kind - 1) + 16 * operand shape + 1.
  Branch = 65,       // B with its condition
  LongHigh = 66,     // BL, first half
  LongLow = 67,      // BL, second half
  Exchange = 68,     // BX Rm, Rm not R15
  // 72..95: single transfers, 72 + 8 * address shape + (kind - LDR).
  // Block transfers with a non-empty list that leaves out the base, no user
  // bank, stores without R15 (POP may load it).
  BlockLoad = 96,
  BlockStore = 97,
};

inline constexpr uint8_t kFastDataForms = 64;
inline constexpr uint8_t kFastTransferForms = 72;

inline FastForm fast_form(const DecodedInsn& d) {
  if (!d.thumb || d.undefined) return FastForm::None;
  const auto op = static_cast<uint16_t>(d.op);
  if (op >= static_cast<uint16_t>(Op::AND) && op <= static_cast<uint16_t>(Op::MVN)) {
    if (d.cond != 14 || d.rd == 15) return FastForm::None;
    const bool reads_rn = d.op != Op::MOV && d.op != Op::MVN;
    if (reads_rn && d.rn == 15) return FastForm::None;
    FastOperand shape = FastOperand::Immediate;
    if (d.op2.is_reg) {
      const ShiftedReg& r = d.op2.reg;
      if (r.rm == 15 || (r.by_reg && (r.amount & 15u) == 15u)) return FastForm::None;
      if (r.by_reg) shape = FastOperand::ShiftRegister;
      else if (r.shift == Shift::LSL && r.amount == 0) shape = FastOperand::Register;
      else shape = FastOperand::ShiftImmediate;
    }
    return static_cast<FastForm>((op - 1u) + 16u * static_cast<uint32_t>(shape) + 1u);
  }
  if (op >= static_cast<uint16_t>(Op::LDR) && op <= static_cast<uint16_t>(Op::LDRSH)) {
    const MemAccess& m = d.mem;
    // Thumb transfers are pre-indexed, up, without write-back, and never
    // name R15 but as the literal pool's base.
    if (d.cond != 14 || d.rd == 15 || !m.pre || !m.up || m.writeback) return FastForm::None;
    FastAddress shape = FastAddress::Immediate;
    if (m.reg_offset) {
      if (m.rn == 15 || m.reg.rm == 15 || m.reg.shift != Shift::LSL || m.reg.amount != 0) return FastForm::None;
      shape = FastAddress::Register;
    } else if (m.rn == 15) {
      shape = FastAddress::Literal;
    }
    return static_cast<FastForm>(kFastTransferForms + 8u * static_cast<uint32_t>(shape) +
                                 (op - static_cast<uint16_t>(Op::LDR)));
  }
  if (d.op == Op::LDM || d.op == Op::STM) {
    const BlockTransfer& b = d.block;
    if (d.cond != 14 || b.list == 0 || b.user || b.rn == 15 || (b.list & (1u << b.rn)) ||
        (d.op2.is_reg && d.op2.reg.by_reg))
      return FastForm::None;
    if (d.op == Op::LDM) return FastForm::BlockLoad;
    return (b.list & 0x8000u) ? FastForm::None : FastForm::BlockStore;
  }
  switch (d.op) {
    case Op::B: return d.link ? FastForm::None : FastForm::Branch;
    case Op::BL_HI: return d.cond == 14 ? FastForm::LongHigh : FastForm::None;
    case Op::BL_LO: return d.cond == 14 ? FastForm::LongLow : FastForm::None;
    case Op::BX: return (d.cond == 14 && d.rm != 15) ? FastForm::Exchange : FastForm::None;
    default: return FastForm::None;
  }
}

namespace fast_detail {

template <FastOperand kShape>
inline uint64_t operand(const CpuState& s, const DecodedInsn& d) {
  const uint32_t c = (s.flags & kFlagC) ? 1u : 0u;
  if constexpr (kShape == FastOperand::Immediate) {
    return step_detail::with_carry(d.op2.imm, d.op2.imm_carry == 2 ? c : d.op2.imm_carry);
  } else if constexpr (kShape == FastOperand::Register) {
    return step_detail::with_carry(s.r[d.op2.reg.rm], c);
  } else if constexpr (kShape == FastOperand::ShiftImmediate) {
    // Thumb's immediate shifts, as the shifter gives them for an amount
    // 0..31 (LSR and ASR #0 stand for #32); any other shift takes the
    // shifter itself.
    const ShiftedReg& r = d.op2.reg;
    const uint32_t v = s.r[r.rm];
    const uint32_t a = r.amount;
    if (a != 0 && a < 32) {
      switch (r.shift) {
        case Shift::LSL: return step_detail::with_carry(v << a, v >> (32 - a));
        case Shift::LSR: return step_detail::with_carry(v >> a, v >> (a - 1));
        case Shift::ASR:
          return step_detail::with_carry(static_cast<uint32_t>(static_cast<int32_t>(v) >> a), v >> (a - 1));
        default: break;
      }
    }
    return step_detail::shifter_operand_of(s, d);
  } else {
    return step_detail::shifter_operand_of(s, d);
  }
}

template <Op kOp, FastOperand kShape>
StepStatus data(CpuState& s, const DecodedInsn& d, int* cycles) {
  const uint32_t a = (kOp == Op::MOV || kOp == Op::MVN) ? 0u : s.r[d.rn];
  const uint64_t sh = operand<kShape>(s, d);
  const uint32_t b = static_cast<uint32_t>(sh);
  const uint32_t shifter_carry = static_cast<uint32_t>(sh >> 32) & 1u;
  const uint32_t c = (s.flags & kFlagC) ? 1u : 0u;
  constexpr bool kTest = kOp == Op::TST || kOp == Op::TEQ || kOp == Op::CMP || kOp == Op::CMN;
  uint32_t result = 0, carry = shifter_carry, overflow = 0;
  const bool arithmetic = step_detail::alu_result(kOp, a, b, c, result, carry, overflow);
  if (d.set_flags) {
    if (arithmetic) step_detail::set_nzcv(s, result, carry, overflow);
    else step_detail::set_nzc(s, result, carry);
  }
  if constexpr (!kTest) s.r[d.rd] = result;
  s.r[15] += 2u;
  *cycles = kShape == FastOperand::ShiftRegister ? 2 : 1;
  return StepStatus::Continue;
}

// A single load or store: the access time first, then the access, as the
// reference step makes them.
template <Op kOp, FastAddress kShape, class BusT>
StepStatus transfer(CpuState& s, BusT& bus, const DecodedInsn& d, int* cycles) {
  const MemAccess& m = d.mem;
  uint32_t address;
  if constexpr (kShape == FastAddress::Literal) address = ((d.pc + 4u) & ~3u) + m.imm;
  else if constexpr (kShape == FastAddress::Register) address = s.r[m.rn] + s.r[m.reg.rm];
  else address = s.r[m.rn] + m.imm;
  const uint32_t extra = static_cast<uint32_t>(bus.access_cycles(address, step_detail::transfer_size(kOp), false));
  if constexpr (step_detail::is_load(kOp)) s.r[d.rd] = step_detail::load_value(kOp, bus, address);
  else step_detail::store_value(kOp, bus, address, s.r[d.rd]);
  s.r[15] += 2u;
  *cycles = op_cycle_class(kOp) + static_cast<int>(extra);
  return StepStatus::Continue;
}

// A block transfer whose list leaves out the base: the words in ascending
// register order, each access time before its access (the first not
// sequential), then the write-back, then R15 if loaded, as the reference
// step makes them.
template <bool kLoad, class BusT>
StepStatus block(CpuState& s, BusT& bus, const DecodedInsn& d, int* cycles) {
  const BlockTransfer& b = d.block;
  const uint32_t base = s.r[b.rn];
  const uint32_t bytes = 4u * step_detail::list_count(b.list);
  if constexpr (kLoad) step_detail::block_load_begins(bus);
  uint32_t address = b.up ? (b.pre ? base + 4u : base) : (b.pre ? base - bytes : base - bytes + 4u);
  uint32_t extra = 0;
  bool sequential = false;
  uint32_t loaded_pc = 0;
  for (uint32_t list = b.list; list != 0; list &= list - 1u) {
    const uint32_t i = static_cast<uint32_t>(__builtin_ctz(list));
    const uint32_t a = address & ~3u;
    extra += static_cast<uint32_t>(bus.access_cycles(a, 4, sequential));
    sequential = true;
    if constexpr (kLoad) {
      const uint32_t v = bus.read32(a);
      if (i == 15) loaded_pc = v;
      else s.r[i] = v;
    } else {
      bus.write32(a, s.r[i]);
    }
    address += 4u;
  }
  if constexpr (kLoad) step_detail::block_load_ends(bus);
  if (b.writeback) s.r[b.rn] = b.up ? base + bytes : base - bytes;
  int total = op_cycle_class(kLoad ? Op::LDM : Op::STM) + static_cast<int>(extra);
  if (kLoad && (b.list & 0x8000u)) {
    s.r[15] = loaded_pc & ~1u;
    *cycles = total + 2;
    return StepStatus::Branched;
  }
  s.r[15] += 2u;
  *cycles = total;
  return StepStatus::Continue;
}

template <class BusT>
StepStatus branch(CpuState& s, BusT&, const DecodedInsn& d, int* cycles) {
  if (!step_detail::cond_passes_of(d.cond, s.flags)) {
    s.r[15] += 2u;
    *cycles = 1;
    return StepStatus::Continue;
  }
  s.r[15] = d.target;
  *cycles = 3;
  return StepStatus::Branched;
}

template <class BusT>
StepStatus long_high(CpuState& s, BusT&, const DecodedInsn& d, int* cycles) {
  s.r[14] = d.target;
  s.r[15] += 2u;
  *cycles = 1;
  return StepStatus::Continue;
}

template <class BusT>
StepStatus long_low(CpuState& s, BusT&, const DecodedInsn& d, int* cycles) {
  s.r[15] = (s.r[14] + d.imm24) & ~1u;
  s.r[14] = (d.pc + 2u) | 1u;
  *cycles = 3;
  return StepStatus::Branched;
}

template <class BusT>
StepStatus exchange(CpuState& s, BusT&, const DecodedInsn& d, int* cycles) {
  const uint32_t v = s.r[d.rm];
  const bool thumb = (v & 1u) != 0;
  step_detail::put_flag(s, kFlagT, thumb);
  s.thumb = thumb;
  s.r[15] = v & ~1u;
  *cycles = 3;
  return StepStatus::Branched;
}

// Not a fast form: refused untouched, as the reference step refuses a kind
// it does not execute.
template <class BusT>
StepStatus refused(CpuState&, BusT&, const DecodedInsn&, int* cycles) {
  *cycles = 1;
  return StepStatus::NotImplemented;
}

template <Op kOp, FastOperand kShape, class BusT>
StepStatus data_on(CpuState& s, BusT&, const DecodedInsn& d, int* cycles) {
  return data<kOp, kShape>(s, d, cycles);
}

// Every form's step in one table indexed by the form, so that a step is one
// load and one call.
inline constexpr uint32_t kFastFormCount = static_cast<uint32_t>(FastForm::BlockStore) + 1u;

template <class BusT>
struct FormTable {
  using Step = StepStatus (*)(CpuState&, BusT&, const DecodedInsn&, int*);
  template <uint32_t kForm>
  static constexpr Step entry() {
    if constexpr (kForm >= 1 && kForm <= kFastDataForms) {
      return data_on<static_cast<Op>(((kForm - 1u) & 15u) + 1u), static_cast<FastOperand>((kForm - 1u) >> 4), BusT>;
    } else if constexpr (kForm == static_cast<uint32_t>(FastForm::BlockLoad)) {
      return block<true, BusT>;
    } else if constexpr (kForm == static_cast<uint32_t>(FastForm::BlockStore)) {
      return block<false, BusT>;
    } else if constexpr (kForm >= kFastTransferForms && kForm < kFastTransferForms + 24u) {
      constexpr uint32_t k = kForm - kFastTransferForms;
      return transfer<static_cast<Op>(static_cast<uint16_t>(Op::LDR) + (k & 7u)), static_cast<FastAddress>(k >> 3),
                      BusT>;
    } else if constexpr (kForm == static_cast<uint32_t>(FastForm::Branch)) {
      return branch<BusT>;
    } else if constexpr (kForm == static_cast<uint32_t>(FastForm::LongHigh)) {
      return long_high<BusT>;
    } else if constexpr (kForm == static_cast<uint32_t>(FastForm::LongLow)) {
      return long_low<BusT>;
    } else if constexpr (kForm == static_cast<uint32_t>(FastForm::Exchange)) {
      return exchange<BusT>;
    } else {
      return refused<BusT>;
    }
  }
  template <uint32_t... kForms>
  struct Steps {
    static constexpr Step steps[sizeof...(kForms)] = {entry<kForms>()...};
  };
  template <size_t... I>
  static constexpr auto make(std::index_sequence<I...>) {
    return Steps<static_cast<uint32_t>(I)...>{};
  }
  using All = decltype(make(std::make_index_sequence<256>{}));
};

}  // namespace fast_detail

// Precondition: form == fast_form(d) != None, s.r[15] == d.pc, Thumb state.
// Only the transfers touch the bus.
template <class BusT>
[[gnu::always_inline]] inline StepStatus interpret_fast(CpuState& s, BusT& bus, const DecodedInsn& d, FastForm form,
                                                      int* cycles) {
  return fast_detail::FormTable<BusT>::All::steps[static_cast<uint8_t>(form)](s, bus, d, cycles);
}

// One decoded instruction as the runtime's interpreted paths step it: its
// fast form where it has one, the reference step on the same bus elsewhere.
template <class BusT>
[[gnu::always_inline]] inline StepStatus interpret_decoded(CpuState& s, BusT& bus, const DecodedInsn& d,
                                                         FastForm form, int* cycles) {
  return form != FastForm::None ? interpret_fast(s, bus, d, form, cycles) : interpret_step_on(s, bus, d, cycles);
}

}  // namespace armv4t

#endif
