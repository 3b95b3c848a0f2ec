// A small memory port for the I/O block's tests: EWRAM, IWRAM and a 64 KiB
// ROM as flat arrays, I/O accesses routed to an attached `gba::Io`, and the
// console's word access times for ROM (8 first / 6 sequential) and EWRAM
// (6 / 6) so DMA costs come out as on the console. Every access is logged.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "armv4t/bus.h"
#include "console/io.h"
#include "console/ppu.h"

namespace io_test {

struct Access {
  bool write;
  uint32_t address;
  uint32_t value;
  uint8_t width;
};

class TestBus : public armv4t::Bus {
 public:
  explicit TestBus(gba::Io* io = nullptr) : io_(io) {}

  std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000);
  std::vector<uint8_t> iwram = std::vector<uint8_t>(0x8000);
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000);
  std::vector<Access> log;

  uint8_t read8(uint32_t a) override { return static_cast<uint8_t>(read(a, 1)); }
  uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(read(a, 2)); }
  uint32_t read32(uint32_t a) override { return read(a, 4); }
  void write8(uint32_t a, uint8_t v) override { write(a, v, 1); }
  // Stores may come unaligned, as the CPU puts them on the bus.
  void write16(uint32_t a, uint16_t v) override { write(a & ~1u, v, 2); }
  void write32(uint32_t a, uint32_t v) override { write(a & ~3u, v, 4); }

  int access_cycles(uint32_t address, uint8_t size, bool sequential) override {
    switch (address >> 24) {
      case 0x02:
        return size == 4 ? 6 : 3;
      case 0x08:
      case 0x09:
        return size == 4 ? (sequential ? 6 : 8) : (sequential ? 3 : 5);
      default:
        return 1;
    }
  }

  uint32_t word(uint32_t address) { return read(address, 4); }
  void put_word(uint32_t address, uint32_t v) { poke(address, v, 4); }

 private:
  uint8_t* at(uint32_t a) {
    switch (a >> 24) {
      case 0x02:
        return &ewram[a & 0x3FFFF];
      case 0x03:
        return &iwram[a & 0x7FFF];
      case 0x08:
        return &rom[a & 0xFFFF];
      default:
        return nullptr;
    }
  }
  uint32_t peek(uint32_t a, uint8_t w) {
    if ((a >> 24) == 0x04 && io_ != nullptr) {
      const uint32_t o = a & 0xFFFFFF;
      return w == 1 ? io_->read8(o) : w == 2 ? io_->read16(o) : io_->read32(o);
    }
    uint32_t v = 0;
    for (uint8_t i = 0; i < w; ++i) {
      const uint8_t* p = at(a + i);
      v |= static_cast<uint32_t>(p ? *p : 0) << (8 * i);
    }
    return v;
  }
  void poke(uint32_t a, uint32_t v, uint8_t w) {
    if ((a >> 24) == 0x04 && io_ != nullptr) {
      const uint32_t o = a & 0xFFFFFF;
      if (w == 1) io_->write8(o, static_cast<uint8_t>(v));
      else if (w == 2) io_->write16(o, static_cast<uint16_t>(v));
      else io_->write32(o, v);
      return;
    }
    for (uint8_t i = 0; i < w; ++i) {
      if (uint8_t* p = at(a + i)) *p = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  uint32_t read(uint32_t a, uint8_t w) {
    const uint32_t v = peek(a, w);
    log.push_back({false, a, v, w});
    return v;
  }
  void write(uint32_t a, uint32_t v, uint8_t w) {
    log.push_back({true, a, v, w});
    poke(a, v, w);
  }

  gba::Io* io_;
};

// The graphics unit is about 5 MB: keep it on the heap.
inline std::unique_ptr<gba::Ppu> make_ppu() {
  auto ppu = std::make_unique<gba::Ppu>();
  ppu->reset();
  return ppu;
}

}  // namespace io_test
