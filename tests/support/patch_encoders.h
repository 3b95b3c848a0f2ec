// Small encoders for the IPS, IPS32, UPS and BPS patch formats, so tests
// can build exactly the patch a case needs (well-formed or not).
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "console/crc32.h"

namespace patch_encoders {

using Bytes = std::vector<uint8_t>;

inline Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes be(uint64_t v, int n) {
  Bytes out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}
inline void put_le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The UPS/BPS number: 7 bits a byte, top bit on the last byte.
inline Bytes num(uint64_t v) {
  Bytes out;
  for (;;) {
    const uint8_t x = v & 0x7F;
    v >>= 7;
    if (v == 0) {
      out.push_back(0x80 | x);
      return out;
    }
    out.push_back(x);
    --v;
  }
}
inline uint32_t crc(const Bytes& b) { return crc32(b.data(), b.size()); }
// Appends the 12-byte footer: source CRC, target CRC, CRC of everything before.
inline Bytes footed(Bytes body, const Bytes& source, const Bytes& target) {
  put_le32(body, crc(source));
  put_le32(body, crc(target));
  put_le32(body, crc(body));
  return body;
}
// Footer from raw CRC values (to build wrong ones); the patch CRC stays right.
inline Bytes footed_raw(Bytes body, uint32_t source_crc, uint32_t target_crc) {
  put_le32(body, source_crc);
  put_le32(body, target_crc);
  put_le32(body, crc(body));
  return body;
}

// IPS record with data, and a run record.
inline Bytes ips_rec(uint32_t offset, const Bytes& data) { return cat({be(offset, 3), be(data.size(), 2), data}); }
inline Bytes ips_run(uint32_t offset, uint16_t count, uint8_t fill) { return cat({be(offset, 3), be(0, 2), be(count, 2), {fill}}); }
inline Bytes ips32_rec(uint32_t offset, const Bytes& data) { return cat({be(offset, 4), be(data.size(), 2), data}); }
inline Bytes ips32_run(uint32_t offset, uint16_t count, uint8_t fill) {
  return cat({be(offset, 4), be(0, 2), be(count, 2), {fill}});
}

// A complete UPS patch from source to target.
inline Bytes ups_encode(const Bytes& source, const Bytes& target) {
  Bytes body = cat({text("UPS1"), num(source.size()), num(target.size())});
  auto x = [&](size_t i) -> uint8_t { return (i < source.size() ? source[i] : 0) ^ target[i]; };
  size_t last = 0, i = 0;
  while (i < target.size()) {
    if (x(i) == 0) {
      ++i;
      continue;
    }
    Bytes skip = num(i - last);
    body.insert(body.end(), skip.begin(), skip.end());
    while (i < target.size() && x(i) != 0) body.push_back(x(i++));
    body.push_back(0);
    last = ++i;
  }
  return footed(body, source, target);
}

// BPS actions.
inline Bytes bps_header(uint64_t source_size, uint64_t target_size, const Bytes& metadata = {}) {
  return cat({text("BPS1"), num(source_size), num(target_size), num(metadata.size()), metadata});
}
inline Bytes action(unsigned command, uint64_t length) { return num(((length - 1) << 2) | command); }
inline Bytes source_read(uint64_t length) { return action(0, length); }
inline Bytes target_read(const Bytes& data) { return cat({action(1, data.size()), data}); }
inline Bytes distance(int64_t d) { return num((static_cast<uint64_t>(d < 0 ? -d : d) << 1) | (d < 0 ? 1 : 0)); }
inline Bytes source_copy(uint64_t length, int64_t d) { return cat({action(2, length), distance(d)}); }
inline Bytes target_copy(uint64_t length, int64_t d) { return cat({action(3, length), distance(d)}); }

}  // namespace patch_encoders
