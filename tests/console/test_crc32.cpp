/*
 * Compares crc32 with known checksums for short strings, an empty range, a million repeated bytes
 * and a buffer holding every byte value, so a wrong table entry or start value shows up as a wrong
 * result.
 */
#include "console/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Crc32, StandardVectors) {
  const struct {
    std::string input;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},  // the check value of CRC-32/ISO-HDLC
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(crc32(c.input.data(), c.input.size()), c.crc) << '"' << c.input << '"';
}

// The zero length means the null pointer must not be read.
TEST(Crc32, EmptyRangeFromNullIsZero) { EXPECT_EQ(crc32(nullptr, 0), 0u); }

TEST(Crc32, MillionLetterA) {
  const std::vector<uint8_t> in(1000000, 'a');
  EXPECT_EQ(crc32(in.data(), in.size()), 0xDC25BFBCu);
}

TEST(Crc32, EveryByteValue) {
  // Bytes 0..255 once each touch every table entry.
  std::vector<uint8_t> in(256);
  for (int i = 0; i < 256; ++i) in[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(crc32(in.data(), in.size()), 0x29058C73u);
}

}  // namespace
