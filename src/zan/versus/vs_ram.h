// Guest work RAM read in place for the computer's game: EWRAM for 0x02...
// addresses, IWRAM for the rest, little-endian, without the bus's hooks.
#pragma once
#include <cstdint>

#include "console/bus.h"

namespace zan {

inline uint8_t vs_ram8(const gba::GbaBus& bus, uint32_t address) {
  if ((address >> 24) == 0x02) return bus.ewram[address & (gba::GbaBus::kEwramSize - 1)];
  return bus.iwram[address & (gba::GbaBus::kIwramSize - 1)];
}

inline uint16_t vs_ram16(const gba::GbaBus& bus, uint32_t address) {
  return static_cast<uint16_t>(vs_ram8(bus, address) | vs_ram8(bus, address + 1) << 8);
}

inline uint32_t vs_ram32(const gba::GbaBus& bus, uint32_t address) {
  return static_cast<uint32_t>(vs_ram16(bus, address)) | static_cast<uint32_t>(vs_ram16(bus, address + 2)) << 16;
}

}  // namespace zan
