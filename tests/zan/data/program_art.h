// The art that the guest programs of the list and sheet screens draw with
// (tests/roms/zan_roster_rows.s, zan_sheet_page.s, zan_shop_rows_jp.s and
// their kin): an archive of 250 tiles with seed 5 laid from art tile 0, and
// one-tile archives with seeds 17, 29 and 41 laid from tiles 9, 250 and
// 314. Byte i of an archive's tiles is 7 i + 13 (i >> 5) + seed; colour i of
// palette p is the BGR555 value ((16 p + i) * 2741 + 1234) & 0x7FFF. And the
// pictures the release program dumps of those screens (PPM, 248 wide).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace program_art {

// The colour index of pixel (c, r) of art tile n.
inline uint32_t tile_index(int n, int c, int r) {
  int seed = 5, first = 0;
  if (n == 9) seed = 17, first = 9;
  else if (n >= 250 && n < 314) seed = 29, first = 250;
  else if (n >= 314) seed = 41, first = 314;
  const uint32_t i = static_cast<uint32_t>(32 * (n - first) + 4 * r + c / 2);
  const uint32_t b = (i * 7 + (i >> 5) * 13 + static_cast<uint32_t>(seed)) & 0xFF;
  return (c & 1) ? b >> 4 : b & 15;
}
// A BGR555 colour as the pictures hold it (0xRRGGBB).
inline uint32_t rgb(uint32_t c) {
  const auto w = [](uint32_t v) { return (v << 3) | (v >> 2); };
  return w(c & 31) << 16 | w((c >> 5) & 31) << 8 | w((c >> 10) & 31);
}
inline uint32_t colour(int palette, uint32_t i) {
  return rgb(((static_cast<uint32_t>(16 * palette) + i) * 2741 + 1234) & 0x7FFF);
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bytes;  // the pixels, without the header
  uint32_t at(int x, int y) const {
    const size_t k = 3 * (static_cast<size_t>(y) * 248 + static_cast<size_t>(x));
    return static_cast<uint32_t>(bytes[k]) << 16 | bytes[k + 1] << 8 | bytes[k + 2];
  }
  // Pixels of art tile n at (x, y) that do not show its colour in
  // `palette`; with `black_under`, its transparent pixels must be black.
  int misses(int x, int y, int n, int palette, bool black_under = false) const {
    int m = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        const uint32_t i = tile_index(n, c, r);
        if (i) m += at(x + c, y + r) != colour(palette, i);
        else if (black_under) m += at(x + c, y + r) != 0;
      }
    return m;
  }
};

// A 248 x 184 picture (the shortest list, and the sheet page); `header`
// receives the file's first bytes, as long as the expected header. A file
// of another size gives an empty picture.
inline Picture read_picture(const std::string& path, std::string* header) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> all(std::istreambuf_iterator<char>(in), {});
  Picture p;
  const std::string h = "P6 248 184 255\n";
  header->assign(all.begin(), all.begin() + static_cast<long>(std::min(all.size(), h.size())));
  if (all.size() == h.size() + 248 * 184 * 3) {
    p.width = 248;
    p.height = 184;
    p.bytes.assign(all.begin() + static_cast<long>(h.size()), all.end());
  }
  return p;
}

}  // namespace program_art
