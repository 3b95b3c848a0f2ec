// The host's input on a real window under the test's own X server: the
// key-binding files, the poll's events (pushed SDL events), held keys (real
// X input through xdotool, since pushed events leave SDL's keyboard state
// alone), a virtual game controller (buttons, sticks, pad combos, removal,
// the rewind repeat on a scripted clock, the fast-forward toggle, rumble)
// and the on-screen touch controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/host_input.h"
#include "host/host_window.h"
#include "runtime/env.h"
#include "support/program_run.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using env_test::ScopedEnv;

// Ten button bits, where a set bit means released: with A alone held the value is 0x3FE.
constexpr uint16_t kNoKeys = 0x3FF;

uint32_t g_now = 0;
// Stands in for the window's clock, so time passes for the input code only when a test changes
// g_now.
uint32_t scripted_ticks() { return g_now; }

std::vector<std::pair<uint32_t, int>> g_events;
// Keeps the events in the order they were sent, so the tests can compare order as well as content.
void record_event(uint32_t event, int pressed) { g_events.emplace_back(event, pressed); }

std::vector<std::pair<int, int>> g_hooked_keys;
int g_consume = 0;
// The return value tells the host whether the launcher consumed the key; tests set it through
// g_consume.
int key_hook(int scancode, int down) {
  g_hooked_keys.emplace_back(scancode, down);
  return g_consume;
}

std::string g_typed;
void text_hook(const char* utf8) { g_typed += utf8; }

// The event carries its own modifiers, and the scancode is looked up from the key code. It goes
// through the event queue alone, so a key pushed here is not held down for code that reads the
// keyboard state.
void push_key(SDL_Keycode key, uint16_t mod, bool down = true, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// x and y are fractions of the window from 0 to 1, as SDL reports touches, not pixels.
void push_finger(Uint32 type, SDL_FingerID finger, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  SDL_PushEvent(&e);
}

// The hooks, switches and stick values of the input code are globals, so this fixture resets them
// around every test and gives access to one real window.
class HostInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_input_reset_for_test();
    g_events.clear();
    g_hooked_keys.clear();
    g_consume = 0;
    g_typed.clear();
    g_now = 0;
  }
  void TearDown() override {
    host_window_close(handle);
    // A test that stops at a failed assertion leaves its hooks and switches set; undoing them here
    // keeps them out of the next test.
    g_host_key_hook = nullptr;
    g_host_text_hook = nullptr;
    g_input_event_hook = nullptr;
    g_keyinput_filter = nullptr;
    g_host_input_grabbed = 0;
    g_host_pad_overrides_keyboard = 0;
    g_fast_forward_toggle = 0;
    g_picture_rect = {0, 0, 0, 0};
  }

  // Both variables hold just until this function returns, which covers the opening and the first
  // poll. A null touch gives the touch-controls variable no value.
  void open(const char* touch = nullptr) {
    ScopedEnv renderer("SDL_RENDER_DRIVER", "software");
    ScopedEnv controls("QUILLON_TOUCH_CONTROLS", touch);
    ASSERT_TRUE(host_window_open(handle, 1, 240, 160, title.c_str(), nullptr, 0, 0, 0, 0));
    // The clock is replaced before the first poll, so no poll of a test sees real time.
    handle.window->ticks = scripted_ticks;
    poll();  // the window's own start-up events
  }
  HostInput poll() { return host_poll_input(handle); }
  HostWindow& w() { return *handle.window; }

  HostWindowHandle handle;
  // The process id keeps the titles apart when several test processes have windows on one display.
  const std::string title = "input test " + std::to_string(getpid());
};

TEST_F(HostInputTest, BindingFilesSetButtonsHotKeysAndAssistSettings) {
  open();
  TempFolder folder;
  // Section and key names ignore case, blanks around them are trimmed and a semicolon starts a
  // comment. An empty value or an unknown key name leaves the button without a key, while a line
  // without an equals sign is passed over and the default stays, as for left.
  folder.write_text("keybinds.ini",
                    "# the launcher's file\n"
                    "[player2]\n"
                    "a = E\n"
                    "  [PLAYER1]\n"
                    "A = W\n"
                    "a = Q\n"  // later lines win
                    "\tB\t=\tX   \n"
                    "select = RShift\n"
                    "l = rshift\n"
                    "start =\n"
                    "; up = Y\n"
                    "down = esc\n"
                    "right = NoSuchKey\n"
                    "left\n");
  // The modifier in ctrl+D is lower case, unlike the one in Ctrl+Alt+P, and this binding is the
  // one expected to be rejected below.
  folder.write_text("config.ini",
                    "[KeyMap]\n"
                    "Pause = Ctrl+Alt+P\n"
                    "fullscreen = F11\n"
                    "DisplayPerf = ctrl+D\n"
                    "[Launcher]\n"
                    "assist_tools = 0\n"
                    "assist_fast_forward_multiplier = 25\n"
                    "assist_rewind_key = 21\n"
                    "assist_fast_pad = 110\n");
  host_window_load_bindings(handle, folder.path().c_str(), 1, 4);

  struct Button {
    int bit;
    int32_t scancode;
  };
  // The bit order is A, B, Select, Start, Right, Left, Up, Down, R, L, and scancode 0 means no
  // key. Select and L share the right Shift key, since one key may serve two buttons.
  const Button buttons[] = {
      {0, SDL_SCANCODE_Q},      {1, SDL_SCANCODE_X},       {2, SDL_SCANCODE_RSHIFT}, {3, 0},
      {4, 0},                   {5, SDL_SCANCODE_LEFT},    {6, SDL_SCANCODE_UP},     {7, SDL_SCANCODE_ESCAPE},
      {8, SDL_SCANCODE_V},      {9, SDL_SCANCODE_RSHIFT},
  };
  for (const Button& b : buttons) EXPECT_EQ(w().keymap[b.bit], b.scancode) << "button " << b.bit;

  EXPECT_EQ(w().hot_keys[kHotKeyPause].keycode, SDLK_p);
  EXPECT_EQ(w().hot_keys[kHotKeyPause].modifiers, KMOD_CTRL | KMOD_ALT);
  EXPECT_EQ(w().hot_keys[kHotKeyFullscreen].keycode, SDLK_F11);
  EXPECT_EQ(w().hot_keys[kHotKeyFullscreen].modifiers, 0);
  EXPECT_EQ(w().hot_keys[kHotKeyDisplayPerf].keycode, 0) << "an unreadable binding disables the hot key";
  EXPECT_EQ(w().hot_keys[kHotKeyTurbo].keycode, SDLK_TAB) << "not in the file: the default";
  EXPECT_EQ(w().assist_on, 0);
  // The file asks for 25, which is cut to the upper limit of 10.
  EXPECT_EQ(w().ff_multiplier, 10);
  EXPECT_EQ(w().assist_rewind_key, 21);
  // The file does not name this key, so the default stays: 31 is SDL's scancode for the 2 key.
  EXPECT_EQ(w().assist_fast_key, 31);
  EXPECT_EQ(w().assist_fast_pad, 110);

  // Ctrl+Alt+P: both, either side, and no Shift.
  struct Combo {
    uint16_t mod;
    bool pauses;
  };
  // The binding stores both the left and the right bit of Ctrl and Alt, yet a press has just one
  // of each, so a plain comparison of the masks would miss it. Num Lock must not matter, while an
  // extra Shift must.
  const Combo combos[] = {{KMOD_LCTRL | KMOD_LALT, true},
                          {KMOD_RCTRL | KMOD_RALT, true},
                          {KMOD_LCTRL, false},
                          {KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT, false},
                          {KMOD_LCTRL | KMOD_LALT | KMOD_NUM, true}};
  for (const Combo& c : combos) {
    push_key(SDLK_p, c.mod);
    EXPECT_EQ(poll().toggle_pause, c.pauses) << "mod 0x" << std::hex << c.mod;
  }

  // A multiplier below the range, and the defaults of a folder without files.
  folder.write_text("config.ini", "[launcher]\nassist_fast_forward_multiplier = 1\n");
  host_window_load_bindings(handle, folder.path().c_str(), 1, 4);
  EXPECT_EQ(w().ff_multiplier, 2);
  // The first file had set this to 0. The new one does not mention it, so the value passed to the
  // load counts again: a load does not build on the one before.
  EXPECT_EQ(w().assist_on, 1);
  TempFolder empty;
  // With no files at all the two arguments are what is left, and the multiplier passed in is
  // limited like one from a file: 40 becomes 10.
  host_window_load_bindings(handle, empty.path().c_str(), 0, 40);
  EXPECT_EQ(w().ff_multiplier, 10);
  EXPECT_EQ(w().assist_on, 0);
}

TEST(BindingScancode, SdlNamesThenTheShortNames) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // "Right Shift" is SDL's own name and "RShift" a short one; both give 229. Case does not matter,
  // and an empty or unknown name gives 0, the value for no key.
  const std::pair<const char*, int32_t> cases[] = {
      {"X", SDL_SCANCODE_X},   {"Right Shift", 229}, {"RShift", 229}, {"rshift", 229}, {"ESC", 41},
      {"Return", 40},          {"tab", 43},          {"LAlt", 226},   {"space", 44},  {"Backslash", 49},
      {"backspace", 42},       {"", 0},              {"nope", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(binding_scancode(c.first), c.second) << c.first;
  EXPECT_EQ(binding_scancode(nullptr), 0);
}

TEST_F(HostInputTest, KeyEventsGiveSlotsQuitAndHotKeys) {
  open();
  struct Case {
    SDL_Keycode key;
    uint16_t mod;
    bool repeat;
    // Slot 0 means that nothing was asked for; real slots start at 1.
    int32_t save, load;
    bool quit, fullscreen, pause, perf;
  };
  // F1 to F9 load the slot of their number and with either Shift save it, while Ctrl changes
  // nothing. F10 has no slot, and an auto-repeated press is ignored, so holding F5 does not load
  // over and over.
  const Case cases[] = {
      {SDLK_F5, 0, false, 0, 5, false, false, false, false},
      {SDLK_F5, KMOD_LSHIFT, false, 5, 0, false, false, false, false},
      {SDLK_F5, KMOD_RSHIFT, false, 5, 0, false, false, false, false},
      {SDLK_F5, KMOD_LCTRL, false, 0, 5, false, false, false, false},
      {SDLK_F1, 0, false, 0, 1, false, false, false, false},
      {SDLK_F9, KMOD_LSHIFT, false, 9, 0, false, false, false, false},
      {SDLK_F10, 0, false, 0, 0, false, false, false, false},
      {SDLK_F5, 0, true, 0, 0, false, false, false, false},  // auto-repeat
      {SDLK_ESCAPE, 0, false, 0, 0, true, false, false, false},
      {SDLK_RETURN, KMOD_LALT, false, 0, 0, false, true, false, false},
      {SDLK_RETURN, 0, false, 0, 0, false, false, false, false},
      {SDLK_p, KMOD_LSHIFT, false, 0, 0, false, false, true, false},
      {SDLK_p, 0, false, 0, 0, false, false, false, false},
      {SDLK_f, 0, false, 0, 0, false, false, false, true},
      {SDLK_f, KMOD_LSHIFT, false, 0, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    push_key(c.key, c.mod, true, c.repeat);
    // The release arrives in the same poll as the press and must neither add to the result nor
    // cancel it.
    push_key(c.key, c.mod, false);
    const HostInput in = poll();
    const std::string what = std::string(SDL_GetKeyName(c.key)) + " mod 0x" + std::to_string(c.mod);
    EXPECT_EQ(in.save_slot, c.save) << what;
    EXPECT_EQ(in.load_slot, c.load) << what;
    EXPECT_EQ(in.quit, c.quit) << what;
    EXPECT_EQ(in.toggle_fullscreen, c.fullscreen) << what;
    EXPECT_EQ(in.toggle_pause, c.pause) << what;
    EXPECT_EQ(in.toggle_perf_title, c.perf) << what;
    EXPECT_EQ(in.turbo, 0) << what << ": Turbo is a held key, not an event";
  }

  // The launcher's key hook sees every key first; consuming Escape keeps the run.
  g_host_key_hook = key_hook;
  g_consume = 1;
  push_key(SDLK_ESCAPE, 0);
  push_key(SDLK_ESCAPE, 0, false);
  EXPECT_EQ(poll().quit, 0);
  // The hook gets the release as well as the press, although Escape acts on the press alone.
  ASSERT_EQ(g_hooked_keys.size(), 2u);
  EXPECT_EQ(g_hooked_keys[0], std::make_pair(static_cast<int>(SDL_SCANCODE_ESCAPE), 1));
  EXPECT_EQ(g_hooked_keys[1], std::make_pair(static_cast<int>(SDL_SCANCODE_ESCAPE), 0));
  g_consume = 0;
  push_key(SDLK_ESCAPE, 0);
  EXPECT_EQ(poll().quit, 1);

  // SDL's quit event (SIGINT, SIGTERM) and the window's close button.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(poll().quit, 1);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  // The window id makes this a close event of the window under test.
  close.window.windowID = SDL_GetWindowID(w().window);
  SDL_PushEvent(&close);
  EXPECT_EQ(poll().quit, 1);
  // The quit flag belongs to the poll that saw the event and does not stay set.
  EXPECT_EQ(poll().quit, 0);

  // A handle without a window reports quit with no key pressed, so a loop that polls until quit
  // ends rather than spins.
  HostWindowHandle closed;
  const HostInput none = host_poll_input(closed);
  EXPECT_EQ(none.quit, 1);
  EXPECT_EQ(none.keys, kNoKeys);
}

TEST_F(HostInputTest, GrabbedInputGoesToTheLauncher) {
  open();
  g_host_key_hook = key_hook;
  g_host_text_hook = text_hook;
  g_host_input_grabbed = 1;
  push_key(SDLK_BACKSPACE, 0, true, true);  // repeats reach the hook while grabbed
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // Five bytes of UTF-8, with a two-byte character at each end, must reach the hook unchanged; the
  // copy is bounded by the text buffer inside SDL's event.
  SDL_strlcpy(text.text.text, "\xC3\xA9t\xC3\xA9", sizeof text.text.text);
  SDL_PushEvent(&text);
  const HostInput in = poll();
  EXPECT_EQ(g_typed, "\xC3\xA9t\xC3\xA9");
  ASSERT_EQ(g_hooked_keys.size(), 1u);
  EXPECT_EQ(g_hooked_keys[0].first, SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(in.keys, kNoKeys);
  EXPECT_EQ(in.load_slot, 0);
  g_host_input_grabbed = 0;
  SDL_PushEvent(&text);
  poll();
  EXPECT_EQ(g_typed, "\xC3\xA9t\xC3\xA9") << "text goes to the launcher only while grabbed";
}

TEST_F(HostInputTest, FirstPollSaysWhatInputThereIs) {
  // Capturing has to start before open, because open already makes the first poll, and that is the
  // one that prints the line.
  testing::internal::CaptureStderr();
  open("1");
  poll();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("input: gamecontroller=<none> joysticks=0 touch_controls=1\n"), std::string::npos) << err;
  // The first and the last match are the same position, so the second poll did not print the line
  // again.
  EXPECT_EQ(err.find("input: "), err.rfind("input: ")) << "printed once";
}

// A virtual game controller with every button and axis SDL's mapping has,
// and a rumble callback that records what it got.
class VirtualPad {
 public:
  static constexpr int16_t kReleased = -32768;
  // Attaches the device and opens it as a joystick for setting its state. If attaching fails,
  // index stays negative and joystick null, which is why the tests check index before they use the
  // pad.
  VirtualPad() {
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "ashgrove test pad";
    // SDL hands this pointer back to the rumble callback, so the object must stay at its address
    // for as long as the device is attached.
    desc.userdata = this;
    // A lambda without captures converts to the plain function pointer SDL wants; returning 0
    // reports success.
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualPad*>(self)->rumbles.emplace_back(low, high);
      return 0;
    };
    index = SDL_JoystickAttachVirtualEx(&desc);
    joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    // A trigger's raw range is the whole axis: released is its lowest value.
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, kReleased);
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kReleased);
  }
  ~VirtualPad() { detach(); }
  // May be called more than once: both members are cleared, so the destructor does nothing after a
  // test has detached the pad itself.
  void detach() {
    if (joystick) SDL_JoystickClose(joystick);
    joystick = nullptr;
    if (index >= 0) SDL_JoystickDetachVirtual(index);
    index = -1;
  }
  // The new state reaches SDL at its next joystick update, so a change shows in the poll that
  // follows it.
  void button(SDL_GameControllerButton b, bool down) {
    SDL_JoystickSetVirtualButton(joystick, b, down ? SDL_PRESSED : SDL_RELEASED);
  }
  void axis(SDL_GameControllerAxis a, int16_t value) { SDL_JoystickSetVirtualAxis(joystick, a, value); }

  int index = -1;
  SDL_Joystick* joystick = nullptr;
  std::vector<std::pair<Uint16, Uint16>> rumbles;
};

TEST_F(HostInputTest, ControllerButtonsSticksAndTheStateCombos) {
  open();
  VirtualPad pad;
  ASSERT_GE(pad.index, 0) << SDL_GetError();
  poll();  // the added event opens it
  ASSERT_NE(w().controller, nullptr);
  EXPECT_EQ(g_host_controller_id.load(), w().joystick_id);
  g_input_event_hook = record_event;

  pad.button(SDL_CONTROLLER_BUTTON_A, true);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
  // The raw range from -32768 to 32767 is mapped to 0 to 1, so a raw 0 comes out near 0.5; the
  // check allows for rounding.
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);  // half way
  HostInput in = poll();
  // Bits 0 and 5 are cleared for A and Left, which makes 0x3DE.
  EXPECT_EQ(in.keys, kNoKeys & ~(1u << 0) & ~(1u << 5));
  EXPECT_FLOAT_EQ(g_pad_left_stick[0], -1.0f);
  EXPECT_FLOAT_EQ(g_pad_right_stick[1], 1.0f);
  EXPECT_NEAR(g_pad_left_trigger, 0.5f, 0.001f);
  // The sticks and the trigger moved in the same poll but send no events; the list holds the two
  // buttons alone.
  EXPECT_EQ(g_events, (std::vector<std::pair<uint32_t, int>>{{SDL_CONTROLLER_BUTTON_A, 1},
                                                             {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1}}));
  pad.button(SDL_CONTROLLER_BUTTON_A, false);
  pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  poll();
  // Cleared after the poll that releases the buttons, so that nothing it sent counts in the next
  // part.
  g_events.clear();

  // L3 held, R1 pressed: one save, one line; held on: nothing more, and R
  // and L read as released though R1 is the R button.
  pad.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
  // L3 has to be seen as held before R1 goes down, so the press gets a poll of its own.
  poll();
  pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  testing::internal::CaptureStderr();
  in = poll();
  // Nothing has changed since the last poll; a combo that looked at the held state instead of the
  // press would save a second time here.
  HostInput again = poll();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(in.save_slot, 1);
  EXPECT_EQ(in.load_slot, 0);
  EXPECT_EQ(again.save_slot, 0);
  EXPECT_EQ(in.keys, kNoKeys);
  EXPECT_EQ(again.keys, kNoKeys);
  EXPECT_EQ(err, "state_combo: L3+R1 -> save slot 1\n");
  EXPECT_EQ(g_events, (std::vector<std::pair<uint32_t, int>>{{SDL_CONTROLLER_BUTTON_LEFTSTICK, 1}}))
      << "shoulder changes under L3 are not sent";
  pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
  poll();
  pad.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  EXPECT_EQ(poll().save_slot, 1) << "a new press fires again";
  pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  testing::internal::CaptureStderr();
  in = poll();
  // R1 is still held while L1 goes down. The captured text is exactly one line, so the older press
  // did not save again.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "state_combo: L3+L1 -> load slot 1\n");
  EXPECT_EQ(in.load_slot, 1);

  // Without L3 the shoulders are the console's R and L again.
  pad.button(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
  in = poll();
  // R is bit 8 and L is bit 9, which leaves 0x0FF; without L3 the held shoulders no longer ask for
  // a save either.
  EXPECT_EQ(in.keys, kNoKeys & ~(1u << 8) & ~(1u << 9));
  EXPECT_EQ(in.save_slot, 0);

  // The game layer's filter sees the value last.
  g_keyinput_filter = [](uint16_t keys) { return static_cast<uint16_t>(keys | 0x300); };
  // Both shoulders are still held, but the filter sets their bits again, so the value returned
  // shows no button pressed.
  EXPECT_EQ(poll().keys, kNoKeys);
}

TEST_F(HostInputTest, RemovingTheControllerInAutoModeShowsTheTouchControls) {
  // The pad is attached before the window opens, so the automatic mode finds a controller at
  // start-up and begins with the touch controls hidden.
  VirtualPad pad;
  ASSERT_GE(pad.index, 0) << SDL_GetError();
  testing::internal::CaptureStderr();
  open("auto");
  const std::string opened = testing::internal::GetCapturedStderr();
  EXPECT_NE(opened.find("gyro=unavailable\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("host_window: on-screen controls hidden (a controller is connected)\n"), std::string::npos);
  EXPECT_EQ(w().touch_visible, 0);
  const int32_t id = g_host_controller_id.load();
  ASSERT_GE(id, 0);

  ASSERT_TRUE(host_rumble(1.5f, -0.2f, 100));
  ASSERT_TRUE(host_rumble(0.5f, 1.0f, 100));
  ASSERT_EQ(pad.rumbles.size(), 2u);
  // Strengths are limited to 0 to 1 and scaled to 65535: 1.5 gives 65535 and -0.2 gives 0. In the
  // second call 0.5 is 32767.5, which is rounded up to 32768.
  EXPECT_EQ(pad.rumbles[0], std::make_pair(Uint16{65535}, Uint16{0}));
  EXPECT_EQ(pad.rumbles[1], std::make_pair(Uint16{32768}, Uint16{65535}));

  // The device goes away while the host still has its controller open; the next poll takes in the
  // removal and lets go of it.
  pad.detach();
  testing::internal::CaptureStderr();
  poll();
  const std::string removed = testing::internal::GetCapturedStderr();
  EXPECT_NE(removed.find("host_window: on-screen controls shown (no controller)\n"), std::string::npos) << removed;
  EXPECT_EQ(w().touch_visible, 1);
  EXPECT_EQ(w().controller, nullptr);
  // -1 is the id for no controller, which other code can read without the window.
  EXPECT_EQ(g_host_controller_id.load(), -1);
  EXPECT_FALSE(host_rumble(1.0f, 1.0f, 100)) << "no controller, no rumble";
}

TEST_F(HostInputTest, HeldRewindStepsEveryHalfSecond) {
  open();
  VirtualPad pad;
  ASSERT_GE(pad.index, 0) << SDL_GetError();
  poll();
  ASSERT_NE(w().controller, nullptr);
  // The default rewind pad binding is the left trigger.
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  std::vector<uint32_t> steps;
  // Thirteen polls, 100 ms apart, with the trigger held throughout. The press steps at 0, then 500
  // and 1000 follow; the last poll at 1200 comes before the next step is due.
  for (g_now = 10000; g_now <= 11200; g_now += 100)
    if (poll().rewind) steps.push_back(g_now - 10000);
  EXPECT_EQ(steps, (std::vector<uint32_t>{0, 500, 1000}));
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, VirtualPad::kReleased);
  EXPECT_EQ(poll().rewind, 0);
  pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  // The clock now stands at 11400, just 400 ms after the last step at 11000, so this step comes
  // from the new press and not from the repeat.
  g_now += 100;
  EXPECT_EQ(poll().rewind, 1) << "a new press steps at once";
}

TEST_F(HostInputTest, FastForwardHeldOrToggled) {
  open();
  VirtualPad pad;
  ASSERT_GE(pad.index, 0) << SDL_GetError();
  poll();
  // The default fast pad binding is the right trigger.
  const auto press = [&](bool down) {
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, down ? 32767 : VirtualPad::kReleased);
    return poll().turbo;
  };
  EXPECT_EQ(press(true), 1);
  EXPECT_EQ(press(false), 0);
  g_fast_forward_toggle = 1;
  // In toggle mode only the change from released to pressed counts: the first press turns it on,
  // holding and releasing keep it on, the press at poll 3 turns it off, and it stays off after
  // that.
  const bool presses[] = {true, true, false, true, false, false};
  const uint8_t turbo[] = {1, 1, 1, 0, 0, 0};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(press(presses[i]), turbo[i]) << "poll " << i;
}

TEST_F(HostInputTest, TouchPointsPressButtonsAndSteer) {
  open("1");
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w().window, &ww, &wh);
  // The controls are laid out over the picture's rectangle. With the picture filling the window,
  // the finger fractions below are fractions of the picture too.
  g_picture_rect = {0, 0, ww, wh};
  g_input_event_hook = record_event;

  push_finger(SDL_FINGERDOWN, 7, 0.87f, 0.62f);  // A
  push_finger(SDL_FINGERDOWN, 8, 0.25f, 0.70f);  // Right
  // Two fingers count at the same time: clearing bit 0 for A and bit 4 for Right leaves 0x3EE.
  EXPECT_EQ(poll().keys, kNoKeys & ~1u & ~(1u << 4));
  push_finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f);  // off every button
  // Sliding off a button releases it without lifting the finger, and the other finger keeps its
  // own button.
  EXPECT_EQ(poll().keys, kNoKeys & ~(1u << 4));
  push_finger(SDL_FINGERUP, 8, 0.25f, 0.70f);
  push_finger(SDL_FINGERUP, 7, 0.5f, 0.5f);
  EXPECT_EQ(poll().keys, kNoKeys);

  // A touch that starts off the buttons steers the right stick: 0.05 of a
  // 240-wide picture is 12 pixels, half of 0.15 x its 160 lines.
  push_finger(SDL_FINGERDOWN, 9, 0.50f, 0.30f);
  push_finger(SDL_FINGERMOTION, 9, 0.55f, 0.0f);
  const HostInput steer = poll();
  EXPECT_EQ(steer.keys, kNoKeys) << "it presses nothing it crosses";
  EXPECT_NEAR(g_pad_right_stick[0], 0.5f, 1e-4);
  // The finger moved up by 0.30 of 160 lines, which is 48 pixels where 24 are full deflection, so
  // the value is limited to -1.
  EXPECT_FLOAT_EQ(g_pad_right_stick[1], -1.0f);
  push_finger(SDL_FINGERUP, 9, 0.55f, 0.0f);
  // This poll takes in the lifted finger, so the touch record is free before the next part writes
  // to it directly.
  poll();

  // The extra touch buttons are events 2 and 3 of the game layer.
  g_events.clear();
  // The record is filled by hand instead of through finger events. Bits 10 and 11 lie above the
  // ten console buttons and so do not appear in the key value.
  TouchPoint& t = w().touches[0];
  t.active = 1;
  t.buttons = 1u << 10;
  poll();
  t.buttons = (1u << 10) | (1u << 11);
  poll();
  t.buttons = 0;
  poll();
  // One event is sent for each bit that changes: holding bit 10 while bit 11 is added does not
  // send event 2 again, and clearing both releases them in bit order.
  EXPECT_EQ(g_events, (std::vector<std::pair<uint32_t, int>>{{2, 1}, {3, 1}, {2, 0}, {3, 0}}));
  // Empties the record, so that the check below depends on the new finger alone.
  t = TouchPoint{};

  // Without visible controls touches are not read.
  w().touch_visible = 0;
  push_finger(SDL_FINGERDOWN, 10, 0.87f, 0.62f);
  // The finger is at the spot that pressed A earlier, so the hidden controls are the reason
  // nothing is pressed.
  EXPECT_EQ(poll().keys, kNoKeys);
}

// Real X input for the held keys: the window takes the focus, xdotool
// presses through the XTest extension.
class HeldKeys : public HostInputTest {
 protected:
  // Returns true only if the tool ended with exit code 0; a run cut off by the time limit counts
  // as a failure.
  bool xdotool(std::vector<std::string> args) {
    // A tool that waits for something that never comes ends the test, not the suite.
    args.insert(args.begin(), {"/usr/bin/timeout", "20", "/usr/bin/xdotool"});
    // The program gets this list as its environment, which holds just what is needed to reach the
    // X server; a variable that is not set is left out.
    std::vector<std::string> env;
    for (const char* keep : {"DISPLAY", "XAUTHORITY"})
      if (const char* v = env_text(keep)) env.push_back(std::string(keep) + "=" + v);
    return test_support::run_program(args, env, folder.path()).exit_code == 0;
  }
  // Polls until `done` holds for the input (at most two seconds).
  template <typename F>
  HostInput poll_until(F done) {
    HostInput in{};
    for (int i = 0; i < 200; ++i) {
      in = poll();
      // Leaves before sleeping, so the input returned is the very one that met the condition,
      // which matters for values that last a single poll. After the time limit the last input is
      // returned and the caller's own check fails.
      if (done(in)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return in;
  }
  void focus() {
    SDL_SysWMinfo info;
    // SDL requires the caller to fill in the version before it will return the window information.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(w().window, &info)) << SDL_GetError();
    // The x11 part of the union read below holds a valid window only under this subsystem.
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    poll();
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(info.info.x11.window)}));
    // SDL drops a click that comes just after the window takes the focus
    // (the click that activates a window): on a busy machine the focus can
    // reach SDL in the same pump as the test's first press, so wait until
    // SDL has taken it and a moment has passed.
    for (int i = 0; i < 200; ++i) {
      // SDL learns of the new focus from the events that a poll takes in, so sleeping alone would
      // not be enough.
      poll();
      if (SDL_GetKeyboardFocus() == w().window) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), w().window) << "the window never took the focus";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  TempFolder folder;
};

TEST_F(HeldKeys, KeyboardButtonsTurboAndTheAssistKeys) {
  open();
  focus();
  ASSERT_TRUE(xdotool({"keydown", "x"}));
  HostInput in = poll_until([](const HostInput& i) { return i.keys != kNoKeys; });
  EXPECT_EQ(in.keys, kNoKeys & ~1u) << "X is A";
  ASSERT_TRUE(xdotool({"keydown", "Up"}));
  in = poll_until([](const HostInput& i) { return (i.keys & (1u << 6)) == 0; });
  // X stays down while Up is added, so bits 0 and 6 are both clear and the value is 0x3BE.
  EXPECT_EQ(in.keys, kNoKeys & ~1u & ~(1u << 6));
  g_host_input_grabbed = 1;
  // Both keys are still physically down here; the grab alone hides them.
  EXPECT_EQ(poll().keys, kNoKeys) << "the launcher's text entry has the keyboard";
  g_host_input_grabbed = 0;
  ASSERT_TRUE(xdotool({"keyup", "x", "Up"}));
  in = poll_until([](const HostInput& i) { return i.keys == kNoKeys; });
  EXPECT_EQ(in.keys, kNoKeys);

  // Turbo (Tab) while held; with Shift it is another key.
  ASSERT_TRUE(xdotool({"keydown", "Tab"}));
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.turbo != 0; }).turbo, 1);
  ASSERT_TRUE(xdotool({"keydown", "shift"}));
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.turbo == 0; }).turbo, 0);
  ASSERT_TRUE(xdotool({"keyup", "shift", "Tab"}));
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.turbo == 0; }).turbo, 0);

  // Toggle mode: press and release Tab turns it on, a second press off.
  // (The key is read held, once a poll: a tap must outlast one poll.)
  g_fast_forward_toggle = 1;
  ASSERT_TRUE(xdotool({"keydown", "Tab"}));
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.turbo != 0; }).turbo, 1);
  ASSERT_TRUE(xdotool({"keyup", "Tab"}));
  // A value that must stay the same cannot be waited for, so this pause gives the release time to
  // arrive before the single poll looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(poll().turbo, 1) << "released, still on";
  ASSERT_TRUE(xdotool({"keydown", "Tab"}));
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.turbo == 0; }).turbo, 0);
  ASSERT_TRUE(xdotool({"keyup", "Tab"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(poll().turbo, 0) << "released, still off";
  g_fast_forward_toggle = 0;

  // The assist keys: 2 fast forward, 1 rewind (one step at the press).
  ASSERT_TRUE(xdotool({"keydown", "2"}));
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.turbo != 0; }).turbo, 1);
  ASSERT_TRUE(xdotool({"keyup", "2"}));
  ASSERT_TRUE(xdotool({"keydown", "1"}));
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.rewind != 0; }).rewind, 1);
  // The window runs on the scripted clock, which this test does not advance, so the next step
  // cannot become due however slow the machine is.
  EXPECT_EQ(poll().rewind, 0) << "the next step waits 500 ms";
  ASSERT_TRUE(xdotool({"keyup", "1"}));

  // The launcher's switch: while a controller is attached the keyboard's
  // buttons count for nothing.
  VirtualPad pad;
  ASSERT_GE(pad.index, 0) << SDL_GetError();
  g_host_pad_overrides_keyboard = 1;
  ASSERT_TRUE(xdotool({"keydown", "x"}));
  // The key needs time to arrive; a poll made too early would show no button for the wrong reason.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(poll().keys, kNoKeys);
  // The X key is still held from before, so its button must come back without a new press.
  pad.detach();
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.keys != kNoKeys; }).keys, kNoKeys & ~1u)
      << "without a controller the keyboard counts again";
  ASSERT_TRUE(xdotool({"keyup", "x"}));
}

TEST_F(HeldKeys, ABindingFileMovesAButton) {
  open();
  folder.write_text("keybinds.ini", "[player1]\na = Q\n");
  // The bindings may change while the window is open; the new key counts from the next poll.
  host_window_load_bindings(handle, folder.path().c_str(), 1, 4);
  focus();
  ASSERT_TRUE(xdotool({"keydown", "x"}));
  // Waits for the key to arrive, since the check is that it does nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(poll().keys, kNoKeys) << "X is no longer A";
  ASSERT_TRUE(xdotool({"keyup", "x"}));
  ASSERT_TRUE(xdotool({"keydown", "q"}));
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.keys != kNoKeys; }).keys, kNoKeys & ~1u);
  ASSERT_TRUE(xdotool({"keyup", "q"}));
}

TEST_F(HeldKeys, DraggingTheMouseTurnsTheGyro) {
  open();
  focus();
  int x = 0, y = 0;
  SDL_GetWindowPosition(w().window, &x, &y);
  ASSERT_TRUE(xdotool({"mousemove", std::to_string(x + 100), std::to_string(y + 80), "mousedown", "1"}));
  // The drag must have been seen before the pointer moves, so that the motion to the starting
  // point is not counted in the sum below.
  poll_until([](const HostInput& i) { return i.mouse_drag != 0; });
  // The double dash ends the tool's options, so that a negative distance would not be taken for
  // one.
  ASSERT_TRUE(xdotool({"mousemove_relative", "--", "30", "0"}));
  // Each poll gives the motion since the one before; on a busy machine the
  // server may deliver the move in more than one event, so add them up.
  int dx = 0, dragging_polls = 0, moving_polls = 0;
  // The condition also does the adding up: it runs once for every poll and stops at 30 pixels, or
  // at the time limit if motion was lost.
  poll_until([&](const HostInput& i) {
    dx += i.mouse_dx;
    moving_polls += i.mouse_dx != 0;
    dragging_polls += i.mouse_dx != 0 && i.mouse_drag == 1;
    return dx >= 30;
  });
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  // An exact match also catches motion counted twice, which the condition above would let through.
  EXPECT_EQ(dx, 30);
  EXPECT_GT(moving_polls, 0);
  EXPECT_EQ(dragging_polls, moving_polls) << "every move came while the button was down";
  EXPECT_EQ(poll_until([](const HostInput& i) { return i.mouse_drag == 0; }).mouse_drag, 0);
}

}  // namespace
