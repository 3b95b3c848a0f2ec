// display.cfg, the window-size list and the display operations, against the
// host's request and state globals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/display_settings.h"
#include "host/host_globals.h"
#include "host/window_controls.h"
#include "support/temp_folder.h"
#include "zan/settings/view_sizes.h"

int own_release() { return 0; }

namespace {

using Sizes = std::vector<std::pair<int32_t, int32_t>>;

class DisplaySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_display_config_for_testing();
    g_fullscreen_request = -1;
    g_window_size_request = 0;
    g_host_fullscreen = 0;
    g_host_display_usable_size = 0;
    g_host_window_size = 0;
    // The settings are not loaded: no view size (240 x 160 counts) and
    // the default ratio, 16:9.
    ASSERT_EQ(zan::settings_view_width(), 0u);
    ASSERT_EQ(zan::settings_ratio(), 4u);
  }
  std::string cfg() const { return folder_.file("display.cfg"); }
  TempFolder folder_;
};

TEST_F(DisplaySettings, ReadsOnlyAcceptedLines) {
  struct Case {
    const char* text;
    int32_t mode, width, height;
  };
  const Case cases[] = {
      {"mode=1\nwindow=1280x720\n", 1, 1280, 720},
      {"window=300x600\n", -1, 0, 0},               // width below 320
      {"window=640x150\n", -1, 0, 0},               // height below 200
      {"mode=2\n", -1, 0, 0},
      {"mode=0\nmode=2\nwindow=800x600\nwindow=70000x600\n", 0, 800, 600},
      {"junk\nmode=1\n", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset_display_config_for_testing();
    std::ofstream(cfg()) << c.text;
    display_config_load(cfg());
    EXPECT_EQ(display_config().mode, c.mode);
    EXPECT_EQ(display_config().window_width, c.width);
    EXPECT_EQ(display_config().window_height, c.height);
  }
}

TEST_F(DisplaySettings, TheListOnA1280x720Display) {
  g_host_display_usable_size = 1280u << 16 | 720u;
  EXPECT_EQ(window_size_list(), (Sizes{{480, 320}, {720, 480}, {960, 540}, {960, 640}, {1280, 720}}));
  // Unmeasured: the eight 16:9 sizes and the multiples k = 2..13.
  g_host_display_usable_size = 0;
  const Sizes all = window_size_list();
  EXPECT_EQ(all.front(), (std::pair<int32_t, int32_t>{480, 320}));
  EXPECT_EQ(all.back(), (std::pair<int32_t, int32_t>{3840, 2160}));
  EXPECT_EQ(all.size(), 8u + 12u);
  // A display smaller than every listed size: the first 16:9 table entry.
  g_host_display_usable_size = 400u << 16 | 300u;
  EXPECT_EQ(window_size_list(), (Sizes{{960, 540}}));
}

TEST_F(DisplaySettings, StepsWrapAndUnlistedSizesStepByArea) {
  g_host_display_usable_size = 1280u << 16 | 720u;
  display_config_load(cfg());
  struct Case {
    int32_t saved_w, saved_h;  // 0: unlisted
    uint32_t window;           // the host's current size when unlisted
    int direction;
    int32_t w, h;
  };
  const Case cases[] = {
      {1280, 720, 0, +1, 480, 320},    // the largest wraps to the smallest
      {480, 320, 0, -1, 1280, 720},    // and back
      {720, 480, 0, +1, 960, 540},
      {0, 0, 800u << 16 | 600u, +1, 960, 540},   // first larger than 480000
      {0, 0, 800u << 16 | 600u, -1, 720, 480},   // last smaller
      {0, 0, 2000u << 16 | 2000u, +1, 480, 320}, // none larger: the first
      {0, 0, 100u << 16 | 100u, -1, 1280, 720},  // none smaller: the last
  };
  for (const Case& c : cases) {
    display_config().window_width = c.saved_w;
    display_config().window_height = c.saved_h;
    g_host_window_size = c.window;
    window_size_step(c.direction);
    EXPECT_EQ(display_config().window_width, c.w);
    EXPECT_EQ(display_config().window_height, c.h);
    EXPECT_EQ(g_window_size_request, static_cast<uint32_t>(c.w) << 16 | static_cast<uint32_t>(c.h));
  }
  std::ifstream in(cfg());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "window=1280x720\n");
}

TEST_F(DisplaySettings, FullscreenAndItsFollowUp) {
  display_config_load(cfg());
  display_config().window_width = 960;
  display_config().window_height = 540;
  display_set_fullscreen(true);
  EXPECT_EQ(g_fullscreen_request, 1);
  EXPECT_TRUE(display_fullscreen()) << "the pending request";
  g_fullscreen_request = -1;
  display_set_fullscreen(false);
  EXPECT_EQ(g_fullscreen_request, 0);
  EXPECT_EQ(g_window_size_request, 960u << 16 | 540u);
  {
    std::ifstream in(cfg());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mode=0\nwindow=960x540\n");
  }
  // The host's own key: the first call only records, a change is saved.
  g_host_fullscreen = 0;
  display_mode_follow_up();
  g_host_fullscreen = 1;
  display_mode_follow_up();
  EXPECT_EQ(display_config().mode, 1);
  std::ifstream in(cfg());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mode=1\nwindow=960x540\n");
}

// Links planted at the file's name (to nowhere) and at its temporary's
// (to an outside file): the settings land in a regular file of their own.
TEST_F(DisplaySettings, LinksAtItsNamesAreNeverWrittenThrough) {
  const std::string outside = folder_.write_text("outside.txt", "outside");
  const std::string nowhere = folder_.file("nowhere.txt");
  std::filesystem::create_symlink(nowhere, cfg());
  std::filesystem::create_symlink(outside, cfg() + ".tmp");
  display_config_load(cfg());
  display_set_fullscreen(false);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(cfg())));
  EXPECT_EQ(folder_.read_text("display.cfg"), "mode=0\n");
  EXPECT_EQ(folder_.read_text("outside.txt"), "outside");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nowhere)));
}

TEST_F(DisplaySettings, MatchRatioAndScale) {
  g_host_display_usable_size = 1920u << 16 | 1080u;
  g_host_window_size = 800u << 16 | 600u;  // 4:3 in a 16:9 choice
  window_match_ratio();
  // Heights 540 and 640 lie 60 and 40 from 600: the multiple 960x640 wins.
  EXPECT_EQ(display_config().window_width, 960);
  EXPECT_EQ(display_config().window_height, 640);
  EXPECT_EQ(g_window_size_request, 960u << 16 | 640u);
  g_window_size_request = 0;
  g_host_window_size = 1280u << 16 | 720u;
  window_match_ratio();
  EXPECT_EQ(g_window_size_request, 0u) << "already 16:9";
  EXPECT_EQ(window_scale_of(720, 480), 3);
  EXPECT_EQ(window_scale_of(720, 481), 0);
  EXPECT_EQ(window_scale_of(960, 480), 0);
  // Plain mode: nothing written.
  reset_display_config_for_testing();
  display_set_fullscreen(true);
  EXPECT_EQ(display_config().mode, 1);
}

}  // namespace
