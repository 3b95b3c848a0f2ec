// Little-endian loads from byte buffers that may be unaligned: cartridge
// tables, copies of guest memory, files and wire messages.
#pragma once
#include <cstdint>

namespace gba {

inline uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace gba
