#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "runtime/file_io.h"
#include "runtime/picture_writers.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Index of the IDAT chunk's data in a PNG file.
size_t idat_data(const std::vector<uint8_t>& png, uint32_t* length) {
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    const uint32_t len = (png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
    if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0) {
      *length = len;
      return pos + 8;
    }
    pos += 12 + len;
  }
  return 0;
}

}  // namespace

TEST(PngWriter, OneRedPixelHasTheStoredBlockLayout) {
  const uint8_t red[3] = {0xFF, 0, 0};
  const auto png = encode_png(red, 1, 1);
  uint32_t len = 0;
  const size_t at = idat_data(png, &len);
  ASSERT_NE(at, 0u);
  // 78 01 | 01 04 00 FB FF | 00 FF 00 00 | adler32 of those four bytes
  const uint8_t want[] = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00};
  // adler32(00 FF 00 00): a = 1+0+255+0+0 = 256, b = 1+256+256+256 = 769 -> 0x03010100
  const uint8_t adler[] = {0x03, 0x01, 0x01, 0x00};
  ASSERT_EQ(len, 15u);
  EXPECT_TRUE(std::equal(want, want + 11, png.begin() + static_cast<long>(at)));
  EXPECT_TRUE(std::equal(adler, adler + 4, png.begin() + static_cast<long>(at + 11)));
}

TEST(PngWriter, StoredBlocksSplitAtTheLengthLimit) {
  // Rows of h * (3w + 1) filtered bytes, sized to hit the block limit exactly.
  for (size_t total : {size_t(65535), size_t(65536)}) {
    // 65535 = 3 * 21845 -> rows of width 7281 (21844 bytes) + ... keep it
    // simple: h rows of width w with h*(3w+1) == total.
    uint32_t w = 0, h = 0;
    for (uint32_t hh = 1; hh < 2000 && !w; ++hh)
      if (total % hh == 0 && (total / hh - 1) % 3 == 0) {
        h = hh;
        w = static_cast<uint32_t>((total / hh - 1) / 3);
      }
    ASSERT_NE(w, 0u) << total;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3, 9);
    const auto png = encode_png(px.data(), w, h);
    uint32_t len = 0;
    const size_t at = idat_data(png, &len);
    EXPECT_EQ(png[at + 2], total == 65535 ? 1 : 0);
    EXPECT_EQ(png[at + 3] | (png[at + 4] << 8), 65535);
    if (total == 65536) {
      const size_t second = at + 2 + 5 + 65535;
      EXPECT_EQ(png[second], 1);
      EXPECT_EQ(png[second + 1] | (png[second + 2] << 8), 1);
    }
  }
}

TEST(PngWriter, IndependentReaderSeesTheSamePixels) {
  TempFolder folder;
  std::mt19937 rng(7);
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{240, 160}, {480, 160}, {3, 0}, {1, 1}}) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (auto& b : px) b = static_cast<uint8_t>(rng());
    const fs::path png = folder.file("check.png"), raw = folder.file("check.rgb");
    ASSERT_TRUE(write_png(png.string(), px.data(), w, h));
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(px.data()), static_cast<long>(px.size()));
    const std::string cmd = "python3 " ASHGROVE_SOURCE_DIR "/tests/support/png_check.py " + png.string() + " " +
                            raw.string() + " " + std::to_string(w) + " " + std::to_string(h);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << w << "x" << h;
  }
}

TEST(BmpWriter, WidthOneRowsArePaddedAndBottomUp) {
  const uint8_t px[6] = {1, 2, 3, 4, 5, 6};  // top pixel (1,2,3), bottom (4,5,6)
  TempFolder folder;
  const fs::path path = folder.file("one.bmp");
  ASSERT_TRUE(write_bmp(path.string(), px, 1, 2));
  std::string err;
  std::vector<uint8_t> b;
  ASSERT_TRUE(read_whole_file(path.string(), b, err));
  ASSERT_EQ(b.size(), 54u + 8u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[2], 62);
  EXPECT_EQ(b[34], 8);  // image size: 4 row bytes x 2
  EXPECT_EQ(b[38] | (b[39] << 8), 2835);
  const uint8_t rows[8] = {6, 5, 4, 0, 3, 2, 1, 0};
  EXPECT_TRUE(std::equal(rows, rows + 8, b.begin() + 54));
}

TEST(PictureWriters, MissingFolderFailsAndCreatesNothing) {
  const uint8_t px[3] = {0, 0, 0};
  TempFolder folder;
  const fs::path dir = folder.file("no_such_folder");
  EXPECT_FALSE(write_png((dir / "x.png").string(), px, 1, 1));
  EXPECT_FALSE(write_bmp((dir / "x.bmp").string(), px, 1, 1));
  EXPECT_FALSE(fs::exists(dir));
}

TEST(FileReaders, EmptyAndMissingFiles) {
  TempFolder folder;
  const fs::path empty = folder.file("empty.bin");
  std::ofstream(empty).close();
  std::vector<uint8_t> out{1, 2};
  std::string err;
  EXPECT_TRUE(read_whole_file(empty.string(), out, err));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(read_whole_file("/nonexistent/x", out, err));
  EXPECT_EQ(err, "could not open /nonexistent/x");
  std::string err2;
  EXPECT_TRUE(read_file_bytes("/nonexistent/y", &err2).empty());
  EXPECT_EQ(err2, "open failed: /nonexistent/y");
  std::string err3 = "untouched";
  EXPECT_TRUE(read_file_bytes(empty.string(), &err3).empty());
  EXPECT_EQ(err3, "untouched");
}

TEST(FileReplace, KeepsOldFileWhenRenameFails) {
  TempFolder folder;
  const fs::path dir = folder.file("replace");
  fs::create_directories(dir);
  const fs::path target = dir / "file.sav";
  std::string err;
  ASSERT_TRUE(replace_file_atomically(target.string(), "old", 3, &err));
  // A folder at the target name makes the rename fail.
  const fs::path blocked = dir / "blocked";
  fs::create_directories(blocked / "inner");
  EXPECT_FALSE(replace_file_atomically(blocked.string(), "new", 3, &err));
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_FALSE(fs::exists(blocked.string() + ".tmp"));
  ASSERT_TRUE(replace_file_atomically(target.string(), "newer", 5, &err));
  std::vector<uint8_t> b;
  ASSERT_TRUE(read_whole_file(target.string(), b, err));
  EXPECT_EQ(std::string(b.begin(), b.end()), "newer");
}
