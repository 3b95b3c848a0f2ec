// The open menu in a real host window: the front end's overlay paints the
// panel over the game picture, and the window read back from the X server
// (xwd) shows the panel as the renderer painted it, scaled by the largest
// whole factor within 95 % of the window and centred, with the game picture
// through the black around the art.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <utility>
#include <thread>

#include "desktop/desktop_overlay.h"
#include "host/host_globals.h"
#include "host/host_window.h"
#include "menu_doubles.h"
#include "runtime/env.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/xwd_picture.h"

using namespace menu_test;
using namespace zan;

namespace {

constexpr int kScale = 3;
constexpr int kFrameW = 240, kFrameH = 160;

uint32_t guest_colour(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>((x * 5) & 0xF8) << 16 | static_cast<uint32_t>((y * 7) & 0xF8) << 8 | 0x40;
}

TEST(MenuWindow, ThePanelLiesScaledAndCentredOverTheGamePicture) {
  reset_menu();
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  g_present_scaling = -1;
  g_host_clear_color = 0;
  present_settings_reload_for_test();
  HostWindowHandle handle;
  ASSERT_TRUE(host_window_open(handle, kScale, kFrameW, kFrameH, "MenuWindow", nullptr, 0, 0, 0, 0));
  g_host_frame_overlay = desktop_overlay;

  std::vector<uint8_t> frame(kFrameW * kFrameH * 3);
  for (int y = 0; y < kFrameH; ++y)
    for (int x = 0; x < kFrameW; ++x) {
      const uint32_t c = guest_colour(x, y);
      uint8_t* p = &frame[(y * kFrameW + x) * 3];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
  ASSERT_TRUE(menu_toggle());
  for (int i = 0; i < 3; ++i) {
    host_window_present(handle, frame.data(), nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::vector<uint32_t> panel = render();  // the clock stands still: the same picture
  MenuPicture frame_picture{};
  const bool framed = menu_frame_picture(&frame_picture);

  TempFolder folder;
  const std::string dump = folder.file("window.xwd");
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY"})
    if (const char* value = env_text(name)) env.push_back(std::string(name) + "=" + value);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(handle.window->window, &info)) << SDL_GetError();
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  const std::string id = std::to_string(static_cast<unsigned long>(info.info.x11.window));
  const test_support::ProgramRun grab =
      test_support::run_program({"/usr/bin/xwd", "-silent", "-id", id, "-out", dump}, env, folder.path());
  g_host_frame_overlay = nullptr;
  host_window_close(handle);
  ASSERT_EQ(grab.exit_code, 0) << grab.err;
  test_support::XwdPicture window;
  ASSERT_TRUE(test_support::read_xwd(dump, &window));
  const int out_w = kFrameW * kScale, out_h = kFrameH * kScale;
  ASSERT_EQ(window.width, out_w);
  ASSERT_EQ(window.height, out_h);
  EXPECT_EQ(g_picture_rect.x, 0);
  EXPECT_EQ(g_picture_rect.y, 0);
  EXPECT_EQ(g_picture_rect.width, out_w);
  EXPECT_EQ(g_picture_rect.height, out_h);

  // 720 x 480: 95 % holds the panel twice (496 x 368), centred.
  const int d = 2, x0 = (out_w - kMenuPanelWidth * d) / 2, y0 = (out_h - kMenuPanelHeight * d) / 2;
  ASSERT_EQ(x0, 112);
  ASSERT_EQ(y0, 56);
  int art = 0, through = 0, wrong = 0;
  for (int y = 0; y < kMenuPanelHeight; ++y)
    for (int x = 0; x < kMenuPanelWidth; ++x) {
      const uint32_t p = panel[y * kMenuPanelWidth + x];
      // The black left of the row window touches the panel's border: the
      // game shows through it. Every other pixel is the panel's own.
      const bool outer_black = p == 0xFF000000u && x < 8 && y < 128;
      for (int dy = 0; dy < d; ++dy)
        for (int dx = 0; dx < d; ++dx) {
          const int wx = x0 + x * d + dx, wy = y0 + y * d + dy;
          const uint32_t want = outer_black ? guest_colour(wx / kScale, wy / kScale) & 0xFFFFFF : p & 0xFFFFFF;
          if (window.at(wx, wy) != want && ++wrong <= 5)
            ADD_FAILURE() << "panel " << x << "," << y << " window " << wx << "," << wy << ": " << std::hex
                          << window.at(wx, wy) << " want " << want;
        }
      (outer_black ? through : art)++;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(through, 500);
  EXPECT_GT(art, 40000);
  // Outside the panel the game picture, scaled 3x, inside the frame
  // picture's border when the art layer gives one: a band of 6 game pixels
  // along the edges of the picture's rectangle.
  EXPECT_EQ(window.at(30, 30), guest_colour(10, 10) & 0xFFFFFF);
  EXPECT_EQ(window.at(690, 450), guest_colour(230, 150) & 0xFFFFFF);
  if (framed) {
    EXPECT_EQ(frame_picture.x, g_picture_rect.x);
    EXPECT_EQ(frame_picture.y, g_picture_rect.y);
    EXPECT_EQ(frame_picture.w, g_picture_rect.width);
    EXPECT_EQ(frame_picture.h, g_picture_rect.height);
    for (const auto& [x, y] : {std::pair{4, 4}, std::pair{360, 8}, std::pair{8, 240}, std::pair{715, 475}})
      EXPECT_NE(window.at(x, y), guest_colour(x / kScale, y / kScale) & 0xFFFFFF) << x << "," << y;
  } else {
    EXPECT_EQ(window.at(4, 4), guest_colour(1, 1) & 0xFFFFFF);
  }
}

}  // namespace
