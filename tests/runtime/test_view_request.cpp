// The game layer's view-size request as the run loop takes and applies it.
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

namespace {

int g_margin_calls = 0;
int g_hook_calls = 0;
FrameInfo g_last_info{};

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
      g_last_info = *info;
    };
    run_.options = &options_;
    g_margin_calls = g_hook_calls = 0;
  }

  // Requests, lets the loop take it, and returns the loop's line.
  std::string request(uint32_t width, uint32_t height) {
    ::testing::internal::CaptureStderr();
    request_view_size(width, height);
    EXPECT_TRUE(quillon::view_size_request_pending());
    quillon::run_view_size_request(run_);
    EXPECT_FALSE(quillon::view_size_request_pending());
    const std::string err = ::testing::internal::GetCapturedStderr();
    char asked[64];
    std::snprintf(asked, sizeof asked, "[quillon:runtime] view size requested: %ux%u\n", width, height);
    EXPECT_EQ(err.rfind(asked, 0), 0u) << err;
    return err.substr(std::string(asked).size());
  }

  quillon::RunOptions options_{};
  quillon::RunState run_;
};

TEST_F(ViewRequest, SizesAndMargins) {
  struct Case {
    uint32_t width, height;
    const char* line;
  };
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
    EXPECT_EQ(run_.picture.size(), static_cast<size_t>(run_.ppu->view_width()) * run_.ppu->view_height() * 3);
  }
  EXPECT_EQ(g_margin_calls, 1);  // once per run, at the first view with margins
  EXPECT_EQ(g_hook_calls, 7);    // after every change
}

TEST_F(ViewRequest, TheGamesLimitHolds) {
  options_.max_view_width = 300;
  EXPECT_EQ(request(400, 0), "[quillon:runtime] view size 400 -> 300x160 (margins 30/30 0/0)\n");
  options_.max_view_width = 100;  // raised to 240
  EXPECT_EQ(request(400, 0), "[quillon:runtime] view size 400 -> 240x160 (margins 0/0 0/0)\n");
}

TEST_F(ViewRequest, AWindowedRunKeepsItsView) {
  run_.config.window = 1;
  EXPECT_EQ(request(384, 216), "[quillon:runtime] view size 384 -> 240x160 NOT APPLIED (margins 0/0 0/0)\n");
  EXPECT_EQ(g_hook_calls, 0);
}

TEST_F(ViewRequest, TheLoopClearsTheUnwindItAskedFor) {
  runtime_request_unwind();
  request(300, 0);
  EXPECT_EQ(g_runtime_unwind_request, 0);
  ::testing::internal::CaptureStderr();
  quillon::run_view_size_request(run_);  // nothing pending: nothing printed
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
