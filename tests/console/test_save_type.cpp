/*
 * Tests how a cartridge's save memory is settled, from ROM bytes to a type, a size and the source
 * that decided them. Detection scans a ROM image for an id string and gives a type number; the
 * decision step weighs such a number against configuration values and an environment text, then
 * checks the size. The environment text is passed in as an argument, so these tests set no process
 * variables. The tables use bare type numbers, which the first test ties to their names and
 * default sizes.
 */
#include "console/save_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a zero-filled image and copies each text in without its terminator. The copy is
// unchecked, so offset plus text length must stay within size.
std::vector<uint8_t> rom_with(size_t size, std::initializer_list<std::pair<size_t, const char*>> ids) {
  std::vector<uint8_t> rom(size, 0);
  for (const auto& [offset, text] : ids) std::memcpy(rom.data() + offset, text, std::strlen(text));
  return rom;
}

TEST(SaveType, NamesAndSizes) {
  const struct {
    SaveType type;
    const char* name;
    uint64_t default_size;
  } cases[] = {
      {0, "unknown", 0},   {1, "SRAM", 32768},       {2, "Flash 64KB (512 Kbit)", 65536},
      {3, "Flash 128KB (1 Mbit)", 131072}, {4, "EEPROM", 8192}, {5, "?", 0}, {0xFFFFFFFFu, "?", 0},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(save_type_name(c.type), c.name);
    EXPECT_EQ(save_type_default_size(c.type), c.default_size) << c.type;
  }
  EXPECT_STREQ(save_source_name(0), "rom-signature");
  EXPECT_STREQ(save_source_name(1), "game-config");
  EXPECT_STREQ(save_source_name(2), "environment");
  EXPECT_STREQ(save_source_name(3), "unknown");

  // Sizes are matched exactly, not as a range: type 4 takes 512 and 8192 but not 1024 between
  // them. Type 0 accepts size 0 while the unlisted type 7 refuses it, so an unknown type must be
  // rejected in its own right.
  EXPECT_TRUE(save_size_fits(0, 0));
  EXPECT_FALSE(save_size_fits(0, 512));
  EXPECT_TRUE(save_size_fits(1, 32768));
  EXPECT_FALSE(save_size_fits(1, 65536));
  EXPECT_TRUE(save_size_fits(4, 512));
  EXPECT_TRUE(save_size_fits(4, 8192));
  EXPECT_FALSE(save_size_fits(4, 1024));
  EXPECT_FALSE(save_size_fits(7, 0));
}

TEST(SaveType, ParseNames) {
  const struct {
    const char* text;
    bool ok;
    SaveType type;
  } cases[] = {
      {"sram", true, 1},      {"SRAM", true, 1},        {"eeprom", true, 4}, {"Flash512", true, 2},
      {"FLASH1M", true, 3},   {"flash", false, 99},     {"", false, 99},     {"sram ", false, 99},
      {"flash1m\n", false, 99},
  };
  for (const auto& c : cases) {
    // 99 is no valid type, so finding it afterwards proves that a failed parse left the output
    // alone.
    SaveType type = 99;
    EXPECT_EQ(parse_save_type(c.text, std::strlen(c.text), &type), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(type, c.type) << '"' << c.text << '"';
  }
  // The length bounds the text: "sramX" cut to four characters is "sram".
  SaveType type = 0;
  EXPECT_TRUE(parse_save_type("sramX", 4, &type));
  EXPECT_EQ(type, 1u);
  // The text is valid here; the null output alone makes the call fail.
  EXPECT_FALSE(parse_save_type("sram", 4, nullptr));
}

TEST(SaveType, DetectFindsAlignedIdsOnly) {
  // 0x1234 is a multiple of 4 and 0x1235 below is not, which alone turns the hit into a miss. The
  // reported id stops at "_V", without the version digits.
  const auto rom = rom_with(0x2000, {{0x1234, "FLASH1M_V103"}});
  int32_t offset = -1;
  std::string id;
  EXPECT_EQ(detect_save_type(rom.data(), rom.size(), &offset, &id), 3u);
  EXPECT_EQ(offset, 0x1234);
  EXPECT_EQ(id, "FLASH1M_V");

  const auto shifted = rom_with(0x2000, {{0x1235, "FLASH1M_V103"}});
  offset = -7;
  id = "unchanged";
  EXPECT_EQ(detect_save_type(shifted.data(), shifted.size(), &offset, &id), 0u);
  EXPECT_EQ(offset, -7);  // outputs are written only on a hit
  EXPECT_EQ(id, "unchanged");
}

// SRAM is listed first but sits higher, at 0x800, so the EEPROM id at 0x400 wins by position.
TEST(SaveType, DetectTakesTheLowestPosition) {
  const auto rom = rom_with(0x1000, {{0x800, "SRAM_V113"}, {0x400, "EEPROM_V124"}});
  int32_t offset = 0;
  std::string id;
  EXPECT_EQ(detect_save_type(rom.data(), rom.size(), &offset, &id), 4u);
  EXPECT_EQ(offset, 0x400);
  EXPECT_EQ(id, "EEPROM_V");
}

// Two ids, FLASH512_V and FLASH_V, lead to the same type 2, so the id text tells more than the
// type does.
TEST(SaveType, DetectEachId) {
  const struct {
    const char* text;
    SaveType type;
    const char* id;
  } cases[] = {
      {"EEPROM_V120", 4, "EEPROM_V"},     {"SRAM_V110", 1, "SRAM_V"},
      {"FLASH1M_V102", 3, "FLASH1M_V"},   {"FLASH512_V131", 2, "FLASH512_V"},
      {"FLASH_V126", 2, "FLASH_V"},       {"SRAM_F_V100", 0, ""},  // not an id we know
  };
  for (const auto& c : cases) {
    const auto rom = rom_with(0x100, {{0x40, c.text}});
    std::string id;
    EXPECT_EQ(detect_save_type(rom.data(), rom.size(), nullptr, &id), c.type) << c.text;
    EXPECT_EQ(id, c.id);
  }
}

TEST(SaveType, LastSixteenBytesAreNeverAStart) {
  // 64 bytes: positions 0..44 are tried, 48 is not although the id fits there.
  const auto late = rom_with(64, {{48, "SRAM_V"}});
  EXPECT_EQ(detect_save_type(late.data(), late.size(), nullptr, nullptr), 0u);
  const auto early = rom_with(64, {{44, "SRAM_V"}});
  EXPECT_EQ(detect_save_type(early.data(), early.size(), nullptr, nullptr), 1u);
  // With 16 bytes the scan limit is 16 - 16 = 0, so not even offset 0 is tried.
  const auto tiny = rom_with(16, {{0, "SRAM_V"}});
  EXPECT_EQ(detect_save_type(tiny.data(), tiny.size(), nullptr, nullptr), 0u);
  EXPECT_EQ(detect_save_type(nullptr, 1000, nullptr, nullptr), 0u);
}

struct DecideCase {
  const char* name;
  SaveType detected;
  bool config_set;
  SaveType config_type;
  uint64_t config_size;
  // Null means not set; any other text has to parse as a type name.
  const char* environment;
  bool ok;
  // The expected type, size and source are compared only when ok is true; in failing rows they are
  // fillers.
  SaveType type;
  uint64_t size;
  SaveSource source;
  const char* error;
};

// The environment beats the configuration, which beats the ROM; a bad environment name fails
// outright instead of falling back. The configured size applies whichever source picks the type,
// and 0 stands for that type's default: detected 3 with configured type 1 and size 0 gives type 1,
// 32768 bytes, source 1.
const DecideCase kDecideCases[] = {
    {"nothing anywhere", 0, false, 0, 0, nullptr, true, 0, 0, 0, ""},
    {"rom signature", 3, false, 0, 0, nullptr, true, 3, 131072, 0, ""},
    {"config over rom", 3, true, 1, 0, nullptr, true, 1, 32768, 1, ""},
    {"environment mixed case", 0, false, 0, 0, "Flash512", true, 2, 65536, 2, ""},
    {"environment over config", 1, true, 1, 0, "eeprom", true, 4, 8192, 2, ""},
    {"environment with config size", 0, false, 0, 512, "eeprom", true, 4, 512, 2, ""},
    {"environment bad name", 4, true, 4, 8192, "flash", false, 0, 0, 0,
     "unknown QUILLON_SAVE_TYPE=\"flash\" (expected sram|eeprom|flash512|flash1m)"},
    {"environment empty", 4, false, 0, 0, "", false, 0, 0, 0,
     "unknown QUILLON_SAVE_TYPE=\"\" (expected sram|eeprom|flash512|flash1m)"},
    {"sram 64k refused", 0, true, 1, 65536, nullptr, false, 0, 0, 0,
     "save size 65536 is incompatible with SRAM (expected 32768)"},
    {"eeprom size from config, environment type", 0, false, 0, 32768, "eeprom", false, 0, 0, 0,
     "save size 32768 is incompatible with EEPROM (expected 512 or 8192)"},
    {"size without type", 0, false, 0, 8192, nullptr, false, 0, 0, 0,
     "save size 8192 is incompatible with unknown (expected 0)"},
    {"flash 128k wrong size", 3, false, 0, 65536, nullptr, false, 0, 0, 0,
     "save size 65536 is incompatible with Flash 128KB (1 Mbit) (expected 131072)"},
    {"type outside the table", 0, true, 9, 0, nullptr, false, 0, 0, 0,
     "save size 0 is incompatible with ? (expected 0)"},
};

TEST(SaveType, Decide) {
  for (const DecideCase& c : kDecideCases) {
    // 77 is a marker that must survive in the type when the decision fails.
    SaveConfig result{77, 77, 77};
    std::string error;
    EXPECT_EQ(decide_save_type(c.detected, c.config_set, c.config_type, c.config_size, c.environment, &result,
                               &error),
              c.ok)
        << c.name;
    // Checked for successful rows too, so success must leave the error text empty.
    EXPECT_EQ(error, c.error) << c.name;
    if (c.ok) {
      EXPECT_EQ(result.type, c.type) << c.name;
      EXPECT_EQ(result.size, c.size) << c.name;
      EXPECT_EQ(result.source, c.source) << c.name;
    } else {
      EXPECT_EQ(result.type, 77u) << c.name << ": result written on failure";
    }
  }
}

TEST(SaveType, DecideWithoutResultRecord) {
  std::string error;
  // Type 1 with size 0 would otherwise succeed, so the failure comes from the null result.
  EXPECT_FALSE(decide_save_type(1, false, 0, 0, nullptr, nullptr, &error));
  EXPECT_EQ(error, "save configuration output is null");
  SaveConfig result;
  // Size 4 does not fit type 0, which forces the error path while there is no string to write to.
  EXPECT_FALSE(decide_save_type(0, false, 0, 4, nullptr, &result, nullptr));  // no error text wanted
}

}  // namespace
