// The Japanese cartridge's option texts in its two "m7" archives, and the
// archive reader itself.
#include <gtest/gtest.h>

#include "art_image.h"
#include "zan/menu/game_texts.h"

#include <random>

namespace {

using art_test::ArtImage;
namespace rel = zan::rel;

static_assert(rel::kJapanese, "linked with the Japanese game layer");

using Codes = std::vector<uint16_t>;

TEST(M7Texts, ThePairWalkReadsNameAndHelpByOneIndex) {
  ArtImage image;
  image.m7_archive(rel::kOptionNamesM7, {{0x101, 0, 0, 0xF100, 0x102, 0}, {0x10}});
  image.m7_archive(rel::kOptionHelpsM7, {{0x201, 0, 0}, {0, 0x20}});
  const uint32_t size = static_cast<uint32_t>(image.bytes.size());
  zan::M7TextCursor cursor{image.bytes.data(), size, 0};
  zan::GameText name, help;
  name.name_plate = help.name_plate = 9;
  ASSERT_TRUE(zan::read_m7_text_pair(cursor, name, help));
  EXPECT_EQ(name.codes, (Codes{0x101, 0xF100, 0x102}));
  EXPECT_EQ(help.codes, (Codes{0x201}));
  EXPECT_EQ(name.name_plate, -1);
  EXPECT_EQ(help.name_plate, -1);
  ASSERT_TRUE(zan::read_m7_text_pair(cursor, name, help));
  EXPECT_EQ(help.codes, (Codes{0, 0x20}));
  // Past the count: false, and the entry is used up.
  EXPECT_FALSE(zan::read_m7_text_pair(cursor, name, help));
  EXPECT_EQ(cursor.next, 3u);
}

// A small image with one archive at image offset kAt, entries laid after
// the records; a text's codes follow a text offset of 2.
constexpr uint32_t kAt = 0x40;
constexpr uint32_t kAddress = 0x08000000 + kAt;

struct M7Image {
  std::vector<uint8_t> bytes;
  void u16(uint64_t at, uint32_t v) {
    if (bytes.size() < at + 2) bytes.resize(at + 2, 0xEE);
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void u32(uint64_t at, uint32_t v) { u16(at, v & 0xFFFF), u16(at + 2, v >> 16); }
  explicit M7Image(const std::vector<Codes>& texts) : bytes(kAt, 0xEE) {
    bytes.push_back('m');
    bytes.push_back('7');
    u16(kAt + 2, static_cast<uint32_t>(texts.size()));
    uint32_t data = 4 + 12 * static_cast<uint32_t>(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      u32(kAt + 4 + 12 * i, data);
      u32(kAt + 8 + 12 * i, 0x11111111), u32(kAt + 12 + 12 * i, 0x22222222);
      u16(kAt + data, 2);
      uint32_t at = kAt + data + 2;
      for (uint16_t c : texts[i]) u16(at, c), at += 2;
      data = at - kAt;
    }
  }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
  bool read(uint32_t index, Codes& out, bool trim, uint32_t size = 0) const {
    return zan::m7_archive_text(bytes.data(), size ? size : this->size(), kAddress, index, out, trim);
  }
};

TEST(M7Archive, TextsWithAndWithoutTrim) {
  const uint16_t X = 0x123;
  const struct {
    Codes text;
    Codes trimmed, raw;
  } cases[] = {
      {{0xF000}, {}, {}},
      {{0, 0, 0xF100, X, 0, 0xF000}, {0xF100, X}, {0, 0, 0xF100, X, 0}},
      {{X, 0, 0, X, 0xF000}, {X, 0, 0, X}, {X, 0, 0, X}},
      {{0, 0, 0xF000}, {}, {0, 0}},
      {{X, 0xF000, 0x55}, {X}, {X}},
  };
  for (const auto& c : cases) {
    const M7Image image({{0x77, 0xF000}, c.text});
    Codes out{9, 9};
    EXPECT_TRUE(image.read(1, out, true));
    EXPECT_EQ(out, c.trimmed);
    EXPECT_TRUE(image.read(1, out, false));
    EXPECT_EQ(out, c.raw);
  }
}

TEST(M7Archive, BadArchivesAndBoundsFail) {
  const M7Image good({{0x10, 0xF000}, {0x20, 0x21, 0xF000}});
  Codes out;
  ASSERT_TRUE(good.read(1, out, true));
  EXPECT_EQ(out, (Codes{0x20, 0x21}));
  const uint32_t text_end = good.size();  // the last text's end code is the image's last two bytes

  EXPECT_FALSE(good.read(2, out, true)) << "an index equal to the count";
  EXPECT_FALSE(zan::m7_archive_text(good.bytes.data(), good.size(), 0x07FFFFFF, 0, out, true));
  EXPECT_FALSE(zan::m7_archive_text(good.bytes.data(), good.size(), 0x02000000 + kAt, 0, out, true));
  EXPECT_FALSE(zan::m7_archive_text(nullptr, good.size(), kAddress, 0, out, true));
  EXPECT_FALSE(zan::m7_archive_text(good.bytes.data(), good.size(), kAddress + 0x10000, 0, out, true));
  EXPECT_FALSE(good.read(1, out, true, text_end - 1)) << "the end code cut by the image's end";
  EXPECT_FALSE(good.read(1, out, true, text_end - 2)) << "the text running into the image's end";
  EXPECT_EQ(out, (Codes{0x20, 0x21}));  // what was read before the failure

  for (uint8_t tag : {uint8_t{'8'}, uint8_t{'M'}, uint8_t{0}}) {
    M7Image bad = good;
    bad.bytes[kAt + 1] = tag;
    EXPECT_FALSE(bad.read(0, out, true)) << "second tag byte " << int(tag);
  }
  M7Image first = good;
  first.bytes[kAt] = 'n';
  EXPECT_FALSE(first.read(0, out, true));

  for (uint32_t offset : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFC0u, 0x80000000u, text_end - kAt - 1}) {
    M7Image bad = good;
    bad.u32(kAt + 4 + 12, offset);
    EXPECT_FALSE(bad.read(1, out, true)) << std::hex << "data offset " << offset;
  }
  // A text offset that points past the image, at its largest.
  M7Image far = good;
  far.u16(kAt + 4 + 24 + 2 + 4, 0xFFFF);
  EXPECT_FALSE(far.read(1, out, true));
}

// The whole 12-byte entry must lie in the image, even where its data sits
// in front of it: entry 0's data offset 4 points at its own record, whose
// first half (4) is the text offset, whose codes start with 0xF000 in the
// entry's further fields.
TEST(M7Archive, BoundsOfTheWholeEntry) {
  std::vector<uint8_t> bytes(kAt, 0);
  const uint8_t archive[16] = {'m', '7', 1, 0, 4, 0, 0, 0, 0x00, 0xF0, 0, 0, 0, 0, 0, 0};
  bytes.insert(bytes.end(), archive, archive + 16);
  Codes out{1};
  EXPECT_TRUE(zan::m7_archive_text(bytes.data(), kAt + 16, kAddress, 0, out, true));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(zan::m7_archive_text(bytes.data(), kAt + 15, kAddress, 0, out, true));
  EXPECT_FALSE(zan::m7_archive_text(bytes.data(), kAt + 3, kAddress, 0, out, true));
}

TEST(M7Archive, AtMost2047CodesBeforeTheEnd) {
  const struct {
    int codes;
    bool end;
    bool ok;
  } cases[] = {{2047, true, true}, {2048, true, false}, {2048, false, false}, {3000, true, false}};
  for (const auto& c : cases) {
    Codes text(static_cast<size_t>(c.codes), 0x155);
    if (c.end) text.push_back(0xF000);
    text.push_back(0x166);  // so the image does not end right there
    const M7Image image({text});
    Codes out;
    EXPECT_EQ(image.read(0, out, true), c.ok) << c.codes;
    if (c.ok) EXPECT_EQ(out.size(), static_cast<size_t>(c.codes));
    else EXPECT_LE(out.size(), 2048u);
  }
}

// An independent statement of the format, every byte fetched through a
// checked accessor, for the fuzzed archives below.
bool reference_read(const uint8_t* image, uint32_t size, uint32_t address, uint32_t index, Codes& out, bool trim) {
  out.clear();
  auto byte = [&](uint64_t at) -> int { return at < size ? image[at] : -1; };
  auto half = [&](uint64_t at) -> int64_t {
    const int lo = byte(at), hi = byte(at + 1);
    return lo < 0 || hi < 0 ? -1 : lo | hi << 8;
  };
  if (address < 0x08000000) return false;
  const uint64_t a = address - 0x08000000ull;
  if (byte(a + 3) < 0 || byte(a) != 'm' || byte(a + 1) != '7' || index >= half(a + 2)) return false;
  if (byte(a + 15 + 12ull * index) < 0) return false;
  const uint64_t d = a + (static_cast<uint64_t>(half(a + 4 + 12ull * index)) |
                          static_cast<uint64_t>(half(a + 6 + 12ull * index)) << 16);
  const int64_t text_offset = half(d);
  if (text_offset < 0) return false;
  uint64_t t = d + static_cast<uint64_t>(text_offset);
  for (int n = 0; n < 2048; ++n, t += 2) {
    const int64_t code = half(t);
    if (code < 0) return false;
    if (trim && (code == 0xF000 || code == 0xF100))
      while (!out.empty() && out.back() == 0) out.pop_back();
    if (code == 0xF000) return true;
    out.push_back(static_cast<uint16_t>(code));
  }
  return false;
}

TEST(M7Archive, FuzzedArchivesAgreeWithTheFormat) {
  // Each image is read from an allocation of exactly its size, so under the
  // address sanitizer a read past its end faults.
  std::mt19937 rng(96);
  auto pick = [&](uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0u; };
  int succeeded = 0;
  for (int round = 0; round < 100000; ++round) {
    std::vector<Codes> texts(1 + pick(4));
    for (Codes& t : texts) {
      t.resize(pick(round % 50 == 0 ? 2100 : 12));
      for (uint16_t& c : t) {
        const uint32_t k = pick(8);
        c = k == 0 ? 0 : k == 1 ? 0xF100 : k == 2 && pick(6) == 0 ? 0xF000 : static_cast<uint16_t>(rng());
      }
      if (pick(8)) t.push_back(0xF000);
    }
    M7Image image(texts);
    // Mutations: a byte here and there, a count, an offset near a bound.
    for (uint32_t m = pick(4); m > 0; --m) {
      const uint32_t at = kAt + pick(image.size() - kAt);
      switch (pick(4)) {
        case 0: image.bytes[at] = static_cast<uint8_t>(rng()); break;
        case 1: image.u16(kAt + 2, pick(8)); break;
        case 2: image.u32(kAt + 4 + 12 * pick(static_cast<uint32_t>(texts.size())),
                          pick(2) ? image.size() - kAt - pick(8) : 0xFFFFFFFFu - pick(64)); break;
        default: image.bytes.resize(kAt + pick(image.size() - kAt + 1)); break;
      }
    }
    const uint32_t size = image.size();
    const std::vector<uint8_t> buffer(image.bytes.begin(), image.bytes.end());
    const uint32_t index = pick(static_cast<uint32_t>(texts.size()) + 1);
    const bool trim = pick(2) != 0;
    Codes got, want;
    const bool ok = zan::m7_archive_text(buffer.data(), size, kAddress, index, got, trim);
    const bool expected = reference_read(buffer.data(), size, kAddress, index, want, trim);
    ASSERT_EQ(ok, expected) << "round " << round;
    if (ok) {
      ASSERT_EQ(got, want) << "round " << round;
      ++succeeded;
    }
  }
  // Enough of them were good archives for the comparison to mean something.
  EXPECT_GT(succeeded, 20000);
}

TEST(M7Texts, TheWalkReadsStepByStepAndTheDumpIsHex) {
  ArtImage image;
  zan::Art art;
  std::string reason;
  ASSERT_TRUE(zan::parse_art(art, image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), reason)) << reason;
  EXPECT_EQ(art.options[0].name.codes, art_test::codes_of("OptA"));
  EXPECT_EQ(art.options[3].values[1].codes, art_test::codes_of("Off"));
  EXPECT_EQ(art.options[11].value_helps[1].codes, art_test::codes_of("About 1L"));
  zan::GameText plate;
  plate.codes = {0xEFFF, 5};
  plate.name_plate = 3;
  EXPECT_EQ(zan::game_text_to_ascii(plate), "<EFFF><5><strip 03>");
  EXPECT_EQ(zan::game_text_to_ascii(art.options[3].values[0]), "<C7><E0>");  // "On"
}

}  // namespace
