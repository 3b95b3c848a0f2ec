// A7 streams: a dictionary header (coding variant, length-bit count, and for
// variants 0 and 1 the output size) and a token stream that mixes literal
// bytes with references into the dictionary. References always copy from
// the dictionary in the image, never from the output, so the decoder needs
// no window and reads the image in place.
#include "zan/pages/a7_decode.h"

#include <utility>

namespace zan {

namespace {

constexpr uint32_t kCartridgeBase = 0x08000000;

struct Image {
  const uint8_t* bytes;
  uint64_t size;
  // Whether the n bytes at guest address a lie inside the image.
  bool holds(uint32_t a, uint64_t n) const { return a >= kCartridgeBase && (a - kCartridgeBase) + n <= size; }
  uint8_t at(uint32_t a) const { return bytes[a - kCartridgeBase]; }
  uint32_t be16(uint32_t a) const { return static_cast<uint32_t>(at(a)) << 8 | at(a + 1); }
  uint32_t be32(uint32_t a) const { return be16(a) << 16 | be16(a + 2); }
};

// Appends n image bytes from a (the caller has checked them).
void append(const Image& image, uint32_t a, uint32_t n, std::vector<uint8_t>& out) {
  const uint8_t* from = image.bytes + (a - kCartridgeBase);
  out.insert(out.end(), from, from + n);
}

// Run coding: a byte of 0x80 or more starts 1..128 literal bytes; below
// 0x80 it is the first of a two-byte dictionary reference.
bool decode_runs(const Image& image, uint32_t at, uint32_t base, uint32_t length_bits, uint32_t size,
                 std::vector<uint8_t>& out) {
  const uint32_t mask = 0xFFFFu >> (length_bits + 1);
  for (;;) {
    if (!image.holds(at, 1)) return false;
    const uint32_t b = image.at(at);
    if (b >= 0x80) {
      const uint32_t n = (b & 0x7F) + 1;
      if (!image.holds(at + 1, n)) return false;
      append(image, at + 1, n, out);
      at += 1 + n;
    } else {
      if (!image.holds(at, 2)) return false;
      const uint32_t w = b << 8 | image.at(at + 1);
      const uint32_t from = base + (w & mask);
      const uint32_t n = ((2 * b) >> (8 - length_bits)) + 3;
      if (!image.holds(from, n)) return false;
      append(image, from, n, out);
      at += 2;
    }
    if (out.size() >= size) return out.size() == size;
  }
}

// Flag coding: a flag byte, most significant bit first, says for each of the
// next eight tokens whether it is one literal byte (set) or a two-byte
// dictionary reference (clear). The 0xFF below the flags is a sentinel: once
// shifted out, the next flag byte is due.
bool decode_flags(const Image& image, uint32_t at, uint32_t base, uint32_t length_bits, uint32_t size,
                  std::vector<uint8_t>& out) {
  const uint32_t mask = 0xFFFFu >> length_bits;
  uint32_t flags = 0;
  for (;;) {
    flags = (flags * 2) & 0xFFFF;
    if ((flags & 0xFE) == 0) {
      if (!image.holds(at, 1)) return false;
      flags = static_cast<uint32_t>(image.at(at)) << 8 | 0xFF;
      at += 1;
    }
    if (flags & 0x8000) {
      if (!image.holds(at, 1)) return false;
      out.push_back(image.at(at));
      at += 1;
    } else {
      if (!image.holds(at, 2)) return false;
      const uint32_t b = image.at(at);
      const uint32_t w = b << 8 | image.at(at + 1);
      const uint32_t from = base + (w & mask);
      const uint32_t n = (b >> (8 - length_bits)) + 3;
      if (!image.holds(from, n)) return false;
      append(image, from, n, out);
      at += 2;
    }
    if (out.size() >= size) return out.size() == size;
  }
}

// The archive header checks shared by both archive functions; the entry
// count, or -1.
int archive_entries(const Image& image, uint32_t archive) {
  if (!image.bytes || !image.holds(archive, 8)) return -1;
  if (image.at(archive) != 0x41 || image.at(archive + 1) != 0x37) return -1;
  const uint32_t count = image.be16(archive + 2);
  if (!image.holds(archive, 8 + 4 * static_cast<uint64_t>(count))) return -1;
  return static_cast<int>(count);
}

}  // namespace

bool a7_decode(const uint8_t* image_bytes, size_t image_size, uint32_t stream, uint32_t dictionary,
               std::vector<uint8_t>* out) {
  const Image image{image_bytes, image_size};
  if (!out || !image_bytes || !image.holds(dictionary, 4)) return false;
  const uint32_t length_bits = image.at(dictionary + 1);
  if (length_bits > 8) return false;
  const uint32_t variant = image.at(dictionary);
  uint32_t size = 0, base = 0, tokens = 0;
  if (variant == 0 || variant == 1) {
    size = image.be16(dictionary + 2);
    base = dictionary + 4;
    tokens = stream;
  } else if (variant == 3 || variant == 4) {
    if (!image.holds(stream, 2)) return false;
    size = image.be16(stream);
    base = dictionary + 2;
    tokens = stream + 2;
  } else {
    return false;
  }
  if (size == 0) {
    std::vector<uint8_t>().swap(*out);
    return true;
  }
  std::vector<uint8_t> decoded;
  decoded.reserve(size);
  const bool ok = (variant == 0 || variant == 3) ? decode_runs(image, tokens, base, length_bits, size, decoded)
                                                 : decode_flags(image, tokens, base, length_bits, size, decoded);
  if (!ok) return false;
  *out = std::move(decoded);
  return true;
}

int a7_archive_count(const uint8_t* image_bytes, size_t image_size, uint32_t archive) {
  return archive_entries(Image{image_bytes, image_size}, archive);
}

bool a7_archive_decode(const uint8_t* image_bytes, size_t image_size, uint32_t archive, uint32_t index,
                       std::vector<uint8_t>* out) {
  const Image image{image_bytes, image_size};
  const int count = archive_entries(image, archive);
  if (count < 0 || index >= static_cast<uint32_t>(count)) return false;
  const uint32_t dictionary = archive + image.be32(archive + 4);
  const uint32_t stream = archive + image.be32(archive + 8 + 4 * index);
  return a7_decode(image_bytes, image_size, stream, dictionary, out);
}

}  // namespace zan
