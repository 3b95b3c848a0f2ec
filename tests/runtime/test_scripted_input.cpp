// Scripted input: trace and assist-script parsing with their refusals, the
// demo input's patterns, recording a run and replaying it into the same
// pictures, and the exit diagnostics files.
#include "runtime/scripted_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/sha1.h"
#include "runtime/run_diagnostics_exit.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using quillon::AssistEvent;
using quillon::ReplayEvent;

// Good lines are a decimal frame, a comma and a hex key mask in either letter case; comments and
// blank lines are skipped. A mask may use the ten bits up to 0x3FF, and frames may not go
// backwards.
TEST(InputTrace, ParsesAndRefuses) {
  std::vector<ReplayEvent> events;
  std::string error;
  ASSERT_TRUE(quillon::parse_input_trace("# quillon-keyinput-v1\n# frame,keyinput_active_low\n\n0,0x03FF\n5,0x3f7\n5,0x3FE\n",
                                         "t.txt", events, error));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].frame, 5u);
  EXPECT_EQ(events[1].keyinput, 0x3F7);
  EXPECT_EQ(events[2].keyinput, 0x3FE);  // equal frames are allowed; the later wins

  struct Case {
    const char* text;
    const char* message;
  } refused[] = {
      {"0,0x3FF\n7,0x400\n", "[quillon:runtime] invalid input trace line: 7,0x400"},
      {"9,0x3FF\n8,0x3FF\n", "[quillon:runtime] invalid input trace line: 8,0x3FF"},
      {"9;0x3FF\n", "[quillon:runtime] invalid input trace line: 9;0x3FF"},
      {"# only a comment\n\n", "[quillon:runtime] input trace has no events: t.txt"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(quillon::parse_input_trace(c.text, "t.txt", events, error)) << c.text;
    EXPECT_EQ(error, c.message);
  }
}

// Events are step:action joined by semicolons, with a closing semicolon optional. Steps start at 1
// and may repeat but not fall. A save or load needs a slot number with nothing after it; 10 is
// accepted for a load and 11 is refused for a save.
TEST(AssistScript, EventsAndRefusals) {
  std::vector<AssistEvent> events;
  std::string error;
  ASSERT_TRUE(quillon::parse_assist_script("100:fast_on;400:save3;", events, error));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].step, 100u);
  EXPECT_EQ(events[0].kind, 0);
  EXPECT_EQ(events[1].kind, 2);
  EXPECT_EQ(events[1].slot, 3);
  ASSERT_TRUE(quillon::parse_assist_script("1:fast_off;1:rewind;2:load10", events, error));
  EXPECT_EQ(events[2].kind, 3);
  EXPECT_EQ(events[2].slot, 10);
  for (const char* bad : {"0:fast_on", "5:save11", "5:load", "10:fast_on;5:fast_off", "fast_on", "5:jump", "x5:rewind",
                          "5:save3x"}) {
    EXPECT_FALSE(quillon::parse_assist_script(bad, events, error)) << bad;
    EXPECT_EQ(error.rfind("[quillon:runtime] invalid Assist script event: ", 0), 0u) << error;
  }
  // The error names the event that breaks the order, here the third, whose step 5 is below the 10
  // before it, and not the whole script.
  quillon::parse_assist_script("1:rewind;10:fast_on;5:fast_off", events, error);
  EXPECT_EQ(error, "[quillon:runtime] invalid Assist script event: 5:fast_off");
}

// A cleared bit is a pressed key, so 0x3FF means none. Subtracting shows the keys: 0x3FF - 0x3EE =
// 0x011, bits 4 and 0, which are Right and A in the GBA key register. Some frames sit on pattern
// borders, such as 8999 and 9000, where campaign leaves the default pattern.
TEST(DemoInput, Patterns) {
  struct Case {
    const char* mode;
    const char* strategy;
    uint64_t frame;
    uint16_t keys;  // active low
  } cases[] = {
      {"", "guardian_attempt", 0, 0x3F7},         // default pattern: Start
      {"", "guardian_attempt", 6, 0x3FF},         // odd sixth: nothing
      {"", "guardian_attempt", 12, 0x3FE},        // A
      {"", "guardian_attempt", 36, 0x37F},        // Down
      {"walk", "", 0, 0x3EE},                     // Right + A
      {"walk", "", 2, 0x3EF},                     // Right
      {"walk", "", 180, 0x37E},                   // Down + A
      {"campaign", "", 8999, 0x3FF},              // default pattern before 9000: (8999/6) odd
      {"campaign", "", 9000, 0x3EE},              // Right + A
      {"campaign-safe", "", 9000, 0x3ED},         // Right + tap B
      {"campaign-safe", "", 9018, 0x3EE},         // Right + jump A
      {"campaign-traverse", "", 9080, 0x3ED},     // a mod 120 = 80: Right + B
      {"campaign-traverse", "", 9005, 0x1EF},     // Right + L
      {"campaign-combat", "", 9030, 0x1EE},       // A, Right, L
      {"campaign-clear", "stand_fire", 14500, 0x3FD},
      {"campaign-clear", "guardian_attempt", 14530, 0x2FE},  // A + R in the jump window
      {"campaign-clear", "guardian_attempt", 20000, 0x3EF},  // Right
      {"campaign-clear", "retreat_jump_fire", 14500, 0x3DD}, // Left + B
      {"campaign-clear", "unknown", 14518, 0x3EE},           // Right + A
  };
  for (const Case& c : cases)
    EXPECT_EQ(quillon::demo_keyinput(c.mode, c.strategy, c.frame), c.keys) << c.mode << " " << c.frame;
}

// Spaces and the hyphen are dropped from the title, and a title with nothing left gets a fixed
// word.
TEST(ExitDiagnostics, GameTag) {
  EXPECT_EQ(quillon::game_tag("SAMPLE GAME-1"), "SAMPLEGAME1");
  EXPECT_EQ(quillon::game_tag("    "), "unknown");
  EXPECT_EQ(quillon::game_tag(""), "unknown");
}

// A file that cannot be opened gives an empty vector, so a missing file shows as size 0 and not as
// an error.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs the built program as a separate process with its settings passed through environment
// variables. Relative names in those variables are read back from folder_, the folder handed to
// run_program, so the files of one test stay out of the next one's way.
class ScriptedRun : public ::testing::Test {
 protected:
  // The hash is taken from the same ROM file that is passed along, so a rebuilt test ROM needs no
  // change here.
  test_support::ProgramRun run(const std::vector<std::string>& env, const std::string& frames) {
    const std::vector<uint8_t> rom = read_bytes(rom_);
    std::vector<std::string> args = {program_, "--rom", rom_, "--rom-sha1", sha1_hex(sha1(rom.data(), rom.size())),
                                     "--no-bios", "--no-window", "--frames", frames};
    return test_support::run_program(args, env, folder_.path());
  }
  std::vector<std::vector<uint8_t>> dumps(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
    // directory_iterator gives no fixed order; sorting by path makes index i mean the same dump in
    // two folders whose file names agree.
    std::sort(names.begin(), names.end());
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& n : names) out.push_back(read_bytes(n));
    return out;
  }
  TempFolder folder_;
  const std::string program_ = std::string(ASHGROVE_BINARY_DIR) + "/src/programs/AshgroveRecomp";
  const std::string rom_ = std::string(ASHGROVE_ROM_DIR) + "/debug_keys.gba";
};

// Three runs of equal length: one records the demo input, one replays that trace with no demo
// input set, and one has neither and serves as the control.
TEST_F(ScriptedRun, RecordThenReplayGivesTheSamePictures) {
  ASSERT_TRUE(fs::exists(program_));
  for (const char* d : {"rec", "rep", "none"}) fs::create_directory(folder_.file(d));
  // Forty dumps from frame 170 on take in frame 180, where the walk pattern turns from Right to
  // Down, so the compared pictures depend on the input.
  const std::vector<std::string> dump = {"QUILLON_FRAMEDUMP_START=170", "QUILLON_FRAMEDUMP_COUNT=40",
                                         "QUILLON_PRESENT_IN_PLACE=0"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.end(), dump.begin(), dump.end());
    return extra;
  };
  const auto rec = run(with({"QUILLON_DEMO_INPUT=walk", "QUILLON_INPUT_RECORD=trace.txt", "QUILLON_FRAMEDUMP_DIR=rec"}),
                       "260");
  ASSERT_EQ(rec.exit_code, 0) << rec.err;
  EXPECT_NE(rec.out.find("input_record=ENABLED path=\"trace.txt\""), std::string::npos);
  const std::string trace = folder_.read_text("trace.txt");
  // The trace opens with the walk pattern's first mask, Right + A, written with four hex digits;
  // the entry at 180 below matches the DemoInput table.
  EXPECT_EQ(trace.rfind("# quillon-keyinput-v1\n# frame,keyinput_active_low\n0,0x03EE\n", 0), 0u) << trace;
  EXPECT_NE(trace.find("\n180,0x037E\n"), std::string::npos) << trace;

  const auto rep = run(with({"QUILLON_INPUT_REPLAY=trace.txt", "QUILLON_FRAMEDUMP_DIR=rep"}), "260");
  ASSERT_EQ(rep.exit_code, 0) << rep.err;
  EXPECT_NE(rep.out.find("input_replay=ENABLED path=\"trace.txt\" events="), std::string::npos);
  const auto none = run(with({"QUILLON_FRAMEDUMP_DIR=none"}), "260");
  ASSERT_EQ(none.exit_code, 0) << none.err;

  const auto a = dumps(folder_.file("rec"));
  const auto b = dumps(folder_.file("rep"));
  ASSERT_EQ(a.size(), 40u);
  ASSERT_EQ(b.size(), 40u);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "dump " << i;
  // Without the input the pictures differ, so the comparison can fail.
  EXPECT_NE(dumps(folder_.file("none")), a);
}

// Each bad setting must end the program with code 1 and name its cause on stderr. The message is
// searched for within stderr, so other output there does not matter.
TEST_F(ScriptedRun, StartUpRefusals) {
  folder_.write_text("bad.txt", "0,0x3FF\n3,0x400\n");
  folder_.write_text("empty.txt", "# nothing\n");
  struct Case {
    std::vector<std::string> env;
    std::string message;
  } cases[] = {
      {{"QUILLON_INPUT_RECORD=a.txt", "QUILLON_INPUT_REPLAY=b.txt"},
       "[quillon:runtime] QUILLON_INPUT_RECORD and QUILLON_INPUT_REPLAY are mutually exclusive\n"},
      {{"QUILLON_INPUT_REPLAY=missing.txt"}, "[quillon:runtime] could not open input trace missing.txt\n"},
      {{"QUILLON_INPUT_REPLAY=bad.txt"}, "[quillon:runtime] invalid input trace line: 3,0x400\n"},
      {{"QUILLON_INPUT_REPLAY=empty.txt"}, "[quillon:runtime] input trace has no events: empty.txt\n"},
      {{"QUILLON_INPUT_RECORD=no/such/dir/t.txt"}, "[quillon:runtime] could not create input trace no/such/dir/t.txt\n"},
      {{"QUILLON_ASSIST_SCRIPT=5:save11"}, "[quillon:runtime] invalid Assist script event: 5:save11\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.env, "1");
    EXPECT_EQ(r.exit_code, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The sizes are those of the console's memories: 32 KiB of IWRAM, 256 KiB of EWRAM, 96 KiB of VRAM
// and 1 KiB of I/O registers.
TEST_F(ScriptedRun, MemoryDumpsAndTheirFailures) {
  fs::create_directory(folder_.file("mem"));
  const auto ok = run({"QUILLON_MEM_DUMP_DIR=mem", "QUILLON_IWRAM_DUMP=iw.bin"}, "3");
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_NE(ok.out.find("mem_dump_saved dir=\"mem\"\n"), std::string::npos);
  EXPECT_NE(ok.out.find("iwram_dump_saved path=\"iw.bin\" bytes=32768\n"), std::string::npos);
  const std::vector<uint8_t> io = read_bytes(folder_.file("mem/io.bin"));
  ASSERT_EQ(io.size(), 1024u);
  // DISPCNT is stored low byte first, so 03 04 reads as 0x0403: video mode 3 with background 2
  // shown.
  EXPECT_EQ(io[0], 0x03);  // DISPCNT as the guest set it
  EXPECT_EQ(io[1], 0x04);
  EXPECT_EQ(read_bytes(folder_.file("mem/ewram.bin")).size(), 262144u);
  EXPECT_EQ(read_bytes(folder_.file("mem/vram.bin")).size(), 98304u);
  EXPECT_EQ(read_bytes(folder_.file("iw.bin"))[0], 3);  // three frames counted

  // A folder that does not exist costs one stderr line for each of the five files but leaves the
  // exit code at 0, unlike the start-up refusals above.
  const auto bad = run({"QUILLON_MEM_DUMP_DIR=nowhere"}, "1");
  EXPECT_EQ(bad.exit_code, 0);
  for (const char* n : {"ewram", "vram", "oam", "pal", "io"})
    EXPECT_NE(bad.err.find(std::string("[quillon:runtime] could not write nowhere/") + n + ".bin\n"), std::string::npos);
  EXPECT_NE(bad.out.find("mem_dump_saved dir=\"nowhere\"\n"), std::string::npos);
}

}  // namespace
