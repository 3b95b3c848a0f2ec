// The confirm arrow in OAM with its palette hold, and the battle view's
// message-window marks from synthetic BG2/BG3 maps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/ws_state.h"
#include "zan/release.h"
#include "zan/wide/confirm_arrow.h"


namespace {

// Tile 320, priority 0, palette 5, at x 100, y 20.
constexpr uint16_t kArrow[3] = {20, 100, 0x5000 | 320};

// The fixture stands in for the console: objects are written into the bus's OAM, window tiles into
// its VRAM, and the layer registers into a separate buffer that g_ws_io points to.
class ConfirmArrow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The switches start out the same whatever the shell that runs the tests has set.
    for (const char* name : {"ZAN_KEEP_CONFIRM_ARROW", "ZAN_CONFIRM_ARROW_TEST", "ZAN_UNIT_BOX_OVER_WINDOWS"})
      set_env(name, nullptr);
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    // Bit 9 of attribute 0 without bit 8 hides an object, so all 128 start out not shown.
    for (int n = 0; n < 128; ++n) obj(n, 0x0200, 0, 0);
    // This comes after the switches are cleared. Tests that change a switch once it may have been
    // read call the reset again.
    zan::confirm_arrow_reset_for_tests();
    zan::g_ws_battle = false;
    zan::g_ws_vram = console_->bus->vram;
    zan::g_ws_io = io_.data();
  }
  void TearDown() override {
    // The pointers lead into console_ and io_, which go away with the fixture.
    zan::g_ws_vram = nullptr;
    zan::g_ws_io = nullptr;
    zan::g_ws_battle = false;
  }

  // The ScopedEnv is kept in env_ so that the setting lasts until the fixture ends and not just
  // for this call.
  void set_env(const char* name, const char* value) { env_.push_back(std::make_unique<env_test::ScopedEnv>(name, value)); }
  void obj(int n, uint16_t a0, uint16_t a1, uint16_t a2) {
    // An OAM entry takes 8 bytes, of which the last two are no part of the object's three
    // attributes and stay as they are.
    uint8_t* e = console_->bus->oam + n * 8;
    e[0] = static_cast<uint8_t>(a0), e[1] = static_cast<uint8_t>(a0 >> 8);
    e[2] = static_cast<uint8_t>(a1), e[3] = static_cast<uint8_t>(a1 >> 8);
    e[4] = static_cast<uint8_t>(a2), e[5] = static_cast<uint8_t>(a2 >> 8);
  }
  // A tile number into a 32x32 map at a screen base.
  void map(uint32_t screen_base, int column, int row, uint16_t tile) {
    const uint32_t at = screen_base * 0x800 + static_cast<uint32_t>(row * 32 + column) * 2;
    console_->bus->vram[at] = static_cast<uint8_t>(tile);
    console_->bus->vram[at + 1] = static_cast<uint8_t>(tile >> 8);
  }
  // BG2 on screen base 20, BG3 on screen base 21 (32x32).
  void ui_layers() {
    io_[0x0C] = 0x00, io_[0x0D] = 20;
    io_[0x0E] = 0x00, io_[0x0F] = 21;
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<uint8_t> io_ = std::vector<uint8_t>(1024);
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
};

TEST_F(ConfirmArrow, TheArrowTest) {
  struct Case {
    const char* name;
    uint16_t a0, a1, a2;
    bool arrow;
  };
  // Attribute 2 holds the tile in bits 0-9, the priority in 10-11 and the palette in 12-15, so
  // 0x0400 | 320 is tile 320 at priority 1. Both ends of the ranges count: tiles 316 to 330, x 96
  // to 136, y 12 to 28.
  const Case cases[] = {
      {"the arrow", 20, 100, 320, true},
      {"tile 316", 20, 100, 316, true},
      {"tile 330", 20, 100, 330, true},
      {"tile 315", 20, 100, 315, false},
      {"tile 331", 20, 100, 331, false},
      {"priority 1", 20, 100, 0x0400 | 320, false},
      {"any palette", 20, 100, 0xF000 | 320, true},
      {"x 96", 20, 96, 320, true},
      {"x 136", 20, 136, 320, true},
      {"x 95", 20, 95, 320, false},
      {"x 137", 20, 137, 320, false},
      {"y 12", 12, 100, 320, true},
      {"y 28", 28, 100, 320, true},
      {"y 11", 11, 100, 320, false},
      {"y 29", 29, 100, 320, false},
      {"size bits ignored", 0x4000 | 20, 0x8000 | 100, 320, true},
  };
  for (const Case& c : cases) EXPECT_EQ(zan::is_confirm_arrow_obj(c.a0, c.a1, c.a2), c.arrow) << c.name;
}

TEST_F(ConfirmArrow, TheFirstShownArrowInOamGivesThePalette) {
  int palette = -1;
  EXPECT_FALSE(zan::confirm_arrow_find(&palette));
  obj(3, 0x0200 | kArrow[0], kArrow[1], 0x7000 | 320);  // disabled: skipped
  obj(9, kArrow[0], kArrow[1], kArrow[2]);
  // Also a shown arrow, but with palette 2; object 9 comes first and its palette 5 is the answer.
  obj(10, kArrow[0], kArrow[1], 0x2000 | 320);
  ASSERT_TRUE(zan::confirm_arrow_find(&palette));
  EXPECT_EQ(palette, 5);
  // Without a current bus there is no OAM to search, and the answer is a plain false.
  set_current_bus(nullptr);
  EXPECT_FALSE(zan::confirm_arrow_find(&palette));
}

TEST_F(ConfirmArrow, ThePaletteIsHeldForEightFrames) {
  EXPECT_EQ(zan::confirm_arrow_palette(), -1);
  obj(9, kArrow[0], kArrow[1], kArrow[2]);
  // g_ws_battle is still false here: the update goes by its argument, unlike confirm_arrow_hidden,
  // which looks at the global.
  zan::confirm_arrow_update(true);
  EXPECT_EQ(zan::confirm_arrow_palette(), 5);
  obj(9, 0x0200, 0, 0);
  // The frame that saw the arrow is not counted. Eight frames without it still answer 5, and the
  // ninth answers -1.
  for (int frame = 1; frame <= 8; ++frame) {
    zan::confirm_arrow_update(true);
    EXPECT_EQ(zan::confirm_arrow_palette(), 5) << frame;
  }
  zan::confirm_arrow_update(true);
  EXPECT_EQ(zan::confirm_arrow_palette(), -1);

  // Outside the battle view an arrow on screen is not looked for.
  obj(9, kArrow[0], kArrow[1], kArrow[2]);
  // The reset drops any held palette, so the -1 below shows that no search was made.
  zan::confirm_arrow_reset_for_tests();
  zan::confirm_arrow_update(false);
  EXPECT_EQ(zan::confirm_arrow_palette(), -1);
}

TEST_F(ConfirmArrow, HiddenOnlyInTheBattleViewAndNotWhenKept) {
  EXPECT_FALSE(zan::confirm_arrow_hidden());
  // An empty value counts as set.
  set_env("ZAN_CONFIRM_ARROW_TEST", "");
  zan::confirm_arrow_reset_for_tests();
  EXPECT_FALSE(zan::confirm_arrow_hidden());  // not the battle view
  zan::g_ws_battle = true;
  EXPECT_TRUE(zan::confirm_arrow_hidden());

  // With the arrow found, the mark follows; kept, neither.
  obj(9, kArrow[0], kArrow[1], kArrow[2]);
  // The arrow has to be found before the marks are updated, because the hide mark depends on it.
  zan::confirm_arrow_update(true);
  zan::window_marks_update();
  EXPECT_TRUE(zan::g_ws_arrow_hide);
  // The value 0 also counts as set, and keeping wins although ZAN_CONFIRM_ARROW_TEST is still set
  // and the arrow is still in OAM.
  set_env("ZAN_KEEP_CONFIRM_ARROW", "0");
  zan::confirm_arrow_reset_for_tests();
  zan::confirm_arrow_update(true);
  EXPECT_FALSE(zan::confirm_arrow_hidden());
  zan::window_marks_update();
  EXPECT_FALSE(zan::g_ws_arrow_hide);
}

TEST_F(ConfirmArrow, WindowMarksFromTheUiMaps) {
  set_env("ZAN_CONFIRM_ARROW_TEST", "1");
  zan::g_ws_battle = true;
  ui_layers();
  // The top window's left frame on BG3, its right end beyond column 10.
  map(21, 0, 1, 0xC2);
  map(21, 0, 3, 0xC2);
  map(21, 10, 1, 0);
  for (int column = 0; column < 10; ++column) map(21, column, 0, static_cast<uint16_t>(5 + column % 4));
  // The entry is tile 17 with palette 1. Of the next two, 24 still marks its cell and 25 does not.
  map(21, 3, 2, 0x1000 | 17);  // palette bits do not count
  map(21, 4, 2, 24);
  map(21, 5, 2, 25);
  // The bottom window on BG2.
  map(20, 1, 18, 0xB3);
  map(20, 2, 18, 0xB4);

  // Both windows are already in the maps, but without an acting unit they are not marked.
  zan::window_marks_update();
  EXPECT_FALSE(zan::g_ws_top_window);  // nobody acts
  EXPECT_FALSE(zan::g_ws_bottom_window);

  // Unit 0 of a battle table carries out its action.
  uint8_t* ewram = console_->bus->ewram;
  auto put32 = [&](uint32_t address, uint32_t value) {
    for (int k = 0; k < 4; ++k) ewram[address - 0x02000000 + k] = static_cast<uint8_t>(value >> (8 * k));
  };
  // The acting entry pointer equals the start of the table, which makes it entry 0; the entry's
  // first word then points to a unit in work RAM.
  put32(zan::rel::kStateBattleTablePointer, 0x02030000);
  put32(zan::rel::kStateActingEntryPointer, 0x02030000);
  put32(0x02030000, 0x02001420);
  ewram[zan::rel::kStateActionRunning - 0x02000000] = 1;
  ewram[zan::rel::kStatePrepByte - 0x02000000] = 1;
  zan::window_marks_update();
  EXPECT_TRUE(zan::g_ws_top_window);
  EXPECT_TRUE(zan::g_ws_bottom_window);
  for (int column = 0; column < 10; ++column) EXPECT_TRUE(zan::g_ws_top_window_cells[0][column]) << column;
  EXPECT_FALSE(zan::g_ws_top_window_cells[1][0]);  // 0xC2
  EXPECT_TRUE(zan::g_ws_top_window_cells[2][3]);
  EXPECT_TRUE(zan::g_ws_top_window_cells[2][4]);
  EXPECT_FALSE(zan::g_ws_top_window_cells[2][5]);
  EXPECT_FALSE(zan::g_ws_top_window_cells[3][0]);

  // This change ends only the top window; the one on the next line breaks the tile pair 0xB3, 0xB4
  // that marks the bottom window.
  map(21, 10, 1, 7);  // the window goes on past column 10
  map(20, 2, 18, 0xB5);
  zan::window_marks_update();
  EXPECT_FALSE(zan::g_ws_top_window);
  EXPECT_FALSE(zan::g_ws_bottom_window);
  // The tiles of row 0 are still in the map, but without a top window its cell marks are cleared
  // too.
  EXPECT_FALSE(zan::g_ws_top_window_cells[0][0]);

  map(21, 10, 1, 0);
  // With this switch set the top window is still recognised, but its cells are left unmarked.
  set_env("ZAN_UNIT_BOX_OVER_WINDOWS", "");
  zan::confirm_arrow_reset_for_tests();
  zan::window_marks_update();
  EXPECT_TRUE(zan::g_ws_top_window);
  EXPECT_FALSE(zan::g_ws_top_window_cells[0][0]);

  // The clear does not look at the maps, which still show the top window.
  zan::window_marks_clear();
  EXPECT_FALSE(zan::g_ws_top_window || zan::g_ws_bottom_window || zan::g_ws_arrow_hide);
}

}  // namespace
