/*
 * Carries guest loads and stores to the current bus and does the bookkeeping around them. A read
 * first syncs the hardware if it touches I/O, then asks the bus, and goes to `read_rare` only if a
 * hook, watch, recording or high address calls for it. A write reports to `write_rare` before it
 * is stored, and an I/O write is framed by clock catch-up and resync. The two words of
 * `g_runtime_mem_rare` hold the watch and recording bits, so that the usual access pays for one
 * test. Access recording fills byte maps and I/O lists that stay readable until a stop or save
 * clears them.
 */
#include "runtime/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/bus.h"
#include "runtime/clock_fast.h"
#include "runtime/clock_link.h"
#include "runtime/env.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory_fast.h"
#include "runtime/profile.h"
#include "runtime/state_fallback.h"
#include "runtime/trace.h"

extern "C" {
gba::GbaBus* g_current_bus = nullptr;
gba::Ppu* g_current_ppu = nullptr;
RuntimeMemReadHook g_runtime_mem_read_hook = nullptr;
}

namespace {
// Bits of the two "rare work" words (g_runtime_mem_rare). The common access
// tests one word; the first access of each kind finds its watch unread and
// reads it.
constexpr uint32_t kWatchUnread = 1;
constexpr uint32_t kWatchOn = 2;
constexpr uint32_t kRecording = 4;
}  // namespace

extern "C" {
RuntimeMemRare g_runtime_mem_rare = {kWatchUnread, kWatchUnread};
}

namespace {

uint32_t& g_read_rare = g_runtime_mem_rare.read;
uint32_t& g_write_rare = g_runtime_mem_rare.write;

// The range is half open and compared with the start address of the access: with lo 0x03000002, a
// word read at 0x03000000 is not reported although it covers that byte. The initial lo = hi = 0
// matches nothing.
struct ReadWatch {
  uint32_t lo = 0, hi = 0;
  int64_t cap = 2000;
  int64_t printed = 0;
} g_read_watch;

struct WriteWatch {
  uint32_t lo = 0, hi = 0;
} g_write_watch;

// One map byte per guest byte: EWRAM 0x40000, IWRAM 0x8000, VRAM 0x18000, palette 0x400 and OAM
// 0x400 add up to 0x60800. `map_offset` and `access_record_address` must agree with this layout.
constexpr uint32_t kMapSize = 0x60800;
// Applies to the read list and the write list separately; later entries are dropped.
constexpr size_t kIoLogLimit = 100000;

struct Recording {
  bool on = false;
  uint32_t depth = 0;
  std::vector<uint8_t> read_before_write;
  std::vector<uint8_t> write;
  std::vector<uint8_t> other_depth;
  std::vector<uint32_t> io_writes;
  std::vector<uint32_t> io_reads;
  // The three maps are allocated together, so one of them answers for all.
  bool maps_exist() const { return !write.empty(); }
} g_recording;

void read_read_watch() {
  const char* text = env_text("QUILLON_READ_WATCH");
  unsigned lo = 0, hi = 0;
  long cap = 2000;
  // Both bounds are hexadecimal and required; the decimal cap may be left out and then stays 2000.
  if (text && std::sscanf(text, "%x,%x,%ld", &lo, &hi, &cap) >= 2) {
    g_read_watch.lo = lo;
    g_read_watch.hi = hi;
    g_read_watch.cap = cap;
    g_read_rare |= kWatchOn;
  }
  // Cleared even when the variable is absent or malformed, so the environment is looked at once
  // and later reads can take the short path.
  g_read_rare &= ~kWatchUnread;
}

void read_write_watch() {
  const char* text = env_text("QUILLON_WRITE_WATCH");
  unsigned lo = 0, hi = 0;
  if (text && std::sscanf(text, "%x,%x", &lo, &hi) == 2) {
    g_write_watch.lo = lo;
    g_write_watch.hi = hi;
    g_write_rare |= kWatchOn;
  }
  g_write_rare &= ~kWatchUnread;
}

// Guest byte -> map offset, or -1 for bytes the maps do not cover.
int64_t map_offset(uint32_t addr) {
  // Mirrors fold onto one offset: 0x02040010 and 0x02000010 both give 0x10, and 0x03007FF8 gives
  // 0x47FF8.
  switch (addr >> 24) {
    case 0x02: return addr & 0x3FFFF;
    case 0x03: return 0x40000 + (addr & 0x7FFF);
    case 0x05: return 0x60000 + (addr & 0x3FF);
    case 0x06: return 0x48000 + gba::GbaBus::vram_offset(addr);
    case 0x07: return 0x60400 + (addr & 0x3FF);
    default: return -1;
  }
}

bool in_io_page(uint32_t addr) { return (addr & 0xFF000000u) == 0x04000000u; }

void record_read(uint32_t addr, uint32_t width) {
  if (g_runtime_irq_depth != g_recording.depth) return;
  if (in_io_page(addr)) {
    // The shift pushes out the top address byte, which is 0x04 for the whole page, to make room
    // for the width. A 2-byte read at 0x04000130 is kept as 0x00013002 and saved as "R 00000130
    // 2".
    if (g_recording.io_reads.size() < kIoLogLimit) g_recording.io_reads.push_back((addr << 8) | width);
    return;
  }
  for (uint32_t k = 0; k < width; ++k) {
    const uint32_t byte = addr + k;
    if (byte > 0x07FFFFFF) continue;
    const int64_t offset = map_offset(byte);
    // The mark is sticky: read then write leaves it set, while write then read never sets it. Only
    // writes at the recorded depth count as earlier writes, so a byte filled by an interrupt
    // handler alone is still marked when the recorded code reads it.
    if (offset >= 0 && g_recording.write[offset] == 0) g_recording.read_before_write[offset] = 1;
  }
}

void record_write(uint32_t addr, uint32_t width) {
  const bool at_depth = g_runtime_irq_depth == g_recording.depth;
  if (at_depth && in_io_page(addr)) {
    if (g_recording.io_writes.size() < kIoLogLimit) g_recording.io_writes.push_back((addr << 8) | width);
    return;
  }
  // An I/O write at another depth also arrives here, but `map_offset` gives -1 for that page, so
  // it leaves no trace.
  std::vector<uint8_t>& map = at_depth ? g_recording.write : g_recording.other_depth;
  for (uint32_t k = 0; k < width; ++k) {
    const int64_t offset = map_offset(addr + k);
    if (offset >= 0) map[offset] = 1;
  }
}

// Everything after the bus read that the common case skips: the hook, the
// read watch, recording and the trace of reads from the save region and up.
[[gnu::noinline]] uint32_t read_rare(uint32_t addr, uint32_t width, uint32_t value) {
  const uint32_t pc = g_cpu.R[15];
  // The hook goes first so that the watch, the trace event and the caller all see the replaced
  // value.
  if (g_runtime_mem_read_hook) {
    uint32_t out = value;
    if (g_runtime_mem_read_hook(pc, addr, width, value, &out)) value = out;
  }
  // Must come before the test of kWatchOn, or the first read could not be reported.
  if (g_read_rare & kWatchUnread) read_read_watch();
  if ((g_read_rare & kWatchOn) && addr >= g_read_watch.lo && addr < g_read_watch.hi &&
      g_read_watch.printed < g_read_watch.cap) {
    ++g_read_watch.printed;
    std::fprintf(stderr, "[rwatch] pc=%08X addr=%08X val=%08X w=%u lr=%08X\n", pc, addr, value, width * 8,
                 g_cpu.R[14]);
    // Reached once, since the count stops growing at the cap.
    if (g_read_watch.printed == g_read_watch.cap)
      std::fprintf(stderr, "[rwatch] hit cap %ld, no longer recording\n", static_cast<long>(g_read_watch.cap));
  }
  if (g_read_rare & kRecording) record_read(addr, width);
  if (addr >= 0x0E000000) runtime_trace_event(RUNTIME_TRACE_MEM_READ, pc, addr, value, width);
  return value;
}

[[gnu::noinline]] void write_rare(uint32_t addr, uint32_t width, uint32_t value) {
  if (g_write_rare & kWatchUnread) read_write_watch();
  if ((g_write_rare & kWatchOn) && addr >= g_write_watch.lo && addr < g_write_watch.hi)
    std::fprintf(stderr, "[wwatch] pc=%08X addr=%08X val=%08X w=%u lr=%08X\n", g_cpu.R[15], addr, value, width * 8,
                 g_cpu.R[14]);
  if (g_write_rare & kRecording) record_write(addr, width);
}

// Before a read of the I/O page: bring the hardware up to date and note the
// read for the idle-loop detector.
[[gnu::noinline]] void before_io_read(uint32_t addr, uint32_t width) {
  // Runs the cycles still owed before the register is read, so that counters and status bits show
  // the present moment and not that of the last catch-up. A frozen clock is left alone.
  if (!g_runtime_cycles_frozen && g_current_bus && g_current_ppu && runtime_pending_cycles()) {
    runtime_catch_up();
    // The hardware may have flagged requests or DMA.
    runtime_generated_gates_refresh();
  }
  g_runtime_last_io_read = {g_cpu.R[15], addr, width};
  ++g_runtime_hw_syncs;
}

// Reads that can observe hardware state count as a synchronisation; plain
// memory (work RAM, the BIOS, cartridge bytes) does not.
inline void before_read(uint32_t addr, uint32_t width) {
  switch (addr >> 24) {
    case 0x02: case 0x03: return;
    case 0x00:
      if (addr > 0x3FFF) ++g_runtime_hw_syncs;
      return;
    case 0x04: before_io_read(addr, width); return;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
      // Unsigned wrap makes this one range test: 0x080000C4 gives 4 and counts, 0x080000CC gives
      // 12 and does not, and 0x080000BE wraps to a huge value. The mask also matches the mirrors
      // at 0x0A and 0x0C.
      if ((addr & 0x1FFFFFF) - 0xC0 < 12) ++g_runtime_hw_syncs;  // cartridge I/O port
      return;
    default: ++g_runtime_hw_syncs; return;
  }
}

// Tells the bus who is reading. It must run before each bus read, as the fields would otherwise
// describe an earlier instruction.
inline void set_cpu_context(gba::GbaBus* bus) {
  const uint32_t pc = g_cpu.R[15];
  bus->cpu_pc = pc;
  bus->cpu_in_bios = pc <= 0x3FFF;
  bus->cpu_thumb = (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0;
}

template <uint32_t Width>
inline uint32_t read_access(uint32_t addr) {
  before_read(addr, Width);
  // Without a console a read yields 0, which the read hook may still replace.
  uint32_t value = 0;
  if (gba::GbaBus* bus = g_current_bus) {
    set_cpu_context(bus);
    if constexpr (Width == 1) value = bus->read8(addr);
    if constexpr (Width == 2) value = bus->read16(addr);
    if constexpr (Width == 4) value = bus->read32(addr);
  }
  if (g_runtime_mem_read_hook || g_read_rare || addr >= 0x0E000000) value = read_rare(addr, Width, value);
  return value;
}

template <uint32_t Width>
inline void store(gba::GbaBus* bus, uint32_t addr, uint32_t value) {
  if constexpr (Width == 1) bus->write8(addr, static_cast<uint8_t>(value));
  if constexpr (Width == 2) bus->write16(addr, static_cast<uint16_t>(value));
  if constexpr (Width == 4) bus->write32(addr, value);
}

// An I/O write first brings the hardware up to date, and afterwards lets the
// clock charge whatever DMA the write started.
template <uint32_t Width>
void io_store(uint32_t addr, uint32_t value) {
  gba::GbaBus* bus = g_current_bus;
  // With the clock frozen the store goes through bare: no catch-up before it and no resync after
  // it.
  if (g_runtime_cycles_frozen) {
    if (bus) store<Width>(bus, addr, value);
    ++g_runtime_hw_syncs;
    return;
  }
  if (!bus) {
    ++g_runtime_hw_syncs;
    runtime_resync();
    return;
  }
  // Cycles that passed before this store must run against the old register values, so the catch-up
  // cannot wait until after it.
  if (g_current_ppu && runtime_pending_cycles()) runtime_catch_up();
  store<Width>(bus, addr, value);
  ++g_runtime_hw_syncs;
  runtime_resync();
}

// A store in the I/O page can enable, flag or acknowledge interrupts, halt
// the CPU or start DMA: generated code's gates follow.
template <uint32_t Width>
[[gnu::noinline]] void io_write(uint32_t addr, uint32_t value) {
  io_store<Width>(addr, value);
  runtime_generated_gates_refresh();
}

// The bus gets the store's address as the CPU gave it (the save region's
// 8-bit bus takes the lane it selects); watches and recording see the
// aligned address the other memories store to.
template <uint32_t Width>
inline void write_access(uint32_t addr, uint32_t value) {
  if constexpr (Width == 1) value &= 0xFF;
  if constexpr (Width == 2) value &= 0xFFFF;
  // Example: a word store to 0x03000006 is reported at 0x03000004, while the bus below still gets
  // 0x03000006. The report precedes the store, so memory still holds the old contents at that
  // time.
  if (g_write_rare) write_rare(addr & ~(Width - 1), Width, value);
  if (!in_io_page(addr)) {
    if (gba::GbaBus* bus = g_current_bus) store<Width>(bus, addr, value);
    ++g_runtime_hw_syncs;
    return;
  }
  io_write<Width>(addr, value);
}

void clear_recording() {
  // Filling instead of freeing keeps the buffers in place: map pointers already handed out stay
  // valid, but now show zeros.
  std::fill(g_recording.read_before_write.begin(), g_recording.read_before_write.end(), uint8_t{0});
  std::fill(g_recording.write.begin(), g_recording.write.end(), uint8_t{0});
  std::fill(g_recording.other_depth.begin(), g_recording.other_depth.end(), uint8_t{0});
  g_recording.io_writes.clear();
  g_recording.io_reads.clear();
}

// Touches the recording bit alone, so an active watch, or one not read yet, survives a start or
// stop.
void set_recording_flag(bool on) {
  g_recording.on = on;
  if (on) {
    g_read_rare |= kRecording;
    g_write_rare |= kRecording;
  } else {
    g_read_rare &= ~kRecording;
    g_write_rare &= ~kRecording;
  }
}

}  // namespace

extern "C" {

uint32_t bus_read_u8(uint32_t addr) { return read_access<1>(addr); }
uint32_t bus_read_u16(uint32_t addr) { return read_access<2>(addr); }
uint32_t bus_read_u32(uint32_t addr) { return read_access<4>(addr); }
void bus_write_u8(uint32_t addr, uint32_t value) { write_access<1>(addr, value); }
void bus_write_u16(uint32_t addr, uint32_t value) { write_access<2>(addr, value); }
void bus_write_u32(uint32_t addr, uint32_t value) { write_access<4>(addr, value); }

uint8_t* bus_ewram(uint32_t* size_out) {
  if (!g_current_bus) return nullptr;
  if (size_out) *size_out = gba::GbaBus::kEwramSize;
  // This is the console's own buffer: accesses through the pointer bypass the hook, the watches
  // and the recording.
  return g_current_bus->ewram;
}

uint8_t* bus_vram(uint32_t* size_out) {
  if (!g_current_bus) return nullptr;
  if (size_out) *size_out = gba::GbaBus::kVramSize;
  return g_current_bus->vram;
}

// Starting does not clear anything. Calling with on = 0 pauses, and a later start adds to the same
// maps and lists; only a stop or save empties them.
void access_record_start(int on, uint32_t irq_depth) {
  g_recording.depth = irq_depth;
  if (on && !g_recording.maps_exist()) {
    g_recording.read_before_write.assign(kMapSize, 0);
    g_recording.write.assign(kMapSize, 0);
    g_recording.other_depth.assign(kMapSize, 0);
  }
  set_recording_flag(on != 0);
}

// Discards what was recorded; use `access_record_save` or read the maps beforehand to keep it.
void access_record_stop(void) {
  set_recording_flag(false);
  clear_recording();
}

void access_record_save(const char* path) {
  set_recording_flag(false);
  if (path && g_recording.maps_exist()) {
    if (std::FILE* f = std::fopen(path, "wb")) {
      // The maps follow each other without a header, 3 * 0x60800 = 0x121800 bytes in all, in the
      // order read-before-write, write, other depth.
      std::fwrite(g_recording.read_before_write.data(), 1, kMapSize, f);
      std::fwrite(g_recording.write.data(), 1, kMapSize, f);
      std::fwrite(g_recording.other_depth.data(), 1, kMapSize, f);
      std::fclose(f);
    }
    const std::string io_path = std::string(path) + ".io";
    if (std::FILE* f = std::fopen(io_path.c_str(), "w")) {
      for (uint32_t entry : g_recording.io_writes) std::fprintf(f, "W %08X %u\n", entry >> 8, entry & 0xFF);
      for (uint32_t entry : g_recording.io_reads) std::fprintf(f, "R %08X %u\n", entry >> 8, entry & 0xFF);
      std::fclose(f);
    }
  }
  // Runs whether or not a file could be opened, so a failed save loses the recording too.
  clear_recording();
}

uint8_t* access_record_read_map(void) {
  return g_recording.maps_exist() ? g_recording.read_before_write.data() : nullptr;
}

uint8_t* access_record_write_map(void) { return g_recording.maps_exist() ? g_recording.write.data() : nullptr; }

uint32_t access_record_map_size(void) { return kMapSize; }

// Inverse of `map_offset`, giving the lowest mirror: 0x47FF8 gives 0x03007FF8 and 0x60400 gives
// 0x07000000. The result 0 is unambiguous because no mapped region starts there.
uint32_t access_record_address(uint32_t offset) {
  if (offset < 0x40000) return 0x02000000 + offset;
  if (offset < 0x48000) return 0x03000000 + (offset - 0x40000);
  if (offset < 0x60000) return 0x06000000 + (offset - 0x48000);
  if (offset < 0x60400) return 0x05000000 + (offset - 0x60000);
  if (offset < kMapSize) return 0x07000000 + (offset - 0x60400);
  return 0;
}

int access_record_has_io(void) { return !g_recording.io_writes.empty() || !g_recording.io_reads.empty(); }

}  // extern "C"

void set_current_bus(gba::GbaBus* bus) {
  g_current_bus = bus;
  runtime_clock_console_changed();
  sample_profiler_maybe_start();  // only when QUILLON_SAMPLE asks and it is not running
}
gba::GbaBus* current_bus() { return g_current_bus; }
void set_current_ppu(gba::Ppu* ppu) {
  g_current_ppu = ppu;
  runtime_clock_console_changed();
}
gba::Ppu* current_ppu() { return g_current_ppu; }
