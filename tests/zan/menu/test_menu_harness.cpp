// The menu's test switches on the fixture's art: the panel picture and its
// wait, the dialog and script switches, the Save States rows check, the
// stock help series and the touch bar picture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "menu_doubles.h"
#include "runtime/scoped_calls.h"
#include "zan/data/unit_sheet.h"
#include "zan/menu/game_options.h"
#include "zan/menu/game_texts.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_harness.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/state_cells.h"

namespace {

// Runs the menu's environment switches frame by frame and checks the pictures they write, their
// lines on stderr and the menu state they leave. A test sets its variables, then calls frames(),
// which runs the frame hook and returns the captured text. The harness remembers between frames
// what it has done, so a test with several cases resets it before each. Pictures go to a temporary
// directory made and removed around each test. Stock help comes from doubles steered by g_help,
// which SetUp puts back to no help.
struct Help {
  int32_t code = 0;  // 0: no help under the cursor
  int height = 16;
};
Help g_help;

// Carries the code in help_id, which text_page turns into the card's colour, so a written picture
// shows which help it holds.
bool item_help(zan::UnitSheet* sheet) {
  if (g_help.code == 0) return false;
  sheet->help_id = g_help.code;
  sheet->text_glyph_count = 1;
  return true;
}
// Answers no throughout, so the help in these tests comes from item_help alone.
bool talent_help(zan::UnitSheet*) { return false; }
// Fills a card 248 pixels wide with the help id as an opaque colour: id 0x0007 gives 0xFF000007, a
// blue of 7. The height it returns is the card number in the stderr line.
int text_page(const int16_t*, int, const zan::UnitSheet& sheet, uint32_t* canvas, int) {
  for (int i = 0; i < 248 * g_help.height; ++i) canvas[i] = 0xFF000000u | static_cast<uint32_t>(sheet.help_id);
  return g_help.height;
}
// The rows check compares the cells the renderer paints with the rows the
// cell source paints itself: both the real cells.
const ScopedCalls<zan::MenuRenderCalls> g_real_cells{zan::menu_render_calls(), menu_test::with_real(false, true)};

// The present game_text is passed on so that text lookups stay as they were. A member not named
// here would get its default, not its present value.
const ScopedCalls<zan::GameTextCalls> g_help_doubles{zan::game_text_calls(),
                                                     {.game_text = zan::game_text_calls().game_text,
                                                      .cursor_item_help = item_help,
                                                      .cursor_talent_help = talent_help,
                                                      .paint_text_page = text_page}};

// SetUp and TearDown unset by this list. The environment belongs to the whole process, so a switch
// set by a test but left out here would stay on for the next one.
const char* kSwitches[] = {"ZAN_MENU_PPM",      "ZAN_MENU_PPM_WAIT",  "ZAN_MENU_DIALOG", "ZAN_STATES_ROWS_CHECK",
                           "ZAN_STOCK_HELP_PPM", "ZAN_ZONE_PPM", "ZAN_ZONE_HELP_PPM"};

// A file that cannot be opened gives an empty string, which TouchBarPicture relies on when no
// picture is expected.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class MenuHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    menu_test::reset_menu();
    for (const char* s : kSwitches) unsetenv(s);
    // The panel picture is written once per process, so a later test gets its own only after this
    // reset.
    zan::menu_harness_reset_for_tests();
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/zan-harness-XXXXXX";
    dir_ = mkdtemp(pattern);
    g_help = Help{};
  }
  void TearDown() override {
    for (const char* s : kSwitches) unsetenv(s);
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  // Frames of the frame hook with stderr captured.
  std::string frames(int n) {
    // Capture starts and ends within the call, so the text belongs to these n frames alone. With n
    // at 0 no frame runs and the text is empty, as for the wait of 1 below.
    testing::internal::CaptureStderr();
    for (int i = 0; i < n; ++i) zan::menu_test_frame();
    return testing::internal::GetCapturedStderr();
  }
  std::string dir_;
};

TEST_F(MenuHarness, MenuPictureAfterItsWait) {
  struct Case {
    const char* wait;
    int frame;
  };
  // Without a wait the picture comes on the eighth frame; a wait of 0 acts like 1.
  for (const Case& c : {Case{nullptr, 8}, Case{"1", 1}, Case{"0", 1}, Case{"3", 3}}) {
    SCOPED_TRACE(c.wait ? c.wait : "default");
    menu_test::reset_menu();
    zan::menu_harness_reset_for_tests();
    const std::string path = dir_ + "/m.ppm";
    std::remove(path.c_str());
    setenv("ZAN_MENU_PPM", path.c_str(), 1);
    if (c.wait) setenv("ZAN_MENU_PPM_WAIT", c.wait, 1); else unsetenv("ZAN_MENU_PPM_WAIT");
    EXPECT_EQ(frames(c.frame - 1), "");
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(frames(1), "menu: wrote " + path + "\n");
    EXPECT_TRUE(zan::menu_is_open());
    const std::string ppm = read_file(path);
    const std::string header = "P6 280 184 255\n";
    ASSERT_EQ(ppm.size(), header.size() + 280u * 184u * 3u);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    // The panel as the renderer paints it, then the grey margin.
    std::vector<uint32_t> panel(248 * 184, 0);
    ASSERT_TRUE(zan::menu_render(panel.data()));
    int mismatched = 0;
    for (int y = 0; y < 184; ++y)
      for (int x = 0; x < 280; ++x) {
        // Three bytes a pixel after the header: x 5, y 2 lies 3 * (2 * 280 + 5) = 1695 bytes in.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(ppm.data()) + header.size() + 3 * (y * 280 + x);
        // Columns 0 to 247 are the panel and the rest is grey, except the 24 by 24 corner from x
        // 256, y 160, which is not compared.
        uint32_t want = 0x202020u;
        if (x < 248) want = panel[y * 248 + x] & 0xFFFFFFu;
        if (x >= 256 && y >= 160) continue;  // the button picture
        mismatched += ((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]) != want;
      }
    EXPECT_EQ(mismatched, 0);
    // Once per process.
    std::remove(path.c_str());
    // Twenty frames outlast the longest wait above, 8, so a second picture would show up.
    EXPECT_EQ(frames(20), "");
    EXPECT_FALSE(exists(path));
  }
}

TEST_F(MenuHarness, DialogSwitchFields) {
  struct Case {
    const char* value;
    std::vector<std::string> buttons;
    int cancel, pressed;
    bool busy;
  };
  // Fields are parted by bars: title, message, buttons, then one index that sets both cancel and
  // pressed, or -1 when absent. Empty button names are dropped and fields past the index ignored.
  // The word busy makes a busy notice only when it stands alone; beside Ok it is an ordinary
  // button.
  const Case cases[] = {
      {"T|M", {}, -1, -1, false},
      {"T|M|Yes,,No|1|extra|more", {"Yes", "No"}, 1, 1, false},
      {"T|M|busy", {}, -1, -1, true},
      {"T|M|busy,Ok|0", {"busy", "Ok"}, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    menu_test::reset_menu();
    zan::menu_harness_reset_for_tests();
    setenv("ZAN_MENU_PPM", (dir_ + "/d.ppm").c_str(), 1);
    setenv("ZAN_MENU_PPM_WAIT", "1", 1);
    setenv("ZAN_MENU_DIALOG", c.value, 1);
    frames(1);
    auto lock = zan::menu_lock();
    EXPECT_TRUE(zan::g_menu_dialog.shown);
    EXPECT_EQ(zan::g_menu_dialog.title, "T");
    EXPECT_EQ(zan::g_menu_dialog.message, "M");
    EXPECT_EQ(zan::g_menu_dialog.buttons, c.buttons);
    EXPECT_EQ(zan::g_menu_dialog.busy, c.busy);
    if (!c.busy) {
      EXPECT_EQ(zan::g_menu_dialog.cancel, c.cancel);
    }
    EXPECT_EQ(zan::g_menu_dialog.pressed, c.pressed);
  }
}

TEST_F(MenuHarness, ScriptStepsDriveTheMenu) {
  {
    auto lock = zan::menu_lock();
    zan::g_menu_page = zan::GameOptions;
    // Option rows start at 1, so this row is option 0, and the step to the right shows up in bit 0
    // of the mask and in the first pending value.
    zan::g_menu_row = 1;
    zan::g_game_option_pending_mask = 0;
  }
  // Right steps the first option, an empty or unknown step does nothing,
  // then "states" opens the Save States page.
  setenv("ZAN_MENU_PPM", (dir_ + "/s.ppm,k10;;zz;states").c_str(), 1);
  setenv("ZAN_MENU_PPM_WAIT", "1", 1);
  // The script begins at the comma, so the file name in the message ends before it.
  EXPECT_EQ(frames(1), "menu: wrote " + dir_ + "/s.ppm\n");
  auto lock = zan::menu_lock();
  EXPECT_EQ(zan::g_game_option_pending_mask, 0x01);
  EXPECT_EQ(zan::g_game_option_pending[0], 1);
  EXPECT_EQ(zan::g_menu_page, zan::SaveStates);
}

TEST_F(MenuHarness, StatesRowsMatchTheRenderer) {
  // Seven states fill (7 + 2) / 3 = 3 rows, the last with one state; none give 2 / 3 = 0 rows by
  // integer division.
  for (int n : {7, 0}) {
    SCOPED_TRACE(n);
    menu_test::reset_menu();
    zan::menu_harness_reset_for_tests();
    menu_test::world().states.clear();
    for (int i = 0; i < n; ++i) {
      zan::StateInfo s;
      s.number = i + 1;
      s.level = 2 + i;
      menu_test::world().states.push_back(s);
    }
    setenv("ZAN_MENU_PPM", (dir_ + "/r.ppm,states").c_str(), 1);
    setenv("ZAN_MENU_PPM_WAIT", "1", 1);
    setenv("ZAN_STATES_ROWS_CHECK", "1", 1);
    const std::string err = frames(1);
    int lines = 0;
    size_t at = 0;
    // Searching on from the line's end keeps a line from being found twice. If the last line had
    // no newline, end would be npos: substr then takes the rest and the next find ends the loop.
    while ((at = err.find("states rows: scroll ", at)) != std::string::npos) {
      const size_t end = err.find('\n', at);
      const std::string line = err.substr(at, end - at);
      EXPECT_NE(line.find(": 0 pixels differ"), std::string::npos) << line;
      ++lines;
      at = end;
    }
    // The count matters as much as the differences: a check that printed no lines would otherwise
    // pass.
    EXPECT_EQ(lines, 6);
    // Three states a row.
    EXPECT_NE(err.find("states rows: " + std::to_string((n + 2) / 3) + " rows"), std::string::npos) << err;
    if (n == 0) {
      EXPECT_EQ(err.find("scroll 13"), std::string::npos);  // every scroll limited to 0
    }
  }
  auto lock = zan::menu_lock();
  EXPECT_TRUE(zan::g_states_strip_mode);
}

TEST_F(MenuHarness, StockHelpSeries) {
  setenv("ZAN_STOCK_HELP_PPM", (dir_ + "/h_%03d.ppm").c_str(), 1);
  g_help.code = 0x1005;
  EXPECT_EQ(frames(2), "stock_help: item 1005 card 16\n");  // the same help once
  g_help.code = 0x0007;
  g_help.height = 8;
  EXPECT_EQ(frames(1), "stock_help: item 0007 card 8\n");
  g_help.code = 0;
  // Losing the help is also reported once, with card 0, but writes no picture, hence no h_002
  // below.
  EXPECT_EQ(frames(2), "stock_help: item 0000 card 0\n");
  EXPECT_EQ(read_file(dir_ + "/h_000.ppm").size(), std::string("P6 248 16 255\n").size() + 248u * 16u * 3u);
  const std::string second = read_file(dir_ + "/h_001.ppm");
  // With a one-digit height the header is 13 bytes, so the pixels start at byte 13.
  ASSERT_EQ(second.substr(0, 13), "P6 248 8 255\n");
  ASSERT_EQ(second.size(), 13u + 248u * 8u * 3u);
  EXPECT_EQ(static_cast<unsigned char>(second[13 + 2]), 0x07);  // blue of the first pixel
  EXPECT_FALSE(exists(dir_ + "/h_002.ppm"));

  // Only integer conversions are counters; anything else stays literal.
  zan::menu_harness_reset_for_tests();
  // The reset has put the counter back to 0, so %d becomes 0 and %% a single percent sign, while
  // %s and %n stay as written. Used as a plain printf format, those two would ask for arguments
  // that are not there.
  setenv("ZAN_STOCK_HELP_PPM", (dir_ + "/x%s%n_%d%%.ppm").c_str(), 1);
  g_help.code = 0x2001;
  frames(1);
  EXPECT_TRUE(exists(dir_ + "/x%s%n_0%.ppm"));
}

TEST_F(MenuHarness, TouchBarPicture) {
  struct Case {
    const char* suffix;
    const char* file;
    int height;  // 0: no file
  };
  // The number after the comma is the height of one band: 32 when absent, and 0 writes no file.
  // The picture stacks three bands, so 24 gives 72 rows.
  for (const Case& c : {Case{"/z.ppm", "/z.ppm", 32}, Case{"/y.ppm,24", "/y.ppm", 24}, Case{"/w.ppm,0", "/w.ppm", 0}}) {
    SCOPED_TRACE(c.suffix);
    zan::menu_harness_reset_for_tests();
    setenv("ZAN_ZONE_PPM", (dir_ + c.suffix).c_str(), 1);
    frames(2);
    const std::string ppm = read_file(dir_ + c.file);
    if (c.height == 0) {
      EXPECT_FALSE(exists(dir_ + c.file));
      continue;
    }
    const std::string header = "P6 248 " + std::to_string(3 * c.height) + " 255\n";
    ASSERT_EQ(ppm.size(), header.size() + 248u * 3u * static_cast<unsigned>(c.height) * 3u);
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    // The third band carries the hand cursor at x 198.
    uint32_t hand[16 * 8];
    ASSERT_TRUE(zan::menu_art_hand_picture(hand));
    // Skips two bands, centres 24 rows in the third and goes 8 further down: height 32 gives 64 +
    // 4 + 8 = 76, height 24 gives 48 + 0 + 8 = 56. The pixel there must be the hand picture's
    // first.
    const int hy = 2 * c.height + (c.height - 24) / 2 + 8;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ppm.data()) + header.size() + 3 * (hy * 248 + 198);
    EXPECT_EQ((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2], hand[0] & 0xFFFFFFu);
  }
}

}  // namespace
