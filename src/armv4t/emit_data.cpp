// Data processing, PSR transfers and SWI. Everything known while the text is
// written (shift amounts, rotated immediates and their carry, PC-relative
// values, which shifter case applies) is decided here, so the compiler folds
// each form down to a few native instructions; only register-specified shifts
// and the immediate-override sites keep a run-time choice.
#include "armv4t/emit_forms.h"

namespace armv4t {

namespace {

// These ops only affect the status register; emit_data_processing skips the register write for
// them.
bool is_compare(Op op) { return op == Op::TST || op == Op::TEQ || op == Op::CMP || op == Op::CMN; }

// For these ops the new carry comes from the shifter or the rotated immediate, while the remaining
// ops get theirs from the arithmetic.
bool is_logical(Op op) {
  return op == Op::AND || op == Op::EOR || op == Op::TST || op == Op::TEQ || op == Op::ORR || op == Op::MOV ||
         op == Op::BIC || op == Op::MVN;
}

// True in every mode that has an SPSR.
const char* const kModeTest = "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

// Register-operand shifter statements; OP2 and CO hold value and carry.
void emit_shifted_register(std::string& out, const DecodedInsn& d, const std::string& sfx, const char* in) {
  const ShiftedReg& sr = d.op2.reg;
  const std::string rm_name = "_rm" + sfx;
  const std::string op2_name = "_op2" + sfx;
  const std::string co_name = "_co" + sfx;
  const char* RM = rm_name.c_str();
  const char* OP2 = op2_name.c_str();
  const char* CO = co_name.c_str();

  // With a register-specified shift the ARM pipeline has moved one stage on.
  const std::string rm_value =
      (sr.by_reg && sr.rm == 15 && !d.thumb) ? hex_literal(d.pc + 12u) : reg_read_expr(sr.rm, d.pc, d.thumb);
  append_format(out, "%suint32_t %s = %s;\n", in, RM, rm_value.c_str());
  append_format(out, "%suint32_t %s;\n", in, OP2);
  append_format(out, "%suint32_t %s;\n", in, CO);

  // A constant count is settled here and one form is written. Count 0 means "no shift" for LSL
  // only: the ARM encoding uses it for a shift by 32 with LSR and ASR, and for RRX with ROR. Those
  // cases need their own text because C does not define shifting a 32-bit value by 32.
  if (!sr.by_reg) {
    const unsigned n = sr.amount & 31u;
    switch (sr.shift) {
      case Shift::LSL:
        if (n > 0) {
          append_format(out, "%s%s = %s << %u;\n", in, OP2, RM, n);
          // The carry is the last bit shifted out: LSL #4 takes bit 28. For the right shifts
          // below, a count of 4 takes bit 3.
          append_format(out, "%s%s = (%s >> %u) & 1u;\n", in, CO, RM, 32u - n);
        } else {
          append_format(out, "%s%s = %s;\n", in, OP2, RM);
          append_format(out, "%s%s = cpsr_c();\n", in, CO);
        }
        return;
      case Shift::LSR:
        if (n > 0) {
          append_format(out, "%s%s = %s >> %u;\n", in, OP2, RM, n);
          append_format(out, "%s%s = (%s >> %u) & 1u;\n", in, CO, RM, n - 1u);
        } else {
          append_format(out, "%s%s = 0u;\n", in, OP2);
          append_format(out, "%s%s = (%s >> 31) & 1u;\n", in, CO, RM);
        }
        return;
      case Shift::ASR:
        if (n > 0) {
          // The signed cast makes the shift copy bit 31 downwards; the outer cast returns to
          // unsigned for the arithmetic that follows.
          append_format(out, "%s%s = (uint32_t)((int32_t)%s >> %u);\n", in, OP2, RM, n);
          append_format(out, "%s%s = (%s >> %u) & 1u;\n", in, CO, RM, n - 1u);
        } else {
          append_format(out, "%s%s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n", in, OP2, RM);
          append_format(out, "%s%s = (%s >> 31) & 1u;\n", in, CO, RM);
        }
        return;
      case Shift::ROR:
        if (n > 0) {
          append_format(out, "%s%s = (%s >> %u) | (%s << %u);\n", in, OP2, RM, n, RM, 32u - n);
          // The last bit rotated out lands in bit 31 of the result, so this must follow the
          // assignment of OP2.
          append_format(out, "%s%s = (%s >> 31) & 1u;\n", in, CO, OP2);
          return;
        }
        [[fallthrough]];
      case Shift::RRX:
        // The old carry enters at bit 31 and bit 0 becomes the new carry. It has to be read before
        // the instruction's flag update, which is why the new carry goes to a temporary.
        append_format(out, "%s%s = (%s >> 1) | (cpsr_c() << 31);\n", in, OP2, RM);
        append_format(out, "%s%s = %s & 1u;\n", in, CO, RM);
        return;
    }
    return;
  }

  const std::string cnt_name = "_cnt" + sfx;
  const char* CNT = cnt_name.c_str();
  const unsigned rs = sr.amount & 15u;
  std::string rs_value;
  if (rs == 15) {
    rs_value = hex_literal(d.pc + (d.thumb ? 8u : 12u));
  } else {
    append_format(rs_value, "g_cpu.R[%u]", rs);
  }
  // Only the low byte of the register counts: 0x104 shifts by 4, and 0x100 does not shift at all.
  append_format(out, "%suint32_t %s = (%s) & 0xFFu;\n", in, CNT, rs_value.c_str());
  if (sr.shift == Shift::RRX) {
    append_format(out, "%sruntime_unimplemented_op(\"reg-shift RRX\", 0x%xu);\n", in, d.pc);
    // Both temporaries still get a value, because the statements written after this one name them.
    append_format(out, "%s%s = 0u; %s = 0u;\n", in, OP2, CO);
    return;
  }
  // Opens an if/else chain that the switch below continues, so nothing may be written in between.
  // A run-time count of 0 leaves value and carry alone for each shift kind, unlike a constant 0.
  append_format(out, "%sif (%s == 0)      { %s = %s; %s = cpsr_c(); }\n", in, CNT, OP2, RM, CO);
  switch (sr.shift) {
    case Shift::LSL:
      append_format(out, "%selse if (%s < 32) { %s = %s << %s; %s = (%s >> (32u - %s)) & 1u; }\n", in, CNT, OP2, RM,
                    CNT, CO, RM, CNT);
      // At exactly 32 the last bit out is bit 0, so the carry still depends on the operand; beyond
      // 32 both value and carry are 0. LSR has the same split, with bit 31 as the carry at 32.
      append_format(out, "%selse if (%s == 32){ %s = 0u; %s = %s & 1u; }\n", in, CNT, OP2, CO, RM);
      append_format(out, "%selse                                { %s = 0u; %s = 0u; }\n", in, OP2, CO);
      break;
    case Shift::LSR:
      append_format(out, "%selse if (%s < 32) { %s = %s >> %s; %s = (%s >> (%s - 1u)) & 1u; }\n", in, CNT, OP2, RM,
                    CNT, CO, RM, CNT);
      append_format(out, "%selse if (%s == 32){ %s = 0u; %s = (%s >> 31) & 1u; }\n", in, CNT, OP2, CO, RM);
      append_format(out, "%selse                                { %s = 0u; %s = 0u; }\n", in, OP2, CO);
      break;
    case Shift::ASR:
      append_format(out, "%selse if (%s < 32) { %s = (uint32_t)((int32_t)%s >> %s); %s = (%s >> (%s - 1u)) & 1u; }\n",
                    in, CNT, OP2, RM, CNT, CO, RM, CNT);
      // From 32 on the result is all copies of the sign bit and so is the carry, so 32 needs no
      // branch of its own.
      append_format(out,
                    "%selse                                { %s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u; %s = (%s >> "
                    "31) & 1u; }\n",
                    in, OP2, RM, CO, RM);
      break;
    default:  // ROR
      // Rotation repeats every 32, so a count of 36 rotates by 4. A nonzero multiple of 32 keeps
      // the value but still sets the carry from bit 31, and testing for it avoids a shift by 32.
      append_format(out,
                    "%selse { uint32_t _n = %s & 31u; if (_n == 0) { %s = %s; %s = (%s >> 31) & 1u; } else { %s = "
                    "(%s >> _n) | (%s << (32u - _n)); %s = (%s >> 31) & 1u; } }\n",
                    in, CNT, OP2, RM, CO, RM, OP2, RM, RM, CO, OP2);
      break;
  }
}

}  // namespace

// The generated statements come in a fixed order: operand 2, Rn, result, flags, then the register
// write or jump. Operands are copied into temporaries first, so the flag helpers still see the old
// inputs when Rd is the same register as Rn or Rm.
bool emit_data_processing(std::string& out, const DecodedInsn& d, const EmitContext& ctx, const std::string& indent) {
  const char* in = indent.c_str();
  const std::string sfx = pc_suffix(d.pc);
  const std::string cyc = cycle_var_name(d.pc);

  // Operand 2: VALUE and CARRY are expressions the operation uses.
  std::string value;
  std::string carry;
  if (d.op2.is_reg) {
    emit_shifted_register(out, d, sfx, in);
    value = "_op2" + sfx;
    carry = "_co" + sfx;
  } else {
    value = hex_literal(d.op2.imm);
    // At a listed address the immediate is fetched at run time, with the address and the decoded
    // value passed along. The carry below still comes from the decoder.
    if (ctx.alu_immediate_pcs && ctx.alu_immediate_pcs->count(d.pc)) {
      value = "_imm" + sfx;
      append_format(out, "%suint32_t %s = runtime_thumb_alu_immediate(%s, %s);\n", in, value.c_str(),
                    hex_literal(d.pc).c_str(), hex_literal(d.op2.imm).c_str());
    }
    // 2 means the immediate leaves the carry as it is, so it is read at run time; otherwise bit 0
    // is the known carry and becomes a constant.
    carry = d.op2.imm_carry == 2 ? "cpsr_c()" : ((d.op2.imm_carry & 1u) ? "1u" : "0u");
  }

  const unsigned k = static_cast<unsigned>(d.op);
  // Values 1 to 16 are AND to MVN; 0 is UND. Anything outside is declined, and the caller reports
  // it as unsupported.
  if (k < 1 || k > 16) return false;

  const char* V = value.c_str();
  const std::string rn_name = "_rn" + sfx;
  const std::string r_name = "_r" + sfx;
  const char* RN = rn_name.c_str();
  const char* R = r_name.c_str();

  if (d.op != Op::MOV && d.op != Op::MVN) {
    std::string rn_value;
    if (!d.thumb && d.rn == 15 && d.op2.is_reg && d.op2.reg.by_reg) {
      // A register-specified shift makes r15 read 12 ahead in ARM state, as for the shifted
      // operand: at 0x08000000 it gives 0x0800000C.
      rn_value = hex_literal(d.pc + 12u);
    } else {
      rn_value = reg_read_expr(d.rn, d.pc, d.thumb);
      // Thumb ADD Rd, PC, #imm sees the word-aligned PC.
      if (d.thumb && d.rn == 15 && !d.op2.is_reg) rn_value += " & ~3u";
    }
    append_format(out, "%suint32_t %s = %s;\n", in, RN, rn_value.c_str());
  }

  append_format(out, "%suint32_t %s;\n", in, R);
  switch (d.op) {
    case Op::AND: case Op::TST: append_format(out, "%s%s = %s & %s;\n", in, R, RN, V); break;
    case Op::EOR: case Op::TEQ: append_format(out, "%s%s = %s ^ %s;\n", in, R, RN, V); break;
    case Op::SUB: case Op::CMP: append_format(out, "%s%s = %s - %s;\n", in, R, RN, V); break;
    case Op::RSB: append_format(out, "%s%s = %s - %s;\n", in, R, V, RN); break;
    case Op::ADD: case Op::CMN: append_format(out, "%s%s = %s + %s;\n", in, R, RN, V); break;
    case Op::ADC: append_format(out, "%s%s = %s + %s + cpsr_c();\n", in, R, RN, V); break;
    // ARM keeps the carry as "no borrow", so the inverted carry is subtracted: 5 - 3 gives 2 with
    // carry set and 1 with it clear.
    case Op::SBC: append_format(out, "%s%s = %s - %s - (1u - cpsr_c());\n", in, R, RN, V); break;
    case Op::RSC: append_format(out, "%s%s = %s - %s - (1u - cpsr_c());\n", in, R, V, RN); break;
    case Op::ORR: append_format(out, "%s%s = %s | %s;\n", in, R, RN, V); break;
    case Op::MOV: append_format(out, "%s%s = %s;\n", in, R, V); break;
    case Op::BIC: append_format(out, "%s%s = %s & ~(%s);\n", in, R, RN, V); break;
    default: append_format(out, "%s%s = ~(%s);\n", in, R, V); break;  // MVN
  }

  const bool compare = is_compare(d.op);
  if (d.set_flags) {
    // Writing r15 with the flag bit set, in a mode that has an SPSR, is an exception return. It
    // leaves before the flag helpers run, and passes the result unmasked. In User and System mode
    // the test fails and the ordinary flag update and jump below apply.
    if (!compare && d.rd == 15) {
      append_format(out, "%sif (%s) {\n", in, kModeTest);
      append_format(out, "%s    runtime_tick(%s);\n", in, cyc.c_str());
      append_format(out, "%s    runtime_exception_return(%s);\n", in, R);
      append_format(out, "%s    return;\n", in);
      append_format(out, "%s}\n", in);
    }
    if (is_logical(d.op)) {
      append_format(out, "%sarm_set_nzc_logic(%s, %s);\n", in, R, carry.c_str());
    } else {
      switch (d.op) {
        case Op::SUB: case Op::CMP: append_format(out, "%sarm_set_nzcv_sub(%s, %s, %s);\n", in, RN, V, R); break;
        // The operands are swapped to match the reversed subtraction above; RSC does the same.
        case Op::RSB: append_format(out, "%sarm_set_nzcv_sub(%s, %s, %s);\n", in, V, RN, R); break;
        case Op::ADD: case Op::CMN: append_format(out, "%sarm_set_nzcv_add(%s, %s, %s);\n", in, RN, V, R); break;
        // The carry passed here is still the old one that went into the result, as no flags have
        // been written since.
        case Op::ADC: append_format(out, "%sarm_set_nzcv_adc(%s, %s, cpsr_c(), %s);\n", in, RN, V, R); break;
        case Op::SBC: append_format(out, "%sarm_set_nzcv_sbc(%s, %s, cpsr_c(), %s);\n", in, RN, V, R); break;
        default: append_format(out, "%sarm_set_nzcv_sbc(%s, %s, cpsr_c(), %s);\n", in, V, RN, R); break;  // RSC
      }
    }
    // A compare that names r15 as destination copies the SPSR back instead of jumping. It comes
    // after the flag helper so that the restored status replaces the flags just computed.
    if (compare && d.rd == 15) {
      append_format(out, "%sif (%s) {\n", in, kModeTest);
      append_format(out, "%s    runtime_restore_cpsr_from_spsr();\n", in);
      append_format(out, "%s}\n", in);
    }
  }

  if (compare) return true;
  if (d.rd != 15) {
    append_format(out, "%sg_cpu.R[%u] = %s;\n", in, d.rd, R);
    return true;
  }
  const std::string npc_name = "_pc" + sfx;
  const char* NPC = npc_name.c_str();
  // The target is aligned for the current state: 0x08000103 becomes 0x08000102 in Thumb and
  // 0x08000100 in ARM. Bit 0 does not switch the state here, unlike in emit_bx.
  append_format(out, "%suint32_t %s = %s%s;\n", in, NPC, R, d.thumb ? " & ~1u" : " & ~3u");
  append_format(out, "%sg_cpu.R[15] = %s;\n", in, NPC);
  append_format(out, "%sruntime_tick(%s);\n", in, cyc.c_str());
  // MOV pc, lr is the guest's return; every other PC write is a jump.
  const bool return_form = d.op == Op::MOV && d.op2.is_reg && d.op2.reg.rm == 14 && !d.op2.reg.by_reg &&
                           d.op2.reg.amount == 0;
  // If the runtime confirms the address as a return, a native return completes the guest's;
  // otherwise the text falls through to the dispatch.
  if (return_form) append_format(out, "%sif (runtime_call_should_return(%s)) return;\n", in, NPC);
  append_format(out, "%sruntime_dispatch(%s);\n", in, NPC);
  append_format(out, "%sreturn;\n", in);
  return true;
}

// MRS copies a status register into Rd; MSR writes one through a runtime call that receives the
// value and a four-bit field mask. As in append_msr, bit 0 selects c and bit 3 selects f, so 9
// touches only those two fields.
bool emit_psr_transfer(std::string& out, const DecodedInsn& d, const std::string& indent) {
  const char* in = indent.c_str();
  if (d.op == Op::MRS) {
    append_format(out, "%sg_cpu.R[%u] = %s;\n", in, d.rd, d.psr_spsr ? "runtime_mrs_spsr()" : "runtime_mrs_cpsr()");
    return true;
  }
  if (d.op != Op::MSR) return false;
  const std::string v = "_msrv" + pc_suffix(d.pc);
  append_format(out, "%suint32_t %s;\n", in, v.c_str());
  if (d.op2.is_reg) {
    append_format(out, "%s%s = g_cpu.R[%u];\n", in, v.c_str(), d.op2.reg.rm);
  } else {
    append_format(out, "%s%s = %s;\n", in, v.c_str(), hex_literal(d.op2.imm).c_str());
  }
  // No dispatch afterwards: a mode or T-bit change goes on in this function.
  append_format(out, "%s%s(%s, %uu);\n", in, d.psr_spsr ? "runtime_msr_spsr" : "runtime_msr_cpsr", v.c_str(),
                d.psr_mask & 15u);
  return true;
}

bool emit_swi(std::string& out, const DecodedInsn& d, const std::string& indent) {
  if (d.op != Op::SWI) return false;
  const char* in = indent.c_str();
  // R15 is moved to the following instruction before the runtime call: from 0x08000100 to
  // 0x08000104 in ARM, or 0x08000102 in Thumb. The generated function then returns, so the
  // instructions after the SWI are not run by falling through.
  append_format(out, "%sg_cpu.R[15] = %s;\n", in, hex_literal(d.pc + (d.thumb ? 2u : 4u)).c_str());
  // The comment number is 8 bits wide in Thumb and 24 in ARM, so higher bits are masked off.
  append_format(out, "%sruntime_swi(%s);\n", in, hex_literal(d.imm24 & (d.thumb ? 0xFFu : 0xFFFFFFu)).c_str());
  append_format(out, "%sreturn;\n", in);
  return true;
}

}  // namespace armv4t
