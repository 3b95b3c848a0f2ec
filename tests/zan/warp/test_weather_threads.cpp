// The sprite hooks ask whether the game layer draws its own rain and snow
// on the emulation thread while the renderer's thread builds the weather:
// the flags and the mock-up switches are read there without a lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/warp_output.h"
#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/weather.h"

namespace {

using namespace zan;

TEST(WeatherThreads, TheSpriteHooksPollTheShownFlagsWhileTheRendererBuilds) {
  env_reset_for_tests();
  settings_set_feature_flag(FeatureFlag::own_rain, true);
  settings_set_feature_flag(FeatureFlag::own_snow, true);
  weather_detail::reset_rain_for_tests();
  weather_detail::reset_snow_for_tests();
  scene_test::ScenePixelsBuilder b(480, 160);
  b.floor(0, 0, 480, 160, 0, 0);
  ScenePixels p{};
  set_scene_pixels_defaults(p);
  b.record(p);
  p.map_id = 4;
  const OverlayCam cam{0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 480, 160, 1};

  std::atomic<bool> done{false};
  std::atomic<int> rain_seen{0}, snow_seen{0}, polls{0};
  std::atomic<bool> last_rain{true}, last_snow{true};
  std::thread emulation([&] {
    while (!done.load(std::memory_order_acquire)) {
      const bool rain = rain_shown() && !rain_mockup_on(), snow = snow_shown() && !snow_mockup_on();
      if (rain) rain_seen.fetch_add(1, std::memory_order_relaxed);
      if (snow) snow_seen.fetch_add(1, std::memory_order_relaxed);
      last_rain.store(rain, std::memory_order_relaxed);
      last_snow.store(snow, std::memory_order_relaxed);
      polls.fetch_add(1, std::memory_order_release);
    }
  });
  // The poller goes once more round after each frame.
  const auto wait_for_poll = [&] {
    const int seen = polls.load(std::memory_order_acquire);
    while (polls.load(std::memory_order_acquire) < seen + 2) std::this_thread::yield();
  };
  // Rain for 40 frames, then snow for 40, then neither until both are gone.
  for (uint32_t frame = 1; frame <= 300; ++frame) {
    p.serial = frame;
    p.weather_step = frame <= 40 ? 1 : -1;
    p.weather_step2 = frame > 40 && frame <= 80 ? 1 : -1;
    WarpOutput out;
    warp_output_reset(out);
    rain_frame_begin();
    snow_frame_begin();
    build_rain(p, 480, 160, cam, &out);
    build_snow(p, 480, 160, cam, &out);
    snow_frame_end();
    rain_frame_end();
    wait_for_poll();
  }
  done.store(true, std::memory_order_release);
  emulation.join();
  EXPECT_GT(rain_seen.load(), 0);
  EXPECT_GT(snow_seen.load(), 0);
  EXPECT_FALSE(rain_shown());
  EXPECT_FALSE(snow_shown());
  EXPECT_FALSE(last_rain.load()) << "the hooks see the weather gone";
  EXPECT_FALSE(last_snow.load());
}

}  // namespace
