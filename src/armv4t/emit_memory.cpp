// Single loads and stores, block transfers and swaps. Every guest access goes
// through the bus routines, every store is announced to the runtime trace
// just before it is made, and every access of a single or block transfer asks
// the bus for its wait cycles first. Offsets, start and final addresses,
// widths and sequential flags are constants in the text.
#include "armv4t/emit_forms.h"

namespace armv4t {

namespace {

unsigned access_width(Op op) {
  switch (op) {
    case Op::LDR: case Op::STR: return 4;
    case Op::LDRB: case Op::STRB: case Op::LDRSB: return 1;
    default: return 2;
  }
}

const char* const kModeTest = "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

// The value an STM stores for r15 (and an empty list stores).
std::string stored_pc(const DecodedInsn& d) {
  return hex_literal(d.thumb ? ((d.pc + 4u) & ~2u) + 4u : d.pc + 12u);
}

// The first address (A) and the final base (FB) of a block transfer with a
// non-empty list, from its base (B); returns how many registers it lists.
unsigned append_block_addresses(std::string& out, const BlockTransfer& bt, const char* in, const char* B,
                                const char* A, const char* FB) {
  unsigned count = 0;
  for (unsigned i = 0; i < 16; ++i) count += (bt.list >> i) & 1u;
  if (bt.up) {
    append_format(out, "%suint32_t %s = %s%s;\n", in, A, B, bt.pre ? " + 4u" : "");
  } else {
    append_format(out, "%suint32_t %s = %s - %uu;\n", in, A, B, bt.pre ? 4u * count : 4u * count - 4u);
  }
  append_format(out, "%suint32_t %s = %s %s %uu;\n", in, FB, B, bt.up ? "+" : "-", 4u * count);
  return count;
}

}  // namespace

bool emit_load_store(std::string& out, const DecodedInsn& d, const std::string& indent) {
  const char* in = indent.c_str();
  const std::string sfx = pc_suffix(d.pc);
  const std::string cyc = cycle_var_name(d.pc);
  const std::string base_s = "_base" + sfx, off_s = "_off" + sfx, ea_s = "_ea" + sfx, post_s = "_post" + sfx,
                    morm_s = "_morm" + sfx, v_s = "_v" + sfx;
  const char* BASE = base_s.c_str();
  const char* OFF = off_s.c_str();
  const char* EA = ea_s.c_str();
  const char* POST = post_s.c_str();
  const char* MORM = morm_s.c_str();
  const char* V = v_s.c_str();
  const MemAccess& m = d.mem;

  // Thumb PC-relative loads read from the word-aligned PC + 4.
  append_format(out, "%suint32_t %s = %s%s;\n", in, BASE, reg_read_expr(m.rn, d.pc, d.thumb).c_str(),
                (d.thumb && m.rn == 15) ? " & ~3u" : "");
  append_format(out, "%suint32_t %s;\n", in, OFF);
  if (!m.reg_offset) {
    append_format(out, "%s%s = %s;\n", in, OFF, hex_literal(m.imm).c_str());
  } else {
    append_format(out, "%suint32_t %s = %s;\n", in, MORM, reg_read_expr(m.reg.rm, d.pc, d.thumb).c_str());
    const unsigned n = m.reg.amount & 31u;
    switch (m.reg.shift) {
      case Shift::LSL:
        if (n > 0) append_format(out, "%s%s = %s << %u;\n", in, OFF, MORM, n);
        else append_format(out, "%s%s = %s;\n", in, OFF, MORM);
        break;
      case Shift::LSR:
        if (n > 0) append_format(out, "%s%s = %s >> %u;\n", in, OFF, MORM, n);
        else append_format(out, "%s%s = 0u;\n", in, OFF);
        break;
      case Shift::ASR:
        if (n > 0) append_format(out, "%s%s = (uint32_t)((int32_t)%s >> %u);\n", in, OFF, MORM, n);
        else append_format(out, "%s%s = (%s & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n", in, OFF, MORM);
        break;
      case Shift::ROR:
        if (n > 0) {
          append_format(out, "%s%s = (%s >> %u) | (%s << %u);\n", in, OFF, MORM, n, MORM, 32u - n);
          break;
        }
        [[fallthrough]];
      case Shift::RRX:
        append_format(out, "%s%s = (%s >> 1) | (cpsr_c() << 31);\n", in, OFF, MORM);
        break;
    }
  }
  if (m.pre) {
    append_format(out, "%suint32_t %s = %s %s %s;\n", in, EA, BASE, m.up ? "+" : "-", OFF);
  } else {
    append_format(out, "%suint32_t %s = %s;\n", in, EA, BASE);
  }
  append_format(out, "%suint32_t %s = %s %s %s;\n", in, POST, BASE, m.up ? "+" : "-", OFF);

  const unsigned k = static_cast<unsigned>(d.op);
  if (k < 23 || k > 30) return false;
  const unsigned width = access_width(d.op);
  append_format(out, "%s%s += runtime_mem_cycles(%s, %uu, 0u);\n", in, cyc.c_str(), EA, width);

  const bool writes_back = m.writeback || !m.pre;
  const char* new_base = m.pre ? EA : POST;
  if (d.op == Op::STR || d.op == Op::STRB || d.op == Op::STRH) {
    const std::string val = d.rd == 15 ? hex_literal(d.pc + 12u) : "g_cpu.R[" + std::to_string(d.rd) + "]";
    const char* VAL = val.c_str();
    const std::string pc = hex_literal(d.pc);
    if (d.op == Op::STR) {
      append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~3u, %s, 4u);\n", in, pc.c_str(), EA,
                    VAL);
      // The store takes the unaligned address: the console's 8-bit save bus
      // picks its byte lane from it, every other memory ignores the low bits.
      append_format(out, "%sbus_write_u32(%s, %s);\n", in, EA, VAL);
    } else if (d.op == Op::STRB) {
      append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s, (uint32_t)(%s & 0xFFu), 1u);\n", in,
                    pc.c_str(), EA, VAL);
      append_format(out, "%sbus_write_u8(%s, (uint8_t)(%s & 0xFFu));\n", in, EA, VAL);
    } else {
      append_format(out,
                    "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~1u, (uint32_t)(%s & 0xFFFFu), 2u);\n",
                    in, pc.c_str(), EA, VAL);
      append_format(out, "%sbus_write_u16(%s, (uint16_t)(%s & 0xFFFFu));\n", in, EA, VAL);
    }
    // The value was read before the write-back, so a stored base is the old one.
    if (writes_back) append_format(out, "%sg_cpu.R[%u] = %s;\n", in, m.rn, new_base);
    return true;
  }

  append_format(out, "%suint32_t %s;\n", in, V);
  switch (d.op) {
    case Op::LDR:
      append_format(out,
                    "%s{ uint32_t _w = bus_read_u32(%s & ~3u); uint32_t _rot = (%s & 3u) * 8u; %s = (_rot == 0u) ? _w "
                    ": ((_w >> _rot) | (_w << (32u - _rot))); }\n",
                    in, EA, EA, V);
      break;
    case Op::LDRB: append_format(out, "%s%s = bus_read_u8(%s);\n", in, V, EA); break;
    case Op::LDRH:
      append_format(out,
                    "%s{ uint32_t _h = bus_read_u16(%s & ~1u); if (%s & 1u) %s = ((_h >> 8) | (_h << 24)); else %s = "
                    "_h; }\n",
                    in, EA, EA, V, V);
      break;
    case Op::LDRSB: append_format(out, "%s%s = (uint32_t)(int32_t)(int8_t)bus_read_u8(%s);\n", in, V, EA); break;
    default:  // LDRSH: at an odd address the signed halfword load is a signed byte load
      append_format(out, "%sif (%s & 1u) %s = (uint32_t)(int32_t)(int8_t)bus_read_u8(%s);\n", in, EA, V, EA);
      append_format(out, "%selse %s = (uint32_t)(int32_t)(int16_t)bus_read_u16(%s);\n", in, V, EA);
      break;
  }
  // A base that is also the destination keeps the loaded value.
  if (writes_back) append_format(out, "%sif (%uu != %uu) g_cpu.R[%u] = %s;\n", in, m.rn, d.rd, m.rn, new_base);
  if (d.rd != 15) {
    append_format(out, "%sg_cpu.R[%u] = %s;\n", in, d.rd, V);
    return true;
  }
  // A load into the PC is a jump, never a guest return.
  append_format(out, "%sg_cpu.R[15] = %s & ~1u;\n", in, V);
  append_format(out, "%sruntime_tick(%s);\n", in, cyc.c_str());
  append_format(out, "%sruntime_dispatch(%s & ~1u);\n", in, V);
  append_format(out, "%sreturn;\n", in);
  return true;
}

bool emit_block_transfer(std::string& out, const DecodedInsn& d, const std::string& indent) {
  const char* in = indent.c_str();
  const std::string sfx = pc_suffix(d.pc);
  const std::string cyc_s = cycle_var_name(d.pc);
  const std::string b_s = "_b" + sfx, a_s = "_a" + sfx, fb_s = "_fb" + sfx, npc_s = "_pc" + sfx;
  const char* CYC = cyc_s.c_str();
  const char* B = b_s.c_str();
  const char* A = a_s.c_str();
  const char* FB = fb_s.c_str();
  const char* NPC = npc_s.c_str();
  const BlockTransfer& bt = d.block;
  const std::string pc = hex_literal(d.pc);
  const std::string r15_value = stored_pc(d);

  append_format(out, "%suint32_t %s = g_cpu.R[%u];\n", in, B, bt.rn);

  if (bt.list == 0) {
    // ARMv4: an empty list transfers r15 and moves the base as if all sixteen
    // registers were listed.
    if (bt.up) {
      append_format(out, "%suint32_t %s = %s%s;\n", in, A, B, bt.pre ? " + 4u" : "");
      append_format(out, "%suint32_t %s = %s + 0x40u;\n", in, FB, B);
    } else {
      append_format(out, "%suint32_t %s = %s%s;\n", in, A, B, bt.pre ? " - 0x40u" : " - 0x3Cu");
      append_format(out, "%suint32_t %s = %s - 0x40u;\n", in, FB, B);
    }
    append_format(out, "%s%s += runtime_mem_cycles(%s & ~3u, 4u, 0u);\n", in, CYC, A);
    if (!bt.load) {
      append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~3u, %s, 4u);\n", in, pc.c_str(), A,
                    r15_value.c_str());
      append_format(out, "%sbus_write_u32(%s & ~3u, %s);\n", in, A, r15_value.c_str());
      if (bt.writeback) append_format(out, "%sg_cpu.R[%u] = %s;\n", in, bt.rn, FB);
      return true;
    }
    append_format(out, "%suint32_t %s = bus_read_u32(%s & ~3u);\n", in, NPC, A);
    if (bt.writeback) append_format(out, "%sg_cpu.R[%u] = %s;\n", in, bt.rn, FB);
    if (bt.user)
      append_format(out, "%sif (%s) { runtime_tick(%s); runtime_exception_return(%s & ~1u); return; }\n", in,
                    kModeTest, CYC, NPC);
    append_format(out, "%sg_cpu.R[15] = %s & ~1u;\n", in, NPC);
    append_format(out, "%sruntime_tick(%s);\n", in, CYC);
    append_format(out, "%sruntime_dispatch(g_cpu.R[15]);\n", in);
    append_format(out, "%sreturn;\n", in);
    return true;
  }

  append_block_addresses(out, bt, in, B, A, FB);

  const bool loads_pc = (bt.list >> 15) & 1u;
  const bool base_listed = (bt.list >> bt.rn) & 1u;
  // Loads keep a loaded base; stores always write the final base back.
  const bool writeback_due = bt.writeback && !(bt.load && base_listed);
  bool written_back = false;
  bool first = true;
  for (unsigned i = 0; i < 16; ++i) {
    if (!((bt.list >> i) & 1u)) continue;
    append_format(out, "%s%s += runtime_mem_cycles(%s & ~3u, 4u, %s);\n", in, CYC, A, first ? "0u" : "1u");
    if (bt.load) {
      if (i == 15) {
        append_format(out, "%suint32_t %s = bus_read_u32(%s & ~3u);\n", in, NPC, A);
        if (bt.user) {
          // The base is written back in the mode being left.
          if (writeback_due) {
            append_format(out, "%sg_cpu.R[%u] = %s;\n", in, bt.rn, FB);
            written_back = true;
          }
          append_format(out, "%sif (%s) { runtime_tick(%s); runtime_exception_return(%s & ~1u); return; }\n", in,
                        kModeTest, CYC, NPC);
        }
        append_format(out, "%sg_cpu.R[15] = %s & ~1u;\n", in, NPC);
      } else if (bt.user && !loads_pc) {
        append_format(out, "%sruntime_write_user_reg(%uu, bus_read_u32(%s & ~3u));\n", in, i, A);
      } else {
        append_format(out, "%sg_cpu.R[%u] = bus_read_u32(%s & ~3u);\n", in, i, A);
      }
    } else {
      std::string val;
      if (i == 15) {
        val = r15_value;
      } else if (bt.writeback && i == bt.rn && (bt.list & ((1u << i) - 1u))) {
        val = fb_s;  // not the lowest listed: the base is stored as already updated
      } else if (bt.user) {
        append_format(val, "runtime_read_user_reg(%uu)", i);
      } else {
        append_format(val, "g_cpu.R[%u]", i);
      }
      append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~3u, %s, 4u);\n", in, pc.c_str(), A,
                    val.c_str());
      append_format(out, "%sbus_write_u32(%s & ~3u, %s);\n", in, A, val.c_str());
    }
    append_format(out, "%s%s += 4u;\n", in, A);
    first = false;
  }
  if (writeback_due && !written_back) append_format(out, "%sg_cpu.R[%u] = %s;\n", in, bt.rn, FB);
  if (bt.load && loads_pc) {
    append_format(out, "%sruntime_tick(%s);\n", in, CYC);
    // A pop of the PC is the guest's return.
    if (bt.rn == 13) append_format(out, "%sif (runtime_call_should_return(g_cpu.R[15])) return;\n", in);
    append_format(out, "%sruntime_dispatch(g_cpu.R[15]);\n", in);
    append_format(out, "%sreturn;\n", in);
  }
  return true;
}

void emit_block_transfer_run(std::string& out, const DecodedInsn& d, const std::string& indent,
                             const std::string& leave) {
  const char* in = indent.c_str();
  const std::string sfx = pc_suffix(d.pc);
  const std::string cyc_s = cycle_var_name(d.pc);
  const std::string b_s = "_b" + sfx, a_s = "_a" + sfx, fb_s = "_fb" + sfx, blk_s = "_blk" + sfx;
  const char* CYC = cyc_s.c_str();
  const char* B = b_s.c_str();
  const char* A = a_s.c_str();
  const char* FB = fb_s.c_str();
  const char* BLK = blk_s.c_str();
  const BlockTransfer& bt = d.block;

  append_format(out, "%suint32_t %s = g_cpu.R[%u];\n", in, B, bt.rn);
  const unsigned count = append_block_addresses(out, bt, in, B, A, FB);
  // The words' wait cycles are added by the test that finds them all in
  // one region of plain memory (otherwise the ordinary block counts them).
  if (bt.load) {
    append_format(out, "%sconst uint8_t* %s = runtime_run_block_read_cyc(0x%08Xu, %uu, %s & ~3u, %uu, %s);\n", in, BLK,
                  d.pc, d.thumb ? 1u : 0u, A, count, CYC);
  } else {
    append_format(out, "%suint8_t* %s = runtime_run_block_write_cyc(%s & ~3u, %uu, %s);\n", in, BLK, A, count, CYC);
  }
  append_format(out, "%sif (!%s) { %s }\n", in, BLK, leave.c_str());
  const std::string pc = hex_literal(d.pc);
  unsigned k = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (!((bt.list >> i) & 1u)) continue;
    if (bt.load) {
      append_format(out, "%sg_cpu.R[%u] = runtime_run_block_word(%s, %uu);\n", in, i, BLK, 4u * k);
    } else {
      // Not the lowest listed: the base is stored as already updated.
      const std::string val = bt.writeback && i == bt.rn && (bt.list & ((1u << i) - 1u))
                                  ? fb_s
                                  : "g_cpu.R[" + std::to_string(i) + "]";
      if (k == 0) {
        append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~3u, %s, 4u);\n", in,
                      pc.c_str(), A, val.c_str());
      } else {
        append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, (%s + %uu) & ~3u, %s, 4u);\n", in,
                      pc.c_str(), A, 4u * k, val.c_str());
      }
      append_format(out, "%sruntime_run_block_store(%s, %uu, %s);\n", in, BLK, 4u * k, val.c_str());
    }
    ++k;
  }
  // Loads keep a loaded base; stores always write the final base back.
  const bool base_listed = (bt.list >> bt.rn) & 1u;
  if (bt.writeback && !(bt.load && base_listed)) append_format(out, "%sg_cpu.R[%u] = %s;\n", in, bt.rn, FB);
}

bool emit_swap(std::string& out, const DecodedInsn& d, const std::string& indent) {
  if (d.op != Op::SWP && d.op != Op::SWPB) return false;
  const char* in = indent.c_str();
  const std::string sfx = pc_suffix(d.pc);
  const std::string a_s = "_a" + sfx, o_s = "_o" + sfx;
  const char* A = a_s.c_str();
  const char* O = o_s.c_str();
  const std::string pc = hex_literal(d.pc);
  append_format(out, "%suint32_t %s = g_cpu.R[%u];\n", in, A, d.rn);
  if (d.op == Op::SWP) {
    append_format(out, "%suint32_t %s = bus_read_u32(%s & ~3u);\n", in, O, A);
    append_format(out, "%s{ uint32_t _rot = (%s & 3u) * 8u; if (_rot) %s = (%s >> _rot) | (%s << (32u - _rot)); }\n", in,
                  A, O, O, O);
    append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s & ~3u, g_cpu.R[%u], 4u);\n", in,
                  pc.c_str(), A, d.rm);
    append_format(out, "%sbus_write_u32(%s & ~3u, g_cpu.R[%u]);\n", in, A, d.rm);
  } else {
    append_format(out, "%suint8_t %s = bus_read_u8(%s);\n", in, O, A);
    append_format(out, "%sruntime_trace_event(RUNTIME_TRACE_MEM_WRITE, %s, %s, (uint32_t)(g_cpu.R[%u] & 0xFFu), 1u);\n",
                  in, pc.c_str(), A, d.rm);
    append_format(out, "%sbus_write_u8(%s, (uint8_t)(g_cpu.R[%u] & 0xFFu));\n", in, A, d.rm);
  }
  append_format(out, "%sg_cpu.R[%u] = %s;\n", in, d.rd, O);
  return true;
}

}  // namespace armv4t
