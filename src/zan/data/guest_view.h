// A bounds-checked view of EWRAM bytes for the unit readers: guest address
// A lies at index A - 0x02000000, and anything outside reads as 0.
#pragma once
#include <cstdint>

#include "zan/data/rom_read.h"

namespace zan {

inline constexpr uint32_t kEwramBase = 0x02000000;

struct GuestView {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;

  explicit operator bool() const { return bytes != nullptr; }
  // A record of `n` bytes at `a` lies wholly inside (no wrap-around).
  bool usable(uint32_t a, uint64_t n) const {
    return bytes && a > 0x01FFFFFF && uint64_t{a - kEwramBase} + n <= size;
  }
  // A global at `a` of `n` bytes: present when EWRAM reaches past its last byte.
  bool has(uint32_t a, uint32_t n) const { return usable(a, n); }
  uint32_t u8(uint32_t a) const { return usable(a, 1) ? bytes[a - kEwramBase] : 0; }
  uint32_t u16(uint32_t a) const {
    if (!usable(a, 2)) return 0;
    const uint8_t* p = bytes + (a - kEwramBase);
    return p[0] | (uint32_t{p[1]} << 8);
  }
  uint32_t u32(uint32_t a) const {
    if (!usable(a, 4)) return 0;
    const uint8_t* p = bytes + (a - kEwramBase);
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
  int32_t i8(uint32_t a) const { return static_cast<int8_t>(u8(a)); }
};

// The live console's EWRAM (empty view when no console exists).
GuestView live_guest_view();

// Cartridge fields that read as 0 outside the image.
inline uint32_t rom_u8(uint32_t a) {
  uint32_t v = 0;
  return rom_read(a, 1, &v) ? v : 0;
}
inline uint32_t rom_u16(uint32_t a) {
  uint32_t v = 0;
  return rom_read(a, 2, &v) ? v : 0;
}
inline uint32_t rom_u32(uint32_t a) {
  uint32_t v = 0;
  return rom_read(a, 4, &v) ? v : 0;
}
inline int32_t rom_i8(uint32_t a) { return static_cast<int8_t>(rom_u8(a)); }

}  // namespace zan
