/*
 * Checks that values written low byte first read back unchanged, and that a read past the end
 * clears ok for good and gives zeros for missing bytes.
 */
#include <gtest/gtest.h>

#include "tools/state_bytes.h"

TEST(ByteReader, ShortIntegerKeepsPresentBytesAndClearsOk) {
  const uint8_t bytes[] = {0x34, 0x12};
  ByteReader r(bytes, bytes + 2);
  // The two missing high bytes count as zero: 0x34 | 0x12 << 8.
  EXPECT_EQ(r.u32(), 0x1234u);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.u8(), 0u);
  EXPECT_FALSE(r.ok);
}

TEST(ByteReader, ShortBlockZeroFillsAndKeepsCursor) {
  std::vector<uint8_t> src(100, 0xAB);
  ByteReader r(src.data(), src.data() + src.size());
  uint8_t dst[180];
  // 0x55 is neither zero nor 0xAB, so an untouched or partly copied buffer fails below.
  std::memset(dst, 0x55, sizeof dst);
  r.block(dst, sizeof dst);
  for (uint8_t b : dst) ASSERT_EQ(b, 0);
  EXPECT_FALSE(r.ok);
  // Unlike a short integer, a short block consumes nothing.
  EXPECT_EQ(r.remaining(), 100u);
  EXPECT_EQ(r.u8(), 0xABu);
}

TEST(ByteReader, EmptySpanNeverBecomesOkAgain) {
  ByteReader r(nullptr, nullptr);
  EXPECT_EQ(r.u64(), 0u);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.u16(), 0u);
  EXPECT_FALSE(r.ok);
}

TEST(ByteWriter, LittleEndianRoundTrip) {
  std::vector<uint8_t> out;
  put_u8(out, 0x01);
  put_u16(out, 0x0302);
  put_u32(out, 0x07060504);
  put_u64(out, 0x0F0E0D0C0B0A0908ull);
  ASSERT_EQ(out.size(), 15u);
  // Byte i equals i + 1 only in little-endian order.
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i + 1);
  ByteReader r(out.data(), out.data() + out.size());
  EXPECT_EQ(r.u8(), 1u);
  EXPECT_EQ(r.u16(), 0x0302u);
  EXPECT_EQ(r.u32(), 0x07060504u);
  EXPECT_EQ(r.u64(), 0x0F0E0D0C0B0A0908ull);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.at_end());
}
