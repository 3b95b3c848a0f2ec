// The six multiplies. The multiplier's early termination makes their time
// data-dependent, so each charges it at run time through runtime_mul_cycles.
// Factors and accumulator are read before any register is written; the low
// half goes first, so RdLo == RdHi ends with the high half.
#include "armv4t/emit_forms.h"

namespace armv4t {

namespace {

// N and Z of a 64-bit result on one line; C and V stay.
void append_flags64(std::string& out, const char* in, const std::string& sign_test, const std::string& zero_test) {
  append_format(out,
                "%s{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (%s >> 63) _c |= CPSR_N_BIT; if (%s == "
                "0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }\n",
                in, sign_test.c_str(), zero_test.c_str());
}

}  // namespace

bool emit_multiply(std::string& out, const DecodedInsn& d, const std::string& indent) {
  const char* sign_extra = nullptr;
  unsigned timed = d.rs;
  switch (d.op) {
    case Op::MUL:
      sign_extra = "1u, 0u";
      // Thumb MUL is timed on the destination's old value, which the decoder
      // puts in the Rm position.
      if (d.thumb) timed = d.rm;
      break;
    case Op::MLA: sign_extra = "1u, 1u"; break;
    case Op::UMULL: sign_extra = "0u, 1u"; break;
    case Op::UMLAL: sign_extra = "0u, 2u"; break;
    case Op::SMULL: sign_extra = "1u, 1u"; break;
    case Op::SMLAL: sign_extra = "1u, 2u"; break;
    default: return false;
  }
  const char* in = indent.c_str();
  const std::string sfx = pc_suffix(d.pc);
  const std::string r_s = "_r" + sfx, p_s = "_p" + sfx, acc_s = "_acc" + sfx, sum_s = "_sum" + sfx;
  const char* R = r_s.c_str();
  const char* P = p_s.c_str();
  const char* ACC = acc_s.c_str();
  const char* SUM = sum_s.c_str();
  const unsigned rd = d.rd, rn = d.rn, rs = d.rs, rm = d.rm;

  append_format(out, "%s%s += runtime_mul_cycles(g_cpu.R[%u], %s);\n", in, cycle_var_name(d.pc).c_str(), timed,
                sign_extra);
  switch (d.op) {
    case Op::MUL:
    case Op::MLA:
      if (d.op == Op::MUL) {
        append_format(out, "%suint32_t %s = g_cpu.R[%u] * g_cpu.R[%u];\n", in, R, rm, rs);
      } else {
        append_format(out, "%suint32_t %s = g_cpu.R[%u] * g_cpu.R[%u] + g_cpu.R[%u];\n", in, R, rm, rs, rn);
      }
      append_format(out, "%sg_cpu.R[%u] = %s;\n", in, rd, R);
      if (d.set_flags) append_format(out, "%sarm_set_nz(%s);\n", in, R);
      return true;
    case Op::UMULL:
      append_format(out, "%suint64_t %s = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];\n", in, P, rm, rs);
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)(%s & 0xFFFFFFFFu);\n", in, rn, P);
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)(%s >> 32);\n", in, rd, P);
      if (d.set_flags) append_flags64(out, in, p_s, p_s);
      return true;
    case Op::SMULL:
      append_format(out, "%sint64_t %s = (int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u];\n", in, P, rm,
                    rs);
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)((uint64_t)%s & 0xFFFFFFFFu);\n", in, rn, P);
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)((uint64_t)%s >> 32);\n", in, rd, P);
      if (d.set_flags) append_flags64(out, in, "(uint64_t)" + p_s, p_s);
      return true;
    default:  // UMLAL, SMLAL
      if (d.op == Op::UMLAL) {
        append_format(out, "%suint64_t %s = (uint64_t)g_cpu.R[%u] * (uint64_t)g_cpu.R[%u];\n", in, P, rm, rs);
      } else {
        append_format(out, "%sint64_t %s = (int64_t)(int32_t)g_cpu.R[%u] * (int64_t)(int32_t)g_cpu.R[%u];\n", in, P,
                      rm, rs);
      }
      append_format(out, "%suint64_t %s = ((uint64_t)g_cpu.R[%u] << 32) | g_cpu.R[%u];\n", in, ACC, rd, rn);
      append_format(out, "%suint64_t %s = %s + %s%s;\n", in, SUM, ACC, d.op == Op::UMLAL ? "" : "(uint64_t)", P);
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)(%s & 0xFFFFFFFFu);\n", in, rn, SUM);
      append_format(out, "%sg_cpu.R[%u] = (uint32_t)(%s >> 32);\n", in, rd, SUM);
      if (d.set_flags) append_flags64(out, in, sum_s, sum_s);
      return true;
  }
}

}  // namespace armv4t
