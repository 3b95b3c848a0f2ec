// The setup screen in a real SDL window with a GL renderer on a virtual X
// display (this test program runs under Xvfb): events pushed and pixels read
// back through the screen's per-frame hook, game controllers as SDL virtual
// controllers, the file chooser a stand-in "zenity" first on PATH. This test
// program plays the USA release; the tests that need both releases run
// again in a process of their own as "AshgroveRecomp" with an
// "AshgroveRecomp-jp" beside it.
#include "desktop/setup_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/chooser_fixture.h"
#include "desktop/setup_fixture.h"
#include "desktop/setup_panel.h"
#include "platform/process.h"
#include "support/scoped_env.h"

// Drives the real setup screen from inside: a per-frame hook runs one step of a test, which pushes
// SDL events, and the step of the next frame checks the state and pixels they led to. The
// fixture's run method installs the hook, starts the screen and closes it after the last step.
// Rules that need no window, such as click conversion and key repeat, are tested on their own.
// Tests for two releases start this executable again beside a sibling and do their work in that
// child. The function here makes USA the program's own release.
int own_release() { return kRegionUsa; }

namespace {

namespace fs = std::filesystem;
using env_test::ScopedEnv;
using Arguments = std::vector<std::string>;
using setup_test::Bytes;

// The status discs' fills: green for a file that is in place, red for the missing ROM, grey for an
// optional file that is not there.
constexpr Rgb kGreen{46, 125, 50};
constexpr Rgb kRed{211, 47, 47};
constexpr Rgb kGrey{158, 158, 158};
// Has to match the paragraph the panel draws: message_top wraps it to find out how many lines
// stand above the message.
const char* const kBiosParagraph =
    "A GBA BIOS file is best: the game runs on the real BIOS, as on the console. Without one, an HLE BIOS "
    "(built-in replacements for the BIOS's functions) is used instead. It is less tested: some scenes may behave "
    "differently.";

// ---- pixels ----

struct Picture {
  int width = 0;
  int height = 0;
  // Rows follow each other without padding, so pixel (x, y) is at y * width + x.
  std::vector<uint32_t> pixels;

  bool is(int x, int y, Rgb c) const {
    // A point outside the picture matches no colour, so a wrong rectangle makes a check fail
    // instead of reading past the vector.
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return (pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFFu) ==
           ((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
  }
  // Pixels of the error red, alone or blended into a light background (small
  // text has no fully covered pixel): red well above green and blue.
  int count_reddish(int left, int top, int right, int bottom) const {
    int n = 0;
    // The area is cut to the picture, since this loop reads the vector directly and not through
    // is.
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
      for (int x = std::max(left, 0); x < std::min(right, width); ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // The disc red (211, 47, 47) has a lead of 164. Blended half and half with white it is
        // about (233, 151, 151), a lead of 82, which still counts; a grey has a lead of 0.
        n += (r - g > 40 && r - b > 40) ? 1 : 0;
      }
    return n;
  }
  int count(Rgb c, int left, int top, int right, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += is(x, y, c) ? 1 : 0;
    return n;
  }
  // Columns of the leftmost and rightmost pixel of colour c in the rows
  // [top, bottom); {width, -1} when there is none.
  std::pair<int, int> extent(Rgb c, int top, int bottom) const {
    // Both bounds start outside the picture. With no match in a picture 1280 wide, right - left +
    // 1 gives -1280, which no comparison with a real width accepts.
    int left = width, right = -1;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < width; ++x)
        if (is(x, y, c)) left = std::min(left, x), right = std::max(right, x);
    return {left, right};
  }
};

// What the renderer's current target holds: the frame just drawn.
Picture read_picture(SDL_Renderer* renderer) {
  Picture picture;
  // With a render target set, SDL gives the size of that texture, not of the window, so pictures
  // taken after use_output have the size asked for.
  SDL_GetRendererOutputSize(renderer, &picture.width, &picture.height);
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, picture.pixels.data(),
                                 picture.width * 4),
            0)
      << SDL_GetError();
  return picture;
}

// ---- input ----

void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

// No release of the key is sent. The screen acts on the press alone, so one step can push several
// keys and have them handled in order.
void push_key(SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  push(event);
}

void push_quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  push(event);
}

// A negative value is a turn towards the user and moves the focus down, as from the ROM card to
// Remove mod; a positive one moves it up.
void push_wheel(int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = y;
  push(event);
}

void push_drop(SDL_Window* window, const std::string& path) {
  SDL_Event event{};
  event.type = SDL_DROPFILE;
  // SDL's drop events carry a string that the receiver releases with SDL_free, so it must come
  // from SDL's own allocator and not point into path.
  event.drop.file = SDL_strdup(path.c_str());
  event.drop.windowID = SDL_GetWindowID(window);
  push(event);
}

// A left click at window coordinates.
void push_window_click(SDL_Window* window, int x, int y, uint8_t button = SDL_BUTTON_LEFT) {
  // A press without a release, in window coordinates. The screen has to turn them into output
  // pixels itself.
  SDL_Event event{};
  event.type = SDL_MOUSEBUTTONDOWN;
  event.button.windowID = SDL_GetWindowID(window);
  event.button.button = button;
  event.button.state = SDL_PRESSED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  push(event);
}

// A left click on a point of the output: the window position a mouse there
// reports.
void push_click(const SetupFrame& frame, int x, int y) {
  // The reverse of the screen's conversion. With a window of 1088 and an output of 1280, x = 640
  // becomes 544, and the screen turns 544 back into 640. The division rounds down, so points well
  // inside a target are the ones to use.
  int window_width = 0, window_height = 0;
  SDL_GetWindowSize(frame.window, &window_width, &window_height);
  push_window_click(frame.window, x * window_width / frame.state.view.output_width,
                    y * window_height / frame.state.view.output_height);
}

// The rectangle must come from a frame already drawn at the current size, or the click lands where
// the target used to be.
void push_click_centre(const SetupFrame& frame, const SetupRect& r) {
  push_click(frame, r.x + r.width / 2, r.y + r.height / 2);
}

// An SDL virtual game controller with every standard button and axis.
class VirtualPad {
 public:
  VirtualPad() {
    // SDL counts these calls, so the controller can be attached before the screen starts SDL's
    // other parts.
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // One bit for each button, and below one for each axis: six axes give 0x3F. SDL uses the masks
    // to work out which controls the pad has, which it needs to treat it as a game controller.
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "Setup test pad";
    // The result is a device index, which can change when other devices come or go. That is why
    // detach looks the pad up again by its instance id.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    EXPECT_TRUE(SDL_IsGameController(index));
    joystick_ = SDL_JoystickOpen(index);
    EXPECT_NE(joystick_, nullptr) << SDL_GetError();
  }
  ~VirtualPad() { detach(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  // SDL takes over the new value when it next updates its joysticks, so a step that presses a
  // button leaves the check to the following step.
  void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
  void axis(SDL_GameControllerAxis a, int16_t value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }
  void detach() {
    if (!joystick_) return;
    // The id has to be read while the joystick is still open; after the close it is the one thing
    // left to find the device by.
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    // Makes a second call harmless: a test may detach the pad itself, and the destructor then
    // finds nothing to do.
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
};

// ---- the layout, worked out by hand from the panel's rules ----

struct Layout {
  int width, height;
  int card_x[3];
  int card_y, card_width, card_height;
  SetupRect remove_mod, play;
};

// At 1280 the margin is 64 and the gap 25, so a card is (1280 - 128 - 50) / 3 = 367 wide and the
// cards start at 64, 456 and 848. The two buttons share the row: (1280 - 128 - 25) / 2 = 563, the
// second starting at 64 + 563 + 25 = 652. Divisions round down at each size.
const Layout kLayouts[] = {
    {1280, 800, {64, 456, 848}, 128, 367, 272, {64, 684, 563, 76}, {652, 684, 563, 76}},
    {1920, 1200, {96, 684, 1272}, 192, 550, 408, {96, 1026, 845, 114}, {979, 1026, 845, 114}},
    {640, 400, {32, 228, 424}, 64, 184, 136, {32, 342, 282, 38}, {326, 342, 282, 38}},
};

// Comparing with an empty rectangle is how the tests ask whether the selector was left out.
bool same_rect(const SetupRect& a, const SetupRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string describe(const SetupRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + ")";
}

// The status disc's centre of card i.
std::pair<int, int> disc_centre(const SetupState& state, int i) {
  const int W = state.view.output_width;
  // The width shared by the three cards, so a sixth of it is half a card. For the first card at
  // 1280 x 800 the centre is (64 + 183, 128 + 27 + 30) = (247, 185).
  const int U = W - 2 * (W / 20) - 2 * (W / 50);
  const SetupRect& r = state.cards[i].rect;
  return {r.x + U / 6, r.y + 34 * state.view.output_height / 1000 + setup_scaled(state.view, 30)};
}

// Top of the message's first line: below the BIOS paragraph.
int message_top(SetupState& state) {
  const SetupView& view = state.view;
  const int W = view.output_width, H = view.output_height;
  const int S = setup_scaled(view, 26);
  // Reads the first card's rectangle, so a frame must have been drawn before. At 1280 x 800 this
  // is 128 + 272 + 20 = 420.
  const int yh = state.cards[0].rect.y + state.cards[0].rect.height + H / 40;
  // The wrap needs the same font, size and width as the panel's own, 1280 - 128 - 40 = 1112 here;
  // another width could give another number of lines and move the band.
  const int lines = static_cast<int>(
      wrap_text(view, state.regular_font, kBiosParagraph, S, W - 2 * (W / 20) - setup_scaled(view, 40)).size());
  // Heading, gap, paragraph, gap. At scale 1, a paragraph of three lines would put the message at
  // 420 + 26 + 14 + 3 * 31 + 10 = 563.
  return yh + S + setup_scaled(view, 14) + lines * (S + setup_scaled(view, 5)) + setup_scaled(view, 10);
}

// Looks at one text line's height across the full width, below the cards, so the red disc of the
// ROM card is not counted.
int red_in_message_band(SetupState& state, const Picture& picture) {
  const int top = message_top(state);
  return picture.count_reddish(0, top, picture.width, top + setup_scaled(state.view, 26));
}

// ---- the fixture ----

bool beside_japanese_program() { return !region_program_path(kRegionJapan).empty(); }

class SetupScreen : public ::testing::Test {
 protected:
  using Step = std::function<void(SetupFrame&)>;

  SetupScreen() : path_("PATH", chooser_.folder().c_str()) {
    // Lets controller events through while the window lacks the keyboard focus, which it may not
    // get on a display without a window manager.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  }
  void SetUp() override {
    // Makes the test's own images count as the game's files. Without it the screen would refuse
    // the ROMs these tests install.
    releases_.install_digests();
    data_ = folder_.path() + "/data";
    fs::create_directories(data_);
  }
  void TearDown() override { set_setup_frame_hook({}); }

  // Runs the screen with one step per frame (the first on frame 0); after
  // the last step the window is closed. Returns what the screen returned.
  bool run(std::vector<Step> steps) {
    size_t next = 0;
    frames_ = 0;
    // The hook refers to steps and next, which live in this call, so it has to be removed before
    // run returns.
    set_setup_frame_hook([&](SetupFrame& frame) {
      ++frames_;
      if (next < steps.size()) steps[next++](frame);
      // With two steps, the second runs in frame 1 and Quit is pushed in that same frame, behind
      // the events of the step. Counting next once more keeps this branch from running again.
      if (next == steps.size()) {
        ++next;
        push_quit();
      } else if (frames_ > steps.size() + 100) {
        ADD_FAILURE() << "the screen did not close";
        push_quit();
      }
    });
    // Should the hook never run, the screen is closed after a minute.
    EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0) << SDL_GetError();
    // Static because a lambda used as a C callback cannot capture, and atomic because SDL calls
    // timers from another thread. It is cleared below since one test may call run several times.
    static std::atomic<bool> timed_out;
    timed_out = false;
    const SDL_TimerID timer = SDL_AddTimer(
        60000,
        [](Uint32, void*) -> Uint32 {
          timed_out = true;
          SDL_Event quit{};
          quit.type = SDL_QUIT;
          SDL_PushEvent(&quit);
          // Zero tells SDL not to start the timer again.
          return 0;
        },
        nullptr);
    // Blocks until the screen closes; the steps run inside this call.
    const bool result = run_setup_screen(data_);
    SDL_RemoveTimer(timer);
    EXPECT_FALSE(timed_out) << "the screen ran a minute";
    set_setup_frame_hook({});
    // After a normal end next is one more than the number of steps, hence the minimum. A smaller
    // number than the steps given shows that the screen closed early, which the tests check.
    steps_run_ = std::min(next, steps.size());
    // A Quit left behind by a run that ended on Play must not end the next.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return result;
  }

  // Frame 0 step: the frames after draw into an output of this size (a
  // texture of the window's renderer), as a screen of another density would.
  static Step use_output(int width, int height) {
    // The target stays set on the renderer, so the size takes effect from the next frame and
    // checks start in the second step. The texture is not destroyed here because SDL frees a
    // renderer's textures along with it.
    return [width, height](SetupFrame& frame) {
      SDL_Texture* target =
          SDL_CreateTexture(frame.state.view.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
      ASSERT_NE(target, nullptr) << SDL_GetError();
      ASSERT_EQ(SDL_SetRenderTarget(frame.state.view.renderer, target), 0) << SDL_GetError();
    };
  }

  void put(const std::string& relative, const Bytes& bytes) const {
    const fs::path path = fs::path(data_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string text_of(const std::string& relative) const {
    std::ifstream in(fs::path(data_) / relative, std::ios::binary);
    // A missing file reads as an empty text, so tests that expect no file ask exists instead.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& relative) const { return setup_test::exists(data_ + "/" + relative); }

  // Runs this test again in a process of its own, started as a program named
  // AshgroveRecomp with an AshgroveRecomp-jp beside it.
  void rerun_beside_japanese_program() const {
    // Suite and test name together make a filter that picks this one test. In the child the
    // sibling is found, so the test goes on there and does not start another process.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    TempFolder programs;
    const std::string copy = programs.file("AshgroveRecomp");
    std::error_code ec;
    // The link in /proc is resolved first, so that the new name leads to the executable's file and
    // not to the link.
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), copy, ec);
    if (ec) fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
    programs.write_text("AshgroveRecomp-jp", "#!/bin/sh\n");
    std::string output;
    int status = -1;
    ASSERT_TRUE(platform::run_process_capture({copy, "--gtest_filter=" + name}, &output, &status, nullptr));
    EXPECT_EQ(status, 0) << output;
    // An exit status of 0 is also what a filter that matches nothing gives, so the output has to
    // say that one test passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  }

  setup_test::Releases releases_;
  // Must stay before path_, whose initialiser asks it for its folder; members are built in the
  // order they are declared.
  setup_test::FakeChooser chooser_;
  ScopedEnv path_;
  TempFolder folder_;
  TempFolder downloads_;
  std::string data_;
  size_t frames_ = 0;
  size_t steps_run_ = 0;
};

// ---- pure parts ----

TEST(SetupScreenRules, WindowSizeFromTheUsableArea) {
  // The window takes 85 percent of the usable area in the shape 1280 : 800, at most 1120 x 700.
  // For 1280 x 720 the height decides: 612, and 612 * 1.6 = 979. For 1280 x 1024 the width does:
  // 1088, giving 680. Areas that are unknown, not positive or too small for one pixel give the
  // largest size.
  const struct {
    bool have;
    int usable_width, usable_height, width, height;
  } cases[] = {
      {true, 1920, 1080, 1120, 700}, {true, 1280, 720, 979, 612}, {true, 1280, 1024, 1088, 680},
      {true, 100, 20, 27, 17},       {true, 1, 1, 1120, 700},     {true, 0, 900, 1120, 700},
      {true, 1600, -1, 1120, 700},   {false, 1280, 720, 1120, 700},
  };
  for (const auto& c : cases) {
    int width = 0, height = 0;
    setup_window_size(c.have, c.usable_width, c.usable_height, width, height);
    EXPECT_EQ(width, c.width) << c.usable_width << "x" << c.usable_height;
    EXPECT_EQ(height, c.height) << c.usable_width << "x" << c.usable_height;
  }
}

TEST(SetupScreenRules, ClicksInOutputPixels) {
  const struct {
    int x, y, window_width, window_height, output_width, output_height, out_x, out_y;
  } cases[] = {
      {100, 50, 1000, 500, 2000, 1000, 200, 100},  // twice the density
      {333, 1, 1000, 1000, 1500, 1500, 499, 1},    // rounded down
      {640, 400, 1280, 800, 1280, 800, 640, 400},
      {7, 9, 0, 500, 2000, 1000, 7, 9},  // no window size: as it is
      {7, 9, 500, -1, 2000, 1000, 7, 9},
  };
  for (const auto& c : cases) {
    // The function changes the coordinates in place, so the cases work on copies. In the first one
    // 100 * 2000 / 1000 gives 200.
    int32_t x = c.x, y = c.y;
    setup_click_to_output(x, y, c.window_width, c.window_height, c.output_width, c.output_height);
    EXPECT_EQ(x, c.out_x);
    EXPECT_EQ(y, c.out_y);
  }
}

TEST(SetupScreenRules, StickAndDpadDirections) {
  // The D-pad and the stick are joined for a direction, and the directions are tried in the order
  // Up, Down, Left, Right. So in the last case Up from the D-pad wins over a stick pushed down. A
  // negative y is up.
  const struct {
    bool up, down, left, right;
    int16_t x, y;
    PadDirection direction;
  } cases[] = {
      {false, false, false, false, 0, -16000, PadDirection::None},  // exactly 16000 is centred
      {false, false, false, false, 0, 16000, PadDirection::None},
      {false, false, false, false, -16000, 0, PadDirection::None},
      {false, false, false, false, 16000, 0, PadDirection::None},
      {false, false, false, false, 0, -16001, PadDirection::Up},
      {false, false, false, false, 0, 16001, PadDirection::Down},
      {false, false, false, false, -16001, 0, PadDirection::Left},
      {false, false, false, false, 16001, 0, PadDirection::Right},
      {false, false, false, false, 32767, -32768, PadDirection::Up},  // Up before Right
      {false, true, true, false, 0, 0, PadDirection::Down},           // Down before Left
      {false, false, true, true, 0, 0, PadDirection::Left},
      {false, false, false, true, 0, 0, PadDirection::Right},
      {true, false, false, false, 0, 20000, PadDirection::Up},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pad_direction(c.up, c.down, c.left, c.right, c.x, c.y), c.direction)
        << c.up << c.down << c.left << c.right << " " << c.x << "," << c.y;
}

// The frames (1 ms apart from `start`) in which a held direction acts.
std::vector<uint32_t> acting_frames(PadRepeat& repeat, uint32_t start, uint32_t length) {
  std::vector<uint32_t> acted;
  // The times kept are offsets from the start, while start + t may pass the end of the 32-bit
  // range and begin again at 0.
  for (uint32_t t = 0; t < length; ++t)
    if (pad_repeat_step(repeat, PadDirection::Down, start + t)) acted.push_back(t);
  return acted;
}

TEST(SetupScreenRules, HeldDirectionRepeats) {
  PadRepeat repeat;
  const std::vector<uint32_t> acted = acting_frames(repeat, 0, 3000);
  // At once, after 350 ms, then every 90 ms until the hold passes 1.2 s.
  const std::vector<uint32_t> first = {0, 350, 440, 530, 620, 710, 800, 890, 980, 1070, 1160, 1250, 1290};
  ASSERT_GE(acted.size(), first.size());
  // The gap is chosen at the moment a step acts. At 1160 the hold is still under 1200, so the next
  // is 90 later at 1250; that one is past the limit, so 40 later comes 1290.
  EXPECT_EQ(std::vector<uint32_t>(acted.begin(), acted.begin() + first.size()), first);
  // Every 40 ms until it passes 2.5 s: the last such step lands at 2530.
  for (size_t i = first.size(); i < acted.size() && acted[i] <= 2530; ++i)
    EXPECT_EQ(acted[i] - acted[i - 1], 40u) << acted[i];
  // Then every frame.
  const auto every_frame = std::find(acted.begin(), acted.end(), 2530u);
  ASSERT_NE(every_frame, acted.end());
  // From 2530 to 2999 there are 470 milliseconds, and the count matches only if none of them was
  // left out. 2530 itself is 1290 + 31 * 40, the first step past 2500.
  EXPECT_EQ(static_cast<size_t>(acted.end() - every_frame), 3000u - 2530u);

  // Let go and pressed again: acts at once.
  EXPECT_FALSE(pad_repeat_step(repeat, PadDirection::None, 3000));
  EXPECT_FALSE(pad_repeat_step(repeat, PadDirection::None, 3001));
  EXPECT_TRUE(pad_repeat_step(repeat, PadDirection::Down, 3002));
  EXPECT_FALSE(pad_repeat_step(repeat, PadDirection::Down, 3003));

  // Without controllers a hold ends; the same direction later acts at once.
  pad_repeat_release(repeat, 3100);
  EXPECT_EQ(repeat.held, PadDirection::None);
  // Letting go moves the next time a full first delay ahead, 3100 + 350. The press at 3101 acts
  // all the same, because no direction is held any more.
  EXPECT_EQ(repeat.next, 3450u);
  EXPECT_TRUE(pad_repeat_step(repeat, PadDirection::Down, 3101));

  // Across the tick counter's wrap.
  PadRepeat wrapping;
  // The start is 256 ms before the counter wraps, so the repeat at 350 falls at tick 94. Comparing
  // the ticks as plain numbers would make it act too early or too late.
  const std::vector<uint32_t> wrapped = acting_frames(wrapping, 0xFFFFFF00u, 600);
  EXPECT_EQ(std::vector<uint32_t>(wrapped.begin(), wrapped.begin() + 3), (std::vector<uint32_t>{0, 350, 440}));
}

// ---- the screen ----

TEST_F(SetupScreen, WindowSizedFromTheDisplay) {
  // The checks sit inside the hook, so without this flag a screen that drew no frame would pass.
  bool seen = false;
  EXPECT_FALSE(run({[&](SetupFrame& frame) {
    seen = true;
    EXPECT_STREQ(SDL_GetWindowTitle(frame.window), "Ashgrove Recomp");
    int width = 0, height = 0;
    SDL_GetWindowSize(frame.window, &width, &height);
    // The virtual display is 1280 x 1024 with no window manager, so its
    // whole area is usable.
    EXPECT_EQ(width, 1088);
    EXPECT_EQ(height, 680);
    EXPECT_NE(SDL_GetWindowFlags(frame.window) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(frame.state.view.output_width, 1088);
    EXPECT_EQ(frame.state.view.output_height, 680);
    // Both ratios agree here: 1088 / 1280 and 680 / 800 are 0.85.
    EXPECT_FLOAT_EQ(frame.state.view.scale, 0.85f);
    EXPECT_EQ(frame.state.focus, SetupFocus::RomCard);
    // The window's own picture: background, and the focused ROM card's border.
    const Picture picture = read_picture(frame.state.view.renderer);
    EXPECT_TRUE(picture.is(2, 2, kSetupBackground));
    const SetupRect rom = frame.state.cards[kSetupRom].rect;
    EXPECT_TRUE(picture.is(rom.x + 1, rom.y + rom.height / 2, kSetupAccent));
  }}));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(exists("game.cfg"));
}

TEST_F(SetupScreen, NoScreenWithoutVideo) {
  // In a fresh process, before this one has started SDL.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in the child process, so the changed video driver does not reach the other
  // tests. A screen that returns false becomes exit status 0, and the pattern asks for a single
  // line on standard error.
  EXPECT_EXIT(
      {
        ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        std::exit(run_setup_screen(data_) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "^setup: SDL: .+\n$");
  EXPECT_FALSE(exists("game.cfg"));
}

TEST_F(SetupScreen, LayoutAndColoursAtThreeSizes) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(std::to_string(layout.width) + "x" + std::to_string(layout.height));
    // The three sizes have the same shape as 1280 x 800, so the width alone gives the scale: 1,
    // 1.5 and 0.5.
    const float scale = layout.width / 1280.0f;
    // Rounds halves up and stays at 1 or more. At scale 1.5 a border of 4 becomes 6, and at 0.5 a
    // radius of 30 becomes 15.
    auto s = [scale](int n) { return std::max(1, static_cast<int>(n * scale + 0.5f)); };
    run({use_output(layout.width, layout.height),
         [&](SetupFrame& frame) {
           SetupState& state = frame.state;
           ASSERT_EQ(state.view.output_width, layout.width);
           ASSERT_EQ(state.view.output_height, layout.height);
           EXPECT_FLOAT_EQ(state.view.scale, scale);
           for (int i = 0; i < 3; ++i)
             EXPECT_TRUE(same_rect(state.cards[i].rect,
                                   {layout.card_x[i], layout.card_y, layout.card_width, layout.card_height}))
                 << "card " << i << " " << describe(state.cards[i].rect);
           EXPECT_TRUE(same_rect(state.remove_mod_button, layout.remove_mod)) << describe(state.remove_mod_button);
           EXPECT_TRUE(same_rect(state.play_button, layout.play)) << describe(state.play_button);
           EXPECT_TRUE(same_rect(state.release_selector, {})) << "one release: no selector";

           const Picture picture = read_picture(state.view.renderer);
           EXPECT_TRUE(picture.is(2, 2, kSetupBackground));
           EXPECT_TRUE(picture.is(layout.width - 3, layout.height - 3, kSetupBackground));
           const int middle = layout.card_y + layout.card_height / 2;
           EXPECT_TRUE(picture.is(layout.card_x[0], middle, kSetupAccent)) << "focused ROM card";
           // The last column of the focused border, which is s(4) wide. The unfocused BIOS card
           // must already be white at column s(2).
           EXPECT_TRUE(picture.is(layout.card_x[0] + s(4) - 1, middle, kSetupAccent));
           EXPECT_TRUE(picture.is(layout.card_x[1], middle, kSetupBorder)) << "BIOS card";
           EXPECT_TRUE(picture.is(layout.card_x[1] + s(2), middle, kSetupWhite));
           for (int i = 0; i < 3; ++i)
             EXPECT_TRUE(picture.is(layout.card_x[i] + layout.card_width - s(20),
                                    layout.card_y + layout.card_height - s(20), kSetupWhite))
                 << "card " << i;
           // Seven tenths of the radius left of the centre is still inside the disc but clear of
           // the symbol in its middle: 21 of 30 at scale 1.
           const int offset = s(30) * 7 / 10;
           const auto rom = disc_centre(state, kSetupRom);
           const auto bios = disc_centre(state, kSetupBios);
           EXPECT_TRUE(picture.is(rom.first - offset, rom.second, kRed)) << "no ROM: red disc";
           EXPECT_TRUE(picture.is(bios.first - offset, bios.second, kGrey)) << "no BIOS: grey disc";
           EXPECT_TRUE(picture.is(layout.play.x + s(8), layout.play.y + layout.play.height / 2, kSetupDisabledFill));
           EXPECT_EQ(red_in_message_band(state, picture), 0);
           // A click on the disabled Play button. The next frame expects it to take the focus and
           // explain itself, and the one after that shows that the screen did not close.
           push_click_centre(frame, state.play_button);
         },
         [&](SetupFrame& frame) {
           EXPECT_EQ(frame.state.message, "Select the game's ROM first.");
           EXPECT_EQ(frame.state.focus, SetupFocus::Play);
           // Small text gives many reddish pixels, so more than 10 tells a drawn message from a
           // stray one; the frame before had none.
           EXPECT_GT(red_in_message_band(frame.state, read_picture(frame.state.view.renderer)), 10);
         },
         [&](SetupFrame& frame) { EXPECT_EQ(frame.state.message, "Select the game's ROM first.") << "still open"; }});
    EXPECT_EQ(steps_run_, 4u);
    EXPECT_FALSE(exists("game.cfg"));
  }
}

TEST_F(SetupScreen, OneReleaseNoSelector) {
  put("vardun.gba", releases_.usa_rom);
  EXPECT_TRUE(run({use_output(1280, 800),
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::Play) << "a ready ROM focuses Play";
                     EXPECT_TRUE(same_rect(frame.state.release_selector, {}));
                     const Picture picture = read_picture(frame.state.view.renderer);
                     const SetupRect play = frame.state.play_button;
                     EXPECT_TRUE(picture.is(play.x + 1, play.y + play.height / 2, kSetupText)) << "focused";
                     EXPECT_TRUE(picture.is(play.x + 8, play.y + play.height / 2, kSetupAccent));
                     // 24 below the title's top of 44 is the middle of its text. With two releases
                     // a click there would be on the selector.
                     push_click(frame, 640, 800 / 18 + 24);  // on the title
                     push_key(SDLK_UP);                      // Play -> Mod card
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::ModCard) << "the title click does nothing";
                     EXPECT_EQ(frame.state.region, kRegionUsa);
                     // A ready ROM's Play button, unfocused: its border is its fill.
                     const Picture picture = read_picture(frame.state.view.renderer);
                     const SetupRect play = frame.state.play_button;
                     EXPECT_TRUE(picture.is(play.x, play.y + play.height / 2, kSetupAccent));
                     EXPECT_TRUE(picture.is(play.x + 1, play.y + play.height / 2, kSetupAccent));
                     push_key(SDLK_UP);
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::ModCard) << "Up from a card: no selector";
                     // Two keys in one step are handled in order within one frame: Left goes to
                     // the BIOS card, and Up then has nowhere to go.
                     push_key(SDLK_LEFT);
                     push_key(SDLK_UP);
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::BiosCard);
                     push_key(SDLK_LEFT);
                     push_key(SDLK_UP);
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::RomCard);
                     push_key(SDLK_DOWN);
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::RemoveMod);
                     push_key(SDLK_RIGHT);
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::Play);
                     // This is the last step, so run puts Quit behind the key in the same frame.
                     // The result is still true, because Play came first in the queue.
                     push_key(SDLK_KP_ENTER);
                   }}));
  EXPECT_EQ(steps_run_, 8u) << "Play ended the screen";
  EXPECT_EQ(text_of("game.cfg"), "usa\n");
  EXPECT_TRUE(chooser_.runs().empty());
}

TEST_F(SetupScreen, ClosingLeavesGameCfgAlone) {
  put("vardun.gba", releases_.usa_rom);
  // The blanks and the carriage return would be lost if the screen wrote the file anew in its own
  // form, so equal bytes show that it was not touched.
  put("game.cfg", {'u', 's', 'a', ' ', ' ', '\r', '\n'});
  EXPECT_FALSE(run({[&](SetupFrame& frame) { EXPECT_TRUE(frame.state.rom_ready); }}));
  EXPECT_EQ(text_of("game.cfg"), "usa  \r\n");
}

TEST_F(SetupScreen, QuitBeforeAClickInOneFrame) {
  // The chooser would hand over a good ROM, so a click that was handled would leave both a
  // recorded call and an installed file.
  chooser_.choose(downloads_.write("game.gba", releases_.usa_rom));
  EXPECT_FALSE(run({[&](SetupFrame& frame) {
                      push_quit();
                      push_click_centre(frame, frame.state.cards[kSetupRom].rect);
                    },
                    // The frame that handles Quit is still drawn: the last one.
                    [&](SetupFrame&) { EXPECT_TRUE(chooser_.runs().empty()) << "the click after Quit was handled"; },
                    [&](SetupFrame&) { ADD_FAILURE() << "a frame after the one that quit"; }}));
  // Two of the three steps ran, so the screen closed by itself before run came to push its own
  // Quit.
  EXPECT_EQ(steps_run_, 2u);
  EXPECT_TRUE(chooser_.runs().empty());
  EXPECT_FALSE(exists("vardun.gba"));
}

TEST_F(SetupScreen, PickingTheRom) {
  const std::string rom = downloads_.write("Orvanne (USA).gba", releases_.usa_rom);
  const std::string wrong = downloads_.write("Other.gba", releases_.other_rom);
  chooser_.choose(rom);
  std::string owner;
  run({use_output(1280, 800),
       [&](SetupFrame& frame) {
         // The X server's id of the setup window (this display has no other).
         int status = -1;
         // The chooser is told its owner by this number, so the id is taken from outside the
         // program and compared with the argument it passes.
         ASSERT_TRUE(platform::run_process_capture({"/usr/bin/xdotool", "search", "--name", "^Ashgrove Recomp$"},
                                                   &owner, &status, nullptr));
         while (!owner.empty() && owner.back() == '\n') owner.pop_back();
         ASSERT_FALSE(owner.empty());
         push_click_centre(frame, frame.state.cards[kSetupRom].rect);
       },
       [&](SetupFrame& frame) {
         // The chooser has already finished by the next frame: the screen waits for it, so one
         // step later the pick is complete.
         ASSERT_EQ(chooser_.runs().size(), 1u);
         EXPECT_EQ(chooser_.runs()[0],
                   (Arguments{"--file-selection", "--title=Select the game's ROM (Orvanne: The Ashgrove, USA)",
                              "--modal", "--attach=" + owner,
                              "--file-filter=Game Boy Advance ROM (*.gba) | *.gba *.GBA",
                              "--file-filter=All files | *"}));
         SetupState& state = frame.state;
         EXPECT_TRUE(state.rom_ready);
         EXPECT_EQ(state.cards[kSetupRom].text, "Loaded");
         EXPECT_EQ(state.message, "");
         EXPECT_EQ(state.pick_kind, -1);
         EXPECT_EQ(state.focus, SetupFocus::RomCard);
         const auto disc = disc_centre(state, kSetupRom);
         // 21 is seven tenths of the disc's radius of 30, left of the check mark.
         EXPECT_TRUE(read_picture(state.view.renderer).is(disc.first - 21, disc.second, kGreen)) << "green disc";
         // Sets the answer for the call that the key below triggers. Return and, in the next step,
         // Space open the chooser for the focused card just as a click does.
         chooser_.cancel();
         push_key(SDLK_RETURN);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(chooser_.runs().size(), 2u);
         EXPECT_TRUE(frame.state.rom_ready) << "a cancel changes nothing";
         EXPECT_EQ(frame.state.message, "");
         chooser_.choose(wrong);
         push_key(SDLK_SPACE);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(chooser_.runs().size(), 3u);
         EXPECT_EQ(frame.state.focus, SetupFocus::RomCard);
         EXPECT_EQ(frame.state.message, "Wrong file: not this game's ROM (the USA version is needed).");
         EXPECT_GT(red_in_message_band(frame.state, read_picture(frame.state.view.renderer)), 10);
         EXPECT_TRUE(frame.state.rom_ready) << "the installed ROM stays";
       }});
  EXPECT_EQ(steps_run_, 5u);
  // Read after the wrong file was picked, so this also shows that the refusal did not write over
  // the good copy.
  const std::string installed = text_of("vardun.gba");
  EXPECT_EQ(Bytes(installed.begin(), installed.end()), releases_.usa_rom);
  EXPECT_EQ(setup_test::part_files(data_), std::vector<std::string>{});
}

TEST_F(SetupScreen, DroppedFiles) {
  const std::string mod = downloads_.write("Balance Fix.ips", setup_test::ips_patch());
  const std::string notes = downloads_.write_text("notes.txt", "hello");
  run({use_output(1280, 800),
       [&](SetupFrame& frame) { push_drop(frame.window, mod); },
       [&](SetupFrame& frame) {
         SetupState& state = frame.state;
         // The focus moves to the card that matches what was dropped, though it started elsewhere;
         // the name shown is the file's own, without its folder.
         EXPECT_EQ(state.focus, SetupFocus::ModCard) << "the drop takes the focus";
         EXPECT_EQ(state.mod_name, "Balance Fix.ips");
         EXPECT_EQ(state.cards[kSetupMod].symbol, 'v');
         const Picture picture = read_picture(state.view.renderer);
         const auto disc = disc_centre(state, kSetupMod);
         EXPECT_TRUE(picture.is(disc.first - 21, disc.second, kGreen));
         const SetupRect remove = state.remove_mod_button;
         EXPECT_TRUE(picture.is(remove.x + 8, remove.y + remove.height / 2, kSetupWhite)) << "Remove mod enabled";
         push_drop(frame.window, notes);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::ModCard) << "a refused drop moves nothing";
         EXPECT_EQ(frame.state.message,
                   "notes.txt is not this game's ROM (the USA version), the GBA BIOS or a mod (.ips, .ups, .bps).");
         // Works because the mod from the earlier drop is still installed; the refused text file
         // did not replace it.
         push_click_centre(frame, frame.state.remove_mod_button);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::RemoveMod);
         EXPECT_EQ(frame.state.mod_name, "");
         EXPECT_EQ(frame.state.cards[kSetupMod].symbol, '?');
       }});
  EXPECT_EQ(steps_run_, 5u);
  // Removing the mod deletes its copy from the data folder as well as its name from the state.
  EXPECT_EQ(setup_test::names_in(data_ + "/mod"), std::vector<std::string>{});
  EXPECT_TRUE(chooser_.runs().empty());
}

TEST_F(SetupScreen, HighDensityClickHitsTheCard) {
  chooser_.cancel();
  run({use_output(2176, 1360),  // twice the 1088 x 680 window
       [&](SetupFrame& frame) {
         const SetupRect bios = frame.state.cards[kSetupBios].rect;
         // Unconverted, the window position would lie on the ROM card.
         const int x = (bios.x + bios.width / 2) / 2, y = (bios.y + bios.height / 2) / 2;
         // The BIOS card's centre is near x = 1087 in the output, so the window position is 543.
         // Read as an output pixel, 543 lies between 108 and 732, the ROM card. A missing
         // conversion would therefore open the wrong chooser.
         ASSERT_TRUE(setup_rect_contains(frame.state.cards[kSetupRom].rect, x, y));
         push_window_click(frame.window, x, y);
         push_window_click(frame.window, x, y, SDL_BUTTON_RIGHT);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::BiosCard);
         ASSERT_EQ(chooser_.runs().size(), 1u) << "the right button does nothing";
         const Arguments run = chooser_.runs()[0];
         // The title comes right after the mode, and the filter for all files is last, so the
         // card's own filter is the last but one.
         EXPECT_EQ(run[1], "--title=Select the GBA BIOS");
         EXPECT_EQ(run[run.size() - 2], "--file-filter=GBA BIOS (*.bin) | *.bin *.BIN");
       }});
  EXPECT_EQ(steps_run_, 3u);
}

TEST_F(SetupScreen, ControllerTakesOverFromTheKeyboard) {
  const std::string mod = downloads_.write("fix.ups", {'U', 'P', 'S', '1'});
  chooser_.cancel();
  // Attached before the screen opens, so it is there from the first frame.
  VirtualPad pad;
  run({[&](SetupFrame&) {
         // These are ignored while a controller is connected. If they were not, the focus would
         // leave the ROM card and two choosers would open.
         push_key(SDLK_RIGHT);
         push_key(SDLK_RETURN);
         push_key(SDLK_SPACE);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::RomCard) << "arrows do nothing with a controller";
         EXPECT_TRUE(chooser_.runs().empty()) << "Return and Space do nothing with a controller";
         push_wheel(-1);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::RemoveMod) << "the wheel still acts";
         push_wheel(2);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::RomCard);
         push_drop(frame.window, mod);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::ModCard) << "drops still act";
         pad.button(SDL_CONTROLLER_BUTTON_A, true);
       },
       [&](SetupFrame&) {
         ASSERT_EQ(chooser_.runs().size(), 1u) << "A activates";
         EXPECT_EQ(chooser_.runs()[0][1], "--title=Select a mod (.ips, .ups or .bps)");
         // Releasing A and pressing B in one step lets the next frame judge B alone: the number of
         // chooser calls must stay at one.
         pad.button(SDL_CONTROLLER_BUTTON_A, false);
         pad.button(SDL_CONTROLLER_BUTTON_B, true);
       },
       [&](SetupFrame&) {
         EXPECT_EQ(chooser_.runs().size(), 1u) << "B does nothing";
         pad.button(SDL_CONTROLLER_BUTTON_B, false);
         pad.button(SDL_CONTROLLER_BUTTON_START, true);
       },
       [&](SetupFrame&) {
         EXPECT_EQ(chooser_.runs().size(), 2u) << "Start activates";
         pad.button(SDL_CONTROLLER_BUTTON_START, false);
         pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::BiosCard) << "the D-pad moves at once";
         // Let go before the stick is tried, or the D-pad would go on holding Left and hide the
         // stick's value.
         pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
         pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 16000);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::BiosCard) << "16000 is centred";
         // One more than the step before: the limit itself still counts as centred.
         pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 16001);
       },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::ModCard) << "16001 moves";
         pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
         // The key comes one step later, so the screen has a frame in which to notice that the
         // controller is gone.
         pad.detach();
       },
       [&](SetupFrame&) { push_key(SDLK_LEFT); },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::BiosCard) << "the keyboard is back once the controller is gone";
       }});
  EXPECT_EQ(steps_run_, 13u);
}

TEST_F(SetupScreen, ControllerAttachedWhileOpen) {
  // Lives outside the steps, so the controller stays connected until after the screen has closed.
  std::unique_ptr<VirtualPad> pad;
  run({[&](SetupFrame&) { push_key(SDLK_RIGHT); },
       [&](SetupFrame& frame) {
         EXPECT_EQ(frame.state.focus, SetupFocus::BiosCard);
         pad = std::make_unique<VirtualPad>();
       },
       [&](SetupFrame&) { push_key(SDLK_RIGHT); },
       [&](SetupFrame& frame) { EXPECT_EQ(frame.state.focus, SetupFocus::BiosCard) << "the new controller is open"; }});
  EXPECT_EQ(steps_run_, 4u);
}

TEST_F(SetupScreen, PickForTheMenu) {
  const std::string mod = downloads_.write("fix.bps", {'B', 'P', 'S', '1'});
  // A kind outside 0 to 2 must return false, open no chooser and leave this text as it is.
  std::string out = "kept";
  EXPECT_FALSE(pick_setup_file(3, out));
  EXPECT_FALSE(pick_setup_file(-1, out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(chooser_.runs().empty());

  chooser_.choose(mod);
  ASSERT_TRUE(pick_setup_file(kSetupMod, out));
  EXPECT_EQ(out, mod);
  ASSERT_EQ(chooser_.runs().size(), 1u);
  // No window has the keyboard focus here: no owner.
  EXPECT_EQ(chooser_.runs()[0],
            (Arguments{"--file-selection", "--title=Select a mod (.ips, .ups or .bps)",
                       "--file-filter=Mods (*.ips, *.ups, *.bps) | *.ips *.ups *.bps *.IPS *.UPS *.BPS",
                       "--file-filter=All files | *"}));
  chooser_.cancel();
  // True means that the chooser could be asked, not that a file was chosen; the caller has to look
  // for an empty path.
  EXPECT_TRUE(pick_setup_file(kSetupMod, out));
  EXPECT_EQ(out, "") << "a cancel empties the path";
}

// ---- both releases ----

class SetupScreenTwoReleases : public SetupScreen {
 protected:
  void SetUp() override {
    // Comes first because it creates the data folder that both images are then put into.
    SetupScreen::SetUp();
    put("vardun.gba", releases_.usa_rom);
    put("japan/vardun.gba", releases_.japan_rom);
  }

  // Width of the title as drawn: its text-coloured pixels in the title's rows.
  static int drawn_title_width(const Picture& picture, int T) {
    // The title starts an eighteenth of the height down: 800 / 18 = 44. The selector's arrows and
    // border have other colours, so they do not widen the result.
    const int y0 = picture.height / 18;
    const auto [left, right] = picture.extent(kSetupText, y0, y0 + T);
    return right - left + 1;
  }
};

TEST_F(SetupScreenTwoReleases, SelectorToggles) {
  // In the first process this starts the child, reports its outcome and ends the test; the lines
  // below run in the child.
  if (!beside_japanese_program()) return rerun_beside_japanese_program();
  int usa_width = 0;
  EXPECT_TRUE(run({use_output(1280, 800),
                   [&](SetupFrame& frame) {
                     SetupState& state = frame.state;
                     ASSERT_EQ(state.program_count, 2);
                     EXPECT_EQ(state.region, kRegionUsa);
                     const int R = text_width(state.view, state.regular_font, kGameRegions[0].title, 48);
                     // The box reaches 70 past the title on both sides and starts 8 above it, at
                     // 36; its height is 48 + 22.
                     EXPECT_TRUE(same_rect(state.release_selector, {640 - R / 2 - 70, 44 - 8, R + 140, 70}))
                         << describe(state.release_selector);
                     usa_width = drawn_title_width(read_picture(state.view.renderer), 48);
                     // The measured width includes the blank space around the first and last
                     // letters, and soft edge pixels do not match the exact colour, so a few
                     // pixels are allowed for.
                     EXPECT_NEAR(usa_width, R, 6);
                     push_key(SDLK_LEFT);  // Play -> Remove mod
                     push_key(SDLK_UP);    // -> ROM card
                     push_key(SDLK_UP);    // -> selector
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::ReleaseSelector);
                     const Picture picture = read_picture(frame.state.view.renderer);
                     const SetupRect s = frame.state.release_selector;
                     EXPECT_TRUE(picture.is(s.x + 2, s.y + s.height / 2, kSetupAccent));
                     push_key(SDLK_RIGHT);
                   },
                   [&](SetupFrame& frame) {
                     SetupState& state = frame.state;
                     EXPECT_EQ(state.region, kRegionJapan);
                     EXPECT_TRUE(state.rom_ready);
                     const int R = text_width(state.view, state.regular_font, kGameRegions[1].title, 48);
                     const int drawn = drawn_title_width(read_picture(state.view.renderer), 48);
                     EXPECT_NEAR(drawn, R, 6) << "the Japanese title is drawn";
                     // The Japanese title is much longer, so a title that was not redrawn fails
                     // here even if the state had changed.
                     EXPECT_GT(drawn, usa_width + 100);
                     EXPECT_EQ(state.release_selector.width, R + 140);
                     push_key(SDLK_DOWN);
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::RomCard);
                     // A click on the selector both focuses it and switches the release; the next
                     // frame checks the two together.
                     push_click_centre(frame, frame.state.release_selector);
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.focus, SetupFocus::ReleaseSelector);
                     EXPECT_EQ(frame.state.region, kRegionUsa);
                     // With two releases, Left and Right both lead to the other one.
                     push_key(SDLK_LEFT);
                   },
                   [&](SetupFrame& frame) {
                     EXPECT_EQ(frame.state.region, kRegionJapan);
                     push_click_centre(frame, frame.state.play_button);
                   }}));
  EXPECT_EQ(steps_run_, 7u);
  EXPECT_EQ(text_of("game.cfg"), "japan\n");
  EXPECT_TRUE(chooser_.runs().empty());
}

TEST_F(SetupScreenTwoReleases, UnwritableGameCfgStillReachesTheLauncher) {
  if (!beside_japanese_program()) return rerun_beside_japanese_program();
  // A folder where game.cfg goes cannot be written over, even by root.
  fs::create_directories(data_ + "/game.cfg");
  // Checked before the screen runs, so the Japanese answer further down can only come from the
  // choice made on it.
  ASSERT_EQ(choose_region(data_), kRegionUsa);
  testing::internal::CaptureStderr();
  // The whole walk is pushed in one frame. It starts on Play because the ROM is ready, and its
  // keys are handled in order.
  const bool played = run({[&](SetupFrame&) {
    push_key(SDLK_LEFT);   // Play -> Remove mod
    push_key(SDLK_UP);     // -> ROM card
    push_key(SDLK_UP);     // -> selector
    push_key(SDLK_RIGHT);  // the Japanese release
    push_key(SDLK_DOWN);   // -> ROM card
    push_key(SDLK_DOWN);   // -> Remove mod
    push_key(SDLK_RIGHT);  // -> Play
    push_key(SDLK_RETURN);
  }});
  const std::string errors = testing::internal::GetCapturedStderr();
  // Failing to save the choice does not hold up the start: Play still ends the screen with true,
  // and the error goes to standard error.
  EXPECT_TRUE(played);
  EXPECT_NE(errors.find("setup: could not write " + data_ + "/game.cfg: Is a directory\n"), std::string::npos)
      << errors;
  EXPECT_EQ(choose_region(data_), kRegionJapan) << "the chosen release reaches the launcher";
  // The choice is kept in this process, so it is cleared here. The answer goes back to USA, which
  // shows that the kept choice and not the file gave the Japanese one.
  keep_region_choice(-1);
  EXPECT_EQ(choose_region(data_), kRegionUsa);
}

}  // namespace
