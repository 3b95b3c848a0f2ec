// Regression pictures: a picture the test has already checked against what
// it was written to show is compared byte for byte with a small PNG kept in
// the tree. ZAN_GOLDEN_WRITE=1 rewrites the PNG from the picture first (after
// a deliberate change, looked at before it is committed).
#pragma once
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/env.h"

namespace test_support {

// `data` holds width x height pixels of `channels` bytes, rows packed.
// Bytes that differ by more than `tolerance` count as different; the test
// fails when any does, or when the PNG is missing or of another size.
inline void expect_golden_png(const std::string& path, const uint8_t* data, int width, int height, int channels,
                              int tolerance = 0) {
  if (env_text("ZAN_GOLDEN_WRITE")) {
    ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, channels, data, width * channels)) << path;
  }
  int w = 0, h = 0, n = 0;
  unsigned char* golden = stbi_load(path.c_str(), &w, &h, &n, channels);
  ASSERT_NE(golden, nullptr) << "no golden picture at " << path;
  const bool same_size = w == width && h == height;
  int differ = 0;
  if (same_size) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels);
    for (size_t i = 0; i < bytes; ++i)
      if (std::abs(static_cast<int>(golden[i]) - static_cast<int>(data[i])) > tolerance) ++differ;
  }
  stbi_image_free(golden);
  ASSERT_TRUE(same_size) << path << " is " << w << " x " << h << ", the picture " << width << " x " << height;
  EXPECT_EQ(differ, 0) << path;
}

}  // namespace test_support
