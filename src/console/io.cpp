/*
 * Carries guest loads and stores on the I/O block to the register image and to the picture, sound,
 * timer, DMA and serial code behind it. A store is range-checked, logged in a process-wide ring
 * and then handed to an effect routine, which applies the register's own rule or simply keeps the
 * bytes. Loads come from the image except where the live value is held elsewhere, such as the
 * scanline position or a timer's counter. The picture and sound units may be null, in which case
 * the image alone answers. Saving, loading, checking and hashing all walk one shared field list,
 * so they agree on its order.
 */
#include "console/io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "console/apu.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/sio_link.h"
#include "runtime/env.h"
#include "runtime/state_fallback.h"
#include "runtime/trace.h"
#include "tools/state_bytes.h"
#include "tools/state_visit.h"

namespace {

// ---- I/O write ring -------------------------------------------------------

IoWriteRecord* g_ring = nullptr;
// Remembers a failed allocation so that later writes do not retry it. The total then stays 0 and
// readers see an empty ring.
bool g_ring_failed = false;
// Counts every write recorded, not the slots in use, so it doubles as the sequence number of the
// next record.
uint64_t g_ring_total = 0;

// The buffer is allocated on the first recorded write: 0x40000 entries of 24 bytes, or 6 MiB.
// Nothing here locks, so callers must not record from several threads at once.
void ring_record(uint32_t offset, uint32_t value, uint32_t width) {
  if (g_ring == nullptr) {
    if (g_ring_failed) return;
    g_ring = static_cast<IoWriteRecord*>(std::calloc(kIoWriteRingEntries, sizeof(IoWriteRecord)));
    if (g_ring == nullptr) {
      g_ring_failed = true;
      return;
    }
  }
  // The mask stands in for a modulo and needs the entry count to stay a power of two. Write number
  // 0x40001 lands in slot 1 and replaces write number 1.
  IoWriteRecord& r = g_ring[g_ring_total & (kIoWriteRingEntries - 1)];
  r.clock = g_runtime_clock;
  r.address = gba::kIoBase + offset;
  r.value = value;
  r.width = width;
  r.pc = runtime_current_pc();
  ++g_ring_total;
}

}  // namespace

namespace gba {

namespace {

// ---- Unhandled-access reports ---------------------------------------------

constexpr size_t kMaxReportedKeys = 64;

bool verbose_io_warnings() {
  static const bool on = env_switch("QUILLON_VERBOSE_IO_WARNINGS", EnvSwitch::OnUnlessLeadingZero);
  return on;
}

// Shared by every console in the process, so a kind of access reported for one is not reported
// again for another.
std::unordered_set<uint64_t>& reported_keys() {
  static std::unordered_set<uint64_t> keys;
  return keys;
}

bool g_reports_suppressed = false;

bool in_range(uint32_t offset, uint32_t first, uint32_t last) {
  return offset >= first && offset <= last;
}

bool is_sound(uint32_t offset) { return in_range(offset, kSound1cntL, kSoundLast); }

// DMA CNT_H offsets: 0x0BA + 12n.
int dma_cnt_h_channel(uint32_t offset) {
  // The bounds test comes first so that the subtraction below cannot wrap. Offset 0x0D2 gives 24,
  // hence channel 2; offset 0x0D0 gives 22, which is no multiple of 12, hence -1.
  if (offset < kDma0cntH || offset > kDma3cntH) return -1;
  uint32_t d = offset - 0x0BA;
  return d % 12 == 0 ? static_cast<int>(d / 12) : -1;
}

}  // namespace

}  // namespace gba

uint64_t io_write_ring_total() { return g_ring_total; }

// Sequence number of the oldest record not yet overwritten. With 0x40005 writes recorded, numbers
// 0 to 4 are gone and the result is 5.
uint64_t io_write_ring_oldest() {
  return g_ring_total > kIoWriteRingEntries ? g_ring_total - kIoWriteRingEntries : 0;
}

// Copies records in write order, starting at sequence number `from`. If that one has been
// overwritten the copy starts at the oldest survivor, and `first` tells the caller where, so a gap
// shows as a difference from the number asked for. To continue, ask for `first` plus the returned
// count.
uint64_t io_write_ring_read(uint64_t from, uint64_t max, IoWriteRecord* out, uint64_t* first) {
  if (g_ring == nullptr || max == 0 || out == nullptr) return 0;
  const uint64_t oldest = io_write_ring_oldest();
  if (from < oldest) from = oldest;
  if (first != nullptr) *first = from;
  if (from >= g_ring_total) return 0;
  uint64_t count = g_ring_total - from;
  if (count > max) count = max;
  for (uint64_t i = 0; i < count; ++i) out[i] = g_ring[(from + i) & (kIoWriteRingEntries - 1)];
  return count;
}

namespace gba {

// ---- Construction ------------------------------------------------------------

Io::Io() {
  // The arrays have no initialisers in the class, so they must be cleared here before the reset
  // values below go in.
  std::memset(regs, 0, sizeof(regs));
  std::memset(dma_runs, 0, sizeof(dma_runs));
  std::memset(dma_units, 0, sizeof(dma_units));
  std::memset(timer_reload, 0, sizeof(timer_reload));
  std::memset(timer_counter, 0, sizeof(timer_counter));
  std::memset(timer_control, 0, sizeof(timer_control));
  std::memset(timer_prescale_acc, 0, sizeof(timer_prescale_acc));
  std::memset(dma_src, 0, sizeof(dma_src));
  std::memset(dma_dst, 0, sizeof(dma_dst));
  link_words[0] = 0xFFFF;
  link_words[1] = 0xFFFF;
  set_reg16(kDispcnt, 0x0080);  // DISPCNT: forced blank
  set_reg16(kKeyinput, 0x03FF);  // KEYINPUT: every button released
  set_reg16(kSoundbias, 0x0200);  // SOUNDBIAS
  // The first console brings up the link named by QUILLON_LINK.
  (void)sio_link_instance();
}

// ---- Unhandled accesses ------------------------------------------------------

void Io::unhandled(uint32_t offset, uint32_t value, uint8_t is_write, uint8_t width) {
  // Counted before any filter, so the tally stays complete when the messages are off or
  // suppressed.
  ++unhandled_count;
  if (!verbose_io_warnings() || g_reports_suppressed) return;
  // The key leaves out value and program counter, so a loop repeating one access prints once. A
  // 2-byte write at offset 0x400 gives 0x4000201.
  const uint64_t key = (static_cast<uint64_t>(offset) << 16) | (static_cast<uint64_t>(width) << 8) |
                       is_write;
  auto& keys = reported_keys();
  if (keys.count(key) != 0) return;
  // The 65th distinct kind triggers the notice in place of its own report, and the flag then
  // silences the rest for the life of the process.
  if (keys.size() >= kMaxReportedKeys) {
    g_reports_suppressed = true;
    std::fprintf(stderr,
                 "[gba:io] further unhandled-I/O warnings suppressed; the aggregate io_unhandled "
                 "counter remains available\n");
    return;
  }
  keys.insert(key);
  std::fprintf(stderr, "[gba:io] unhandled %s%u @ 0x%08x = 0x%x pc=0x%08x cycles=%llu\n",
               is_write ? "W" : "R", static_cast<unsigned>(width), kIoBase + offset,
               is_write ? value : 0u, runtime_current_pc(),
               static_cast<unsigned long long>(g_runtime_clock));
}

// ---- Reads -------------------------------------------------------------------

uint8_t Io::read8(uint32_t offset) {
  // Each width has its own limit (0x3FF, 0x3FE, 0x3FC) so that the last byte touched is still
  // inside the 1024-byte image.
  if (offset > 0x3FF) {
    unhandled(offset, 0, 0, 1);
    return 0;
  }
  switch (offset) {
    case kDispstat:
      // The low byte holds the live status bits, so it is built by the halfword read. The high
      // byte is the stored compare value and needs no special case.
      return ppu != nullptr ? static_cast<uint8_t>(read16(kDispstat)) : regs[kDispstat];
    case kVcount:
      return ppu != nullptr ? static_cast<uint8_t>(ppu->vcount) : regs[kVcount];
    case kVcount + 1:
      return ppu != nullptr ? static_cast<uint8_t>(ppu->vcount >> 8) : regs[kVcount + 1];
    case kSioCnt:
    case kRcnt:
      return static_cast<uint8_t>(serial_read16(offset));
    case kSioCnt + 1:
    case kRcnt + 1:
      return static_cast<uint8_t>(serial_read16(offset - 1) >> 8);
    case kPostflg:
      return regs[kPostflg] & 1;
    default:
      return regs[offset];
  }
}

uint16_t Io::read16(uint32_t offset) {
  if (offset > 0x3FE) {
    unhandled(offset, 0, 0, 2);
    return 0;
  }
  switch (offset) {
    case kDispstat: {
      const uint16_t stored = reg16(kDispstat);
      if (ppu == nullptr) return stored;
      // The stored status bits are dropped and rebuilt from the current picture position, so they
      // cannot go stale between events. A stored value of 0x5028 sets bit 2 while the line count
      // is 0x50.
      uint16_t v = stored & 0xFFF8;
      if (ppu->line > 159) v |= 0x0001;
      if (ppu->dot > 251) v |= 0x0002;
      if ((stored >> 8) == ppu->vcount) v |= 0x0004;
      return v;
    }
    case kVcount:
      return ppu != nullptr ? ppu->vcount : 0;
    case kTm0cntL:
    case kTm1cntL:
    case kTm2cntL:
    case kTm3cntL:
      // The running count lives outside the register image. Offset 0x108 gives index 2.
      return timer_counter[(offset - 0x100) / 4];
    case kSioCnt:
    case kRcnt:
      return serial_read16(offset);
    default:
      return reg16(offset);
  }
}

uint32_t Io::read32(uint32_t offset) {
  if (offset > 0x3FC) {
    unhandled(offset, 0, 0, 4);
    return 0;
  }
  // Going through the halfword read keeps live values live: a word read at 0x004 returns the
  // computed DISPSTAT with the current VCOUNT above it.
  return read16(offset) | (static_cast<uint32_t>(read16(offset + 2)) << 16);
}

// ---- Writes ------------------------------------------------------------------

void Io::write8(uint32_t offset, uint8_t value) {
  if (offset > 0x3FF) {
    if (offset == 0x410) {
      // Written by the BIOS on real hardware; recorded, otherwise ignored.
      ring_record(offset, value, 1);
      return;
    }
    unhandled(offset, value, 1, 1);
    return;
  }
  // Recorded before it takes effect, so any writes it sets off come later in the ring than their
  // cause.
  ring_record(offset, value, 1);
  write8_effect(offset, value);
}

void Io::write8_effect(uint32_t offset, uint8_t value) {
  if (is_sound(offset)) {
    if (apu != nullptr) apu->write8(offset, value);
    regs[offset] = value;
    return;
  }
  if (in_range(offset, kBg2x, kBg2y + 3) || in_range(offset, kBg3x, kBg3y + 3)) {
    regs[offset] = value;
    const bool bg3 = offset >= kBg3x;
    // The second argument is true for the Y reference point and false for X: 0x02A is still X,
    // 0x02C is Y. Each byte stored marks the reload again.
    if (ppu != nullptr) ppu->mark_affine_reload(bg3 ? 3 : 2, offset > (bg3 ? 0x03Bu : 0x02Bu));
    return;
  }
  switch (offset) {
    case kSioCnt:
    case kSioCnt + 1:
    case kRcnt:
    case kRcnt + 1: {
      // Taken before the store, because the serial code is given the previous SIOCNT to compare
      // with. An RCNT write needs it too.
      const uint16_t old = reg16(kSioCnt);
      regs[offset] = value;
      serial_after_store(old);
      return;
    }
    case kKeyinput:
    case kKeyinput + 1:
      return;  // KEYINPUT is the host's
    case kIf:
    case kIf + 1:
      // Writing a 1 acknowledges a request and a 0 leaves it pending: with 0x09 pending, storing
      // 0x01 leaves 0x08.
      regs[offset] &= static_cast<uint8_t>(~value);
      return;
    case kPostflg:
      regs[kPostflg] = value & 1;
      return;
    case kHaltcnt:
      // Every value halts; stop mode is not modelled.
      regs[kHaltcnt] = value;
      halted = 1;
      return;
    default:
      regs[offset] = value;
      return;
  }
}

void Io::write16(uint32_t offset, uint16_t value) {
  if (offset > 0x3FE) {
    unhandled(offset, value, 1, 2);
    return;
  }
  ring_record(offset, value, 2);
  write16_effect(offset, value);
}

void Io::write16_effect(uint32_t offset, uint16_t value) {
  if (is_sound(offset)) {
    if (apu != nullptr) apu->write16(offset, value);
    // The FIFO reset bits read back as 0.
    set_reg16(offset, offset == kSoundcntH ? static_cast<uint16_t>(value & 0x77FF) : value);
    return;
  }
  if ((in_range(offset, kBg2x, kBg2y + 2) || in_range(offset, kBg3x, kBg3y + 2)) && (offset & 1) == 0) {
    set_reg16(offset, value);
    const bool bg3 = offset >= kBg3x;
    if (ppu != nullptr) ppu->mark_affine_reload(bg3 ? 3 : 2, offset > (bg3 ? 0x03Bu : 0x02Bu));
    return;
  }
  const int channel = dma_cnt_h_channel(offset);
  if (channel >= 0) {
    // Nothing is stored in the image here; the DMA code receives the raw value and handles the
    // register itself.
    dma_write_cnt_h(static_cast<uint32_t>(channel), value);
    return;
  }
  if (in_range(offset, kTm0cntL, kTm3cntH) && (offset & 1) == 0) {
    timer_write16(offset, value);
    return;
  }
  switch (offset) {
    case kDispstat:
      // The status bits 0-2 are the hardware's.
      set_reg16(kDispstat, static_cast<uint16_t>((reg16(kDispstat) & 0x0007) | (value & 0xFFF8)));
      return;
    case kVcount:
      return;
    case kSioCnt:
      serial_write_siocnt16(value);
      return;
    case kRcnt: {
      const uint16_t old = reg16(kSioCnt);
      set_reg16(kRcnt, value);
      serial_after_store(old);
      return;
    }
    case kKeyinput:
      return;
    case kIf:
      set_reg16(kIf, static_cast<uint16_t>(reg16(kIf) & ~value));
      return;
    case kPostflg:
      set_reg16(kPostflg, value);  // a halfword store never halts
      return;
    default:
      set_reg16(offset, value);
      return;
  }
}

void Io::write32(uint32_t offset, uint32_t value) {
  if (offset > 0x3FC) {
    unhandled(offset, value, 1, 4);
    return;
  }
  ring_record(offset, value, 4);
  if (apu != nullptr && is_sound(offset)) {
    // The sound unit gets the word in one call rather than as two halfword writes.
    apu->write32(offset, value);
    if (offset == kSoundcntL) {
      set_reg16(kSoundcntL, static_cast<uint16_t>(value));
      // This word also covers SOUNDCNT_H, so its upper half needs the same mask as a halfword
      // store: 0x0B0E is kept as 0x030E.
      set_reg16(kSoundcntH, static_cast<uint16_t>((value >> 16) & 0x77FF));
    } else {
      set_reg32(offset, value);
    }
    return;
  }
  // The word is one ring record; its halves take effect without their own.
  // Stores the halves cause (a DMA started here writing I/O) are recorded.
  write16_effect(offset, static_cast<uint16_t>(value));
  // The upper half must come second. A word at 0x0DC holds DMA 3's count below its control, and
  // the count has to be in place before the control write can start the channel.
  write16_effect(offset + 2, static_cast<uint16_t>(value >> 16));
}

// ---- Save state and diagnostics --------------------------------------------------

void Io::save_state(std::vector<uint8_t>& out) const {
  StateSaver v{out};
  visit_state(*this, v);
}

void Io::load_state(ByteReader& in) {
  StateLoader v{in};
  visit_state(*this, v);
}

bool Io::check_state(const uint8_t* data, size_t size, std::string* error) const {
  // Walks the same fields as a load but on a const object, so a rejected payload leaves the
  // console unchanged.
  StateChecker v(data, size, "IO_0");
  visit_state(*this, v);
  return v.finish(error);
}

uint64_t Io::state_hash() const {
  // Hashes are comparable only between builds with the same starting value and field order.
  StateHasher v{0x14650FB0739D0383ull};
  visit_state(*this, v);
  return v.hash;
}

// A result of `size` or more means the text was cut. It is then not the full length needed, since
// the loops stop at the first piece that does not fit.
int Io::describe(char* buffer, int size) const {
  if (size < 0) size = 0;
  if (buffer == nullptr) size = 0;
  // Where the text no longer fits, later pieces are formatted with no room.
  auto room = [&](int len) -> size_t { return len < size ? static_cast<size_t>(size - len) : 0; };
  auto at = [&](int len) -> char* { return len < size ? buffer + len : nullptr; };
  int len = std::snprintf(buffer, static_cast<size_t>(size),
                          "ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", ie(),
                          if_flags(), static_cast<int>(ime()), dispstat(), reg16(kWaitcnt),
                          static_cast<int>(halted));
  if (len < 0) return len;
  for (int n = 0; n < 4 && len < size; ++n) {
    len += std::snprintf(at(len), room(len), " t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x",
                         n, timer_counter[n], n, timer_reload[n], n, timer_control[n], n,
                         timer_prescale_acc[n]);
  }
  int channels = 0;
  for (int n = 0; n < 4 && len < size; ++n, ++channels) {
    len += std::snprintf(at(len), room(len), " d%d_src %08x d%d_dst %08x", n, dma_src[n], n,
                         dma_dst[n]);
  }
  // The newline is added only when all four DMA channels were written and room remains, so a cut
  // text does not end like a complete one.
  if (channels == 4 && len < size) len += std::snprintf(at(len), room(len), "\n");
  return len;
}

}  // namespace gba
