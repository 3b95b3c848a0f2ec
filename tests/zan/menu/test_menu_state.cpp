// The menu's state and entry points: opening and closing with their sound
// requests, the redraw rule on a test clock, glyph conversion for the
// second-screen painter and the login form's close.
#include <gtest/gtest.h>

#include <string>

#include "host/host_globals.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_art.h"
#include "menu_doubles.h"

using namespace menu_test;
using namespace zan;

namespace {

// Drives the menu's entry points without looking at pixels: opening and closing, the pending sound
// request, the redraw rule, glyph conversion and the password wipe. The state lives in globals
// shared by the tests, so reset_menu runs before each one. Time comes from world().clock_ns, which
// a test sets by hand, and a sound is a number left in g_menu_sound_request, with -1 for none.
class MenuState : public ::testing::Test {
 protected:
  void SetUp() override { reset_menu(); }
};

int g_grab_calls = 0;
// -1 is neither of the values a grab or release would pass, so it marks that no call has come yet.
int g_grab_last = -1;
void record_grab(int on) {
  ++g_grab_calls;
  g_grab_last = on;
}

TEST_F(MenuState, UnreadableArtOpensNothingAndSaysSoOnce) {
  world().art_ok = false;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(menu_toggle());
  // The second failed attempt must stay silent; the captured output is compared with exactly one
  // line.
  EXPECT_FALSE(menu_toggle());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "menu: not opened: the cartridge's art could not be read\n");
  EXPECT_FALSE(menu_is_open());
  EXPECT_EQ(g_menu_sound_request.load(), -1);
}

TEST_F(MenuState, OpeningAndClosingRequestTheirSoundsAndKeepThePage) {
  EXPECT_TRUE(menu_toggle());
  EXPECT_TRUE(menu_is_open());
  EXPECT_EQ(g_menu_sound_request.load(), 173);
  {
    auto lock = menu_lock();
    // Moves to another page and row by hand, to show that closing and reopening leaves both as
    // they were.
    g_menu_page = Display;
    g_menu_row = 3;
  }
  EXPECT_FALSE(menu_toggle());
  EXPECT_EQ(g_menu_sound_request.load(), 176);
  EXPECT_TRUE(menu_toggle());
  EXPECT_EQ(g_menu_page, Display);
  EXPECT_EQ(g_menu_row, 3);
}

TEST_F(MenuState, OnlyTheNewerOfTwoSoundRequestsStays) {
  menu_sound_select();
  menu_sound_back();
  // Taking the request with exchange also empties the slot, so the second half starts without one.
  // There is room for a single request, and a later one overwrites it.
  EXPECT_EQ(g_menu_sound_request.exchange(-1), 176);
  menu_sound_back();
  menu_sound_select();
  EXPECT_EQ(g_menu_sound_request.exchange(-1), 173);
}

TEST_F(MenuState, TheSaveStatesToggleOpensOnItsPageAndClosesFromIt) {
  {
    auto lock = menu_lock();
    // Leftovers of an earlier visit. Opening must put the cursor and scroll back to 0 and disarm
    // the delete, -1.
    g_states_cursor = 4;
    g_states_scroll = 60.0f;
    g_states_armed = 3;
  }
  menu_toggle_states();
  EXPECT_TRUE(menu_is_open());
  EXPECT_EQ(g_menu_page, SaveStates);
  EXPECT_EQ(g_states_cursor, 0);
  EXPECT_EQ(g_states_scroll, 0.0f);
  EXPECT_EQ(g_states_armed, -1);
  EXPECT_EQ(g_menu_sound_request.load(), 173);
  menu_toggle_states();
  EXPECT_FALSE(menu_is_open());
  EXPECT_EQ(g_menu_sound_request.load(), 176);
}

TEST_F(MenuState, RedrawOnceAfterAChangeThenAtEachBlinkStep) {
  EXPECT_FALSE(menu_needs_redraw());  // closed, nothing changed
  world().clock_ns = 0;
  menu_toggle();
  // Opening counts as a change, and the render after it settles that change.
  EXPECT_TRUE(menu_needs_redraw());
  render();
  EXPECT_FALSE(menu_needs_redraw());
  world().clock_ns = 100'000'000;  // still the first blink step
  EXPECT_FALSE(menu_needs_redraw());
  // The blink advances each 133 ms, and each step asks for one redraw until a render has been
  // made.
  for (int64_t ms : {133, 266, 399}) {
    world().clock_ns = ms * 1'000'000;
    EXPECT_TRUE(menu_needs_redraw()) << ms;
    render();
    EXPECT_FALSE(menu_needs_redraw()) << ms;
  }
  // Closed, the blink no longer counts.
  menu_toggle();
  // Closing is a change too. No render follows, yet the next query is false, so with the menu
  // closed the query itself uses the change up.
  EXPECT_TRUE(menu_needs_redraw());
  // 532 is 4 x 133, a step at which an open menu would ask for a redraw.
  world().clock_ns = 532'000'000;
  EXPECT_FALSE(menu_needs_redraw());
}

TEST_F(MenuState, GlyphsForTheSecondScreenStopAtMaxAndLoseTheMenusSymbols) {
  // Filled with a marker value, so that entries the conversion must not touch can be told from
  // written ones.
  int16_t out[8] = {0x2AAA, 0x2AAA, 0x2AAA, 0x2AAA, 0x2AAA, 0x2AAA, 0x2AAA, 0x2AAA};
  EXPECT_EQ(menu_text_to_glyphs("ab#c", out, 0), 0);
  EXPECT_EQ(out[0], 0x2AAA);
  // Three of the five characters fit; the count returned is 3 and no end mark is written after
  // them.
  EXPECT_EQ(menu_text_to_glyphs("ab#cd", out, 3), 3);
  EXPECT_EQ(out[0], 'a' + kShift);
  EXPECT_EQ(out[1], 'b' + kShift);
  EXPECT_EQ(out[2], kSpace);  // '#' is a menu symbol the second screen's font lacks
  EXPECT_EQ(out[3], 0x2AAA);
  EXPECT_EQ(menu_text_to_glyphs("a b", out, 8), 3);
  EXPECT_EQ(out[1], kSpace);
}

TEST_F(MenuState, ClosingWithTheLoginFormUpWipesThePassword) {
  MenuHostHooks hooks{};
  hooks.grab_text_input = record_grab;
  menu_set_host_hooks(hooks);
  g_grab_calls = 0;
  menu_toggle();
  const char* bytes = nullptr;
  size_t length = 0;
  {
    auto lock = menu_lock();
    g_login_shown = true;
    g_login_user = "player";
    // Reserving first gives the 14-character password a buffer of its own, outside the string
    // object, instead of the short-string storage many libraries use.
    g_login_password.reserve(64);
    g_login_password = "hunter2-secret";
    // Taken after the assignment, since an earlier pointer could be left behind by a reallocation.
    bytes = g_login_password.data();
    length = g_login_password.size();
  }
  EXPECT_TRUE(menu_text_entry_active());
  EXPECT_FALSE(menu_toggle());
  EXPECT_FALSE(menu_text_entry_active());
  auto lock = menu_lock();
  EXPECT_FALSE(g_login_shown);
  EXPECT_TRUE(g_login_password.empty());
  // The buffer the password lived in holds zero bytes, not the password.
  EXPECT_EQ(std::string(bytes, length), std::string(length, '\0'));
  // The form was raised by setting the flag, without the hook, so the one call counted is the
  // release on closing.
  EXPECT_EQ(g_grab_calls, 1);
  EXPECT_EQ(g_grab_last, 0);
}

TEST_F(MenuState, TheFrameOverlayNeedsRoomForAPicture) {
  menu_toggle();
  MenuPicture pictures[1] = {};
  // The menu is open, so there is something to show; no room, or no array despite a room of 4,
  // must still give 0 pictures.
  EXPECT_EQ(menu_frame_overlay(pictures, 0, 640, 480), 0);
  EXPECT_EQ(menu_frame_overlay(nullptr, 4, 640, 480), 0);
}

}  // namespace
