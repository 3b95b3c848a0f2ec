// Rumble, the stick cursor and auto-win in the release programs, on the
// guest program tests/roms/zan_game_events.s: the USA program hooks the
// stand-ins the program calls; the Japanese program hooks its own
// addresses, which the program never calls. Both hook the map loader, which
// the program calls from both releases' sites: each counts only its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

struct EventsRun {
  test_support::ProgramRun result;
  int red = 0, green = 0, pixels = 0;
};

EventsRun run(const char* program, TempFolder& folder) {
  const std::string rom = test_support::rom_path("zan_game_events");
  const std::string dumps = folder.file("dumps");
  std::filesystem::create_directory(dumps);
  EventsRun r;
  r.result = test_support::run_program(
      {program, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios", "--no-window", "--frames", "120"},
      {"ZAN_SONG_LOG=1", "ZAN_RUMBLE_LOG=1", "ZAN_AUTO_WIN_ANY=1", "ZAN_STICK_TRACE=1", "ZAN_STICK_TEST=1-400:1,0", "ZAN_MAP_LOAD_LOG=1",
       "QUILLON_FRAMEDUMP_DIR=" + dumps, "QUILLON_FRAMEDUMP_START=119"},
      folder.path());
  int width = 0, height = 0, channels = 0;
  const std::string png = dumps + "/f_000119.png";
  if (stbi_uc* p = stbi_load(png.c_str(), &width, &height, &channels, 3)) {
    for (int i = 0; i < width * height; ++i) {
      const stbi_uc* px = p + 3 * i;
      r.red += px[0] > 200 && px[1] < 40 && px[2] < 40;
      r.green += px[0] < 40 && px[1] > 200 && px[2] < 40;
    }
    r.pixels = width * height;
    stbi_image_free(p);
  }
  return r;
}

// The map-load lines: the call sites counted, in order, and how many calls
// were logged as reloads.
struct MapLoads {
  std::vector<std::string> counted;
  int reloads = 0;
};

MapLoads map_loads(const std::string& err) {
  MapLoads m;
  for (size_t at = err.find("actions: map "); at != std::string::npos; at = err.find("actions: map ", at + 1)) {
    const std::string line = err.substr(at, err.find('\n', at) - at);
    if (line.rfind("actions: map reload (not counted) ", 0) == 0)
      ++m.reloads;
    else if (line.rfind("actions: map load ", 0) == 0)
      m.counted.push_back(line.substr(line.rfind(' ') + 1));
  }
  return m;
}

TEST(GameEventsProgram, UsaProgramRumblesSendsTheBattleAndMovesTheHand) {
  TempFolder folder;
  const EventsRun r = run(ASHGROVE_PROGRAM, folder);
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  const std::string& err = r.result.err;
  EXPECT_NE(err.find("song: 205 frame "), std::string::npos) << err;
  EXPECT_NE(err.find("rumble: thunder x0.70 (controller) level 1.00 frame "), std::string::npos) << err;
  EXPECT_NE(err.find("auto_win: the battle task sent to its outcome check\n"), std::string::npos) << err;
  EXPECT_NE(err.find("auto_win: the enemy side reported out (caller "), std::string::npos) << err;
  // The hand starts on cell (0,0) and glides right (x up, y down) at once.
  EXPECT_NE(r.result.out.find("stick_cursor: call=1 stick=(1.00,0.00) P=(21.0,0.0,11.0) cell=(0,0) off=1\n"),
            std::string::npos)
      << r.result.out;
  ASSERT_GT(r.pixels, 0);
  EXPECT_EQ(r.green, r.pixels) << "the side-defeated call answered 1";
  // The loader is called from all ten sites of both releases and once more.
  const MapLoads m = map_loads(err);
  EXPECT_EQ(m.counted, (std::vector<std::string>{"08047ABA", "08047BE8", "08047CB4", "08047D3C", "0811C780"})) << err;
  EXPECT_EQ(m.reloads, 6) << err;
}

TEST(GameEventsProgram, JapaneseProgramHooksOnlyItsOwnAddresses) {
  TempFolder folder;
  const EventsRun r = run(ASHGROVE_PROGRAM_JP, folder);
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  for (const char* line : {"song: ", "rumble: ", "auto_win: "})
    EXPECT_EQ(r.result.err.find(line), std::string::npos) << line << "\n" << r.result.err;
  EXPECT_EQ(r.result.out.find("stick_cursor: "), std::string::npos) << r.result.out;
  ASSERT_GT(r.pixels, 0);
  EXPECT_EQ(r.red, r.pixels) << "the program's own check answered 0";
  const MapLoads m = map_loads(r.result.err);
  EXPECT_EQ(m.counted, (std::vector<std::string>{"0804749A", "080475C8", "08047694", "0804771C", "0811ED38"}))
      << r.result.err;
  EXPECT_EQ(m.reloads, 6) << r.result.err;
}

}  // namespace
