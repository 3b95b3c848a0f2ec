// The release program in a window, under the test's own X server, with
// SDL's `disk` audio driver, on the FIFO tone program at 65,536 and at
// 32,768 samples a second (tests/roms/fifo_tone.s, fifo_tone_32k.s): the
// direct queue writes exactly the frames the sound unit made, the tone the
// program plays; an unseen run opens no device.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "console/sha1.h"
#include "runtime/env.h"
#include "support/fifo_tone.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Build {
  const char* program;
  int rate;
};
void PrintTo(const Build& build, std::ostream* out) { *out << build.program; }

class RunnerSound : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    rom_ = test_support::rom_path(GetParam().program);
    std::ifstream in(rom_, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    digest_ = sha1_hex(sha1(bytes.data(), bytes.size()));
  }
  std::vector<std::string> args(const std::string& limit, const std::string& count) const {
    return {ASHGROVE_PROGRAM, "--rom", rom_, "--rom-sha1", digest_, "--no-bios", "--window", limit, count};
  }
  std::vector<std::string> env(std::vector<std::string> extra) const {
    for (const char* keep : {"DISPLAY", "XAUTHORITY"})
      if (const char* v = env_text(keep)) extra.push_back(std::string(keep) + "=" + v);
    extra.push_back("SDL_RENDER_DRIVER=software");
    extra.push_back("SDL_AUDIODRIVER=disk");
    extra.push_back("SDL_DISKAUDIOFILE=" + folder_.file("disk.raw"));
    return extra;
  }

  TempFolder folder_;
  std::string rom_, digest_;
};

TEST_P(RunnerSound, TheDirectQueuePlaysExactlyTheFramesTheSoundUnitMade) {
  const int rate = GetParam().rate;
  const test_support::ProgramRun run = test_support::run_program(
      args("--frames", "180"), env({"QUILLON_AUDIO_DIRECT=1", "QUILLON_AUDIO_RAW=" + folder_.file("unit.raw")}), folder_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;

  // The device opens at 65,536 Hz; a program at another rate has it opened
  // again at its own with its first frames.
  std::string::const_iterator from = run.err.begin();
  std::vector<std::string> rates;
  for (std::smatch m; std::regex_search(from, run.err.end(), m,
                                        std::regex("host_window: audio=direct-queue driver=disk device=\\(default\\) "
                                                   "format=([0-9]+)Hz stereo S16 quantum=1024\n"));
       from = m.suffix().first)
    rates.push_back(m[1]);
  const std::vector<std::string> want =
      rate == 65536 ? std::vector<std::string>{"65536"} : std::vector<std::string>{"65536", std::to_string(rate)};
  EXPECT_EQ(rates, want) << run.err;

  const std::vector<int16_t> played = test_support::sounding_frames(test_support::read_samples(folder_.file("disk.raw")));
  const std::vector<int16_t> made = test_support::sounding_frames(test_support::read_samples(folder_.file("unit.raw")));
  const size_t played_frames = played.size() / 2, made_frames = made.size() / 2;
  // 180 frames are three seconds of tone; what is still queued at the close
  // is never played: a quarter of a second at most.
  ASSERT_GT(played_frames, static_cast<size_t>(2.5 * rate));
  EXPECT_LE(made_frames - played_frames, 16384u);
  ASSERT_LE(played_frames, made_frames);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), made.begin())) << "the file is the unit's stream";
  for (size_t k = 0; k < played_frames; ++k) {
    ASSERT_EQ(played[2 * k], test_support::fifo_tone_left(k)) << "frame " << k;
    ASSERT_EQ(played[2 * k + 1], test_support::fifo_tone_right(k)) << "frame " << k;
  }
}

// Nothing is presented in an unseen run, so the run is limited by steps:
// the set-up, then about 100 frames of the tone.
TEST_P(RunnerSound, AnUnseenRunOpensNoDevice) {
  const test_support::ProgramRun run =
      test_support::run_program(args("--steps", "29000"), env({"QUILLON_UNSEEN=1"}), folder_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("[quillon:runtime] unseen: "), std::string::npos) << run.err;
  std::smatch frames;
  ASSERT_TRUE(std::regex_search(run.out, frames, std::regex(" ppu_frames=([0-9]+) "))) << run.out;
  EXPECT_GT(std::stoi(frames[1]), 30) << "the tone played";
  EXPECT_FALSE(fs::exists(folder_.file("disk.raw")));
  EXPECT_EQ(run.err.find("disk i/o audio"), std::string::npos) << run.err;
}

// SDL starts its audio thread with a 64 KiB stack, and every thread's
// static thread_local block comes out of its stack: a program whose block
// grows past that never opens its sound device. Three quarters of it is
// the budget, the rest is the thread's own stack.
TEST(RunnerSoundThread, TheProgramsThreadLocalBlockLeavesTheAudioThreadItsStack) {
  std::ifstream in(ASHGROVE_PROGRAM, std::ios::binary);
  ASSERT_TRUE(in) << ASHGROVE_PROGRAM;
  Elf64_Ehdr header{};
  in.read(reinterpret_cast<char*>(&header), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(header.e_phentsize, sizeof(Elf64_Phdr));
  uint64_t tls = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<uint64_t>(i) * sizeof segment));
    in.read(reinterpret_cast<char*>(&segment), sizeof segment);
    ASSERT_TRUE(in);
    if (segment.p_type == PT_TLS) tls = segment.p_memsz;
  }
  EXPECT_LE(tls, 48u * 1024u) << "thread_local bytes; keep large per-thread buffers on the heap";
}

INSTANTIATE_TEST_SUITE_P(Rates, RunnerSound,
                         ::testing::Values(Build{"fifo_tone", 65536}, Build{"fifo_tone_32k", 32768}),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::to_string(info.param.rate); });

}  // namespace
