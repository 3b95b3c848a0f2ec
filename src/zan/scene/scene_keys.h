// The key steps of the pass caches. 32-bit FNV-1a; a 64-bit step from its
// own start value, with the fold h ^= h >> 29 (roof and BG1 keys) or
// without (the shadow-ahead job key). Each key's Part of the code gives its
// inputs in order; these only mix.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zan {

inline constexpr uint32_t kFnvBasis = 0x811c9dc5u;
inline constexpr uint32_t kFnvPrime = 16777619u;
inline constexpr uint64_t kKey64Start = 0x14650fb0739d0383ull;
inline constexpr uint64_t kKey64Prime = 0x100000001b3ull;

constexpr uint32_t fnv1a_step(uint32_t h, uint32_t v) { return (h ^ v) * kFnvPrime; }
inline uint32_t fnv1a_bytes(uint32_t h, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = fnv1a_step(h, bytes[i]);
  return h;
}

// Without the fold.
constexpr uint64_t key64_step(uint64_t h, uint64_t v) { return (h ^ v) * kKey64Prime; }
// With the fold.
constexpr uint64_t key64_mix(uint64_t h, uint64_t v) {
  const uint64_t t = (h ^ v) * kKey64Prime;
  return t ^ (t >> 29);
}
// A signed value sign-extended to 64 bits.
constexpr uint64_t key64_mix_int(uint64_t h, int64_t v) { return key64_mix(h, static_cast<uint64_t>(v)); }

// A byte buffer: its length; then every whole 8-byte little-endian word;
// then the 0..7 bytes left packed big-endian (first byte highest) and mixed
// with the length in bits 40 and up.
inline uint64_t key64_mix_bytes(uint64_t h, const void* data, size_t size) {
  h = key64_mix(h, size);
  if (size == 0) return h;
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = word << 8 | bytes[i + static_cast<size_t>(b)];
    h = key64_mix(h, word);
  }
  uint64_t tail = 0;
  for (; i < size; ++i) tail = tail << 8 | bytes[i];
  return key64_mix(h, tail ^ (static_cast<uint64_t>(size) << 40));
}

}  // namespace zan
