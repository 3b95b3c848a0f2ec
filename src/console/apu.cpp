#include "console/apu.h"

namespace gba {

void SoundFifo::push(uint32_t value) {
  words[write_index] = value;
  write_index = (write_index + 1) & 7;
  if (count == 8) {
    read_index = (read_index + 1) & 7;  // full: the oldest word makes room
  } else {
    ++count;
  }
}

void SoundFifo::reset() {
  // A word already started keeps playing its remaining bytes.
  write_index = 0;
  read_index = 0;
  count = 0;
}

void SoundFifo::take() {
  if (bytes_left == 0 && count > 0) {
    current = words[read_index];
    read_index = (read_index + 1) & 7;
    --count;
    bytes_left = 4;
  }
  sample = static_cast<int8_t>(current & 0xFF);
  current >>= 8;
  if (bytes_left > 0) --bytes_left;
}

Apu::Apu() = default;
Apu::~Apu() = default;

uint32_t Apu::cycles_to_event() const {
  if (frozen) return kApuIdleEvent;
  if (tick_cycles >= kApuTickCycles) return 1;
  return kApuTickCycles - tick_cycles;
}

void Apu::step(uint32_t cycles) {
  if (frozen) return;
  uint64_t total = static_cast<uint64_t>(tick_cycles) + cycles;
  ticks += total / kApuTickCycles;
  tick_cycles = static_cast<uint32_t>(total % kApuTickCycles);
}

void Apu::write8(uint32_t offset, uint8_t value) {
  if (offset < 0x60 || offset > 0xAF) return;
  sound_regs[offset - 0x60] = value;
  switch (offset) {
    case 0x82:
      a_full = (value >> 2) & 1;
      b_full = (value >> 3) & 1;
      break;
    case 0x83:
      a_right = value & 1;
      a_left = (value >> 1) & 1;
      a_timer = (value >> 2) & 1;
      if (value & 0x08) fifo_a.reset();
      b_right = (value >> 4) & 1;
      b_left = (value >> 5) & 1;
      b_timer = (value >> 6) & 1;
      if (value & 0x80) fifo_b.reset();
      // The reset bits read back as 0.
      sound_regs[offset - 0x60] = value & 0x77;
      break;
    case 0x84:
      master_enable = (value >> 7) & 1;
      break;
    case 0x88:
      soundbias = static_cast<uint16_t>((soundbias & 0xFF00) | value);
      break;
    case 0x89:
      soundbias = static_cast<uint16_t>((soundbias & 0x00FF) | (value << 8));
      break;
    default:
      break;
  }
}

void Apu::write16(uint32_t offset, uint16_t value) {
  write8(offset, static_cast<uint8_t>(value));
  write8(offset + 1, static_cast<uint8_t>(value >> 8));
}

void Apu::write32(uint32_t offset, uint32_t value) {
  if (offset == 0xA0) {
    fifo_a.push(value);
    return;
  }
  if (offset == 0xA4) {
    fifo_b.push(value);
    return;
  }
  write16(offset, static_cast<uint16_t>(value));
  write16(offset + 2, static_cast<uint16_t>(value >> 16));
}

void Apu::on_timer_overflow(uint32_t timer) {
  if (a_timer == timer) fifo_a.take();
  if (b_timer == timer) fifo_b.take();
}

bool Apu::fifo_wants_dma(uint32_t fifo) const {
  return (fifo == 0 ? fifo_a.count : fifo_b.count) < 4;
}

}  // namespace gba
