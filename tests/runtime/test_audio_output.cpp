// The runner's side of the sound path on a console of its own and a window
// with only its audio open (direct queue, SDL's dummy driver, held behind
// its start gate so nothing is consumed): the sound unit's output hook hands
// over 1024 frames at a time at the unit's current rate; fast forward queues
// nothing, through the hook and at the present.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <optional>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "host/host_audio.h"
#include "host/host_window.h"
#include "runtime/audio_output.h"
#include "runtime/runner.h"
#include "support/scoped_env.h"

namespace {

using env_test::ScopedEnv;

class AudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    run.bus = std::make_unique<gba::GbaBus>();
    run.bus->apu.reset();
    run.window.window = &window;
    run.window.open = 1;
    host_audio_open(window);
    ASSERT_NE(window.audio_device, 0u) << SDL_GetError();
    quillon::install_audio_output_hook(run);
  }
  void TearDown() override {
    host_audio_close(window);
    run.window.open = 0;
    run.window.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // Steps of a mixing tick (1024 cycles); the first one also ends the
  // power-on tick.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) run.bus->apu.step(1024);
  }
  uint32_t queued_frames() const { return SDL_GetQueuedAudioSize(window.audio_device) / 4; }

  ScopedEnv driver_{"SDL_AUDIODRIVER", "dummy"};
  ScopedEnv direct_{"QUILLON_AUDIO_DIRECT", "1"};
  HostWindow window;
  quillon::RunState run;
};

TEST_F(AudioOutput, TheHookHandsOverEach1024FramesAtTheUnitsRate) {
  gba::Apu& apu = run.bus->apu;
  // 32,768 Hz at power-on: two frames a tick.
  ticks(510);
  EXPECT_EQ(apu.ring_pending(), 1022u);
  EXPECT_EQ(queued_frames(), 0u);
  ticks(1);
  EXPECT_EQ(apu.ring_pending(), 0u);
  EXPECT_EQ(window.device_rate, 32768) << "the direct device follows the unit's rate";
  EXPECT_EQ(queued_frames(), 1024u);

  // SOUNDBIAS resolution 1: 65,536 Hz, four frames a tick.
  apu.write16(gba::kSoundbias, 0x4200);
  ticks(255);
  EXPECT_EQ(apu.ring_pending(), 1020u);
  ticks(1);
  EXPECT_EQ(apu.ring_pending(), 0u);
  EXPECT_EQ(window.device_rate, 65536);
  EXPECT_EQ(queued_frames(), 1024u) << "the device opened again with this block only";
  ticks(256);
  EXPECT_EQ(queued_frames(), 2048u);
}

TEST_F(AudioOutput, FastForwardQueuesNothing) {
  gba::Apu& apu = run.bus->apu;
  run.loop.fast_forward = 1;
  ticks(1535);
  EXPECT_EQ(apu.ring_pending(), 0u) << "drained all the same";
  EXPECT_EQ(queued_frames(), 0u);
  ticks(100);
  quillon::queue_sound(run, 2048);  // the present's share
  EXPECT_EQ(apu.ring_pending(), 0u);
  EXPECT_EQ(queued_frames(), 0u);

  run.loop.fast_forward = 0;
  ticks(100);
  quillon::queue_sound(run, 2048);
  EXPECT_EQ(queued_frames(), 200u);
}

}  // namespace
