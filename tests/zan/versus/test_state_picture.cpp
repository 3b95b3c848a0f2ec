// The state picture: a PNG with the scanlines in stored deflate blocks, its
// size and block layout, what other decoders make of it, and the reader's
// refusals.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstring>
#include <memory>
#include <random>

#include "console/ppu.h"
#include "runtime/memory.h"
#include "support/temp_folder.h"
#include "zan/versus/state_picture.h"

namespace {

std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 3);
  return rgb;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The stored blocks of a file as written: (final flag, LEN) in order.
std::vector<std::pair<int, uint32_t>> blocks_of(const std::vector<uint8_t>& file) {
  const uint32_t L = be32(file.data() + 33);
  const uint8_t* z = file.data() + 41;
  std::vector<std::pair<int, uint32_t>> out;
  size_t p = 2;
  while (p + 5 <= L - 4) {
    const uint32_t len = z[p + 1] | z[p + 2] << 8;
    const uint32_t nlen = z[p + 3] | z[p + 4] << 8;
    EXPECT_EQ(len ^ 0xFFFF, nlen);
    out.emplace_back(z[p], len);
    p += 5 + len;
  }
  EXPECT_EQ(p, L - 4u);
  return out;
}

bool decode(const std::vector<uint8_t>& file, std::vector<uint8_t>& rgb, int& w, int& h) {
  return zan::png_decode_rgb(file.data(), file.size(), rgb, w, h);
}

TEST(StatePicture, SizesAndBlocksOfTheWrittenFile) {
  const struct {
    uint32_t w, h;
    size_t file_size;
    std::vector<std::pair<int, uint32_t>> blocks;
  } cases[] = {
      {240, 160, 115433, {{0, 65535}, {1, 115360 - 65535}}},
      {480,
       280,
       403578,
       {{0, 65535}, {0, 65535}, {0, 65535}, {0, 65535}, {0, 65535}, {0, 65535}, {1, 403480 - 6 * 65535}}},
      // Raw data of exactly four full blocks: the fourth is the last one.
      {428, 204, 8 + 25 + 12 + 2 + 4 * 5 + 262140 + 4 + 12, {{0, 65535}, {0, 65535}, {0, 65535}, {1, 65535}}},
      {1, 1, 8 + 25 + 12 + 2 + 5 + 4 + 4 + 12, {{1, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::vector<uint8_t> rgb = pattern(c.w, c.h);
    const std::vector<uint8_t> file = zan::state_png_bytes(rgb.data(), c.w, c.h);
    ASSERT_EQ(file.size(), c.file_size);
    EXPECT_EQ(0, std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(be32(file.data() + 16), c.w);
    EXPECT_EQ(be32(file.data() + 20), c.h);
    EXPECT_EQ(blocks_of(file), c.blocks);
    // The zlib header and the tail chunk as fixed bytes.
    EXPECT_EQ(file[41], 0x78);
    EXPECT_EQ(file[42], 0x01);
    const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_EQ(0, std::memcmp(file.data() + file.size() - 12, iend, 12));

    // Any decoder reads our pixels back: stb_image (which checks the
    // checksums) and our reader.
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(w, int(c.w));
    EXPECT_EQ(h, int(c.h));
    EXPECT_EQ(0, std::memcmp(pixels, rgb.data(), rgb.size()));
    stbi_image_free(pixels);
    std::vector<uint8_t> back;
    ASSERT_TRUE(decode(file, back, w, h));
    EXPECT_EQ(back, rgb);
  }
}

TEST(StatePicture, CrcOfAChunk) {
  // CRC-32 of "IEND" alone is the well-known AE 42 60 82.
  std::vector<uint8_t> out;
  zan::png_append_chunk(out, "IEND", {});
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(be32(out.data() + 8), 0xAE426082u);
  out.clear();
  zan::png_append_chunk(out, "tEXt", {'a', 'b', 'c'});
  EXPECT_EQ(be32(out.data()), 3u);
  EXPECT_EQ(out.size(), 15u);
}

TEST(StatePicture, WritesTheLatchedFrameOnly) {
  TempFolder folder;
  auto ppu = std::make_unique<gba::Ppu>();
  ppu->reset();
  ppu->set_margins(20, 20, 0, 0);
  const std::vector<uint8_t> rgb = pattern(280, 160);
  std::memcpy(ppu->out_rgb, rgb.data(), rgb.size());
  set_current_ppu(ppu.get());
  ppu->out_valid = 0;
  zan::write_state_png(folder.file("a.png"));
  std::vector<uint8_t> back;
  int w = 0, h = 0;
  EXPECT_FALSE(zan::png_read_rgb(folder.file("a.png"), back, w, h));
  ppu->out_valid = 1;
  zan::write_state_png(folder.file("a.png"));
  set_current_ppu(nullptr);
  ASSERT_TRUE(zan::png_read_rgb(folder.file("a.png"), back, w, h));
  EXPECT_EQ(w, 280);
  EXPECT_EQ(h, 160);
  EXPECT_EQ(back, rgb);
  // A path that does not open is skipped.
  set_current_ppu(ppu.get());
  zan::write_state_png(folder.file("missing/a.png"));
  set_current_ppu(nullptr);
}

TEST(StatePicture, ReaderRefusals) {
  const std::vector<uint8_t> rgb = pattern(8, 4);
  const std::vector<uint8_t> good = zan::state_png_bytes(rgb.data(), 8, 4);
  std::vector<uint8_t> out;
  int w = 0, h = 0;
  ASSERT_TRUE(decode(good, out, w, h));

  // A wrong signature with the IHDR in its place and stored blocks reads.
  std::vector<uint8_t> bad_signature = good;
  bad_signature[0] = 'X';
  bad_signature[3] = 0;
  EXPECT_TRUE(decode(bad_signature, out, w, h));

  // A PNG another program compressed is refused.
  std::vector<uint8_t> other;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(context);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &other, 8, 4, 3, rgb.data(), 8 * 3);
  ASSERT_GT(other.size(), 33u);
  EXPECT_FALSE(decode(other, out, w, h));

  const size_t idat = 33;  // the IDAT chunk's length field
  const size_t first_block = 41 + 2;
  const size_t first_row = first_block + 5;
  const struct {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;  // written over the good file at `at`
    size_t keep;                 // the file cut to this size (0: whole)
  } cases[] = {
      {"32 bytes", 0, {}, 32},
      {"no IHDR", 12, {'I', 'H', 'D', 'X'}, 0},
      {"width 0", 16, {0, 0, 0, 0}, 0},
      {"width 2049", 16, {0, 0, 0x08, 0x01}, 0},
      {"height 2049", 20, {0, 0, 0x08, 0x01}, 0},
      {"bit depth 16", 24, {16}, 0},
      {"palette colour", 25, {3}, 0},
      {"chunk longer than the file", idat, {0, 0, 0x10, 0}, 0},
      {"length 0xFFFFFFF8", idat, {0xFF, 0xFF, 0xFF, 0xF8}, 0},
      {"length 0xFFFFFFFF", idat, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {"fixed-Huffman block", first_block, {0x03}, 0},
      {"dynamic block", first_block, {0x05}, 0},
      {"stored block past the stream", first_block + 1, {0x00, 0x02, 0xFF, 0xFD}, 0},
      {"non-zero filter", first_row, {1}, 0},
      {"block shorter than the rows", first_block + 1, {10, 0, 0xF5, 0xFF}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = good;
    std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(c.at));
    if (c.keep) file.resize(c.keep);
    EXPECT_FALSE(decode(file, out, w, h));
  }
  // No IDAT data at all: under 7 bytes of stream.
  std::vector<uint8_t> no_idat(good.begin(), good.begin() + 33);
  zan::png_append_chunk(no_idat, "IEND", {});
  EXPECT_FALSE(decode(no_idat, out, w, h));
  EXPECT_FALSE(zan::png_read_rgb("/nonexistent/zan.png", out, w, h));
}

// Random damage to a small picture: the reader never reads outside its
// input (ASan watches) and an accepted picture is whole.
TEST(StatePicture, FuzzedInputs) {
  const std::vector<uint8_t> rgb = pattern(5, 3);
  const std::vector<uint8_t> good = zan::state_png_bytes(rgb.data(), 5, 3);
  std::mt19937 rng(94);
  int accepted = 0;
  for (int i = 0; i < 100000; ++i) {
    std::vector<uint8_t> file = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const uint32_t kind = rng() % 4;
      const size_t at = rng() % file.size();
      if (kind == 0) file[at] = static_cast<uint8_t>(rng());
      if (kind == 1) file[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      if (kind == 2) file.resize(std::max<size_t>(1, at));
      if (kind == 3 && at + 4 <= file.size()) {
        const uint32_t v = rng() % 2 ? 0xFFFFFFFFu - rng() % 16 : rng() % 512;
        for (int k = 0; k < 4; ++k) file[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
      }
    }
    // Exactly sized so that ASan sees any read past the end.
    auto exact = std::make_unique<uint8_t[]>(file.size());
    std::memcpy(exact.get(), file.data(), file.size());
    std::vector<uint8_t> out;
    int w = 0, h = 0;
    if (zan::png_decode_rgb(exact.get(), file.size(), out, w, h)) {
      ++accepted;
      ASSERT_EQ(out.size(), size_t(w) * h * 3);
    }
  }
  EXPECT_GT(accepted, 0);  // harmless edits (a CRC byte, the signature) still read
}

}  // namespace
