// The inline rounding of the per-pixel effects against std::round: halves,
// the neighbours of halves, signed zeros, large and non-finite values, and
// a stride through every float bit pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "zan/warp/round_half.h"

namespace {

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float from_bits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Same bits as std::round (any NaN for a NaN).
void expect_same(float v) {
  const float want = std::round(v), got = zan::round_half_away(v);
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << v;
    return;
  }
  ASSERT_EQ(bits(want), bits(got)) << "value " << v;
}

TEST(RoundHalf, HalvesTheirNeighboursAndSpecialValuesRoundAsTheLibraryDoes) {
  const float kCases[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 254.5f, 255.49998f, 0.49999997f,
                          -0.49999997f, 8388607.5f, 8388608.0f, -8388607.5f, 16777215.0f, 1e30f, -1e30f,
                          std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (float v : kCases) expect_same(v);
  EXPECT_EQ(bits(zan::round_half_away(-0.25f)), bits(-0.0f));
  // Every half from -300 to 300 and the floats either side of it.
  for (int k = -600; k <= 600; ++k) {
    const float h = static_cast<float>(k) * 0.5f;
    expect_same(h);
    expect_same(std::nextafter(h, 1e9f));
    expect_same(std::nextafter(h, -1e9f));
  }
}

TEST(RoundHalf, AgreesWithTheLibraryOnAStrideThroughEveryFloat) {
  for (uint64_t u = 0; u <= 0xFFFFFFFFull; u += 4099) expect_same(from_bits(static_cast<uint32_t>(u)));
  // Every float of the colour range 0..256 at a finer stride.
  for (uint32_t u = 0; u <= bits(256.0f); u += 61) expect_same(from_bits(u));
}

}  // namespace
