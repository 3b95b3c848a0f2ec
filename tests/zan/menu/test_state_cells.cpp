// The Save States cells: picture placement, labels, the selection and
// delete frames, the thumbnail cache, and the strip mode with its loader.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "drive_setup.h"

using namespace menu_test;
using namespace zan;

namespace {

// Draws Save States cells and grid rows into plain pixel buffers, then checks single pixels, the
// recorded text calls and the picture reads. Pictures have two places: give_picture() puts them
// where a read finds them, and g_state_thumbs is the cache that drawing uses. A cell drawn with
// load_now fills the cache itself, a row picture uses only what is cached, and in strip mode a
// loader running beside the test fills it. That state is shared, so the tests take menu_lock() to
// change the cache and the scroll.
constexpr int kW = kMenuPanelWidth;

class StateCells : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_drive_menu();
    // Zeroed, so that a pixel nothing has drawn on reads 0. The painter keeps a bare pointer to
    // this storage, so the vector must not grow afterwards.
    panel.assign(kW * 100, 0u);
    painter.art = &world().art;
    painter.pixels = panel.data();
    painter.width = kW;
    painter.height = 100;
  }
  void cell(const StateInfo& state, bool selected, int x = 20, int y = 10, bool load_now = true) {
    auto lock = menu_lock();
    // Leaves only this cell's text to check. The panel is not cleared, so pixels of an earlier
    // cell stay until they are drawn over.
    world().texts.clear();
    draw_state_cell(painter, state, selected, x, y, load_now);
  }
  // Makes the picture available to a read but does not cache it; the first draw with load_now
  // fetches it.
  void give_picture(int number, int w, int h, uint32_t colour) {
    drive().thumbs[number] = std::vector<uint32_t>(static_cast<size_t>(w) * h, colour);
    drive().thumb_sizes[number] = {w, h};
  }
  uint32_t px(int x, int y) const { return panel[y * kW + x]; }
  std::vector<uint32_t> panel;
  ArtPainter painter;
};

StateInfo state(int number, int level) {
  StateInfo s;
  s.number = number;
  s.level = level;
  return s;
}

TEST_F(StateCells, LabelsShowTheLevelOnlyAboveZero) {
  struct Case {
    int level;
    const char* label;
  };
  for (const Case c : {Case{3, "7  Lv 3"}, Case{0, "7"}, Case{-1, "7"}}) {
    cell(state(7, c.level), false);
    ASSERT_EQ(world().texts.size(), 1u);
    const TextCall& t = world().texts[0];
    EXPECT_EQ(t.text, c.label);
    // Centred in the 80-pixel cell (5 pixels a glyph, 4 a space here).
    const int width = text_width(game_text_from_ascii(c.label));
    // For "7" the width is 5, so x is 20 + 75 / 2 = 57. "7  Lv 3" has four glyphs and three
    // spaces, 32 pixels, and starts at 44.
    EXPECT_EQ(t.x, 20 + (80 - width) / 2) << c.label;
    EXPECT_EQ(t.y, 10 + 43);
  }
}

TEST_F(StateCells, PicturesAreCentredInTheDarkBox) {
  // The 72 x 40 box starts 4 right of and 2 below the cell's corner, at (24, 12). A 60 x 30
  // picture leaves 12 and 10 pixels, so it sits 6 in and 5 down, and its last pixel is at 6 + 59 =
  // 65 and 5 + 29 = 34.
  give_picture(1, 60, 30, 0xFF336699u);
  cell(state(1, 1), false);
  EXPECT_EQ(px(24, 12), kStateBoxColour);  // box corner
  EXPECT_EQ(px(24 + 6, 12 + 5), 0xFF336699u);
  EXPECT_EQ(px(24 + 5, 12 + 5), kStateBoxColour);
  EXPECT_EQ(px(24 + 65, 12 + 34), 0xFF336699u);
  EXPECT_EQ(px(24 + 66, 12 + 34), kStateBoxColour);
  // 71 wide: the offset truncates to 0.
  give_picture(2, 71, 40, 0xFF00FF00u);
  cell(state(2, 1), false, 100);
  EXPECT_EQ(px(104, 12), 0xFF00FF00u);
  // The one spare column is all on the right: box column 71, the last.
  EXPECT_EQ(px(104 + 71, 12), kStateBoxColour);
}

TEST_F(StateCells, SelectionAndDeleteFrames) {
  give_picture(4, 72, 40, 0xFF8844CCu);
  cell(state(4, 2), true);
  // The selection frame: 2 pixels around the 76 x 44 box at (22, 10).
  EXPECT_EQ(px(22, 10), kStateSelectColour);
  EXPECT_EQ(px(23, 30), kStateSelectColour);
  // The far corner: the frame spans columns 22 to 97 and rows 10 to 53.
  EXPECT_EQ(px(22 + 75, 10 + 43), kStateSelectColour);
  EXPECT_EQ(px(22 + 74, 30), kStateSelectColour);
  EXPECT_EQ(px(24, 12), 0xFF8844CCu) << "the picture inside the frame";

  // Armed overrides the selection: a 3-pixel red frame, the picture
  // darkened, "Delete 4?".
  g_states_armed = 4;
  cell(state(4, 2), true);
  // The third pixel of this frame covers the picture's outermost pixel, so the darkened picture
  // first shows at (25, 13).
  EXPECT_EQ(px(24, 12), kStateDeleteColour);
  EXPECT_EQ(px(22 + 73, 30), kStateDeleteColour);
  EXPECT_EQ(px(22 + 40, 10 + 41), kStateDeleteColour);
  // Each channel is quartered, and the mask drops the bits shifted in from the channel above: 88,
  // 44, CC become 22, 11, 33. Then 40 is added to red, giving 62.
  EXPECT_EQ(px(25, 13), ((0xFF8844CCu >> 2) & 0x3F3F3Fu) | 0xFF400000u);
  EXPECT_EQ(px(25, 13), 0xFF621133u);
  ASSERT_EQ(world().texts.size(), 1u);
  EXPECT_EQ(world().texts[0].text, "Delete 4?");
  // Not selected, not armed: no frame at all.
  g_states_armed = -1;
  // Clears away the red frame, which the next draw would not cover. The size is unchanged, so the
  // painter's pointer stays valid.
  panel.assign(panel.size(), 0u);
  cell(state(4, 2), false);
  EXPECT_EQ(px(22, 10), 0u);
}

TEST_F(StateCells, AMissingPictureIsReadOnceAndCachedEmpty) {
  cell(state(9, 1), false, 20, 10, false);
  EXPECT_EQ(drive().thumb_reads, 0) << "not read without load-now";
  // No empty entry may be left here, or a later draw with load_now would take the picture for
  // missing and never read it.
  EXPECT_EQ(g_state_thumbs.count(9), 0u);
  cell(state(9, 1), false);
  cell(state(9, 1), false);
  EXPECT_EQ(drive().thumb_reads, 1);
  EXPECT_EQ(drive().calls, std::vector<std::string>{"thumb 9 72x40"});
  ASSERT_EQ(g_state_thumbs.count(9), 1u);
  // Width 0 marks a picture that was looked for and not found, which is why the second draw above
  // did not read again.
  EXPECT_EQ(g_state_thumbs[9].w, 0);
  EXPECT_EQ(px(24 + 36, 12 + 20), kStateBoxColour);
  // Forgetting it reads it again next time.
  {
    auto lock = menu_lock();
    states_thumb_forget(9);
    // Number 99 was never cached; forgetting it must do nothing.
    states_thumb_forget(99);
  }
  cell(state(9, 1), false);
  EXPECT_EQ(drive().thumb_reads, 2);
}

TEST_F(StateCells, RowPicturesDrawOnlyCachedPicturesOfTheRowsStates) {
  world().states = numbered_states(4);
  give_picture(4, 72, 40, 0xFF123456u);
  {
    auto lock = menu_lock();
    // Put straight into the cache, because a row picture never reads one itself.
    g_state_thumbs[4] = StateThumb{72, 40, drive().thumbs[4]};
  }
  // Filled with a colour that is not 0, so the zeros below prove that the call clears the buffer
  // before drawing.
  std::vector<uint32_t> row(kW * 60, 0xDEADBEEFu);
  // Three cells to a row: states 1 to 3 are row 0 and state 4 is row 1, so rows 2 and -1 do not
  // exist.
  EXPECT_FALSE(menu_states_row_picture(2, row.data()));
  EXPECT_FALSE(menu_states_row_picture(-1, row.data()));
  ASSERT_TRUE(menu_states_row_picture(1, row.data()));
  EXPECT_EQ(row[2 * kW + 8], 0xFF123456u) << "state 4's picture in the first cell";
  EXPECT_EQ(row[2 * kW + 84 + 8], 0u) << "no second cell in the last row";
  EXPECT_EQ(row[59 * kW + 247], 0u);
  EXPECT_EQ(drive().thumb_reads, 0);
}

// Waits up to 400 x 5 ms, two seconds, for the loader to clear its flag. The lock is let go before
// each sleep, so a loader that needs it can go on.
bool wait_for_loader() {
  for (int i = 0; i < 400; ++i) {
    {
      auto lock = menu_lock();
      if (!g_states_loader_running) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(StateCells, StripModeDescribesTheGridAndLoadsMissingPicturesNearestFirst) {
  world().states = numbered_states(12);
  for (int n = 1; n <= 12; ++n) give_picture(n, 8, 8, 0xFF000000u | static_cast<uint32_t>(n));
  open_on(SaveStates, 0);
  StatesRowsInfo info;
  EXPECT_FALSE(menu_states_rows(&info)) << "strip mode off";
  {
    auto lock = menu_lock();
    g_states_strip_mode = true;
    // Rows are 60 high, so 120 is two rows down, and 2 x 3 cells makes index 6 the first one in
    // view.
    g_states_scroll = 120.0f;  // the third grid row at the top: index 6
    g_states_key_scroll = 120.5f;
    // Every picture already there: no loader.
    for (int n = 1; n <= 12; ++n) g_state_thumbs[n] = StateThumb{1, 1, {0u}};
  }
  ASSERT_TRUE(menu_states_rows(&info));
  EXPECT_FALSE(g_states_loader_running);
  EXPECT_EQ(info.rows, 4);
  EXPECT_EQ(info.scroll, 120);
  EXPECT_EQ(info.grid_top, 28);
  EXPECT_EQ(info.grid_bottom, 176);
  EXPECT_EQ(info.row_height, 60);
  // The serial tells the caller whether its row pictures are still good: it holds while nothing
  // changes and moves when the cache does.
  const int serial = info.rows_serial;
  ASSERT_TRUE(menu_states_rows(&info));
  EXPECT_EQ(info.rows_serial, serial) << "nothing changed";

  {
    auto lock = menu_lock();
    g_state_thumbs.clear();
  }
  // Cleared first, so that the true found below must have been set after this point.
  g_menu_redraw.store(false);
  ASSERT_TRUE(menu_states_rows(&info));
  EXPECT_NE(info.rows_serial, serial);
  // The cache and the call list are read without the lock from here on, so the loader must have
  // finished.
  ASSERT_TRUE(wait_for_loader());
  EXPECT_EQ(g_state_thumbs.size(), 12u);
  EXPECT_TRUE(g_menu_redraw.load());
  // Exactly one read for each state. At equal distance the lower index goes first: indices 6, 5,
  // 7, 4 are states 7, 6, 8, 5.
  ASSERT_EQ(drive().calls.size(), 12u);
  // Index 6 (state 7) first, then outwards.
  EXPECT_EQ(std::vector<std::string>(drive().calls.begin(), drive().calls.begin() + 4),
            (std::vector<std::string>{"thumb 7 72x40", "thumb 6 72x40", "thumb 8 72x40", "thumb 5 72x40"}));
  const int after = info.rows_serial;
  ASSERT_TRUE(menu_states_rows(&info));
  EXPECT_NE(info.rows_serial, after) << "the cache grew";
}

TEST_F(StateCells, TheLoaderStopsWhenThePageIsLeft) {
  world().states = numbered_states(3);
  open_on(Top, 0);
  {
    auto lock = menu_lock();
    // Set by hand because the loader is called directly on this thread; it has to clear the flag
    // itself on its way out, even when it stops early.
    g_states_loader_running = true;
  }
  states_thumb_loader();
  EXPECT_FALSE(g_states_loader_running);
  // All three pictures are uncached, so zero reads means that the page was checked before the
  // first one.
  EXPECT_EQ(drive().thumb_reads, 0);
}

}  // namespace
