// The edit panel: touches, drags and PPM dumps, with a menu-art double that
// draws a known frame and fixed-width text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/scoped_calls.h"
#include "support/temp_folder.h"
#include "zan/settings/edit_panel.h"
#include "zan/settings/tile_edit.h"

namespace {

// The frame: a grey border round the rectangle; text: 6 pixels a character
// (in place of the menu art's, through the panel's calls).
bool window_double(uint32_t* picture, int width, int height, int x0, int y0, int x1, int y1) {
  // Corners count 8-pixel tiles and both ends lie inside, so the last pixel is corner * 8 + 7:
  // tiles 0 to 1 cover pixels 0 to 15.
  for (int y = y0 * 8; y <= y1 * 8 + 7; ++y)
    for (int x = x0 * 8; x <= x1 * 8 + 7; ++x)
      if (x < width && y < height && (x == x0 * 8 || y == y0 * 8 || x == x1 * 8 + 7 || y == y1 * 8 + 7))
        picture[y * width + x] = 0xFF808080u;
  return true;
}
int text_double(uint32_t* picture, int width, int height, const char* text, int x, int y) {
  const int w = int(std::strlen(text)) * 6;
  for (int i = 0; i < w; ++i)
    if (x + i >= 0 && x + i < width && y >= 0 && y < height) picture[y * width + x + i] = 0xFFFFFFFFu;
  return w;
}
int text_width_double(const char* text) { return int(std::strlen(text)) * 6; }
// At namespace scope the doubles are in place before gtest runs a test and stay until the program
// ends, so no test installs them itself.
const ScopedCalls<zan::EditPanelCalls> g_art_doubles{
    zan::edit_panel_calls(),
    {.menu_art_window = window_double, .menu_art_text = text_double, .menu_art_text_width = text_width_double}};

using namespace zan;

// SetUp does not put this back, so within one process the time runs on from test to test. Move it
// forward after publish() to age a snapshot.
int64_t g_now = 1000000000;
int64_t test_clock() { return g_now; }

class EditPanel : public testing::Test {
 protected:
  void SetUp() override {
    tile_edit_set_clock_for_test(test_clock);
    // 1 forces the debug answer on and -1 hands it back to the real flag, so this also undoes a -1
    // left by an earlier test.
    tile_edit_override_debug_for_test(1);
  }
  // Gives height 1 to the whole grid but for the named cell, which gets first_height and the
  // cursor; the colour check at height 4 depends on this.
  static void publish(int map, int column, int row, int first_height) {
    std::vector<int32_t> heights(kTileEditGridCells, 1);
    std::vector<uint8_t> flags(kTileEditGridCells, 0);
    heights[tile_edit_grid_index(column, row)] = first_height;
    tile_edit_publish_cell_info(map, heights.data(), flags.data(), tile_edit_grid_index(column, row));
    tile_edit_set_cursor(map, tile_edit_grid_index(column, row), first_height);
  }
  std::string path(const char* tag) const { return folder_.file(tag); }
  // Answers -1 when the file cannot be opened, which the tests take as "not written"; an empty
  // file would give 0.
  static long file_size(const std::string& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
  }

  TempFolder folder_;
};

TEST_F(EditPanel, DumpsEveryDrawnFrameWithCommaZero) {
  const std::string pattern = path("%lu.ppm");
  setenv("ZAN_EDIT_PANEL_PPM", (pattern + ",0").c_str(), 1);
  publish(7, 10, 10, 4);
  edit_panel_frame(5);
  edit_panel_frame(6);
  for (const char* n : {"5.ppm", "6.ppm"}) {
    const std::string p = path(n);
    // 15 header bytes plus 248 * 184 pixels of 3 bytes each: 45632 * 3 = 136896.
    ASSERT_EQ(file_size(p), 15 + 136896) << p;
    FILE* f = std::fopen(p.c_str(), "rb");
    // One byte more than is read, so a zero is left to end the string for EXPECT_STREQ.
    char header[16] = {};
    ASSERT_EQ(std::fread(header, 1, 15, f), 15u);
    std::fclose(f);
    EXPECT_STREQ(header, "P6\n248 184\n255\n");
  }
  // Stale snapshot: nothing drawn, nothing written.
  g_now += 1000000001;
  edit_panel_frame(7);
  EXPECT_EQ(file_size(path("7.ppm")), -1);
}

TEST_F(EditPanel, DumpsOnlyTheNamedFrame) {
  const std::string p = path("one.ppm");
  setenv("ZAN_EDIT_PANEL_PPM", (p + ",120").c_str(), 1);
  publish(7, 10, 10, 4);
  edit_panel_frame(119);
  EXPECT_EQ(file_size(p), -1);
  edit_panel_frame(120);
  EXPECT_EQ(file_size(p), 15 + 136896);
}

TEST_F(EditPanel, RealFlagAnswerDrawsAndWritesNothing) {
  tile_edit_override_debug_for_test(-1);
  const std::string p = path("off.ppm");
  setenv("ZAN_EDIT_PANEL_PPM", p.c_str(), 1);
  publish(7, 10, 10, 4);
  // The filler value shows whether a refused draw touched the buffer: the answer must be false and
  // the first pixel unchanged.
  std::vector<uint32_t> picture(kEditPanelWidth * kEditPanelHeight, 0x12345678u);
  EXPECT_FALSE(edit_panel_draw(picture.data()));
  EXPECT_EQ(picture[0], 0x12345678u);
  edit_panel_frame(1);
  EXPECT_EQ(file_size(p), -1);
}

TEST_F(EditPanel, ButtonsActOnlyWhenTheUpIsOverTheDownButton) {
  publish(7, 10, 10, 4);
  // The first argument is the phase: 0 down, 1 move, 2 up. Down on ROOF and up on BOX must press
  // neither button, so the tab stays TERRAIN.
  edit_panel_touch(0, 60, 120);  // ROOF
  edit_panel_touch(2, 96, 120);  // up over BOX
  EXPECT_EQ(tile_edit_tab(), kTabTerrain);
  edit_panel_touch(0, 60, 120);
  edit_panel_touch(1, 96, 120);
  // The finger has left for BOX and comes back before the up, which still counts as a press of
  // ROOF.
  edit_panel_touch(1, 62, 121);
  edit_panel_touch(2, 62, 121);
  EXPECT_EQ(tile_edit_tab(), kTabRoof);
  EXPECT_EQ(tile_edit_roof_field(), 2);
  const EditPanelFieldText t = edit_panel_field_text();
  EXPECT_STREQ(t.label, "RIDGE");
  EXPECT_STREQ(t.value, "NO ROOF");
  EXPECT_FALSE(t.active);
}

TEST_F(EditPanel, RoofDragMakesOneRoofAndATapOnlyPicks) {
  publish(7, 10, 10, 4);
  std::vector<uint32_t> picture(kEditPanelWidth * kEditPanelHeight);
  // Touches hit cells through the view's position, so this draw has to come before them.
  ASSERT_TRUE(edit_panel_draw(picture.data()));  // centres the view on (10, 10)
  tile_edit_set_tab(kTabRoof);
  // A tap on (11, 10): picked, no roof.
  edit_panel_touch(0, 129, 58.5f);
  edit_panel_touch(2, 129, 58.5f);
  EXPECT_TRUE(tile_edit_roofs(7).empty());
  EXPECT_EQ(tile_edit_target_cell(500), tile_edit_grid_index(11, 10));
  // A drag over (10, 10), (11, 10), (12, 10).
  testing::internal::CaptureStderr();
  // One column further is 5 pixels right and 2.5 down: (124, 56), (129, 58.5) and (134, 61) are
  // columns 10, 11 and 12 of row 10.
  edit_panel_touch(0, 124, 56);
  edit_panel_touch(1, 129, 58.5f);
  edit_panel_touch(1, 134, 61);
  edit_panel_touch(2, 134, 61);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tile edit: map 7 roof 10,10-12,10\n"), std::string::npos) << err;
  const auto roofs = tile_edit_roofs(7);
  ASSERT_EQ(roofs.size(), 1u);
  EXPECT_EQ(roofs[0].eave, 8);
  EXPECT_EQ(roofs[0].ridge, 14);
  // On TERRAIN the same drag only picks its first cell.
  tile_edit_set_tab(kTabTerrain);
  edit_panel_touch(0, 124, 56);
  edit_panel_touch(1, 134, 61);
  edit_panel_touch(2, 134, 61);
  EXPECT_EQ(tile_edit_roofs(7).size(), 1u);
  EXPECT_EQ(tile_edit_target_cell(600), tile_edit_grid_index(10, 10));
}

TEST_F(EditPanel, DrawnViewMarksTheCursorCellAndTheRoof) {
  // Map 8 keeps this roof apart from the one the drag test makes on map 7.
  publish(8, 10, 10, 4);
  tile_edit_make_roof(8, tile_edit_grid_index(12, 10), tile_edit_grid_index(12, 10), 4);
  std::vector<uint32_t> picture(kEditPanelWidth * kEditPanelHeight);
  ASSERT_TRUE(edit_panel_draw(picture.data()));
  // The cursor cell's rim: pixel (120, 56) is cell (10, 10) at fractions
  // 0.25, 0.95.
  EXPECT_EQ(picture[56 * kEditPanelWidth + 120], 0xFFFFE840u);
  // Inside cell (10, 10): height 4, unmarked, no tint: t = 0.2.
  const double t = 0.2;
  // Rounding is done twice, after the height blend and after the 0.75 darkening. Red: 236 * 0.2 +
  // 34 * 0.8 = 74.4, so 74, then 55.5, so 56. Green comes to 65 and blue to 77.
  auto ch = [](double v) { return uint32_t(std::lround(v)); };
  const uint32_t r = ch(ch(236 * t + 34 * (1 - t)) * 0.75), g = ch(ch(222 * t + 52 * (1 - t)) * 0.75),
                 b = ch(ch(168 * t + 86 * (1 - t)) * 0.75);
  EXPECT_EQ(picture[56 * kEditPanelWidth + 124], 0xFF000000u | r << 16 | g << 8 | b);
  // Roof cell (12, 10) at (134, 61): tinted red-brown, so red above green.
  const uint32_t roof = picture[61 * kEditPanelWidth + 134];
  // The height blend alone puts red at most 14 above green (236 against 222 at t = 1), so a lead
  // of more than 40 has to come from the roof's tint.
  EXPECT_GT((roof >> 16) & 0xFF, ((roof >> 8) & 0xFF) + 40);
}

}  // namespace
