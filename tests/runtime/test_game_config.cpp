/*
 * Checks how settings text becomes a RunConfig, using small TOML files written to a temporary
 * folder. parse_game_toml reads one named file into the config, while load_game_config starts from
 * config_path and also applies region files found in the config folder beside it. Both return
 * false and fill in a message on failure, and the tests compare that text exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/game_config.h"
#include "runtime/run_config.h"
#include "runtime/run_options.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The unnamed stream closes at the end of its statement, so the text is on disk before a parser
// opens it. Opening truncates, so one path can be reused for several cases.
void write_text(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << s;
}

}  // namespace

TEST(GameToml, KeysValuesAndMessages) {
  TempFolder folder;
  const fs::path dir = folder.path();
  const fs::path file = dir / "game.toml";
  write_text(file,
             "[game]\nshort_name = \"my_game\"\n"
             "[rom]\npath = roms/game.gba\nsha1 = \"ABC#DEF\"\n"
             "[video]\nview_width = 200\nresize_view = true # a comment\nsharp_filter = yes\nwidescreen = 120\n"
             "[Video]\nscreen = ignored\n"
             "[audio]\nshadow = 1\n"
             "[save]\ntype = FLASH1M\nsize = 0x20000\n"
             "[bios]\nhle = a=b\n");
  RunConfig c;
  std::string err;
  ASSERT_TRUE(parse_game_toml(file.string(), c, nullptr, &err)) << err;
  EXPECT_EQ(c.short_name, "my_game");
  EXPECT_EQ(c.rom_path, (dir / "roms/game.gba").string());
  // The # inside quotes stays part of the value, while the one after resize_view starts a comment;
  // the digest is also lowercased.
  EXPECT_EQ(c.rom_sha1, "abc#def");
  EXPECT_EQ(c.view_width, 480);
  EXPECT_EQ(c.resize_view, 1);
  EXPECT_EQ(c.sharp_filter, 0);
  // Section names are case-sensitive, so [Video] does not reach the screen setting.
  EXPECT_EQ(c.screen, "");
  EXPECT_EQ(c.audio_shadow, 1);
  EXPECT_EQ(c.save_type_set, 1);
  EXPECT_EQ(c.save_size, 131072u);
  EXPECT_EQ(c.bios_hle, 0);  // the value is "a=b"

  struct Bad {
    std::string body, error;
  } bad[] = {
      {"[save]\ntype = flash\n",
       "invalid [save].type value \"flash\" in " + (dir / "bad.toml").string() + " (expected sram|eeprom|flash512|flash1m)"},
      {"[save]\nsize = 128K\n", "invalid [save].size value in " + (dir / "bad.toml").string()},
      {"[rom]\ncrc32 = nothex\n", "invalid [rom].crc32 value in " + (dir / "bad.toml").string()},
  };
  for (const auto& b : bad) {
    write_text(dir / "bad.toml", b.body);
    RunConfig r;
    std::string e;
    EXPECT_FALSE(parse_game_toml((dir / "bad.toml").string(), r, nullptr, &e));
    EXPECT_EQ(e, b.error);
  }
}

// TBD overwrites values set beforehand with empty and zero instead of leaving them in place.
TEST(GameToml, TbdClearsTheDigestGivenByTheProgram) {
  TempFolder folder;
  const fs::path dir = folder.path();
  write_text(dir / "game.toml", "[rom]\nsha1 = \"TBD\"\ncrc32 = TBD\n");
  RunConfig c;
  c.rom_sha1 = "0123";
  c.rom_crc32 = 9;
  c.config_path = (dir / "game.toml").string();
  std::string err;
  ASSERT_TRUE(load_game_config(c, &err)) << err;
  EXPECT_EQ(c.rom_sha1, "");
  EXPECT_EQ(c.rom_crc32, 0u);
}

TEST(GameToml, RegionOverlaysInOrderWithTheirOwnFolder) {
  TempFolder folder;
  const fs::path dir = folder.path();
  write_text(dir / "game.toml", "[game]\nshort_name = my_game\ndefault_region = usa\n[rom]\npath = roms/game.gba\n");
  write_text(dir / "config/usa.toml", "[rom]\npath = roms/game.gba\n[video]\nscreen = one\n[game]\ndefault_region = jp\n");
  write_text(dir / "config/my_game_usa.toml", "[video]\nscreen = two\n");
  write_text(dir / "config/mygame_usa.toml", "[audio]\nshadow = true\n");
  RunConfig c;
  c.config_path = (dir / "game.toml").string();
  std::string err;
  ASSERT_TRUE(load_game_config(c, &err)) << err;
  // A relative path resolves against the file that sets it, so the overlay's identical text gives
  // a different result.
  EXPECT_EQ(c.rom_path, (dir / "config/roms/game.gba").string());
  // The usa file sets one, then the file named with short_name replaces it.
  EXPECT_EQ(c.screen, "two");
  EXPECT_EQ(c.audio_shadow, 1);
}

TEST(GameToml, MissingFiles) {
  RunConfig c;
  c.config_path = "game.toml";
  TempFolder folder;
  const fs::path dir = folder.path();
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  std::string err;
  // An absent game.toml is accepted here, but another missing name is an error.
  EXPECT_TRUE(load_game_config(c, &err));
  c.config_path = "other.toml";
  EXPECT_FALSE(load_game_config(c, &err));
  EXPECT_EQ(err, "config file does not exist: other.toml");
  // The working directory is process-wide, so it must go back before other tests run; EXPECT
  // checks above let a failure still reach this.
  fs::current_path(old);
  EXPECT_FALSE(parse_game_toml("/nonexistent/game.toml", c, nullptr, &err));
  EXPECT_EQ(err, "could not open config /nonexistent/game.toml");
}
