// The game layer's view-size requests as the run loop takes and applies
// them between guest steps, without a window: margins, the loop's line, the
// run configuration and view mirror, the first margins announcement, the
// frame hook and the picture buffer; the resize-driven width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ppu.h"
#include "runtime/runner.h"
#include "runtime/view_size.h"
#include "support/booted_run.h"

namespace {

using test_support::BootedRun;

std::vector<FrameInfo> g_hook_calls;
void record_frame(const FrameInfo* info) { g_hook_calls.push_back(*info); }

std::vector<std::pair<int, int>> g_announced;
void record_margins(int left, int right) { g_announced.emplace_back(left, right); }

class ViewRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hook_calls.clear();
    g_announced.clear();
    booted.options.on_frame = record_frame;
    booted.options.on_view_margins = record_margins;
  }

  // A request as the game layer makes it, then the loop's view step; returns
  // the loop's line.
  std::string request_and_take(uint32_t width, uint32_t height) {
    testing::internal::CaptureStderr();
    request_view_size(width, height);
    quillon::view_size_loop_step(booted.run);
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
    if (c.first_width) {
      request_view_size(c.first_width, c.first_height);
      quillon::view_size_loop_step(b.run);
    }
    testing::internal::CaptureStderr();
    request_view_size(c.width, c.height);
    quillon::view_size_loop_step(b.run);
    const std::string err = testing::internal::GetCapturedStderr();
    const gba::Ppu& ppu = *b.run.ppu;
    EXPECT_EQ(ppu.margin_left, c.left);
    EXPECT_EQ(ppu.margin_right, c.right);
    EXPECT_EQ(ppu.margin_top, c.top);
    EXPECT_EQ(ppu.margin_bottom, c.bottom);
    const uint32_t w = 240 + c.left + c.right, h = 160 + c.top + c.bottom;
    char line[200];
    std::snprintf(line, sizeof line, "[quillon:runtime] view size %u -> %ux%u %s(margins %u/%u %u/%u)\n", c.width, w,
                  h, c.applied ? "" : "NOT APPLIED ", c.left, c.right, c.top, c.bottom);
    char requested[100];
    std::snprintf(requested, sizeof requested, "[quillon:runtime] view size requested: %ux%u\n", c.width, c.height);
    EXPECT_EQ(err, std::string(requested) + line);
    EXPECT_EQ(b.run.config.view_width, static_cast<int32_t>(w));
    EXPECT_EQ(b.run.view.view.width, w);
    EXPECT_EQ(b.run.view.view.left, c.left);
    EXPECT_EQ(b.run.view.view.right, c.right);
    EXPECT_EQ(b.run.view.view.max_margin, std::max(c.left, c.right));
    EXPECT_EQ(b.run.view.view.has_margins, c.left + c.right + c.top + c.bottom != 0);
    // The picture buffer has exactly the size of the view.
    if (c.applied) {
      EXPECT_EQ(b.run.picture.size(), static_cast<size_t>(w) * h * 3);
    }
    // The height word is cleared after each apply: a later width alone keeps
    // the height.
    request_view_size(w + 2 <= 480 ? w + 2 : w - 2, 0);
    quillon::view_size_loop_step(b.run);
    EXPECT_EQ(b.run.ppu->margin_top, c.top);
  }
}

TEST_F(ViewRequests, ChangesCallTheFrameHookAndAnnounceMarginsOnce) {
  request_and_take(240, 0);  // the current size: nothing changes
  EXPECT_TRUE(g_hook_calls.empty());
  request_and_take(300, 0);
  ASSERT_EQ(g_hook_calls.size(), 1u);
  const FrameInfo& info = g_hook_calls[0];
  EXPECT_EQ(info.width, 300u);
  EXPECT_EQ(info.height, 160u);
  EXPECT_EQ(info.left, 30);
  EXPECT_EQ(info.right, 30);
  EXPECT_EQ(info.io, booted.run.bus->io.regs);
  EXPECT_EQ(info.io_size, 1024u);
  request_and_take(240, 0);
  request_and_take(480, 0);
  request_and_take(240, 200);
  EXPECT_EQ(g_hook_calls.size(), 4u);
  EXPECT_EQ(g_announced, (std::vector<std::pair<int, int>>{{30, 30}}));
  EXPECT_TRUE(booted.run.margins_announced);
}

TEST_F(ViewRequests, TheGamesLimitHolds) {
  booted.options.max_view_width = 240;
  EXPECT_NE(request_and_take(300, 0).find("view size 300 -> 240x160 NOT APPLIED (margins 0/0 0/0)"),
            std::string::npos);
  // The resize-driven mode has a limit of its own.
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

TEST_F(ViewRequests, NoRequestNoLine) {
  testing::internal::CaptureStderr();
  quillon::view_size_loop_step(booted.run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  request_view_width(300);
  EXPECT_TRUE(view_size_request_pending());
  testing::internal::CaptureStderr();
  quillon::view_size_loop_step(booted.run);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(view_size_request_pending());
  EXPECT_EQ(err, "[quillon:runtime] view size 300 -> 300x160 (margins 30/30 0/0)\n");
}

}  // namespace
