// The two releases of the game that the two programs play, and which of
// them this program plays. Both programs carry the same table: each knows
// the other's cartridge digest, so either can identify either image.
#pragma once
#include <string>

// Row 0 is the USA release (AshgroveRecomp), row 1 the Japanese release
// (AshgroveRecomp-jp).
struct GameRegion {
  const char* id;          // its word in game.cfg
  const char* title;
  const char* short_name;
  const char* rom_sha1;    // expected cartridge SHA-1, 40 hex digits; empty matches no file
  const char* files_subfolder;  // under the data folder; "" for the data folder itself
  const char* program_name;
};

inline constexpr int kRegionUsa = 0;
inline constexpr int kRegionJapan = 1;
inline constexpr int kRegionCount = 2;

// The digests of the cartridge images the build was made for, worked out by
// configure (cmake/ReleaseDigests.cmake) and compiled into the release
// programs (src/programs/release_digests.cpp). A program built without a
// release's image, and every test program, has that release's texts empty.
struct ReleaseDigests {
  char rom_sha1[kRegionCount][41];  // lowercase hex, or empty
  char cheevos_game_md5[33];        // the USA image's MD5, as the achievement service knows the game
};
extern const ReleaseDigests g_release_digests;

// The cartridge digests are the releases' data identities, those of
// g_release_digests; an empty digest identifies no file.
extern const GameRegion kGameRegions[kRegionCount];

// The release this program plays: 0 in AshgroveRecomp, 1 in
// AshgroveRecomp-jp. A constant of each program's build, defined once by the
// program's entry source (and by each test program that links the setup).
int own_release();

// The texts naming a release's version in the setup's messages:
// "the USA version", "the Japanese version".
const char* release_version_text(int release);
// The command that builds the programs from the player's own image of a
// release: "ASHGROVE_ROM_USA=/path/to/cartridge.gba scripts/run.sh".
std::string release_build_command(int release);

// The digests the setup identifies files by: a release's cartridge digest
// (its table row unless a test replaced it; empty for a release out of
// range) and the BIOS digest (the BIOS loader's accepted one).
const char* expected_rom_sha1(int release);
const char* expected_bios_sha1();

// Test programs only: replaces the three digests above (a null argument
// keeps that one). Real programs never call it.
void set_setup_digests_for_testing(const char* usa_rom_sha1, const char* japan_rom_sha1, const char* bios_sha1);
