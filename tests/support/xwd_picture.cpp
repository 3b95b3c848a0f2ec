/*
 * Loads the whole dump into memory, reads its header as big-endian words, and turns pixel rows in
 * either byte order into 0x00RRGGBB words.
 */
#include "support/xwd_picture.h"

#include <fstream>
#include <iterator>

namespace test_support {
namespace {

uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

bool read_xwd(const std::string& path, XwdPicture* picture) {
  *picture = XwdPicture{};
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
  if (b.size() < 100) return false;
  const uint32_t header = be32(b, 0), format = be32(b, 8), width = be32(b, 16), height = be32(b, 20);
  const uint32_t byte_order = be32(b, 28), bpp = be32(b, 44), line = be32(b, 48), colours = be32(b, 76);
  const uint32_t red = be32(b, 56), green = be32(b, 60), blue = be32(b, 64);
  if (format != 2 || bpp != 32 || red != 0xFF0000 || green != 0xFF00 || blue != 0xFF) return false;
  // The stored header size also covers the window name, so it is taken from the file; 104 bytes
  // and 256 colours of 12 bytes put the pixels at 3176.
  const size_t pixels = header + colours * 12;
  if (b.size() < pixels + static_cast<size_t>(line) * height) return false;
  picture->width = static_cast<int>(width);
  picture->height = static_cast<int>(height);
  picture->argb.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = pixels + static_cast<size_t>(y) * line + x * 4;
      // Byte order 0 has blue in the first byte; otherwise the unused byte comes first and blue is
      // last.
      picture->argb[y * width + x] =
          byte_order == 0 ? (uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16)
                          : (uint32_t{b[at + 3]} | uint32_t{b[at + 2]} << 8 | uint32_t{b[at + 1]} << 16);
    }
  return true;
}

}  // namespace test_support
