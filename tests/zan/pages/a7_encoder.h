// A test-side A7 encoder: greedy matches against a given dictionary,
// literal runs (run coding) or flag bytes (flag coding), for every length-
// bit count 0..8. It writes what the format says a stream is; the decoder
// under test never sees how it was made.
#pragma once
#include <cstdint>
#include <vector>

namespace a7_test {

inline bool run_coded(int variant) { return variant == 0 || variant == 3; }

// The dictionary block: variant, length bits, for variants 0 and 1 the
// output size (big-endian), then the dictionary bytes.
inline std::vector<uint8_t> dictionary_block(int variant, int length_bits, uint32_t size,
                                             const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out{static_cast<uint8_t>(variant), static_cast<uint8_t>(length_bits)};
  if (variant == 0 || variant == 1) {
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(size));
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

// Whether a reference of n bytes at dictionary offset o can be coded.
inline bool codable(int variant, int length_bits, uint32_t o, uint32_t n) {
  if (run_coded(variant)) {
    if (length_bits == 8) return o < 128 && n >= 3 && n <= 257 && (n - 3) % 2 == 0;
    return o < (1u << (15 - length_bits)) && n >= 3 && n - 3 < (1u << length_bits);
  }
  return o < (1u << (16 - length_bits)) && n >= 3 && n - 3 < (1u << length_bits);
}

// The two bytes of a reference.
inline void put_reference(int variant, int length_bits, uint32_t o, uint32_t n, std::vector<uint8_t>& out) {
  uint32_t w;
  if (run_coded(variant)) {
    // With 8 length bits the second byte's top bit is not read: set it
    // on every other reference.
    w = length_bits == 8 ? ((n - 3) / 2) << 8 | o | ((o & 1) ? 0x80 : 0) : (n - 3) << (15 - length_bits) | o;
  } else {
    w = (n - 3) << (16 - length_bits) | o;
  }
  out.push_back(static_cast<uint8_t>(w >> 8));
  out.push_back(static_cast<uint8_t>(w));
}

// The stream (with its size field for variants 3 and 4) for `source`.
inline std::vector<uint8_t> encode(int variant, int length_bits, const std::vector<uint8_t>& source,
                                   const std::vector<uint8_t>& dictionary) {
  std::vector<uint8_t> out;
  if (variant == 3 || variant == 4) {
    out.push_back(static_cast<uint8_t>(source.size() >> 8));
    out.push_back(static_cast<uint8_t>(source.size()));
  }
  std::vector<uint8_t> literals;  // run coding: the pending literal run
  size_t flag_at = 0;
  int flags_used = 8;
  const auto next_flag = [&](bool literal) {
    if (flags_used == 8) {
      flag_at = out.size();
      out.push_back(0);
      flags_used = 0;
    }
    if (literal) out[flag_at] |= static_cast<uint8_t>(0x80 >> flags_used);
    ++flags_used;
  };
  const auto flush = [&] {
    for (size_t at = 0; at < literals.size(); at += 128) {
      const size_t n = literals.size() - at < 128 ? literals.size() - at : 128;
      out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
      out.insert(out.end(), literals.begin() + static_cast<long>(at), literals.begin() + static_cast<long>(at + n));
    }
    literals.clear();
  };
  size_t i = 0;
  while (i < source.size()) {
    uint32_t best_n = 0, best_o = 0;
    for (uint32_t o = 0; o < dictionary.size(); ++o) {
      uint32_t n = 0;
      while (i + n < source.size() && o + n < dictionary.size() && dictionary[o + n] == source[i + n] && n < 258) ++n;
      while (n >= 3 && !codable(variant, length_bits, o, n)) --n;
      if (n >= 3 && n > best_n) best_n = n, best_o = o;
    }
    if (best_n >= 3) {
      if (run_coded(variant)) flush();
      else next_flag(false);
      put_reference(variant, length_bits, best_o, best_n, out);
      i += best_n;
    } else {
      if (run_coded(variant)) {
        literals.push_back(source[i]);
      } else {
        next_flag(true);
        out.push_back(source[i]);
      }
      ++i;
    }
  }
  flush();
  return out;
}

// A cartridge-space image under construction: bytes placed at guest
// addresses from 0x08000000.
struct Image {
  std::vector<uint8_t> bytes;
  explicit Image(size_t size) : bytes(size, 0) {}
  void put(uint32_t address, const std::vector<uint8_t>& data) {
    for (size_t k = 0; k < data.size(); ++k) bytes.at(address - 0x08000000u + k) = data[k];
  }
  void be16(uint32_t address, uint32_t v) { put(address, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
  void be32(uint32_t address, uint32_t v) {
    be16(address, v >> 16);
    be16(address + 2, v & 0xFFFF);
  }
};

// An archive at `address`: header, offset table, dictionary, then each
// entry's stream, all coded with `variant` and `length_bits`; the address
// after it.
inline uint32_t put_archive(Image& image, uint32_t address, int variant, int length_bits,
                            const std::vector<std::vector<uint8_t>>& entries, const std::vector<uint8_t>& dictionary) {
  const uint32_t count = static_cast<uint32_t>(entries.size());
  image.put(address, {0x41, 0x37});
  image.be16(address + 2, count);
  uint32_t at = 8 + 4 * count;
  // Variants 0 and 1 keep the size in the dictionary: every entry the same.
  const uint32_t size = entries.empty() ? 0 : static_cast<uint32_t>(entries[0].size());
  const std::vector<uint8_t> dict = dictionary_block(variant, length_bits, size, dictionary);
  image.be32(address + 4, at);
  image.put(address + at, dict);
  at += static_cast<uint32_t>(dict.size());
  for (uint32_t k = 0; k < count; ++k) {
    const std::vector<uint8_t> stream = encode(variant, length_bits, entries[k], dictionary);
    image.be32(address + 8 + 4 * k, at);
    image.put(address + at, stream);
    at += static_cast<uint32_t>(stream.size());
  }
  return address + at;
}

}  // namespace a7_test
