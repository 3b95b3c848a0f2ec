/*
 * Builds small PNG and JPEG files byte by byte and checks what shader_image_load makes of them.
 * The accepted PNGs must come back as four bytes per pixel with the right size. Other formats, cut
 * files, a missing path and a folder must be refused with the caller's variables left as they
 * were. Because the images are made here from unfiltered samples, the expected pixels can be
 * worked out by hand from the test table.
 */
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/shader_image.h"
#include "runtime/picture_writers.h"
#include "support/temp_folder.h"

namespace {

// Most significant byte first, the order that both PNG fields and the zlib checksum use:
// 0x01020304 is appended as 01 02 03 04.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// A PNG of any colour type and depth: `rows` are the unfiltered scanlines.
std::vector<uint8_t> make_png(uint32_t width, uint32_t height, uint8_t color_type, uint8_t depth,
                              const std::vector<std::vector<uint8_t>>& rows, const std::vector<uint8_t>& palette = {}) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // The three zeros are the compression, filter and interlace methods. They are spelled uint8_t{0}
  // because a braced list in a range-for needs a single element type.
  for (uint8_t b : {depth, color_type, uint8_t{0}, uint8_t{0}, uint8_t{0}}) ihdr.push_back(b);
  png_append_chunk(png, "IHDR", ihdr.data(), ihdr.size());
  // PNG wants the palette ahead of the image data, so this stays before IDAT.
  if (!palette.empty()) png_append_chunk(png, "PLTE", palette.data(), palette.size());

  std::vector<uint8_t> raw;
  for (const auto& row : rows) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // zlib stream with one stored block.
  std::vector<uint8_t> z = {0x78, 0x01, 0x01, static_cast<uint8_t>(raw.size()), static_cast<uint8_t>(raw.size() >> 8),
                            static_cast<uint8_t>(~raw.size()), static_cast<uint8_t>(~raw.size() >> 8)};
  // The block header above stores a 16-bit length and its complement, so raw may hold at most
  // 65535 bytes. Three rows of six samples give 3 * (1 + 6) = 21 bytes, written as 15 00 EA FF.
  z.insert(z.end(), raw.begin(), raw.end());
  // Adler-32 over the uncompressed bytes; b must add the already updated a. For the bytes 0, 1 the
  // pair (a, b) goes (1, 0), (1, 1), (2, 3), stored as 00 03 00 02.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(z, (b << 16) | a);
  png_append_chunk(png, "IDAT", z.data(), z.size());
  png_append_chunk(png, "IEND", nullptr, 0);
  return png;
}

// A baseline JPEG of one grey 8 x 8 block (all coefficients 0): 1 x 1 pixel.
std::vector<uint8_t> make_jpeg() {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  // The segment length 0x43 is 67: two length bytes, the table number and these 64 divisors.
  j.insert(j.end(), 64, 1);
  for (uint8_t b : {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00}) j.push_back(b);
  for (uint8_t table : {0x00, 0x10}) {  // DC and AC: one code of length 1 for symbol 0
    for (uint8_t b : {0xFF, 0xC4, 0x00, 0x14}) j.push_back(b);
    j.push_back(table);
    j.push_back(1);
    j.insert(j.end(), 15, 0);
    j.push_back(0);
  }
  // After the scan header comes one data byte, 0x3F, or 00111111 in bits: the first 0 is the DC
  // code, the second the AC code that ends the block, and the ones are padding.
  for (uint8_t b : {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9}) j.push_back(b);
  return j;
}

}  // namespace

TEST(ShaderImage, PngsDecodeToRgba) {
  TempFolder folder;
  const struct {
    const char* what;
    uint8_t color_type, depth;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"rgb", 2, 8, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}}, {},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}},
      {"grey", 0, 8, {{0, 50}, {100, 150}, {200, 255}}, {},
       {0, 0, 0, 255, 50, 50, 50, 255, 100, 100, 100, 255, 150, 150, 150, 255, 200, 200, 200, 255, 255, 255, 255,
        255}},
      {"grey and alpha", 4, 8, {{10, 0, 20, 64}, {30, 128, 40, 200}, {50, 255, 60, 1}}, {},
       {10, 10, 10, 0, 20, 20, 20, 64, 30, 30, 30, 128, 40, 40, 40, 200, 50, 50, 50, 255, 60, 60, 60, 1}},
      {"palette", 3, 8, {{0, 1}, {2, 1}, {0, 2}}, {255, 0, 0, 0, 128, 0, 1, 2, 3},
       {255, 0, 0, 255, 0, 128, 0, 255, 1, 2, 3, 255, 0, 128, 0, 255, 255, 0, 0, 255, 1, 2, 3, 255}},
      // Every 16-bit sample is b * 257, which any reduction to 8 bits turns into b.
      {"16-bit rgb", 2, 16,
       {{0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66},
        {0x77, 0x77, 0x88, 0x88, 0x99, 0x99, 0xAA, 0xAA, 0xBB, 0xBB, 0xCC, 0xCC},
        {0xDD, 0xDD, 0xEE, 0xEE, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x01, 0x02, 0x02}},
       {},
       {0x11, 0x22, 0x33, 255, 0x44, 0x55, 0x66, 255, 0x77, 0x88, 0x99, 255, 0xAA, 0xBB, 0xCC, 255, 0xDD, 0xEE,
        0xFF, 255, 0x00, 0x01, 0x02, 255}},
  };
  for (const auto& c : cases) {
    const std::string path = folder.write("image.png", make_png(2, 3, c.color_type, c.depth, c.rows, c.palette));
    std::vector<uint8_t> pixels(7, 0xEE);  // replaced, not appended to
    int32_t width = 0, height = 0;
    ASSERT_TRUE(shader_image_load(path, pixels, width, height)) << c.what;
    EXPECT_EQ(width, 2) << c.what;
    EXPECT_EQ(height, 3) << c.what;
    EXPECT_EQ(pixels, c.rgba) << c.what;
  }
}

TEST(ShaderImage, OnlyPngsAreDecoded) {
  TempFolder folder;
  const std::vector<uint8_t> jpeg = make_jpeg();
  // The decoder itself would take this JPEG: the loader must refuse it.
  int w = 0, h = 0, n = 0;
  stbi_uc* direct = stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &n, 4);
  // Without this proof a mistake in make_jpeg would let the refusal below pass for the wrong
  // reason.
  ASSERT_NE(direct, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, 1);
  stbi_image_free(direct);

  std::vector<uint8_t> png = make_png(2, 3, 0, 8, {{1, 2}, {3, 4}, {5, 6}});
  // The signature takes 8 bytes and the IHDR chunk 25, so byte 40 falls inside the header of IDAT:
  // the size is readable but no pixel is.
  std::vector<uint8_t> truncated(png.begin(), png.begin() + 40);
  std::vector<uint8_t> signature_only(png.begin(), png.begin() + 8);
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"jpeg", folder.write("x.jpg", jpeg)},
      {"text", folder.write_text("x.txt", "not a picture at all\n")},
      {"empty", folder.write("empty.png", {})},
      {"truncated png", folder.write("cut.png", truncated)},
      {"signature only", folder.write("sig.png", signature_only)},
      {"missing", folder.file("missing.png")},
      {"folder", folder.path()},
  };
  for (const auto& c : cases) {
    // Values that no load would produce, so that a partial write before a failure shows up.
    std::vector<uint8_t> pixels = {9, 9, 9};
    int32_t width = -7, height = -8;
    EXPECT_FALSE(shader_image_load(c.path, pixels, width, height)) << c.what;
    EXPECT_EQ(pixels, (std::vector<uint8_t>{9, 9, 9})) << c.what;
    EXPECT_EQ(width, -7) << c.what;
    EXPECT_EQ(height, -8) << c.what;
  }
  EXPECT_EQ(g_shader_image_loader, nullptr);  // installed by the shader settings, not here
}
