// The abstract bus the interpreter makes every access through. The
// interpreter aligns halfword and word load addresses and block transfers
// itself; a single halfword or word store passes its unaligned address, as
// the CPU puts it on the bus, and the bus aligns it where its memory ignores
// the low bits. access_cycles of a single transfer gets the unaligned address.
#pragma once
#include <cstdint>

namespace armv4t {

class Bus {
 public:
  virtual ~Bus() = default;
  virtual uint8_t read8(uint32_t address) = 0;
  virtual uint16_t read16(uint32_t address) = 0;
  virtual uint32_t read32(uint32_t address) = 0;
  virtual void write8(uint32_t address, uint8_t value) = 0;
  virtual void write16(uint32_t address, uint16_t value) = 0;
  virtual void write32(uint32_t address, uint32_t value) = 0;
  // Cycles of one access of `size` bytes (1, 2 or 4).
  virtual int access_cycles(uint32_t address, uint8_t size, bool sequential) {
    (void)address;
    (void)size;
    (void)sequential;
    return 1;
  }
};

}  // namespace armv4t
