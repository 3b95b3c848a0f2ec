/*
 * Records what the guest did and can stop the process at a chosen event. Inline appends fill the
 * trace ring defined here and call out of line only while the switch word is non-zero; the first
 * such call reads the environment, settles that word and refreshes the fast paths that depend on
 * it. Readers rebuild events from one running cursor, which gives the count, the position and the
 * sequence number. The interrupt and SWI logs are separate rings with their own head and count,
 * allocated on first use and left alone by the run reset.
 */
#include "runtime/trace.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "runtime/call_stack.h"
#include "runtime/clock_fast.h"
#include "runtime/env.h"
#include "runtime/fatal.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/insn_trace.h"
#include "runtime/state_fallback.h"
#include "runtime/symbols.h"

namespace {


// The stop switches, read once at the first event.
struct StopSwitches {
  // True when at least one stop is on; the one test that decides whether an event needs the
  // detailed checks.
  bool any;
  bool bios_write;
  bool write_addr_on;
  uint32_t write_addr;
  // Compared with the count of VBlank starts, so writes before that point pass unnoticed.
  uint64_t write_min_frame;
  bool write_value_on;
  uint32_t write_value;
  // Used by the address stop alone; the other stops hand runtime_fatal a fixed 96 or 160.
  uint32_t dump_depth;
  bool high_read;
  bool branch_pc_on;
  uint32_t branch_pc;
  int branches_left;  // branch events still allowed to pass; negative = off
};

StopSwitches read_stop_switches() {
  StopSwitches s{};
  s.bios_write = env_switch("QUILLON_ABORT_ON_BIOS_WRITE", EnvSwitch::OnWhenSet);
  // Presence is kept apart from the value, so that address 0 can be watched too. The value and
  // branch-pc switches work the same way.
  s.write_addr_on = env_text("QUILLON_ABORT_ON_MEM_WRITE_ADDR") != nullptr;
  s.write_addr = env_u32("QUILLON_ABORT_ON_MEM_WRITE_ADDR", 0);
  s.write_min_frame = env_u64("QUILLON_ABORT_ON_MEM_WRITE_MIN_FRAME", 0);
  s.write_value_on = env_text("QUILLON_ABORT_ON_MEM_WRITE_VALUE") != nullptr;
  s.write_value = static_cast<uint32_t>(env_u64("QUILLON_ABORT_ON_MEM_WRITE_VALUE", 0));
  s.dump_depth = env_u32("QUILLON_TRACE_DUMP_DEPTH", 160);
  // An explicit 0 counts as unset and gives the default depth.
  if (s.dump_depth == 0) s.dump_depth = 160;
  s.high_read = env_switch("QUILLON_ABORT_ON_MEM_READ_HIGH", EnvSwitch::OnWhenSet);
  s.branch_pc_on = env_text("QUILLON_ABORT_ON_BRANCH_PC") != nullptr;
  s.branch_pc = env_u32("QUILLON_ABORT_ON_BRANCH_PC", 0);
  s.branches_left = env_int("QUILLON_ABORT_AFTER_BRANCHES", -1);
  // The minimum frame, the value and the dump depth only refine the address stop, so setting them
  // alone turns nothing on. A branch count of 0 does count as on: it stops at the first branch.
  s.any = s.bios_write || s.write_addr_on || s.high_read || s.branch_pc_on || s.branches_left >= 0;
  return s;
}

StopSwitches s_switches{};
bool s_switches_read = false;

// Reads the environment on the first call only; later changes to the variables have no effect. The
// result is a reference because the branch countdown is kept in the shared copy.
StopSwitches& stop_switches() {
  if (!s_switches_read) {
    s_switches = read_stop_switches();
    s_switches_read = true;
    // This must be stored before the two refreshes below, because what they enable depends on the
    // word being clear. With no stop on it drops to 0, and inline appends then no longer call out
    // of line.
    g_runtime_trace_switches = s_switches.any ? 1u : 0u;
    // Straight runs and the call stack's inline paths go on only while the
    // word is clear (their events then skip the test: nothing writes it
    // again).
    runtime_generated_floors_refresh(&g_runtime_fast);
    runtime_call_fast_refresh();
  }
  return s_switches;
}

// The ring's count follows from the events appended since the reset.
uint32_t ring_count() {
  // The cursor keeps growing after the ring has wrapped, so the count is capped at the capacity:
  // 5000 appended events give 4096.
  const uint64_t appended = runtime_trace_appended();
  return appended < kRuntimeTraceCapacity ? static_cast<uint32_t>(appended) : kRuntimeTraceCapacity;
}

[[gnu::noinline, gnu::cold]] void apply_stop_switches(StopSwitches& s, uint32_t kind, uint32_t pc,
                                                      uint32_t addr, uint32_t value, uint32_t aux) {
  if (kind == RUNTIME_TRACE_MEM_WRITE) {
    if (s.bios_write && addr <= 0x3FFF) {
      runtime_fatal(96, "runtime_trace: generated BIOS-region write pc=0x%08X addr=0x%08X value=0x%08X width=%u\n",
                    pc, addr, value, aux);
    }
    // All conditions must hold for the same write: the exact address, enough VBlanks and, if a
    // value was given, that value. The address is compared for equality, so a wider write that
    // starts below the watched byte does not match.
    if (s.write_addr_on && addr == s.write_addr && g_vblank_starts >= s.write_min_frame &&
        (!s.write_value_on || value == s.write_value)) {
      char pc_sym[160], addr_sym[160];
      symbol_format_code(pc_sym, sizeof pc_sym, pc);
      symbol_format_data(addr_sym, sizeof addr_sym, addr);
      runtime_fatal(s.dump_depth,
                    "runtime_trace: mem-write-addr abort pc=0x%08X%s addr=0x%08X%s value=0x%08X width=%u "
                    "(vblanks=%llu)\n",
                    pc, pc_sym, addr, addr_sym, value, aux, static_cast<unsigned long long>(g_vblank_starts));
    }
  } else if (kind == RUNTIME_TRACE_MEM_READ) {
    if (s.high_read && addr >= 0x0E000000) {
      runtime_fatal(160, "runtime_trace: high mem-read abort pc=0x%08X addr=0x%08X value=0x%08X width=%u\n", pc,
                    addr, value, aux);
    }
  } else if (kind == RUNTIME_TRACE_BRANCH) {
    if (s.branches_left >= 0) {
      // The counter is the number of branches still let through: set to 2, it passes two branches,
      // falling to 1 and then 0, and the third stops the process.
      if (s.branches_left == 0) runtime_fatal(96, "runtime_trace: branch abort at pc=0x%08X target=0x%08X\n", pc, addr);
      --s.branches_left;
    }
    // This matches the address the branch is made from, not its target, which travels in addr.
    if (s.branch_pc_on && pc == s.branch_pc) {
      runtime_fatal(160, "runtime_trace: branch-pc abort at pc=0x%08X target=0x%08X\n", pc, addr);
    }
  }
}

// Oldest-first index of the i-th of the last n events of a ring.
inline uint32_t ring_index(uint32_t head, uint32_t capacity, uint32_t n, uint32_t i) {
  // head is the slot the next entry will take, and n must not exceed capacity; adding capacity
  // first keeps the unsigned subtraction from wrapping. With capacity 8, head 2 and n 5, i = 0
  // gives slot 5 and i = 4 gives slot 1, the newest, just before head.
  return (head + capacity - n + i) % capacity;
}

// The i-th of the last n events, oldest first, with every field spelt out;
// its sequence number follows from the append count.
RuntimeTraceEvent trace_event_at(uint32_t n, uint32_t i) {
  const uint64_t appended = runtime_trace_appended();
  // The mask replaces a modulo and relies on the capacity being a power of two; n must not exceed
  // the ring's count. With 5000 events appended and n = 3, i = 0 reads slot 4997 & 4095 = 901 and
  // gets sequence number 4998, and i = 2 gets 5000.
  const RuntimeTraceRecord& r =
      g_runtime_trace_ring[(appended - n + i) & (kRuntimeTraceCapacity - 1)];
  RuntimeTraceEvent e;
  e.seq = static_cast<uint32_t>(appended - n + i + 1);
  e.cycles = r.cycles;
  e.kind = r.kind_aux & 0xFFu;
  e.pc = r.pc;
  e.cpsr = r.cpsr;
  e.addr = r.addr;
  e.value = r.value;
  e.aux = r.kind_aux >> 8;
  e.r0 = r.r0;
  e.r1 = r.r1;
  e.r2 = r.r2;
  e.r3 = r.r3;
  e.r4 = r.r4;
  e.r5 = r.r5;
  e.r12 = r.r12;
  e.sp = r.sp;
  e.lr = r.lr;
  return e;
}

// A ring whose storage stays null until its first entry. head is the next slot to write; count
// grows to the capacity and then stays there.
template <class Entry>
struct LogRing {
  Entry* entries = nullptr;
  uint32_t head = 0;
  uint32_t count = 0;
};

LogRing<IrqLogEntry> s_irq_log;
LogRing<SwiLogEntry> s_swi_log;

template <class Entry>
void ring_push(LogRing<Entry>& ring, uint32_t capacity, const Entry& e) {
  // Once the ring is full, head points at the oldest entry, which is overwritten here. The storage
  // must already be allocated.
  ring.entries[ring.head] = e;
  ring.head = (ring.head + 1) % capacity;
  if (ring.count < capacity) ++ring.count;
}

// Writes a ring as CSV, oldest first: the header line, then one row per
// entry, given its sequence number. Returns the rows written, 0 when there
// is nothing to write or the file cannot be made.
template <class Entry, class WriteRow>
uint32_t ring_save_csv(const char* path, const LogRing<Entry>& ring, uint32_t capacity, const char* header,
                       WriteRow write_row) {
  // This is tested before the file is opened, so an empty log neither creates a file nor truncates
  // an existing one.
  if (!path || !path[0] || ring.count == 0) return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  std::fputs(header, f);
  const uint32_t n = ring.count;
  // The number handed to the row writer is its place in this file, from 0 for the oldest entry
  // still held, not a count since the run began.
  for (uint32_t i = 0; i < n; ++i) write_row(f, i, ring.entries[ring_index(ring.head, capacity, n, i)]);
  std::fclose(f);
  return n;
}

}  // namespace

extern "C" {

// The alignment puts each 64-byte record on a cache line of its own.
alignas(64) RuntimeTraceRecord g_runtime_trace_ring[RUNTIME_TRACE_RING_SIZE];
uint64_t g_runtime_trace_cursor = 0;
// Starts non-zero so that the first event goes out of line, where the environment is read;
// starting at 0 would leave the stop switches unread.
uint32_t g_runtime_trace_switches = 1;

void runtime_trace_apply_switches(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux) {
  StopSwitches& s = stop_switches();
  // Tested again because the first event gets here even when no stop turns out to be on.
  if (s.any) apply_stop_switches(s, kind, pc, addr, value, aux);
}

void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t value, uint32_t aux) {
  runtime_trace_event_inline(kind, pc, addr, value, aux);
}

const char* runtime_trace_kind_name(uint32_t kind) {
  switch (kind) {
    case RUNTIME_TRACE_DISPATCH: return "dispatch";
    case RUNTIME_TRACE_EXCHANGE: return "exchange";
    case RUNTIME_TRACE_SWI: return "swi";
    case RUNTIME_TRACE_MEM_WRITE: return "mem_w";
    case RUNTIME_TRACE_BRANCH: return "branch";
    case RUNTIME_TRACE_IRQ: return "irq";
    case RUNTIME_TRACE_CALL: return "call";
    case RUNTIME_TRACE_MEM_READ: return "mem_r";
    default: return "unknown";
  }
}

uint32_t runtime_trace_count(void) { return ring_count(); }

void runtime_trace_dump(uint32_t n) {
  const uint32_t count = ring_count();
  // Clamping to the held count keeps the offsets in trace_event_at from reaching before the first
  // event.
  if (n > count) n = count;
  std::fprintf(stderr, "runtime_trace: last %u event(s)\n", n);
  for (uint32_t i = 0; i < n; ++i) {
    const RuntimeTraceEvent e = trace_event_at(n, i);
    char pc_sym[160], addr_sym[160];
    symbol_format_code(pc_sym, sizeof pc_sym, e.pc);
    // addr is looked up as data whatever the kind, so a branch target shows a name only if a data
    // symbol covers it.
    symbol_format_data(addr_sym, sizeof addr_sym, e.addr);
    std::fprintf(stderr,
                 "  #%u %-8s pc=0x%08X%s cpsr=0x%08X addr=0x%08X%s value=0x%08X aux=0x%X r0=0x%08X r1=0x%08X "
                 "r2=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r12=0x%08X sp=0x%08X lr=0x%08X\n",
                 e.seq, runtime_trace_kind_name(e.kind), e.pc, pc_sym, e.cpsr, e.addr, addr_sym, e.value, e.aux,
                 e.r0, e.r1, e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
  }
  std::fflush(stderr);
}

// out needs room for n events; when fewer are held, the elements past the returned count are left
// untouched.
uint32_t runtime_trace_copy(RuntimeTraceEvent* out, uint32_t n) {
  if (!out || n == 0) return 0;
  const uint32_t count = ring_count();
  if (n > count) n = count;
  for (uint32_t i = 0; i < n; ++i) out[i] = trace_event_at(n, i);
  return n;
}

void runtime_trace_irq_depth_check(uint32_t depth, uint64_t entries, uint32_t ret) {
  // Read once, at the first check, and kept for the life of the process.
  static const int limit = env_int("QUILLON_ABORT_ON_IRQ_DEPTH", 0);
  // The sign test comes first because the default limit of 0 would otherwise match every depth.
  if (limit > 0 && depth >= static_cast<uint32_t>(limit)) {
    runtime_fatal(160, "runtime_irq: nesting depth %u reached (entries=%llu) ret=0x%08X cpsr=0x%08X\n", depth,
                  static_cast<unsigned long long>(entries), ret, g_cpu.cpsr);
  }
}

uint32_t runtime_current_pc(void) { return g_cpu.R[15]; }

void runtime_arm_reset(void) {
  // This alone empties the ring, since the count is derived from the cursor; old records stay in
  // memory but are out of the readers' reach. The stop switches, with any branch countdown under
  // way, carry on across the reset.
  g_runtime_trace_cursor = 0;
  g_runtime_clock = 0;
  runtime_set_insn_trace(env_switch("QUILLON_INSN_TRACE", EnvSwitch::OnUnlessLeadingZero) ? 1 : 0);
  insn_trace_clear();
}

void irq_log_record(uint32_t src, uint32_t ret, uint32_t cpsr, uint32_t from_halt) {
  if (!s_irq_log.entries) {
    // The nothrow form makes a lack of memory cost log entries instead of throwing out of
    // interrupt entry.
    s_irq_log.entries = new (std::nothrow) IrqLogEntry[kIrqLogCapacity];
    if (!s_irq_log.entries) return;  // skip the entry; try again at the next interrupt
  }
  ring_push(s_irq_log, kIrqLogCapacity, IrqLogEntry{g_runtime_clock, src, ret, cpsr, from_halt});
}

uint32_t irq_log_count(void) { return s_irq_log.count; }

uint32_t irq_log_copy(IrqLogEntry* out, uint32_t n) {
  // Before the first interrupt there is no storage, and the answer is 0 entries.
  if (!out || n == 0 || !s_irq_log.entries) return 0;
  if (n > s_irq_log.count) n = s_irq_log.count;
  for (uint32_t i = 0; i < n; ++i) out[i] = s_irq_log.entries[ring_index(s_irq_log.head, kIrqLogCapacity, n, i)];
  return n;
}

uint32_t irq_log_save(const char* path) {
  return ring_save_csv(path, s_irq_log, kIrqLogCapacity, "seq,cycles,src,ret,cpsr,from_halt\n",
                       [](std::FILE* f, uint32_t i, const IrqLogEntry& e) {
                         std::fprintf(f, "%u,%llu,0x%04x,0x%08x,0x%08x,%u\n", i,
                                      static_cast<unsigned long long>(e.cycles), e.src, e.ret, e.cpsr, e.from_halt);
                       });
}

void swi_log_record(uint32_t imm, uint32_t ret, uint32_t r0, uint32_t r1, uint32_t r2, uint32_t lr,
                    uint32_t iwflags) {
  // The variable is read at the first SWI and the answer kept, so setting it later does not start
  // the log.
  static bool on = env_switch("QUILLON_SWI_LOG", EnvSwitch::OnWhenSet);
  if (!on) return;
  if (!s_swi_log.entries) {
    s_swi_log.entries = new (std::nothrow) SwiLogEntry[kSwiLogCapacity];
    if (!s_swi_log.entries) {
      // Unlike the IRQ log, a failed allocation turns this log off for good, and later SWIs return
      // at the test above.
      on = false;
      return;
    }
  }
  ring_push(s_swi_log, kSwiLogCapacity, SwiLogEntry{g_runtime_clock, imm, ret, r0, r1, r2, lr, iwflags});
}

uint32_t swi_log_count(void) { return s_swi_log.count; }

uint32_t swi_log_save(const char* path) {
  // With logging off the ring stays empty, so this returns 0 and makes no file.
  return ring_save_csv(path, s_swi_log, kSwiLogCapacity, "seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n",
                       [](std::FILE* f, uint32_t i, const SwiLogEntry& e) {
                         std::fprintf(f, "%u,%llu,%u,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x,0x%08x\n", i,
                                      static_cast<unsigned long long>(e.cycles), e.imm, e.ret, e.r0, e.r1, e.r2,
                                      e.lr, e.iwflags);
                       });
}

}  // extern "C"
