// The in-memory ZIP reader: its limits and names directly, then random and
// mutated archives (seeded with the test packs of shader_packs.py) checked
// for reads inside the body and unpacked sizes inside the limits.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/zip_reader.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Unpacked {
  std::string error;  // empty when every entry unpacked
  std::vector<std::string> names;
  std::vector<std::string> contents;
};

// Reads every entry the way the install does (folder entries and unsafe
// names skipped), checking on the way that nothing points outside the body.
Unpacked unpack_all(std::string_view body, ZipLimits limits) {
  Unpacked out;
  ZipReader reader(limits);
  if (!reader.open(body, &out.error)) return out;
  uint64_t total = 0;
  ZipEntry entry;
  for (uint32_t i = 0; i < reader.entry_count(); ++i) {
    if (!reader.next(&entry, &out.error)) return out;
    if (!zip_name_is_safe(entry.name) || entry.name.back() == '/') continue;
    std::string_view data, contents;
    if (!reader.data(entry, &data, &out.error)) return out;
    EXPECT_GE(data.data(), body.data());
    EXPECT_LE(data.data() + data.size(), body.data() + body.size());
    EXPECT_EQ(data.size(), entry.compressed_size);
    if (!reader.unpack(entry, data, &contents, &out.error)) return out;
    EXPECT_TRUE(entry.method == 0 || entry.method == 8);
    EXPECT_EQ(contents.size(), entry.method == 0 ? data.size() : entry.uncompressed_size);
    EXPECT_LE(contents.size(), limits.entry_bytes);
    total += contents.size();
    EXPECT_LE(total, limits.total_bytes);
    out.names.push_back(entry.name);
    out.contents.emplace_back(contents);
  }
  return out;
}

std::string pack(const char* name) { return read_file(fs::path(SHADER_PACKS) / name); }

TEST(ZipReader, LimitsPerEntryAndPerArchive) {
  // good.zip's file entries in order: crt-easy.glslp 44 bytes, crt-easy.glsl
  // 1400, README 19, lcd 12, c.glslp 12, dup 6, b.glslp 13, dup 7, empty.txt
  // 0: 1513 in all.
  const std::string body = pack("good.zip");
  const Unpacked all = unpack_all(body, ZipLimits{});
  ASSERT_EQ(all.error, "");
  ASSERT_EQ(all.names.size(), 9u);
  EXPECT_EQ(all.contents[1], [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "// crt\n";
    return s;
  }());
  EXPECT_EQ(all.names.back(), "empty.txt");
  EXPECT_EQ(all.contents.back(), "");

  EXPECT_EQ(unpack_all(body, ZipLimits{1400, 1u << 30}).error, "");
  EXPECT_EQ(unpack_all(body, ZipLimits{1399, 1u << 30}).error, "cannot unpack crt/shaders/crt-easy.glsl");
  EXPECT_EQ(unpack_all(body, ZipLimits{1u << 20, 1513}).error, "");
  EXPECT_EQ(unpack_all(body, ZipLimits{1u << 20, 1512}).error, "cannot unpack dup.glslp");
  EXPECT_EQ(unpack_all(body, ZipLimits{1u << 20, 100}).error, "cannot unpack crt/shaders/crt-easy.glsl");
}

TEST(ZipReader, TheEndRecordIsSoughtOnlyWithinTheLongestComment) {
  std::string error;
  ZipReader reader;
  const std::string found = pack("comment_65535.zip");
  ASSERT_TRUE(reader.open(found, &error));
  EXPECT_EQ(reader.entry_count(), 1u);
  EXPECT_FALSE(reader.open(pack("comment_65536.zip"), &error));
  EXPECT_EQ(error, "the download is not a zip");
  // Exactly 22 bytes of end record with nothing else: zero entries.
  const std::string bare("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
  ASSERT_TRUE(reader.open(bare, &error));
  EXPECT_EQ(reader.entry_count(), 0u);
  EXPECT_FALSE(reader.open(bare.substr(0, 21), &error));
  // A signature in the last 21 bytes is not an end record.
  EXPECT_FALSE(reader.open(std::string(30, 'x') + std::string("PK\x05\x06", 4) + std::string(17, '\0'), &error));
}

TEST(ZipReader, SafeNames) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"a.glslp", true},
      {"crt/shaders/x.glsl", true},
      {"a//b.glslp", true},
      {"dir/", true},
      {"caf\xc3\xa9/x.glslp", true},
      {"", false},
      {"/abs", false},
      {"a\\b", false},
      {"c:x", false},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"./x", false},
      {"a/./x", false},
      {".hidden", false},
      {"a/.git/config", false},
      {"a/b..c", true},  // only a leading dot counts
      {std::string("nul\0x", 5), false},
      {"bad\xff", false},
      {"over\xc0\xae", false},
      {"surrogate\xed\xa0\x80", false},
      {"above\xf4\x90\x80\x80", false},
      {"cut\xe2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zip_name_is_safe(c.name), c.safe) << c.name;
}

// Random and mutated archives. Each case must end in an error text or a
// full unpack whose sizes match the records, without reading outside the
// body (checked here and, in the sanitizer build, by ASan).
TEST(ZipReaderFuzz, RandomAndMutatedArchives) {
  std::vector<std::string> seeds;
  for (const auto& entry : fs::directory_iterator(SHADER_PACKS)) {
    // The long-comment packs make every case search 64 KiB; the tests above
    // cover them.
    if (entry.path().extension() == ".zip" && entry.file_size() <= 16384) seeds.push_back(read_file(entry.path()));
  }
  ASSERT_GE(seeds.size(), 10u);
  std::mt19937 random(0x5eed42);
  auto below = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
  const ZipLimits limits{1u << 20, 4u << 20};
  const char* signatures[] = {"PK\x05\x06", "PK\x01\x02", "PK\x03\x04"};
  int unpacked = 0, failed = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string body;
    if (round % 10 == 0) {
      // Random bytes, sometimes with signatures sprinkled in.
      body.resize(below(600));
      for (char& c : body) c = static_cast<char>(random());
      for (size_t k = below(4); k > 0 && body.size() >= 4; --k)
        std::memcpy(&body[below(body.size() - 3)], signatures[below(3)], 4);
    } else {
      body = seeds[below(seeds.size())];
      for (size_t k = 1 + below(6); k > 0 && !body.empty(); --k) {
        switch (below(6)) {
          case 0:  // flip bits of one byte
            body[below(body.size())] ^= static_cast<char>(1 + below(255));
            break;
          case 1:  // a 16-bit field to an extreme
            if (body.size() >= 2) {
              const uint16_t v = below(2) ? 0xFFFF : static_cast<uint16_t>(below(64));
              std::memcpy(&body[below(body.size() - 1)], &v, 2);
            }
            break;
          case 2:  // a 32-bit field to an extreme or a nearby offset
            if (body.size() >= 4) {
              const uint32_t choices[] = {0xFFFFFFFFu, 0x80000000u, static_cast<uint32_t>(body.size()),
                                          static_cast<uint32_t>(below(body.size() + 64))};
              std::memcpy(&body[below(body.size() - 3)], &choices[below(4)], 4);
            }
            break;
          case 3:  // cut the tail or the head
            if (below(2)) {
              body.resize(below(body.size()));
            } else {
              body.erase(0, below(body.size()));
            }
            break;
          case 4:  // insert random bytes
            body.insert(below(body.size()), std::string(1 + below(40), static_cast<char>(random())));
            break;
          default:  // a signature somewhere
            if (body.size() >= 4) std::memcpy(&body[below(body.size() - 3)], signatures[below(3)], 4);
            break;
        }
      }
    }
    // A copy of exactly the body's size, so ASan sees any read past it.
    const std::vector<char> exact(body.begin(), body.end());
    const Unpacked result = unpack_all(std::string_view(exact.data(), exact.size()), limits);
    (result.error.empty() ? unpacked : failed) += 1;
    if (::testing::Test::HasFailure()) FAIL() << "round " << round;
  }
  // Both outcomes are reached often; a reader that refused everything (or
  // nothing) would not pass.
  EXPECT_GT(unpacked, 5000);
  EXPECT_GT(failed, 5000);
}

}  // namespace
