// Skipping runs of one byte value in a per-pixel layer eight bytes at a
// time, for the passes whose pixels of interest are a small part of the
// frame.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zan {

// The first index in [i, end) whose byte is not `value`, or `end`.
inline size_t skip_bytes(const uint8_t* bytes, size_t i, size_t end, uint8_t value) {
  static_assert(std::endian::native == std::endian::little);
  const uint64_t pattern = 0x0101010101010101ull * value;
  for (; i + 8 <= end; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    const uint64_t diff = word ^ pattern;
    if (diff != 0) return i + static_cast<size_t>(std::countr_zero(diff) >> 3);
  }
  while (i < end && bytes[i] == value) ++i;
  return i;
}

}  // namespace zan
