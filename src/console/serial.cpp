#include "console/serial.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "console/io.h"
#include "console/ppu.h"
#include "console/sio_link.h"
#include "runtime/env.h"

namespace gba {

namespace {

constexpr uint64_t kFrameCycles = 280896;
constexpr uint64_t kLineCycles = 1232;

void finish_alone(Io& io) {
  io.sio_busy = 0;
  io.sio_cycles_left = 0;
  io.set_reg32(kSioData32, 0xFFFFFFFFu);  // nobody on the other end
  const uint16_t siocnt = io.reg16(kSioCnt);
  io.set_reg16(kSioCnt, static_cast<uint16_t>(siocnt & ~kSioStart));
  if (siocnt & kSioIrq) io.raise_irq(kIrqSerial);
}


// The transfer log of QUILLON_LINK_LOG, one per process: the consoles of a
// process share it.
void log_exchange(uint64_t clock, uint16_t parent_word, uint16_t child_word) {
  static const char* const path = [] {
    const char* v = env_text("QUILLON_LINK_LOG");
    return v && *v ? v : nullptr;
  }();
  if (path == nullptr) return;
  static std::mutex lock;
  static FILE* file = nullptr;
  static bool tried = false;
  std::lock_guard<std::mutex> hold(lock);
  if (!tried) {
    tried = true;
    file = std::fopen(path, "w");
    if (file) {
      std::fputs("# clock parent child\n", file);
      std::fflush(file);
    }
  }
  if (file == nullptr) return;  // a log that cannot be created is no log
  std::fprintf(file, "%llu %04X %04X\n", static_cast<unsigned long long>(clock), parent_word, child_word);
  std::fflush(file);
}

void finish_exchange(Io& io) {
  log_exchange(io.link_clock, io.link_words[0], io.link_words[1]);
  io.set_reg16(kSioMulti0, io.link_words[0]);
  io.set_reg16(kSioMulti1, io.link_words[1]);
  io.set_reg16(kSioMulti2, 0xFFFF);
  io.set_reg16(kSioMulti3, 0xFFFF);
  io.sio_busy = 0;
  io.link_transfer = 0;
  io.sio_cycles_left = 0;
  io.multi_id_valid = 1;
  const uint16_t siocnt = io.reg16(kSioCnt);
  io.set_reg16(kSioCnt, static_cast<uint16_t>(siocnt & ~kSioStart));
  if (siocnt & kSioIrq) io.raise_irq(kIrqSerial);
}

// The one wait for the peer of a process, at the first step that finds a link.
std::atomic<bool> g_peer_waited{false};

// `Io::multi_announced` values: the mode was announced with the peer linked,
// or only recorded while the link was still down (the peer must hear it once
// it links, or it would never see this port in Multi-Player mode).
constexpr uint8_t kAnnouncedToPeer = 1;
constexpr uint8_t kAnnouncedUnlinked = 2;

}  // namespace

void Io::count_down_alone(uint32_t cycles) {
  if (!sio_busy) return;
  if (cycles < sio_cycles_left) {
    sio_cycles_left -= cycles;
    return;
  }
  finish_alone(*this);
}

bool Io::multiplayer_active() const {
  return (reg16(kRcnt) & 0x8000) == 0 && (reg16(kSioCnt) & 0x3000) == 0x2000;
}

SioLink* Io::active_link() const {
  SioLink* l = link();
  return l != nullptr && l->linked() && multiplayer_active() ? l : nullptr;
}

void Io::link_update(uint16_t old_siocnt) {
  SioLink* l = link();
  if (l == nullptr) return;
  if (!multiplayer_active()) {
    if (multi_announced) {
      multi_announced = 0;
      multi_id_valid = 0;
      l->set_mode(false, link_clock);
    }
    return;
  }
  if (!multi_announced) {
    multi_announced = l->linked() ? kAnnouncedToPeer : kAnnouncedUnlinked;
    l->set_mode(true, link_clock);
  }
  // The parent's start. Reading the child's mode may wait for its time, so
  // it comes last; a start the child cannot take is dropped (SIOCNT keeps
  // bit 7 as written, nothing is busy).
  const uint16_t siocnt = reg16(kSioCnt);
  if (l->linked() && l->is_parent() && (old_siocnt & kSioStart) == 0 && (siocnt & kSioStart) != 0 &&
      !sio_busy && l->peer_mode_at(link_clock)) {
    link_words[0] = reg16(kSioMltSend);
    l->send_start(link_clock, link_words[0]);
    link_transfer = 1;
    sio_busy = 1;
    sio_cycles_left = serial_multi_cycles(siocnt);
  }
}

void Io::serial_write_siocnt16(uint16_t value) {
  const uint16_t old = reg16(kSioCnt);
  set_reg16(kSioCnt, value);
  if (link() != nullptr) {
    link_update(old);
    if (multiplayer_active()) return;
  }
  // Working alone, a Multi-Player start with baud setting 1 or 3 ends like a
  // normal transfer; 0 or 2 has no internal clock bit and never starts.
  if ((old & kSioStart) == 0 && (value & kSioStart) != 0 && (value & kSioInternalClock) != 0 &&
      !sio_busy) {
    sio_busy = 1;
    sio_cycles_left = serial_alone_cycles(value);
  }
}

void Io::serial_after_store(uint16_t old_siocnt) { link_update(old_siocnt); }

uint16_t Io::serial_read16(uint32_t offset) const {
  const uint16_t stored = reg16(offset);
  SioLink* l = link();
  if (l == nullptr || !l->linked() || !multiplayer_active()) return stored;
  const bool child = !l->is_parent();
  const bool peer_multi = l->peer_mode_at(link_clock);
  if (offset == kSioCnt) {
    // The error bit and bit 5 read 0; the ID is 0 at the parent and 1 at the
    // child once an exchange has completed.
    uint16_t v = stored & 0xFF03;
    if (child) v |= 0x0004;
    if (peer_multi) v |= 0x0008;
    if (multi_id_valid && child) v |= 0x0010;
    if (sio_busy) v |= kSioStart;
    return v;
  }
  uint16_t v = (stored & 0xFFF0) | 0x0001 | 0x0008;
  if (peer_multi) v |= 0x0002;
  if (child) v |= 0x0004;
  return v;
}

void Io::step_serial_linked(SioLink* l, uint32_t cycles) {
  link_clock = ppu != nullptr ? ppu->frame * kFrameCycles + ppu->line * kLineCycles + ppu->dot * 4ull +
                                    ppu->cycle_rem + cycles
                              : link_clock + cycles;
  if (l != link_seen) {  // a new link (versus play may replace it)
    link_seen = l;
    multi_announced = 0;
    multi_id_valid = 0;
    parent_stamp = 0;
    child_stamp = 0;
  }
  l->advance(link_clock);
  if (!g_peer_waited.exchange(true)) l->wait_for_peer(kSioPeerWaitMs);
  if (multiplayer_active() != (multi_announced != 0))
    link_update(static_cast<uint16_t>(reg16(kSioCnt) | kSioStart));  // bit 7 keeps the start rule quiet
  if (multi_announced == kAnnouncedUnlinked && l->linked()) {
    multi_announced = kAnnouncedToPeer;
    l->set_mode(true, link_clock);
  }
  if (!link_transfer && sio_busy) count_down_alone(cycles);

  const bool linked = l->linked();
  if (linked && l->is_parent()) {
    if (link_clock - parent_stamp > kSioStampInterval - 1 ||
        (link_clock != parent_stamp && l->peer_time_reached(parent_stamp))) {
      l->send_time(link_clock);
      parent_stamp = link_clock;
    }
    if (link_transfer) {
      if (cycles < sio_cycles_left) {
        sio_cycles_left -= cycles;
      } else {
        uint16_t word = 0xFFFF;
        l->wait_reply(link_clock, &word);
        parent_stamp = link_clock;
        link_words[1] = word;
        finish_exchange(*this);
      }
    }
    return;
  }
  if (linked) {
    if (link_clock - child_stamp > kSioStampInterval - 1) {
      l->child_send_time(link_clock);
      child_stamp = link_clock;
    }
    if (link_transfer) {
      if (cycles < sio_cycles_left)
        sio_cycles_left -= cycles;
      else
        finish_exchange(*this);
    }
    for (;;) {
      uint64_t t;
      uint16_t word;
      while (!sio_busy && l->peek_start(&t, &word) && t <= link_clock) {
        l->pop_start();
        if (!multiplayer_active()) {
          l->send_reply(0xFFFF);
          continue;
        }
        link_words[0] = word;
        link_words[1] = reg16(kSioMltSend);
        l->send_reply(link_words[1]);
        link_transfer = 1;
        sio_busy = 1;
        // A start noticed late is shortened by the lateness.
        const uint64_t late = link_clock - t;
        const uint32_t total = serial_multi_cycles(reg16(kSioCnt));
        sio_cycles_left = late < total ? static_cast<uint32_t>(total - late) : 1;
        break;
      }
      if (l->linked() && l->peer_time() < link_clock) {
        l->child_wait(link_clock);
        continue;
      }
      break;
    }
    return;
  }
  // The link is there but not (or no longer) linked: an exchange under way
  // ends with nobody's answer.
  if (link_transfer) {
    link_words[1] = 0xFFFF;
    finish_exchange(*this);
  }
}

uint32_t Io::cycles_to_linked_serial_event(SioLink* l, uint32_t result) const {
  if (!l->linked()) return result;
  if (l->is_parent()) {
    if (link_clock - parent_stamp > kSioStampInterval - 1) return 1;
    const uint64_t d = parent_stamp + kSioStampInterval - link_clock;
    if (d == 0) return 1;
    return static_cast<uint32_t>(std::min<uint64_t>(result, d));
  }
  uint64_t t;
  uint16_t word;
  if (l->peek_start(&t, &word)) {
    if (t <= link_clock) result = 1;
    else result = static_cast<uint32_t>(std::min<uint64_t>(result, t - link_clock));
  }
  const uint64_t p = l->peer_time();
  if (p <= link_clock) return 1;
  return static_cast<uint32_t>(std::min<uint64_t>({p - link_clock, result, kSioStampInterval}));
}

}  // namespace gba
