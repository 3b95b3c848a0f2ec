// The guest's thread queueing into the resampler while SDL's audio thread
// (the `dummy` driver) pulls from it and the settings switch the pacer's
// rate: every touch of the resampler is under the window's audio mutex.
// Built under ThreadSanitizer by scripts/test.sh.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/frame_pacer.h"
#include "host/host_audio.h"
#include "host/host_window.h"

namespace {

TEST(HostAudioThreads, QueueCallbackAndRateChangesShareTheResampler) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  HostWindow window;
  HostWindowHandle handle;
  handle.window = &window;
  handle.open = 1;
  host_audio_open(window);
  ASSERT_EQ(window.audio_callback_mode, 1);

  std::atomic<bool> done{false};
  std::thread settings([&] {
    for (int i = 0; !done; ++i) {
      frame_pacer_set_rate(i % 2 ? 60.0 : 0.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  std::vector<int16_t> block(1024 * 2);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>((i * 97) % 20000);
  uint64_t pulled_seen = 0;
  for (int push = 0; push < 400; ++push) {
    // Every 100 pushes the sound unit changes its rate: a new resampler.
    host_audio_queue(handle, block.data(), 1024, push / 100 % 2 ? 32768 : 65536);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SDL_LockMutex(window.audio_mutex);
    pulled_seen += window.resampler.stats.frames_pulled > 0;
    SDL_UnlockMutex(window.audio_mutex);
  }
  done = true;
  settings.join();
  host_audio_close(window);
  handle.open = 0;
  handle.window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  frame_pacer_set_rate(0);
  EXPECT_GT(pulled_seen, 0u) << "the callback ran meanwhile";
}

}  // namespace
