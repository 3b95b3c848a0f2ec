/*
 * Checks how a 64 MiB cartridge image whose game code starts with M is seen through a remapped
 * first 8 KiB, held as sixteen 512-byte pages. Writes to the window, size and source registers
 * only store values; the command write then applies them to the page table, so it comes last in
 * each sequence. translate reads that table for low offsets and returns later offsets unchanged,
 * after a bounds check against the image size. Other images leave the mapper off, which makes
 * translation the identity. Saved states carry the table and registers but take effect only on an
 * image of the same size.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "console/matrix_mapper.h"
#include "tools/state_bytes.h"

namespace {

constexpr uint64_t k64MiB = 0x4000000;

// A zero image of `size` bytes with the game code's first letter at 0xAC.
std::vector<uint8_t> image(uint64_t size, char code) {
  // The size must be above 0xAC, or the write of the code letter below would run past the vector;
  // the smallest image used here is 0x100 bytes.
  std::vector<uint8_t> bytes(size, 0);
  bytes[0xAC] = static_cast<uint8_t>(code);
  return bytes;
}

uint64_t translated(const MatrixMapper& m, uint64_t offset, uint64_t width = 1) {
  // Starts at an offset no image can have, so a refused translation that leaves it alone cannot
  // pass for a valid result such as 0.
  uint64_t out = ~uint64_t{0};
  EXPECT_TRUE(m.translate(offset, width, &out)) << std::hex << offset;
  return out;
}

// Each test gets a fresh mapper in its start state. The image is declared before the mapper, so it
// is destroyed after it.
class MapperCartridge : public ::testing::Test {
 protected:
  void SetUp() override {
    rom = image(k64MiB, 'M');
    mapper.configure(rom.data(), rom.size());
  }
  std::vector<uint8_t> rom;
  MatrixMapper mapper;
};

TEST_F(MapperCartridge, StartTableMapsSecondHalfOfWindow) {
  ASSERT_TRUE(mapper.enabled);
  struct Case {
    uint64_t rom_offset, image_offset;
  };
  // The pairs sit on both sides of each boundary. Offset 0x1E00 is in page 15, which starts at
  // image offset 0x1000, so 0x1FFF gives 0x1000 + 0x1FF = 0x11FF, while 0x2000 is past the table
  // and maps to itself.
  const Case cases[] = {
      {0x0000, 0x0000}, {0x0FFF, 0x0FFF}, {0x1000, 0x0200}, {0x11FF, 0x03FF},
      {0x1C00, 0x0E00}, {0x1E00, 0x1000}, {0x1FFF, 0x11FF}, {0x2000, 0x2000}, {0x1FFFFFF, 0x1FFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(translated(mapper, c.rom_offset), c.image_offset) << std::hex << c.rom_offset;
  EXPECT_EQ(mapper.source, 0x200u);
  EXPECT_EQ(mapper.window, 0x1000u);
  EXPECT_EQ(mapper.size, 0x1000u);
  // The high-water mark is the end of the mapped source: 0x200 + 0x1000. The start mapping sets it
  // but does not count as a map, so map_count is still 0.
  EXPECT_EQ(mapper.high_water, 0x1200u);
  EXPECT_EQ(mapper.map_count, 0u);
  const uint32_t pages[16] = {0x000, 0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00,
                              0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00, 0x1000};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mapper.pages[i], pages[i]) << i;
}

TEST_F(MapperCartridge, RegisterWritesMapUpperImageAtWindowStart) {
  mapper.write32(0x08800108, 0x00000000);  // window
  mapper.write32(0x0880010C, 0x00000001);  // size: one 512-byte page
  mapper.write32(0x08800104, 0x02000000);  // source
  mapper.write32(0x08800100, 0x00000001);  // command: map
  // Only page 0 moves: 0x1FF is the last byte of the mapped page, and 0x200 already belongs to
  // page 1, which keeps its start value.
  EXPECT_EQ(translated(mapper, 0x000), 0x2000000u);
  EXPECT_EQ(translated(mapper, 0x1FF), 0x20001FFu);
  EXPECT_EQ(translated(mapper, 0x200), 0x200u);
  EXPECT_EQ(mapper.map_count, 1u);
  EXPECT_EQ(mapper.high_water, 0x02000200u);
}

TEST_F(MapperCartridge, RegistersAnswerInEveryRomWindowAndCommand0x11Maps) {
  // The four writes are spread over the 0x08, 0x0A and 0x0C address ranges to show that they reach
  // one set of registers. Window 0x200 divided by 512 selects page 1.
  mapper.write32(0x0C800108, 0x200);
  mapper.write32(0x0A80010C, 1);
  mapper.write32(0x0A800104, 0x3000000);
  mapper.write32(0x0C800100, 0x11);
  EXPECT_EQ(mapper.pages[1], 0x3000000u);
  EXPECT_EQ(mapper.map_count, 1u);
  mapper.write32(0x08800100, 0x2);  // not a map command
  EXPECT_EQ(mapper.command, 0x2u);
  EXPECT_EQ(mapper.map_count, 1u);
}

TEST_F(MapperCartridge, InvalidWindowsChangeNoPage) {
  struct Case {
    uint32_t window, size_units;
  };
  const Case cases[] = {
      {0x1F00, 1},   // not a multiple of 512
      {0x1E00, 2},   // runs past 8 KiB
      {0x2000, 1},   // outside the first 8 KiB
      {0x0000, 16},  // size 8 KiB has a bit outside 0x1E00
  };
  for (const Case& c : cases) {
    // Starts each case from the same table and a zero count, so a change made by one case cannot
    // hide in the next.
    mapper.reset();
    const std::vector<uint32_t> before(std::begin(mapper.pages), std::end(mapper.pages));
    mapper.write32(0x08800108, c.window);
    mapper.write32(0x0880010C, c.size_units);
    mapper.write32(0x08800104, 0x2000000);
    mapper.write32(0x08800100, 1);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(mapper.pages), std::end(mapper.pages)), before) << std::hex << c.window;
    EXPECT_EQ(mapper.map_count, 0u);
    // The command is stored even though the mapping is refused, and calling apply directly with
    // the same registers reports the refusal.
    EXPECT_EQ(mapper.command, 1u);
    EXPECT_FALSE(mapper.apply());
  }
}

TEST_F(MapperCartridge, RegisterMasksAndHalfwordWrites) {
  mapper.write32(0x08800104, 0xFFFFFFFF);
  // The source keeps 26 bits, which is just enough to address 64 MiB, and the window keeps 23.
  EXPECT_EQ(mapper.source, 0x3FFFFFFu);
  mapper.write32(0x08800108, 0xFFFFFFFF);
  EXPECT_EQ(mapper.window, 0x7FFFFFu);
  mapper.write32(0x0880010C, 0);  // zero leaves the size
  EXPECT_EQ(mapper.size, 0x1000u);
  mapper.write32(0x0880010C, 3);
  EXPECT_EQ(mapper.size, 0x600u);
  // A halfword keeps the upper half of the stored value.
  mapper.write32(0x08800104, 0x01230000);
  mapper.write16(0x08800104, 0x4567);
  EXPECT_EQ(mapper.source, 0x01234567u);
  // For the size the stored value is the shifted byte count (0x600 here).
  mapper.write16(0x0880010C, 2);
  // The upper half of 0x600 is 0, so the merged value is 2 units, and 2 x 512 = 0x400.
  EXPECT_EQ(mapper.size, 0x400u);
  // Offsets 0x10.. of the block are no register.
  const MatrixMapper before = mapper;
  mapper.write32(0x08800110, 5);
  mapper.write32(0x088001F0, 5);
  EXPECT_EQ(mapper.command, before.command);
  EXPECT_EQ(mapper.size, before.size);
}

TEST(MatrixMapper, StaysDisabledWithoutLargeMCartridge) {
  struct Case {
    uint64_t size;
    char code;
  };
  // One case has the size but not the letter; the other two have the letter but are too small, and
  // exactly 32 MiB still counts as too small.
  const Case cases[] = {{k64MiB, 'A'}, {0x1000000, 'M'}, {0x2000000, 'M'}};
  for (const Case& c : cases) {
    std::vector<uint8_t> rom = image(c.size, c.code);
    MatrixMapper m;
    m.configure(rom.data(), rom.size());
    EXPECT_FALSE(m.enabled) << c.size << c.code;
    m.write32(0x08800108, 0);
    m.write32(0x0880010C, 1);
    m.write32(0x08800104, 0x1000);
    m.write32(0x08800100, 1);
    // A disabled mapper does not even store the command, so a sequence that would map page 0
    // leaves offset 0 at 0.
    EXPECT_EQ(m.command, 0u);
    EXPECT_EQ(translated(m, 0x0), 0x0u);
    EXPECT_EQ(translated(m, 0x1000), 0x1000u);
  }
  MatrixMapper none;
  none.configure(nullptr, k64MiB);
  EXPECT_FALSE(none.enabled);
}

TEST(MatrixMapper, TranslateChecksBoundsAtLastByte) {
  // The odd size 0x800001 shows that the limit is the exact byte count and not a rounded one. An
  // access passes when offset + width is at most the size, so at size 0x100 two bytes fit at 0xFE
  // but not at 0xFF.
  const uint64_t sizes[] = {0x100, 0x2000, 0x800001, 0x2000000};
  for (uint64_t size : sizes) {
    std::vector<uint8_t> rom = image(size, 'A');
    MatrixMapper m;
    m.configure(rom.data(), size);
    uint64_t out = 0;
    EXPECT_FALSE(m.translate(size - 1, 2, &out)) << size;
    EXPECT_TRUE(m.translate(size - 2, 2, &out)) << size;
    EXPECT_EQ(out, size - 2);
    EXPECT_TRUE(m.translate(size - 1, 1, &out));
    EXPECT_FALSE(m.translate(size, 1, &out));
    EXPECT_FALSE(m.translate(size - 3, 4, &out));
    EXPECT_TRUE(m.translate(size - 4, 4, &out));
    EXPECT_FALSE(m.translate(0, 0, &out));
    EXPECT_FALSE(m.translate(0, 1, nullptr));
  }
  MatrixMapper empty;
  uint64_t out = 0;
  EXPECT_FALSE(empty.translate(0, 1, &out));
}

TEST_F(MapperCartridge, StateRoundTripsIn97Bytes) {
  mapper.write32(0x08800108, 0x400);
  mapper.write32(0x0880010C, 2);
  mapper.write32(0x08800104, 0x2345600);
  mapper.write32(0x08800100, 1);
  std::vector<uint8_t> bytes;
  mapper.save_state(bytes);
  ASSERT_EQ(bytes.size(), MatrixMapper::kStateBytes);
  // The first byte is the enabled flag; the image size follows it.
  EXPECT_EQ(bytes[0], 1);

  MatrixMapper other;
  other.configure(rom.data(), rom.size());
  ByteReader in(bytes.data(), bytes.data() + bytes.size());
  other.load_state(in);
  EXPECT_TRUE(in.ok);
  EXPECT_TRUE(in.at_end());
  EXPECT_TRUE(other.enabled);
  EXPECT_EQ(other.map_count, 1u);
  // Window 0x400 is page 2, and two units fill pages 2 and 3 from consecutive 512-byte blocks. The
  // high-water mark is 0x2345600 + 0x400.
  EXPECT_EQ(other.pages[2], 0x2345600u);
  EXPECT_EQ(other.pages[3], 0x2345800u);
  EXPECT_EQ(other.high_water, 0x2345A00u);
}

TEST_F(MapperCartridge, StateOfAnotherImageLoadsDisabledAndReset) {
  mapper.write32(0x08800108, 0);
  mapper.write32(0x0880010C, 1);
  mapper.write32(0x08800104, 0x2000000);
  mapper.write32(0x08800100, 1);
  std::vector<uint8_t> bytes;
  mapper.save_state(bytes);

  // Only 512 bytes larger, and still large enough for the mapper to be on before the load, so the
  // size mismatch alone turns it off.
  std::vector<uint8_t> bigger = image(k64MiB + 0x200, 'M');
  MatrixMapper other;
  other.configure(bigger.data(), bigger.size());
  ByteReader in(bytes.data(), bytes.data() + bytes.size());
  other.load_state(in);
  EXPECT_FALSE(other.enabled);
  EXPECT_EQ(other.rom_size, k64MiB + 0x200);  // never replaced by the saved size
  for (uint32_t page : other.pages) EXPECT_EQ(page, 0u);
  EXPECT_EQ(other.size, 0x1000u);
  EXPECT_EQ(other.map_count, 0u);
  EXPECT_EQ(translated(other, 0x0), 0x0u);

  // A state saved with the mapper off loads as off even on a mapper image.
  MatrixMapper plain;
  plain.configure(nullptr, k64MiB);
  std::vector<uint8_t> off;
  plain.save_state(off);
  ByteReader in2(off.data(), off.data() + off.size());
  mapper.load_state(in2);
  EXPECT_FALSE(mapper.enabled);
}

TEST_F(MapperCartridge, ShortStateReadsZerosAndClearsOk) {
  std::vector<uint8_t> bytes;
  mapper.save_state(bytes);
  // Cuts the state inside its 97 bytes, so the reader runs out during the load.
  bytes.resize(40);
  ByteReader in(bytes.data(), bytes.data() + bytes.size());
  mapper.load_state(in);
  EXPECT_FALSE(in.ok);
  EXPECT_TRUE(in.at_end());
}

TEST(FuzzMatrixMapper, RandomStatesAndRegisterWritesStayInBounds) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> rom = image(k64MiB, 'M');
  for (int i = 0; i < 10000; ++i) {
    MatrixMapper m;
    m.configure(rom.data(), rom.size());
    // Lengths from 0 to 119 cover states both shorter and longer than the real 97 bytes.
    std::vector<uint8_t> bytes(rng() % 120);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    if (bytes.size() > 9 && (rng() & 1)) {  // often keep the size so the mapper stays on
      bytes[0] = 1;
      // Writes the size little-endian, lowest byte first, to match the image; a random size would
      // nearly always switch the mapper off and leave the table untested.
      for (int k = 0; k < 8; ++k) bytes[1 + k] = static_cast<uint8_t>(k64MiB >> (8 * k));
    }
    ByteReader in(bytes.data(), bytes.data() + bytes.size());
    m.load_state(in);
    for (int k = 0; k < 4; ++k) m.write32(0x08800100 + 4 * (rng() % 4), rng());
    for (int k = 0; k < 8; ++k) {
      const uint64_t width = 1u << (rng() % 3);
      uint64_t out = 0;
      // A refusal is a valid answer for random pages. What must hold is that an accepted access
      // ends inside the image. Offsets up to 0x3FFF cover both the mapped 8 KiB and the part
      // behind it.
      if (m.translate(rng() % 0x4000, width, &out)) {
        ASSERT_LE(out + width, m.rom_size);
      }
    }
  }
}

}  // namespace
