// The start-up view decision and the memory-watch region choice, in process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/diagnostics.h"
#include "runtime/game_config.h"
#include "runtime/run_config.h"
#include "runtime/run_options.h"
#include "runtime/view_size.h"
#include "support/temp_folder.h"

namespace {

// A null value removes the variable instead of setting it to an empty text, so a case that leaves
// it out also clears what the case before it had set.
void set_or_unset(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// One row of the table: the request and the limit go in, and the four margins and a piece of the
// message are expected back. The view is 240x160 plus the margins, so 480 wide means 120 on each
// side.
struct ViewCase {
  const char* name;
  int32_t view_width;      // configured
  uint16_t max_view_width;  // the game's validated maximum
  const char* env_width;   // QUILLON_VIEW_WIDTH, or null
  const char* env_extra_y;  // QUILLON_VIEW_EXTRA_Y, or null
  uint32_t left, right, top, bottom;
  const char* message;  // a text the messages must hold, or null for none
};

// The environment belongs to the whole process, so both variables are removed after each test; a
// width left behind would change the next test's decision.
class ViewSize : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("QUILLON_VIEW_WIDTH");
    unsetenv("QUILLON_VIEW_EXTRA_Y");
  }
};

TEST_F(ViewSize, WidthMarginsAndMessagesFollowTheRequestAndTheGamesLimit) {
  // Rows worth tracing: 241 leaves one spare column, which cannot be halved and goes to the right
  // (0 and 1). 600 on a limit of 999 still ends at 480. The text "0x1E0" is 480 in hexadecimal, so
  // the variable overrides the configured 240. "239" is below the base width, so it is reported
  // and the configured 240 stays.
  const std::vector<ViewCase> cases = {
      {"default", 240, 480, nullptr, nullptr, 0, 0, 0, 0, nullptr},
      {"480 on a 480 game", 480, 480, nullptr, nullptr, 120, 120, 0, 0, "extended view ON: requested=480x160"},
      {"481 clamps", 481, 480, nullptr, nullptr, 120, 120, 0, 0,
       "requested view 481x160 exceeds this game's validated maximum; clamping to 480x160"},
      {"300 on a 240 game", 300, 240, nullptr, nullptr, 0, 0, 0, 0,
       "extended view requested at 300x160, but this game has not opted in"},
      {"odd pixel to the right", 241, 480, nullptr, nullptr, 0, 1, 0, 0, nullptr},
      {"limit above 480 acts as 480", 600, 999, nullptr, nullptr, 120, 120, 0, 0, "clamping to 480x160"},
      {"invalid variable ignored", 240, 480, "239", nullptr, 0, 0, 0, 0, "ignoring invalid QUILLON_VIEW_WIDTH='239'"},
      {"variable wins", 240, 480, "0x1E0", nullptr, 120, 120, 0, 0, nullptr},
      {"extra lines capped at 60", 240, 480, nullptr, "100", 0, 0, 60, 60, "vertical view margins 60/60 -> 240x280"},
  };
  for (const ViewCase& c : cases) {
    set_or_unset("QUILLON_VIEW_WIDTH", c.env_width);
    set_or_unset("QUILLON_VIEW_EXTRA_Y", c.env_extra_y);
    // Config, options, picture unit and flag are all new for each row, because the decision writes
    // to the config, the margins and the flag; sharing them would let one row affect the next.
    RunConfig config;
    config.view_width = c.view_width;
    quillon::RunOptions options{};
    options.max_view_width = c.max_view_width;
    auto ppu = std::make_unique<gba::Ppu>();
    ppu->reset();
    bool announced = false;
    testing::internal::CaptureStderr();
    const quillon::ViewDecision d = quillon::decide_view_size(config, options, *ppu, announced);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ppu->margin_left, c.left) << c.name;
    EXPECT_EQ(ppu->margin_right, c.right) << c.name;
    EXPECT_EQ(ppu->margin_top, c.top) << c.name;
    EXPECT_EQ(ppu->margin_bottom, c.bottom) << c.name;
    // The decision writes the width it granted back into the config. For the request of 481 this
    // must read 240 + 120 + 120 = 480.
    EXPECT_EQ(config.view_width, static_cast<int32_t>(240 + c.left + c.right)) << c.name;
    // The larger of the two sides, which matters when they differ: for 241 it is max(0, 1) = 1.
    EXPECT_EQ(d.view.max_margin, std::max(c.left, c.right)) << c.name;
    if (c.message) {
      EXPECT_NE(messages.find(c.message), std::string::npos) << c.name << ": " << messages;
    } else if (c.top == 0 && c.left == 0 && c.right == 0) {
      // Silence is demanded only of a row that has no expected message and gets no margins, here
      // the default one. Rows that widen the view without naming a message may print.
      EXPECT_EQ(messages, "") << c.name;
    }
  }
}

// The callback receives only the two margins, so what it saw is kept in globals. The margins start
// at -1 because 0 is a value a real call could pass.
int g_margins_calls = 0;
int g_margins_left = -1, g_margins_right = -1;
void record_margins(int left, int right) {
  ++g_margins_calls;
  g_margins_left = left;
  g_margins_right = right;
}

// 300 - 240 leaves 60 columns, 30 on each side. Quiet suppresses the text only: the callback must
// still run and the flag must still be set.
TEST_F(ViewSize, MarginsAreAnnouncedOnceAndQuietRunsSayNothing) {
  RunConfig config;
  config.view_width = 300;
  config.quiet = 1;
  quillon::RunOptions options{};
  options.max_view_width = 480;
  options.on_view_margins = record_margins;
  auto ppu = std::make_unique<gba::Ppu>();
  ppu->reset();
  bool announced = false;
  testing::internal::CaptureStderr();
  quillon::decide_view_size(config, options, *ppu, announced);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(announced);
  EXPECT_EQ(g_margins_calls, 1);
  EXPECT_EQ(g_margins_left, 30);
  EXPECT_EQ(g_margins_right, 30);
}

TEST(MemoryWatch, OnlyAWindowInsideOneRegionRegistersIt) {
  struct Case {
    const char* lo;
    const char* hi;
    size_t regions;
    uint32_t base;
  };
  // The expected base is the start of the region, not of the window: 0x03000100 gives 0x03000000.
  // The third window starts in one region and ends in another, so none is registered, and neither
  // is one for the default window.
  const Case cases[] = {
      {"0x03000000", "0x03007FFF", 1, 0x03000000},
      {"0x03000100", "0x030001FF", 1, 0x03000000},
      {"0x02000000", "0x03007FFF", 0, 0},
      {nullptr, nullptr, 0, 0},
      {"0x07000000", "0x070003FF", 1, 0x07000000},
  };
  TempFolder folder;
  auto bus = std::make_unique<gba::GbaBus>();
  for (const Case& c : cases) {
    // Set before the setup, as the other two are; the watch is closed at the end of each turn
    // because the next one uses the same file name.
    setenv("QUILLON_WRAM_TRACE", folder.file("watch.jsonl").c_str(), 1);
    set_or_unset("QUILLON_WRAM_TRACE_LO", c.lo);
    set_or_unset("QUILLON_WRAM_TRACE_HI", c.hi);
    quillon::MemoryWatch watch;
    quillon::memory_watch_setup(watch, *bus);
    // Must stop the test on a mismatch, since the check below reads element 0.
    ASSERT_EQ(watch.regions.size(), c.regions) << (c.lo ? c.lo : "default");
    if (c.regions) {
      EXPECT_EQ(watch.regions[0].base, c.base);
    }
    quillon::memory_watch_close(watch);
  }
  unsetenv("QUILLON_WRAM_TRACE");
  unsetenv("QUILLON_WRAM_TRACE_LO");
  unsetenv("QUILLON_WRAM_TRACE_HI");
}

TEST(MemoryWatch, LogsOnlyChangesInsideTheWindowAfterTheFirstPass) {
  TempFolder folder;
  auto bus = std::make_unique<gba::GbaBus>();
  // The window is 0x03000100 to 0x030001FF with both ends included, which are the offsets 0x100 to
  // 0x1FF of the array written below.
  setenv("QUILLON_WRAM_TRACE", folder.file("watch.jsonl").c_str(), 1);
  setenv("QUILLON_WRAM_TRACE_LO", "0x03000100", 1);
  setenv("QUILLON_WRAM_TRACE_HI", "0x030001FF", 1);
  quillon::MemoryWatch watch;
  quillon::memory_watch_setup(watch, *bus);
  bus->iwram[0x100] = 7;  // before the first pass: only fills the shadow
  quillon::memory_watch_pass(watch);
  // These writes go straight into the array and not through the bus, so the watch can find them
  // only by comparing memory with its shadow. At 0x100 it sees 7 become 9; 0x1FF is the last byte
  // of the window.
  bus->iwram[0x100] = 9;
  bus->iwram[0x1FF] = 1;
  bus->iwram[0x200] = 5;  // outside the window
  quillon::memory_watch_pass(watch);
  quillon::memory_watch_close(watch);
  // Read after the close. Both lines belong to the second pass and carry f 1, in address order;
  // the 7 from the first pass appears only as an old value.
  EXPECT_EQ(folder.read_text("watch.jsonl"),
            "{\"f\":1,\"adr\":\"0x03000100\",\"old\":\"0x07\",\"val\":\"0x09\"}\n"
            "{\"f\":1,\"adr\":\"0x030001ff\",\"old\":\"0x00\",\"val\":\"0x01\"}\n");
  unsetenv("QUILLON_WRAM_TRACE");
  unsetenv("QUILLON_WRAM_TRACE_LO");
  unsetenv("QUILLON_WRAM_TRACE_HI");
}

}  // namespace

namespace {

// The releases' configuration files in the tree: they read cleanly, name the
// release, and leave the program's own cartridge digest alone (they held a
// "TBD" digest that cleared it).
TEST(ReleaseConfig, GameTomlOfEachReleaseKeepsTheProgramsDigest) {
  struct Release {
    const char* folder;
    const char* short_name;
    const char* region;
  };
  for (const Release& r : {Release{"usa", "Orvanne: The Ashgrove", "usa"},
                           Release{"jp", "Orvanne Merrow: The Ashgrove (Japan)", "japan"}}) {
    const std::string path = std::string(ASHGROVE_SOURCE_DIR) + "/config/" + r.folder + "/game.toml";
    RunConfig config;
    // Set before the parse, so the comparison after it fails if the file replaces or clears the
    // digest.
    config.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
    std::string region, error;
    // The checks below mean nothing after a failed parse, so this one ends the test and shows the
    // parser's reason.
    ASSERT_TRUE(parse_game_toml(path, config, &region, &error)) << path << ": " << error;
    EXPECT_EQ(config.short_name, r.short_name);
    EXPECT_EQ(region, r.region);
    EXPECT_EQ(config.rom_sha1, "0123456789abcdef0123456789abcdef01234567");
    // The file must also leave the ROM path empty and the save type unset.
    EXPECT_EQ(config.rom_path, "");
    EXPECT_EQ(config.save_type_set, 0);
  }
}

}  // namespace
