// The single interpreted instruction shared by the bridge and the force step,
// the force step's bus, and force_interp_step.
#include <cstring>

#include "armv4t/decoder.h"
#include "armv4t/interpreter.h"
#include "armv4t/interpreter_fast.h"
#include "armv4t/interpreter_step.h"
#include "console/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/force_interp.h"
#include "runtime/fatal.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/insn_trace.h"
#include "runtime/interp_bridge.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/memory_fast.h"
#include "runtime/miss_report.h"
#include "runtime/profile.h"
#include "runtime/self_heal.h"
#include "runtime/yield.h"
#include "tools/function_hooks.h"
// The hook check of every interpreted instruction tests the registry's filter
// inline first, as generated code does.
#include "runtime/generated_abi.h"

namespace {

// The interpreter's bus for the force step: data accesses go through the
// runtime's guest memory routines (their inline fast paths), so watches,
// access recording and the read hook see them; access times come from the
// console bus. A plain type, so that the interpreter's accesses inline.
class ForceInterpBus {
 public:
  explicit ForceInterpBus(gba::GbaBus* bus) : bus_(bus) {}
  uint8_t read8(uint32_t address) { return static_cast<uint8_t>(runtime_fast::bus_read<1>(address)); }
  uint16_t read16(uint32_t address) { return static_cast<uint16_t>(runtime_fast::bus_read<2>(address)); }
  uint32_t read32(uint32_t address) { return runtime_fast::bus_read<4>(address); }
  void write8(uint32_t address, uint8_t value) { runtime_fast::bus_write<1>(address, value); }
  void write16(uint32_t address, uint16_t value) { runtime_fast::bus_write<2>(address, value); }
  void write32(uint32_t address, uint32_t value) { runtime_fast::bus_write<4>(address, value); }
  int access_cycles(uint32_t address, uint8_t size, bool sequential) {
    return bus_->access_cycles(address, size, sequential);
  }

 private:
  gba::GbaBus* bus_;
};

// The batch's data bus. In the batch the registers and the CPSR live in the
// batch's own record and reach g_cpu only where something outside the loop
// can look: an access that leaves plain memory (the memory routines'
// watches, hooks, catch-up and I/O), a full tick, an SWI, the batch's end.
// Plain accesses name their instruction's PC and instruction set from the
// record, as the routines' fast paths would from g_cpu.
class BatchBus {
 public:
  BatchBus(gba::GbaBus* bus, armv4t::CpuState* state) : bus_(bus), state_(state) {}
  [[gnu::always_inline]] uint8_t read8(uint32_t address) { return static_cast<uint8_t>(read<1>(address)); }
  [[gnu::always_inline]] uint16_t read16(uint32_t address) { return static_cast<uint16_t>(read<2>(address)); }
  [[gnu::always_inline]] uint32_t read32(uint32_t address) { return read<4>(address); }
  [[gnu::always_inline]] void write8(uint32_t address, uint8_t value) { write<1>(address, value); }
  [[gnu::always_inline]] void write16(uint32_t address, uint16_t value) { write<2>(address, value); }
  [[gnu::always_inline]] void write32(uint32_t address, uint32_t value) { write<4>(address, value); }
  [[gnu::always_inline]] int access_cycles(uint32_t address, uint8_t size, bool sequential) {
    return bus_->access_cycles(address, size, sequential);
  }
  // A block load writes registers between its accesses: g_cpu takes the
  // ones it starts from first, for any access that leaves plain memory.
  void block_load_begins() {
    sync();
    synced = true;
  }
  void block_load_ends() { synced = false; }

  // g_cpu's registers and CPSR as the batch's record holds them; the banks
  // and SPSRs are kept in g_cpu as they change.
  void sync() const {
    std::memcpy(g_cpu.R, state_->r, sizeof g_cpu.R);
    g_cpu.cpsr = armv4t::cpsr_value(*state_);
  }

 private:
  template <uint32_t kWidth>
  [[gnu::always_inline]] uint32_t read(uint32_t address) {
    uint32_t value;
    if (__builtin_expect(runtime_fast::run_plain_read<kWidth>(0, state_->r[15], state_->thumb ? 1u : 0u, address,
                                                              &value),
                         1))
      return value;
    return read_routine<kWidth>(address);
  }
  template <uint32_t kWidth>
  [[gnu::noinline]] uint32_t read_routine(uint32_t address) {
    if (!synced) sync();
    if constexpr (kWidth == 1) return ::bus_read_u8(address);
    if constexpr (kWidth == 2) return ::bus_read_u16(address);
    return ::bus_read_u32(address);
  }
  template <uint32_t kWidth>
  [[gnu::always_inline]] void write(uint32_t address, uint32_t value) {
    if (__builtin_expect(runtime_fast::run_plain_write<kWidth>(0, address, value), 1)) return;
    write_routine<kWidth>(address, value);
  }
  template <uint32_t kWidth>
  [[gnu::noinline]] void write_routine(uint32_t address, uint32_t value) {
    if (!synced) sync();
    runtime_fast::bus_write<kWidth>(address, value);
  }

  gba::GbaBus* bus_;
  armv4t::CpuState* state_;
  // Set while g_cpu already holds the registers the current instruction
  // started from.
  bool synced = false;
};

// Decoded instructions by PC, each with the fast form it takes, if any. An
// entry is used only while the bytes at its PC are the ones it was decoded
// from, so rewritten code (RAM, a mapper's pages) is decoded again without
// any invalidation.
struct DecodedCache {
  static constexpr uint32_t kEntries = 2048;
  // Per entry the opcode, PC and instruction set it was decoded from, in one
  // word (Thumb in the PC's bit 0, which no instruction's PC has), so that
  // a hit is one compare on a small array.
  uint64_t keys[kEntries];
  armv4t::DecodedInsn entries[kEntries];
  armv4t::FastForm forms[kEntries] = {};
  DecodedCache() {
    // No key has every bit set (a Thumb opcode has 16 bits, an ARM PC bit 0
    // clear): every entry starts empty.
    for (uint64_t& k : keys) k = ~uint64_t{0};
  }
};

DecodedCache s_decoded;

[[gnu::always_inline]] inline uint64_t decoded_key(uint32_t pc, bool thumb, uint32_t raw) {
  return (uint64_t{raw} << 32) | pc | (thumb ? 1u : 0u);
}

// The opcode at pc, read as the console's own read16/read32 would, with work
// RAM and a plain cartridge image read directly. The fetch is not a data
// access: no watch, hook or trace sees it. The cartridge comes first: it
// holds most code.
template <typename T>
[[gnu::always_inline]] inline uint32_t fetch(gba::GbaBus& bus, uint32_t pc) {
  constexpr uint32_t kWidth = sizeof(T);
  const uint8_t* p = nullptr;
  const uint32_t region = pc >> 24;
  if (__builtin_expect(region - 0x08u < 5u, 1)) {
    const uint32_t offset = pc & 0x1FFFFFFu;
    if (bus.rom != nullptr && !bus.mapper.enabled && offset - 0xC4u >= 8u &&
        offset + uint64_t{kWidth} <= bus.mapper.rom_size)
      p = bus.rom + offset;
  } else if (region == 0x03) {
    p = bus.iwram + (pc & (gba::GbaBus::kIwramSize - kWidth));
  } else if (region == 0x02) {
    p = bus.ewram + (pc & (gba::GbaBus::kEwramSize - kWidth));
  }
  if (p == nullptr || (pc & (kWidth - 1)) != 0) return kWidth == 2 ? bus.read16(pc) : bus.read32(pc);
  T value;
  std::memcpy(&value, p, kWidth);
  return value;
}

[[gnu::always_inline]] inline uint32_t decode_at(gba::GbaBus& bus, uint32_t pc, bool thumb) {
  const uint32_t raw = thumb ? fetch<uint16_t>(bus, pc) : fetch<uint32_t>(bus, pc);
  const uint32_t slot = (pc >> 1) % DecodedCache::kEntries;
  const uint64_t key = decoded_key(pc, thumb, raw);
  if (__builtin_expect(s_decoded.keys[slot] != key, 0)) {
    armv4t::DecodedInsn& e = s_decoded.entries[slot];
    e = thumb ? armv4t::decode_thumb(static_cast<uint16_t>(raw), pc) : armv4t::decode_arm(raw, pc);
    s_decoded.forms[slot] = armv4t::fast_form(e);
    s_decoded.keys[slot] = key;
  }
  return slot;
}

// Who steps: the bridge (its accesses go straight to the console), a single
// force step, or the force steps' batch. The batch runs only past a gate
// that found gen_yield clear at this PC (so no instruction trace is on, the
// setter keeping kYieldInsnTrace current) outside the BIOS.
enum class StepPath { Bridge, Force, Batch };

// The data bus is a concrete type, so the interpreter's accesses through it
// are direct calls.
template <StepPath kPath, class DataBus>
[[gnu::always_inline]] inline bool step_one(armv4t::CpuState& state, gba::GbaBus& bus, DataBus& data_bus,
                                            uint32_t bridge_start_pc) {
  constexpr bool from_bridge = kPath == StepPath::Bridge;
  const uint32_t pc = state.r[15];
  const bool thumb = state.thumb;
  const uint32_t old_mode = state.mode;
  // Open-bus reads of the bridge's direct accesses name this instruction.
  // The two flags rarely change: stored only then, since a byte store may
  // alias anything and the loads after it would be made again.
  bus.cpu_pc = pc;
  const uint8_t in_bios = kPath != StepPath::Batch && pc <= 0x3FFF ? 1 : 0;
  if (__builtin_expect(bus.cpu_in_bios != in_bios || bus.cpu_thumb != (thumb ? 1 : 0), 0)) {
    bus.cpu_in_bios = in_bios;
    bus.cpu_thumb = thumb ? 1 : 0;
  }
  if (kPath != StepPath::Batch && g_runtime_insn_trace) runtime_insn_fp();

  const uint32_t slot = decode_at(bus, pc, thumb);
  const armv4t::DecodedInsn& insn = s_decoded.entries[slot];
  const armv4t::FastForm form = s_decoded.forms[slot];
  int cycles = 1;
  const armv4t::StepStatus result = armv4t::interpret_decoded(state, data_bus, insn, form, &cycles);
  // The banks and SPSRs change only with the mode, an MSR or a user-bank
  // load (none of them a fast form); otherwise the registers and the CPSR
  // are all that moved, and the batch keeps those in its record.
  if (form == armv4t::FastForm::None &&
      (state.mode != old_mode || insn.op == armv4t::Op::MSR || (insn.op == armv4t::Op::LDM && insn.block.user))) {
    armv4t::cpu_from_interp(state, g_cpu);
  } else if constexpr (kPath != StepPath::Batch) {
    std::memcpy(g_cpu.R, state.r, sizeof g_cpu.R);
    g_cpu.cpsr = armv4t::cpsr_value(state);
  }
  // Fast forms only continue or branch.
  if (__builtin_expect(result > armv4t::StepStatus::Branched, 0)) {
    if constexpr (kPath == StepPath::Batch) data_bus.sync();
    switch (result) {
      case armv4t::StepStatus::Undefined:
      case armv4t::StepStatus::NotImplemented: {
        const char* what = result == armv4t::StepStatus::Undefined ? "Undefined" : "NotImplemented";
        if (from_bridge) {
          runtime_fatal(kBridgeTraceDepth,
                        "runtime_arm: SELF-HEAL bridge hit interpreter %s at pc=0x%08X while bridging dispatch miss "
                        "0x%08X. The reference interpreter cannot execute this op; add its lowering in "
                        "src/armv4t/interpreter.\n",
                        what, pc, bridge_start_pc);
        }
        runtime_fatal(kBridgeTraceDepth,
                      "runtime_arm: FORCE-INTERP hit interpreter %s at pc=0x%08X. The reference interpreter cannot "
                      "execute this op; add its lowering in src/armv4t/interpreter.\n",
                      what, pc);
      }
      case armv4t::StepStatus::SoftwareInterrupt: {
        // runtime_swi charges the SWI entry itself.
        g_cpu.R[15] = pc + (thumb ? 2u : 4u);
        runtime_swi(insn.imm24);
        return true;
      }
      case armv4t::StepStatus::ExceptionReturn:
        // Lets an interrupt handler running as a nested loop see its return.
        runtime_mark_iret(old_mode);
        break;
      case armv4t::StepStatus::Continue:
      case armv4t::StepStatus::Branched:
        break;
    }
  }
  if constexpr (kPath == StepPath::Batch) {
    // The lean tick with the CPSR's I bit from the batch's record (gen_irq
    // is CPSR_I_BIT or 0; every step charges at least one cycle); g_cpu
    // takes the record before the full tick. The cycle probe keeps the
    // tick's rare word set, so only the full tick ever reads the source's
    // name.
    const int64_t left = g_runtime_deadline - static_cast<int64_t>(cycles);
    const uint32_t masked = static_cast<uint32_t>(state.flags & armv4t::kFlagI) << 3;
    static_assert(armv4t::kFlagI << 3 == CPSR_I_BIT);
    if (__builtin_expect(left > 0 && (g_runtime_fast.gen_tick | (g_runtime_fast.gen_irq & ~masked)) == 0, 1)) {
      g_runtime_clock += static_cast<uint32_t>(cycles);
      g_runtime_deadline = left;
      return false;
    }
    data_bus.sync();
    const bool probe = g_cycprobe_window_hi != 0;
    if (__builtin_expect(probe, 0)) g_cycprobe_source = "finterp";
    runtime_tick_generated_slow(static_cast<uint32_t>(cycles));
    if (__builtin_expect(probe, 0)) g_cycprobe_source = "gen";
    return true;
  }
  // The probe's window is read once at start: with it off nothing reads the
  // source's name.
  const bool probe = g_cycprobe_window_hi != 0;
  if (__builtin_expect(probe, 0)) g_cycprobe_source = from_bridge ? "bridge" : "finterp";
  bool full;
  if (from_bridge) {
    // The bridge's accesses go straight to the console, past the memory
    // routines that keep generated code's gates: its tick reads the live
    // state.
    full = runtime_tick_inline_full(static_cast<uint32_t>(cycles));
  } else {
    // The force step's accesses go through the memory routines, as
    // generated code's do: the same lean tick is exact.
    full = runtime_tick_generated_full(static_cast<uint32_t>(cycles));
  }
  if (__builtin_expect(probe, 0)) g_cycprobe_source = "gen";
  return full;
}

// After a forced step: whether the CPU now runs in the BIOS, and the BIOS
// latch of a halt there.
inline void note_bios_after_force_step(gba::GbaBus& bus) {
  const uint32_t pc = g_cpu.R[15];
  const uint8_t in_bios = pc <= 0x3FFF ? 1 : 0;
  if (bus.cpu_in_bios != in_bios) bus.cpu_in_bios = in_bios;
  if (bus.io.halted && pc <= 0x3FFF) bus.bios_latch = bus.open_bus_value(pc, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0);
}

}  // namespace

bool interp_bridge_step(armv4t::CpuState& state, gba::GbaBus& bus, bool from_bridge, uint32_t bridge_start_pc) {
  if (from_bridge) return step_one<StepPath::Bridge>(state, bus, bus, bridge_start_pc);
  return step_one<StepPath::Force>(state, bus, bus, bridge_start_pc);
}

extern "C" void force_interp_step(void) {
  gba::GbaBus* bus = current_bus();
  if (!bus) return;
  const int thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
  if (gba_mod_function_entry_inline(g_cpu.R[15], thumb, &g_cpu)) return;
  // This path is the one that runs changed code, so the yield check must not
  // trap it as stale. A stop request (set through its setter) is in the
  // check's summary word.
  g_runtime_no_stale_check = 1;
  const bool yield = runtime_should_yield_generated();
  g_runtime_no_stale_check = 0;
  if (yield) return;
  // Without a BIOS image its vectors are served in place, as dispatch does.
  if (g_cpu.R[15] <= 0x3FFF && g_runtime_bios_vector_hook) {
    g_runtime_bios_vector_hook(g_cpu.R[15]);
    return;
  }

  // Every field is written by the conversion; an interrupt step nested in
  // the tick below is done with it before this step reads g_cpu again.
  static armv4t::CpuState state;
  armv4t::cpu_to_interp(g_cpu, state);
  ForceInterpBus data_bus(bus);
  step_one<StepPath::Force>(state, *bus, data_bus, 0);
  note_bios_after_force_step(*bus);
  force_interpreted_add(1);
}

namespace {

// Per decode-cache slot, the PC whose entry-hook filter bit the batch last
// found clear, with the filter's count of additions read before it (in the
// high word): while the count stays, the bit is still clear.
struct HookFilterAnswers {
  uint64_t clear[DecodedCache::kEntries];
  HookFilterAnswers() {
    for (uint64_t& k : clear) k = ~uint64_t{0};  // no PC is odd
  }
};
HookFilterAnswers s_hook_answers;

// True when force_interp_step would take its common path at pc: both of the
// yield checks the run loop and the step make return false there without
// running the full routine (gen_yield holds the requests, the stop PC, the
// restart PC, the instruction trace and a halt, all kept by their setters
// and by every store to the I/O page), and no mod function may own the
// entry. Self-heal results come from other threads: their own word.
[[gnu::always_inline]] inline bool force_step_is_plain(uint32_t pc) {
  if (__builtin_expect(g_runtime_fast.gen_yield != 0, 0)) return false;
  if (__builtin_expect(pc <= 0x3FFFu, 0)) return false;
  const uint64_t key = (uint64_t{g_function_hook_filter_used.load(std::memory_order_acquire)} << 32) | pc;
  uint64_t& known = s_hook_answers.clear[(pc >> 1) % DecodedCache::kEntries];
  if (__builtin_expect(known != key, 0)) {
    if (function_hook_filter_may_hold(pc)) return false;
    known = key;
  }
  return !self_heal_results_waiting();
}

}  // namespace

uint64_t force_interp_run(const ForceInterpRunCounters& counters) {
  gba::GbaBus* bus = current_bus();
  if (!bus || !g_runtime_force_interp_all) return 0;
  armv4t::CpuState state;
  armv4t::cpu_to_interp(g_cpu, state);
  BatchBus data_bus(bus, &state);
  uint64_t* const steps = counters.steps;
  uint64_t* const frame_after_step = counters.frame_after_step;
  const uint64_t* const frame = counters.frame;
  uint64_t ran = 0;
  // Each pass is one force_interp_step and the run loop's bookkeeping after
  // it. The quit flag, the force switch and the restart PC are written only
  // by host code that runs inside a full tick or an SWI (callbacks, nested
  // interrupt loops), so they are tested after such a step, where the state
  // is also converted again; everything else that ends the batch is in the
  // gate before each instruction. After a step that ran host code g_cpu
  // holds the truth; otherwise the registers are the batch's until it ends.
  while (*counters.quit == 0 && g_runtime_force_interp_all && !bus->io.halted) {
    bool moved = false;
    while (force_step_is_plain(state.r[15])) {
      moved = step_one<StepPath::Batch>(state, *bus, data_bus, 0);
      // Between instructions the console's BIOS flag is already clear
      // outside the BIOS; only host code or a step into the BIOS moves it.
      if (__builtin_expect(moved || state.r[15] <= 0x3FFFu, 0)) {
        if (!moved) data_bus.sync();
        note_bios_after_force_step(*bus);
      }
      ++*steps;
      *frame_after_step = *frame;
      ++ran;
      if (moved) break;
    }
    if (!moved) {
      data_bus.sync();
      break;
    }
    if (g_runtime_restart_pc) break;
    armv4t::cpu_to_interp(g_cpu, state);
  }
  force_interpreted_add(ran);
  return ran;
}
