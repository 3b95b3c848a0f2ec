// What the tests expect on a picture: tiles and glyphs of the synthetic
// image drawn by the 4bpp rule (nibble 0 leaves the pixel), found again by
// number.
#pragma once
#include <cstdint>
#include <vector>

#include "art_image.h"

namespace art_test {

struct Picture {
  int width, height;
  std::vector<uint32_t> pixels;
  Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  uint32_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  // An 8 x rows picture of 4 bytes a row at (x, y) in `palette`, clipped.
  void cell(int x, int y, const uint8_t* bytes, int rows, const uint32_t* palette) {
    for (int r = 0; r < rows; ++r)
      for (int k = 0; k < 8; ++k) {
        const int n = nibble(bytes, k, r);
        if (n && x + k >= 0 && x + k < width && y + r >= 0 && y + r < height) at(x + k, y + r) = palette[n];
      }
  }
};

// Window tile t of the image (block kWindow).
inline std::vector<uint8_t> window_tile(uint32_t t) {
  std::vector<uint8_t> bytes(32);
  for (uint32_t j = 0; j < 32; ++j) bytes[j] = art_byte(kWindow, t, j);
  return bytes;
}

inline std::vector<uint32_t> window_palette(uint32_t p = 4) {
  std::vector<uint32_t> c(16);
  for (uint32_t i = 0; i < 16; ++i) c[i] = window_colour(p, i);
  return c;
}

// The window tile (0..40) whose 8 x 8 picture, over a cleared picture and
// in `palette`, is the one at (x, y); -1 when none is.
inline int window_tile_at(const Picture& picture, int x, int y, const std::vector<uint32_t>& palette = window_palette()) {
  for (uint32_t t = 0; t <= 40; ++t) {
    const std::vector<uint8_t> bytes = window_tile(t);
    bool same = true;
    for (int r = 0; r < 8 && same; ++r)
      for (int k = 0; k < 8 && same; ++k) {
        const int n = nibble(bytes.data(), k, r);
        same = picture.at(x + k, y + r) == (n ? palette[n] : 0u);
      }
    if (same) return static_cast<int>(t);
  }
  return -1;
}

}  // namespace art_test
