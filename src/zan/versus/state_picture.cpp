/*
 * Builds and reads PNG files without a compressor: the scanlines go into stored deflate blocks
 * inside a zlib stream, which becomes a single IDAT chunk. The writer fetches the latched frame,
 * has the whole file built in memory and replaces the file on disk in one step. The reader goes
 * the other way, from chunks to joined IDAT data to blocks to scanlines, and gives up at the first
 * thing it does not handle, such as a compressed block or a filtered row.
 */
#include "zan/versus/state_picture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "console/ppu.h"
#include "platform/files.h"
#include "runtime/file_io.h"
#include "runtime/memory.h"

namespace zan {
namespace {

// Built once, on first use: entry n is the CRC register after the eight bits of n are shifted out.
// Entry 128 shifts down to 1 in seven steps and becomes 0xEDB88320 in the eighth.
const std::array<uint32_t, 256>& crc_table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Only the running step: the caller starts with all ones and inverts the result at the end.
uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
  const std::array<uint32_t, 256>& t = crc_table();
  for (size_t i = 0; i < n; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// A stored block gives its length in 16 bits, so this is the most one block can hold.
constexpr size_t kStoredBlock = 65535;

}  // namespace

void png_append_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // Starts at the type, since the length field is not part of the CRC.
  const uint32_t crc = crc_update(0xFFFFFFFFu, out.data() + type_at, 4 + data.size()) ^ 0xFFFFFFFFu;
  put_be32(out, crc);
}

std::vector<uint8_t> state_png_bytes(const uint8_t* rgb, uint32_t width, uint32_t height) {
  static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> raw;
  raw.reserve((row + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter None
    raw.insert(raw.end(), rgb + y * row, rgb + (y + 1) * row);
  }

  std::vector<uint8_t> z;
  // Rounds up. A 240 x 160 picture has 160 rows of 721 bytes, 115360 in all, so it takes two
  // blocks of 65535 and 49825 bytes.
  const size_t blocks = (raw.size() + kStoredBlock - 1) / kStoredBlock;
  z.reserve(2 + 5 * blocks + raw.size() + 4);
  // The two-byte zlib header: deflate with a 32 KB window and no preset dictionary. Read as one
  // number, 0x7801 is a multiple of 31, as zlib requires.
  z.push_back(0x78);
  z.push_back(0x01);
  // The two Adler-32 sums. They run over the scanline bytes alone, without the block headers, and
  // go high half first after the last block.
  uint32_t s1 = 1, s2 = 0;
  for (size_t at = 0; at < raw.size(); at += kStoredBlock) {
    const size_t len = std::min(kStoredBlock, raw.size() - at);
    // Bit 0 marks the last block and the two type bits stay 0 for "stored".
    z.push_back(at + len == raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(len));
    z.push_back(static_cast<uint8_t>(len >> 8));
    // The length is repeated with its bits inverted: 49825 is 0xC2A1, stored as A1 C2 and then 5E
    // 3D.
    z.push_back(static_cast<uint8_t>(~len));
    z.push_back(static_cast<uint8_t>(~len >> 8));
    for (size_t i = at; i < at + len; ++i) {
      s1 = (s1 + raw[i]) % 65521;
      s2 = (s2 + s1) % 65521;
    }
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + len));
  }
  put_be32(z, s2 << 16 | s1);

  std::vector<uint8_t> out(kSignature, kSignature + 8);
  out.reserve(8 + 25 + 12 + z.size() + 12);
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // Eight bits a channel, RGB colour, then the standard compression and filter methods and no
  // interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  png_append_chunk(out, "IHDR", ihdr);
  png_append_chunk(out, "IDAT", z);
  png_append_chunk(out, "IEND", {});
  return out;
}

void write_state_png(const std::string& path) {
  const gba::Ppu* ppu = current_ppu();
  if (!ppu || !ppu->out_valid) return;
  const std::vector<uint8_t> file = state_png_bytes(ppu->out_rgb, ppu->view_width(), ppu->view_height());
  replace_file_atomically(path, file.data(), file.size(), nullptr);
}

bool png_decode_rgb(const uint8_t* data, size_t size, std::vector<uint8_t>& rgb, int& width, int& height) {
  // More than 32 bytes means that the signature and a whole IHDR chunk are there, so the fixed
  // offsets below can be read.
  if (size <= 32 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  const uint32_t w = be32(data + 16), h = be32(data + 20);
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  // The bounds keep the size sums further down small.
  if (w < 1 || w > 2048 || h < 1 || h > 2048 || data[24] != 8 || data[25] != 2) return false;

  std::vector<uint8_t> z;
  size_t at = 8;
  // Lengths are checked against what is left so that no length, however
  // large, reaches past the end.
  while (size - at >= 12) {
    const uint64_t n = be32(data + at);
    if (n > static_cast<uint64_t>(size - at) - 12) return false;
    if (n > 0 && std::memcmp(data + at + 4, "IDAT", 4) == 0) z.insert(z.end(), data + at + 8, data + at + 8 + n);
    at += static_cast<size_t>(n) + 12;
  }
  // Two bytes of zlib header and five of a block header are the least that can hold a block.
  if (z.size() < 7) return false;

  std::vector<uint8_t> raw;
  size_t p = 2;
  while (z.size() - p >= 5) {
    const uint8_t head = z[p];
    // These two bits are the block type; anything but 0 is compressed data.
    if (head & 0x06) return false;
    const size_t len = z[p + 1] | static_cast<size_t>(z[p + 2]) << 8;
    p += 5;
    if (z.size() - p < len) return false;
    raw.insert(raw.end(), z.begin() + static_cast<std::ptrdiff_t>(p), z.begin() + static_cast<std::ptrdiff_t>(p + len));
    p += len;
    if (head & 1) break;
  }

  const size_t row = static_cast<size_t>(w) * 3;
  // Too few bytes for all rows is a failure, while extra bytes after the last row are ignored.
  if (raw.size() < (row + 1) * h) return false;
  rgb.resize(row * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* line = raw.data() + y * (row + 1);
    // Other filters store differences from neighbouring bytes, so such a row cannot simply be
    // copied.
    if (line[0] != 0) return false;
    std::memcpy(rgb.data() + y * row, line + 1, row);
  }
  return true;
}

bool png_read_rgb(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height) {
  // The largest picture the decoder takes (2048 x 2048, three bytes a pixel
  // and a filter byte a row: 12.6 MB) stored as written here, with room
  // for the block and chunk headers. Opened without blocking and read only
  // when it is a regular file within that.
  constexpr platform::SizeBound kPictureBound{"state picture", 16u << 20};
  std::vector<uint8_t> data;
  if (!platform::read_regular_file(path, kPictureBound, &data, nullptr)) return false;
  return png_decode_rgb(data.data(), data.size(), rgb, width, height);
}

}  // namespace zan
