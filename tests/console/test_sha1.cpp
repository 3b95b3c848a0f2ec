/*
 * Checks sha1 and sha1_hex against known digests. The first three tests hash a buffer in one call
 * and compare the hex text, so an error in either function fails them; the last also looks at the
 * raw digest bytes. The tests share no state and can run in any order.
 */
#include "console/sha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TextCase {
  const char* input;
  const char* digest;
};

// The FIPS 180 examples and two widely published ones.
const TextCase kTextCases[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
};

TEST(Sha1, StandardVectors) {
  for (const TextCase& c : kTextCases) {
    const std::string in = c.input;
    EXPECT_EQ(sha1_hex(sha1(in.data(), in.size())), c.digest) << '"' << in << '"';
  }
}

TEST(Sha1, MillionLetterA) {
  // A million bytes are exactly 15625 blocks of 64, so the padding takes a block of its own, and
  // the length of 8000000 bits needs more than two bytes.
  const std::vector<uint8_t> in(1000000, 'a');
  EXPECT_EQ(sha1_hex(sha1(in.data(), in.size())), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths around the padding boundaries (55/56 bytes fit one final block or
// need two; 64 is a whole block), bytes (7i + 3) mod 256.
TEST(Sha1, PaddingBoundaries) {
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"}, {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
      {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"}, {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
      {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"}, {119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
      {120, "82134b02fb3f702491be9bed581eeab59334acb2"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> in(c.length);
    // The cast wraps at 256, so i = 37 gives 262 - 256 = 6. The digests above hold only for this
    // pattern.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(sha1_hex(sha1(in.data(), in.size())), c.digest) << c.length << " bytes";
  }
}

TEST(Sha1, DigestBytesAreStateWordsBigEndian) {
  const Sha1Digest d = sha1("abc", 3);
  // The first state word is 0xA9993E36; little-endian output would begin with 0x36.
  EXPECT_EQ(d[0], 0xA9);
  EXPECT_EQ(d[1], 0x99);
  EXPECT_EQ(d[19], 0x9D);
  const std::string hex = sha1_hex(d);
  ASSERT_EQ(hex.size(), 40u);
  for (char ch : hex) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')) << ch;
}

}  // namespace
