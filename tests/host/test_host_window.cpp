// The host window for real: an SDL window under the test's own X server,
// read back through the present's own dumps, on the "software" and the
// "opengl" (Mesa) renderers: set-up geometry and options, placement, the
// on-screen controls, overlay pictures, dumps, cadence, the frame-rate
// title, the render-target hash, the sharp scaler's limit and frame resize.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "host/color_lut.h"
#include "host/host_window.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using env_test::ScopedEnv;

struct Rgb {
  uint8_t r, g, b;
};

// A read-back picture: ARGB8888 words.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  // Row-major lookup without a bounds check, so the point must lie inside a picture that really
  // loaded; a failed load leaves the vector empty.
  Rgb at(int x, int y) const {
    const uint32_t p = argb[static_cast<size_t>(y) * width + x];
    // The casts keep the low eight bits of each shifted word: 0xFF123456 >> 16 is 0xFF12, which
    // becomes red 0x12, and the alpha byte falls away.
    return Rgb{static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
  }
};

// A file that is missing or unreadable gives a picture of 0 x 0, so a caller checks the size
// before it looks at pixels. The surface is converted because SDL may load a BMP in another pixel
// format than the one Picture holds.
Picture load_bmp(const std::string& path) {
  Picture pic;
  SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
  if (!loaded) return pic;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(loaded);
  pic.width = s->w;
  pic.height = s->h;
  pic.argb.resize(static_cast<size_t>(s->w) * s->h);
  // Copied row by row because a surface's pitch can be larger than its width times four; the
  // vector holds the rows without such padding.
  for (int y = 0; y < s->h; ++y)
    std::memcpy(&pic.argb[static_cast<size_t>(y) * s->w], static_cast<uint8_t*>(s->pixels) + y * s->pitch, s->w * 4);
  SDL_FreeSurface(s);
  return pic;
}

// Compares channel by channel. The bytes promote to int before the subtraction, so a negative
// difference reaches abs intact; a tolerance of 0 asks for equality.
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string text(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A frame of w x h RGB24 pixels from a colour function.
template <typename F>
std::vector<uint8_t> make_frame(int w, int h, F colour) {
  // Three bytes a pixel in the order red, green, blue with no padding between rows, which matches
  // the RGB24 texture that the set-up test expects.
  std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = colour(x, y);
      uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  return f;
}

// The products wrap at 256, so x = 37 gives red 259 - 256 = 3. Neighbouring pixels still differ in
// at least two channels, so a picture shifted by one pixel fails an exact comparison.
Rgb pattern(int x, int y) {
  return Rgb{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), static_cast<uint8_t>((x + y) * 3)};
}

// Four solid quadrants: filtering leaves their insides alone.
Rgb quadrants(int x, int y) {
  // The right half adds 1 to the index and the lower half adds 2: pixel (130, 90) takes entry 3,
  // {220, 220, 40}.
  static const Rgb colours[4] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}};
  return colours[(x >= 120 ? 1 : 0) + (y >= 80 ? 2 : 0)];
}

// The same colour as the 0x070B14 that SetUp stores in g_host_clear_color; the two have to change
// together.
const Rgb kClear{0x07, 0x0B, 0x14};

// Runs each test once per SDL render driver named by the parameter. SetUp turns on the present's
// dump to numbered bitmaps, a test opens a window through open, and present draws a frame and
// loads the matching bitmap back.
class HostWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // SDL consults this hint when a renderer is created, so it has to be set before the first
    // open.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, GetParam());
    // These globals outlive a single test in the same process, so each test starts by putting them
    // back to known values.
    g_present_scaling = -1;
    g_window_size_request = 0;
    g_host_frame_overlay = nullptr;
    g_host_clear_color = 0x070B14;
    g_vsync_wanted = -1;
    dump_pattern_ = folder_.file("p_%d.bmp");
    dump_.emplace("QUILLON_PRESENT_DUMP", dump_pattern_.c_str());
    // Starting at present 1 with a count far above what a test reaches means that each present
    // leaves a bitmap for present() to read.
    dump_at_.emplace("QUILLON_PRESENT_DUMP_AT", "1");
    dump_count_.emplace("QUILLON_PRESENT_DUMP_COUNT", "100000000");
    // Must follow the three environment overrides: the reload is what makes the present code take
    // up their values.
    present_settings_reload_for_test();
  }
  void TearDown() override {
    // The order matters: the window closes while its settings still hold, then the overrides end,
    // and the reload last picks up the environment without them, so the dump does not carry over
    // into the next test.
    host_window_close(handle_);
    dump_.reset();
    dump_at_.reset();
    dump_count_.reset();
    present_settings_reload_for_test();
  }

  // Opens into the fixture's one handle, with no screen option. An open handle keeps its window,
  // so a test that wants another geometry has to close the handle first.
  bool open(int32_t scale, uint32_t w, uint32_t h, uint8_t adaptive = 0, uint8_t resizable = 0,
            const char* title = "T") {
    return host_window_open(handle_, scale, w, h, title, nullptr, 0, 0, adaptive, resizable);
  }
  // Dereferences the handle's window, so it may be used only between a successful open and the
  // close.
  HostWindow& window() { return *handle_.window; }

  // Presents the frame and reads back what the present drew.
  Picture present(const std::vector<uint8_t>& frame) {
    host_window_present(handle_, frame.data(), nullptr, nullptr);
    // Tracks the number the dump puts into the file name. That number carries on when a window is
    // closed and reopened within a test, so this counter is not reset by open, and a present made
    // past this helper would put the two out of step.
    ++presents_;
    const std::string path = folder_.file("p_" + std::to_string(presents_) + ".bmp");
    Picture pic = load_bmp(path);
    fs::remove(path);
    return pic;
  }

  TempFolder folder_;
  HostWindowHandle handle_;
  std::string dump_pattern_;
  // Optional so that TearDown can end the overrides before it reloads the settings; left to the
  // destructor, they would end after the reload.
  std::optional<ScopedEnv> dump_, dump_at_, dump_count_;
  int presents_ = 0;
};

TEST_P(HostWindowTest, SetUpGeometryFlagsAndLogicalSize) {
  struct Case {
    int32_t scale;
    uint32_t w, h;
    uint8_t adaptive, resizable;
    int window_w, window_h;
    bool can_resize;
    // SDL reports 0 x 0 when a renderer has no logical size; the cases use that for views which
    // the present places itself.
    int logical_w, logical_h;
  };
  const Case cases[] = {
      {3, 240, 160, 0, 0, 720, 480, false, 240, 160},  // native: SDL scales, the user cannot
      {2, 240, 160, 0, 1, 480, 320, true, 240, 160},
      {2, 480, 160, 0, 0, 960, 320, true, 0, 0},       // a wider view: resizable, placed by the present
      {1, 240, 160, 1, 0, 240, 160, true, 0, 0},       // adaptive view
      {0, 0, 0, 0, 0, 240, 160, false, 240, 160},      // no size: 240 x 160 at scale 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " scale " + std::to_string(c.scale));
    ASSERT_TRUE(open(c.scale, c.w, c.h, c.adaptive, c.resizable));
    // The logical size starts at -1 so that an expected 0 must have been written by SDL and cannot
    // be a leftover.
    int ww = 0, wh = 0, lw = -1, lh = -1, tw = 0, th = 0;
    SDL_GetWindowSize(window().window, &ww, &wh);
    SDL_RenderGetLogicalSize(window().renderer, &lw, &lh);
    Uint32 format = 0;
    SDL_QueryTexture(window().texture, &format, nullptr, &tw, &th);
    EXPECT_EQ(ww, c.window_w);
    EXPECT_EQ(wh, c.window_h);
    EXPECT_EQ((SDL_GetWindowFlags(window().window) & SDL_WINDOW_RESIZABLE) != 0, c.can_resize);
    EXPECT_EQ(lw, c.logical_w);
    EXPECT_EQ(lh, c.logical_h);
    EXPECT_EQ(format, static_cast<Uint32>(SDL_PIXELFORMAT_RGB24));
    // A requested size of 0 falls back to the native 240 x 160, and the texture has to follow the
    // fallback, not the request.
    EXPECT_EQ(tw, c.w ? static_cast<int>(c.w) : 240);
    EXPECT_EQ(th, c.h ? static_cast<int>(c.h) : 160);
    EXPECT_TRUE(open(1, 64, 64)) << "a second open of an open handle changes nothing";
    // The second open asked for 64 x 64 and reported success, so the frame width is compared with
    // the first texture's to show that nothing was replaced.
    EXPECT_EQ(window().frame_width, tw);
    host_window_close(handle_);
    EXPECT_FALSE(handle_.open);
  }

  // Beyond the display (the virtual one is 1280 x 1024): the largest whole
  // scale that fits, said in a line (was: a 2160 x 1440 window off it).
  testing::internal::CaptureStderr();
  // Scale 9 asks for 2160 x 1440. The width allows 1280 / 240 = 5 whole steps and the height 1024
  // / 160 = 6; the smaller one decides, which gives 5 and a window of 1200 x 800.
  ASSERT_TRUE(open(9, 240, 160));
  const std::string said = testing::internal::GetCapturedStderr();
  int fitted_w = 0, fitted_h = 0;
  SDL_GetWindowSize(window().window, &fitted_w, &fitted_h);
  EXPECT_EQ(fitted_w, 1200);
  EXPECT_EQ(fitted_h, 800);
  EXPECT_EQ(window().scale, 5);
  EXPECT_NE(said.find("host_window: --scale 9 makes a 2160x1440 window, larger than the display's 1280x1024; "
                      "scale 5 used\n"),
            std::string::npos)
      << said;
  host_window_close(handle_);

  // The launcher's size request wins over the scale and is taken once.
  g_window_size_request = (1000u << 16) | 700u;
  // The request packs the width into the upper 16 bits and the height into the lower: 1000 and 700
  // make 0x03E802BC. Scale 3 alone would have given 720 x 480.
  ASSERT_TRUE(open(3, 240, 160));
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window().window, &ww, &wh);
  EXPECT_EQ(ww, 1000);
  EXPECT_EQ(wh, 700);
  EXPECT_EQ(g_window_size_request, 0u);
  host_window_close(handle_);
  // The upper half is zero, so scale 2 decides and the window is 480 wide. The request is cleared
  // all the same, or it would still be pending at the next open.
  g_window_size_request = 0x0000FFFFu;  // no width: ignored, still taken
  ASSERT_TRUE(open(2, 240, 160));
  SDL_GetWindowSize(window().window, &ww, &wh);
  EXPECT_EQ(ww, 480);
  EXPECT_EQ(g_window_size_request, 0u);
}

TEST_P(HostWindowTest, PositionAndLinkTitle) {
  struct Case {
    const char* pos;
    int x, y;
  };
  // The test's X server is 1280 x 1024; a window of 720 x 480 is centred at (280, 272).
  const Case positions[] = {{"100,50", 100, 50}, {"100", 280, 272}, {"", 280, 272}, {"a,b", 280, 272}};
  // Only a pair of numbers moves the window. One number, an empty string or letters leave it
  // centred: (1280 - 720) / 2 = 280 and (1024 - 480) / 2 = 272.
  for (const Case& c : positions) {
    // Declared inside the loop and before the open, so each position is in force when the window
    // is made and ends with its pass.
    ScopedEnv pos("QUILLON_WINDOW_POS", c.pos);
    ASSERT_TRUE(open(3, 240, 160));
    int x = -1, y = -1;
    SDL_GetWindowPosition(window().window, &x, &y);
    EXPECT_EQ(x, c.x) << c.pos;
    EXPECT_EQ(y, c.y) << c.pos;
    host_window_close(handle_);
  }
  struct Title {
    const char* link;
    const char* title;
  };
  // The title carries the part of the link setting before the colon, or the whole text when there
  // is no colon. An empty or unset variable leaves the title bare.
  const Title titles[] = {{"listen:5000", "T [link listen]"},
                          {"192.168.1.20:5000", "T [link 192.168.1.20]"},
                          {"connect", "T [link connect]"},
                          {"", "T"},
                          {nullptr, "T"}};
  for (const Title& t : titles) {
    ScopedEnv link("QUILLON_LINK", t.link);
    ASSERT_TRUE(open(1, 240, 160));
    EXPECT_STREQ(SDL_GetWindowTitle(window().window), t.title);
    host_window_close(handle_);
  }
  // Calls the function directly because the title is null here; the window then falls back to a
  // title of its own.
  ASSERT_TRUE(host_window_open(handle_, 1, 240, 160, nullptr, nullptr, 0, 0, 0, 0));
  EXPECT_EQ(window().title, "quillon");
}

TEST_P(HostWindowTest, NativeFrameFillsTheWindowScaledNearest) {
  ASSERT_TRUE(open(3, 240, 160));
  const std::vector<uint8_t> frame = make_frame(240, 160, pattern);
  const Picture pic = present(frame);
  ASSERT_EQ(pic.width, 720);
  ASSERT_EQ(pic.height, 480);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 720; ++x) {
      // At scale 3 each frame pixel covers a block of 3 x 3 window pixels: window pixel (5, 7)
      // must show frame pixel (1, 2).
      const Rgb want = pattern(x / 3, y / 3);
      // The counter rises only on a mismatch, because && stops early, and the first four
      // mismatches are printed; the total is checked after the loop.
      if (!near(pic.at(x, y), want, 0) && ++wrong < 5)
        ADD_FAILURE() << x << "," << y << " " << text(pic.at(x, y)) << " want " << text(want);
    }
  EXPECT_EQ(wrong, 0);
  // The rectangle is given in window pixels, not frame pixels, so a native frame reports the full
  // 720 x 480.
  EXPECT_EQ(g_picture_rect.x, 0);
  EXPECT_EQ(g_picture_rect.y, 0);
  EXPECT_EQ(g_picture_rect.width, 720);
  EXPECT_EQ(g_picture_rect.height, 480);
}

TEST_P(HostWindowTest, PlacementInA1000x700Window) {
  const std::vector<uint8_t> frame = make_frame(240, 160, quadrants);
  struct Case {
    int scaling;
    HostRect rect;
    bool exact;      // nearest scaling by a whole factor
    int sharp_w;     // size of the sharp scaler's target, 0 when none is made
  };
  // Whole-factor scaling takes 4, the smaller of 1000 / 240 and 700 / 160 cut to whole numbers, so
  // 960 x 640 sits at (20, 30). The other two fill the width in proportion: 1000 * 160 / 240 is
  // 666, which goes with a width of 999, and (700 - 666) / 2 puts it at y = 17. The sharp target
  // is 240 * 4 = 960 wide.
  const Case cases[] = {
      {1, {20, 30, 960, 640}, true, 0},
      {0, {0, 17, 999, 666}, false, 0},
      {2, {0, 17, 999, 666}, false, 960},  // through the sharp scaler at 4x
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scaling " + std::to_string(c.scaling));
    g_present_scaling = c.scaling;
    // Set again in each pass because an open uses the request up; without it the next window would
    // be 720 x 480.
    g_window_size_request = (1000u << 16) | 700u;
    ASSERT_TRUE(open(3, 240, 160));
    const Picture pic = present(frame);
    ASSERT_EQ(pic.width, 1000);
    ASSERT_EQ(pic.height, 700);
    EXPECT_EQ(g_picture_rect.x, c.rect.x);
    EXPECT_EQ(g_picture_rect.y, c.rect.y);
    EXPECT_EQ(g_picture_rect.width, c.rect.width);
    EXPECT_EQ(g_picture_rect.height, c.rect.height);
    EXPECT_EQ(window().sharp_width, c.sharp_w);
    const HostRect& r = c.rect;
    // Outside the picture: the clear colour; just inside its corners and in
    // the middle of each quadrant: the frame.
    EXPECT_TRUE(near(pic.at(999, 699), kClear, 0)) << text(pic.at(999, 699));
    if (r.y > 0) {
      EXPECT_TRUE(near(pic.at(500, r.y - 1), kClear, 0));
    }
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) {
        // Probes the middle of each quadrant, far from the edges that filtering blurs. With the
        // 960-wide picture at x = 20 the two columns are 260 and 740.
        const int x = r.x + r.width / 4 + qx * r.width / 2;
        const int y = r.y + r.height / 4 + qy * r.height / 2;
        // A tolerance of 1 leaves room for rounding in filtered scaling; the exact case is held to
        // 0 further down.
        EXPECT_TRUE(near(pic.at(x, y), quadrants(qx * 120, qy * 80), 1)) << x << "," << y;
      }
    EXPECT_TRUE(near(pic.at(r.x, r.y), quadrants(0, 0), 1));
    EXPECT_TRUE(near(pic.at(r.x + r.width - 1, r.y + r.height - 1), quadrants(239, 159), 1));
    // Steps of 3 against blocks of 4 reach each offset within a block while testing a ninth of the
    // pixels. Offset 9 belongs to frame pixel 9 / 4 = 2.
    if (c.exact) {
      int wrong = 0;
      for (int y = 0; y < r.height; y += 3)
        for (int x = 0; x < r.width; x += 3)
          wrong += !near(pic.at(r.x + x, r.y + y), quadrants(x / 4, y / 4), 0);
      EXPECT_EQ(wrong, 0);
    }
    host_window_close(handle_);
  }

  // Smooth scaling at exactly 2x needs no sharp scaler.
  g_present_scaling = 2;
  // 480 x 320 is exactly twice the frame, so the fine pattern must come out without any blending
  // between neighbours.
  g_window_size_request = (480u << 16) | 320u;
  ASSERT_TRUE(open(1, 240, 160));
  const Picture pic = present(make_frame(240, 160, pattern));
  EXPECT_EQ(window().sharp_target, nullptr);
  int wrong = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 480; ++x) wrong += !near(pic.at(x, y), pattern(x / 2, y / 2), 0);
  EXPECT_EQ(wrong, 0);
}

// The on-screen controls' shapes as the test reads the layout: the d-pad
// bars, the A and B discs, the shoulders and the two small buttons, blended
// over a black frame.
TEST_P(HostWindowTest, OnScreenControlsAreDrawnWhereTheLayoutPutsThem) {
  // Has to be in place before the open, since visibility is checked right after it, before a
  // present has run.
  ScopedEnv touch("QUILLON_TOUCH_CONTROLS", "1");
  ASSERT_TRUE(open(3, 240, 160));
  EXPECT_TRUE(window().touch_visible);
  // The touch state is written straight into one slot, so no touch event is needed; the present
  // then draws A in its lit colour and B in its idle one.
  window().touches[2].active = 1;
  window().touches[2].buttons = 1;  // A held
  const Picture pic = present(std::vector<uint8_t>(240 * 160 * 3, 0));

  const int w = 240, h = 160;
  // Source-over blending on black leaves colour * alpha / 255: the pale (235, 245, 255) at alpha
  // 70 becomes (64, 67, 70).
  const auto blend = [](int r, int g, int b, int a) {
    return Rgb{static_cast<uint8_t>(r * a / 255), static_cast<uint8_t>(g * a / 255), static_cast<uint8_t>(b * a / 255)};
  };
  const Rgb pale = blend(235, 245, 255, 70);
  const Rgb a_lit = blend(255, 214, 74, 220);
  const Rgb b_idle = blend(83, 196, 255, 148);
  const Rgb black{0, 0, 0};
  // h = 160: b = 160 / 11, a = 160 / 17, c = -(160 / 34); discs of radius
  // 160 / 18; shoulders 160 / 14 high, Select and Start 160 / 32.
  const int b = 14, a = 9, c = -4, radius = 8, shoulder = 11, small = 5;
  // Centres are fractions of the frame size cut to whole pixels: 0.17 * 240 = 40.8 gives 40 and
  // 0.87 * 240 = 208.8 gives 208.
  const int dx = static_cast<int>(0.17 * w), dy = static_cast<int>(0.70 * h);
  const int ax = static_cast<int>(0.87 * w), ay = static_cast<int>(0.62 * h);
  const int bx = static_cast<int>(0.74 * w), by = static_cast<int>(0.76 * h);
  struct Probe {
    const char* what;
    int x, y;  // frame pixel
    Rgb colour;
  };
  // Probes sit just inside and just outside each shape, so a shift or a wrong size shows. Where
  // the d-pad bars cross, two layers of alpha 70 add up to 70 + 70 * 185 / 255 = 120, so the
  // centre is brighter than either bar.
  const Probe probes[] = {
      {"vertical bar", dx + c + a / 2, dy - b + 1, pale},
      {"horizontal bar", dx - b + 1, dy + c + a / 2, pale},
      {"d-pad centre (both bars)", dx, dy, blend(235, 245, 255, 70 + 70 * 185 / 255)},
      {"d-pad corner", dx - b + 1, dy - b + 1, black},
      {"below the vertical bar", dx + c + a / 2, dy + b + 1, black},
      {"A centre, held", ax, ay, a_lit},
      {"A edge row", ax, ay - radius, a_lit},
      {"right of A", ax + radius + 2, ay, black},
      {"B centre", bx, by, b_idle},
      {"L", 3, shoulder - 1, pale},
      {"below L", 3, shoulder, black},
      {"R", static_cast<int>(0.76 * w) + 3, 2, pale},
      {"between L and R", 120, 2, black},
      {"Select", static_cast<int>(0.40 * w) + 1, static_cast<int>(0.87 * h) + small - 1, pale},
      {"Start", static_cast<int>(0.53 * w) + static_cast<int>(0.07 * w) - 1, static_cast<int>(0.87 * h), pale},
      {"right of Start", static_cast<int>(0.53 * w) + static_cast<int>(0.07 * w), static_cast<int>(0.87 * h), black},
  };
  for (const Probe& p : probes) {
    // Takes the middle of the 3 x 3 block that shows a frame pixel: x = 40 is read at window
    // column 121. The tolerance of 3 covers rounding in the blends.
    const Rgb got = pic.at(p.x * 3 + 1, p.y * 3 + 1);
    EXPECT_TRUE(near(got, p.colour, 3)) << p.what << " at " << p.x << "," << p.y << ": " << text(got) << " want "
                                        << text(p.colour);
  }
}

// The front end's overlay slot: one picture at window pixels (10, 10).
uint32_t g_overlay_pixels[16];
// Global because the overlay slot is a plain function that is handed no test state. A step fills
// it and the pixels before the present that reads them; the 16 words hold the largest picture
// used, 4 x 4.
MenuPicture g_overlay;
// Returns how many entries it filled. An unexpected capacity or an empty window size gives 0
// pictures, which then shows up as wrong colours in the test.
int overlay_slot(MenuPicture* pictures, int capacity, int32_t width, int32_t height) {
  if (capacity != 4 || width <= 0 || height <= 0) return 0;
  pictures[0] = g_overlay;
  pictures[1] = MenuPicture{nullptr, 2, 2, 0, 0, 20, 20, 1};  // no pixels: skipped
  return 2;
}

TEST_P(HostWindowTest, OverlayPicturesAreUploadedOnlyWhenTheirSerialOrSizeChanges) {
  ASSERT_TRUE(open(3, 240, 160));
  g_host_frame_overlay = overlay_slot;
  const auto fill = [](uint32_t argb) {
    for (uint32_t& p : g_overlay_pixels) p = argb;
  };
  const std::vector<uint8_t> frame(240 * 160 * 3, 0);
  struct Step {
    uint32_t argb;
    uint32_t size;
    uint32_t serial;
    Rgb shown;
  };
  // The rows depend on their order, since each is judged against the texture the row before it
  // left: the second hands over green pixels but must still show red.
  const Step steps[] = {
      {0xFFFF0000u, 2, 1, {255, 0, 0}},
      {0xFF00FF00u, 2, 1, {255, 0, 0}},  // new pixels, same serial: not uploaded
      {0xFF00FF00u, 2, 2, {0, 255, 0}},
      {0xFF0000FFu, 4, 2, {0, 0, 255}},  // new size: a new texture, same serial or not
  };
  for (const Step& s : steps) {
    fill(s.argb);
    // The pixel pointer is the same in each step, so a change can be recognised only by the serial
    // or the size.
    g_overlay = MenuPicture{g_overlay_pixels, s.size, s.size, 10, 10, 40, 40, s.serial};
    const Picture pic = present(frame);
    EXPECT_TRUE(near(pic.at(12, 12), s.shown, 0)) << text(pic.at(12, 12));
    // The destination starts at 10 and is 40 wide, so 49 is its last pixel and 50 the first one
    // outside.
    EXPECT_TRUE(near(pic.at(49, 49), s.shown, 0));
    EXPECT_TRUE(near(pic.at(50, 50), Rgb{0, 0, 0}, 0)) << "outside the destination";
    EXPECT_EQ(window().overlays[0].width, static_cast<int32_t>(s.size));
    EXPECT_EQ(window().overlays[1].texture, nullptr);
  }
  int lw = 0, lh = 0;
  // Overlays are placed in window pixels. Were the 240 x 160 logical size in force while they are
  // drawn, (10, 10) would land at (30, 30) in this 720 x 480 window; the native frame needs that
  // size back afterwards.
  SDL_RenderGetLogicalSize(window().renderer, &lw, &lh);
  EXPECT_EQ(lw, 240) << "the logical size comes back after the overlays";
  EXPECT_EQ(lh, 160);
  g_host_frame_overlay = nullptr;
}

TEST_P(HostWindowTest, FrameRateShowsInTheTitleAfterHalfASecond) {
  ASSERT_TRUE(open(1, 240, 160, 0, 0, "Card"));
  window().fps_title = 1;
  const std::vector<uint8_t> frame(240 * 160 * 3, 0);
  // Two presents in quick succession stay below the half second, so the title must not have
  // changed yet.
  present(frame);
  present(frame);
  EXPECT_STREQ(SDL_GetWindowTitle(window().window), "Card");
  // Slightly more than half a second; the title is then updated by the next present, not by the
  // passing of time alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(520));
  present(frame);
  const std::string title = SDL_GetWindowTitle(window().window);
  // A search that may match only at position 0 is a prefix test. The three escaped bytes are a
  // dash in UTF-8. The number between the dash and the unit depends on timing, so it is left
  // unchecked.
  EXPECT_EQ(title.rfind("Card \xE2\x80\x94 ", 0), 0u) << title;
  EXPECT_EQ(title.substr(title.size() - 4), " fps") << title;
}

TEST_P(HostWindowTest, RenderTargetHashIsFnv1aOfTheArgbWords) {
  ASSERT_TRUE(open(1, 240, 160));
  SDL_Renderer* r = window().renderer;
  // Nothing is presented here: the renderer is cleared to one colour and the hash is taken from
  // the target directly, so the expected value can be worked out by hand.
  SDL_SetRenderDrawColor(r, 0x12, 0x34, 0x56, 0xFF);
  SDL_RenderClear(r);
  // The standard 32-bit FNV-1a start value. Each byte is mixed in by xor first and multiplication
  // second, and the unsigned product wraps at 32 bits; swapping the two steps would give plain
  // FNV-1 and another hash.
  uint32_t hash = 0x811C9DC5u;
  const uint8_t word[4] = {0x56, 0x34, 0x12, 0xFF};  // 0xFF123456, little-endian
  // Scale 1 makes the target exactly 240 x 160, so the same four bytes are hashed 38,400 times.
  for (int i = 0; i < 240 * 160; ++i)
    for (uint8_t byte : word) hash = (hash ^ byte) * 16777619u;
  EXPECT_EQ(render_target_hash(r), hash);
}

TEST_P(HostWindowTest, SharpTargetBeyondTheRendererLimitIsReportedOnce) {
  ASSERT_TRUE(open(1, 240, 160));
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(window().renderer, &info), 0);
  if (info.max_texture_width <= 0) GTEST_SKIP() << "the renderer reports no texture limit";
  // The smallest factor whose width surely passes the limit: with a limit of 16384, 16384 / 240 +
  // 1 = 69, and 69 * 240 = 16560.
  const int32_t too_big = info.max_texture_width / 240 + 1;
  testing::internal::CaptureStderr();
  // The same failure twice in a row must leave one line, or a window stuck at such a size would
  // repeat it at each attempt.
  EXPECT_FALSE(sharp_scaler_target(window(), too_big));
  EXPECT_FALSE(sharp_scaler_target(window(), too_big));
  // A target that fits ends the silence, so the next failure is reported again. That is why two
  // lines are expected below and not one.
  EXPECT_TRUE(sharp_scaler_target(window(), 2));
  EXPECT_EQ(window().sharp_width, 480);
  EXPECT_FALSE(sharp_scaler_target(window(), too_big));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "host_window: sharp scaler target " + std::to_string(240 * too_big) + "x" +
                           std::to_string(160 * too_big) + " exceeds renderer limit";
  size_t count = 0;
  for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << err;
  // The last failed request also drops the 480-wide target made before it, so no target of the
  // wrong size stays behind.
  EXPECT_EQ(window().sharp_target, nullptr);
}

TEST_P(HostWindowTest, ResizeFrameReplacesTheTextureAndTheLogicalSize) {
  ASSERT_TRUE(open(2, 240, 160));
  // A zero dimension is refused, while the size already in use counts as success.
  EXPECT_FALSE(host_window_resize_frame(handle_, 0, 160));
  EXPECT_TRUE(host_window_resize_frame(handle_, 240, 160));
  ASSERT_TRUE(host_window_resize_frame(handle_, 300, 160));
  int tw = 0, th = 0, lw = -1, lh = -1;
  SDL_QueryTexture(window().texture, nullptr, nullptr, &tw, &th);
  SDL_RenderGetLogicalSize(window().renderer, &lw, &lh);
  EXPECT_EQ(tw, 300);
  EXPECT_EQ(th, 160);
  EXPECT_EQ(lw, 0) << "a wider frame is placed by the present";
  EXPECT_TRUE(window().non_native);
  // Going back to the native size must restore the logical size, which the 300-wide frame had
  // switched off.
  ASSERT_TRUE(host_window_resize_frame(handle_, 240, 160));
  SDL_RenderGetLogicalSize(window().renderer, &lw, &lh);
  EXPECT_EQ(lw, 240);
  // The drawable is still the 480 x 320 of the open: changing the frame size does not resize the
  // window.
  int dw = 0, dh = 0;
  EXPECT_TRUE(host_window_drawable_size(handle_, &dw, &dh));
  EXPECT_EQ(dw, 480);
  EXPECT_EQ(dh, 320);

  // A handle that was never opened must be tolerated: the two queries return false and the present
  // has to return without needing a window.
  HostWindowHandle closed;
  EXPECT_FALSE(host_window_resize_frame(closed, 240, 160));
  EXPECT_FALSE(host_window_drawable_size(closed, &dw, &dh));
  host_window_present(closed, std::vector<uint8_t>(240 * 160 * 3).data(), nullptr, nullptr);
}

TEST_P(HostWindowTest, VsyncWishAtSetUpAndItsChangeAtPresent) {
  struct Case {
    const char* vsync;
    const char* no_vsync;
    int wanted;
  };
  // A wish of -1 means that neither variable decided. The second variable set to 1 beats the
  // first, an empty first one counts as unset, and a second one of 0 expresses no wish at all.
  const Case cases[] = {{"1", nullptr, 1},  {"yes", nullptr, 1}, {"0", nullptr, 0},     {"1", "1", 0},
                        {nullptr, "1", 0}, {"", "1", 0},         {nullptr, nullptr, -1}, {"", "0", -1}};
  for (const Case& c : cases) {
    ScopedEnv vsync("QUILLON_VSYNC", c.vsync);
    ScopedEnv no_vsync("QUILLON_NO_VSYNC", c.no_vsync);
    ASSERT_TRUE(open(1, 240, 160));
    EXPECT_EQ(window().vsync_wanted, c.wanted) << (c.vsync ? c.vsync : "unset") << " / "
                                               << (c.no_vsync ? c.no_vsync : "unset");
    host_window_close(handle_);
  }

  // With no wish of its own the window follows the settings' wish; only a
  // GL or other non-software renderer switches it.
  ASSERT_TRUE(open(1, 240, 160));
  const bool control = std::string(GetParam()) != "software";
  EXPECT_EQ(window().vsync_control, control);
  EXPECT_EQ(window().gl_swap_interval, std::string(GetParam()) == "opengl");
  // Changed while the window is open: the following present has to notice it. The second present
  // with the same wish must stay quiet.
  g_vsync_wanted = 1;
  testing::internal::CaptureStderr();
  const std::vector<uint8_t> frame(240 * 160 * 3, 0);
  present(frame);
  present(frame);
  // Withdrawing the wish counts as a change too; where the renderer can switch, the next present
  // turns vsync off and records 0 as applied.
  g_vsync_wanted = -1;
  present(frame);
  const std::string err = testing::internal::GetCapturedStderr();
  if (control) {
    const size_t on = err.find("host_window: vsync on");
    ASSERT_NE(on, std::string::npos) << err;
    EXPECT_EQ(err.find("host_window: vsync on", on + 1), std::string::npos) << "reported once per change";
    EXPECT_NE(err.find("host_window: vsync off"), std::string::npos) << err;
    EXPECT_EQ(window().vsync_applied, 0);
  } else {
    EXPECT_EQ(err.find("host_window: vsync"), std::string::npos) << err;
  }
}

TEST_P(HostWindowTest, TheScreenProfileMapsEveryPresentedFrame) {
  struct Case {
    const char* option;
    const char* env;
    ColorProfile profile;
  };
  // The names are matched by exact case, so the capitalised spelling selects nothing and falls
  // back to raw.
  const Case cases[] = {{nullptr, nullptr, ColorProfile::Raw},
                        {"backlit", nullptr, ColorProfile::Backlit},
                        {"backlit", "unlit", ColorProfile::Unlit},     // the environment wins
                        {"frontlit", "bogus", ColorProfile::Frontlit},  // a name no profile has is ignored
                        {"Backlit", nullptr, ColorProfile::Raw}};
  const std::vector<uint8_t> frame = make_frame(240, 160, pattern);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option ? c.option : "none") + " / " + (c.env ? c.env : "unset"));
    ScopedEnv screen("QUILLON_SCREEN", c.env);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(host_window_open(handle_, 1, 240, 160, "T", c.option, 0, 0, 0, 0));
    const std::string said = testing::internal::GetCapturedStderr();
    // A screen option that names no profile is told, with the names (was: silently raw).
    const bool unknown = c.option && std::string(c.option) == "Backlit";
    EXPECT_EQ(said.find("host_window: --screen Backlit is no screen colour (raw, unlit, frontlit, backlit, classic); "
                        "raw is used\n") != std::string::npos,
              unknown)
        << said;
    // The expected frame comes from the project's own table functions, so this test shows that the
    // window picks and applies the right profile; it does not check the colours in the table
    // itself.
    ColorLut lut;
    build_color_lut(lut, ColorLutRequest{c.profile, -1.0, 0});
    // Starts as a copy of the frame, so that for an identity table, which is not applied, the
    // expectation is the frame itself.
    std::vector<uint8_t> want = frame;
    if (!lut.identity) apply_color_lut(lut, frame.data(), want.data(), 240, 160);
    // The output buffer exists only when there is a mapping to do: 240 * 160 * 3 = 115,200 bytes,
    // or none for raw.
    EXPECT_EQ(window().colour_out.size(), lut.identity ? 0u : 240u * 160u * 3u);
    const Picture pic = present(frame);
    ASSERT_EQ(pic.width, 240);
    int wrong = 0;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x) {
        const uint8_t* p = &want[(static_cast<size_t>(y) * 240 + x) * 3];
        wrong += !near(pic.at(x, y), Rgb{p[0], p[1], p[2]}, 0);
      }
    EXPECT_EQ(wrong, 0);
    if (c.profile != ColorProfile::Raw) {
      // Without this check a table that did nothing would pass the comparison above unnoticed.
      EXPECT_NE(want, frame) << "the profile changes the picture";
    }
    ASSERT_TRUE(host_window_resize_frame(handle_, 300, 160));
    // The buffer has to grow with the frame, here to 144,000 bytes; left at the old size it could
    // not hold the wider mapped frame.
    EXPECT_EQ(window().colour_out.size(), lut.identity ? 0u : 300u * 160u * 3u);
    host_window_close(handle_);
  }
}

// The parameter doubles as the test's name suffix, so it has to stay a plain word that GoogleTest
// accepts in a name.
INSTANTIATE_TEST_SUITE_P(Renderers, HostWindowTest, ::testing::Values("software", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Dumps and cadence: the dump window and the 16,384-sample cadence file.
class PresentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hint is process-wide and may still name the other driver after the parameterised tests,
    // so it is set again here.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    g_present_scaling = -1;
  }
  void TearDown() override {
    host_window_close(handle_);
    // The environment overrides in these tests are locals of the test body and have ended by the
    // time TearDown runs, so this reload reads the environment without them.
    present_settings_reload_for_test();
  }
  std::vector<std::string> bmp_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_.path()))
      if (e.path().extension() == ".bmp") names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a list.
    std::sort(names.begin(), names.end());
    return names;
  }
  void present_times(int n) {
    const std::vector<uint8_t> frame(240 * 160 * 3, 90);
    for (int i = 0; i < n; ++i) host_window_present(handle_, frame.data(), nullptr, nullptr);
  }
  TempFolder folder_;
  HostWindowHandle handle_;
};

TEST_F(PresentFiles, DumpWindowFollowsAtCountAndEvery) {
  struct Case {
    const char* pattern;
    const char* at;
    const char* count;
    const char* every;
    int presents;
    std::vector<std::string> files;
  };
  // Null leaves a variable unset: the first row shows the defaults, one dump at present 300. The
  // count spans presents, not files: at 2, count 5, every 2 covers presents 2 to 6 and writes 2, 4
  // and 6. The last two rows hold no single integer conversion, so the pattern is refused.
  const Case cases[] = {
      {"d_%d.bmp", nullptr, nullptr, nullptr, 301, {"d_300.bmp"}},
      {"d_%03d.bmp", "2", "3", "0", 6, {"d_002.bmp", "d_003.bmp", "d_004.bmp"}},  // every 0 acts as 1
      {"d_%ld.bmp", "2", "5", "2", 9, {"d_2.bmp", "d_4.bmp", "d_6.bmp"}},
      {"d_%s.bmp", "1", "5", nullptr, 3, {}},
      {"d_%d%d.bmp", "1", "5", nullptr, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string pattern = folder_.file(c.pattern);
    ScopedEnv dump("QUILLON_PRESENT_DUMP", pattern.c_str());
    ScopedEnv at("QUILLON_PRESENT_DUMP_AT", c.at);
    ScopedEnv count("QUILLON_PRESENT_DUMP_COUNT", c.count);
    ScopedEnv every("QUILLON_PRESENT_DUMP_EVERY", c.every);
    // Takes up this row's variables and starts the present number afresh: the second row expects
    // file 002 although 301 presents came before it.
    present_settings_reload_for_test();
    ASSERT_TRUE(host_window_open(handle_, 1, 240, 160, "T", nullptr, 0, 0, 0, 0));
    testing::internal::CaptureStderr();
    present_times(c.presents);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bmp_files(), c.files);
    const bool refused = err.find("[present-dump] ignoring QUILLON_PRESENT_DUMP: the pattern must hold exactly one "
                                  "integer conversion such as %d or %05ld") != std::string::npos;
    // The refusal must appear for exactly those rows that expect no files, so a valid pattern that
    // triggers it fails as well.
    EXPECT_EQ(refused, c.files.empty()) << err;
    if (!c.files.empty()) {
      const Picture pic = load_bmp(folder_.file(c.files[0]));
      EXPECT_EQ(pic.width, 240);
      EXPECT_TRUE(near(pic.at(100, 100), Rgb{90, 90, 90}, 0));
      EXPECT_NE(err.find(" 240x160 -> " + folder_.file(c.files[0])), std::string::npos) << err;
    }
    host_window_close(handle_);
    // The rows share one folder, so the files go before the next row lists it.
    for (const std::string& f : bmp_files()) fs::remove(folder_.file(f));
  }
}

TEST_F(PresentFiles, CadenceFileKeepsTheLast16384Presents) {
  const std::string csv = folder_.file("cadence.csv");
  ScopedEnv cadence("QUILLON_PRESENT_CADENCE", "1");
  ScopedEnv path("QUILLON_PRESENT_CADENCE_DUMP", csv.c_str());
  present_settings_reload_for_test();
  ASSERT_TRUE(host_window_open(handle_, 1, 240, 160, "T", nullptr, 0, 0, 0, 0));
  testing::internal::CaptureStderr();
  // More presents than the 16,384 samples kept, so the oldest are overwritten: 20000 - 16384 =
  // 3616 is the first index left and 19999 the last.
  present_times(20000);
  // Closed while stderr is still captured, so that the line about the written file is in the text
  // and the file is there to read.
  host_window_close(handle_);
  const std::string err = testing::internal::GetCapturedStderr();
  size_t reports = 0;
  for (size_t at = err.find("[present-cadence] n="); at != std::string::npos;
       at = err.find("[present-cadence] n=", at + 1))
    ++reports;
  // One report for each full 360 presents: 20000 / 360 = 55, and the remaining 200 give none.
  EXPECT_EQ(reports, 20000u / 360u);
  EXPECT_NE(err.find("[present-cadence] n=360 fps="), std::string::npos);
  EXPECT_NE(err.find("dwm_hz=0.00 fs=0/360"), std::string::npos) << "no compositor timing here";
  EXPECT_NE(err.find("[present-cadence] dumped 16384 presents -> " + csv), std::string::npos) << err;

  std::ifstream in(csv);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One heading line and 16,384 samples.
  ASSERT_EQ(lines.size(), 16385u);
  EXPECT_EQ(lines[0], "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen");
  // Times count from the oldest sample kept, not from the first present, so row 3616 starts at
  // 0.000.
  EXPECT_EQ(lines[1].substr(0, 10), "3616,0.000");
  EXPECT_EQ(lines.back().substr(0, 6), "19999,");
  // The last three columns without compositor timing: refresh 0, a difference of -1 and not
  // fullscreen.
  EXPECT_NE(lines.back().find(",0,-1,0"), std::string::npos) << lines.back();
}

TEST_F(PresentFiles, AutoControlsHideForAControllerAndShowAgainAtClose) {
  // The subsystem must be running before a virtual pad can be attached, and the pad must be
  // attached before the open that is expected to find it.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "ashgrove test pad";
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  ScopedEnv touch("QUILLON_TOUCH_CONTROLS", "auto");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(host_window_open(handle_, 1, 240, 160, "T", nullptr, 0, 0, 0, 0));
  // Copied while the window is open, because the close is expected to set the global id back to
  // -1.
  const int32_t id = handle_.window->joystick_id;
  EXPECT_GE(id, 0);
  EXPECT_EQ(g_host_controller_id.load(), id);
  EXPECT_FALSE(handle_.window->touch_visible);
  // Closed inside the capture, because the line about the controls being shown again is expected
  // from the close.
  host_window_close(handle_);
  const std::string err = testing::internal::GetCapturedStderr();
  // The pad is described with axes and buttons but no sensors, hence the unavailable gyro.
  EXPECT_NE(err.find("host_window: controller=ashgrove test pad id=" + std::to_string(id) + " gyro=unavailable\n"),
            std::string::npos)
      << err;
  const size_t hidden = err.find("host_window: on-screen controls hidden (a controller is connected)\n");
  const size_t shown = err.find("host_window: on-screen controls shown (no controller)\n");
  EXPECT_NE(hidden, std::string::npos) << err;
  EXPECT_NE(shown, std::string::npos) << err;
  EXPECT_LT(hidden, shown);
  EXPECT_EQ(g_host_controller_id.load(), -1);
  // Removed again so that tests running later in the same process do not find a controller.
  SDL_JoystickDetachVirtual(index);
}

}  // namespace
