/*
 * Decides whether running guest code must return to the runner, and calls the host's VBlank and
 * stall callbacks from inside that decision. runtime_should_yield makes the full check and then
 * rebuilds the summary words that the inline fast path reads. The request setters rebuild them
 * too, because a flag changed without a refresh would leave those words out of date. Unwinding
 * cuts the call record back to the runner's base, after which the runner dispatches R[15] again.
 * Beside this, a watchdog times a guest that spins without a sign of life and writes one hang
 * report.
 */
#include "runtime/yield.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/bus.h"
#include "runtime/call_stack.h"
#include "runtime/clock.h"
#include "runtime/code_mod.h"
#include "runtime/cpu_state.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/file_io.h"
#include "runtime/insn_trace.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"
#include "runtime/trace.h"
#include "tools/m4a_probe.h"

extern "C" uint64_t g_runtime_idle_vcount_skips;

std::function<bool()> g_runtime_vblank_callback;
std::function<void()> g_runtime_stall_present;
std::function<void()> g_runtime_frame_callback;
std::function<void()> g_runtime_host_pump;

extern "C" {
// Stays set until runtime_clear_unwind_request or a newly set VBlank callback clears it; the yield
// check reads it without consuming it.
uint8_t g_runtime_unwind_request = 0;
int g_excursion_request = 0;
uint8_t g_runtime_stop_request = 0;
// Zero means that no stop address is set, so address 0 itself cannot be one.
uint32_t g_runtime_stop_pc = 0;
// Set when the guest jumps back to the cartridge start inside an interrupt, and held until
// runtime_take_restart_pc collects it. Zero means none.
uint32_t g_runtime_restart_pc = 0;
uint8_t g_runtime_no_stale_check = 0;
uint64_t g_runtime_present_in_place_unwinds = 0;
}

namespace {

struct Settings {
  bool yield_on_vblank;
  uint32_t present_in_place_limit;
  bool watchdog;
  uint32_t hang_seconds;
};

Settings read_settings() {
  Settings s{};
  s.yield_on_vblank = env_switch("QUILLON_YIELD_ON_VBLANK", EnvSwitch::OnUnlessZero);
  const uint32_t limit = env_u32("QUILLON_PRESENT_IN_PLACE_CALL_DEPTH", 512);
  // A value outside 1 to 1023 falls back to the default instead of the nearest bound: 2000 gives
  // 512, not 1023.
  s.present_in_place_limit = limit >= 1 && limit <= 1023 ? limit : 512;
  s.watchdog = env_switch("QUILLON_HANG_WATCHDOG", EnvSwitch::OnUnlessZero);
  const int seconds = env_int("QUILLON_HANG_SECONDS", 4);
  s.hang_seconds = seconds < 1 ? 4 : static_cast<uint32_t>(seconds);
  return s;
}

Settings s_settings;
bool s_settings_read = false;

// The environment is read once, on first use. Later changes to it have no effect until
// runtime_yield_reset_for_test drops the stored copy.
const Settings& settings() {
  if (!s_settings_read) {
    s_settings = read_settings();
    s_settings_read = true;
  }
  return s_settings;
}

// VBlank counts already dealt with. Comparing them with the current count limits each callback to
// one call per VBlank, and a jump from 5 to 8 leads to one call, not three.
struct Frames {
  uint64_t last_vblank_callback = 0;
  uint64_t last_stall_present = 0;
} s_frames;

// Remembers where the cartridge's first instruction branches to, so the ROM word is read once.
// known stays false when that word is not a branch.
struct RomEntry {
  bool read = false;
  bool known = false;
  uint32_t target = 0;
} s_rom_entry;

// reference_ns is the time of the last sign of life, and the spin time is measured from it. The
// last_ fields hold the counter values seen then, and fired keeps the report from being written
// twice.
struct Watchdog {
  bool started = false;
  int64_t reference_ns = 0;
  uint64_t last_frame = 0;
  uint64_t last_spin_skips = 0;
  uint64_t last_halt_entries = 0;
  bool fired = false;
} s_watchdog;

// Reasons why the next check must take the full path. They are separate bits, so several can hold
// at once.
enum YieldRare : uint32_t {
  kYieldRequest = 1,
  kYieldStopPc = 2,
  kYieldRestart = 4,
  kYieldInIrq = 8,
  kYieldFrame = 16,
  kYieldStall = 32,
  kYieldWatchdog = 64,
  kYieldUnread = 128,
  kYieldForceHook = 256,
  kYieldInsnTrace = 512,
};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline bool user_or_system(uint32_t cpsr) {
  const uint32_t mode = cpsr & CPSR_MODE_MASK;
  return mode == ARM_MODE_USER || mode == ARM_MODE_SYSTEM;
}

// Cuts the call record back to the runner's base, to match the native frames that are about to
// return. The constant true lets yield_check return the call directly.
inline bool unwind_to_base() {
  runtime_call_truncate(g_runtime_call_base);
  return true;
}

bool stale_code_trap(uint32_t pc, int thumb) {
  const RuntimeForceInterpHook hook = g_runtime_force_interp_hook;
  if (hook == code_mod_force_interp) {
    if (pc < 0x08000000u || pc > 0x09FFFFFFu) return false;
    const uint64_t* pages = g_runtime_code_mod_pages;
    // One bit covers 256 bytes, and 64 bits share a word: pc 0x08012345 is page 291, which is bit
    // 35 of word 4. A clear bit settles most checks without the exact lookup that follows.
    const uint32_t page = (pc - 0x08000000u) >> 8;
    if (!pages || !((pages[page >> 6] >> (page & 63)) & 1u)) return false;
    if (!code_mod_is_changed(pc, thumb)) return false;
    ++g_runtime_code_mod_stale_traps;
    return true;
  }
  // Another hook gets no page filter and is asked at each full check.
  return hook(pc, thumb) != 0;
}

void check_rom_restart(uint32_t pc) {
  if (!s_rom_entry.read) {
    s_rom_entry.read = true;
    const uint32_t word = bus_read_u32(0x08000000u);
    // 0xA in bits 24 to 27 marks an ARM branch.
    if (((word >> 24) & 0xFu) == 0xAu) {
      // Shifting left and back drops the opcode and sign-extends the 24-bit word offset. The ARM
      // PC reads 8 bytes ahead, so 0xEA00002E leads to 0x08000008 + 4 * 46 = 0x080000C0.
      const int32_t offset = static_cast<int32_t>(word << 8) >> 8;
      s_rom_entry.target = 0x08000008u + 4u * static_cast<uint32_t>(offset);
      s_rom_entry.known = true;
    }
  }
  const uint32_t at = pc & ~1u;
  if (at == 0x08000000u || (s_rom_entry.known && pc == s_rom_entry.target)) {
    // yield_check tests this word right after the call returns and unwinds in the same check.
    g_runtime_restart_pc = pc;
    runtime_call_floor_set(0);
    std::fprintf(stderr,
                 "runtime: guest restarted at 0x%08X from inside an IRQ (irq_depth=%u, cpsr=0x%08X) - abandoning "
                 "the handler and unwinding to the runner\n",
                 pc, g_runtime_irq_depth, g_cpu.cpsr);
    std::fflush(stderr);
  }
}

void write_hang_report(gba::GbaBus& bus);

// The time check of a counting watchdog: fires once the guest has spun for
// the configured seconds since the reference time.
void watchdog_time_check(gba::GbaBus* bus) {
  Watchdog& w = s_watchdog;
  // Whole seconds, rounded down: with a limit of 4, a spin of 3.9 seconds does not fire yet.
  const int64_t elapsed = (now_ns() - w.reference_ns) / 1000000000;
  if (elapsed >= static_cast<int64_t>(settings().hang_seconds)) {
    w.fired = true;
    if (bus) write_hang_report(*bus);
  }
}

void watchdog_check(gba::GbaBus* bus) {
  Watchdog& w = s_watchdog;
  if (!w.started) {
    w.started = true;
    w.reference_ns = now_ns();
    w.last_frame = g_vblank_starts;
    w.last_halt_entries = g_runtime_halt_entries;
  }
  // A halt at the check, or one begun since the last check (the check never
  // runs while the CPU stays halted), is the healthy wait for a frame.
  if ((bus && bus->io.halted) || g_runtime_halt_entries != w.last_halt_entries) {
    w.last_halt_entries = g_runtime_halt_entries;
    w.reference_ns = now_ns();
  } else if (g_runtime_idle_vcount_skips != w.last_spin_skips && g_vblank_starts != w.last_frame) {
    w.last_spin_skips = g_runtime_idle_vcount_skips;
    w.last_frame = g_vblank_starts;
    w.reference_ns = now_ns();
  } else if (!w.fired) {
    // The clock is read once per 1048576 counted checks, because reading it at each one would slow
    // the guest down.
    if ((++g_runtime_fast.watchdog_counter & 0xFFFFFu) == 0) watchdog_time_check(bus);
  }
}

// The order of the tests is the priority. Stale code comes first, since the compiled instruction
// at this PC must not run, then a restart, a stop and an unwind, and only then the callbacks and
// the watchdog.
bool yield_check() {
  const Settings& cfg = settings();
  gba::GbaBus* bus = g_current_bus;
  const uint32_t pc = g_cpu.R[15];
  const uint32_t cpsr = g_cpu.cpsr;

  // The BIOS reads back its own last prefetched opcode.
  if (bus && pc <= 0x3FFFu) bus->bios_latch = bus->open_bus_value(pc, (cpsr & CPSR_T_BIT) ? 1 : 0);

  if (!g_runtime_no_stale_check && g_runtime_force_interp_hook) {
    if (stale_code_trap(pc & ~1u, (cpsr & CPSR_T_BIT) ? 1 : 0)) return true;
  }

  if (g_runtime_irq_depth > 0) {
    // Tested before check_rom_restart, so that a restart already noted is not reported a second
    // time.
    if (g_runtime_restart_pc) return unwind_to_base();
    check_rom_restart(pc);
  }
  if (g_runtime_restart_pc) return unwind_to_base();
  if (g_runtime_stop_request) return true;
  // An unwind waits while an interrupt handler or another privileged mode runs. The flag stays
  // set, so the first check back in user or system mode honours it.
  if ((g_runtime_unwind_request || g_excursion_request) && g_runtime_irq_depth == 0 && user_or_system(cpsr))
    return unwind_to_base();

  // A halted CPU returns so that the runner advances time.
  const bool result = bus && bus->io.halted;

  const uint64_t frame = g_vblank_starts;
  // Covers a guest that keeps the normal callback from running, for example by staying in a
  // handler. With the last callback at VBlank 100, nothing happens here at 101, and from 102 on
  // the host gets one present per VBlank.
  if (g_runtime_stall_present && g_runtime_vblank_callback && frame != s_frames.last_stall_present &&
      frame >= s_frames.last_vblank_callback + 2) {
    s_frames.last_stall_present = frame;
    g_runtime_stall_present();
  }

  if (cfg.yield_on_vblank && g_runtime_irq_depth == 0 && frame != s_frames.last_vblank_callback &&
      user_or_system(cpsr)) {
    // Stored before the callback runs, so that a check made during it does not call it again for
    // the same VBlank.
    s_frames.last_vblank_callback = frame;
    // Without a callback the VBlank itself sends control back to the runner.
    if (!g_runtime_vblank_callback) return unwind_to_base();
    if (g_runtime_vblank_callback()) {
      // The request stays set, so checks keep returning true until the runner clears it or sets a
      // new callback.
      g_runtime_stop_request = 1;
      return true;
    }
    const uint32_t depth = runtime_call_depth();
    // Below the limit the guest goes on with its native frames intact. At the limit they are
    // dropped, because a guest that nests calls without returning would otherwise keep using up
    // host stack.
    if (depth < cfg.present_in_place_limit) return false;
    const uint64_t count = ++g_runtime_present_in_place_unwinds;
    runtime_call_truncate(g_runtime_call_base);
    // True for powers of two, so the message appears at counts 1, 2, 4, 8 and thins out after
    // that.
    if ((count & (count - 1)) == 0) {
      std::fprintf(stderr, "runtime: present-in-place call-depth unwind depth=%u limit=%u count=%llu pc=0x%08X\n",
                   depth, cfg.present_in_place_limit, static_cast<unsigned long long>(count), g_cpu.R[15]);
    }
    return true;
  }

  if (cfg.watchdog) watchdog_check(bus);

  if (g_runtime_stop_pc) return result || g_cpu.R[15] == g_runtime_stop_pc;
  return result;
}

// Hang report: the guest has spun for several seconds without a halt, a new
// frame with a VCOUNT wait, or any other sign of life.
void write_hang_report(gba::GbaBus& bus) {
  const char* reason = "guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin freeze";
  char regs[256];
  int n = 0;
  // Ten entries of 14 characters and six of 15 make 230, so the whole line fits the buffer.
  for (int i = 0; i < 16; ++i) n += std::snprintf(regs + n, sizeof(regs) - n, "r%d=0x%08X ", i, g_cpu.R[i]);

  const uint32_t r0 = g_cpu.R[0];
  char object[252];
  int len = std::snprintf(object, sizeof(object), "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", r0,
                          bus.read32(r0 + 0x5C));
  for (uint32_t k = 0; k < 24; ++k) {
    char word[16];
    const int w = std::snprintf(word, sizeof(word), " %08X", bus.read32(r0 + 4 * k));
    if (len + w >= static_cast<int>(sizeof(object))) break;
    std::memcpy(object + len, word, static_cast<size_t>(w) + 1);
    len += w;
  }
  std::string m4a;
  m4a_dump_json(bus, m4a);
  const unsigned long long cycles = g_runtime_clock;
  const unsigned long long frames = g_vblank_starts;

  std::fprintf(stderr, "\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n  %s\n  %s\n  m4a=%s\n",
               reason, g_cpu.R[15], g_cpu.cpsr, cycles, frames, regs, object, m4a.c_str());
  {
    char head[160];
    std::snprintf(head, sizeof head, "pc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\n", g_cpu.R[15],
                  g_cpu.cpsr, cycles, frames);
    const std::string text = std::string("reason=") + reason + "\n" + head + "regs=" + regs + "\n" + object + "\nm4a=" +
                             m4a + "\n";
    replace_file_atomically("hang_dump.log", text.data(), text.size(), nullptr);
  }
  const uint32_t tail = insn_trace_replace_csv("hang_fp_tail.csv", 16384);
  std::fprintf(stderr, "[hang-watchdog] wrote hang_fp_tail.csv (%u records); arm QUILLON_INSN_TRACE=1 if 0.\n", tail);

  // Static, so the array takes no host stack beneath the guest's native frames.
  static RuntimeTraceEvent events[kRuntimeTraceCapacity];
  const uint32_t count = runtime_trace_copy(events, kRuntimeTraceCapacity);
  std::string trace = "seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n";
  for (uint32_t i = 0; i < count; ++i) {
    const RuntimeTraceEvent& e = events[i];
    char line[192];
    std::snprintf(line, sizeof line,
                  "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,"
                  "0x%08X\n",
                  e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.addr, e.value, e.aux, e.r0, e.r1,
                  e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
    trace += line;
  }
  if (replace_file_atomically("hang_trace.csv", trace.data(), trace.size(), nullptr)) {
    std::fprintf(stderr,
                 "[hang-watchdog] wrote hang_trace.csv (%u mem-write/branch records \xE2\x80\x94 frozen at spin "
                 "onset; find the corrupt-value writer here).\n",
                 count);
  }
  std::fflush(stderr);
}

}  // namespace

// Reads the clock at each call instead of waiting for the check counter. It does not start the
// watchdog: until the first full check has set a reference time there is nothing to measure.
void runtime_watchdog_poll() {
  if (!settings().watchdog) return;
  Watchdog& w = s_watchdog;
  if (!w.started || w.fired) return;
  gba::GbaBus* bus = g_current_bus;
  // A halt is a sign of life; the next full check starts the time again.
  if (bus && bus->io.halted) return;
  if (g_runtime_halt_entries != w.last_halt_entries) {
    w.last_halt_entries = g_runtime_halt_entries;
    w.reference_ns = now_ns();
    return;
  }
  watchdog_time_check(bus);
}

// Repeats the conditions of yield_check as bits. A condition added there needs a bit here as well,
// or the fast path will not know of it.
void runtime_yield_refresh_fast() {
  const Settings& cfg = settings();
  uint32_t rare = 0;
  if (g_runtime_unwind_request || g_excursion_request || g_runtime_stop_request) rare |= kYieldRequest;
  if (g_runtime_stop_pc) rare |= kYieldStopPc;
  if (g_runtime_restart_pc) rare |= kYieldRestart;
  if (g_runtime_irq_depth) rare |= kYieldInIrq;
  const uint64_t frame = g_vblank_starts;
  if (cfg.yield_on_vblank && frame != s_frames.last_vblank_callback) rare |= kYieldFrame;
  if (g_runtime_stall_present && g_runtime_vblank_callback && frame != s_frames.last_stall_present &&
      frame >= s_frames.last_vblank_callback + 2)
    rare |= kYieldStall;
  if (cfg.watchdog) {
    // The full check is needed to start the watchdog and to note a healthy VCOUNT wait. Plain
    // counting does not need it.
    if (!s_watchdog.started ||
        (g_runtime_idle_vcount_skips != s_watchdog.last_spin_skips && frame != s_watchdog.last_frame))
      rare |= kYieldWatchdog;
  }
  // The stale-code trap runs at every check while a hook is installed.
  if (g_runtime_force_interp_hook) rare |= kYieldForceHook;
  // Generated code calls the trace hook only past a check that found no rare
  // condition: the switch counts as one.
  if (g_runtime_insn_trace) rare |= kYieldInsnTrace;
  RuntimeFastPath& f = g_runtime_fast;
  f.yield_rare = rare;
  const gba::GbaBus* bus = g_current_bus;
  f.gen_yield = rare | (bus && bus->io.halted ? RUNTIME_YIELD_HALTED : 0u);
  runtime_generated_floors_refresh(&f);
  f.watchdog_step = cfg.watchdog && s_watchdog.started && !s_watchdog.fired ? 1u : 0u;
}

extern "C" {

bool runtime_should_yield(void) {
  const bool result = yield_check();
  // Must follow the check, which may have moved the frame markers, run callbacks or raised a stop.
  runtime_yield_refresh_fast();
  return result;
}

void runtime_request_unwind(void) {
  g_runtime_unwind_request = 1;
  runtime_yield_refresh_fast();
}

void runtime_clear_unwind_request(void) {
  g_runtime_unwind_request = 0;
  runtime_yield_refresh_fast();
}

void runtime_set_excursion_request(int on) {
  g_excursion_request = on;
  runtime_yield_refresh_fast();
}

void runtime_set_stop_request(int on) {
  g_runtime_stop_request = on ? 1 : 0;
  runtime_yield_refresh_fast();
}

void runtime_set_stop_pc(uint32_t pc) {
  g_runtime_stop_pc = pc;
  runtime_yield_refresh_fast();
}

// Hands the restart address over once; a second call returns 0. The call record, its floor and its
// base all go to zero because the interrupted handler and its callers are abandoned.
uint32_t runtime_take_restart_pc(void) {
  const uint32_t pc = g_runtime_restart_pc;
  if (pc) {
    g_runtime_restart_pc = 0;
    runtime_call_truncate(0);
    runtime_call_floor_set(0);
    g_runtime_call_base = 0;
    runtime_yield_refresh_fast();
  }
  return pc;
}

void runtime_set_bios_latch(uint32_t value) {
  if (gba::GbaBus* bus = g_current_bus) bus->bios_latch = value;
}

}  // extern "C"

void runtime_set_vblank_callback(std::function<bool()> fn) {
  g_runtime_vblank_callback = std::move(fn);
  // Requests left from the previous run would otherwise make the new one return at once.
  g_runtime_stop_request = 0;
  g_runtime_unwind_request = 0;
  runtime_yield_refresh_fast();
}

// Unlike the setter, this leaves pending stop and unwind requests alone, so a caller can put its
// own callback in and later restore the old one without losing them.
std::function<bool()> runtime_exchange_vblank_callback(std::function<bool()> fn) {
  std::function<bool()> old = std::move(g_runtime_vblank_callback);
  g_runtime_vblank_callback = std::move(fn);
  runtime_yield_refresh_fast();
  return old;
}

void runtime_set_stall_present(std::function<void()> fn) {
  g_runtime_stall_present = std::move(fn);
  runtime_yield_refresh_fast();
}

void runtime_set_frame_callback(std::function<void()> fn) { g_runtime_frame_callback = std::move(fn); }

void runtime_set_host_pump(std::function<void()> fn) {
  g_runtime_host_pump = std::move(fn);
  // The pump has no part in the yield summary, so the clock's own fast state is refreshed here
  // instead.
  runtime_clock_refresh_fast();
}

uint64_t runtime_last_vblank_callback_frame() { return s_frames.last_vblank_callback; }
uint64_t runtime_last_stall_present_frame() { return s_frames.last_stall_present; }

// Callbacks and pending requests keep their values; a test that set them has to clear them itself.
void runtime_yield_reset_for_test() {
  s_settings_read = false;
  s_frames = Frames{};
  s_rom_entry = RomEntry{};
  s_watchdog = Watchdog{};
  g_runtime_fast.watchdog_counter = 0;
  runtime_yield_refresh_fast();
}
