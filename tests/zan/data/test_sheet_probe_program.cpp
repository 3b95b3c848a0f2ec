// The release program's sheet probe on a battle our guest program lays out
// (tests/roms/zan_sheet_battle.s): the probe lines as the program's data
// make them, the one HP change it makes, and the shown unit's listing.
//
// Frame hook calls: call 1 as the run starts (nothing laid out yet), call
// k + 2 after guest frame k. The probe reads the battle view found by the
// previous call, so call 3 is the first to show Mira. A frame ends after
// its VBlank lines, so frame k holds the guest's (k + 1)th VBlank: Mira's HP
// drops in frame 59, first seen by the call after it (call 61), the
// tracker's 61st frame. No action record exists, so the change waits
// for attribution and is printed once.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

std::vector<std::string> lines_from(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

std::string probe(int count, const char* shown, const char* rest) {
  return "sheet-probe: " + std::to_string(count) + " shown=" + shown + " battle=" + rest;
}

TEST(SheetProbeProgram, ProbeLinesHpChangeAndListing) {
  TempFolder folder;
  const std::string rom = test_support::rom_path("zan_sheet_battle");
  const std::vector<std::string> args = {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", file_sha1_hex(rom), "--no-bios",
                                         "--no-window", "--frames", "120"};
  const test_support::ProgramRun run =
      test_support::run_program(args, {"ZAN_SHEET_PROBE=1", "ZAN_UNIT_DUMP=1"}, folder.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const std::string fixed =
      " tgt=00000000 bot=00000000 thp=-1 obj=%s blow=00000000:00000000 ai_pick=00000000:00000000 strike=0 "
      "dmg=00000000 act_blk=00000000:00000000 n=0 t0=00000000 res=0:00000000:0:0 ev=0";
  const auto tail = [&](const char* obj) {
    std::string t = fixed;
    t.replace(t.find("%s"), 2, obj);
    return t;
  };
  const std::vector<std::string> expected_probe = {
      probe(1, "00000000 -         ",
            "0 status=0 box=0 prep=1 hl=00000000 win=00000000 act=00000000 cursor=0 in_action=0 ai=0") +
          tail("00000000"),
      probe(2, "00000000 -         ",
            "0 status=0 box=0 prep=0 hl=02001488 win=00000000 act=02001420 cursor=0 in_action=1 ai=0") +
          tail("02030000"),
      probe(3, "02001488 Mira      ",
            "1 status=0 box=0 prep=0 hl=02001488 win=00000000 act=02001420 cursor=0 in_action=1 ai=0") +
          tail("02030000"),
  };
  EXPECT_EQ(lines_from(run.err, "sheet-probe:"), expected_probe) << run.err;
  EXPECT_EQ(lines_from(run.err, "hp-change:"),
            std::vector<std::string>{"hp-change: 61 02001488 50 -> 35 acting=1"});

  // The listing follows the shown unit's HP: once before the drop, once after.
  const std::vector<std::string> units = lines_from(run.out, "unit @");
  ASSERT_EQ(units.size(), 2u) << run.out;
  EXPECT_EQ(units[0], "unit @02001488 Mira    Lv0 EXP0  HP 50/80  MP 0/0");
  EXPECT_EQ(units[1], "unit @02001488 Mira    Lv0 EXP0  HP 35/80  MP 0/0");
  EXPECT_EQ(lines_from(run.out, "     equip").size(), 8u);
  EXPECT_EQ(lines_from(run.out, "     talent").size(), 8u);
  EXPECT_TRUE(lines_from(run.out, "cursor unit").empty());

  const test_support::ProgramRun quiet =
      test_support::run_program(args, {"ZAN_SHEET_PROBE=1", "ZAN_UNIT_DUMP=0"}, folder.path());
  ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
  EXPECT_TRUE(lines_from(quiet.out, "unit @").empty());
  EXPECT_EQ(lines_from(quiet.err, "sheet-probe:").size(), 3u);
}

}  // namespace
