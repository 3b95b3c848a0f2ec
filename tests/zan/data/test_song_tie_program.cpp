// The song tie in a copy of the USA release program built with the
// generated code of the guest program tests/roms/zan_song_tie.s (its
// track-jump stand-in hookable, from a function list; and as the release
// programs build it, found by the search with every entry hookable): the
// held key-58 note is released at the tied song's jump (a green backdrop,
// status 0xC0) under that generated code and on the interpreter bridge, and
// kept (red, status 0x80) with ZAN_KEEP_SONG_TIE=1. The idle key-58 channel and the key-60 one keep
// their statuses in every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

constexpr uint32_t kChannel0 = 0x10100;  // EWRAM offsets of the three channels

struct Colours {
  int red = 0, green = 0, pixels = 0;
};

Colours colours_of(const std::string& png) {
  Colours c;
  int width = 0, height = 0, channels = 0;
  if (stbi_uc* p = stbi_load(png.c_str(), &width, &height, &channels, 3)) {
    for (int i = 0; i < width * height; ++i) {
      const stbi_uc* px = p + 3 * i;
      c.red += px[0] > 200 && px[1] < 40 && px[2] < 40;
      c.green += px[0] < 40 && px[1] > 200 && px[2] < 40;
    }
    c.pixels = width * height;
    stbi_image_free(p);
  }
  return c;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct TieRun {
  test_support::ProgramRun result;
  std::vector<uint8_t> ewram;
  std::string picture;
};

TieRun run(const TempFolder& folder, const std::string& name, const char* runner, bool interpret,
           std::vector<std::string> env) {
  const std::string own = folder.file(name);
  std::filesystem::create_directories(own + "/cache");
  const std::string rom = test_support::rom_path("zan_song_tie");
  const std::vector<uint8_t> bytes = read_bytes(rom);
  TieRun r;
  r.picture = own + "/final.png";
  env.push_back("XDG_CACHE_HOME=" + own + "/cache");
  env.push_back("QUILLON_MEM_DUMP_DIR=" + own);
  if (interpret) env.push_back("QUILLON_FORCE_INTERP=1");
  r.result = test_support::run_program({"/usr/bin/timeout", "60", runner, "--rom", rom, "--rom-sha1",
                                        sha1_hex(sha1(bytes.data(), bytes.size())), "--no-bios", "--no-window",
                                        "--frames", "60", "--save", own + "/run.sav", "--dump-png", r.picture},
                                       env, own);
  r.ewram = read_bytes(own + "/ewram.bin");
  return r;
}

TEST(SongTieProgram, ReleasesTheHeldNoteUnlessKept) {
  TempFolder folder;
  struct Case {
    const char* name;
    const char* runner;
    bool interpret;
    std::vector<std::string> env;
    bool released;
  } cases[] = {
      {"generated", SONG_TIE_RUNNER, false, {}, true},
      {"interpreted", SONG_TIE_RUNNER, true, {}, true},
      {"kept_generated", SONG_TIE_RUNNER, false, {"ZAN_KEEP_SONG_TIE=1"}, false},
      {"kept_interpreted", SONG_TIE_RUNNER, true, {"ZAN_KEEP_SONG_TIE=1"}, false},
      {"found_generated", FOUND_SONG_TIE_RUNNER, false, {}, true},
      {"found_kept_generated", FOUND_SONG_TIE_RUNNER, false, {"ZAN_KEEP_SONG_TIE=1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TieRun end = run(folder, c.name, c.runner, c.interpret, c.env);
    ASSERT_EQ(end.result.exit_code, 0) << end.result.err;
    EXPECT_EQ(end.result.err.find("song tie: hook NOT installed"), std::string::npos) << end.result.err;
    ASSERT_EQ(end.ewram.size(), 0x40000u);
    EXPECT_EQ(end.ewram[kChannel0], c.released ? 0xC0 : 0x80);
    EXPECT_EQ(end.ewram[kChannel0 + 0x40], 0x00);
    EXPECT_EQ(end.ewram[kChannel0 + 0x80], 0x80);
    const Colours colours = colours_of(end.picture);
    ASSERT_GT(colours.pixels, 0);
    EXPECT_EQ(c.released ? colours.green : colours.red, colours.pixels);
  }
}

}  // namespace
