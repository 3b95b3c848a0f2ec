// Save-state payload bytes: the appending writer side (a byte vector) and
// `ByteReader`, the read cursor over one section's payload.
//
// Reading rules: integers are little-endian and read byte by byte; each byte
// present is consumed, a missing byte and every one after it read as zero and
// clear `ok`. A fixed-length block is copied only when it fits; otherwise the
// destination is zero-filled, the cursor stays and `ok` is cleared. `ok` never
// becomes true again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct ByteReader {
  const uint8_t* cursor = nullptr;
  const uint8_t* end = nullptr;
  bool ok = true;

  ByteReader() = default;
  ByteReader(const uint8_t* first, const uint8_t* last) : cursor(first), end(last) {}

  size_t remaining() const { return static_cast<size_t>(end - cursor); }
  bool at_end() const { return cursor == end; }

  uint64_t read_le(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      if (cursor == end) {
        ok = false;
        break;
      }
      v |= static_cast<uint64_t>(*cursor++) << (8 * i);
    }
    return v;
  }
  uint8_t u8() { return static_cast<uint8_t>(read_le(1)); }
  uint16_t u16() { return static_cast<uint16_t>(read_le(2)); }
  uint32_t u32() { return static_cast<uint32_t>(read_le(4)); }
  uint64_t u64() { return read_le(8); }
  bool flag() { return u8() != 0; }
  void block(void* dst, size_t n) {
    if (remaining() < n) {
      std::memset(dst, 0, n);
      ok = false;
      return;
    }
    std::memcpy(dst, cursor, n);
    cursor += n;
  }
  // Passes over a block as `block` reads one, copying nothing.
  void skip(size_t n) {
    if (remaining() < n) {
      ok = false;
      return;
    }
    cursor += n;
  }
};

inline void put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put_u16(std::vector<uint8_t>& out, uint16_t v) { put_le(out, v, 2); }
inline void put_u32(std::vector<uint8_t>& out, uint32_t v) { put_le(out, v, 4); }
inline void put_u64(std::vector<uint8_t>& out, uint64_t v) { put_le(out, v, 8); }
inline void put_flag(std::vector<uint8_t>& out, bool v) { out.push_back(v ? 1 : 0); }
inline void put_block(std::vector<uint8_t>& out, const void* src, size_t n) {
  const auto* p = static_cast<const uint8_t*>(src);
  out.insert(out.end(), p, p + n);
}
