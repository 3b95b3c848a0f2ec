// The window's audio output on SDL's `disk` and `dummy` audio drivers, no
// video: the direct queue (volume, the start gate, the underrun pause, a
// refused queue, a new rate), the callback mode (the resampler's rates, the
// callback reading it, a new rate), both probe lines and the device list,
// and no device for an unseen run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/frame_pacer.h"
#include "host/host_audio.h"
#include "host/host_window.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using env_test::ScopedEnv;

// A sample pattern that reaches both ends of the range and odd negatives;
// never zero at its start.
int16_t pattern(size_t i) { return static_cast<int16_t>(static_cast<int32_t>((i * 7919 + 12345) % 65536) - 32768); }

std::vector<int16_t> frames_of(size_t first_sample, size_t frames) {
  std::vector<int16_t> v(frames * 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = pattern(first_sample + i);
  return v;
}

// One audio device at a time on the driver the test names; the window
// record holds only the audio part.
class HostAudio : public ::testing::Test {
 protected:
  void open(const char* driver) {
    driver_.emplace("SDL_AUDIODRIVER", driver);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    handle.window = &window;
    handle.open = 1;
    host_audio_open(window);
  }
  void TearDown() override {
    host_audio_close(window);
    handle.open = 0;
    handle.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    frame_pacer_set_rate(0);
  }
  void queue(const std::vector<int16_t>& frames, uint32_t rate = 65536) {
    host_audio_queue(handle, frames.data(), static_cast<uint32_t>(frames.size() / 2), rate);
  }
  bool wait_until(const std::function<bool()>& done, int ms = 5000) {
    for (int waited = 0; waited < ms; waited += 5) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  std::optional<ScopedEnv> driver_;
  HostWindow window;
  HostWindowHandle handle;
};

TEST_F(HostAudio, DirectQueueHalvesAtVolumeFiftyAndPlaysOnlyPastTheGate) {
  TempFolder folder;
  const std::string file = folder.file("disk.raw");
  ScopedEnv direct("QUILLON_AUDIO_DIRECT", "1"), out("SDL_DISKAUDIOFILE", file.c_str());
  testing::internal::CaptureStderr();
  open("disk");
  const std::string opened = testing::internal::GetCapturedStderr();
  ASSERT_NE(window.audio_device, 0u) << SDL_GetError();
  // SDL's disk driver announces itself on standard error too.
  const std::string line =
      "host_window: audio=direct-queue driver=disk device=(default) format=65536Hz stereo S16 quantum=1024\n";
  EXPECT_NE(opened.find(line), std::string::npos) << opened;
  EXPECT_EQ(opened.find("host_window:"), opened.rfind("host_window:")) << opened;
  window.volume = 50;

  // 8191 frames are 32,764 bytes: not yet past the gate; one more is.
  size_t sent = 0;
  for (size_t n : {2048u, 2048u, 2048u, 2047u}) {
    queue(frames_of(sent * 2, n));
    sent += n;
  }
  EXPECT_EQ(SDL_GetQueuedAudioSize(window.audio_device), 32764u);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(window.audio_device), SDL_AUDIO_PAUSED);
  EXPECT_EQ(window.direct_playing, 0);
  queue(frames_of(sent * 2, 1));
  ++sent;
  EXPECT_EQ(SDL_GetAudioDeviceStatus(window.audio_device), SDL_AUDIO_PLAYING);
  EXPECT_EQ(window.direct_playing, 1);

  // Played out: the next block finds the queue empty, counts an underrun
  // and waits behind the gate again.
  ASSERT_TRUE(wait_until([&] { return SDL_GetQueuedAudioSize(window.audio_device) == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the device's last period reaches the file
  queue(frames_of(0, 100));
  EXPECT_EQ(window.direct_stats.underruns, 1u);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(window.audio_device), SDL_AUDIO_PAUSED);
  EXPECT_EQ(window.direct_stats.pushes, 6u);
  EXPECT_EQ(window.direct_stats.frames, 8292u);
  host_audio_close(window);

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> played(bytes.size() / 2);
  std::memcpy(played.data(), bytes.data(), played.size() * 2);
  size_t first = 0;
  while (first + 1 < played.size() && played[first] == 0 && played[first + 1] == 0) first += 2;
  ASSERT_GE(played.size(), first + sent * 2) << "the file holds the queued frames";
  for (size_t i = 0; i < sent * 2; ++i)
    ASSERT_EQ(played[first + i], pattern(i) * 50 / 100) << "sample " << i << " of " << pattern(i);
}

TEST_F(HostAudio, DirectQueueFollowsTheSoundUnitsRateAndReportsARefusalOnce) {
  ScopedEnv direct("QUILLON_AUDIO_DIRECT", "1");
  open("dummy");
  ASSERT_NE(window.audio_device, 0u);
  testing::internal::CaptureStderr();
  queue(frames_of(0, 512), 32768);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "host_window: audio=direct-queue driver=dummy device=(default) format=32768Hz stereo S16 quantum=1024\n");
  EXPECT_EQ(window.device_rate, 32768);
  EXPECT_EQ(SDL_GetQueuedAudioSize(window.audio_device), 2048u) << "the block went to the new device";

  const uint32_t device = window.audio_device;
  window.audio_device = device + 1000;  // a device SDL does not know
  testing::internal::CaptureStderr();
  queue(frames_of(0, 512), 32768);
  queue(frames_of(0, 512), 32768);
  const std::string err = testing::internal::GetCapturedStderr();
  window.audio_device = device;
  EXPECT_TRUE(std::regex_match(err, std::regex("host_window: SDL_QueueAudio failed: .+\n"))) << err;
  EXPECT_EQ(window.direct_stats.pushes, 1u) << "a refused block is not counted";
}

TEST_F(HostAudio, DirectProbeListsTheDevicesAndReportsEveryHundredTwentyPushes) {
  ScopedEnv direct("QUILLON_AUDIO_DIRECT", "1"), probe("QUILLON_AUDIO_PROBE", "1");
  testing::internal::CaptureStderr();
  open("dummy");
  const std::vector<int16_t> block = frames_of(0, 1000);
  for (int i = 0; i < 120; ++i) queue(block);
  const std::string err = testing::internal::GetCapturedStderr();
  std::string devices;
  for (int i = 0; i < SDL_GetNumAudioDevices(0); ++i)
    devices += "host_window: audio_device[" + std::to_string(i) + "]=" + SDL_GetAudioDeviceName(i, 0) + "\n";
  EXPECT_NE(err.find("quantum=1024\n" + devices), std::string::npos) << err;

  size_t nonzero = 0;
  double squares = 0;
  int peak = 0;
  for (int16_t v : block) {
    nonzero += v != 0;
    squares += static_cast<double>(v) * v;
    peak = std::max(peak, std::abs(static_cast<int>(v)));
  }
  char tail[128];
  std::snprintf(tail, sizeof tail, " block_nonzero=%zu/240000 rms=%.1f peak=%d\n", nonzero * 120,
                std::sqrt(squares / block.size()), peak);
  EXPECT_TRUE(std::regex_search(err, std::regex("\\[gba-audio-probe\\] direct pushes=120 audio=1\\.8s "
                                                "queue=[0-9.]+ms min=[0-9.]+ms max=[0-9.]+ms underrun=[0-9]+ ")))
      << err;
  EXPECT_NE(err.find(tail), std::string::npos) << tail << err;
  EXPECT_EQ(err.find("[gba-audio-probe]"), err.rfind("[gba-audio-probe]")) << "one line per 120 pushes";
}

TEST_F(HostAudio, CallbackModeResamplesAtTheDevicesRateFromThePacedInputRate) {
  open("dummy");
  ASSERT_NE(window.audio_device, 0u);
  ASSERT_EQ(window.audio_callback_mode, 1);
  EXPECT_EQ(window.resampler.config.out_rate, window.device_rate);
  EXPECT_EQ(SDL_GetAudioDeviceStatus(window.audio_device), SDL_AUDIO_PLAYING);

  // The pacer at 60 Hz runs the guest that much faster.
  frame_pacer_set_rate(60);
  window.volume = 50;
  queue(frames_of(0, 1000));
  SDL_LockMutex(window.audio_mutex);
  EXPECT_DOUBLE_EQ(window.resampler.config.in_rate, 65536 * 60 / 59.72750056960583);
  EXPECT_FLOAT_EQ(window.resampler.ring[window.resampler.write_position * 2 - 1], (pattern(1999) * 50 / 100) / 32768.0f);
  SDL_UnlockMutex(window.audio_mutex);
  frame_pacer_set_rate(0);
  window.volume = 100;
  for (int i = 0; i < 40; ++i) queue(frames_of(0, 1024));  // 640 ms
  SDL_LockMutex(window.audio_mutex);
  EXPECT_DOUBLE_EQ(window.resampler.config.in_rate, 65536);
  SDL_UnlockMutex(window.audio_mutex);

  // The device's callback reads the buffer.
  EXPECT_TRUE(wait_until([&] {
    SDL_LockMutex(window.audio_mutex);
    const bool pulled = window.resampler.started && window.resampler.stats.frames_pulled > 0;
    SDL_UnlockMutex(window.audio_mutex);
    return pulled;
  }));

  // A new rate from the sound unit starts over: the buffer is dropped and
  // the start threshold applies again.
  queue(frames_of(0, 300), 32768);
  SDL_LockMutex(window.audio_mutex);
  EXPECT_DOUBLE_EQ(window.resampler.config.in_rate, 32768);
  EXPECT_EQ(window.resampler.write_position, 300u);
  EXPECT_EQ(window.resampler.started, 0);
  EXPECT_DOUBLE_EQ(window.resampler.config.out_rate, window.device_rate);
  SDL_UnlockMutex(window.audio_mutex);
}

TEST_F(HostAudio, CallbackProbeLine) {
  ScopedEnv probe("QUILLON_AUDIO_PROBE", "1");
  open("dummy");
  ASSERT_EQ(window.audio_callback_mode, 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 120; ++i) queue(frames_of(0, 1024));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      err, std::regex("\\[gba-audio-probe\\] pushes=120 audio=1\\.9s bridge_underrun=[0-9]+\\([0-9]+\\.[0-9]{2}/s\\) "
                      "stretch=[0-9]+ms\\(ev=[0-9]+\\) overflow_drops=[0-9]+ fill_ms=[0-9]+\\.[0-9] "
                      "corr=[-+][0-9]+\\.[0-9]{3}% gt_compile=0\\.0ms\\(\\+0\\.0ms\\) speed=[0-9]+\\.[0-9]{4} "
                      "paced_extra_frames=[0-9]+ unpaced=[0-9]+ resyncs=[0-9]+ max_late=[0-9]+\\.[0-9]ms "
                      "trims=[0-9]+ trimmed=[0-9]+ms\n")))
      << err;
}

TEST_F(HostAudio, AnUnseenRunOpensNoDevice) {
  ScopedEnv unseen("QUILLON_UNSEEN", "1");
  open("dummy");
  EXPECT_EQ(window.audio_device, 0u);
  EXPECT_EQ(window.audio_callback_mode, 0);
  queue(frames_of(0, 100));  // nothing to queue to, nothing breaks
  uint8_t stream[64];
  std::memset(stream, 0xAA, sizeof stream);
  host_audio_callback(&window, stream, sizeof stream);
  for (uint8_t b : stream) EXPECT_EQ(b, 0);
}

}  // namespace
