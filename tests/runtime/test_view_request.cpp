// The game layer's view-size requests as the run loop takes and applies them
// between guest steps, without a window: margins, the loop's line, the run
// configuration and view mirror, the first margins announcement, the frame
// hook and the picture buffer; the resize-driven width.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/bios_image.h"
#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/runner.h"
#include "runtime/view_size.h"
#include "runtime/yield.h"
#include "support/booted_run.h"

namespace {

// The hooks in SetUp capture nothing, so what they see goes into these globals. Globals outlive a
// test, which is why SetUp zeroes both counters.
int g_margin_calls = 0;
int g_hook_calls = 0;
FrameInfo g_last_info{};

// Holds a bare run with only a bus and a picture unit, and no guest program. That is enough
// because the tests call the loop's view step directly.
class ViewRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.bus = std::make_unique<gba::GbaBus>();
    run_.ppu.reset(new gba::Ppu());
    run_.ppu->reset();
    run_.ppu->init();
    options_.max_view_width = 480;
    options_.on_view_margins = [](int, int) { ++g_margin_calls; };
    options_.on_frame = [](const FrameInfo* info) {
      ++g_hook_calls;
      // Copies the struct, since the tests read it after the hook has returned. It keeps the last
      // change's values, so a request that is not applied leaves it alone.
      g_last_info = *info;
    };
    // The run holds a pointer, so a test that writes options_.max_view_width later changes the
    // limit for its next request.
    run_.options = &options_;
    g_margin_calls = g_hook_calls = 0;
  }

  // Requests, lets the loop take it, and returns the loop's line.
  std::string request(uint32_t width, uint32_t height) {
    ::testing::internal::CaptureStderr();
    // Asking only leaves a pending request; the view changes in run_view_size_request, which also
    // clears the pending state.
    request_view_size(width, height);
    EXPECT_TRUE(quillon::view_size_request_pending());
    quillon::run_view_size_request(run_);
    EXPECT_FALSE(quillon::view_size_request_pending());
    const std::string err = ::testing::internal::GetCapturedStderr();
    char asked[64];
    std::snprintf(asked, sizeof asked, "[quillon:runtime] view size requested: %ux%u\n", width, height);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest, returned below, is the line that reports the outcome.
    EXPECT_EQ(err.rfind(asked, 0), 0u) << err;
    return err.substr(std::string(asked).size());
  }

  // Declared before the run that points at it, so it is destroyed after the run.
  quillon::RunOptions options_{};
  quillon::RunState run_;
};

TEST_F(ViewRequest, SizesAndMargins) {
  struct Case {
    uint32_t width, height;
    const char* line;
  };
  // All cases share one run, so each starts from the size the previous one left and their order
  // matters. Margins are what exceeds 240x160, split in two with an odd pixel going right: 301 -
  // 240 = 61 gives 30/31. Height 0 keeps the current height, so 384x0 after 384x200 asks for the
  // same size again and is NOT APPLIED; 150 is raised to 160.
  const Case cases[] = {
      {300, 0, "[quillon:runtime] view size 300 -> 300x160 (margins 30/30 0/0)\n"},
      {301, 0, "[quillon:runtime] view size 301 -> 301x160 (margins 30/31 0/0)\n"},
      {1000, 0, "[quillon:runtime] view size 1000 -> 480x160 (margins 120/120 0/0)\n"},
      {100, 0, "[quillon:runtime] view size 100 -> 240x160 (margins 0/0 0/0)\n"},
      {384, 216, "[quillon:runtime] view size 384 -> 384x216 (margins 72/72 28/28)\n"},
      {384, 200, "[quillon:runtime] view size 384 -> 384x200 (margins 72/72 20/20)\n"},
      {384, 200, "[quillon:runtime] view size 384 -> 384x200 NOT APPLIED (margins 72/72 20/20)\n"},
      {384, 0, "[quillon:runtime] view size 384 -> 384x200 NOT APPLIED (margins 72/72 20/20)\n"},
      {384, 150, "[quillon:runtime] view size 384 -> 384x160 (margins 72/72 0/0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(request(c.width, c.height), c.line);
    EXPECT_EQ(run_.view.view.width, run_.ppu->view_width());
    EXPECT_EQ(run_.config.view_width, static_cast<int32_t>(run_.ppu->view_width()));
    EXPECT_EQ(g_last_info.width, run_.ppu->view_width());
    EXPECT_EQ(g_last_info.height, run_.ppu->view_height());
    // Three bytes per pixel: 300x160 needs 144000 bytes. This holds after a request that is not
    // applied too, because view and buffer both stay as they were.
    EXPECT_EQ(run_.picture.size(), static_cast<size_t>(run_.ppu->view_width()) * run_.ppu->view_height() * 3);
  }
  EXPECT_EQ(g_margin_calls, 1);  // once per run, at the first view with margins
  // Nine cases less the two NOT APPLIED ones.
  EXPECT_EQ(g_hook_calls, 7);    // after every change
}

TEST_F(ViewRequest, TheGamesLimitHolds) {
  // 400 is cut to 300, leaving 60 extra columns and so margins of 30/30.
  options_.max_view_width = 300;
  EXPECT_EQ(request(400, 0), "[quillon:runtime] view size 400 -> 300x160 (margins 30/30 0/0)\n");
  options_.max_view_width = 100;  // raised to 240
  EXPECT_EQ(request(400, 0), "[quillon:runtime] view size 400 -> 240x160 (margins 0/0 0/0)\n");
}

// Only an open window can refuse a size: a windowed run without one (a debug
// server's run opens none) changes its view.
TEST_F(ViewRequest, ARunWithoutAnOpenWindowTakesTheSize) {
  run_.config.window = 1;
  EXPECT_EQ(request(384, 216), "[quillon:runtime] view size 384 -> 384x216 (margins 72/72 28/28)\n");
  EXPECT_EQ(g_hook_calls, 1);
}

// The unwind request brings the guest back to the loop; if the loop left it set, it would still be
// pending after the view change.
TEST_F(ViewRequest, TheLoopClearsTheUnwindItAskedFor) {
  runtime_request_unwind();
  request(300, 0);
  EXPECT_EQ(g_runtime_unwind_request, 0);
  ::testing::internal::CaptureStderr();
  quillon::run_view_size_request(run_);  // nothing pending: nothing printed
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The same on a booted guest program, table-driven, with the loop's lines,
// the frame hook and the margins announcement, and the resize-driven width.
using test_support::BootedRun;

// Keeps a copy of each frame info in call order, so a test can check both the number of calls and
// their contents.
std::vector<FrameInfo> g_frames_seen;
void record_frame(const FrameInfo* info) { g_frames_seen.push_back(*info); }

std::vector<std::pair<int, int>> g_announced;
void record_margins(int left, int right) { g_announced.emplace_back(left, right); }

// Runs the requests against a booted guest program. GoogleTest builds a new fixture for each test,
// so each starts with a new run, while the two global lists must be emptied by hand.
class ViewRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    g_frames_seen.clear();
    g_announced.clear();
    booted.options.on_frame = record_frame;
    booted.options.on_view_margins = record_margins;
  }

  // A request as the game layer makes it, then the loop's view step; returns
  // the loop's line.
  std::string request_and_take(uint32_t width, uint32_t height) {
    // The capture starts before the request, so the returned text holds the request's line as well
    // as the outcome's.
    testing::internal::CaptureStderr();
    request_view_size(width, height);
    quillon::run_view_size_request(booted.run);
    return testing::internal::GetCapturedStderr();
  }

  BootedRun booted{"keypad_frames"};
};

TEST_F(ViewRequests, WidthsAndHeightsBecomeMargins) {
  struct Case {
    uint32_t first_width, first_height;  // a request made before (0: none)
    uint32_t width, height;
    uint32_t left, right, top, bottom;
    bool applied;
  };
  // Unlike the shared run above, each case boots its own and starts at 240x160; the first pair
  // moves it elsewhere when needed. So 240x150 changes nothing from the start, but is applied
  // after 240x200, where the height falls back to 160. 480x1000 stops at 280 lines, with 60 above
  // and below.
  const Case cases[] = {
      {0, 0, 300, 0, 30, 30, 0, 0, true},      {0, 0, 301, 0, 30, 31, 0, 0, true},
      {0, 0, 1000, 0, 120, 120, 0, 0, true},   {300, 0, 100, 0, 0, 0, 0, 0, true},
      {0, 0, 240, 200, 0, 0, 20, 20, true},    {240, 200, 240, 150, 0, 0, 0, 0, true},
      {0, 0, 240, 150, 0, 0, 0, 0, false},     {0, 0, 240, 0, 0, 0, 0, 0, false},
      {300, 0, 300, 0, 30, 30, 0, 0, false},   {0, 0, 480, 1000, 120, 120, 60, 60, true},
  };
  for (const Case& c : cases) {
    BootedRun b("keypad_frames");
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Done before the capture starts, so the preparing request's lines stay out of the compared
    // text.
    if (c.first_width) {
      request_view_size(c.first_width, c.first_height);
      quillon::run_view_size_request(b.run);
    }
    testing::internal::CaptureStderr();
    request_view_size(c.width, c.height);
    quillon::run_view_size_request(b.run);
    const std::string err = testing::internal::GetCapturedStderr();
    const gba::Ppu& ppu = *b.run.ppu;
    EXPECT_EQ(ppu.margin_left, c.left);
    EXPECT_EQ(ppu.margin_right, c.right);
    EXPECT_EQ(ppu.margin_top, c.top);
    EXPECT_EQ(ppu.margin_bottom, c.bottom);
    const uint32_t w = 240 + c.left + c.right, h = 160 + c.top + c.bottom;
    char line[200];
    // The first number is the width as asked, the second the width after limiting: 1000 ->
    // 480x160.
    std::snprintf(line, sizeof line, "[quillon:runtime] view size %u -> %ux%u %s(margins %u/%u %u/%u)\n", c.width, w,
                  h, c.applied ? "" : "NOT APPLIED ", c.left, c.right, c.top, c.bottom);
    char requested[100];
    std::snprintf(requested, sizeof requested, "[quillon:runtime] view size requested: %ux%u\n", c.width, c.height);
    EXPECT_EQ(err, std::string(requested) + line);
    EXPECT_EQ(b.run.config.view_width, static_cast<int32_t>(w));
    EXPECT_EQ(b.run.view.view.width, w);
    EXPECT_EQ(b.run.view.view.left, c.left);
    EXPECT_EQ(b.run.view.view.right, c.right);
    // With an odd split the larger side counts: 30/31 gives 31.
    EXPECT_EQ(b.run.view.view.max_margin, std::max(c.left, c.right));
    EXPECT_EQ(b.run.view.view.has_margins, c.left + c.right + c.top + c.bottom != 0);
    // The picture buffer has exactly the size of the view.
    if (c.applied) {
      EXPECT_EQ(b.run.picture.size(), static_cast<size_t>(w) * h * 3);
    }
    // The height word is cleared after each apply: a later width alone keeps
    // the height.
    request_view_size(w + 2 <= 480 ? w + 2 : w - 2, 0);
    // The extra width must differ from the current one to be a real change: 300 goes to 302, but
    // 480 goes down to 478, since 482 would be cut back to 480.
    quillon::run_view_size_request(b.run);
    EXPECT_EQ(b.run.ppu->margin_top, c.top);
  }
}

TEST_F(ViewRequests, ChangesCallTheFrameHookAndAnnounceMarginsOnce) {
  request_and_take(240, 0);  // the current size: nothing changes
  EXPECT_TRUE(g_frames_seen.empty());
  request_and_take(300, 0);
  // Stops the test here on a mismatch, because the next line reads element 0.
  ASSERT_EQ(g_frames_seen.size(), 1u);
  // Refers into the vector, so it must not be used after the next request: a further push_back may
  // move the elements.
  const FrameInfo& info = g_frames_seen[0];
  EXPECT_EQ(info.width, 300u);
  EXPECT_EQ(info.height, 160u);
  EXPECT_EQ(info.left, 30);
  EXPECT_EQ(info.right, 30);
  // The hook gets the bus's own register array by pointer, not a copy of it.
  EXPECT_EQ(info.io, booted.run.bus->io.regs);
  EXPECT_EQ(info.io_size, 1024u);
  request_and_take(240, 0);
  request_and_take(480, 0);
  request_and_take(240, 200);
  // The changes are 300, 240, 480 and 240x200; the opening request for 240 adds none.
  EXPECT_EQ(g_frames_seen.size(), 4u);
  // The later 480 view has margins of 120/120, yet only the first pair is announced.
  EXPECT_EQ(g_announced, (std::vector<std::pair<int, int>>{{30, 30}}));
  EXPECT_TRUE(booted.run.margins_announced);
}

TEST_F(ViewRequests, ResizeDrivenModeHasItsOwnLimit) {
  // The ordinary limit stays at 480, so a result of 320 can only come from the resize-driven
  // limit.
  booted.options.max_view_width = 480;
  booted.options.resize_max_view_width = 320;
  booted.run.view.resize_driven = true;
  request_and_take(400, 0);
  EXPECT_EQ(booted.run.ppu->view_width(), 320u);
  // A limit below 240 is 240.
  booted.options.resize_max_view_width = 100;
  request_and_take(400, 0);
  EXPECT_EQ(booted.run.ppu->view_width(), 240u);
}

TEST_F(ViewRequests, ResizeDrivenTarget) {
  struct Case {
    int32_t dw, dh;
    uint32_t max, target;
  };
  // The expected widths fit dw * 160 / dh to the nearest pixel: 1920 * 160 / 1080 = 284.4 gives
  // 284, and 1001 * 160 / 600 = 266.9 gives 267. The result is held between 240 and the limit, and
  // the limit itself between 240 and 480, so a limit of 900 acts as 480. A zero side gives 240.
  for (const Case c : {Case{1920, 1080, 480, 284}, Case{0, 1080, 480, 240}, Case{1920, 0, 480, 240},
                       Case{4000, 100, 480, 480}, Case{4000, 100, 300, 300}, Case{100, 1000, 480, 240},
                       Case{4000, 100, 100, 240}, Case{8000, 100, 900, 480}, Case{1001, 600, 480, 267}}) {
    EXPECT_EQ(quillon::resize_driven_target(c.dw, c.dh, c.max), c.target) << c.dw << "x" << c.dh << " max " << c.max;
  }
  // Without a window the resize-driven view changes nothing.
  booted.run.view.resize_driven = true;
  EXPECT_FALSE(apply_resize_driven_view(booted.run));
  EXPECT_EQ(booted.run.ppu->view_width(), 240u);
}

TEST_F(ViewRequests, WidthAloneKeepsTheHeight) {
  // Sets up a height other than 160, so that keeping it can be told from falling back to the
  // default.
  request_view_size(240, 200);
  quillon::run_view_size_request(booted.run);
  request_view_width(300);
  EXPECT_TRUE(view_size_request_pending());
  testing::internal::CaptureStderr();
  quillon::run_view_size_request(booted.run);
  // The whole captured text is the outcome's line; a request by width alone adds no "requested"
  // line here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[quillon:runtime] view size 300 -> 300x200 (margins 30/30 20/20)\n");
  EXPECT_FALSE(view_size_request_pending());
}

}  // namespace
