// An X window dump (xwd -out) of a 24-bit TrueColor window with 32-bit
// pixels, as ARGB words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct XwdPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

// False (with an empty picture) for a file that is not such a dump.
bool read_xwd(const std::string& path, XwdPicture* picture);

}  // namespace test_support
