// The desktop key handler in keyboard and controller mode (a virtual SDL
// joystick), the menu button's taps on an injected clock, and the menu's
// host hooks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/desktop_overlay.h"
#include "desktop/key_handler.h"
#include "desktop/launcher_state.h"
#include "desktop/menu_button.h"
#include "host/host_globals.h"
#include "runtime/scoped_calls.h"
#include "zan/versus/versus.h"

// Sends SDL scancodes through desktop_key_hook and compares two things: whether the key was
// consumed, and what it set off. The doubles and the input event hook append lines of text to the
// shared g_calls, so one comparison covers which calls were made, their arguments and their order.
// The g_entry, g_army and g_menu_opens flags set what the doubles answer. Player mode and an
// attached virtual joystick together select controller mode.
int own_release() { return 0; }

namespace {
std::vector<std::string> g_calls;
bool g_entry = false;
bool g_army = false;
// Answers both the toggle and the question whether the menu is open. SetUp leaves it alone, so a
// test that clears it must set it again.
bool g_menu_opens = true;
uint64_t g_now = 0;
uint64_t fake_now() { return g_now; }
void record_event(uint32_t button, int pressed) {
  g_calls.push_back("event " + std::to_string(button) + " " + std::to_string(pressed));
}

// The menu's entry points, through the handler's calls.
bool menu_toggle_double() {
  g_calls.push_back("toggle");
  return g_menu_opens;
}
bool menu_is_open_double() { return g_menu_opens; }
bool menu_text_entry_active_double() { return g_entry; }
// Records the key's number and, for a controller, " pad", so the table can tell the two sources
// apart.
bool menu_text_key_double(int key, bool controller) {
  g_calls.push_back("text " + std::to_string(key) + (controller ? " pad" : ""));
  return true;
}
void menu_type_text_double(const char* text) { g_calls.push_back(std::string("type ") + text); }

// The numbered states and the computer's army likewise.
void states_save_new_double() { g_calls.push_back("save"); }
void states_load_latest_double() { g_calls.push_back("load"); }
bool ai_army_possible_double() { return g_army; }
void ai_army_toggle_double() { g_calls.push_back("army"); }
const ScopedCalls<KeyHandlerCalls> g_doubles{key_handler_calls(),
                                             {.menu_toggle = menu_toggle_double,
                                              .menu_is_open = menu_is_open_double,
                                              .menu_text_entry_active = menu_text_entry_active_double,
                                              .menu_text_key = menu_text_key_double,
                                              .menu_type_text = menu_type_text_double,
                                              .states_save_new = states_save_new_double,
                                              .states_load_latest = states_load_latest_double,
                                              .ai_army_possible = ai_army_possible_double,
                                              .ai_army_toggle = ai_army_toggle_double}};

class KeyHandler : public ::testing::Test {
 protected:
  // Once for the whole suite: the joystick subsystem must be running before a virtual pad can be
  // attached.
  static void SetUpTestSuite() { ASSERT_EQ(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS), 0) << SDL_GetError(); }
  void SetUp() override {
    g_calls.clear();
    g_entry = false;
    g_army = false;
    // The page, SDL's modifier state and the hook below are global and outlast a test, so each is
    // put into a known state here.
    licenses_page_close();
    SDL_SetModState(KMOD_NONE);
    g_input_event_hook = record_event;
    // Without player mode a pad has no effect on the keys, and the controller rows of the table
    // would behave like keyboard rows.
    set_player_mode(true);
  }
  void TearDown() override {
    if (pad_ >= 0) SDL_JoystickDetachVirtual(pad_);
    g_input_event_hook = nullptr;
    set_player_mode(false);
  }
  void attach_pad() {
    // Two axes, fifteen buttons and no hats. A failed assertion here leaves this function but not
    // the test that called it.
    pad_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 15, 0);
    ASSERT_GE(pad_, 0) << SDL_GetError();
    ASSERT_GT(SDL_NumJoysticks(), 0);
  }
  // Press and release; the two consumed answers.
  std::pair<int, int> tap(int scancode) { return {desktop_key_hook(scancode, 1), desktop_key_hook(scancode, 0)}; }
  int pad_ = -1;
};

// One row: the state to set up, the key, and the expected result. `consumed` is 1 when the handler
// keeps the key and 0 when it is left to the game or the host.
struct KeyCase {
  const char* name;
  int scancode;
  bool entry, page, army, pad, alt, shift;
  int consumed;
  std::vector<std::string> calls;  // made by the press and the release
};

TEST_F(KeyHandler, TheKeyTable) {
  // The numbers are SDL scancodes: 4 is A, 40 Return, 41 Escape, 62 F5. Actions such as "toggle"
  // appear once for a tap, so they belong to the press alone, while game buttons record both press
  // and release. A letter during text entry is consumed without a call, because its text arrives
  // separately through desktop_type_text.
  const KeyCase cases[] = {
      {"F10 toggles", 67, false, false, false, false, false, false, 1, {"toggle"}},
      {"F10 toggles with a pad", 67, false, false, false, true, false, false, 1, {"toggle"}},
      {"Return reaches the game", 40, false, false, false, false, false, false, 0, {}},
      {"Alt+Return reaches the host", 40, false, false, false, false, true, false, 0, {}},
      {"Alt+Return confirms the form", 40, true, false, false, false, true, false, 1, {"text 1"}},
      {"Return with a pad is dropped", 40, false, false, false, true, false, false, 1, {}},
      {"text entry: Escape", 41, true, false, false, false, false, false, 1, {"text 2"}},
      {"text entry: Backspace", 42, true, false, false, false, false, false, 1, {"text 0"}},
      {"text entry: Tab", 43, true, false, false, false, false, false, 1, {"text 3"}},
      {"text entry: Shift+Tab", 43, true, false, false, false, false, true, 1, {"text 4"}},
      {"text entry: arrows", 79, true, false, false, false, false, false, 1, {"text 8"}},
      {"text entry: keypad Enter with a pad", 88, true, false, false, true, false, false, 1, {"text 1 pad"}},
      {"text entry: letters are taken", 4, true, false, false, false, false, false, 1, {}},
      {"page: Escape closes it", 41, false, true, false, false, false, false, 1, {}},
      {"page: A still reaches the game", 4, false, true, false, false, false, false, 1, {"event 3 1", "event 3 0"}},
      {"F7 without the army", 64, false, false, false, false, false, false, 0, {}},
      {"F7 with the army", 64, false, false, true, false, false, false, 1, {"army"}},
      {"F5 saves", 62, false, false, false, false, false, false, 1, {"save"}},
      {"F6 loads", 63, false, false, false, true, false, false, 1, {"load"}},
      {"pad: F1 reaches the host", 58, false, false, false, true, false, false, 0, {}},
      {"pad: F12 reaches the host", 69, false, false, false, true, false, false, 0, {}},
      {"pad: Escape does nothing", 41, false, false, false, true, false, false, 1, {}},
      {"pad: letters reach nothing", 4, false, false, false, true, false, false, 1, {}},
      {"keyboard: Escape toggles", 41, false, false, false, false, false, false, 1, {"toggle"}},
      {"keyboard: S is the pad's X", 22, false, false, false, false, false, false, 1, {"event 2 1", "event 2 0"}},
      {"keyboard: X reaches the keymap", 27, false, false, false, false, false, false, 0, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs the fixture's fresh state, so SetUp and TearDown are called by hand. The
    // flags are set after it, since it clears them.
    SetUp();
    if (c.pad) attach_pad();
    g_entry = c.entry;
    g_army = c.army;
    if (c.page) licenses_page_show();
    SDL_SetModState(static_cast<SDL_Keymod>((c.alt ? KMOD_LALT : 0) | (c.shift ? KMOD_LSHIFT : 0)));
    // The braces in tap evaluate from left to right, so the press comes before the release; the
    // order of the recorded events depends on it.
    const auto [press, release] = tap(c.scancode);
    EXPECT_EQ(press, c.consumed);
    EXPECT_EQ(release, c.consumed) << "a release goes the same way";
    EXPECT_EQ(g_calls, c.calls);
    // Closing the page makes no recorded call, so it is checked on the page itself.
    if (c.page && c.scancode == 41) {
      EXPECT_FALSE(licenses_page_open());
    }
    // Detaches the row's pad, which would otherwise put the next keyboard row into controller
    // mode.
    TearDown();
    // gtest runs TearDown once more after the test, and later rows do too; -1 keeps them from
    // detaching a pad that is already gone.
    pad_ = -1;
  }
}

// Without a menu that opens, Escape stays the host's key that ends the run.
TEST_F(KeyHandler, EscapeIsLeftToTheHostWhenNoMenuOpens) {
  g_menu_opens = false;
  // The press does try the menu, as the one "toggle" shows, but with no menu open afterwards
  // neither press nor release is consumed.
  EXPECT_EQ(tap(41), (std::pair<int, int>{0, 0}));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"toggle"}));
  g_menu_opens = true;
}

TEST_F(KeyHandler, WithoutPlayerModeAPadDoesNotMatter) {
  attach_pad();
  // Set after the pad is attached, so the pad is present and just the mode differs from the
  // table's row in which Escape does nothing.
  set_player_mode(false);
  EXPECT_EQ(tap(41), (std::pair<int, int>{1, 1}));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"toggle"})) << "keyboard mode: Escape toggles";
}

TEST_F(KeyHandler, MenuButtonTaps) {
  set_desktop_clock_for_testing(fake_now);
  struct Case {
    const char* name;
    uint64_t held;
    bool cancel_press, cancel_release;
    bool toggles;
  };
  // The limit includes its end: 400 ms still counts as a tap, 401 does not.
  const Case cases[] = {
      {"400 ms", 400, false, false, true},
      {"401 ms", 401, false, false, false},
      {"left stick held at the press", 10, true, false, false},
      {"left stick pressed during the tap", 10, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    g_now = 5000;
    zan::menu_button_tap(true, c.cancel_press);
    g_now += c.held;
    // A cancel seen once during the tap must last: the plain release that follows may not bring
    // the toggle back.
    if (c.cancel_release) zan::menu_button_tap(false, true);
    zan::menu_button_tap(false, false);
    EXPECT_EQ(g_calls.size(), c.toggles ? 1u : 0u);
  }
  // TearDown does not do this, and the fake clock would otherwise stay in use for later tests.
  set_desktop_clock_for_testing(nullptr);
}

TEST_F(KeyHandler, TheMenuHostHooks) {
  const MenuHostHooks hooks = desktop_menu_host_hooks();
  EXPECT_TRUE(hooks.pick_mod && hooks.remove_mod && hooks.restart && hooks.restart_to_setup && hooks.quit);
  EXPECT_FALSE(hooks.pick_bios || hooks.import_shaders || hooks.pick_sync_folder || hooks.stop_sync ||
               hooks.sync_answer || hooks.text_field_chosen || hooks.login_hint);
  EXPECT_TRUE(hooks.has_text_input);
  hooks.show_licenses();
  EXPECT_TRUE(hooks.licenses_shown());
  hooks.licenses_close();
  EXPECT_FALSE(hooks.licenses_shown());
  hooks.grab_text_input(1);
  EXPECT_EQ(g_host_input_grabbed, 1);
  // The grab is a global of the host, so it is given back before the test goes on.
  hooks.grab_text_input(0);
  desktop_type_text("abc");
  EXPECT_EQ(g_calls.back(), "type abc");
  // Cancelling the mod dialog does nothing.
  desktop_mod_taken("");
  // Empties the queue of whatever SDL has put there so far, so that the event polled below comes
  // from the restart hook.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  EXPECT_FALSE(restart_requested());
  hooks.restart_to_setup();
  EXPECT_TRUE(restart_requested());
  EXPECT_TRUE(restart_to_setup_requested());
  SDL_Event event{};
  // A restart ends the run through an ordinary quit event; the two flags above are what set it
  // apart from a plain quit.
  EXPECT_EQ(SDL_PollEvent(&event), 1);
  EXPECT_EQ(event.type, static_cast<uint32_t>(SDL_QUIT));
}

}  // namespace
