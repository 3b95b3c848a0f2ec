#include "console/serial.h"

#include "console/io.h"

namespace gba {

namespace {

void finish_alone(Io& io) {
  io.sio_busy = 0;
  io.sio_cycles_left = 0;
  io.set_reg32(kSioData32, 0xFFFFFFFFu);  // nobody on the other end
  const uint16_t siocnt = io.reg16(kSioCnt);
  io.set_reg16(kSioCnt, static_cast<uint16_t>(siocnt & ~kSioStart));
  if (siocnt & kSioIrq) io.raise_irq(kIrqSerial);
}

}  // namespace

bool Io::multiplayer_active() const {
  return (reg16(kRcnt) & 0x8000) == 0 && (reg16(kSioCnt) & 0x3000) == 0x2000;
}

// The link cable is not driven by the port yet.
SioLink* Io::active_link() const { return nullptr; }

void Io::link_update(uint16_t old_siocnt) { (void)old_siocnt; }

void Io::serial_write_siocnt16(uint16_t value) {
  const uint16_t old = reg16(kSioCnt);
  set_reg16(kSioCnt, value);
  // Working alone, a Multi-Player start with baud setting 1 or 3 ends like a
  // normal transfer; 0 or 2 has no internal clock bit and never starts.
  if ((old & kSioStart) == 0 && (value & kSioStart) != 0 && (value & kSioInternalClock) != 0 &&
      !sio_busy) {
    sio_busy = 1;
    sio_cycles_left = serial_alone_cycles(value);
  }
}

void Io::serial_after_store(uint16_t old_siocnt) { link_update(old_siocnt); }

uint16_t Io::serial_read16(uint32_t offset) const { return reg16(offset); }

void Io::step_serial(uint32_t cycles) {
  if (!sio_busy) return;
  if (cycles < sio_cycles_left) {
    sio_cycles_left -= cycles;
    return;
  }
  finish_alone(*this);
}

uint32_t Io::cycles_to_serial_event() const {
  if (!sio_busy) return 0xFFFFFFFFu;
  return sio_cycles_left != 0 ? sio_cycles_left : 1;
}

}  // namespace gba
