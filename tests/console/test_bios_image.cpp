/*
 * Checks that a BIOS image loads only from a file of exactly 16384 bytes whose SHA-1 matches the
 * expected text, if one is given, and that reads from it stay in bounds. Tests write a generated
 * byte pattern to a temporary folder, load it into the fixture's image, then compare the flag,
 * digest, error text and little-endian reads with values worked out from the same pattern. Reads
 * depend on the loaded flag as well as the offset, so a failed load silences an image that was
 * readable before.
 */
#include "console/bios_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/temp_folder.h"

namespace {

// Bytes (13i + 5) mod 256, so every offset holds a known, mostly distinct value.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  return bytes;
}
// Lowercase SHA-1 of pattern(16384); a change to the formula or the length needs a new digest
// here.
constexpr const char* kPatternSha1 = "7a62fc2395d9b9fc035ca8b158bb0f189bca635a";

// GoogleTest builds a new fixture for each test, so no loaded flag, digest or bytes carry over
// from one test to the next.
class BiosImageTest : public ::testing::Test {
 protected:
  TempFolder folder;
  std::unique_ptr<BiosImage> image = std::make_unique<BiosImage>();
};

TEST_F(BiosImageTest, NewImageIsEmptyAndUnloaded) {
  EXPECT_FALSE(image->loaded);
  EXPECT_TRUE(image->sha1.empty());
  for (uint8_t b : image->data) ASSERT_EQ(b, 0);
}

TEST_F(BiosImageTest, WrongSizesAreRefusedWithTheSize) {
  // One byte short, one byte over, and an empty file, which must report its size and not an open
  // failure.
  for (size_t size : {size_t{16383}, size_t{16385}, size_t{0}}) {
    const std::string path = folder.write("bios.bin", pattern(size));
    std::string error;
    EXPECT_FALSE(load_bios_image(*image, path, "", &error));
    EXPECT_EQ(error, "BIOS size mismatch: expected 16384 bytes, got " + std::to_string(size));
    EXPECT_FALSE(image->loaded);
    EXPECT_TRUE(image->sha1.empty());
  }
}

TEST_F(BiosImageTest, MissingFileIsAnOpenFailure) {
  std::string error;
  const std::string path = folder.file("absent.bin");
  EXPECT_FALSE(load_bios_image(*image, path, "", &error));
  EXPECT_EQ(error, "open failed: " + path);
}

TEST_F(BiosImageTest, EmptyExpectedTextAcceptsAnyDigest) {
  const std::string path = folder.write("bios.bin", pattern(16384));
  std::string error = "untouched";
  ASSERT_TRUE(load_bios_image(*image, path, "", &error));
  EXPECT_TRUE(image->loaded);
  EXPECT_EQ(image->sha1, kPatternSha1);
  EXPECT_EQ(error, "untouched");  // nothing is written on success
}

TEST_F(BiosImageTest, ExpectedDigestMustMatchExactly) {
  const std::string path = folder.write("bios.bin", pattern(16384));
  EXPECT_TRUE(load_bios_image(*image, path, kPatternSha1, nullptr));

  // The same digest with only the letter case changed, so the comparison has to be case-sensitive.
  const std::string upper = "7A62FC2395D9B9FC035CA8B158BB0F189BCA635A";
  std::string error;
  EXPECT_FALSE(load_bios_image(*image, path, upper, &error));
  EXPECT_EQ(error, std::string("BIOS SHA-1 mismatch: got ") + kPatternSha1 + " expected " + upper);
  // The first load set this flag, so the mismatch must actively clear it.
  EXPECT_FALSE(image->loaded);
  EXPECT_EQ(image->sha1, kPatternSha1);  // the computed text stays
  EXPECT_FALSE(load_bios_image(*image, path, upper, nullptr));  // same result without a text
}

TEST_F(BiosImageTest, ReadsAtTheEndOfTheImage) {
  const std::vector<uint8_t> bytes = pattern(16384);
  ASSERT_TRUE(load_bios_image(*image, folder.write("bios.bin", bytes), "", nullptr));
  // Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of
  // int. word_at(2) joins 1F 2C 39 46 into 0x46392C1F.
  const auto word_at = [&](size_t i) {
    return uint32_t{bytes[i]} | (uint32_t{bytes[i + 1]} << 8) | (uint32_t{bytes[i + 2]} << 16) |
           (uint32_t{bytes[i + 3]} << 24);
  };
  // A read that only partly fits gives 0, not the bytes that exist: 16 bits at 0x3FFE give 0xF8EB,
  // but at 0x3FFF give 0 although that byte is 0xF8. In 32-bit arithmetic 0xFFFFFFFE + 4 wraps to
  // 2, so a bounds check on that sum would wrongly pass.
  const struct {
    int width;
    uint32_t offset;
    uint32_t expected;
  } cases[] = {
      {8, 0, bytes[0]},
      {8, 0x3FFF, bytes[0x3FFF]},
      {8, 0x4000, 0},
      {16, 0x3FFE, uint32_t(bytes[0x3FFE] | (bytes[0x3FFF] << 8))},
      {16, 0x3FFF, 0},
      {16, 0x0001, uint32_t(bytes[1] | (bytes[2] << 8))},  // unaligned: the bytes at that offset
      {32, 0x3FFC, word_at(0x3FFC)},
      {32, 0x3FFD, 0},
      {32, 0x0002, word_at(2)},
      {8, 0xFFFFFFFFu, 0},
      {16, 0xFFFFFFFFu, 0},  // no wrap-around into the image
      {32, 0xFFFFFFFEu, 0},
  };
  for (const auto& c : cases) {
    const uint32_t got = c.width == 8    ? bios_read8(*image, c.offset)
                         : c.width == 16 ? bios_read16(*image, c.offset)
                                         : bios_read32(*image, c.offset);
    EXPECT_EQ(got, c.expected) << "read" << c.width << " at 0x" << std::hex << c.offset;
  }
}

TEST_F(BiosImageTest, UnloadedImageReadsZeroEvenWithBytesLeft) {
  const std::string path = folder.write("bios.bin", pattern(16384));
  ASSERT_TRUE(load_bios_image(*image, path, "", nullptr));
  EXPECT_NE(bios_read32(*image, 0), 0u);
  // A failed load leaves the bytes in data but the image unloaded.
  EXPECT_FALSE(load_bios_image(*image, path, "0000000000000000000000000000000000000000", nullptr));
  // This byte is 18, so the zero reads below come from the cleared flag and not from a cleared
  // buffer.
  EXPECT_EQ(image->data[1], pattern(2)[1]);
  EXPECT_EQ(bios_read8(*image, 1), 0u);
  EXPECT_EQ(bios_read16(*image, 0), 0u);
  EXPECT_EQ(bios_read32(*image, 0), 0u);
}

}  // namespace
