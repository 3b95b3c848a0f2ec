/*
 * Checks what parse_rom_header reports for cartridge images built in memory. valid_rom makes an
 * image that passes, and most tests change a few of its bytes and look at the result. Size, entry
 * word, fixed byte and unit code decide whether the header is accepted, and the error names the
 * first of them that fails. The complement, the logo and the save signature are only reported and
 * never turn an image down.
 */
#include "console/rom_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A header that passes every check: entry branch to 0x080000C0, a logo area
// of mixed bytes, title "TESTROM", fixed byte 0x96, unit 0, right complement.
std::vector<uint8_t> valid_rom(size_t size = 0x200) {
  std::vector<uint8_t> rom(size, 0);
  // The offset field 0x2E counts words from 8 bytes past the branch: 0x08000000 + 8 + 0x2E * 4 =
  // 0x080000C0, the first address after the header.
  const uint32_t entry = 0xEA00002Eu;
  std::memcpy(rom.data(), &entry, 4);
  // 37 is odd, so the 156 bytes all differ modulo 256, and neither 0x00 nor 0xFF can fill the logo
  // area.
  for (size_t i = 0x04; i <= 0x9F; ++i) rom[i] = static_cast<uint8_t>(i * 37);
  std::memcpy(rom.data() + 0xA0, "TESTROM", 7);
  std::memcpy(rom.data() + 0xAC, "ATST", 4);
  std::memcpy(rom.data() + 0xB0, "01", 2);
  rom[0xB2] = 0x96;
  rom[0xBC] = 1;
  // This must come after the header fields are written, because it sums bytes 0xA0..0xBC. The
  // complement is chosen so that the sum, 0x19 and the complement add up to 0 modulo 256.
  unsigned sum = 0;
  for (size_t i = 0xA0; i <= 0xBC; ++i) sum += rom[i];
  rom[0xBD] = static_cast<uint8_t>(-(sum + 0x19));
  return rom;
}

// The entry word lies outside the summed bytes, so changing it leaves the complement correct.
void set_entry(std::vector<uint8_t>& rom, uint32_t word) { std::memcpy(rom.data(), &word, 4); }

TEST(RomHeader, SizeLimit) {
  const auto rom = valid_rom(192);
  // The buffer holds a complete header; only the size passed in is one byte short. A null pointer
  // gives the same error even with a size of 4096.
  const RomHeader small = parse_rom_header(rom.data(), 191);
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(small.error, "rom smaller than header (need at least 0xC0 bytes)");
  EXPECT_EQ(small.entry_word, 0u);  // nothing else is filled
  EXPECT_TRUE(small.title.empty());
  EXPECT_EQ(parse_rom_header(nullptr, 4096).error, "rom smaller than header (need at least 0xC0 bytes)");

  const RomHeader exact = parse_rom_header(rom.data(), 192);
  EXPECT_TRUE(exact.ok) << exact.error;
  EXPECT_TRUE(exact.error.empty());
}

TEST(RomHeader, ValidHeaderFields) {
  const auto rom = valid_rom();
  const RomHeader h = parse_rom_header(rom.data(), rom.size());
  ASSERT_TRUE(h.ok) << h.error;
  EXPECT_EQ(h.entry_word, 0xEA00002Eu);
  EXPECT_TRUE(h.entry_is_branch);
  EXPECT_EQ(h.entry_address, 0x080000C0u);
  EXPECT_EQ(h.title, "TESTROM");
  EXPECT_EQ(h.game_code, "ATST");
  EXPECT_EQ(h.maker_code, "01");
  EXPECT_EQ(h.fixed_byte, 0x96);
  EXPECT_EQ(h.version, 1);
  EXPECT_TRUE(h.complement_ok);
  EXPECT_EQ(h.complement, h.complement_computed);
  EXPECT_TRUE(h.logo_plausible);
  EXPECT_EQ(h.save_type, 0u);
  EXPECT_EQ(h.save_signature_offset, 0);
  EXPECT_TRUE(h.save_signature.empty());
}

// The 24-bit offset is signed. 0x7FFFFF gives 0x1FFFFFC + 8 bytes forward, and 0x800000 gives
// 0x2000000 - 8 bytes back. Both are accepted, so the target address is not limited to the
// cartridge area.
TEST(RomHeader, EntryWords) {
  const struct {
    uint32_t word;
    bool ok;
    uint32_t address;
  } cases[] = {
      {0xEA00002Eu, true, 0x080000C0u},
      {0xEAFFFFFEu, true, 0x08000000u},  // offset field 0xFFFFFE: -2 words
      {0xEB00002Eu, true, 0x080000C0u},  // BL
      {0xEA7FFFFFu, true, 0x0A000004u},  // largest forward offset
      {0xEA800000u, true, 0x06000008u},  // largest backward offset
      {0x0A00002Eu, false, 0},           // conditional
      {0xE3A00000u, false, 0},           // MOV r0, #0
      {0xFA00002Eu, false, 0},           // BLX (condition field 0xF)
  };
  for (const auto& c : cases) {
    auto rom = valid_rom();
    set_entry(rom, c.word);
    const RomHeader h = parse_rom_header(rom.data(), rom.size());
    EXPECT_EQ(h.ok, c.ok) << std::hex << c.word;
    EXPECT_EQ(h.entry_is_branch, c.ok) << std::hex << c.word;
    EXPECT_EQ(h.entry_address, c.address) << std::hex << c.word;
    EXPECT_EQ(h.error, c.ok ? "" : "entry word is not an ARM B/BL") << std::hex << c.word;
  }
}

TEST(RomHeader, ChecksInOrder) {
  auto rom = valid_rom();
  // Two bytes are wrong at once, so the message shows that the fixed byte is checked before the
  // unit code.
  rom[0xB2] = 0x00;
  rom[0xB3] = 1;
  EXPECT_EQ(parse_rom_header(rom.data(), rom.size()).error, "fixed byte 0xB2 != 0x96");
  set_entry(rom, 0x0A00002Eu);  // the entry check comes first even with the others wrong
  EXPECT_EQ(parse_rom_header(rom.data(), rom.size()).error, "entry word is not an ARM B/BL");
  rom = valid_rom();
  rom[0xB3] = 1;
  const RomHeader h = parse_rom_header(rom.data(), rom.size());
  EXPECT_FALSE(h.ok);
  EXPECT_EQ(h.error, "main unit code != 0");
  EXPECT_EQ(h.unit_code, 1);
}

TEST(RomHeader, Titles) {
  const struct {
    // Twelve characters without a terminator, as in the header, so the full-length title fits.
    // Trailing spaces and NULs are dropped in any mixture: X, NUL, Y, space, NUL, space keeps
    // three characters.
    const char bytes[12];
    std::string title;
  } cases[] = {
      {{'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ABC"},
      {{'A', ' ', 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "A B"},
      {{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, ""},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
      // Bytes before the last kept one stay as they are, NUL included.
      {{'X', 0, 'Y', ' ', 0, ' ', 0, 0, 0, 0, 0, 0}, std::string("X\0Y", 3)},
      {{'T', 'W', 'E', 'L', 'V', 'E', 'C', 'H', 'A', 'R', 'S', '!'}, "TWELVECHARS!"},
  };
  for (const auto& c : cases) {
    auto rom = valid_rom();
    std::memcpy(rom.data() + 0xA0, c.bytes, 12);
    const RomHeader h = parse_rom_header(rom.data(), rom.size());
    EXPECT_EQ(h.title, c.title);
    EXPECT_TRUE(h.ok);  // the complement is off now, which does not decide
  }
}

TEST(RomHeader, WrongComplementStillPasses) {
  auto rom = valid_rom();
  rom[0xBD] ^= 0x5A;
  const RomHeader h = parse_rom_header(rom.data(), rom.size());
  EXPECT_TRUE(h.ok);
  EXPECT_FALSE(h.complement_ok);
  // The stored complement is not part of its own sum, so undoing the change gives the computed
  // value again.
  EXPECT_EQ(static_cast<uint8_t>(h.complement ^ 0x5A), h.complement_computed);
}

TEST(RomHeader, LogoPlausibility) {
  const struct {
    uint8_t value;
    int count;
    bool plausible;
  } cases[] = {{0x00, 140, true}, {0x00, 141, false}, {0xFF, 140, true}, {0xFF, 141, false}, {0x00, 156, false}};
  for (const auto& c : cases) {
    auto rom = valid_rom();
    // 0x55 is neither of the tested values, so exactly the given count of the 156 bytes is blank.
    // The limit lies between 140 and 141.
    for (size_t i = 0x04; i <= 0x9F; ++i) rom[i] = 0x55;
    for (int i = 0; i < c.count; ++i) rom[0x04 + i] = c.value;
    const RomHeader h = parse_rom_header(rom.data(), rom.size());
    EXPECT_EQ(h.logo_plausible, c.plausible) << int(c.value) << " x" << c.count;
    EXPECT_TRUE(h.ok);
  }
}

TEST(RomHeader, SaveScanCoversTheWholeImage) {
  auto rom = valid_rom(0x10000);
  // The signature sits in the last 4 KB of a 64 KB image. The version digits are not part of the
  // reported signature.
  std::memcpy(rom.data() + 0xF000, "EEPROM_V124", 11);
  const RomHeader h = parse_rom_header(rom.data(), rom.size());
  EXPECT_EQ(h.save_type, 4u);
  EXPECT_EQ(h.save_signature_offset, 0xF000);
  EXPECT_EQ(h.save_signature, "EEPROM_V");
}

}  // namespace
