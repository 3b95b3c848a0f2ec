// Self-heal end to end: a program whose generated table holds only its main
// loop runs headless; the workers it misses are compiled by g++ in the
// background and installed at frame starts; a second run finds them in the
// cache without compiling; both end as the interpreter ends, and as the
// program was written to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "console/sha1.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/self_heal_fixture.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened gives an empty vector and no error, so a caller that indexes the
// result checks its size first.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// What heal_game.s computes over its 8192 frames.
uint32_t expected_checksum() {
  // The eight words sum to 0x80000035, which is 53 plus the top bit. All arithmetic here is
  // uint32_t, so the checksum wraps modulo 2^32.
  const uint32_t data[] = {1, 2, 3, 5, 8, 13, 21, 0x80000000u};
  uint32_t c = 0;
  for (uint32_t f = 0; f < 8192; ++f) {
    uint32_t sum = 0;
    for (uint32_t w : data) sum += w;
    c += sum;
    const uint32_t m = (f * 3u) ^ (f << 3);
    // Frame 0 by hand: c is 0x80000035 after the sum, m is 0, so c is XORed with 2 to 0x80000037,
    // and the next line adds 7 for 0x8000003E. With f below 8192, m stays under 0x10000, so the
    // term added here is 2 in each frame.
    c ^= m + ((m & 0x80000000u) ? 1u : 2u);
    c += 7u + 16u * f;
  }
  return c;
}

// The first "name=digits" in the output wins. An absent field returns all ones, so a check that a
// counter is 0 fails when the counter was not printed.
uint64_t field(const std::string& out, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(name + "=([0-9]+)"))) return ~0ull;
  return std::stoull(m[1]);
}

class SelfHealGame : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the ROM is not read
    // either.
    if (!test_support::tool_available("g++")) GTEST_SKIP() << "g++ not installed";
    rom_ = test_support::rom_path("heal_game");
    const std::vector<uint8_t> bytes = read_bytes(rom_);
    sha1_ = sha1_hex(sha1(bytes.data(), bytes.size()));
  }
  // The environment is taken by value, so the caller's list is unchanged. The runs of one test
  // share one cache folder but write separate saves. 8250 frames leave 58 to spare after the 8192
  // that the program sums.
  test_support::ProgramRun run(const std::string& save, std::vector<std::string> env) {
    env.push_back("QUILLON_HEAL_CACHE=" + folder_.file("cache"));
    return test_support::run_program({HEAL_GAME_PROGRAM, "--rom", rom_, "--rom-sha1", sha1_, "--no-bios",
                                      "--no-window", "--frames", "8250", "--save", folder_.file(save)},
                                     env, folder_.path());
  }
  // The expected folder is spelled out by hand: a cache layout or tag that changes in the runtime
  // must change here too.
  std::string cache_folder() const { return folder_.file("cache") + "/" + sha1_ + "/gcc/linux-x64/abi4-ram3"; }

  TempFolder folder_;
  std::string rom_, sha1_;
};

TEST_F(SelfHealGame, MissesAreHealedInTheBackgroundAndFoundAgainInTheCache) {
  const auto first = run("first.sav", {"QUILLON_HEAL_BACKEND=gcc", "QUILLON_SELFHEAL_VERBOSE=1"});
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_THAT(first.out, HasSubstr("self_heal_recompile=ENABLED backend=gcc cache=\"" + cache_folder() +
                                   "\" warm_loaded=0\n"));
  EXPECT_THAT(first.err, HasSubstr("-> native via gcc"));
  EXPECT_THAT(first.err, Not(HasSubstr("FAILED")));
  // This count is kept because the second run must load exactly as many functions from the cache.
  const uint64_t healed = field(first.out, "healed_native");
  EXPECT_GE(healed, 3u) << first.out;
  EXPECT_GT(field(first.out, "native_calls"), 40u) << "healed code ran in the later frames";
  EXPECT_EQ(field(first.out, "failed"), 0u);

  // /bin/false exits with failure whatever its arguments, so a function that runs natively here
  // can only have come from the cache filled by the first run.
  const auto second = run("second.sav", {"QUILLON_HEAL_BACKEND=gcc", "QUILLON_HEAL_CXX=/bin/false"});
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_THAT(second.out, HasSubstr("warm_loaded=" + std::to_string(healed) + "\n"));
  EXPECT_THAT(second.err, Not(HasSubstr("FAILED"))) << "nothing was compiled";
  EXPECT_EQ(field(second.out, "healed_native"), healed);
  EXPECT_EQ(field(second.out, "inflight"), 0u);

  // The reference: self-heal off, so every missed function is interpreted.
  const auto interpreted = run("interp.sav", {"QUILLON_SELFHEAL_RECOMPILE=off"});
  ASSERT_EQ(interpreted.exit_code, 0) << interpreted.out << interpreted.err;
  // run() still passes the cache folder, filled by now, so the off switch has to win over
  // available cached code.
  EXPECT_THAT(interpreted.out, HasSubstr("self_heal_recompile=DISABLED"));

  const std::vector<uint8_t> a = read_bytes(folder_.file("first.sav")), b = read_bytes(folder_.file("second.sav")),
                             c = read_bytes(folder_.file("interp.sav"));
  // The bytes indexed below need this size, and an unreadable save would arrive here as an empty
  // vector.
  ASSERT_GE(a.size(), 8u);
  // The save starts with the checksum in little-endian order. The top byte is cast before its
  // shift because a uint8_t promotes to signed int, where a byte of 0x80 or more would reach the
  // sign bit.
  const uint32_t checksum = a[0] | a[1] << 8 | a[2] << 16 | static_cast<uint32_t>(a[3]) << 24;
  EXPECT_EQ(checksum, expected_checksum());
  EXPECT_EQ(a[4] | a[5] << 8, 8192);
  EXPECT_EQ(a, c) << "the healed run ends as the interpreter's";
  EXPECT_EQ(b, c) << "the warm-loaded run ends as the interpreter's";
}

}  // namespace
