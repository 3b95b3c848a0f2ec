#include "armv4t/emitter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "armv4t/disasm.h"
#include "armv4t/emit_forms.h"

namespace armv4t {

namespace {

const std::string kIndent4 = "    ";
const std::string kIndent8 = "        ";

// Where the function's instructions come from, and their decoding.
struct CodeWalk {
  const uint8_t* image;
  uint64_t image_size;
  uint32_t image_base;
  uint32_t start;
  uint32_t image_start;  // image address of `start`
  bool thumb;

  uint32_t size() const { return thumb ? 2u : 4u; }

  bool holds_image_address(uint32_t a) const {
    return a >= image_base && static_cast<uint64_t>(a - image_base) + size() <= image_size;
  }
  DecodedInsn decode_at_image(uint32_t a, uint32_t pc) const {
    const uint8_t* p = image + (a - image_base);
    if (thumb) return decode_thumb(static_cast<uint16_t>(p[0] | (p[1] << 8)), pc);
    return decode_arm(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                          (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24),
                      pc);
  }
  uint32_t image_address_of(uint32_t pc) const { return image_start + (pc - start); }
};

CodeWalk make_walk(const FoundFunction& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base) {
  return CodeWalk{image, image ? image_size : 0, image_base, fn.pc,
                  fn.image_address ? fn.image_address : fn.pc, fn.thumb == 1};
}

// The instructions [start, end) that the image holds, stopping at the first
// one it does not.
std::vector<DecodedInsn> decode_function(const CodeWalk& walk, uint32_t end) {
  std::vector<DecodedInsn> out;
  for (uint64_t p = walk.start; p < end; p += walk.size()) {
    const uint32_t pc = static_cast<uint32_t>(p);
    const uint32_t a = walk.image_address_of(pc);
    if (!walk.holds_image_address(a)) break;
    out.push_back(walk.decode_at_image(a, pc));
  }
  return out;
}

bool writes_result(Op op) {
  const unsigned k = static_cast<unsigned>(op);
  return (k >= 1 && k <= 8) || (k >= 13 && k <= 16);
}

bool is_single_load(Op op) {
  return op == Op::LDR || op == Op::LDRB || op == Op::LDRH || op == Op::LDRSB || op == Op::LDRSH;
}

FunctionAnalysis analyze(const CodeWalk& walk, const std::vector<DecodedInsn>& insns, uint32_t end,
                         const PcSet& inline_entries) {
  FunctionAnalysis out;
  bool entry_link[16] = {};
  entry_link[14] = true;
  bool have_barrier = false;
  uint32_t last_barrier = 0;

  // The instruction before the entry counts as the previous one, so that a
  // function entered at the BX of a "pop {rX}; bx rX" tail still returns.
  bool have_prev = false;
  DecodedInsn prev;
  if (walk.holds_image_address(walk.image_start - walk.size())) {
    prev = walk.decode_at_image(walk.image_start - walk.size(), walk.start - walk.size());
    have_prev = true;
  }

  for (const DecodedInsn& d : insns) {
    const uint32_t p = d.pc;
    bool barrier = false;
    // A call's return address folded in reads the link register as an
    // entry does.
    if (inline_entries.count(p)) {
      for (bool& link : entry_link) link = false;
      entry_link[14] = true;
    }
    switch (d.op) {
      case Op::B: {
        const uint32_t t = d.target;
        if (walk.start <= t && t < (end < p ? end : p)) {
          out.labels.insert(t);
          if (!have_barrier || last_barrier < t) out.idle_backedges.insert(p);
        }
        barrier = true;
        break;
      }
      case Op::BX:
        if ((have_prev && prev.op == Op::LDM && prev.block.load && prev.block.rn == 13 && prev.block.writeback &&
             (prev.block.list >> d.rm) & 1u) ||
            entry_link[d.rm & 15]) {
          out.returns.insert(p);
        }
        barrier = true;
        break;
      case Op::MOV:
        if (d.op2.is_reg && d.op2.reg.shift == Shift::LSL && d.op2.reg.amount == 0 && !d.op2.reg.by_reg) {
          entry_link[d.rd] = d.cond == 14 && entry_link[d.op2.reg.rm];
        } else {
          entry_link[d.rd] = false;
        }
        barrier = d.rd == 15;
        break;
      case Op::MUL:
      case Op::MLA:
      case Op::MRS:
        entry_link[d.rd] = false;
        barrier = d.rd == 15;
        break;
      case Op::UMULL:
      case Op::UMLAL:
      case Op::SMULL:
      case Op::SMLAL:
        entry_link[d.rd] = false;
        entry_link[d.rn] = false;
        barrier = d.rd == 15 || d.rn == 15;
        break;
      case Op::SWP:
      case Op::SWPB:
        entry_link[d.rd] = false;
        barrier = true;
        break;
      case Op::BL:
      case Op::BL_HI:
      case Op::BL_LO:
        entry_link[14] = false;
        barrier = true;
        break;
      case Op::LDM:
        if (d.block.load) {
          for (int r = 0; r < 16; ++r) {
            if ((d.block.list >> r) & 1u) entry_link[r] = false;
          }
        }
        barrier = true;
        break;
      case Op::TST:
      case Op::TEQ:
      case Op::CMP:
      case Op::CMN:
        break;
      default:
        if (writes_result(d.op) || is_single_load(d.op)) {
          entry_link[d.rd] = false;
          barrier = d.rd == 15;
        } else {
          barrier = true;  // UND, BLX, stores, STM, SWI, MSR and anything unknown
        }
        break;
    }
    if (barrier) {
      have_barrier = true;
      last_barrier = p;
    }
    prev = d;
    have_prev = true;
  }
  return out;
}

uint32_t cycle_count(const DecodedInsn& d) {
  uint32_t n = static_cast<uint32_t>(op_cycle_class(d.op));
  if (d.op2.is_reg && d.op2.reg.by_reg) n += 1;
  if ((writes_result(d.op) || is_single_load(d.op)) && d.rd == 15) n += 2;
  if (d.op == Op::LDM && static_cast<int16_t>(d.block.list) <= 0) n += 2;
  return n;
}

// The kind's statements; false when nothing lowered it.
bool emit_operation(std::string& out, const DecodedInsn& d, const EmitContext& ctx, const std::string& indent) {
  const uint32_t size = d.thumb ? 2u : 4u;
  switch (d.op) {
    case Op::AND: case Op::EOR: case Op::SUB: case Op::RSB: case Op::ADD: case Op::ADC:
    case Op::SBC: case Op::RSC: case Op::TST: case Op::TEQ: case Op::CMP: case Op::CMN:
    case Op::ORR: case Op::MOV: case Op::BIC: case Op::MVN:
      return emit_data_processing(out, d, ctx, indent);
    case Op::B:
      out += emit_branch(d.target, d.pc, false, 0, d.thumb, ctx, indent);
      return true;
    case Op::BL:
      out += emit_branch(d.target, d.pc, true, d.pc + size, d.thumb, ctx, indent);
      return true;
    case Op::BX:
      out += emit_bx(d, ctx, indent);
      return true;
    case Op::BL_HI:
      out += emit_bl_hi(d, indent);
      return true;
    case Op::BL_LO:
      out += emit_bl_lo(d, ctx, indent);
      return true;
    case Op::LDR: case Op::STR: case Op::LDRB: case Op::STRB:
    case Op::LDRH: case Op::STRH: case Op::LDRSB: case Op::LDRSH:
      return emit_load_store(out, d, indent);
    case Op::LDM:
    case Op::STM:
      return emit_block_transfer(out, d, indent);
    case Op::SWP:
    case Op::SWPB:
      return emit_swap(out, d, indent);
    case Op::MUL: case Op::MLA: case Op::UMULL: case Op::UMLAL: case Op::SMULL: case Op::SMLAL:
      return emit_multiply(out, d, indent);
    case Op::SWI:
      return emit_swi(out, d, indent);
    case Op::MRS:
    case Op::MSR:
      return emit_psr_transfer(out, d, indent);
    default:
      return false;  // UND without the undefined flag, BLX, unknown kinds
  }
}

}  // namespace

void append_format(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(n));
  } else {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, again);
    out.append(big.data(), static_cast<size_t>(n));
  }
  va_end(again);
}

std::string hex_literal(uint32_t value) {
  std::string s;
  append_format(s, "0x%08Xu", value);
  return s;
}

std::string pc_suffix(uint32_t pc) {
  std::string s;
  append_format(s, "_%08X", pc);
  return s;
}

std::string reg_read_expr(unsigned reg, uint32_t pc, bool thumb) {
  if (reg == 15) return hex_literal(pc + (thumb ? 4u : 8u));
  std::string s;
  append_format(s, "g_cpu.R[%u]", reg);
  return s;
}

std::string cycle_var_name(uint32_t pc) { return "_cyc" + pc_suffix(pc); }

void append_unsupported(std::string& out, const DecodedInsn& insn, const std::string& indent) {
  append_format(out, "%sruntime_unimplemented_op(\"%s\", 0x%08Xu);\n", indent.c_str(), op_name(insn.op), insn.pc);
  out += indent;
  out += "return;\n";
}

namespace {

// How emit_ordinary writes an instruction's block.
struct BlockForm {
  // The frame's lines as runtime_insn_begin and runtime_insn_end (the
  // programs' generated code); otherwise as the statements they stand for.
  bool compact = false;
  // "B_%08X:;" after the head: where a straight run's copy leaves an
  // instruction it does not finish to the ordinary block.
  bool body_label = false;
  // In a straight run's copy: the tick becomes an add to this cycle sum.
  const std::string* run_sum = nullptr;
  // In a straight run's copy: the statements that charge the run so far and
  // jump to the instruction's ordinary block (block transfers).
  const std::string* run_leave = nullptr;
  // A block that runs only when a run's copy does not (generated_abi.h):
  // its accesses, store events and closing frame line go through their
  // out-of-line copies.
  bool cold_accesses = false;
  // Its head too (not a run's first instruction, whose head runs before
  // the copy begins).
  bool cold_head = false;
  // A run's closing instruction in its copy: the run's gate covers its
  // ticks, so they only add to the clock, and it ends by charging its
  // cycles the same way.
  bool run_closer = false;
};

// The same text with its guest accesses and store events through their
// out-of-line copies.
std::string cold_accesses(std::string text) {
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replace_all("bus_read_u", "runtime_cold_read_u");
  replace_all("bus_write_u", "runtime_cold_write_u");
  replace_all("runtime_trace_event(", "runtime_trace_event_cold(");
  return text;
}

// An ordinary instruction's block in two parts: `head` (the R15 store, the
// yield check and the trace hook) and `rest` (the cycle count, the body and
// the closing R15 store and tick).
void emit_ordinary(const DecodedInsn& d, const EmitContext& ctx, bool* unsupported, std::string* head,
                   std::string& rest, const BlockForm& form) {
  const uint32_t next = d.pc + (d.thumb ? 2u : 4u);
  const std::string cyc = cycle_var_name(d.pc);
  if (head) {
    if (form.compact) {
      append_format(*head, "    if (%s(0x%08Xu)) return;\n", form.cold_head ? "runtime_cold_insn_begin" : "runtime_insn_begin",
                    d.pc);
    } else {
      append_format(*head, "    g_cpu.R[15] = 0x%08Xu;\n", d.pc);
      *head += "    if (runtime_should_yield()) return;\n";
      *head += "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
    }
  }
  if (form.body_label) append_format(rest, "B_%08X:;\n", d.pc);
  append_format(rest, "    uint32_t %s = 1u;\n", cyc.c_str());
  const bool conditional = d.cond != 14;
  if (conditional) append_format(rest, "    if (arm_cond_passes(0x%xu)) {\n", d.cond);
  const std::string& indent = conditional ? kIndent8 : kIndent4;
  if (d.op != Op::SWI) append_format(rest, "%s%s = %uu;\n", indent.c_str(), cyc.c_str(), cycle_count(d));
  std::string operation;
  const bool lowered = form.run_leave && (d.op == Op::LDM || d.op == Op::STM)
                           ? (emit_block_transfer_run(operation, d, indent, *form.run_leave), true)
                           : emit_operation(operation, d, ctx, indent);
  if (form.run_closer) {
    for (size_t at = operation.find("runtime_tick("); at != std::string::npos; at = operation.find("runtime_tick(", at))
      operation.replace(at, 13, "runtime_run_end(");
    // Its events too need no stop-switch test: the gate found none on or
    // unread, and nothing between it and here can turn one on.
    for (size_t at = operation.find("runtime_trace_event("); at != std::string::npos;
         at = operation.find("runtime_trace_event(", at))
      operation.replace(at, 20, "runtime_run_closer_event(");
  }
  rest += form.cold_accesses ? cold_accesses(operation) : operation;
  if (!lowered) {
    append_unsupported(rest, d, indent);
    if (unsupported) *unsupported = true;
  }
  if (conditional) rest += "    }\n";
  if (form.run_sum) {
    append_format(rest, "    g_cpu.R[15] = 0x%08Xu;\n", next);
    append_format(rest, "    %s += %s;\n", form.run_sum->c_str(), cyc.c_str());
  } else if (form.run_closer) {
    append_format(rest, "    g_cpu.R[15] = 0x%08Xu;\n", next);
    append_format(rest, "    runtime_run_end(%s);\n", cyc.c_str());
  } else if (form.compact) {
    append_format(rest, "    %s(0x%08Xu, %s);\n", form.cold_accesses ? "runtime_cold_insn_end" : "runtime_insn_end", next,
                  cyc.c_str());
  } else {
    append_format(rest, "    g_cpu.R[15] = 0x%08Xu;\n", next);
    append_format(rest, "    runtime_tick(%s);\n", cyc.c_str());
  }
}

// Whether an instruction may sit in a straight run, and how many memory
// accesses it makes (*accesses): it computes in registers and flags, reads
// memory and, in cartridge code, stores to it (no call out, no PSR
// transfer, no write to r15, no replaced immediate) outside the BIOS, so
// that nothing but an access that leaves plain memory can observe the clock
// between its tick and the next instruction's yield check. A store's trace
// event records the clock as the ticks one by one would have left it.
bool straight_run_member(const DecodedInsn& d, const EmitContext& ctx, uint32_t* accesses) {
  *accesses = 0;
  if (d.undefined || d.cond > 14 || d.pc <= 0x3FFFu) return false;
  if (ctx.alu_immediate_pcs && ctx.alu_immediate_pcs->count(d.pc)) return false;
  // Stores only where no store of the run can rewrite the run's own code.
  const bool stores = d.pc >= 0x08000000u;
  const unsigned k = static_cast<unsigned>(d.op);
  if ((k >= 1 && k <= 16) || is_single_load(d.op)) {
    if (d.rd == 15) return false;
    *accesses = is_single_load(d.op) ? 1u : 0u;
  } else if (d.op == Op::STR || d.op == Op::STRB || d.op == Op::STRH) {
    if (!stores || d.rd == 15 || d.mem.rn == 15) return false;
    *accesses = 1;
  } else if (d.op == Op::LDM || d.op == Op::STM) {
    if (d.op == Op::STM && !stores) return false;
    if (d.block.user || d.block.list == 0 || (d.block.list & 0x8000u) || d.block.rn == 15) return false;
    *accesses = static_cast<uint32_t>(__builtin_popcount(d.block.list));
  } else if (d.op != Op::BL_HI) {
    return false;
  }
  std::string body;
  const bool lowered = (d.op == Op::LDM || d.op == Op::STM) ? emit_block_transfer(body, d, kIndent4)
                                                            : emit_operation(body, d, ctx, kIndent4);
  if (!lowered) return false;
  for (const char* allowed : {"runtime_mem_cycles(", "bus_read_u8(", "bus_read_u16(", "bus_read_u32(",
                              "bus_write_u8(", "bus_write_u16(", "bus_write_u32(", "runtime_trace_event("}) {
    // Cut the allowed names so that the test below no longer sees them.
    for (size_t at = body.find(allowed); at != std::string::npos; at = body.find(allowed, at)) body.erase(at, 5);
  }
  for (const char* word : {"runtime_", "bus_", "return", "goto", "gba_", "g_runtime", "CPSR_"})
    if (body.find(word) != std::string::npos) return false;
  return true;
}

// Whether an instruction may close a straight run: a branch, call or
// return. Its copy runs right after the run's, with the clock charged for
// the run; the run's gate (runtime_run_begin, which counts its cycles too)
// makes its yield check false and its ticks plain adds, and a call's callee
// and whatever a branch reaches check and tick for themselves.
bool straight_run_closer(const DecodedInsn& d) {
  if (d.undefined || d.cond > 14 || d.pc <= 0x3FFFu) return false;
  return d.op == Op::B || d.op == Op::BL || d.op == Op::BL_LO || d.op == Op::BX;
}

// An access in a run's fast copy: through the run's routines, which take
// plain memory inline and otherwise charge the run so far and mark it
// broken (`brk`) before they access as usual; a store's trace event records
// the clock plus the run's sum so far.
std::string run_accesses(std::string text, const std::string& brk, const std::string& sum) {
  const auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  for (const char* width : {"u8(", "u16(", "u32("}) {
    replace_all(std::string("bus_read_") + width, std::string("runtime_run_read_") + width + brk + ", " + sum + ", ");
    replace_all(std::string("bus_write_") + width, std::string("runtime_run_write_") + width + brk + ", " + sum + ", ");
  }
  replace_all("runtime_trace_event(", "runtime_run_trace_event(" + sum + ", ");
  return text;
}

// An instruction's "_cyc += runtime_mem_cycles(addr, width, seq);" line in a
// run's copy that its one access takes in: the plain access adds the same
// wait cycles from the region it has found, and the way out of plain memory
// asks runtime_mem_cycles before anything else (the cycles are pure, and
// nothing between the line and the access reads the instruction's _cyc).
struct CycleFold {
  std::string cyc, addr, width, seq;
};

// Splits "name(a, b, ...)" at `open` (its parenthesis) into its arguments;
// returns the index after the closing parenthesis.
size_t call_args(const std::string& text, size_t open, std::vector<std::string>* args) {
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        args->push_back(text.substr(start, i - start));
        return i + 1;
      }
    } else if (c == ',' && depth == 1) {
      args->push_back(text.substr(start, i - start));
      start = i + 2;  // ", "
    }
  }
  return std::string::npos;
}

// Whether `line` is a cycle line whose access follows it in `copy` (from
// `next` on) with nothing between but the loaded value's declaration and a
// store's trace event, on one unconditional line of its own at the same
// depth, at the same address (or the address aligned as the access takes
// it); fills *fold.
bool cycle_fold(const std::string& copy, size_t next, const std::string& line, CycleFold* fold) {
  static const std::string kCall = " += runtime_mem_cycles(";
  const size_t indent = line.find_first_not_of(' ');
  const size_t call = line.find(kCall);
  if (indent == std::string::npos || call == std::string::npos || line.compare(indent, 5, "_cyc_") != 0 ||
      line.compare(line.size() - 3, 3, ");\n") != 0)
    return false;
  std::vector<std::string> a;
  if (call_args(line, call + kCall.size() - 1, &a) != line.size() - 2 || a.size() != 3) return false;
  if ((a[1] != "1u" && a[1] != "2u" && a[1] != "4u") || (a[2] != "0u" && a[2] != "1u") ||
      a[0].find("g_cpu") != std::string::npos)
    return false;
  const std::string cyc = line.substr(indent, call - indent);
  const std::string lead(indent, ' ');
  while (next < copy.size()) {
    const size_t eol = copy.find('\n', next);
    if (eol == std::string::npos) return false;
    const std::string l = copy.substr(next, eol - next + 1);
    next = eol + 1;
    if (l.find(cyc) != std::string::npos || l.compare(0, indent, lead) != 0 || l[indent] == ' ') return false;
    const std::string body = l.substr(indent);
    if (body.rfind("uint32_t _v_", 0) == 0 && body.find(' ', 9) == std::string::npos) continue;
    if (body.rfind("runtime_run_trace_event(", 0) == 0) continue;
    const size_t read = l.find("runtime_run_read_u");
    const size_t write = l.find("runtime_run_write_u");
    const size_t at = read != std::string::npos ? read : write;
    if (at == std::string::npos || (read != std::string::npos && write != std::string::npos)) return false;
    if (l.find(read != std::string::npos ? "runtime_run_read_u" : "runtime_run_write_u", at + 1) != std::string::npos)
      return false;
    const std::string before = body.substr(0, at - indent);
    for (const char* word : {"?", "&&", "||", "if ", "else", "runtime_"})
      if (before.find(word) != std::string::npos) return false;
    std::vector<std::string> b;
    if (call_args(l, l.find('(', at), &b) == std::string::npos || b.size() < 3) return false;
    const std::string& addr = b[2];
    if (addr != a[0] && addr != a[0] + " & ~3u" && addr != a[0] + " & ~1u") return false;
    *fold = CycleFold{cyc, a[0], a[1], a[2]};
    return true;
  }
  return false;
}

// A localized copy's block stores as one call each: the lines of a block
// store's words ("runtime_run_trace_event_regs(...)" then
// "runtime_run_block_store(blk, 4k, value);", word k at "(a + 4ku) & ~3u")
// share the event's kind, PC, width and snapshot, so they become
// "runtime_run_block_store_events(sum, kind, pc, a & ~3u, blk, snapshot...,
// values...);". Anything else keeps its lines.
std::string merged_block_stores(const std::string& text) {
  static const std::string kEvent = "runtime_run_trace_event_regs(", kStore = "runtime_run_block_store(";
  struct Word {
    std::vector<std::string> event, store;
    size_t end;  // after the word's two lines
  };
  // The word whose event line starts at `at`, if it is one.
  const auto word_at = [&text](size_t at, const std::string& indent, Word* w) {
    if (text.compare(at, indent.size(), indent) != 0 || text.compare(at + indent.size(), kEvent.size(), kEvent) != 0)
      return false;
    w->event.clear();
    w->store.clear();
    size_t end = call_args(text, at + indent.size() + kEvent.size() - 1, &w->event);
    if (end == std::string::npos || text.compare(end, 2, ";\n") != 0 || w->event.size() != 16) return false;
    const size_t store = end + 2;
    if (text.compare(store, indent.size(), indent) != 0 ||
        text.compare(store + indent.size(), kStore.size(), kStore) != 0)
      return false;
    end = call_args(text, store + indent.size() + kStore.size() - 1, &w->store);
    if (end == std::string::npos || text.compare(end, 2, ";\n") != 0 || w->store.size() != 3) return false;
    w->end = end + 2;
    return w->event[4] == w->store[2] && w->event[5] == "4u";
  };
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t eol = text.find('\n', at);
    if (eol == std::string::npos) eol = text.size() - 1;
    const size_t lead = text.find_first_not_of(' ', at);
    const std::string indent(lead == std::string::npos || lead > eol ? 0 : lead - at, ' ');
    std::vector<Word> words;
    Word w;
    std::string base;
    for (size_t next = at; word_at(next, indent, &w); next = w.end) {
      const std::string offset = std::to_string(4u * words.size()) + "u";
      if (words.empty()) {
        if (w.event[3].size() < 6 || w.event[3].compare(w.event[3].size() - 6, 6, " & ~3u") != 0) break;
        base = w.event[3].substr(0, w.event[3].size() - 6);
      } else {
        const Word& first = words.front();
        bool same = w.store[0] == first.store[0] && w.event[0] == first.event[0];
        for (size_t k : {1u, 2u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) same = same && w.event[k] == first.event[k];
        if (!same || w.event[3] != "(" + base + " + " + offset + ") & ~3u") break;
      }
      if (w.store[1] != offset) break;
      words.push_back(w);
    }
    if (words.size() < 2) {
      out.append(text, at, eol + 1 - at);
      at = eol + 1;
      continue;
    }
    const Word& first = words.front();
    out += indent + "runtime_run_block_store_events(" + first.event[0] + ", " + first.event[1] + ", " + first.event[2] +
           ", " + first.event[3] + ", " + first.store[0];
    for (size_t k = 6; k < 16; ++k) out += ", " + first.event[k];
    for (const Word& x : words) out += ", " + x.store[2];
    out += ");\n";
    at = words.back().end;
  }
  return out;
}

// A run's fast copy with the guest registers and the CPSR it uses in locals
// of its own: loaded when the run begins, stored back wherever the run
// leaves (its end, the way out after an access that left plain memory) and
// before any access takes the full routine, which may look at the CPU. The
// plain accesses name the instruction's PC themselves, and a store's trace
// event takes its register snapshot from the locals, so that nothing between
// the run's first and last instruction reads `g_cpu`. A copy that names the
// CPU in any other way keeps its text.
std::string localized_run(const std::string& copy, uint32_t first_pc, bool thumb) {
  constexpr uint32_t kFlagN = 1u << 31, kFlagZ = 1u << 30, kFlagC = 1u << 29, kFlags = 0xF0000000u;
  const std::string sfx = pc_suffix(first_pc);
  // R15 appears only as the run's stores of it.
  std::string rest = copy;
  for (size_t at = rest.find("    g_cpu.R[15] = 0x"); at != std::string::npos; at = rest.find("    g_cpu.R[15] = 0x", at)) {
    const size_t eol = rest.find('\n', at);
    rest.erase(at, eol - at + 1);
  }
  if (rest.find("g_cpu.R[15]") != std::string::npos || rest.find("g_cpu.cpsr") != std::string::npos ||
      rest.find("&g_cpu") != std::string::npos)
    return copy;
  bool used[15] = {};
  for (size_t at = copy.find("g_cpu.R["); at != std::string::npos; at = copy.find("g_cpu.R[", at + 1)) {
    const int n = std::atoi(copy.c_str() + at + 8);
    if (n >= 0 && n < 15) used[n] = true;
  }
  const bool flags_used = copy.find("cpsr_c()") != std::string::npos || copy.find("arm_set_") != std::string::npos ||
                          copy.find("arm_cond_passes(") != std::string::npos;
  // The flags apart from the rest of the CPSR (arm_run_psr), so that a
  // flag that no later instruction reads and that no way out stores back
  // costs nothing.
  const std::string psr = "_psr" + sfx, lv = "_lv" + sfx;
  const std::string fn = "_fn" + sfx, fz = "_fz" + sfx, fc = "_fc" + sfx, fv = "_fv" + sfx;
  const std::string flags = fn + ", " + fz + ", " + fc + ", " + fv;
  // The CPSR as the copy has it where it has written the flags in
  // `written` (CPSR bits): the others are still the loaded CPSR's, so
  // their locals are not needed (nor, where nothing reads them, loaded).
  const auto psr_with = [&](uint32_t written) {
    if (written == kFlags) return "arm_run_psr(" + psr + ", " + flags + ")";
    std::string s;
    append_format(s, "arm_run_psr_part(%s, 0x%08Xu, %s)", psr.c_str(), written, flags.c_str());
    return s;
  };
  const auto reg = [&sfx](int n) { return "_reg" + std::to_string(n) + sfx; };
  // What the copy has changed so far (registers, flags): wherever it
  // leaves or calls a full routine it stores exactly those back, the rest
  // of g_cpu still holding what the copy loaded.
  bool written_now[15] = {};
  uint32_t flags_now = 0;
  // Shifter carries that are the C flag itself ("_co_X = cpsr_c();"), so
  // that a logical instruction setting C from one leaves C as it was.
  std::vector<std::string> carry_is_c;

  // The loads, at the copy's start and at each re-entry label (declared
  // apart, so that the jumps to those labels cross no initialisation).
  std::string loads;
  for (int n = 0; n < 15; ++n)
    if (used[n]) append_format(loads, "    %s = g_cpu.R[%d];\n", reg(n).c_str(), n);
  if (flags_used)
    append_format(loads, "    %s = g_cpu.cpsr; %s = %s; %s = ~%s & CPSR_Z_BIT; %s = (%s >> 29) & 1u; %s = (%s >> 28) & 1u;\n",
                  psr.c_str(), fn.c_str(), psr.c_str(), fz.c_str(), psr.c_str(), fc.c_str(), psr.c_str(), fv.c_str(),
                  psr.c_str());
  std::string out;
  for (int n = 0; n < 15; ++n)
    if (used[n]) append_format(out, "    uint32_t %s;\n", reg(n).c_str());
  if (flags_used) append_format(out, "    uint32_t %s, %s;\n", psr.c_str(), flags.c_str());
  if (copy.find("runtime_run_read_") != std::string::npos) append_format(out, "    uint32_t %s;\n    %s = 0u;\n", lv.c_str(), lv.c_str());
  out += loads;

  const auto trim = [](std::string t) {
    while (!t.empty() && t.front() == ' ') t.erase(0, 1);
    return t;
  };

  // Whether the read that starts at `at` in `line` (whose braces open
  // before it number `line_depth`) runs on every pass through the copy: at
  // its top level, not behind a test.
  const auto unconditional_read = [&trim](const std::string& line, size_t at, int line_depth) {
    const std::string before = line.substr(0, at);
    const std::string lead = trim(before);
    return line_depth == 1 && before.find('?') == std::string::npos && before.find("&&") == std::string::npos &&
           before.find("||") == std::string::npos &&
           (lead.empty() || (lead.front() == '{' || lead.front() == '_' || lead.rfind("uint32_t ", 0) == 0));
  };
  // The copy's lines where an access, an event or a way out stands (the
  // test after an access that left plain memory aside: it is taken only
  // when that access made the full routine's own context), and whether each
  // is an unconditional read. A later read whose next such line is an
  // unconditional read names no PC: the next read names its own before
  // anything can look at the bus's (a store that leaves plain memory, a DMA
  // it starts, an open-bus read, the run's end).
  std::vector<uint8_t> stops, reads_after;
  {
    int d = 0;
    for (size_t at = 0; at < copy.size();) {
      const size_t eol = copy.find('\n', at);
      const std::string l = copy.substr(at, eol - at + 1);
      at = eol + 1;
      const size_t read = l.find("runtime_run_read_");
      const bool label = l.size() >= 2 && l[0] != ' ' && l[l.size() - 2] == ':';
      const bool brk_exit = l.rfind("    if (_brk_", 0) == 0;
      // Any call of the runtime's but a cycle count, any jump or return.
      bool stop = label || (!brk_exit && (l.find("return") != std::string::npos || l.find("goto ") != std::string::npos));
      for (size_t r = l.find("runtime_"); r != std::string::npos && !brk_exit; r = l.find("runtime_", r + 1))
        stop = stop || l.compare(r, 19, "runtime_mem_cycles(") != 0;
      stops.push_back(stop ? 1 : 0);
      reads_after.push_back(read != std::string::npos && unconditional_read(l, read, d) &&
                                    l.find("runtime_run_read_", read + 1) == std::string::npos
                                ? 1
                                : 0);
      for (const char c : l) d += c == '{' ? 1 : c == '}' ? -1 : 0;
    }
  }
  const auto next_read_names_pc = [&](size_t line_no) {
    for (size_t j = line_no + 1; j < stops.size(); ++j)
      if (stops[j]) return reads_after[j] != 0;
    return false;
  };

  // Once a read that every pass through the copy makes has set the bus's
  // CPU context, the later reads only name their PC (the copy leaves at
  // once after an access that left plain memory, and nothing else in it
  // changes the in-BIOS note or the instruction set).
  bool context_set = false;
  // Braces open before the line: each instruction is in a scope of its own,
  // and inside any deeper one a read may not run.
  int depth = 0;
  uint32_t r15 = first_pc;
  size_t line_start = 0, next_line_no = 0;
  CycleFold fold;  // a cycle line the next access takes in (cyc empty: none)
  while (line_start < copy.size()) {
    const size_t eol = copy.find('\n', line_start);
    std::string line = copy.substr(line_start, eol - line_start + 1);
    line_start = eol + 1;
    const size_t line_no = next_line_no++;
    if (fold.cyc.empty() && cycle_fold(copy, line_start, line, &fold)) continue;
    const int line_depth = depth;
    // A label may be reached from elsewhere (after a call, say): the next
    // read sets the whole context again.
    if (line.size() >= 2 && line[0] != ' ' && line[line.size() - 2] == ':') {
      context_set = false;
      // A re-entry label: the registers and flags as the ordinary blocks
      // left them.
      if (line[0] == 'R') {
        out += line + loads;
        continue;
      }
    }
    for (const char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
    if (line.rfind("    g_cpu.R[15] = 0x", 0) == 0) {
      r15 = static_cast<uint32_t>(std::strtoul(line.c_str() + 20, nullptr, 16));
      continue;
    }
    char pc_text[16];
    std::snprintf(pc_text, sizeof pc_text, "0x%08Xu", r15);
    std::string spill_expr, spill_statements;
    for (int n = 0; n < 15; ++n) {
      if (!written_now[n]) continue;
      spill_expr += "g_cpu.R[" + std::to_string(n) + "] = " + reg(n) + ", ";
      spill_statements += "g_cpu.R[" + std::to_string(n) + "] = " + reg(n) + "; ";
    }
    if (flags_now) {
      spill_expr += "g_cpu.cpsr = " + psr_with(flags_now) + ", ";
      spill_statements += "g_cpu.cpsr = " + psr_with(flags_now) + "; ";
    }
    spill_statements += std::string("g_cpu.R[15] = ") + pc_text + "; ";
    const std::string spill_r15 = spill_expr + "g_cpu.R[15] = " + pc_text;
    // This line's own changes count from the next line on.
    for (size_t at = line.find("g_cpu.R["); at != std::string::npos; at = line.find("g_cpu.R[", at + 1)) {
      const size_t close = line.find(']', at);
      const int n = std::atoi(line.c_str() + at + 8);
      if (n >= 0 && n < 15 && line.compare(close + 1, 3, " = ") == 0) written_now[n] = true;
    }
    // A logical instruction's carry that is C itself sets N and Z only.
    {
      const size_t co = line.find("_co_");
      for (size_t k = carry_is_c.size(); k-- > 0;)
        if (line.find(carry_is_c[k] + " = ") != std::string::npos) carry_is_c.erase(carry_is_c.begin() + k);
      if (co != std::string::npos && line.find_first_not_of(' ') == co && line.size() == co + 25 &&
          line.compare(co + 12, 13, " = cpsr_c();\n") == 0)
        carry_is_c.push_back(line.substr(co, 12));
      static const std::string kLogic = "arm_set_nzc_logic(";
      const size_t logic = line.find(kLogic);
      std::vector<std::string> a;
      const size_t end = logic == std::string::npos ? logic : call_args(line, logic + kLogic.size() - 1, &a);
      if (end != std::string::npos && a.size() == 2 &&
          (a[1] == "cpsr_c()" || std::find(carry_is_c.begin(), carry_is_c.end(), a[1]) != carry_is_c.end()))
        line.replace(logic, end - logic, "arm_set_nz(" + a[0] + ")");
    }
    const uint32_t line_flags = line.find("arm_set_nzcv_") != std::string::npos        ? kFlags
                                : line.find("arm_set_nzc_logic(") != std::string::npos ? kFlagN | kFlagZ | kFlagC
                                : line.find("arm_set_nz(") != std::string::npos        ? kFlagN | kFlagZ
                                                                                       : 0u;
    // Registers and flags.
    std::string l;
    for (size_t i = 0; i < line.size();) {
      if (line.compare(i, 8, "g_cpu.R[") == 0) {
        const size_t close = line.find(']', i);
        l += reg(std::atoi(line.c_str() + i + 8));
        i = close + 1;
      } else if (line.compare(i, 8, "cpsr_c()") == 0) {
        l += fc;
        i += 8;
      } else if (line.compare(i, 8, "arm_set_") == 0) {
        const size_t open = line.find('(', i);
        l += "arm_run_set_" + line.substr(i + 8, open - i - 8) + "(&" + fn + ", &" + fz + ", &" + fc + ", &" + fv + ", ";
        i = open + 1;
      } else if (line.compare(i, 16, "arm_cond_passes(") == 0) {
        l += "arm_run_cond_passes(" + flags + ", ";
        i += 16;
      } else {
        l += line[i++];
      }
    }
    line = l;
    // Accesses, trace events, the ways out.
    std::string m;
    for (size_t i = 0; i < line.size();) {
      const bool read = line.compare(i, 17, "runtime_run_read_") == 0;
      const bool write = line.compare(i, 18, "runtime_run_write_") == 0;
      const bool trace = line.compare(i, 24, "runtime_run_trace_event(") == 0;
      if (!read && !write && !trace) {
        m += line[i++];
        continue;
      }
      const size_t open = line.find('(', i);
      const std::string name = line.substr(i, open - i);
      const std::string width = name.substr(name.rfind('_') + 1);
      std::vector<std::string> a;
      const size_t end = call_args(line, open, &a);
      for (std::string& x : a) x = trim(x);
      // A folded cycle line: the plain access adds the cycles, the way out
      // asks for them first.
      std::string cyc_args, cyc_first;
      if (!fold.cyc.empty() && !trace) {
        cyc_args = ", " + fold.cyc + ", " + fold.width + ", " + fold.seq;
        cyc_first = fold.cyc + " += runtime_mem_cycles(" + fold.addr + ", " + fold.width + ", " + fold.seq + "), ";
      }
      const char* cyc_name = cyc_args.empty() ? "" : "cyc_";
      if (read && context_set && next_read_names_pc(line_no)) {
        append_format(m, "(runtime_run_plain_read_quiet_%s%s(%s, %s, &%s%s) ? %s : (%s%sruntime_run_read_rest_%s(%s, %s, %s)))",
                      cyc_name, width.c_str(), a[0].c_str(), a[2].c_str(), lv.c_str(), cyc_args.c_str(), lv.c_str(),
                      cyc_first.c_str(), (spill_r15 + ", ").c_str(), width.c_str(), a[0].c_str(), a[1].c_str(),
                      a[2].c_str());
      } else if (read && context_set) {
        append_format(m, "(runtime_run_plain_read_pc_%s%s(%s, %s, %s, &%s%s) ? %s : (%s%sruntime_run_read_rest_%s(%s, %s, %s)))",
                      cyc_name, width.c_str(), a[0].c_str(), pc_text, a[2].c_str(), lv.c_str(), cyc_args.c_str(),
                      lv.c_str(), cyc_first.c_str(), (spill_r15 + ", ").c_str(), width.c_str(), a[0].c_str(),
                      a[1].c_str(), a[2].c_str());
      } else if (read) {
        // brk, sum, addr (the PC left to the next read as above, the rest
        // of the context set)
        const bool unconditional = unconditional_read(line, i, line_depth);
        append_format(m, "(runtime_run_plain_read_%s%s%s(%s, %s, %du, %s, &%s%s) ? %s : (%s%sruntime_run_read_rest_%s(%s, %s, %s)))",
                      unconditional && next_read_names_pc(line_no) ? "pc_later_" : "",
                      cyc_name, width.c_str(), a[0].c_str(), pc_text, thumb ? 1 : 0, a[2].c_str(), lv.c_str(),
                      cyc_args.c_str(), lv.c_str(), cyc_first.c_str(), (spill_r15 + ", ").c_str(), width.c_str(),
                      a[0].c_str(), a[1].c_str(), a[2].c_str());
        if (unconditional) context_set = true;
      } else if (write) {
        // brk, sum, addr, value
        append_format(m, "(runtime_run_plain_write_%s%s(%s, %s, %s%s) ? (void)0 : (%s%sruntime_run_write_rest_%s(%s, %s, %s, %s)))",
                      cyc_name, width.c_str(), a[0].c_str(), a[2].c_str(), a[3].c_str(), cyc_args.c_str(),
                      cyc_first.c_str(), (spill_r15 + ", ").c_str(), width.c_str(), a[0].c_str(), a[1].c_str(),
                      a[2].c_str(), a[3].c_str());
      } else {
        // sum, kind, pc, addr, value, aux; then the CPSR and the snapshot's registers
        // (The CPSR as loaded while no flag has changed.)
        std::string snap = flags_now ? psr_with(flags_now) : flags_used ? psr : std::string("g_cpu.cpsr");
        for (int n : {0, 1, 2, 3, 4, 5, 12, 13, 14})
          snap += ", " + (used[n] ? reg(n) : "g_cpu.R[" + std::to_string(n) + "]");
        append_format(m, "runtime_run_trace_event_regs(%s, %s, %s, %s, %s, %s, %s)", a[0].c_str(), a[1].c_str(),
                      a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str(), snap.c_str());
      }
      if (!trace) fold = CycleFold{};
      i = end;
    }
    line = m;
    // The ways out: after an access that left plain memory, to the
    // ordinary block of an instruction the copy does not finish, and the
    // run's end.
    const size_t after_access = line.find(") { runtime_tick(");
    const size_t to_ordinary = line.find(") { runtime_run_end(");
    if (line.rfind("    if (", 0) == 0 && after_access != std::string::npos) {
      line.insert(after_access + 4, spill_statements);
    } else if (to_ordinary != std::string::npos) {
      line.insert(to_ordinary + 4, spill_statements);
    } else if (line.rfind("    runtime_run_end(", 0) == 0) {
      line = "    " + spill_statements.substr(0, spill_statements.size() - 1) + "\n" + line;
    }
    flags_now |= line_flags;
    out += line;
  }
  return merged_block_stores(out);
}

// Longest straight run written as one fast copy.
constexpr size_t kMaxStraightRun = 64;

}  // namespace

std::string emit_instruction(const DecodedInsn& d, const EmitContext& ctx, bool* unsupported) {
  if (unsupported) *unsupported = false;
  std::string out;
  const uint32_t next = d.pc + (d.thumb ? 2u : 4u);

  if (d.undefined) {
    append_format(out, "    /* undefined instruction at 0x%x */\n", d.pc);
    append_format(out, "    runtime_unimplemented_op(\"undefined\", 0x%08Xu);\n", d.pc);
    out += "    return;\n";
    return out;
  }
  if (d.cond == 15) {
    out += "    /* cond NV: never executes */\n";
    append_format(out, "    g_cpu.R[15] = 0x%08Xu;\n", d.pc);
    out += "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
    append_format(out, "    g_cpu.R[15] = 0x%08Xu;\n", next);
    out += "    runtime_tick(1u);\n";
    return out;
  }
  std::string rest;
  emit_ordinary(d, ctx, unsupported, &out, rest, BlockForm{});
  out += rest;
  return out;
}

EmittedBlock emit_block(const std::vector<DecodedInsn>& insns, const EmitContext& ctx) {
  EmittedBlock block;
  for (const DecodedInsn& d : insns) {
    bool flag = false;
    block.text += emit_instruction(d, ctx, &flag);
    block.unsupported = block.unsupported || flag;
  }
  block.instruction_count = insns.size();
  return block;
}

FunctionAnalysis analyze_function(const FoundFunction& fn, const uint8_t* image, uint64_t image_size,
                                  uint32_t image_base) {
  const CodeWalk walk = make_walk(fn, image, image_size, image_base);
  return analyze(walk, decode_function(walk, fn.end), fn.end, PcSet(fn.inline_entries.begin(), fn.inline_entries.end()));
}

std::string emit_function(const FoundFunction& fn, const uint8_t* image, uint64_t image_size, uint32_t image_base,
                          const FunctionNameMap* names, const PcSet* alu_immediate_pcs,
                          const FunctionKeySet* mod_hook_entries, bool straight_runs) {
  const CodeWalk walk = make_walk(fn, image, image_size, image_base);
  const std::vector<DecodedInsn> insns = decode_function(walk, fn.end);
  const PcSet inline_entries(fn.inline_entries.begin(), fn.inline_entries.end());
  const FunctionAnalysis analysis = analyze(walk, insns, fn.end, inline_entries);
  const bool thumb = fn.thumb == 1;
  const bool resumable = !fn.reentry_labels.empty();

  std::string out;
  if (resumable) {
    out += "    if (g_runtime_resume_pc) {\n";
    out += "        uint32_t _resume = g_runtime_resume_pc; g_runtime_resume_pc = 0u;\n";
    out += "        switch (_resume) {\n";
    for (uint32_t label : fn.reentry_labels)
      append_format(out, "        case 0x%08Xu: goto %c_%08X;\n", label, inline_entries.count(label) ? 'E' : 'L', label);
    out += "        default: break;\n";
    out += "        }\n    }\n";
  }
  // Backward branches that enter a former entry from what was another
  // function (a call's return address folded in lies between).
  PcSet entering_branches, plain_targets;
  bool start_entered = false;
  for (const DecodedInsn& d : insns) {
    if (d.op != Op::B || d.target < fn.pc || d.target >= d.pc || d.target >= fn.end) continue;
    bool enters = false;
    if (d.target == fn.pc || inline_entries.count(d.target)) {
      for (uint32_t e : fn.inline_entries) enters = enters || (d.target < e && e <= d.pc);
    }
    if (enters) {
      entering_branches.insert(d.pc);
      start_entered = start_entered || d.target == fn.pc;
    } else {
      plain_targets.insert(d.target);
    }
  }
  if (start_entered) append_format(out, "E_%08X:\n", fn.pc);
  // An entry's hooks: the function-hook registry's check where the entry is
  // hooked, then the entry observer. In the programs' code a hooked entry
  // makes the two as one line (runtime_fn_entry_checks), which tests one
  // filter for both while neither has a use for the PC.
  const auto entry_hooks = [&](uint32_t pc) {
    const bool hooked = mod_hook_entries && mod_hook_entries->count(function_key(pc, thumb));
    if (hooked && straight_runs) {
      append_format(out, "    if (runtime_fn_entry_checks(0x%08Xu, %du)) return;\n", pc, thumb ? 1 : 0);
      return;
    }
    if (hooked) append_format(out, "    if (gba_mod_function_entry(0x%08Xu, %du, &g_cpu)) return;\n", pc, thumb ? 1 : 0);
    append_format(out, "    if (g_runtime_fn_entry_hook) g_runtime_fn_entry_hook(0x%08Xu);\n", pc);
  };
  entry_hooks(fn.pc);

  const PcSet reentry(fn.reentry_labels.begin(), fn.reentry_labels.end());
  EmitContext ctx;
  ctx.names = names;
  ctx.start = fn.pc;
  ctx.end = fn.end;
  ctx.thumb = thumb ? 1 : 0;
  ctx.idle_backedges = &analysis.idle_backedges;
  ctx.alu_immediate_pcs = alu_immediate_pcs;
  // Straight runs (see straight_run_member): the first instruction of each
  // run of two or more also gets a fast copy of the whole run, entered when
  // runtime_run_begin finds that none of the run's ticks can reach a
  // hardware event or an interrupt and none of its yield checks can be
  // true; it charges the run's cycles once at its end and jumps to the
  // instruction after it. Every instruction keeps its ordinary block (the
  // labels lead there), so resumes and loops see the frame unchanged; a
  // block transfer whose words are not all plain memory leaves the copy for
  // its own ordinary block before it accesses anything. Only functions
  // whose blocks have scopes of their own get runs, so that the jumps cross
  // no temporary.
  // A run may also take in the branch, call or return that follows it
  // (straight_run_closer); one instruction and its closer make a run too.
  // The copy then goes on after the closer (a call that came back, a branch
  // not taken) at the C_ label behind the closer's block.
  std::vector<size_t> run_length(insns.size(), 0);
  std::vector<uint8_t> run_closed(insns.size(), 0);
  std::vector<uint32_t> run_accesses_of(insns.size(), 0);
  PcSet run_exits, closer_exits;
  if (straight_runs && resumable) {
    ctx.bx_returns = 0;
    for (size_t i = 0; i < insns.size();) {
      size_t j = i;
      // A run ends before a branch target inside the function, so that
      // every loop enters its copy.
      while (j < insns.size() && j - i < kMaxStraightRun && (j == i || !analysis.labels.count(insns[j].pc)) &&
             straight_run_member(insns[j], ctx, &run_accesses_of[j]))
        ++j;
      const bool closed = j > i && j < insns.size() && straight_run_closer(insns[j]);
      if (j - i >= 2 || closed) {
        run_length[i] = j - i;
        run_closed[i] = closed ? 1 : 0;
        for (size_t k = i; k < j; ++k) run_exits.insert(insns[k].pc + (thumb ? 2u : 4u));
        if (closed) closer_exits.insert(insns[j].pc);
        i = closed ? j + 1 : j;
      } else {
        i = j == i ? i + 1 : j;
      }
    }
  }
  // Block transfers in a run's copy leave to their ordinary block, which
  // then needs a label after its head.
  PcSet left_to_ordinary, later_members;
  // The cycles and accesses of a run from each of its instructions on (the
  // closer's included): the gate of the run's start, and of each later
  // instruction's ordinary block (the run failed its gate, or left its copy
  // after an access outside plain memory), which goes into the run's second
  // copy at its R_ label once that gate passes: after the hardware event
  // that stopped the copy has been delivered, say. The gate stands before
  // the block's head as the first one does.
  std::vector<std::pair<uint32_t, uint32_t>> run_rest(insns.size(), {0u, 0u});
  for (size_t i = 0; i < insns.size(); ++i) {
    uint32_t fixed = run_closed[i] ? cycle_count(insns[i + run_length[i]]) : 0u, accesses = 0;
    for (size_t k = i + run_length[i]; k-- > i;) {
      fixed += cycle_count(insns[k]);
      accesses += run_accesses_of[k];
      run_rest[k] = {fixed, accesses};
    }
    for (size_t k = i; k < i + run_length[i]; ++k) {
      if (insns[k].op == Op::LDM || insns[k].op == Op::STM) left_to_ordinary.insert(insns[k].pc);
      if (k != i) later_members.insert(insns[k].pc);
    }
  }
  // With straight runs the frame's lines take their one-line forms, and
  // the blocks of a run's instructions, which run only when its copy does
  // not, reach memory and take their frame lines (but the run's first head)
  // through the fast paths' out-of-line copies: a run fails to begin only
  // near a hardware event, with an interrupt due or while something watches
  // or holds the clock, and then for at most the run's length, so the cost is small, while the
  // inline expansions would be most of a large cartridge's compile.
  const auto block_of = [&](const DecodedInsn& d, std::string* head, std::string& rest) {
    BlockForm form;
    form.compact = true;
    form.body_label = left_to_ordinary.count(d.pc) != 0;
    form.cold_accesses = later_members.count(d.pc) != 0 || run_length[&d - insns.data()] != 0;
    form.cold_head = later_members.count(d.pc) != 0;
    emit_ordinary(d, ctx, nullptr, head, rest, form);
  };
  // What the lowerings need to know of the instruction at index k.
  const auto set_context_for = [&](size_t k) {
    const DecodedInsn& d = insns[k];
    ctx.bx_returns = analysis.returns.count(d.pc) ? 1 : 0;
    ctx.enters_former_entry = entering_branches.count(d.pc) ? 1 : 0;
    ctx.bl_pair_target = straight_runs && d.op == Op::BL_LO && k > 0 && insns[k - 1].op == Op::BL_HI
                             ? (insns[k - 1].target + d.imm24) & ~1u
                             : 0u;
  };
  for (size_t i = 0; i < insns.size(); ++i) {
    const DecodedInsn& d = insns[i];
    if (inline_entries.count(d.pc)) {
      // A call's return address that was an entry: coming back from the
      // call, a force-interpret hook (a code mod among them) gets the
      // dispatch that the entry had; dispatched here, the entry's hooks
      // run as at a function's entry. A branch back to it (L_) does
      // neither, as a loop back to a function's entry does not.
      append_format(out, "    if (g_runtime_force_interp_hook) { runtime_dispatch(0x%08Xu); return; }\n", d.pc);
      append_format(out, "E_%08X:\n", d.pc);
      entry_hooks(d.pc);
    }
    // (A former entry's L_ label only where a branch or a run goes to it.)
    const bool former = d.pc == fn.pc || inline_entries.count(d.pc);
    if ((analysis.labels.count(d.pc) && (!former || plain_targets.count(d.pc))) ||
        (reentry.count(d.pc) && !inline_entries.count(d.pc)) || run_exits.count(d.pc))
      append_format(out, "L_%08X:\n", d.pc);
    append_format(out, "    /* %08X  %s */\n", d.pc, disassemble(d).c_str());
    set_context_for(i);
    if (resumable) out += "    {\n";
    if (run_length[i] == 0) {
      if (!straight_runs || d.undefined || d.cond == 15) {
        out += emit_instruction(d, ctx, nullptr);
      } else {
        std::string head, rest;
        block_of(d, &head, rest);
        if (later_members.count(d.pc))
          append_format(out, "    if (runtime_run_begin(%uu, %uu)) goto R_%08X;\n", run_rest[i].first,
                        run_rest[i].second, d.pc);
        out += head + rest;
      }
    } else {
      const size_t n = run_length[i];
      // The copy of the run from instruction `from` on, with its closer.
      // With `reentry` every instruction is led by an R_ label where its
      // ordinary block comes back in (see run_rest): that copy is a second
      // one, so that the labels' joins (which stop the compiler keeping
      // values across them) cost the first nothing.
      const auto run_copy = [&](size_t from, bool reentry) {
        const std::string sum = "_run" + pc_suffix(insns[from].pc);
        const std::string brk = "_brk" + pc_suffix(insns[from].pc);
        bool single_accesses = false;
        for (size_t k = from; k < i + n; ++k)
          single_accesses |= run_accesses_of[k] != 0 && !left_to_ordinary.count(insns[k].pc);
        std::string copy;
        append_format(copy, "    g_cpu.R[15] = 0x%08Xu;\n", insns[from].pc);
        append_format(copy, "    uint32_t %s;\n    %s = 0u;\n", sum.c_str(), sum.c_str());
        if (single_accesses) append_format(copy, "    uint32_t %s;\n    %s = 0u;\n", brk.c_str(), brk.c_str());
        for (size_t k = from; k < i + n; ++k) {
          const DecodedInsn& r = insns[k];
          const uint32_t after = r.pc + (thumb ? 2u : 4u);
          if (k != from) append_format(copy, "    g_cpu.R[15] = 0x%08Xu;\n", r.pc);
          if (reentry) {
            // Reached only by the jump: the run so far was charged out of
            // line.
            append_format(copy, "    if (0) {\nR_%08X:\n    %s = 0u;\n", r.pc, sum.c_str());
            if (single_accesses) append_format(copy, "    %s = 0u;\n", brk.c_str());
            copy += "    }\n";
          }
          std::string text;
          BlockForm form;
          form.run_sum = &sum;
          std::string leave;
          if (left_to_ordinary.count(r.pc)) {
            append_format(leave, "runtime_run_end(%s); goto B_%08X;", sum.c_str(), r.pc);
            form.run_leave = &leave;
          }
          emit_ordinary(r, ctx, nullptr, nullptr, text, form);
          if (form.run_leave) {
            // The whole block or nothing: its store events as the run's.
            text = run_accesses(text, brk, sum);
          } else if (run_accesses_of[k]) {
            // After an access that left plain memory the instruction ticks
            // as usual and the rest of the run takes the ordinary blocks.
            text = run_accesses(text, brk, sum);
            const std::string add = "    " + sum + " += " + cycle_var_name(r.pc) + ";\n";
            std::string tick;
            append_format(tick, "    if (%s) { runtime_tick(%s); goto L_%08X; }\n", brk.c_str(),
                          cycle_var_name(r.pc).c_str(), after);
            text.insert(text.size() - add.size(), tick);
          }
          // Each instruction in a scope of its own, so that the jumps to
          // the re-entry labels cross no temporary.
          copy += "    {\n" + text + "    }\n";
        }
        append_format(copy, "    runtime_run_end(%s);\n", sum.c_str());
        if (!run_closed[i]) append_format(copy, "    goto L_%08X;\n", insns[i + n - 1].pc + (thumb ? 2u : 4u));
        std::string localized = localized_run(copy, insns[from].pc, thumb);
        if (!run_closed[i]) return localized;
        const DecodedInsn& c = insns[i + n];
        set_context_for(i + n);
        BlockForm form;
        form.run_closer = true;
        std::string text;
        emit_ordinary(c, ctx, nullptr, nullptr, text, form);
        // A BX reads and writes only the CPU before its tick, so the run's
        // charge and its own are one.
        const std::string run_end = "    runtime_run_end(" + sum + ");\n";
        const std::string own = "    runtime_run_end(" + cycle_var_name(c.pc) + ");\n";
        const bool run_charged_last = localized.size() >= run_end.size() &&
                                      localized.compare(localized.size() - run_end.size(), run_end.size(), run_end) == 0;
        if (c.op == Op::BX && c.cond == 14 && run_charged_last && text.find(own) != std::string::npos) {
          localized.erase(localized.size() - run_end.size());
          text.replace(text.find(own), own.size(),
                       "    runtime_run_end(" + sum + " + " + cycle_var_name(c.pc) + ");\n");
        }
        // A call reads and writes only the CPU before its push, whose event
        // records the clock with the run charged: the push takes the run's
        // sum (runtime_run_call_push) and the two charges are one after it.
        const size_t push = text.find("    runtime_call_push_return(0x");
        const size_t own_at = text.find(own);
        if ((c.op == Op::BL || c.op == Op::BL_LO) && c.cond == 14 && run_charged_last && push != std::string::npos &&
            own_at != std::string::npos && push < own_at && text.find("runtime_call_push_return(", push + 5) == std::string::npos) {
          localized.erase(localized.size() - run_end.size());
          text.replace(own_at, own.size(), "    runtime_run_end(" + sum + " + " + cycle_var_name(c.pc) + ");\n");
          const size_t close = text.find(");\n", push);
          text.replace(close, 3, ", " + sum + ");\n");
          text.replace(push + 4, 25, "runtime_run_call_push(");
        }
        append_format(text, "    goto C_%08X;\n", c.pc);
        set_context_for(i);
        return localized + text;
      };
      std::string head, rest;
      block_of(d, &head, rest);
      // The copy comes before the first instruction's head: the gate it
      // passes holds the yield check's answer (false) as well.
      append_format(out, "    if (runtime_run_begin(%uu, %uu)) {\n", run_rest[i].first, run_rest[i].second);
      out += run_copy(i, false);
      if (n >= 2) {
        out += "    }\n    if (0) {\n";
        out += run_copy(i + 1, true);
      }
      out += "    }\n";
      out += head;
      out += rest;
    }
    if (resumable) out += "    }\n";
    if (closer_exits.count(d.pc)) append_format(out, "C_%08X:;\n", d.pc);
  }
  if (run_exits.count(fn.end)) append_format(out, "L_%08X:\n", fn.end);
  append_format(out, "    /* fall-through to 0x%08X */\n    g_cpu.R[15] = 0x%08Xu;\n    runtime_dispatch(0x%08Xu);\n    return;\n",
                fn.end, fn.end, fn.end);
  return out;
}

void emit_function_to_file(std::FILE* file, const FoundFunction& fn, const uint8_t* image, uint64_t image_size,
                           uint32_t image_base, const FunctionNameMap* names, const PcSet* alu_immediate_pcs,
                           const FunctionKeySet* mod_hook_entries, bool straight_runs) {
  const std::string body =
      emit_function(fn, image, image_size, image_base, names, alu_immediate_pcs, mod_hook_entries, straight_runs);
  std::fwrite(body.data(), 1, body.size(), file);
}

}  // namespace armv4t
