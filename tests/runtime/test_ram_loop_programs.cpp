// Games whose main loop runs from RAM: ram_loop_iwram and ram_loop_vram copy
// the loop of part_ram_loop.s into IWRAM or VRAM and jump there with BX,
// with no return address. Their generated builds run 3,000 frames headless
// with self-heal off and on and must end as the interpreted runs: the same
// IWRAM, the same frame dumps, and what the loop was written to leave.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/found_runner.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using test_support::RunnerEnd;

namespace {

constexpr int kFrames = 3000;
// Frame dumps are full-size pictures: the last hundred frames of each run
// are compared, the whole run through its end state.
constexpr int kFirstDumpedFrame = 2900;

struct LoopRun {
  RunnerEnd end;
  std::map<std::string, std::vector<uint8_t>> frames;  // dump file name -> PNG bytes
};

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

LoopRun run_loop(const std::string& program, bool interpret, const std::string& tag, const TempFolder& folder,
                 std::vector<std::string> env) {
  const std::string dumps = folder.file(program + "_" + tag + "_frames");
  fs::create_directories(dumps);
  env.push_back("QUILLON_FRAMEDUMP_DIR=" + dumps);
  env.push_back("QUILLON_FRAMEDUMP_START=" + std::to_string(kFirstDumpedFrame));
  env.push_back("QUILLON_FRAMEDUMP_COUNT=" + std::to_string(kFrames + 1 - kFirstDumpedFrame));
  LoopRun run;
  run.end = test_support::run_found_runner(program, interpret, kFrames, folder, {}, env);
  for (const auto& entry : fs::directory_iterator(dumps))
    run.frames[entry.path().filename().string()] = read_bytes(entry.path().string());
  return run;
}

// The loop's checksum after frame n: c(n) = 5 c(n-1) + n, c(0) = 0.
uint32_t checksum_after(uint32_t frames) {
  uint32_t c = 0;
  for (uint32_t n = 1; n <= frames; ++n) c = c * 5u + n;
  return c;
}

// The picture after `frames` frames: frame n painted row (n - 1) mod 160 in
// the colour of its checksum's low 15 bits (5-bit channels widened as
// (c << 3) | (c >> 2)).
std::vector<uint8_t> picture_after(uint32_t frames) {
  std::vector<uint8_t> rgb(240 * 160 * 3, 0);
  uint32_t c = 0;
  for (uint32_t n = 1; n <= frames; ++n) {
    c = c * 5u + n;
    const uint32_t colour = c & 0x7FFFu;
    const uint32_t row = (n - 1) % 160;
    const uint8_t channel[3] = {static_cast<uint8_t>(colour & 31), static_cast<uint8_t>((colour >> 5) & 31),
                                static_cast<uint8_t>((colour >> 10) & 31)};
    for (uint32_t x = 0; x < 240; ++x)
      for (int k = 0; k < 3; ++k)
        rgb[(row * 240 + x) * 3 + k] = static_cast<uint8_t>((channel[k] << 3) | (channel[k] >> 2));
  }
  return rgb;
}

struct Case {
  const char* program;
  uint32_t loop_pc;  // where the ROM code jumps to
  bool healable;     // self-heal compiles RAM code in IWRAM and EWRAM only
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.program; }

class RamLoop : public ::testing::TestWithParam<Case> {};

TEST_P(RamLoop, GeneratedBuildsEndAsTheInterpreterWithSelfHealOffAndOn) {
  const Case& c = GetParam();
  TempFolder folder;
  const LoopRun interpreted = run_loop(c.program, true, "interp", folder, {});
  const LoopRun off = run_loop(c.program, false, "heal_off", folder, {"QUILLON_SELFHEAL_RECOMPILE=0"});
  const LoopRun on = run_loop(c.program, false, "heal_on", folder, {"QUILLON_RAM_OVERLAY_HEAL=1"});

  // What the loop leaves: its frame count, the checksum of that many frames
  // and the picture of that many frames.
  ASSERT_EQ(interpreted.end.exit_code, 0) << interpreted.end.err;
  const uint32_t frames = test_support::dumped_word(interpreted.end.iwram, 0);
  EXPECT_GE(frames, static_cast<uint32_t>(kFrames - 2));
  EXPECT_LE(frames, static_cast<uint32_t>(kFrames));
  EXPECT_EQ(test_support::dumped_word(interpreted.end.iwram, 4), checksum_after(frames));
  EXPECT_EQ(test_support::png_mismatch(folder, interpreted.end.picture, picture_after(frames)), "");
  EXPECT_EQ(interpreted.frames.size(), static_cast<size_t>(kFrames + 1 - kFirstDumpedFrame));

  for (const LoopRun* run : {&off, &on}) {
    SCOPED_TRACE(run == &off ? "self-heal off" : "self-heal on");
    ASSERT_EQ(run->end.exit_code, 0) << run->end.err;
    EXPECT_EQ(run->end.err.find("exceeded 200000000 instructions"), std::string::npos) << run->end.err;
    EXPECT_EQ(run->end.final_pc, interpreted.end.final_pc);
    EXPECT_TRUE(run->end.iwram == interpreted.end.iwram);
    ASSERT_EQ(run->frames.size(), interpreted.frames.size());
    for (const auto& [name, png] : interpreted.frames) {
      const auto it = run->frames.find(name);
      ASSERT_NE(it, run->frames.end()) << name;
      ASSERT_TRUE(it->second == png) << name;
    }
  }

  char loop_line[80];
  std::snprintf(loop_line, sizeof loop_line, "    bridged 0x%08X (arm) x1", c.loop_pc);
  // Self-heal off: the loop is bridged once, for the whole run.
  EXPECT_NE(off.end.out.find(std::string(loop_line) + "\n"), std::string::npos) << off.end.out;
  EXPECT_EQ(off.end.out.find("interpreted_insns=0 "), std::string::npos) << off.end.out;
  if (c.healable) {
    // Self-heal on: the loop is compiled at its first dispatch and the
    // bridge never runs.
    EXPECT_NE(on.end.out.find(std::string(loop_line) + " [HEALED->native]"), std::string::npos) << on.end.out;
    EXPECT_NE(on.end.out.find("interpreted_insns=0 "), std::string::npos) << on.end.out;
    EXPECT_EQ(on.end.out.find("native_calls=0 "), std::string::npos) << on.end.out;
  } else {
    // VRAM code is never compiled: it stays on the bridge, which goes back
    // to the runner when asked instead of running into its budget.
    EXPECT_NE(on.end.out.find(std::string(loop_line) + "\n"), std::string::npos) << on.end.out;
    EXPECT_NE(on.end.out.find("healed_native=0 "), std::string::npos) << on.end.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, RamLoop,
                         ::testing::Values(Case{"ram_loop_iwram", 0x03000100, true},
                                           Case{"ram_loop_vram", 0x06017000, false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.program); });

}  // namespace
