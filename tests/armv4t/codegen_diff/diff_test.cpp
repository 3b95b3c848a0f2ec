// Generated code against the reference interpreter, instruction by
// instruction: the same guest code runs through `interpret_step` on one flat
// test bus and through the code generator's text, compiled into this
// program at build time, on a second flat bus with the same contents; after
// every instruction the registers, banks, PSRs, the writes made (address,
// width, value, in order) and the cycle total must agree, and every store of
// the generated code must have been announced to the trace with the same
// address and value.
//
// The only differences allowed are the ones the generated forms make on
// purpose; `allowed_difference` names each of them.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "armv4t/cpu.h"
#include "armv4t/decoder.h"
#include "armv4t/disasm.h"
#include "armv4t/interpreter.h"
#include "codegen_diff/abi.h"
#include "codegen_diff/edges.h"
#include "support/flat_bus.h"
#include "support/guest_run.h"

namespace {

struct Write {
  uint32_t address;
  uint32_t value;
  uint32_t width;
  bool operator==(const Write& o) const { return address == o.address && value == o.value && width == o.width; }
};

class RecordingBus : public test_support::FlatBus {
 public:
  void write8(uint32_t a, uint8_t v) override {
    log.push_back({a, v, 1});
    FlatBus::write8(a, v);
  }
  void write16(uint32_t a, uint16_t v) override {
    log.push_back({a, v, 2});
    FlatBus::write16(a, v);
  }
  void write32(uint32_t a, uint32_t v) override {
    log.push_back({a, v, 4});
    FlatBus::write32(a, v);
  }
  std::vector<Write> log;
};

// What the generated side's runtime saw during one instruction.
struct GeneratedRun {
  RecordingBus* bus = nullptr;
  uint64_t cycles = 0;
  std::vector<Write> traced;
  unsigned dispatches = 0;
  uint32_t dispatch_target = 0;
  unsigned return_asks = 0;
  bool stopped = false;
  std::string stop_what;
  std::jmp_buf stop;
  // The ALU-immediate override: sites alternately get a replaced value and
  // a refusal that scribbles on the value first.
  uint32_t replaced_imm = 0;
  bool replace = false;
};
GeneratedRun g_run;

int alu_hook(uint32_t pc, uint32_t imm, uint32_t* value) {
  if (pc & 4u) {
    *value = imm ^ 0xDEADBEEFu;  // refused: the generated text must keep imm
    return 0;
  }
  *value = imm ^ 0x5Au;
  g_run.replace = true;
  g_run.replaced_imm = *value;
  return 1;
}

uint32_t significant_byte_count(uint32_t v, bool is_signed) {
  // Early termination: the multiplier stops once the remaining bytes are
  // all zeros (or, counted signed, all ones).
  for (uint32_t m = 1; m < 4; ++m) {
    const uint32_t rest = v >> (8 * m);
    if (rest == 0 || (is_signed && rest == (0xFFFFFFFFu >> (8 * m)))) return m;
  }
  return 4;
}

}  // namespace

extern "C" {
int cgd_insn_trace = 0;
uint32_t cgd_resume_pc = 0;
RuntimeFnEntryHook cgd_fn_entry_hook = nullptr;
RuntimeAluImmHook cgd_alu_imm_hook = nullptr;

void cgd_tick(uint32_t cycles) { g_run.cycles += cycles; }
bool cgd_should_yield(void) { return false; }
uint32_t cgd_mem_cycles(uint32_t addr, uint32_t width, int sequential) {
  return static_cast<uint32_t>(test_support::FlatBus::cycles_of(addr, static_cast<uint8_t>(width), sequential != 0));
}
uint32_t cgd_mul_cycles(uint32_t multiplier, int is_signed, uint32_t base) {
  return base + significant_byte_count(multiplier, is_signed != 0);
}
void cgd_idle_backedge(uint32_t) {}
void cgd_dispatch(uint32_t target) {
  ++g_run.dispatches;
  g_run.dispatch_target = target;
}
void cgd_dispatch_with_exchange(uint32_t target) {
  ++g_run.dispatches;
  g_run.dispatch_target = target & ~1u;
}
void cgd_call_push_return(uint32_t) {}
int cgd_call_should_return(uint32_t) {
  ++g_run.return_asks;
  return 0;
}
void cgd_call_cancel_return(uint32_t) {}
// SWI entry through the vector, as the interpreter's runner delivers it.
void cgd_swi(uint32_t) {
  armv4t::CpuState s;
  armv4t::cpu_to_interp(g_cpu, s);
  armv4t::enter_swi(s, g_cpu.R[15]);
  armv4t::cpu_from_interp(s, g_cpu);
  g_run.cycles += 3;
}
void cgd_insn_fp(void) {}
void cgd_trace_event(uint32_t kind, uint32_t, uint32_t addr, uint32_t value, uint32_t aux) {
  if (kind == RUNTIME_TRACE_MEM_WRITE) g_run.traced.push_back({addr, value, aux});
}
void cgd_unimplemented_op(const char* what, uint32_t) {
  g_run.stop_what = what;
  std::longjmp(g_run.stop, 1);
}
uint32_t cgd_bus_read_u8(uint32_t a) { return g_run.bus->read8(a); }
uint32_t cgd_bus_read_u16(uint32_t a) { return g_run.bus->read16(a); }
uint32_t cgd_bus_read_u32(uint32_t a) { return g_run.bus->read32(a); }
void cgd_bus_write_u8(uint32_t a, uint32_t v) { g_run.bus->write8(a, static_cast<uint8_t>(v)); }
void cgd_bus_write_u16(uint32_t a, uint32_t v) { g_run.bus->write16(a, static_cast<uint16_t>(v)); }
void cgd_bus_write_u32(uint32_t a, uint32_t v) { g_run.bus->write32(a, v); }
int cgd_mod_function_entry(uint32_t, int, GbaCpuState*) { return 0; }
}

namespace {

using armv4t::CpuState;
using armv4t::DecodedInsn;
using armv4t::Op;
using armv4t::StepStatus;

DecodedInsn decode(const CgdEntry& e) {
  return e.thumb ? armv4t::decode_thumb(static_cast<uint16_t>(e.raw), e.pc) : armv4t::decode_arm(e.raw, e.pc);
}

bool is_single_load(Op op) {
  return op == Op::LDR || op == Op::LDRB || op == Op::LDRH || op == Op::LDRSB || op == Op::LDRSH;
}
bool is_multiply(Op op) { return op >= Op::MUL && op <= Op::SMLAL; }

// Registers the generated forms write as plain registers, with no branch,
// where the interpreter treats R15 as a jump. All of these encodings are
// unpredictable on the ARM7TDMI.
bool plain_r15_write(const DecodedInsn& d) {
  if (is_multiply(d.op)) return d.rd == 15 || (d.op >= Op::UMULL && d.rn == 15);
  if (d.op == Op::MRS || d.op == Op::SWP || d.op == Op::SWPB) return d.rd == 15;
  const bool single = d.op >= Op::LDR && d.op <= Op::LDRSH;
  const bool load = d.op == Op::LDR || d.op == Op::LDRB || d.op == Op::LDRH || d.op == Op::LDRSB || d.op == Op::LDRSH;
  if (single && (d.mem.writeback || !d.mem.pre) && d.mem.rn == 15 && !(load && d.rd == 15)) return true;
  if ((d.op == Op::LDM || d.op == Op::STM) && d.block.writeback && d.block.rn == 15 &&
      !(d.block.load && (d.block.list & 0x8000u)) && d.block.list != 0)
    return true;
  return false;
}

uint32_t immediate_shift(uint32_t v, const armv4t::ShiftedReg& r, bool carry) {
  const uint32_t n = r.amount & 31u;
  switch (r.shift) {
    case armv4t::Shift::LSL: return v << n;
    case armv4t::Shift::LSR: return n ? v >> n : 0u;
    case armv4t::Shift::ASR: return n ? static_cast<uint32_t>(static_cast<int32_t>(v) >> n) : ((v >> 31) ? ~0u : 0u);
    case armv4t::Shift::ROR:
      if (n) return (v >> n) | (v << (32 - n));
      [[fallthrough]];
    case armv4t::Shift::RRX: return (v >> 1) | (carry ? 0x80000000u : 0u);
  }
  return v;
}

// The user bank keeps its own copy of register n in the state's mode.
bool user_bank_differs(const CpuState& s, unsigned n) {
  if (n >= 8 && n <= 12) return s.mode == armv4t::kModeFiq;
  if (n == 13 || n == 14) return !armv4t::user_or_system(s.mode);
  return false;
}

struct Side {
  GbaCpuState cpu;
  uint64_t cycles;
  std::vector<Write> writes;
  bool stopped;
};

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

std::string describe(const DecodedInsn& d) {
  return hex(d.pc) + (d.thumb ? " T " : " A ") + hex(d.raw) + "  " + armv4t::disassemble(d);
}

std::string state_diff(const GbaCpuState& want, const GbaCpuState& got) {
  std::ostringstream o;
  for (int i = 0; i < 16; ++i)
    if (want.R[i] != got.R[i]) o << " r" << i << " interp=" << hex(want.R[i]) << " gen=" << hex(got.R[i]);
  if (want.cpsr != got.cpsr) o << " cpsr interp=" << hex(want.cpsr) << " gen=" << hex(got.cpsr);
  for (int i = 0; i < 6; ++i) {
    if (want.r13_bank[i] != got.r13_bank[i]) o << " r13_bank[" << i << "]";
    if (want.r14_bank[i] != got.r14_bank[i]) o << " r14_bank[" << i << "]";
    if (want.spsr_bank[i] != got.spsr_bank[i]) o << " spsr_bank[" << i << "]";
  }
  for (int i = 0; i < 5; ++i) {
    if (want.usr_r8_r12[i] != got.usr_r8_r12[i]) o << " usr_r" << (8 + i);
    if (want.fiq_r8_r12[i] != got.fiq_r8_r12[i]) o << " fiq_r" << (8 + i);
  }
  return o.str();
}

// The two buses of one comparison, equal at the start.
struct Machine {
  RecordingBus interp_bus;
  RecordingBus gen_bus;

  void set_rom(const std::vector<uint8_t>& image) {
    interp_bus.set_rom(image);
    gen_bus.set_rom(image);
  }
  void fill_ram(uint32_t seed) {
    std::mt19937 rng(seed);
    for (uint32_t a = 0x02000000; a < 0x02040000; a += 4) {
      const uint32_t v = rng();
      interp_bus.poke32(a, v);
      gen_bus.poke32(a, v);
    }
    for (uint32_t a = 0x03000000; a < 0x03008000; a += 4) {
      const uint32_t v = rng();
      interp_bus.poke32(a, v);
      gen_bus.poke32(a, v);
    }
  }
  // Whole RAM compared; "" when equal.
  std::string ram_diff() {
    for (uint32_t base : {0x02000000u, 0x03000000u}) {
      const uint32_t size = base == 0x02000000u ? 0x40000u : 0x8000u;
      for (uint32_t a = base; a < base + size; a += 4)
        if (interp_bus.peek32(a) != gen_bus.peek32(a))
          return "memory at " + hex(a) + " interp=" + hex(interp_bus.peek32(a)) + " gen=" + hex(gen_bus.peek32(a));
    }
    return "";
  }
};

// True when the generated code stopped the program; kept apart so that no
// local of the caller lives across the jump back.
bool run_generated(CgdFn fn) {
  if (setjmp(g_run.stop) == 0) {
    fn();
    return false;
  }
  return true;
}

struct StepResult {
  std::string mismatch;  // empty when the two sides agree
  StepStatus status = StepStatus::Continue;
  bool stopped = false;
  unsigned return_asks = 0;
  uint64_t cycles = 0;
  bool replaced = false;  // the override hook replaced the immediate
};

// Runs one instruction on both sides from interpreter state `s` (updated
// to the interpreter's result) and compares.
StepResult step_both(Machine& m, const CgdEntry& e, CpuState& s) {
  StepResult r;
  const DecodedInsn d = decode(e);
  const CpuState before = s;
  const uint32_t size = e.thumb ? 2u : 4u;

  // Generated side first, from a copy of the state.
  armv4t::cpu_from_interp(s, g_cpu);
  g_run.bus = &m.gen_bus;
  g_run.cycles = 0;
  g_run.traced.clear();
  g_run.dispatches = 0;
  g_run.return_asks = 0;
  g_run.stopped = false;
  g_run.replace = false;
  m.gen_bus.log.clear();
  m.interp_bus.log.clear();
  cgd_alu_imm_hook = e.alu_site ? alu_hook : nullptr;
  g_run.stopped = run_generated(e.fn);
  cgd_alu_imm_hook = nullptr;

  DecodedInsn di = d;
  if (g_run.replace) di.op2.imm = g_run.replaced_imm;
  if (d.op >= Op::LDR && d.op <= Op::LDRSH && d.mem.reg_offset && d.mem.reg.rm == 15) {
    // Rule: an offset register R15 reads as pc + 8 in generated code; the
    // interpreter reads the instruction's own address. The interpreter is
    // given the generated code's offset as an immediate.
    di.mem.reg_offset = false;
    di.mem.imm = immediate_shift(d.pc + 8u, d.mem.reg, (s.flags & armv4t::kFlagC) != 0);
  }
  int cycles = 0;
  const StepStatus st = armv4t::interpret_step(s, m.interp_bus, di, &cycles);
  if (st == StepStatus::SoftwareInterrupt) armv4t::enter_swi(s, d.pc + size);
  if (d.op == Op::STM && d.block.user && d.block.writeback && ((d.block.list >> d.block.rn) & 1u) &&
      (d.block.list & ((1u << d.block.rn) - 1u)) && user_bank_differs(before, d.block.rn) &&
      st != StepStatus::Undefined) {
    // Rule: STM^ with write-back stores a base that is not the lowest
    // register as the final base even when the user bank's copy of that
    // register is another one; the interpreter stores the user copy. The
    // interpreter's store is replaced by the final base, in its log and
    // its memory, so the two buses stay equal.
    unsigned slot = 0;
    for (unsigned i = 0; i < d.block.rn; ++i) slot += (d.block.list >> i) & 1u;
    const uint32_t n = static_cast<uint32_t>(__builtin_popcount(d.block.list));
    const uint32_t base = before.r[d.block.rn];
    const uint32_t final_base = d.block.up ? base + 4u * n : base - 4u * n;
    if (slot < m.interp_bus.log.size()) {
      Write& w = m.interp_bus.log[slot];
      w.value = final_base;
      m.interp_bus.poke32(w.address, final_base);
    }
  }
  r.status = st;
  r.replaced = g_run.replace;
  r.stopped = g_run.stopped;
  r.return_asks = g_run.return_asks;
  r.cycles = g_run.cycles;

  GbaCpuState want;
  armv4t::cpu_from_interp(s, want);
  GbaCpuState got = g_cpu;
  uint64_t want_cycles = static_cast<uint64_t>(cycles);
  const bool interp_stops = st == StepStatus::Undefined || st == StepStatus::NotImplemented;

  std::ostringstream o;
  if (d.undefined && !g_run.stopped) o << " undefined encoding ran on in generated code";
  if (g_run.stopped) {
    // An undefined encoding stops generated code whatever its condition;
    // the interpreter tests the condition first.
    if (!(interp_stops || (d.undefined && st == StepStatus::Continue)))
      o << " generated code stopped (" << g_run.stop_what << "), interpreter status " << static_cast<int>(st);
    else if (!m.gen_bus.log.empty())
      o << " generated code wrote memory before stopping";
    // The program ends here; nothing else to compare.
    r.mismatch = o.str();
    if (!r.mismatch.empty()) r.mismatch = describe(d) + ":" + r.mismatch;
    return r;
  }
  if (interp_stops) o << " interpreter stopped (status " << static_cast<int>(st) << "), generated code ran on";

  // Deliberate differences.
  if (!d.thumb && is_single_load(d.op) && d.rd == 15 && st == StepStatus::Branched &&
      (got.R[15] & ~3u) == want.R[15]) {
    // A single load into the PC clears only bit 0 in generated code.
    want.R[15] = got.R[15];
  }
  if (plain_r15_write(d) && st == StepStatus::Branched) {
    // Written as a plain register: the block's closing store of the next
    // address wins, and there is no refill charge.
    want.R[15] = d.pc + size;
    want_cycles -= 2;
  }

  // Rule: the interpreter's register file keeps no PSR bits 8 to 27; the
  // runtime's PSR writes keep whatever the guest put there.
  want.cpsr &= 0xF00000FFu;
  got.cpsr &= 0xF00000FFu;
  for (int i = 0; i < 6; ++i) {
    want.spsr_bank[i] &= 0xF00000FFu;
    got.spsr_bank[i] &= 0xF00000FFu;
  }
  // Rule: in user and system mode an SPSR write goes to the interpreter's
  // spare slot 0 and is dropped by the runtime.
  if (d.op == Op::MSR && d.psr_spsr && armv4t::bank_index(got.cpsr & 0x1Fu) == 0) want.spsr_bank[0] = got.spsr_bank[0];
  if (std::memcmp(&want, &got, sizeof want) != 0) o << state_diff(want, got);
  if (want_cycles != g_run.cycles) o << " cycles interp=" << want_cycles << " gen=" << g_run.cycles;
  if (!(m.interp_bus.log == m.gen_bus.log)) o << " writes differ (" << m.interp_bus.log.size() << " vs "
                                                << m.gen_bus.log.size() << ")";
  // Rule: a store carries the CPU's unaligned address; its trace event
  // names the aligned address the store reaches.
  std::vector<Write> reached = m.gen_bus.log;
  for (Write& w : reached) w.address &= ~(w.width - 1);
  if (!(g_run.traced == reached)) o << " stores and their trace events differ";
  if (g_run.dispatches > 1) o << " dispatched " << g_run.dispatches << " times";
  if (g_run.dispatches == 1 && g_run.dispatch_target != got.R[15] && d.op != Op::SWI)
    o << " dispatched to " << hex(g_run.dispatch_target) << " with R15 " << hex(got.R[15]);
  r.mismatch = o.str();
  if (!r.mismatch.empty()) r.mismatch = describe(d) + ":" + r.mismatch;
  return r;
}

const uint8_t kModes[] = {armv4t::kModeUser,  armv4t::kModeFiq,       armv4t::kModeIrq,   armv4t::kModeSupervisor,
                          armv4t::kModeAbort, armv4t::kModeUndefined, armv4t::kModeSystem};

uint32_t ram_address(std::mt19937& rng) {
  // Away from the ends, so that offsets and lists mostly stay inside.
  return (rng() & 1u) ? 0x02001000u + rng() % 0x3E000u : 0x03001000u + rng() % 0x6000u;
}

// A random state in a random mode, with every register, bank and SPSR
// random; the registers an access addresses with point into RAM.
CpuState random_state(std::mt19937& rng, const DecodedInsn& d) {
  CpuState s;
  for (int i = 0; i < 15; ++i) s.r[i] = rng();
  for (int i = 0; i < 6; ++i) {
    s.r13_bank[i] = rng();
    s.r14_bank[i] = rng();
    s.spsr_bank[i] = (rng() & 0xF00000E0u) | kModes[rng() % 7];
  }
  for (int i = 0; i < 5; ++i) {
    s.usr_r8_r12[i] = rng();
    s.fiq_r8_r12[i] = rng();
  }
  armv4t::set_cpsr(s, (rng() & 0xF00000C0u) | (d.thumb ? 0x20u : 0u) | kModes[rng() % 7]);
  if (d.op >= Op::LDR && d.op <= Op::LDRSH) {
    if (d.mem.reg_offset && d.mem.reg.rm != 15 && (rng() & 3u)) s.r[d.mem.reg.rm] = rng() % 0x400u;
    if (d.mem.rn != 15) s.r[d.mem.rn] = ram_address(rng);
  } else if (d.op == Op::LDM || d.op == Op::STM) {
    if (d.block.rn != 15) s.r[d.block.rn] = ram_address(rng);
  } else if (d.op == Op::SWP || d.op == Op::SWPB) {
    if (d.rn != 15) s.r[d.rn] = ram_address(rng);
  }
  // Small shift counts are the interesting ones: 0, 1, 31, 32, 33, 256...
  if (d.op2.is_reg && d.op2.reg.by_reg && d.op2.reg.amount != 15 && (rng() & 1u)) {
    static const uint32_t counts[] = {0, 1, 2, 31, 32, 33, 63, 64, 255, 256, 257};
    s.r[d.op2.reg.amount] = counts[rng() % (sizeof counts / sizeof counts[0])];
  }
  s.r[15] = d.pc;
  return s;
}

std::vector<uint8_t> image_of(const CgdSet& set) {
  std::vector<uint8_t> image;
  for (uint32_t i = 0; i < set.count; ++i) {
    const CgdEntry& e = set.entries[i];
    const uint32_t o = e.pc - 0x08000000u;
    const uint32_t size = e.thumb ? 2u : 4u;
    if (image.size() < o + size) image.resize(o + size, 0);
    for (uint32_t b = 0; b < size; ++b) image[o + b] = static_cast<uint8_t>(e.raw >> (8 * b));
  }
  return image;
}

void run_stream(bool thumb) {
  Machine m;
  std::vector<const CgdSet*> parts;
  for (const CgdSet* const* p = cgd_stream_sets; *p; ++p)
    if ((std::strcmp((*p)->name, "thumb") == 0) == thumb) parts.push_back(*p);
  ASSERT_FALSE(parts.empty());
  std::vector<CgdEntry> all;
  for (const CgdSet* p : parts) all.insert(all.end(), p->entries, p->entries + p->count);
  const CgdSet whole = {"stream", all.data(), static_cast<uint32_t>(all.size())};
  m.set_rom(image_of(whole));
  m.fill_ram(thumb ? 11u : 7u);

  std::mt19937 rng(thumb ? 0x7417u : 0xA7Au);
  unsigned kinds[armv4t::kOpCount] = {};
  unsigned modes_seen = 0, failures = 0, compared = 0, replaced = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const DecodedInsn d = decode(all[i]);
    CpuState s = random_state(rng, d);
    modes_seen |= 1u << (s.mode & 0x1Fu);
    const StepResult r = step_both(m, all[i], s);
    ++compared;
    replaced += r.replaced ? 1u : 0u;
    ++kinds[static_cast<unsigned>(d.op)];
    if (!r.mismatch.empty() && ++failures <= 20) ADD_FAILURE() << r.mismatch;
    if (i % 20000 == 19999) {
      const std::string md = m.ram_diff();
      if (!md.empty()) {
        ADD_FAILURE() << "after " << describe(d) << ": " << md;
        break;
      }
    }
  }
  EXPECT_EQ(failures, 0u) << "instructions that differ";
  EXPECT_EQ(m.ram_diff(), "");
  EXPECT_GE(compared, 100000u);
  EXPECT_GT(replaced, 20u) << "immediates replaced through the override hook";
  // Every kind the instruction set has, in every mode.
  for (unsigned k = 0; k < armv4t::kOpCount; ++k) {
    const Op op = static_cast<Op>(k);
    const bool arm_only = op == Op::RSC || op == Op::TEQ || op == Op::SWP || op == Op::SWPB || op == Op::MLA ||
                          (op >= Op::UMULL && op <= Op::SMLAL) || op == Op::MRS || op == Op::MSR || op == Op::BL;
    const bool thumb_only = op == Op::BL_HI || op == Op::BL_LO;
    if (op == Op::BLX || (thumb && arm_only) || (!thumb && thumb_only)) continue;
    EXPECT_GT(kinds[k], 20u) << armv4t::op_name(op);
  }
  for (uint8_t mode : kModes) EXPECT_TRUE(modes_seen & (1u << mode)) << "mode " << int(mode);
}

TEST(CodegenDiff, RandomArmStream) { run_stream(false); }
TEST(CodegenDiff, RandomThumbStream) { run_stream(true); }

// The guest programs, run for real: each step is the generated function of
// the instruction at the PC in the current state, against the interpreter.
TEST(CodegenDiff, GuestPrograms) {
  unsigned programs = 0;
  for (const CgdSet* const* p = cgd_rom_sets; *p; ++p) {
    const CgdSet& set = **p;
    SCOPED_TRACE(set.name);
    ++programs;
    std::unordered_map<uint64_t, const CgdEntry*> code;
    for (uint32_t i = 0; i < set.count; ++i)
      code[(static_cast<uint64_t>(set.entries[i].pc) << 1) | set.entries[i].thumb] = &set.entries[i];

    // A program with its own SWI handler reaches it through a vector in the
    // otherwise empty BIOS, as the interpreter's program tests set it up.
    const std::map<std::string, uint32_t> symbols = test_support::read_symbols(test_support::rom_path(set.name, ".sym"));
    const auto handler = symbols.find("swi_handler");
    auto install_vector = [&](test_support::FlatBus& bus) {
      if (handler == symbols.end()) return;
      bus.poke32(0x08, 0xE59FF018);
      bus.poke32(0x28, handler->second);
    };

    // What the program does under the interpreter alone.
    test_support::FlatBus alone;
    ASSERT_TRUE(alone.load_rom(test_support::rom_path(set.name)));
    install_vector(alone);
    CpuState solo = test_support::power_on_state();
    const test_support::GuestRun reference = test_support::run_guest(solo, alone, 300000);

    Machine m;
    ASSERT_TRUE(m.interp_bus.load_rom(test_support::rom_path(set.name)));
    ASSERT_TRUE(m.gen_bus.load_rom(test_support::rom_path(set.name)));
    install_vector(m.interp_bus);
    install_vector(m.gen_bus);
    CpuState s = test_support::power_on_state();
    uint64_t steps = 0, cycles = 0;
    bool halted = false;
    std::string left;
    while (steps < 300000) {
      const uint32_t pc = s.r[15];
      const auto it = code.find((static_cast<uint64_t>(pc) << 1) | (s.thumb ? 1u : 0u));
      const uint32_t word = m.gen_bus.peek32(pc & ~3u);
      const uint32_t raw = s.thumb ? ((pc & 2u) ? word >> 16 : word & 0xFFFFu) : word;
      if (it == code.end() || it->second->raw != raw) {
        left = "no generated code for " + hex(pc) + (s.thumb ? " (Thumb)" : " (ARM)");
        break;
      }
      const DecodedInsn d = decode(*it->second);
      if (d.op == Op::B && d.cond == 14 && d.target == pc) {
        halted = true;
        break;
      }
      const StepResult r = step_both(m, *it->second, s);
      ++steps;
      cycles += r.cycles;
      ASSERT_EQ(r.mismatch, "") << "step " << steps;
      if (r.stopped) {
        left = "stopped at " + hex(pc);
        break;
      }
    }
    EXPECT_EQ(m.ram_diff(), "");
    std::printf("  %-22s %7llu steps, %9llu cycles, %s\n", set.name, static_cast<unsigned long long>(steps),
                static_cast<unsigned long long>(cycles), halted ? "halted" : left.empty() ? "step limit" : left.c_str());
    if (reference.halted) {
      EXPECT_TRUE(halted) << left;
      EXPECT_EQ(cycles, reference.cycles);
    }
  }
  EXPECT_GT(programs, 5u);
}

// Hand-picked cases: both sides agree, and the result is what the hardware
// gives.
struct EdgeRun {
  CpuState before;
  CpuState after;
  StepResult result;
  Machine* machine;
};

class CodegenEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    m_.fill_ram(3);
    m_.set_rom(image_of(cgd_edge_set));
  }
  const CgdEntry& entry(const char* what) {
    for (unsigned i = 0; i < codegen_diff::kEdgeCount; ++i)
      if (std::strcmp(codegen_diff::kEdgeInsns[i].what, what) == 0) return cgd_edge_set.entries[i];
    ADD_FAILURE() << "no edge case " << what;
    return cgd_edge_set.entries[0];
  }
  CpuState state(const CgdEntry& e, uint8_t mode) {
    CpuState s;
    armv4t::set_cpsr(s, (e.thumb ? 0x20u : 0u) | mode);
    s.r[15] = e.pc;
    return s;
  }
  // Runs and compares; returns the interpreter's state afterwards.
  StepResult run(const char* what, CpuState& s) {
    const StepResult r = step_both(m_, entry(what), s);
    EXPECT_EQ(r.mismatch, "") << what;
    return r;
  }
  void poke(uint32_t a, uint32_t v) {
    m_.interp_bus.poke32(a, v);
    m_.gen_bus.poke32(a, v);
  }
  uint32_t peek(uint32_t a) {
    EXPECT_EQ(m_.interp_bus.peek32(a), m_.gen_bus.peek32(a)) << hex(a);
    return m_.gen_bus.peek32(a);
  }
  Machine m_;
};

uint32_t ror(uint32_t v, uint32_t n) { return n == 0 ? v : (v >> n) | (v << (32 - n)); }

TEST_F(CodegenEdges, MisalignedLoads) {
  poke(0x03000100, 0x1122B344);
  for (uint32_t low = 0; low < 4; ++low) {
    CpuState s = state(entry("LDR r0, [r1]"), armv4t::kModeSystem);
    s.r[1] = 0x03000100 + low;
    const StepResult r = run("LDR r0, [r1]", s);
    EXPECT_EQ(s.r[0], ror(0x1122B344, 8 * low)) << low;
    EXPECT_EQ(r.cycles, 2u + 3u);  // the load, one IWRAM word
  }
  CpuState s = state(entry("LDRH r0, [r1]"), armv4t::kModeSystem);
  s.r[1] = 0x03000101;
  run("LDRH r0, [r1]", s);
  EXPECT_EQ(s.r[0], 0x44000000u | 0xB3u) << "odd LDRH: aligned halfword rotated right by 8";
  s = state(entry("LDRSH r0, [r1]"), armv4t::kModeSystem);
  s.r[1] = 0x03000101;
  run("LDRSH r0, [r1]", s);
  EXPECT_EQ(s.r[0], 0xFFFFFFB3u) << "odd LDRSH: the signed byte";
  s = state(entry("LDRSB r0, [r1]"), armv4t::kModeSystem);
  s.r[1] = 0x03000100;
  run("LDRSB r0, [r1]", s);
  EXPECT_EQ(s.r[0], 0x44u);
  s.r[15] = entry("LDRSB r0, [r1]").pc;
  s.r[1] = 0x03000101;
  run("LDRSB r0, [r1]", s);
  EXPECT_EQ(s.r[0], 0xFFFFFFB3u);
}

TEST_F(CodegenEdges, BaseInList) {
  poke(0x03000200, 0xAAAA0000);
  poke(0x03000204, 0xBBBB0000);
  CpuState s = state(entry("LDMIA r0!, {r0, r1}"), armv4t::kModeSystem);
  s.r[0] = 0x03000200;
  run("LDMIA r0!, {r0, r1}", s);
  EXPECT_EQ(s.r[0], 0xAAAA0000u) << "the loaded base stays";
  EXPECT_EQ(s.r[1], 0xBBBB0000u);

  s = state(entry("STMIA r0!, {r0, r1}"), armv4t::kModeSystem);
  s.r[0] = 0x03000300;
  s.r[1] = 0x11;
  run("STMIA r0!, {r0, r1}", s);
  EXPECT_EQ(peek(0x03000300), 0x03000300u) << "lowest register: the old base";
  EXPECT_EQ(s.r[0], 0x03000308u);

  s = state(entry("STMIA r1!, {r0, r1}"), armv4t::kModeSystem);
  s.r[1] = 0x03000400;
  run("STMIA r1!, {r0, r1}", s);
  EXPECT_EQ(peek(0x03000404), 0x03000408u) << "not the lowest: the final base";
}

TEST_F(CodegenEdges, EmptyListMovesTheBaseBy0x40) {
  poke(0x03000500, 0x08000201);
  CpuState s = state(entry("LDMIA r0!, {}"), armv4t::kModeSystem);
  s.r[0] = 0x03000500;
  const StepResult r = run("LDMIA r0!, {}", s);
  EXPECT_EQ(s.r[15], 0x08000200u);
  EXPECT_EQ(s.r[0], 0x03000540u);
  EXPECT_EQ(r.cycles, 2u + 2u + 3u);

  s = state(entry("STMDB r0!, {}"), armv4t::kModeSystem);
  s.r[0] = 0x03000640;
  run("STMDB r0!, {}", s);
  EXPECT_EQ(peek(0x03000600), entry("STMDB r0!, {}").pc + 12u);
  EXPECT_EQ(s.r[0], 0x03000600u);

  s = state(entry("STMDA r0!, {}"), armv4t::kModeSystem);
  s.r[0] = 0x03000740;
  run("STMDA r0!, {}", s);
  EXPECT_EQ(peek(0x03000704), entry("STMDA r0!, {}").pc + 12u) << "decrement after starts at base - 0x3C";
  EXPECT_EQ(s.r[0], 0x03000700u);
}

TEST_F(CodegenEdges, PopPcAsksTheCallStack) {
  poke(0x03000800, 0x12345678);
  poke(0x03000804, 0x08000201);
  CpuState s = state(entry("POP {r4, pc}"), armv4t::kModeSystem);
  s.r[13] = 0x03000800;
  const StepResult r = run("POP {r4, pc}", s);
  EXPECT_EQ(s.r[4], 0x12345678u);
  EXPECT_EQ(s.r[15], 0x08000200u);
  EXPECT_EQ(s.r[13], 0x03000808u);
  EXPECT_EQ(r.cycles, 2u + 2u + 3u + 2u);
  EXPECT_EQ(r.return_asks, 1u);
}

TEST_F(CodegenEdges, MovsPcLrInIrqAndInSystem) {
  CpuState s = state(entry("MOVS pc, lr"), armv4t::kModeIrq);
  s.r[14] = 0x08000124;
  s.spsr_bank[2] = 0x6000001F;
  StepResult r = run("MOVS pc, lr", s);
  EXPECT_EQ(r.status, StepStatus::ExceptionReturn);
  EXPECT_EQ(armv4t::cpsr_value(s), 0x6000001Fu);
  EXPECT_EQ(s.r[15], 0x08000124u);
  EXPECT_EQ(r.cycles, 3u);
  EXPECT_EQ(r.return_asks, 0u);

  s = state(entry("MOVS pc, lr"), armv4t::kModeSystem);
  s.r[14] = 0x80000127;
  r = run("MOVS pc, lr", s);
  EXPECT_EQ(s.r[15], 0x80000124u);
  EXPECT_EQ(armv4t::cpsr_value(s) & 0xF000001Fu, 0x8000001Fu) << "N from lr, still System";
  EXPECT_EQ(r.cycles, 3u);
  EXPECT_EQ(r.return_asks, 1u) << "acts like MOV pc, lr";
}

TEST_F(CodegenEdges, MultiplyCycles) {
  CpuState s = state(entry("MULS r0, r1"), armv4t::kModeUser);
  s.r[0] = 0x00000100;  // two significant bytes: timed on the destination
  s.r[1] = 0x7FFFFFFF;
  StepResult r = run("MULS r0, r1", s);
  EXPECT_EQ(s.r[0], 0x00000100u * 0x7FFFFFFFu);
  EXPECT_EQ(r.cycles, 1u + 2u);

  s = state(entry("UMULLS r0, r1, r2, r3"), armv4t::kModeUser);
  s.r[2] = 0xFFFFFFFF;
  s.r[3] = 0xFFFFFFFF;
  r = run("UMULLS r0, r1, r2, r3", s);
  EXPECT_EQ(s.r[1], 0xFFFFFFFEu);
  EXPECT_EQ(s.r[0], 1u);
  EXPECT_TRUE(s.flags & armv4t::kFlagN);
  EXPECT_EQ(r.cycles, 2u + 4u) << "counted unsigned: all four bytes";
}

TEST_F(CodegenEdges, LoadsIntoThePc) {
  // ARM LDR pc: the generated form clears only bit 0 of the loaded value.
  poke(0x03000900, 0x08000302);
  CpuState s = state(entry("LDR pc, [sp], #4"), armv4t::kModeSystem);
  s.r[13] = 0x03000900;
  run("LDR pc, [sp], #4", s);
  EXPECT_EQ(s.r[13], 0x03000904u);
  EXPECT_EQ(g_cpu.R[15], 0x08000302u) << "generated: bit 0 cleared";
  EXPECT_EQ(s.r[15], 0x08000300u) << "interpreter: word-aligned";

  // LDM with S and the PC in IRQ mode returns from the exception, with the
  // base written back in IRQ mode first.
  poke(0x03000A00, 1);
  poke(0x03000A04, 2);
  poke(0x03000A08, 0x08000401);
  s = state(entry("LDMFD sp!, {r0, r1, pc}^"), armv4t::kModeIrq);
  s.r[13] = 0x03000A00;
  s.spsr_bank[2] = 0x0000003F;  // System, Thumb
  const StepResult r = run("LDMFD sp!, {r0, r1, pc}^", s);
  EXPECT_EQ(r.status, StepStatus::ExceptionReturn);
  EXPECT_EQ(s.r[15], 0x08000400u);
  EXPECT_EQ(s.mode, armv4t::kModeSystem);
  EXPECT_TRUE(s.thumb);
  EXPECT_EQ(s.r13_bank[2], 0x03000A0Cu) << "IRQ's r13 written back";
}

TEST_F(CodegenEdges, UserBankStore) {
  CpuState s = state(entry("STMIA r0, {r8, r13}^"), armv4t::kModeFiq);
  s.r[0] = 0x03000B00;
  s.r[8] = 0xF1F1F1F1;  // FIQ's own r8
  s.usr_r8_r12[0] = 0x08080808;
  s.r13_bank[0] = 0x13131313;
  run("STMIA r0, {r8, r13}^", s);
  EXPECT_EQ(peek(0x03000B00), 0x08080808u);
  EXPECT_EQ(peek(0x03000B04), 0x13131313u);
}

TEST_F(CodegenEdges, RegisterShiftCounts) {
  for (uint32_t count : {0u, 1u, 31u, 32u, 33u, 256u}) {
    for (const char* what : {"MOVS r0, r1, LSL r2", "MOVS r0, r1, ROR r2", "ADDS r0, pc, pc, LSL r2"}) {
      CpuState s = state(entry(what), armv4t::kModeUser);
      s.r[1] = 0x80000001;
      s.r[2] = count;
      armv4t::set_cpsr(s, 0x20000010);
      run(what, s);
    }
  }
  CpuState s = state(entry("ADD r0, pc, #8"), armv4t::kModeUser);
  run("ADD r0, pc, #8", s);
  EXPECT_EQ(s.r[0], ((entry("ADD r0, pc, #8").pc + 4u) & ~3u) + 8u);
}

}  // namespace
