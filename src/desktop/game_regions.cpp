/*
 * Names the two releases and gives the digests that setup files are matched against. The lookups
 * read a private copy, filled from kGameRegions and the BIOS loader's digest on first use. A
 * test's replacement changes only that copy, never the table.
 */
#include "desktop/game_regions.h"

#include <string>

#include "runtime/run_config.h"

const GameRegion kGameRegions[kRegionCount] = {
    {"usa", "Orvanne: The Ashgrove", "USA", g_release_digests.rom_sha1[kRegionUsa], "", "AshgroveRecomp"},
    {"japan", "Orvanne Merrow: The Ashgrove (Japan)", "Japan", g_release_digests.rom_sha1[kRegionJapan], "japan",
     "AshgroveRecomp-jp"},
};

namespace {

// Replaced only by test programs.
struct Digests {
  std::string rom[kRegionCount] = {kGameRegions[0].rom_sha1, kGameRegions[1].rom_sha1};
  std::string bios = kAcceptedBiosSha1;
};

Digests& digests() {
  static Digests d;
  return d;
}

}  // namespace

const char* release_version_text(int release) {
  return release == kRegionJapan ? "the Japanese version" : "the USA version";
}

std::string release_build_command(int release) {
  return std::string(release == kRegionJapan ? "ASHGROVE_ROM_JP" : "ASHGROVE_ROM_USA") +
         "=/path/to/cartridge.gba scripts/run.sh";
}

const char* expected_rom_sha1(int release) {
  // Checked before the array is read: -1 or 2 gives the empty text, which identifies no file.
  if (release < 0 || release >= kRegionCount) return "";
  return digests().rom[release].c_str();
}

const char* expected_bios_sha1() { return digests().bios.c_str(); }

// Assigning a digest may move its text, so a pointer got earlier from either lookup must not be
// kept across this call.
void set_setup_digests_for_testing(const char* usa_rom_sha1, const char* japan_rom_sha1, const char* bios_sha1) {
  Digests& d = digests();
  if (usa_rom_sha1) d.rom[kRegionUsa] = usa_rom_sha1;
  if (japan_rom_sha1) d.rom[kRegionJapan] = japan_rom_sha1;
  if (bios_sha1) d.bios = bios_sha1;
}
