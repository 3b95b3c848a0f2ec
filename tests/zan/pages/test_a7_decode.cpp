// The A7 decoder against streams from the test encoder, the format's edge
// cases and a fuzz run over random images.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "a7_encoder.h"
#include "zan/pages/a7_decode.h"

namespace {

using a7_test::Image;

// Addresses in these tests count from here: byte k of an image is at kBase + k.
constexpr uint32_t kBase = 0x08000000;
// A vector starts with these two bytes before a call that may fail. Finding them unchanged proves
// that the refusal wrote nothing, which an empty vector couldn't show.
const std::vector<uint8_t> kUntouched{0xDE, 0xAD};

// Bytes with repeats the encoder can find in a dictionary cut from them.
std::vector<uint8_t> sample(size_t n, uint32_t seed) {
  // A fixed seed gives the same bytes on each run, so a failing case can be repeated.
  std::mt19937 random(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    if (out.size() > 16 && random() % 3 == 0) {
      // The size check above keeps the modulus positive. A copy is 3 to 42 bytes long, and 3 is
      // the shortest length a reference can copy. The copy may run on into bytes it has just
      // appended: out grows by one for each byte read, so from + k stays inside it.
      const size_t from = random() % (out.size() - 8), len = 3 + random() % 40;
      for (size_t k = 0; k < len && out.size() < n; ++k) out.push_back(out[from + k]);
    } else {
      out.push_back(static_cast<uint8_t>(random()));
    }
  }
  return out;
}

struct Coded {
  Image image{0x20000};
  uint32_t dictionary = kBase + 0x100, stream = 0;
  size_t stream_size = 0;
};

// `source` coded at a dictionary of `dict` bytes and the stream after it.
Coded code(int variant, int length_bits, const std::vector<uint8_t>& source, const std::vector<uint8_t>& dict) {
  Coded c;
  const std::vector<uint8_t> block =
      a7_test::dictionary_block(variant, length_bits, static_cast<uint32_t>(source.size()), dict);
  c.image.put(c.dictionary, block);
  // The stream's place follows from the block's size, so the two can't overlap whatever the
  // dictionary's length.
  c.stream = c.dictionary + static_cast<uint32_t>(block.size()) + 16;
  // The encoder must get the same variant, length bits and dictionary as the block above. A
  // reference is just an offset and a length, so with another dictionary it would copy other
  // bytes.
  const std::vector<uint8_t> stream = a7_test::encode(variant, length_bits, source, dict);
  c.image.put(c.stream, stream);
  c.stream_size = stream.size();
  return c;
}

TEST(A7Decode, RoundTripsEveryCodingAndLengthBitCount) {
  for (int variant : {0, 1, 3, 4})
    for (int length_bits = 0; length_bits <= 8; ++length_bits) {
      SCOPED_TRACE(testing::Message() << "variant " << variant << " L " << length_bits);
      // The factor 17 is larger than the highest length bit count, 8, so each pair of variant and
      // count has a seed of its own.
      const std::vector<uint8_t> source = sample(3000, 17 * variant + length_bits);
      // 1200 bytes of the source itself, so the encoder is sure to find matches in that stretch.
      const std::vector<uint8_t> dict(source.begin() + 500, source.begin() + 1700);
      const Coded c = code(variant, length_bits, source, dict);
      std::vector<uint8_t> out = kUntouched;
      ASSERT_TRUE(zan::a7_decode(c.image.bytes.data(), c.image.bytes.size(), c.stream, c.dictionary, &out));
      EXPECT_EQ(out, source);
      EXPECT_EQ(out.capacity(), source.size());  // reserved once at the declared size
      // Literals alone can't pass this: each costs its own byte plus a share of a control byte,
      // which would come to more than 3000. Getting below 2700 needs references, which spend two
      // bytes on three or more.
      EXPECT_LT(c.stream_size, source.size() * 9 / 10);  // references were taken
    }
}

// References copy from the dictionary by absolute offset: with L = 0 a
// run-coded reference takes 15 offset bits and a flag-coded one 16, and
// both copy 3 bytes.
TEST(A7Decode, ZeroLengthBitsCopyThreeBytesFromWideOffsets) {
  for (int variant : {3, 4}) {
    Coded c;
    std::vector<uint8_t> dict(0x9000, 0);
    // The marked bytes stand among zeros, so a reference decoded to a wrong offset copies
    // something other than 1, 2, 3.
    dict[0x1234] = 1, dict[0x1235] = 2, dict[0x1236] = 3;
    // The size argument can be 0 because variants 3 and 4 take the size from the stream's first
    // two bytes, here 0, 3.
    c.image.put(c.dictionary, a7_test::dictionary_block(variant, 0, 0, dict));
    c.stream = kBase + 0x10000;
    uint32_t offset = 0x1234;
    if (variant == 4) {
      // Offset 0x8ABC is beyond 15 bits: only flag coding can reach it.
      dict[0x8ABC] = 7, dict[0x8ABD] = 8, dict[0x8ABE] = 9;
      // The block is written a second time because dict changed after the first put. In the stream
      // below, the flag byte 0x00 marks a reference and the next two bytes are the whole offset,
      // 0x8A and 0xBC. Run coding would take the set high bit of 0x8A for a run of 11 literals.
      c.image.put(c.dictionary, a7_test::dictionary_block(variant, 0, 0, dict));
      offset = 0x8ABC;
      c.image.put(c.stream, {0, 3, 0x00, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)});
    } else {
      // The high bit of 0x12 is clear, which makes this a reference; the other 15 bits are the
      // offset 0x1234.
      c.image.put(c.stream, {0, 3, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)});
    }
    std::vector<uint8_t> out;
    ASSERT_TRUE(zan::a7_decode(c.image.bytes.data(), c.image.bytes.size(), c.stream, c.dictionary, &out));
    EXPECT_EQ(out, (variant == 4 ? std::vector<uint8_t>{7, 8, 9} : std::vector<uint8_t>{1, 2, 3}));
  }
}

struct EdgeCase {
  const char* name;
  std::vector<uint8_t> dictionary;  // at kBase + 0x10
  std::vector<uint8_t> stream;      // at the stream address
  int64_t stream_at;                // from the image end when negative
  uint32_t image_size;
  bool ok;
  std::vector<uint8_t> expected;
};

TEST(A7Decode, EdgeCasesOfTheFormat) {
  // Variants 0 and 1 hold the size in dictionary bytes 2 and 3, with the data after it; variants 3
  // and 4 start the data at byte 2 and the stream with the size. In run coding 0x81 means (0x81 &
  // 0x7F) + 1 = 2 literals, and 0x00, 0x00 copies three bytes from offset 0: 1, 2, 9, 8, 7. In
  // flag coding the highest bit comes first and a set bit is a literal: 0xFF gives eight, then
  // 0x40 a reference and a literal, 8 + 3 + 1 = 12 bytes.
  const std::vector<EdgeCase> cases = {
      // Size 0 succeeds without reading the stream, which lies nowhere.
      {"size 0, variant 0", {0, 4, 0, 0}, {}, 0x7FFFFFFF, 0x100, true, {}},
      {"size 0, variant 1", {1, 4, 0, 0}, {}, 0x7FFFFFFF, 0x100, true, {}},
      {"size 0, variant 3", {3, 4, 0, 0}, {0, 0}, 0x80, 0x100, true, {}},
      {"the last token ends exactly at the size", {0, 4, 0, 5, 9, 8, 7}, {0x81, 1, 2, 0x00, 0x00}, 0x80, 0x100, true,
       {1, 2, 9, 8, 7}},
      // The first four bytes are right; the reference is not cut short.
      {"the last token ends one byte past the size", {0, 4, 0, 4, 9, 8, 7}, {0x81, 1, 2, 0x00, 0x00}, 0x80, 0x100,
       false, {}},
      {"a literal run one byte past the size", {0, 4, 0, 2}, {0x82, 1, 2, 3}, 0x80, 0x100, false, {}},
      {"a stream ending at the image's last byte", {3, 0, 9, 8, 7}, {0, 5, 0x81, 1, 2, 0x00, 0x00}, -7, 0x100, true,
       {1, 2, 9, 8, 7}},
      {"a literal run past the image end", {3, 0, 9, 8, 7}, {0, 2, 0x82, 1, 2}, -5, 0x100, false, {}},
      {"a reference past the image end", {3, 0, 9, 8}, {0, 3, 0x00, 0xF0}, 0x80, 0x100, false, {}},
      {"a stream cut before the size is reached", {3, 0, 9, 8, 7}, {0, 6, 0x81, 1, 2}, -5, 0x100, false, {}},
      {"flag coding, a flag byte for ten tokens", {4, 0, 5, 6, 7},
       {0, 12, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x40, 0, 0, 9}, 0x80, 0x100, true,
       {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 9}},
      // Refused from the header alone: the stream is a valid one.
      {"variant 2", {2, 4, 0, 2}, {0x81, 1, 2}, 0x80, 0x100, false, {}},
      {"variant 5", {5, 4, 0, 2}, {0, 2, 0x81, 1, 2}, 0x80, 0x100, false, {}},
      {"length bits 9", {0, 9, 0, 2}, {0x81, 1, 2}, 0x80, 0x100, false, {}},
      {"the size field of variant 3 outside the image", {3, 0, 0, 0}, {}, -1, 0x100, false, {}},
  };
  for (const EdgeCase& t : cases) {
    SCOPED_TRACE(t.name);
    Image image(t.image_size);
    image.put(kBase + 0x10, t.dictionary);
    // A negative place wraps in 32 bits to the right address: -7 in an image of 0x100 bytes gives
    // 0x080000F9, so a stream of seven bytes ends on the last one.
    const uint32_t stream = t.stream_at < 0 ? kBase + t.image_size + static_cast<uint32_t>(t.stream_at)
                                            : kBase + static_cast<uint32_t>(t.stream_at);
    // Cases without a stream may name an address far outside the image, where there is nothing to
    // write.
    if (!t.stream.empty()) image.put(stream, t.stream);
    std::vector<uint8_t> out = kUntouched;
    EXPECT_EQ(zan::a7_decode(image.bytes.data(), image.bytes.size(), stream, kBase + 0x10, &out), t.ok);
    EXPECT_EQ(out, t.ok ? t.expected : kUntouched);
    if (t.ok && t.expected.empty()) {
      EXPECT_EQ(out.capacity(), 0u);  // the old storage is released
    }
  }
}

TEST(A7Decode, RefusesMissingInputsAndDictionariesOutsideTheImage) {
  Image image(0x100);
  image.put(kBase + 0x10, {0, 0, 0, 1});
  image.put(kBase + 0x80, {0x80, 5});
  std::vector<uint8_t> out = kUntouched;
  const uint8_t* bytes = image.bytes.data();
  // The call succeeds first, so that each refusal below comes from the one argument that differs.
  // The stream 0x80, 5 is a single literal, so the dictionary needs no data after its header.
  EXPECT_TRUE(zan::a7_decode(bytes, 0x100, kBase + 0x80, kBase + 0x10, &out));
  EXPECT_EQ(out, std::vector<uint8_t>{5});
  out = kUntouched;
  EXPECT_FALSE(zan::a7_decode(nullptr, 0x100, kBase + 0x80, kBase + 0x10, &out));
  EXPECT_FALSE(zan::a7_decode(bytes, 0x100, kBase + 0x80, kBase + 0x10, nullptr));
  // Four bytes below the image. As an unsigned offset this is 0xFFFFFFFC, and adding a four-byte
  // header wraps to 0, so a bounds check on the sum alone would let it through.
  EXPECT_FALSE(zan::a7_decode(bytes, 0x100, kBase + 0x80, 0x07FFFFFC, &out));
  EXPECT_FALSE(zan::a7_decode(bytes, 0x100, kBase + 0x80, kBase + 0xFD, &out));  // header cut by the end
  EXPECT_EQ(out, kUntouched);
}

TEST(A7Archive, CountsAndDecodesEntries) {
  Image image(0x4000);
  // Different lengths and contents, so an entry fetched through the wrong offset can't compare
  // equal. All three share one dictionary, cut from the first.
  const std::vector<std::vector<uint8_t>> entries = {sample(300, 1), sample(120, 2), sample(64, 3)};
  const std::vector<uint8_t> dict(entries[0].begin(), entries[0].begin() + 200);
  const uint32_t archive = kBase + 0x40;
  a7_test::put_archive(image, archive, 4, 5, entries, dict);
  const uint8_t* bytes = image.bytes.data();
  ASSERT_EQ(zan::a7_archive_count(bytes, image.bytes.size(), archive), 3);
  for (uint32_t k = 0; k < 3; ++k) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(zan::a7_archive_decode(bytes, image.bytes.size(), archive, k, &out)) << k;
    EXPECT_EQ(out, entries[k]) << k;
  }
  std::vector<uint8_t> out = kUntouched;
  EXPECT_FALSE(zan::a7_archive_decode(bytes, image.bytes.size(), archive, 3, &out));  // index N
  EXPECT_EQ(out, kUntouched);
}

// A count of 0 is a valid, empty archive, while -1 means the header was refused; decoding entry 0
// fails in both cases. The table of three entries needs 8 + 4 * 3 = 20 bytes, but an image of 0x60
// leaves 16 after offset 0x50.
TEST(A7Archive, RefusesEmptyBadAndCutArchives) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    uint32_t image_size;
    int count;
  };
  const std::vector<Case> cases = {
      {"no entries", {0x41, 0x37, 0, 0, 0, 0, 0, 8}, 0x100, 0},
      {"a bad tag", {0x41, 0x38, 0, 1, 0, 0, 0, 12, 0, 0, 0, 16}, 0x100, -1},
      {"an offset table past the end", {0x41, 0x37, 0, 3, 0, 0, 0, 20, 0, 0, 0, 20, 0, 0, 0, 20}, 0x60, -1},
      {"a header cut by the end", {0x41, 0x37, 0, 0, 0, 0}, 0x56, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(c.image_size);
    image.put(kBase + 0x50, c.header);
    const uint8_t* bytes = image.bytes.data();
    EXPECT_EQ(zan::a7_archive_count(bytes, c.image_size, kBase + 0x50), c.count);
    std::vector<uint8_t> out = kUntouched;
    EXPECT_FALSE(zan::a7_archive_decode(bytes, c.image_size, kBase + 0x50, 0, &out));
    EXPECT_EQ(out, kUntouched);
  }
  Image image(0x100);
  EXPECT_EQ(zan::a7_archive_count(nullptr, 0x100, kBase), -1);
  // Eight bytes below the image, the length of the archive header, so offset plus header wraps to
  // 0 here too.
  EXPECT_EQ(zan::a7_archive_count(image.bytes.data(), 0x100, 0x07FFFFF8), -1);
}

// Random images with plausible headers: every call either fails and leaves
// the vector alone, or gives exactly the size the image declares.
TEST(A7Fuzz, RandomStreamsAndArchivesStayInsideTheImage) {
  std::mt19937 random(0xA7);
  int decoded = 0;
  for (int round = 0; round < 100000; ++round) {
    const uint32_t size = 16 + random() % 600;
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const uint32_t dict_off = random() % size;
    // Up to seven bytes past the end, so streams that start outside the image are tried as well.
    const uint32_t stream_off = random() % (size + 8);
    if (dict_off + 2 <= size) {
      // The ranges reach just beyond what the decoder accepts: variants 2 and 5 and a length bit
      // count of 9 must be refused.
      bytes[dict_off] = static_cast<uint8_t>(random() % 6);
      bytes[dict_off + 1] = static_cast<uint8_t>(random() % 10);
    }
    // Small sizes, so that some streams complete.
    if (dict_off + 4 <= size && random() % 2) bytes[dict_off + 2] = 0, bytes[dict_off + 3] %= 48;
    if (stream_off + 2 <= size && random() % 2) bytes[stream_off] = 0, bytes[stream_off + 1] %= 48;
    // Zero to three bytes, so a failed call is checked with both empty and filled vectors.
    const std::vector<uint8_t> before(random() % 4, 0x5A);
    std::vector<uint8_t> out = before;
    const uint32_t stream = kBase + stream_off, dictionary = kBase + dict_off;
    if (zan::a7_decode(bytes.data(), size, stream, dictionary, &out)) {
      ++decoded;
      // The header is read back from the image, not remembered, because the stream's size bytes
      // may have been written over it. Success implies that these bytes lie inside the image, so
      // the indexing needs no check of its own.
      const uint8_t v = bytes[dict_off];
      const uint32_t declared = v <= 1 ? bytes[dict_off + 2] << 8 | bytes[dict_off + 3]
                                       : bytes[stream_off] << 8 | bytes[stream_off + 1];
      ASSERT_EQ(out.size(), declared) << round;
    } else {
      ASSERT_EQ(out, before) << round;
    }
    // The same bytes read as an archive.
    const uint32_t archive_off = random() % size;
    // This changes the image, so it has to come after the decode checks above, which still read
    // the old bytes.
    if (archive_off + 4 <= size) {
      bytes[archive_off] = 0x41, bytes[archive_off + 1] = 0x37;
      bytes[archive_off + 2] = 0, bytes[archive_off + 3] = static_cast<uint8_t>(random() % 8);
    }
    const int count = zan::a7_archive_count(bytes.data(), size, kBase + archive_off);
    ASSERT_GE(count, -1);
    if (count >= 0) {
      ASSERT_LE(archive_off + 8 + 4u * static_cast<uint32_t>(count), size);
    }
    out = before;
    // The index can be at or beyond the count, which must fail like any damaged entry.
    if (!zan::a7_archive_decode(bytes.data(), size, kBase + archive_off, random() % 8, &out)) {
      ASSERT_EQ(out, before);
    }
  }
  // Without this the test would also pass if every stream were refused, and the size check would
  // never have run.
  EXPECT_GT(decoded, 100);  // the run reached the token loop's success path
}

}  // namespace
