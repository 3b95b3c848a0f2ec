// Colour special effects (alpha blend, brighten, darken, semi-transparent
// OBJs) and the output bytes and tag bytes of a line.
//
// Every effect works on a 6-bit green whose low bit is colour bit 15, and
// turns the result back into five bits by a right shift.
#include "console/ppu_render.h"

namespace gba {

namespace {

inline uint32_t red5(uint16_t c) { return c & 31; }
inline uint32_t green6(uint16_t c) { return ((c >> 4) & 62) | (c >> 15); }
inline uint32_t blue5(uint16_t c) { return (c >> 10) & 31; }
inline uint32_t min_u(uint32_t a, uint32_t b) { return a < b ? a : b; }

inline void put_rgb(uint8_t* p, uint32_t r, uint32_t g5, uint32_t b) {
  p[0] = expand5(r);
  p[1] = expand5(g5);
  p[2] = expand5(b);
}

}  // namespace

uint16_t rgb555_blend(uint16_t a, uint16_t b, uint32_t weight_a, uint32_t weight_b) {
  const uint32_t wa = min_u(weight_a, 16);
  const uint32_t wb = min_u(weight_b, 16);
  const uint32_t r = min_u(31, (red5(a) * wa + red5(b) * wb + 8) >> 4);
  const uint32_t g = min_u(63, (green6(a) * wa + green6(b) * wb + 8) >> 4) >> 1;
  const uint32_t bl = min_u(31, (blue5(a) * wa + blue5(b) * wb + 8) >> 4);
  return static_cast<uint16_t>(r | (g << 5) | (bl << 10));
}

void apply_effects_240(const LinePixel* front, const LinePixel* behind, uint16_t bldcnt,
                       uint16_t bldalpha, uint16_t bldy, uint8_t* out, uint8_t* tags) {
  const uint32_t mode = (bldcnt >> 6) & 3;
  const uint32_t eva = min_u(bldalpha & 31, 16);
  const uint32_t evb = min_u((bldalpha >> 8) & 31, 16);
  const uint32_t evy = min_u(bldy & 31, 16);
  const bool brightness = (bldcnt & 0x80) && evy != 0;

  for (uint32_t x = 0; x < 240; ++x, out += 3) {
    const LinePixel& f = front[x];
    const LinePixel& b = behind[x];
    if (tags) tags[x] = static_cast<uint8_t>((b.opaque ? b.layer : 5) << 4 | f.layer);

    if (mode == 1 || f.semi) {
      const bool blendable = b.opaque && b.second_target && !(f.layer == 4 && b.layer == 4);
      if (f.first_target && blendable) {
        const uint16_t fc = f.colour, bc = b.colour;
        const uint32_t r = min_u(31, (eva * red5(fc) + evb * red5(bc) + 8) >> 4);
        const uint32_t g = min_u(63, (eva * green6(fc) + evb * green6(bc) + 8) >> 4) >> 1;
        const uint32_t bl = min_u(31, (eva * blue5(fc) + evb * blue5(bc) + 8) >> 4);
        put_rgb(out, r, g, bl);
        continue;
      }
    } else if (brightness && f.first_target) {
      const uint16_t c = f.colour;
      uint32_t r = red5(c), g6 = green6(c), bl = blue5(c);
      if (mode == 2) {
        r += ((31 - r) * evy + 8) >> 4;
        g6 += ((63 - g6) * evy + 8) >> 4;
        bl += ((31 - bl) * evy + 8) >> 4;
      } else {
        // The decrease rounds with 7 where the increase uses 8.
        r -= (r * evy + 7) >> 4;
        g6 -= (g6 * evy + 7) >> 4;
        bl -= (bl * evy + 7) >> 4;
      }
      put_rgb(out, r, g6 >> 1, bl);
      continue;
    }
    out[0] = f.red;
    out[1] = f.green;
    out[2] = f.blue;
  }
}

}  // namespace gba
