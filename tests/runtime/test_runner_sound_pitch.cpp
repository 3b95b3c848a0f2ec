// The release program in a window with the default audio output (the
// resampler and the device's callback) on the FIFO tone program at 65,536
// and at 32,768 samples a second: the device heard keeps the guest's pitch
// and has no gap. SDL's `disk` driver writes into a pipe that the test
// reads at exactly 65,536 frames a second of its own clock, so the device
// runs at its nominal rate (left alone, the driver's whole-millisecond
// sleeps run it 2 % fast). Runs alone (RUN_SERIAL): it measures real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console/sha1.h"
#include "runtime/env.h"
#include "support/fifo_tone.h"
#include "support/guest_run.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/tone_period.h"

namespace {

constexpr int kDeviceRate = 65536;

// A named pipe read at a fixed rate: what a sound card's clock would do.
class PacedPipe {
 public:
  explicit PacedPipe(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) return;
    fcntl(fd_, F_SETPIPE_SZ, 4096);  // one device period
    reader_ = std::thread([this] { read_paced(); });
  }
  ~PacedPipe() { finish(); }
  bool ok() const { return fd_ >= 0; }
  // The samples read, once the writer is gone.
  std::vector<int16_t> finish() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    std::vector<int16_t> samples(bytes_.size() / 2);
    std::memcpy(samples.data(), bytes_.data(), samples.size() * 2);
    return samples;
  }

 private:
  void read_paced() {
    using clock = std::chrono::steady_clock;
    clock::time_point start;
    char buffer[4096];
    while (!stop_) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        if (bytes_.empty()) start = clock::now();
        bytes_.insert(bytes_.end(), buffer, buffer + n);
        std::this_thread::sleep_until(start +
                                      std::chrono::nanoseconds(bytes_.size() * 1000000000ull / 4 / kDeviceRate));
      } else if (n == 0 && !bytes_.empty()) {
        return;  // the device closed
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::vector<char> bytes_;
};

struct Build {
  const char* program;
  int rate;
};
void PrintTo(const Build& build, std::ostream* out) { *out << build.program; }

class RunnerSoundPitch : public ::testing::TestWithParam<Build> {};

struct Heard {
  test_support::ProgramRun run;
  std::vector<int16_t> samples;  // what the device played, interleaved stereo
};

Heard play(const Build& build) {
  TempFolder folder;
  const std::string rom = test_support::rom_path(build.program);
  std::ifstream in(rom, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Paced at the console's rate, the guest's second is the wall's.
  std::filesystem::create_directories(folder.file("ashgrove-recomp"));
  folder.write_text("ashgrove-recomp/enhancements.cfg", "smooth_pacing=0\nsettings_version=2\n");
  std::vector<std::string> env = {"SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=disk",
                                  "SDL_DISKAUDIOFILE=" + folder.file("device"), "SDL_DISKAUDIODELAY=0",
                                  "QUILLON_AUDIO_PROBE=1",
                                  // The settings' data folder, which the launcher finds here.
                                  "XDG_DATA_HOME=" + folder.path()};
  for (const char* keep : {"DISPLAY", "XAUTHORITY"})
    if (const char* v = env_text(keep)) env.push_back(std::string(keep) + "=" + v);
  PacedPipe device(folder.file("device"));
  Heard heard;
  if (!device.ok()) {
    heard.run.err = "no pipe for the device";
    return heard;
  }
  heard.run = test_support::run_program(
      {ASHGROVE_PROGRAM, "--rom", rom, "--rom-sha1", sha1_hex(sha1(bytes.data(), bytes.size())), "--no-bios",
       "--window", "--frames", "1080"},
      env, folder.path());
  heard.samples = device.finish();
  return heard;
}

// What real time decides: no audio lost, no gap, the guest's pitch. Empty
// when all hold, else what failed.
std::string timing_faults(const Build& build, const Heard& heard, const std::string& last_line) {
  std::string faults;
  auto fault = [&](const std::string& text) { faults += text + "\n"; };
  if (last_line.find(" overflow_drops=0 ") == std::string::npos) fault("overflow drops");

  // Left is FIFO A: 192 x (20..100), so never below 3,840 while it sounds.
  const std::vector<int16_t>& s = heard.samples;
  const size_t frames = s.size() / 2;
  size_t first = 0, last = 0;
  for (size_t f = 0; f < frames; ++f)
    if (s[2 * f] != 0) {
      if (first == 0) first = f;
      last = f;
    }
  if (last <= first + 16u * kDeviceRate) {
    fault("less than sixteen seconds of tone");
    return faults;
  }
  size_t quiet = 0, longest = 0;
  for (size_t f = first + kDeviceRate / 4; f < last; ++f) {
    quiet = s[2 * f] < 1920 ? quiet + 1 : 0;
    longest = std::max(longest, quiet);
  }
  if (longest > static_cast<size_t>(kDeviceRate * 5 / 1000)) fault("a gap of " + std::to_string(longest) + " frames");

  // The guest's period, 64 of its samples, in device frames; every second
  // of the file within the rate control's 0.5 % (and the measurement's
  // 0.02 %), the last two, after the fill settled, within 0.3 %.
  const double period = 64.0 * kDeviceRate / build.rate;
  for (size_t a = first; a + kDeviceRate <= last; a += kDeviceRate) {
    const double p = test_support::median_period(s, 2, 0, a, a + kDeviceRate);
    if (!(std::fabs(period / p - 1.0) <= 0.0052))
      fault("second " + std::to_string((a - first) / kDeviceRate) + ": pitch ratio " + std::to_string(period / p));
  }
  for (int channel : {0, 1}) {
    const double settled = test_support::median_period(s, 2, channel, last - 2 * kDeviceRate, last);
    if (!(std::fabs(period / settled - 1.0) <= 0.003))
      fault("settled pitch ratio " + std::to_string(period / settled) + " on channel " + std::to_string(channel));
  }
  return faults;
}

// 1080 frames are 18 seconds: the start surplus is trimmed in the first ones,
// while the rate control, at its 0.5 % limit, brings the fill down to target
// over the next eight or so; then it lets go. A host stall (the machine is
// shared) upsets that for seconds, so a run whose timing failed is played
// again, up to three times; the probe lines and the tone's level must hold
// on every run.
TEST_P(RunnerSoundPitch, TheGuestsToneAtTheGuestsPitchWithoutGaps) {
  const std::regex probe(
      "\\[gba-audio-probe\\] pushes=[0-9]+ audio=[0-9]+\\.[0-9]s bridge_underrun=[0-9]+\\([0-9]+\\.[0-9]{2}/s\\) "
      "stretch=[0-9]+ms\\(ev=[0-9]+\\) overflow_drops=[0-9]+ fill_ms=[0-9]+\\.[0-9] corr=[-+][0-9]+\\.[0-9]{3}% "
      "gt_compile=[0-9]+\\.[0-9]ms\\(\\+[0-9]+\\.[0-9]ms\\) speed=[0-9]+\\.[0-9]{4} paced_extra_frames=[0-9]+ "
      "unpaced=[0-9]+ resyncs=[0-9]+ max_late=[0-9]+\\.[0-9]ms trims=[0-9]+ trimmed=[0-9]+ms");
  std::string faults;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const Heard heard = play(GetParam());
    ASSERT_EQ(heard.run.exit_code, 0) << heard.run.err;

    // Every probe line has the resampler's form; one every 120 pushes (two
    // a frame at 65,536 Hz, the output hook's and the present's; one at
    // 32,768 Hz, where a frame's sound is less than the hook's 1024).
    const std::string& err = heard.run.err;
    int lines = 0;
    std::string last_line;
    for (size_t at = err.find("[gba-audio-probe]"); at != std::string::npos; at = err.find("[gba-audio-probe]", at + 1)) {
      last_line = err.substr(at, err.find('\n', at) - at);
      EXPECT_TRUE(std::regex_match(last_line, probe)) << last_line;
      ++lines;
    }
    EXPECT_GE(lines, GetParam().rate == 65536 ? 15 : 8) << err;
    int peak = 0;
    for (size_t i = 0; i < heard.samples.size(); i += 2) peak = std::max<int>(peak, heard.samples[i]);
    EXPECT_NEAR(peak, 19200, 200) << "the tone's top, neither clipped nor lost";

    faults = timing_faults(GetParam(), heard, last_line);
    if (faults.empty()) return;
    std::fprintf(stderr, "run %d:\n%s%s\n", attempt, faults.c_str(), last_line.c_str());
  }
  ADD_FAILURE() << "three runs, the last: " << faults;
}

INSTANTIATE_TEST_SUITE_P(Rates, RunnerSoundPitch,
                         ::testing::Values(Build{"fifo_tone", 65536}, Build{"fifo_tone_32k", 32768}),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::to_string(info.param.rate); });

}  // namespace
