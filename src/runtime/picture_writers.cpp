/*
 * Both writers turn a caller-owned buffer of width * height * 3 bytes into a file and report
 * failure as false. The PNG path assembles everything in memory, since rows go into a zlib stream,
 * the stream into a chunk, and a chunk needs its length first and its checksum last; the file is
 * opened only when the bytes are complete. The BMP path streams instead, header first and then one
 * converted row at a time. Nothing is kept between calls.
 */
#include "runtime/picture_writers.h"

#include <cstdio>
#include <cstring>

#include "console/crc32.h"

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put_le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Sum a starts at 1, so length matters even for zero bytes. The single byte 0x61 gives a = 98 and
// b = 98, hence 0x00620062.
uint32_t adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

bool write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write, and its result counts
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

void png_append_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
  put_be32(out, static_cast<uint32_t>(size));
  // Taken after the length is appended, which keeps the length out of the CRC.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  put_be32(out, crc32(out.data() + start, out.size() - start));
}

std::vector<uint8_t> encode_png(const uint8_t* pixels, uint32_t width, uint32_t height) {
  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> filtered;
  filtered.reserve((row + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    // Each PNG row starts with a filter type; 0 means the bytes follow unchanged.
    filtered.push_back(0);
    filtered.insert(filtered.end(), pixels + y * row, pixels + (y + 1) * row);
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  z.reserve(filtered.size() + filtered.size() / 65535 * 5 + 16);
  size_t pos = 0;
  // Stored deflate blocks hold at most 65535 bytes, each preceded by a final flag, the length and
  // its complement. A 240x160 picture has 721 * 160 = 115360 bytes, so blocks of 65535 and 49825.
  // Testing at the end still emits one final block for an empty picture.
  do {
    const size_t len = std::min<size_t>(65535, filtered.size() - pos);
    const bool last = pos + len == filtered.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(len));
    z.push_back(static_cast<uint8_t>(len >> 8));
    z.push_back(static_cast<uint8_t>(~len));
    z.push_back(static_cast<uint8_t>(~len >> 8));
    z.insert(z.end(), filtered.begin() + static_cast<long>(pos), filtered.begin() + static_cast<long>(pos + len));
    pos += len;
  } while (pos < filtered.size());
  put_be32(z, adler32(filtered));

  std::vector<uint8_t> out = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  png_append_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  png_append_chunk(out, "IDAT", z.data(), z.size());
  png_append_chunk(out, "IEND", nullptr, 0);
  return out;
}

bool write_png(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height) {
  return write_all(path, encode_png(pixels, width, height));
}

bool write_bmp(const std::string& path, const uint8_t* pixels, uint32_t width, uint32_t height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Rows are padded to a multiple of 4 bytes: width 5 gives (15 + 3) & ~3 = 16.
  const uint32_t row_bytes = (width * 3 + 3) & ~3u;
  uint8_t h[54] = {'B', 'M'};
  put_le(h + 2, 54 + row_bytes * height, 4);
  put_le(h + 10, 54, 4);
  put_le(h + 14, 40, 4);
  put_le(h + 18, width, 4);
  put_le(h + 22, height, 4);
  put_le(h + 26, 1, 2);
  put_le(h + 28, 24, 2);
  put_le(h + 34, row_bytes * height, 4);
  put_le(h + 38, 2835, 4);
  put_le(h + 42, 2835, 4);
  bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
  std::vector<uint8_t> row(row_bytes);
  // A positive BMP height means the bottom row comes first, so y runs from height - 1 down to 0.
  for (uint32_t y = height; ok && y-- > 0;) {
    std::fill(row.begin(), row.end(), 0);
    const uint8_t* src = pixels + static_cast<size_t>(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      row[x * 3 + 0] = src[x * 3 + 2];
      row[x * 3 + 1] = src[x * 3 + 1];
      row[x * 3 + 2] = src[x * 3 + 0];
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}
