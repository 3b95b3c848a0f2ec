// The menu's input: the key filter (what the game sees, edges and repeat,
// pages, dialogs, the Save States grid), the pointer (taps, drags, holds)
// and the login form's keys and typed text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drive_setup.h"
#include "zan/menu/menu_wrap.h"

using namespace menu_test;
using namespace zan;

namespace {

class MenuInput : public ::testing::Test {
 protected:
  void SetUp() override { reset_drive_menu(); }
};

TEST_F(MenuInput, HeldButtonsActOnlyAfterANewPressAndReachTheGameOnlyOnceReleased) {
  // A is held as the menu opens: the game got it until now.
  EXPECT_EQ(menu_key_filter(held({kButtonA})), held({kButtonA}));
  ASSERT_TRUE(menu_toggle());
  g_menu_sound_request.store(-1);
  EXPECT_EQ(menu_key_filter(held({kButtonA})), 0x3FF);
  EXPECT_EQ(g_menu_page, Top) << "the held A opened a page";
  EXPECT_EQ(menu_key_filter(0x3FF), 0x3FF);
  EXPECT_EQ(menu_key_filter(held({kButtonA})), 0x3FF);
  EXPECT_EQ(g_menu_page, GameOptions) << "a new press of A chooses the row";
  // The menu closes with A still down: the game sees it released until it
  // is let go, then every new press.
  menu_toggle();
  EXPECT_EQ(menu_key_filter(held({kButtonA, kButtonDown})), held({kButtonDown}));
  EXPECT_EQ(menu_key_filter(0x3FF), 0x3FF);
  EXPECT_EQ(menu_key_filter(held({kButtonA})), held({kButtonA}));
}

TEST_F(MenuInput, DownHeldMovesAtOnceThenAfter300MsThenEvery80Ms) {
  open_on(Graphics, 1);
  std::vector<int> moves;
  for (int ms = 0; ms <= 470; ms += 10) {
    at_ms(ms);
    const int before = g_menu_row;
    EXPECT_EQ(menu_key_filter(held({kButtonDown})), 0x3FF);
    if (g_menu_row != before) moves.push_back(ms);
  }
  EXPECT_EQ(moves, (std::vector<int>{0, 300, 380, 460}));
  EXPECT_EQ(g_menu_row, 5);
}

TEST_F(MenuInput, AHeldStepRepeatsAndAsksForAPaintEachTime) {
  open_on(Gameplay, 5);  // Fast Forward Speed
  drive().ff_speed = 4;
  for (int ms : {0, 100, 300}) {
    at_ms(ms);
    g_menu_redraw.store(false);
    menu_key_filter(held({kButtonLeft}));
    EXPECT_EQ(g_menu_redraw.load(), ms != 100) << ms;
  }
  EXPECT_EQ(drive().calls, (std::vector<std::string>{"ff speed 3", "ff speed 2"}));
}

TEST_F(MenuInput, BOnTopClosesSilentlyAndElsewhereGoesBack) {
  open_on(Display, 2);
  menu_key_filter(held({kButtonB}));
  EXPECT_EQ(g_menu_page, Enhancements);
  EXPECT_EQ(g_menu_row, 2) << "back onto the row that opened Display";
  menu_key_filter(0x3FF);
  open_on(Top, 1);
  g_menu_sound_request.store(-1);
  menu_key_filter(held({kButtonB}));
  EXPECT_FALSE(menu_is_open());
  EXPECT_EQ(g_menu_sound_request.load(), -1);
}

TEST_F(MenuInput, RightAndLeftStepTheRowAndAChoosesIt) {
  open_on(Graphics, 2);  // Perspective, flag 5
  menu_key_filter(held({kButtonRight}));
  EXPECT_TRUE(drive().flags[5]);
  menu_key_filter(0x3FF);
  menu_key_filter(held({kButtonA}));
  EXPECT_FALSE(drive().flags[5]);
  EXPECT_EQ(drive().calls, (std::vector<std::string>{"flag 5 on", "flag 5 off"}));
  // Left and right on a page row do nothing; A opens it.
  open_on(Enhancements, 2);
  menu_key_filter(held({kButtonLeft}));
  EXPECT_EQ(g_menu_page, Enhancements);
  menu_key_filter(held({kButtonA}));
  EXPECT_EQ(g_menu_page, Display);
  EXPECT_EQ(g_menu_row, 1);
}

TEST_F(MenuInput, DialogButtonsMoveWithoutWrappingAndDeliverWithTheirSounds) {
  std::vector<int> got;
  open_on(Top, 0);
  menu_show_dialog("T", "M", {"One", "Two", "Three"}, 2, [&](int i) { got.push_back(i); });
  menu_key_filter(held({kButtonLeft}));
  EXPECT_EQ(g_menu_dialog.selected, 0);
  for (int i = 0; i < 3; ++i) {
    menu_key_filter(0x3FF);
    menu_key_filter(held({kButtonRight}));
  }
  EXPECT_EQ(g_menu_dialog.selected, 2);
  menu_key_filter(0x3FF);
  menu_key_filter(held({kButtonLeft}));
  menu_key_filter(0x3FF);
  g_menu_sound_request.store(-1);
  menu_key_filter(held({kButtonA}));
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_EQ(g_menu_sound_request.load(), 173);
  EXPECT_FALSE(g_menu_dialog.shown);

  // B delivers the cancel index with the back sound; a callback that opens
  // another dialog does so (the menu's lock is free by then).
  menu_show_dialog("T", "M", {"Yes", "No"}, 1, [&](int i) {
    got.push_back(i);
    menu_show_dialog("Next", "M", {"OK"}, 0, nullptr);
  });
  menu_key_filter(0x3FF);
  menu_key_filter(held({kButtonB}));
  EXPECT_EQ(got, (std::vector<int>{1, 1}));
  EXPECT_EQ(g_menu_sound_request.load(), 176);
  EXPECT_TRUE(g_menu_dialog.shown);
  EXPECT_EQ(g_menu_dialog.title, "Next");
  // A busy notice takes no button.
  menu_show_busy("Busy", "M");
  menu_key_filter(0x3FF);
  menu_key_filter(held({kButtonB}));
  EXPECT_TRUE(g_menu_dialog.shown);
}

TEST_F(MenuInput, PointerTapsAndDragsOnAPage) {
  // Graphics: row i lies at y = 8 + 16 i; row 2 is Perspective (flag 5).
  struct Case {
    float dy;
    bool acts;
  };
  for (const Case c : {Case{4.0f, true}, Case{-4.0f, true}, Case{5.0f, false}}) {
    reset_drive_menu();
    open_on(Graphics, 0);
    menu_pointer(0, 160, 44);
    menu_pointer(1, 160, 44 + c.dy);
    menu_pointer(2, 160, 44 + c.dy);
    EXPECT_EQ(drive().flags[5], c.acts) << c.dy;
    EXPECT_EQ(g_menu_row, c.acts ? 2 : 0) << c.dy;
  }
  // A drag scrolls and ends snapped to a whole row.
  open_on(Graphics, 0);
  menu_pointer(0, 100, 100);
  menu_pointer(1, 100, 70);
  EXPECT_EQ(g_menu_scroll, 30.0f);
  menu_pointer(2, 100, 70);
  EXPECT_EQ(g_menu_scroll, 32.0f);
  // The name column: the first tap moves the hand, the second acts.
  reset_drive_menu();
  open_on(Graphics, 0);
  for (int tap = 0; tap < 2; ++tap) {
    menu_pointer(0, 40, 44);
    menu_pointer(2, 40, 44);
    EXPECT_EQ(g_menu_row, 2);
    EXPECT_EQ(drive().flags[5], tap == 1);
  }
}

TEST_F(MenuInput, SaveStatesKeysMoveTheCursorWithinTheList) {
  world().states = numbered_states(7);
  open_on(SaveStates, 0);
  g_states_cursor = 5;
  menu_key_filter(held({kButtonDown}));
  EXPECT_EQ(g_states_cursor, 6);
  menu_key_filter(0x3FF);
  menu_key_filter(held({kButtonDown}));
  EXPECT_EQ(g_states_cursor, 6);
  EXPECT_EQ(g_states_scroll, 32.0f) << "the third grid row fits in the 148 visible pixels";
  // Select arms the state under the cursor, A then deletes it.
  menu_key_filter(held({kButtonSelect}));
  EXPECT_EQ(g_states_armed, 7);
  menu_key_filter(held({kButtonA}));
  EXPECT_EQ(drive().calls, (std::vector<std::string>{"delete 7"}));
  EXPECT_EQ(g_states_armed, -1);
  // R saves a new state even with no state at all.
  world().states.clear();
  menu_key_filter(held({kButtonR}));
  EXPECT_TRUE(called("save new"));
}

TEST_F(MenuInput, SaveStatesTapLoadsHoldArmsAndATapOnTheArmedOneDeletes) {
  world().states = numbered_states(7);
  // Cell of index 4: column 1, row 1 of the grid.
  const float x = 4 + 80 + 40, y = 28 + 60 + 20;
  open_on(SaveStates, 0);
  at_ms(1000);
  menu_pointer(0, x, y);
  at_ms(1449);
  g_menu_sound_request.store(-1);
  menu_pointer(2, x, y);
  EXPECT_EQ(drive().calls, (std::vector<std::string>{"load 5"}));
  EXPECT_EQ(g_menu_sound_request.load(), 173);
  EXPECT_FALSE(menu_is_open());

  reset_drive();
  open_on(SaveStates, 0);
  at_ms(0);
  menu_pointer(0, x, y);
  at_ms(450);
  menu_pointer(2, x, y);
  EXPECT_EQ(g_states_armed, 5);
  EXPECT_EQ(g_states_cursor, 4);
  EXPECT_TRUE(drive().calls.empty());
  render();
  EXPECT_NE(find_text("Tap it again to delete it."), nullptr);
  EXPECT_EQ(g_state_thumbs.count(5), 1u) << "the paint read the pictures";
  drive().calls.clear();
  menu_pointer(0, x, y);
  menu_pointer(2, x, y);
  EXPECT_EQ(drive().calls, (std::vector<std::string>{"delete 5"}));
  EXPECT_EQ(g_states_armed, -1);
  EXPECT_EQ(g_state_thumbs.count(5), 0u) << "the deleted state's picture is forgotten";
  // A tap on the title band disarms first, then goes back to Top.
  g_states_armed = 2;
  menu_pointer(0, 100, 10);
  menu_pointer(2, 100, 10);
  EXPECT_EQ(g_states_armed, -1);
  EXPECT_EQ(g_menu_page, SaveStates);
  menu_pointer(0, 100, 10);
  menu_pointer(2, 100, 10);
  EXPECT_EQ(g_menu_page, Top);
}

TEST_F(MenuInput, TheSaveButtonSavesOnlyWhenReleasedOnIt) {
  open_on(SaveStates, 0);
  menu_pointer(0, 230, 10);
  EXPECT_TRUE(g_states_save_pressed);
  menu_pointer(1, 230, 40);
  EXPECT_FALSE(g_states_save_pressed);
  menu_pointer(2, 230, 40);
  EXPECT_TRUE(drive().calls.empty());
  EXPECT_EQ(g_menu_page, SaveStates);
  menu_pointer(0, 230, 10);
  menu_pointer(1, 231, 60);
  menu_pointer(1, 232, 11);
  menu_pointer(2, 232, 11);
  EXPECT_EQ(drive().calls, std::vector<std::string>{"save new"});
  EXPECT_FALSE(g_states_save_pressed);
}

TEST_F(MenuInput, DialogButtonsTakeTapsThatStayOnThem) {
  std::vector<int> got;
  open_on(Top, 0);
  menu_show_dialog("T", "M", {"Yes", "No"}, 1, [&](int i) { got.push_back(i); });
  DialogLayout layout;
  {
    auto lock = menu_lock();
    layout = layout_dialog(world().art);
  }
  ASSERT_EQ(layout.button_x.size(), 2u);
  const float y = static_cast<float>(layout.button_y + 12);
  auto centre = [&](int i) { return static_cast<float>(layout.button_x[i] + layout.button_width[i] / 2); };
  menu_pointer(0, centre(1), y);
  EXPECT_EQ(g_menu_dialog.selected, 1);
  EXPECT_EQ(g_menu_dialog.pressed, 1);
  menu_pointer(1, centre(0), y);
  EXPECT_EQ(g_menu_dialog.pressed, -1);
  menu_pointer(2, centre(1), y);
  EXPECT_TRUE(got.empty()) << "the press left the button";
  menu_pointer(0, centre(0), y);
  menu_pointer(3, centre(0), y);
  EXPECT_TRUE(got.empty()) << "an end is not a tap";
  menu_pointer(0, centre(0), y);
  g_menu_sound_request.store(-1);
  menu_pointer(2, centre(0), y);
  EXPECT_EQ(got, std::vector<int>{0});
  EXPECT_EQ(g_menu_sound_request.load(), 173);
  EXPECT_FALSE(g_menu_dialog.shown);
}

TEST_F(MenuInput, WithoutArtTheFilterOnlyLatches) {
  open_on(Graphics, 2);
  world().art_ok = false;
  EXPECT_EQ(menu_key_filter(held({kButtonRight})), held({kButtonRight}));
  EXPECT_FALSE(drive().flags[5]);
  menu_pointer(0, 160, 44);
  menu_pointer(2, 160, 44);
  EXPECT_FALSE(drive().flags[5]);
}

class MenuLogin : public MenuInput {
 protected:
  void SetUp() override {
    MenuInput::SetUp();
    g_menu_host_hooks.has_text_input = true;
    g_menu_host_hooks.grab_text_input = [](int on) { log_call("grab " + std::to_string(on)); };
    auto lock = menu_lock();
    login_open();
  }
};

TEST_F(MenuLogin, TypingKeepsPrintableAsciiUpTo64Characters) {
  EXPECT_TRUE(called("grab 1"));
  EXPECT_TRUE(menu_text_entry_active());
  menu_type_text("ab\xC3\xA9" "c\t");
  EXPECT_EQ(g_login_user, "abc");
  menu_type_text(std::string(70, 'x').c_str());
  EXPECT_EQ(g_login_user.size(), 64u);
  EXPECT_TRUE(menu_text_key(0, false));  // Backspace
  EXPECT_EQ(g_login_user.size(), 63u);
  // Tab to the password; it is typed there.
  EXPECT_TRUE(menu_text_key(3, false));
  menu_type_text("pw");
  EXPECT_EQ(g_login_password, "pw");
  // With a controller, Escape and the arrows are left alone.
  EXPECT_TRUE(menu_text_key(2, true));
  EXPECT_TRUE(menu_text_entry_active());
}

TEST_F(MenuLogin, SubmitChecksTheFieldsStartsTheLoginAndZeroesThePassword) {
  menu_type_text("ruth");
  menu_text_key(1, false);  // Enter on Username: on to Password
  EXPECT_EQ(g_login_focus, 1);
  menu_text_key(1, false);
  EXPECT_EQ(g_login_message, "Enter your password.");
  EXPECT_EQ(g_login_focus, 1);
  EXPECT_TRUE(drive().calls.size() == 1) << "only the grab so far";

  menu_type_text("secret");
  const char* buffer = g_login_password.data();
  g_menu_sound_request.store(-1);
  menu_text_key(1, false);
  EXPECT_TRUE(called("login ruth secret"));
  EXPECT_TRUE(g_login_busy);
  EXPECT_EQ(g_menu_sound_request.load(), 173);
  EXPECT_TRUE(g_login_password.empty());
  EXPECT_EQ(g_login_password.data(), buffer) << "typing never moved the password";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(buffer[i], '\0') << i;
  // While it runs, typing does nothing.
  menu_type_text("x");
  EXPECT_TRUE(g_login_password.empty());
}

TEST_F(MenuLogin, ThePollEndsTheLoginByTheClientsState) {
  menu_type_text("ruth");
  menu_text_key(3, false);
  menu_type_text("pw");
  {
    auto lock = menu_lock();
    login_submit();
  }
  drive().status.state = kLoggingIn;
  menu_key_filter(0x3FF);
  EXPECT_TRUE(g_login_busy);
  // Failed with no status text.
  drive().status.state = kLoginFailed;
  menu_key_filter(0x3FF);
  EXPECT_FALSE(g_login_busy);
  EXPECT_EQ(g_login_message, "Login failed.");
  EXPECT_EQ(g_login_focus, 1);
  EXPECT_TRUE(g_login_shown);
  // A second try that succeeds closes the form.
  menu_type_text("pw");
  {
    auto lock = menu_lock();
    login_submit();
  }
  drive().status.state = kLoggedIn;
  menu_key_filter(0x3FF);
  EXPECT_FALSE(g_login_shown);
  EXPECT_TRUE(called("grab 0"));
  // The next opening fills in the remembered name, focus on Password.
  auto lock = menu_lock();
  login_open();
  EXPECT_EQ(g_login_user, "ruth");
  EXPECT_EQ(g_login_focus, 1);
}

TEST_F(MenuLogin, PadKeysMoveTheFocusAndBCloses) {
  struct Step {
    int button;
    int focus;
  };
  // Username -> Password -> Log In -> Cancel -> Log In -> Password.
  for (const Step s : {Step{kButtonDown, 1}, Step{kButtonDown, 2}, Step{kButtonRight, 3}, Step{kButtonLeft, 2},
                       Step{kButtonUp, 1}}) {
    menu_key_filter(held({s.button}));
    menu_key_filter(0x3FF);
    EXPECT_EQ(g_login_focus, s.focus) << s.button;
  }
  menu_type_text("pw");
  g_menu_sound_request.store(-1);
  menu_key_filter(held({kButtonB}));
  EXPECT_FALSE(g_login_shown);
  EXPECT_TRUE(g_login_password.empty());
  EXPECT_EQ(g_menu_sound_request.load(), 176);
  EXPECT_TRUE(menu_is_open()) << "B closes only the form";
}

}  // namespace
