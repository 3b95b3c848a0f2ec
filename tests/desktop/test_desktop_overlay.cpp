// The desktop overlay with a menu double: the panel's placement and its
// outer black, the licences page, and the popup queue on an injected clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "desktop/desktop_overlay.h"
#include "desktop/launcher_state.h"
#include "host/host_globals.h"
#include "runtime/scoped_calls.h"
#include "zan/menu/menu_host.h"

// Asks desktop_overlay for its list of pictures, frame by frame, and checks their number,
// placement, pixels and serials. The menu behind it is a set of doubles that follow g_menu_open,
// and time stands still unless a test moves g_now. The overlay keeps its state between frames, so
// the fixture resets it before each test, and within a test the order of the frame() calls
// matters: a change to the menu, page or clock shows up in the next frame.
int own_release() { return 0; }

namespace {
bool g_menu_open = false;
uint64_t g_now = 0;
uint64_t fake_now() { return g_now; }

// The menu's answers, through the overlay's calls.
bool menu_is_open_double() { return g_menu_open; }
bool menu_needs_redraw_double() { return false; }
bool menu_frame_picture_double(MenuPicture*) { return false; }
// A frame of white art around black: a black border ring outside it, and a
// black square enclosed by the art.
bool menu_render_double(uint32_t* panel) {
  if (!g_menu_open) return false;
  for (int y = 0; y < zan::kMenuPanelHeight; ++y)
    for (int x = 0; x < zan::kMenuPanelWidth; ++x) {
      // The ring is 4 pixels wide. The inner square, 10 x 10 at (100, 80), touches it nowhere, so
      // clearing that spreads from the edge can't reach it.
      const bool ring = x < 4 || y < 4 || x >= zan::kMenuPanelWidth - 4 || y >= zan::kMenuPanelHeight - 4;
      const bool inner = x >= 100 && x < 110 && y >= 80 && y < 90;
      panel[y * zan::kMenuPanelWidth + x] = ring || inner ? 0xFF000000u : 0xFFFFFFFFu;
    }
  return true;
}
// Built at namespace scope, so the doubles are in place before the first test runs.
const ScopedCalls<DesktopOverlayCalls> g_menu_doubles{desktop_overlay_calls(),
                                                      {.menu_is_open = menu_is_open_double,
                                                       .menu_needs_redraw = menu_needs_redraw_double,
                                                       .menu_frame_picture = menu_frame_picture_double,
                                                       .menu_render = menu_render_double}};

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_overlay_for_testing();
    set_desktop_clock_for_testing(fake_now);
    g_menu_open = false;
    g_now = 100000;
  }
  void TearDown() override { set_desktop_clock_for_testing(nullptr); }
  int frame(int32_t w, int32_t h) {
    // Zeroed so that a field left from an earlier frame can't pass a check. The array is reused: a
    // reference to an element shows the newest frame, while a serial to compare with must be
    // copied first.
    std::memset(pictures_, 0, sizeof pictures_);
    return desktop_overlay(pictures_, 4, w, h);
  }
  MenuPicture pictures_[4];
};

TEST_F(Overlay, ThePanelIsCentredAtTheLargestScaleWithin95Percent) {
  struct Case {
    int32_t w, h;
    int32_t x, y, shown_w, shown_h;
  };
  // The scale is a whole number. For 1920 x 1080, 95% of the height is 1026, and 1026 / 184 = 5.6
  // gives 5: 1240 x 920, with (1920 - 1240) / 2 = 340 to the left and 80 above.
  const Case cases[] = {
      {480, 320, 116, 68, 248, 184},
      {1920, 1080, 340, 80, 1240, 920},
      {800, 600, 28, 24, 744, 552},
  };
  g_menu_open = true;
  for (const Case& c : cases) {
    ASSERT_EQ(frame(c.w, c.h), 1);
    const MenuPicture& p = pictures_[0];
    EXPECT_EQ(p.width, 248u);
    EXPECT_EQ(p.height, 184u);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.w, c.shown_w);
    EXPECT_EQ(p.h, c.shown_h);
  }
}

TEST_F(Overlay, OuterBlackIsClearedEnclosedBlackKept) {
  g_menu_open = true;
  ASSERT_EQ(frame(480, 320), 1);
  const uint32_t* panel = pictures_[0].pixels;
  // Samples at y * 248 + x: two opposite corners and a point on the ring's innermost row become
  // fully transparent, while the art and the enclosed square keep their colours.
  EXPECT_EQ(panel[0], 0u);
  EXPECT_EQ(panel[3 * 248 + 120], 0u);
  EXPECT_EQ(panel[183 * 248 + 247], 0u);
  EXPECT_EQ(panel[50 * 248 + 50], 0xFFFFFFFFu);
  EXPECT_EQ(panel[85 * 248 + 105], 0xFF000000u);
  const uint32_t serial = pictures_[0].serial;
  frame(480, 320);
  EXPECT_NE(pictures_[0].serial, serial) << "painted anew every frame";
}

TEST_F(Overlay, TheLicencesPageScrollsAndClosesWithTheMenu) {
  g_menu_open = true;
  licenses_page_show();
  ASSERT_EQ(frame(640, 480), 2);
  const MenuPicture& page = pictures_[1];
  EXPECT_EQ(page.x, 0);
  EXPECT_EQ(page.w, 640);
  EXPECT_EQ(page.h, 480);
  const uint32_t serial = page.serial;
  frame(640, 480);
  EXPECT_EQ(pictures_[1].serial, serial) << "laid out again only on a change";
  // The return value is the largest first line, used below as the limit that a jump past the end
  // is held to.
  const int largest = licenses_page_scroll(1, false);
  EXPECT_GT(largest, 1000) << "the licences run to many pages";
  EXPECT_EQ(licenses_page_first_line(), 2);
  licenses_page_scroll(-1, true);
  EXPECT_EQ(licenses_page_first_line(), 0);
  licenses_page_set_first_line(1 << 21);
  EXPECT_EQ(licenses_page_first_line(), largest);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 2;
  licenses_wheel_watch(nullptr, &wheel);
  // Two wheel notches up move six lines, three a notch.
  EXPECT_EQ(licenses_page_first_line(), largest - 6);
  frame(640, 480);
  EXPECT_NE(pictures_[1].serial, serial);
  g_menu_open = false;
  // The page closes during a frame that finds the menu closed, so this call has to come before the
  // check.
  frame(640, 480);
  EXPECT_FALSE(licenses_page_open());
  g_menu_open = true;
  EXPECT_EQ(frame(640, 480), 1) << "reopening shows the menu, not the page";
}

TEST_F(Overlay, TheLicencesTextIsPrintableAscii) {
  const std::string text = licenses_text();
  EXPECT_GT(text.size(), 30000u);
  for (const char* part : {"Ashgrove Recomp", "SDL", "stb", "rcheevos", "curl", "OpenSSL", "Roboto",
                           "Apache License", "instrument"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // Tabs and carriage returns fail too; the line feed is the one control character allowed.
  for (unsigned char ch : text) ASSERT_TRUE(ch == '\n' || (ch >= 32 && ch < 127)) << int(ch);
}

TEST_F(Overlay, PopupScalesAndPhase) {
  // The values fit height / 360 rounded to the nearest whole number: 540 gives 1.5 and so 2.
  const std::pair<int32_t, int> scales[] = {{359, 1}, {540, 2}, {1080, 3}, {2160, 6}};
  for (const auto& [height, s] : scales) EXPECT_EQ(popup_scale(height), s) << height;
  // 250 ms in, 4000 ms at rest, 250 ms out: at 4375 half of the way out is done, which gives 0.5
  // again.
  EXPECT_FLOAT_EQ(popup_phase(0), 0.0f);
  EXPECT_FLOAT_EQ(popup_phase(125), 0.5f);
  EXPECT_FLOAT_EQ(popup_phase(250), 1.0f);
  EXPECT_FLOAT_EQ(popup_phase(4249), 1.0f);
  EXPECT_FLOAT_EQ(popup_phase(4375), 0.5f);
}

TEST_F(Overlay, APopupSlidesInRestsAndLeavesAfter4500Ms) {
  std::vector<uint32_t> card(100 * 20, 0xFF336699u);
  queue_popup(card.data(), 100, 20);
  // Reads the first 500 pixels of the same buffer. Its different width shows below which card is
  // on screen.
  queue_popup(card.data(), 50, 10);
  const int32_t w = 1280, h = 720;  // s = 2: 200 x 40 at y 8
  struct Step {
    uint64_t at;  // ms after the first frame
    int32_t x;
    uint32_t width;
  };
  // The full way is 208: the card's 200 and the margin of 8. At 4499 the phase is 1 / 250 = 0.004,
  // and the eased offset rounds to 0.
  const Step steps[] = {
      {0, 1280, 100},            // just outside
      {125, 1280 - 104, 100},    // half way: (3 - 1) * 0.25 * -208
      {250, 1280 - 208, 100},    // at rest: right edge 8 from the window's
      {4000, 1280 - 208, 100},
      {4375, 1280 - 104, 100},
      {4499, 1280 + static_cast<int32_t>(std::lrintf((3 - 2 * 0.004f) * 0.004f * 0.004f * -208)), 100},
      {4500, 1280, 50},          // the next one starts
  };
  for (const Step& step : steps) {
    g_now = 100000 + step.at;
    ASSERT_EQ(frame(w, h), 1) << step.at;
    const MenuPicture& p = pictures_[0];
    EXPECT_EQ(p.width, step.width) << step.at;
    EXPECT_EQ(p.x, step.x) << step.at;
    EXPECT_EQ(p.y, 8);
    EXPECT_EQ(p.w, static_cast<int32_t>(step.width) * 2);
  }
  // The second card's time began with the frame at 4500, not when it was queued, so it ends
  // another 4500 ms later.
  g_now += 4500;
  EXPECT_EQ(frame(w, h), 0) << "the queue is empty";
}

TEST_F(Overlay, TheQueueHoldsAtMost64AndIgnoresEmptyCards) {
  const uint32_t pixel = 0xFFFFFFFFu;
  queue_popup(nullptr, 1, 1);
  queue_popup(&pixel, 0, 1);
  EXPECT_EQ(popup_queue_length(), 0);
  // One more than fits; the 65th is dropped.
  for (int i = 0; i < 65; ++i) queue_popup(&pixel, 1, 1);
  EXPECT_EQ(popup_queue_length(), 64);
}

}  // namespace
