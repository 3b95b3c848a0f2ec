// Save states of the real console, interpreted and as generated code: a
// guest program whose every frame depends on the CPU, memories, timers, DMA
// and interrupts is saved through the debug server, run on, loaded and run
// again, and must show the same frames; the file then starts a headless run
// with "--load-state", which goes on to the same frames too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/debug_client.h"
#include "support/program_run.h"
#include "support/snapshot_fixture.h"
#include "support/temp_folder.h"

namespace {

using test_support::file_sha1_hex;

namespace fs = std::filesystem;
using test_support::DebugClient;
using test_support::DebugProgram;
using test_support::number_value;
using test_support::string_value;

const std::string kRelease = std::string(ASHGROVE_BINARY_DIR) + "/src/programs/AshgroveRecomp";
const std::string kGenerated = std::string(ASHGROVE_BINARY_DIR) + "/found_runners/found_runner_state_resume";
const std::string kRom = std::string(ASHGROVE_ROM_DIR) + "/state_resume.gba";
const std::string kOtherRom = std::string(ASHGROVE_ROM_DIR) + "/debug_keys.gba";

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string dump_name(const std::string& dir, uint64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/f_%06llu.png", static_cast<unsigned long long>(frame));
  return dir + name;
}

// The frame dumps after `first`, `count` of them.
std::vector<std::vector<uint8_t>> dumps_after(const std::string& dir, uint64_t first, int count) {
  std::vector<std::vector<uint8_t>> out;
  for (int i = 1; i <= count; ++i) out.push_back(read_bytes(dump_name(dir, first + i)));
  return out;
}

std::string ok_frames(int n) { return "{\"ok\":true,\"frames\":" + std::to_string(n) + ",\"frame\":"; }

// The cartridge clock's section holds the wall-clock time of the save, so
// two saves of one state seconds apart differ there unless it is pinned.
const char* const kPinnedClock = "RECOMP_RTC_EPOCH=1000000000";

class SnapshotProgram : public ::testing::TestWithParam<bool> {};

TEST_P(SnapshotProgram, LoadedStateGoesOnToTheSameFrames) {
  const bool generated = GetParam();
  const std::string runner = generated ? kGenerated : kRelease;
  ASSERT_TRUE(fs::exists(runner)) << runner;
  TempFolder folder;
  const std::string dumps = folder.file("run1");
  fs::create_directory(dumps);
  const int port = test_support::free_port();
  const std::string sha = file_sha1_hex(kRom);
  DebugProgram program({runner, "--rom", kRom, "--rom-sha1", sha, "--no-bios", "--no-window", "--tcp",
                        std::to_string(port)},
                       {"QUILLON_FRAMEDUMP_DIR=" + dumps, "QUILLON_FRAMEDUMP_COUNT=100000", kPinnedClock}, folder.path(),
                       port);
  ASSERT_FALSE(program.token().empty()) << read_bytes(folder.file("err.txt")).size();
  DebugClient c(port);
  ASSERT_TRUE(program.login(c));

  ASSERT_EQ(c.ask(R"({"cmd":"run_frames","n":10})").rfind(ok_frames(10), 0), 0u);
  // The save waits for a boundary outside the VBlank handler.
  std::string r;
  int refused = 0;
  for (; refused < 100000; ++refused) {
    r = c.ask(R"({"cmd":"savestate_save","path":"s1"})");
    if (r == R"({"ok":true,"saved":"s1"})") break;
    const std::string registers = c.ask(R"({"cmd":"registers"})");
    ASSERT_NE(number_value(registers, "cpsr") & 0x1F, 0x1Fu) << r;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "guest is inside an exception handler (cpsr=0x%08X irq_depth=1); the snapshot would not reload -- "
                  "retry at a later boundary",
                  static_cast<unsigned>(number_value(registers, "cpsr")));
    ASSERT_EQ(string_value(r, "error"), expected);
    ASSERT_EQ(c.ask(R"({"cmd":"step_inst"})").rfind(R"({"ok":true)", 0), 0u);
  }
  ASSERT_EQ(r, R"({"ok":true,"saved":"s1"})");
  const std::string s1 = folder.file("debug/s1");
  const std::vector<uint8_t> image = read_bytes(s1);
  ASSERT_GT(image.size(), 52u);
  const uint64_t saved_frame = number_value(c.ask(R"({"cmd":"frame"})"), "frame");
  const uint64_t clock_at_save = number_value(c.ask(R"({"cmd":"state_hash"})"), "cycles");

  // 60 frames on without a load: what the machine shows after the save.
  ASSERT_EQ(c.ask(R"({"cmd":"run_frames","n":50})").rfind(ok_frames(50), 0), 0u);
  ASSERT_EQ(c.ask(R"({"cmd":"run_frames","n":10})").rfind(ok_frames(10), 0), 0u);
  const std::string hash_on = c.ask(R"({"cmd":"state_hash"})");
  const std::string picture_on = string_value(c.ask(R"({"cmd":"screenshot"})"), "data");
  const std::vector<std::vector<uint8_t>> frames_on = dumps_after(dumps, saved_frame, 60);
  for (const auto& f : frames_on) ASSERT_FALSE(f.empty());
  ASSERT_NE(frames_on.front(), frames_on.back());

  // Loading and saving again gives the first image byte for byte.
  r = c.ask(R"({"cmd":"savestate_load","path":"s1"})");
  ASSERT_EQ(r.rfind(R"({"ok":true,"pc":)", 0), 0u) << r;
  EXPECT_EQ(number_value(r, "frame"), saved_frame);
  ASSERT_EQ(c.ask(R"({"cmd":"savestate_save","path":"s2"})"), R"({"ok":true,"saved":"s2"})");
  EXPECT_TRUE(read_bytes(folder.file("debug/s2")) == image);

  // From the load, the same 60 frames, the same memories and picture; the
  // clock started again at the load.
  ASSERT_EQ(c.ask(R"({"cmd":"run_frames","n":60})").rfind(ok_frames(60), 0), 0u);
  const std::string hash_loaded = c.ask(R"({"cmd":"state_hash"})");
  for (const char* part : {"iwram", "ewram", "vram", "pal", "oam"})
    EXPECT_EQ(string_value(hash_loaded, part), string_value(hash_on, part)) << part;
  EXPECT_EQ(number_value(hash_loaded, "cycles"), number_value(hash_on, "cycles") - clock_at_save);
  EXPECT_EQ(string_value(c.ask(R"({"cmd":"screenshot"})"), "data"), picture_on);
  EXPECT_TRUE(dumps_after(dumps, saved_frame, 60) == frames_on);

  // And again: loads of one state agree with each other in everything.
  ASSERT_EQ(c.ask(R"({"cmd":"savestate_load","path":"s1"})").rfind(R"({"ok":true,"pc":)", 0), 0u);
  ASSERT_EQ(c.ask(R"({"cmd":"run_frames","n":60})").rfind(ok_frames(60), 0), 0u);
  EXPECT_EQ(c.ask(R"({"cmd":"state_hash"})"), hash_loaded);
  EXPECT_EQ(string_value(c.ask(R"({"cmd":"screenshot"})"), "data"), picture_on);
  EXPECT_EQ(c.ask(R"({"cmd":"quit"})"), R"({"ok":true,"bye":true})");
  EXPECT_EQ(program.wait_exit(), 0);

  // The state file starts a headless run that shows those frames again.
  const std::string dumps2 = folder.file("run2");
  fs::create_directory(dumps2);
  const std::string final_png = folder.file("final.png");
  const test_support::ProgramRun run = test_support::run_program(
      {runner, "--rom", kRom, "--rom-sha1", sha, "--no-bios", "--load-state", s1, "--no-window", "--frames", "60",
       "--dump-png", final_png},
      {"QUILLON_FRAMEDUMP_DIR=" + dumps2, kPinnedClock}, folder.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("savestate_loaded path=\"" + s1 + "\" pc=0x"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" frame=" + std::to_string(saved_frame) + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("bios_boot"), std::string::npos) << run.out;
  EXPECT_TRUE(dumps_after(dumps2, saved_frame, 60) == frames_on);
  EXPECT_FALSE(fs::exists(dump_name(dumps2, saved_frame + 61)));
  const std::string raw = folder.write("picture.rgb", test_support::unhex(picture_on));
  const test_support::ProgramRun check = test_support::run_program(
      {"/usr/bin/python3", std::string(ASHGROVE_SOURCE_DIR) + "/tests/support/png_check.py", final_png, raw, "240",
       "160"},
      {}, folder.path());
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

INSTANTIATE_TEST_SUITE_P(Runners, SnapshotProgram, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Generated" : "Interpreted"; });

// States that cannot be loaded end the start-up with one line and status 1.
TEST(SnapshotProgramStart, RefusedStates) {
  TempFolder folder;
  test_support::SnapshotMachine m;
  m.sha1 = file_sha1_hex(kRom);
  m.fill(0);
  std::vector<uint8_t> image;
  ASSERT_TRUE(snapshot_save(&image, m.context(), nullptr));
  const std::string good = folder.write("good.state", image);
  const std::string cut = folder.write("cut.state", std::vector<uint8_t>(image.begin(), image.end() - 1));
  const std::string absent = folder.file("absent.state");
  struct Case {
    std::string rom;
    std::string state;
    std::string message;
  };
  const std::vector<Case> cases = {
      {kRom, cut, "snapshot: section overruns file"},
      {kOtherRom, good, "snapshot: ROM SHA-1 mismatch (state was saved against a different ROM)"},
      {kRom, absent, "snapshot: cannot open for read: " + absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const test_support::ProgramRun r = test_support::run_program(
        {kRelease, "--rom", c.rom, "--rom-sha1", file_sha1_hex(c.rom), "--no-bios", "--load-state", c.state,
         "--no-window", "--frames", "1"},
        {}, folder.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("[quillon:runtime] --load-state \"" + c.state + "\" failed: " + c.message + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("savestate_loaded"), std::string::npos);
    EXPECT_EQ(r.out.find("final_pc="), std::string::npos);
  }
}

}  // namespace
