// The window controls on a real window under the test's own X server:
// scale steps, fullscreen modes, volume, the fast-forward multiplier, the
// filters, the frame-rate title, the launcher's requests and the sizes the
// housekeeping publishes, and the defaults of a window that is not open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/host_input.h"
#include "host/host_window.h"
#include "host/window_controls.h"
#include "support/scoped_env.h"

namespace {

using env_test::ScopedEnv;

// GoogleTest builds a new fixture for each test, so each one starts with its own freshly opened
// 240x160 window. The speed and request variables are globals that outlive the fixture, which is
// why TearDown has to put them back.
class WindowControls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The override only has to cover this function, because SDL picks the render driver while the
    // window is being opened.
    ScopedEnv renderer("SDL_RENDER_DRIVER", "software");
    ASSERT_TRUE(host_window_open(handle, 1, 240, 160, title.c_str(), nullptr, 0, 1, 0, 0));
  }
  void TearDown() override {
    host_window_close(handle);
    g_fast_forward_speed = 4;
    // A request left pending would be taken by the next test's housekeeping. The idle value for
    // fullscreen is -1, since 0 is itself a request for windowed mode.
    g_window_size_request = 0;
    g_fullscreen_request = -1;
  }
  // The X server answers a resize a little later: pump until the window
  // has the size (at most two seconds).
  bool window_becomes(int width, int height) {
    for (int i = 0; i < 200; ++i) {
      SDL_PumpEvents();
      int w = 0, h = 0;
      SDL_GetWindowSize(handle.window->window, &w, &h);
      if (w == width && h == height) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  HostWindowHandle handle;
  const std::string title = "controls test " + std::to_string(getpid());
};

TEST_F(WindowControls, ScaleStepsOnlyWhileWindowedAndWithinOneToEight) {
  struct Case {
    int32_t delta;
    int32_t scale;
  };
  // The steps add up from row to row, so the order matters: 1 + 1 gives 2, then 2 + 3 gives 5, 5 +
  // 10 is held at 8, 8 - 2 gives 6, and 6 - 9 is held at 1.
  const Case cases[] = {{-1, 1}, {1, 2}, {3, 5}, {10, 8}, {1, 8}, {-2, 6}, {-9, 1}};
  for (const Case& c : cases) {
    host_window_step_scale(handle, c.delta);
    EXPECT_EQ(host_window_scale(handle), c.scale) << "delta " << c.delta;
  }
  // The table ends at scale 1, so this step gives scale 2, and 2 x 240 by 2 x 160 is the 480x320
  // awaited below.
  host_window_step_scale(handle, 1);
  EXPECT_TRUE(window_becomes(480, 320));

  host_window_set_fullscreen(handle, 1);
  ASSERT_EQ(host_window_fullscreen_mode(handle), 1);
  host_window_step_scale(handle, 1);
  host_window_step_scale(handle, -1);
  EXPECT_EQ(host_window_scale(handle), 2) << "no step in a fullscreen mode";
}

TEST_F(WindowControls, FullscreenModesAndTheirLines) {
  testing::internal::CaptureStderr();
  host_window_set_fullscreen(handle, 5);  // clamped to exclusive
  // Mode and flag are copied now because the later calls change them. The flag is 1 for mode 2 as
  // well: it tells whether the window is fullscreen, not which mode it is in.
  const int32_t exclusive = host_window_fullscreen_mode(handle);
  const int fullscreen_flag = g_host_fullscreen;
  host_window_set_fullscreen(handle, 2);  // the same mode: nothing
  host_window_set_fullscreen(handle, -3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(exclusive, 2);
  EXPECT_EQ(fullscreen_flag, 1);
  EXPECT_EQ(host_window_fullscreen_mode(handle), 0);
  EXPECT_EQ(g_host_fullscreen, 0);
  const size_t first = err.find("host_window: fullscreen-exclusive display=0 mode=1280x1024@");
  const size_t second = err.find("host_window: windowed display=0 mode=1280x1024@");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_NE(second, std::string::npos) << err;
  // Searching from first + 1 skips the line already found, so the next prefix must belong to the
  // windowed line. A line printed by the repeated mode 2 call would come between them and fail
  // here.
  EXPECT_EQ(err.find("host_window: ", first + 1), second) << "one line per change: " << err;
}

TEST_F(WindowControls, VolumeMultiplierFiltersAndTitle) {
  // Each pair is the volume asked for and the volume read back, which is held between 0 and 100.
  const std::pair<int32_t, int32_t> volumes[] = {{150, 100}, {-5, 0}, {40, 40}, {100, 100}};
  for (const auto& v : volumes) {
    host_window_set_volume(handle, v.first);
    EXPECT_EQ(host_window_volume(handle), v.second) << v.first;
  }

  handle.window->ff_multiplier = 7;  // as a binding file or the run options left it
  // Speeds 2 and 10 are used as they are, while 0, 1 and 11 fall back to the window's own
  // multiplier of 7.
  const std::pair<int32_t, int32_t> speeds[] = {{1, 7}, {2, 2}, {10, 10}, {11, 7}, {0, 7}};
  for (const auto& s : speeds) {
    g_fast_forward_speed = s.first;
    EXPECT_EQ(host_window_ff_multiplier(handle), s.second) << "speed " << s.first;
  }
  EXPECT_TRUE(host_window_assist_allowed(handle));
  handle.window->assist_on = 0;
  EXPECT_FALSE(host_window_assist_allowed(handle));

  // The sharp filter has to be on at the start, or finding it off below would prove nothing about
  // the linear one.
  ASSERT_EQ(handle.window->sharp, 1);
  host_window_set_linear(handle, 1);
  EXPECT_EQ(host_window_linear(handle), 1);
  EXPECT_EQ(handle.window->sharp, 0) << "the linear filter replaces the sharp one";
  // Before each query the variable holds the opposite of the expected mode, so a query that wrote
  // nothing would fail the check.
  SDL_ScaleMode mode = SDL_ScaleModeNearest;
  SDL_GetTextureScaleMode(handle.window->texture, &mode);
  EXPECT_EQ(mode, SDL_ScaleModeLinear);
  host_window_set_linear(handle, 0);
  SDL_GetTextureScaleMode(handle.window->texture, &mode);
  EXPECT_EQ(mode, SDL_ScaleModeNearest);

  // The adaptive setting is observed through SDL's resizable flag, which is off on a newly opened
  // window.
  EXPECT_EQ(SDL_GetWindowFlags(handle.window->window) & SDL_WINDOW_RESIZABLE, 0u);
  host_window_set_adaptive(handle, 1);
  EXPECT_NE(SDL_GetWindowFlags(handle.window->window) & SDL_WINDOW_RESIZABLE, 0u);
  host_window_set_adaptive(handle, 0);
  EXPECT_EQ(SDL_GetWindowFlags(handle.window->window) & SDL_WINDOW_RESIZABLE, 0u);

  host_window_set_fps_title(handle, 1);
  // Imitates a title that already shows a rate (the three escaped bytes are a UTF-8 dash) and a
  // count under way, so the test need not wait for real frames. Switching the option off must
  // restore the plain title.
  SDL_SetWindowTitle(handle.window->window, "x \xE2\x80\x94 59.7 fps");
  handle.window->fps_started = 1;
  host_window_set_fps_title(handle, 0);
  EXPECT_EQ(host_window_fps_title(handle), 0);
  EXPECT_EQ(std::string(SDL_GetWindowTitle(handle.window->window)), title);
  EXPECT_EQ(handle.window->fps_started, 0) << "the rate is counted afresh next time";
}

TEST_F(WindowControls, HousekeepingTakesTheLaunchersRequests) {
  // Sizes are packed into 32 bits with the width in the upper 16 and the height in the lower 16,
  // here 600x400. Zero means that no request is pending.
  g_window_size_request = 600u << 16 | 400u;
  host_window_housekeeping(handle, 0);
  EXPECT_EQ(g_window_size_request, 0u);
  ASSERT_TRUE(window_becomes(600, 400));
  // The first call only asked for the resize. The new size can be published by a later call, once
  // the X server has answered.
  host_window_housekeeping(handle, 0);
  EXPECT_EQ(g_host_window_size, 600u << 16 | 400u);
  EXPECT_EQ(g_host_display_size, 1280u << 16 | 1024u);
  EXPECT_NE(g_host_display_usable_size, 0u);

  // "Fullscreen" means the caller's preferred mode; a size waits meanwhile.
  g_fullscreen_request = 1;
  // The second argument is the preferred fullscreen mode: the request only says 1, and the 2
  // passed here selects exclusive.
  host_window_housekeeping(handle, 2);
  EXPECT_EQ(g_fullscreen_request, -1);
  EXPECT_EQ(host_window_fullscreen_mode(handle), 2);
  EXPECT_EQ(g_host_fullscreen, 1);
  g_window_size_request = 500u << 16 | 300u;
  host_window_housekeeping(handle, 2);
  EXPECT_EQ(g_window_size_request, 500u << 16 | 300u) << "waits while fullscreen";
  g_fullscreen_request = 0;
  // One call serves both requests: it leaves fullscreen and then takes the 500x300 that was
  // waiting.
  host_window_housekeeping(handle, 2);
  EXPECT_EQ(host_window_fullscreen_mode(handle), 0);
  EXPECT_EQ(g_window_size_request, 0u) << "taken once windowed again";
  EXPECT_TRUE(window_becomes(500, 300));

  // Requests without a height, or too small to be a size, are dropped.
  g_window_size_request = 0xFFFF;
  // 0xFFFF unpacks to width 0 and height 65535. The request is cleared rather than left pending,
  // so it is not tried again on every call.
  host_window_housekeeping(handle, 1);
  EXPECT_EQ(g_window_size_request, 0u);
  // The opposite case: width 640 with height 0.
  g_window_size_request = 640u << 16;
  host_window_housekeeping(handle, 1);
  EXPECT_EQ(g_window_size_request, 0u);
  EXPECT_TRUE(window_becomes(500, 300));
  // A fullscreen request with a preference below 1 means mode 1.
  g_fullscreen_request = 1;
  host_window_housekeeping(handle, 0);
  EXPECT_EQ(host_window_fullscreen_mode(handle), 1);
}

// A handle that was never opened must accept every call here without effect. The setters are given
// values that differ from the defaults, so the checks afterwards would show anything that was
// stored.
TEST(WindowControlsClosed, EveryControlKeepsItsDefault) {
  HostWindowHandle closed;
  host_window_set_fullscreen(closed, 1);
  host_window_step_scale(closed, 2);
  host_window_set_volume(closed, 10);
  host_window_set_linear(closed, 1);
  host_window_set_fps_title(closed, 1);
  host_window_set_audio_paused(closed, 1);
  host_window_set_adaptive(closed, 1);
  host_window_pump(closed);
  g_fullscreen_request = 1;
  host_window_housekeeping(closed, 1);
  EXPECT_EQ(g_fullscreen_request, 1) << "nobody took it";
  // This test has no fixture to clean up after it, so it resets the globals itself.
  g_fullscreen_request = -1;
  EXPECT_EQ(host_window_fullscreen_mode(closed), 0);
  EXPECT_EQ(host_window_scale(closed), 1);
  EXPECT_EQ(host_window_volume(closed), 100);
  EXPECT_TRUE(host_window_assist_allowed(closed));
  // A speed of 8 differs from the default of 4, so reading 4 shows that a closed window ignores
  // the global speed.
  g_fast_forward_speed = 8;
  EXPECT_EQ(host_window_ff_multiplier(closed), 4);
  g_fast_forward_speed = 4;
  EXPECT_EQ(host_window_linear(closed), 0);
  EXPECT_EQ(host_window_fps_title(closed), 0);
  EXPECT_FALSE(host_window_audio_playing(closed));
}

}  // namespace
