// The view size with a real window (the test's own X server): the
// resize-driven width from a forced drawable, and a logical size the window
// refuses (its texture cannot be made), after which margins, window frame
// and picture buffer agree again and presents stay inside their buffers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "console/ppu.h"
#include "host/host_window.h"
#include "runtime/runner.h"
#include "runtime/scoped_calls.h"
#include "runtime/view_size.h"
#include "support/booted_run.h"
#include "support/scoped_env.h"

// The window's frame textures come from here (put in the window's calls):
// the test can make the next ones fail.
bool g_refuse_textures = false;
SDL_Texture* create_texture_double(SDL_Renderer* renderer, Uint32 format, int access, int w, int h) {
  if (g_refuse_textures) {
    SDL_SetError("texture refused by the test");
    return nullptr;
  }
  return SDL_CreateTexture(renderer, format, access, w, h);
}

// Under the leak checker: the desktop bus library SDL's video start-up uses
// keeps one buffer it never frees; nothing of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using test_support::BootedRun;

class ViewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    booted.options.resize_max_view_width = 480;
    booted.run.view.resize_driven = true;
    ASSERT_TRUE(host_window_open(booted.run.window, 1, 240, 160, "view", nullptr, 0, 0, 1, 0));
  }
  void TearDown() override {
    g_refuse_textures = false;
    host_window_close(booted.run.window);
  }

  const ScopedCalls<HostWindowCalls> doubles{host_window_calls(), {.create_texture = create_texture_double}};
  // Set before the window first asks for its drawable size: it is read once.
  env_test::ScopedEnv drawable{"QUILLON_FORCE_DRAWABLE", "1920x1080"};
  BootedRun booted{"keypad_frames"};
};

TEST_F(ViewWindow, ResizeDrivenViewFollowsTheDrawable) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(apply_resize_driven_view(booted.run));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[quillon:runtime] resize-driven view: drawable=1920x1080 logical=284x160 margins=22/22\n"),
            std::string::npos)
      << err;
  const gba::Ppu& ppu = *booted.run.ppu;
  EXPECT_EQ(ppu.view_width(), 284u);
  EXPECT_EQ(booted.run.window.window->frame_width, 284);
  EXPECT_EQ(booted.run.window.window->frame_height, 160);
  EXPECT_EQ(booted.run.picture.size(), 284u * 160 * 3);
  // The same drawable again: nothing to change, no line.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(apply_resize_driven_view(booted.run));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ViewWindow, RefusedLogicalSizeKeepsCopiesInBounds) {
  ASSERT_TRUE(apply_resize_driven_view(booted.run));
  booted.run_to_frame(3);
  g_refuse_textures = true;
  testing::internal::CaptureStderr();
  request_view_size(400, 200);
  quillon::run_view_size_request(booted.run);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[quillon:runtime] view size 400 -> 284x160 NOT APPLIED (margins 22/22 0/0)\n"),
            std::string::npos)
      << err;
  const gba::Ppu& ppu = *booted.run.ppu;
  EXPECT_EQ(ppu.margin_left, 22u);
  EXPECT_EQ(ppu.margin_right, 22u);
  EXPECT_EQ(ppu.margin_top, 0u);
  EXPECT_EQ(booted.run.window.window->frame_width, 284);
  EXPECT_EQ(booted.run.view.view.width, 284u);
  EXPECT_EQ(booted.run.config.view_width, 284);
  ASSERT_EQ(booted.run.picture.size(), 284u * 160 * 3);

  // Frames go on in the old size and are presented from buffers of it.
  g_refuse_textures = false;
  booted.run_to_frame(6);
  const uint8_t* picture = quillon::current_picture(booted.run);
  host_window_present(booted.run.window, picture, ppu.out_tag_map, nullptr);
  quillon::present_again(booted.run);
  // A later size the window takes applies as usual.
  request_view_size(400, 0);
  quillon::run_view_size_request(booted.run);
  EXPECT_EQ(ppu.view_width(), 400u);
  EXPECT_EQ(booted.run.window.window->frame_width, 400);
  EXPECT_EQ(booted.run.picture.size(), 400u * 160 * 3);
}

}  // namespace
