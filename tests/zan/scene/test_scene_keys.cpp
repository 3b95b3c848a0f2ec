// The pass caches' key steps against values worked out by hand.
#include "zan/scene/scene_keys.h"

#include <gtest/gtest.h>

namespace zan {
namespace {

TEST(SceneKeys, Fnv1a) {
  // The published FNV-1a values of "" and "a" and "foobar".
  EXPECT_EQ(fnv1a_bytes(kFnvBasis, "", 0), 0x811c9dc5u);
  EXPECT_EQ(fnv1a_bytes(kFnvBasis, "a", 1), 0xe40c292cu);
  EXPECT_EQ(fnv1a_bytes(kFnvBasis, "foobar", 6), 0xbf9cf968u);
  EXPECT_EQ(fnv1a_step(kFnvBasis, 'a'), 0xe40c292cu);
}

uint64_t step(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }
uint64_t folded(uint64_t h, uint64_t v) {
  const uint64_t t = step(h, v);
  return t ^ (t >> 29);
}

TEST(SceneKeys, SixtyFourBitSteps) {
  const uint64_t start = 0x14650fb0739d0383ull;
  EXPECT_EQ(key64_step(kKey64Start, 5), step(start, 5));
  EXPECT_EQ(key64_mix(kKey64Start, 5), folded(start, 5));
  EXPECT_NE(key64_mix(kKey64Start, 5), key64_step(kKey64Start, 5));
  EXPECT_EQ(key64_mix_int(kKey64Start, -1), folded(start, 0xFFFFFFFFFFFFFFFFull));
}

TEST(SceneKeys, ByteBuffers) {
  const uint64_t start = 0x14650fb0739d0383ull;
  // Empty: the length alone.
  EXPECT_EQ(key64_mix_bytes(kKey64Start, nullptr, 0), folded(start, 0));
  // Eleven bytes: the length, one little-endian word, three bytes big-endian
  // with the length above bit 40.
  const uint8_t bytes[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  uint64_t h = folded(start, 11);
  h = folded(h, 0x0807060504030201ull);
  h = folded(h, 0x090A0Bull ^ (11ull << 40));
  EXPECT_EQ(key64_mix_bytes(kKey64Start, bytes, 11), h);
  // Exactly one word: a tail of 0 with the length.
  h = folded(folded(folded(start, 8), 0x0807060504030201ull), 8ull << 40);
  EXPECT_EQ(key64_mix_bytes(kKey64Start, bytes, 8), h);
}

}  // namespace
}  // namespace zan
