// Value noise on a hashed integer lattice, and the falls segment table.
#include "zan/warp/falls_noise.h"

#include <cmath>

namespace zan {

// Hashes integer lattice points to repeatable values, then blends the four around a point into
// smooth noise; a fixed table of segment boxes stands beside it. The hash works on unsigned
// numbers, so large or negative coordinates wrap instead of overflowing, and point (0, 0) gives
// exactly 0.
float value_lattice(int32_t i, int32_t j) {
  const uint32_t n = static_cast<uint32_t>(i) * 374761393u + static_cast<uint32_t>(j) * 668265263u;
  const uint32_t m = (n ^ (n >> 13)) * 1274126177u;
  return static_cast<float>((m ^ (m >> 16)) & 0xFFFFu) / 65535.0f;
}

float value_noise2(float x, float y) {
  // Floor rather than a cast, which would truncate towards zero: -0.3 belongs to cell -1 with
  // fraction 0.7.
  const float fx = std::floor(x), fy = std::floor(y);
  const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
  const float tx = x - fx, ty = y - fy;
  // The weight has zero slope at 0 and 1, so neighbouring cells join without a crease; a fraction
  // of 0.25 weighs 0.15625.
  const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
  const float a = value_lattice(ix, iy), b = value_lattice(ix + 1, iy);
  const float c = value_lattice(ix, iy + 1), d = value_lattice(ix + 1, iy + 1);
  return a + (b - a) * sx + (c - a) * sy + (d + a - b - c) * sx * sy;
}

const FallsSegment kFallsSegmentTable[kFallsSegments] = {
    {128, 192, 32, 64, 258, 192, 0},  {128, 192, 64, 96, 194, 33.2f, 0}, {224, 256, 32, 64, 194, 33.2f, 0},
    {288, 352, 32, 64, 242, 33.2f, 0}, {384, 416, 32, 64, 210, 128, 0},   {384, 416, 64, 96, 130, 33.2f, 0},
    {32, 64, 128, 160, 242, 176, 1},  {64, 96, 128, 160, 178, 33.2f, 1}, {32, 64, 192, 256, 226, 33.2f, 1},
    {32, 64, 288, 320, 178, 33.2f, 1}, {32, 64, 384, 448, 210, 96, 1},    {64, 96, 384, 448, 98, 33.2f, 1},
};

}  // namespace zan
