// Per-byte tests on eight layer bytes at once, for the passes that look for
// the few pixels of interest in a frame-sized byte layer: each answer has
// the top bit of a byte set exactly where the byte passes the test (and no
// other bit), so `std::countr_zero(answer) >> 3` is the first such byte.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zan {

// The eight bytes from bytes[i], the first in the lowest bits.
inline uint64_t word_at(const uint8_t* bytes, size_t i) {
  static_assert(std::endian::native == std::endian::little);
  uint64_t word;
  std::memcpy(&word, bytes + i, sizeof word);
  return word;
}

// Top bit of each byte that is not zero.
inline uint64_t bytes_nonzero(uint64_t word) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return (((word & kLow7) + kLow7) | word) & ~kLow7;
}

// Top bit of each byte that equals `value`.
inline uint64_t bytes_equal(uint64_t word, uint8_t value) {
  return bytes_nonzero(word ^ (0x0101010101010101ull * value)) ^ 0x8080808080808080ull;
}

}  // namespace zan
