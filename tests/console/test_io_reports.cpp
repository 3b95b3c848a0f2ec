// The verbose switch and the reported-key set are process-wide and read
// once, so these checks have a program of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/io.h"

namespace {

size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(IoReports, EachKindOnceThenSuppressedAfterSixtyFour) {
  setenv("QUILLON_VERBOSE_IO_WARNINGS", "1", 1);
  gba::Io io;
  ::testing::internal::CaptureStderr();
  (void)io.read16(0x3FF);
  (void)io.read16(0x3FF);
  io.write16(0x3FF, 0xBEEF);
  (void)io.read8(0x3FF);  // inside the block
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(io.unhandled_count, 3u);
  EXPECT_EQ(count_of(text, "[gba:io] unhandled R2 @ 0x040003ff = 0x0 pc=0x"), 1u) << text;
  EXPECT_EQ(count_of(text, "[gba:io] unhandled W2 @ 0x040003ff = 0xbeef pc=0x"), 1u) << text;
  EXPECT_EQ(count_of(text, "\n"), 2u);

  // 62 more kinds fill the set to 64; the 65th prints the suppression line
  // once and nothing after it, while the count goes on.
  ::testing::internal::CaptureStderr();
  for (uint32_t k = 0; k < 62; ++k) (void)io.read8(0x500 + k);
  for (uint32_t k = 0; k < 10; ++k) io.write8(0x600 + k, 1);
  (void)io.read16(0x3FF);
  text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(text, "[gba:io] unhandled R1 @ 0x04000"), 62u);
  EXPECT_EQ(count_of(text,
                     "[gba:io] further unhandled-I/O warnings suppressed; the aggregate "
                     "io_unhandled counter remains available\n"),
            1u);
  EXPECT_EQ(count_of(text, "\n"), 63u);
  EXPECT_EQ(io.unhandled_count, 3u + 62 + 10 + 1);
}

}  // namespace
