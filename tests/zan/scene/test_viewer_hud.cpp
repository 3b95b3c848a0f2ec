// The viewer HUD on a synthetic map-cell table and cartridge table, with
// scripted doubles for the tile editor. The gates are opened through the
// HUD's test-only override, as the program never opens them.
#include "zan/scene/viewer_hud.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/scoped_calls.h"
#include "sprite_scene.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_state.h"
#include "zan/release.h"
#include "zan/scene/scene_shading.h"
#include "zan/settings/tile_edit.h"

namespace zan {

namespace {
// Holds both what the editor doubles answer and what they record. A corner, drawn or marked of -1
// means none. published_cell starts at -2 because the HUD itself publishes -1 when no cell is
// found, so the two cases stay apart.
struct Script {
  std::vector<TileEditBox> boxes;
  bool box_selected = false;
  int box_field = 0;
  int roof_field = 0;
  int cell_field = 0;
  int corner = -1;
  uint8_t shape = 0;
  int drawn = -1;
  int published = 0;
  int published_cell = -2;
  std::vector<int32_t> heights;
  std::vector<uint8_t> flags;
  int cursor[3] = {0, 0, 0};
  int marked = -1;
};
// Global because the doubles are plain functions without an object of their own. SetUp replaces
// it, so nothing carries over between tests.
Script g_script;
}  // namespace

// The tile editor's answers to the HUD's calls, while the real editor stays
// in the program.
namespace doubles {
int drawn_height(int, unsigned) { return g_script.drawn; }
uint8_t cell_shape(int, unsigned) { return g_script.shape; }
std::vector<TileEditBox> boxes(int) { return g_script.boxes; }
const char* shape_name(unsigned shape) { return shape == 2 ? "ROUND FRONT" : "?"; }
void set_cursor(int map, int cell, int height) {
  g_script.cursor[0] = map;
  g_script.cursor[1] = cell;
  g_script.cursor[2] = height;
}
int target_cell(int hud_cell) { return hud_cell; }
// Copies both arrays, so tests can look at them after the call. 9216 is 96 x 96, the full grid
// that grid() indexes.
void publish(int, const int32_t* heights, const uint8_t* flags, int cell) {
  ++g_script.published;
  g_script.published_cell = cell;
  g_script.heights.assign(heights, heights + 9216);
  g_script.flags.assign(flags, flags + 9216);
}
int roof_field() { return g_script.roof_field; }
int cell_field() { return g_script.cell_field; }
int box_field() { return g_script.box_field; }
bool box_selected() { return g_script.box_selected; }
// Leaves *cell unwritten when no corner is pending, so the caller must look at the result first.
bool roof_corner(int, int* cell) {
  if (g_script.corner < 0) return false;
  *cell = g_script.corner;
  return true;
}
// Designated initializers have to follow the order in which ViewerHudCalls declares its fields; a
// field moved there must move here too.
const ScopedCalls<ViewerHudCalls> g_editor_doubles{viewer_hud_calls(),
                                                   {.target_cell = target_cell,
                                                    .publish_cell_info = publish,
                                                    .drawn_height = drawn_height,
                                                    .set_cursor = set_cursor,
                                                    .roof_field = roof_field,
                                                    .roof_corner = roof_corner,
                                                    .boxes = boxes,
                                                    .box_selected = box_selected,
                                                    .box_field = box_field,
                                                    .cell_field = cell_field,
                                                    .cell_shape = cell_shape,
                                                    .shape_name = shape_name}};
}  // namespace doubles
// Clears the whole grid before marking, so at most one cell is set. A marked cell appears as an
// added 4 in the published flags.
bool viewer_cell_flags(int, uint8_t* out) {
  std::memset(out, 0, 9216);
  if (g_script.marked >= 0) out[g_script.marked] = 1;
  return g_script.marked >= 0;
}

namespace {

using sprite_test::SpriteScene;

// The grid has a border of 32 cells around the map, so x and z run from -32 to 63. Cell (3, 4) is
// (4 + 32) * 96 + 3 + 32 = 3491.
int grid(int x, int z) { return (z + 32) * 96 + x + 32; }

class ViewerHudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = Script{};
    // The first gate opens the HUD text. The second, for the cell viewer, stays shut, so the cell
    // comes from the cursor.
    viewer_hud_detail::set_gates_for_test(1, 0);
    scene.set_map(5);
    std::vector<uint8_t>& ewram = g_frame_capture.blocks[0];
    // The constant is a console address; taking off 0x02000000 turns it into an offset in the
    // EWRAM block.
    sprite_test::put16(ewram, rel::kCameraX - 0x02000000u, 40);
    sprite_test::put16(ewram, rel::kCameraX - 0x02000000u + 2, -8);
    // Writes one four-byte entry of the 32-column map table and leaves its fourth byte alone. x
    // and z must lie in 0 to 31, since there is no border here.
    const auto cell = [&ewram](int x, int z, uint8_t tile, uint8_t h, uint8_t flags) {
      const size_t at = rel::kMapCellTableOffset + static_cast<size_t>((z * 32 + x) * 4);
      ewram[at] = tile;
      ewram[at + 1] = h;
      ewram[at + 2] = flags;
    };
    cell(3, 4, 0x21, 6, 0x80);
    cell(5, 5, 0x10, 5, 0x00);
    // -1 means the table has no height for a cell, and the stored height is used: (5, 5) is drawn
    // at 5. Cell (3, 4) is stored as 6 but drawn at 9, and (-5, 2) has a height although it lies
    // outside the map table.
    extra.assign(9216, -1);
    extra[static_cast<size_t>(grid(3, 4))] = 9;
    extra[static_cast<size_t>(grid(-5, 2))] = 3;
    b.extra_heights = extra.data();
    // Tile byte 0x21 names record 12 in the cartridge's table.
    rom.assign(0x1000, 0);
    // Table entries are two bytes wide, so tile 0x21 is at 0x100 + 0x42 = 0x142. The table address
    // 0x08000100 below is that 0x100 seen from the cartridge's base.
    rom[0x100 + 2 * 0x21] = 12;
    b.rom = rom.data();
    b.rom_size = rom.size();
    b.terrain_table = 0x08000100u;
    b.cursor_found = 1;
    // A cell is 32 units wide: 101 / 32 gives column 3 and 159 / 32 gives row 4. The second is the
    // cell's last unit, so rounding up would give the wrong row.
    b.cursor_x = 3 * 32 + 5;
    b.cursor_z = 4 * 32 + 31;
    // A leftover text, which shows whether a call rewrote it or returned before that.
    g_viewer_text = "old";
  }
  // The gate override is global and outlives the test object, so it is taken back here.
  void TearDown() override { viewer_hud_detail::set_gates_for_test(-1, -1); }
  void roofs(const std::vector<TileEditRoof>& list) {
    b.roofs = list;
  }
  // The first and last cells are both part of the roof. Heights are in half steps: an eave of 7
  // shows as 3.5 and the ridge of 8 as 4. The fields not set stay zero, hence the shifts of 0/8.
  static TileEditRoof roof(int x0, int z0, int x1, int z1, int eave) {
    TileEditRoof r{};
    r.first_column = x0;
    r.first_row = z0;
    r.last_column = x1;
    r.last_row = z1;
    r.gables = 2;
    r.eave = eave;
    r.ridge = 8;
    r.shape = 4;
    return r;
  }
  // Must stay declared before b, which is bound to the scene's build when the members are
  // initialised in order.
  SpriteScene scene;
  zan_focus_detail::SceneBuild& b = *scene.build;
  std::vector<int32_t> extra;
  std::vector<uint8_t> rom;
};

TEST_F(ViewerHudTest, ClosedGatesOnlyResetAndNoteTheScroll) {
  viewer_hud_detail::set_gates_for_test(0, 0);
  g_hud_cell = 77;
  g_hud_rect[0] = 1;
  // Only the first entry marks the rectangle as empty. The others keep their old values, so a
  // reader must test entry 0 before using them.
  g_hud_rect[1] = 2;
  b.viewer_hud_text();
  EXPECT_EQ(g_hud_cell, -1);
  EXPECT_EQ(g_hud_rect[0], -1);
  EXPECT_EQ(g_hud_rect[1], 2);
  // The scroll is noted even with the gates closed; the -8 also shows that the camera value is
  // read as signed.
  EXPECT_EQ(g_viewer_last_scroll[0], 40);
  EXPECT_EQ(g_viewer_last_scroll[1], -8);
  EXPECT_EQ(g_viewer_text, "old");
  EXPECT_EQ(g_script.published, 0);
}

TEST_F(ViewerHudTest, OpenGatesDescribeTheCursorCell) {
  g_script.marked = grid(3, 4);
  b.viewer_hud_text();
  EXPECT_EQ(g_viewer_text,
            "MAP 5  CELL X 3 Z 4\nSTORED 6  DRAWN 9  (TABLE)\nBYTE 21  RECORD 12\nWALKABLE  TERRAIN\n"
            "L2 + UP/DOWN  HEIGHT   L2 + LEFT/RIGHT  FIELD\nL2 + B TWICE  MAKE A ROOF   L2 + A  RESET\n"
            "L2 + SELECT  ADD A BOX");
  EXPECT_EQ(g_hud_cell, grid(3, 4));
  EXPECT_EQ(g_hud_rect[0], -1);
  EXPECT_EQ(g_script.cursor[0], 5);
  EXPECT_EQ(g_script.cursor[1], grid(3, 4));
  EXPECT_EQ(g_script.cursor[2], 9);
  // The published cells: flags 1 walkable, 2 off the field, 0 otherwise, + 4 marked.
  ASSERT_EQ(g_script.published, 1);
  EXPECT_EQ(g_script.published_cell, grid(3, 4));
  EXPECT_EQ(g_script.flags[static_cast<size_t>(grid(3, 4))], 1 + 4);
  EXPECT_EQ(g_script.heights[static_cast<size_t>(grid(3, 4))], 9);
  // Cell (5, 5) has a tile and a height but no walkable bit and gives 0, while the all-zero cell
  // (0, 0) gives 2.
  EXPECT_EQ(g_script.flags[static_cast<size_t>(grid(5, 5))], 0);
  EXPECT_EQ(g_script.heights[static_cast<size_t>(grid(5, 5))], 5);
  EXPECT_EQ(g_script.flags[static_cast<size_t>(grid(0, 0))], 2);
  EXPECT_EQ(g_script.flags[static_cast<size_t>(grid(-5, 2))], 2);
  EXPECT_EQ(g_script.heights[static_cast<size_t>(grid(-5, 2))], 3);
  EXPECT_EQ(g_script.heights[static_cast<size_t>(grid(-6, 2))], 0);
}

TEST_F(ViewerHudTest, EditedPropCellWithAShape) {
  // An edited height changes the label from TABLE to EDITED, but the number shown stays the 9 from
  // the height table.
  g_script.drawn = 4;
  rom[0x100 + 2 * 0x21] = 46;  // a cut-out record: the cell is a prop
  g_script.shape = 2;
  // Field 1 turns the help for UP/DOWN from HEIGHT into TYPE.
  g_script.cell_field = 1;
  b.viewer_hud_text();
  EXPECT_EQ(g_viewer_text.rfind("MAP 5  CELL X 3 Z 4\nSTORED 6  DRAWN 9  (EDITED)\nBYTE 21  RECORD 46\n"
                                "WALKABLE  CUT-OUT PROP  ROUND FRONT\nL2 + UP/DOWN  TYPE   ",
                                0),
            0u)
      << g_viewer_text;
}

TEST_F(ViewerHudTest, RoofsAndBoxes) {
  // Two roofs over the cell: the later one shows; eave 7 is 3.5.
  roofs({roof(0, 0, 9, 9, 4), roof(2, 3, 5, 4, 7)});
  b.viewer_hud_text();
  EXPECT_NE(g_viewer_text.find("\nROOF X 2-5 Z 3-4  RIDGES ALONG Z  PEAK AT RIGHT +X-Z\n"
                               "GABLES 2  EAVE 3.5  RIDGE 4  WALLS  SHIFT X 0/8 Z 0/8"),
            std::string::npos)
      << g_viewer_text;
  EXPECT_NE(g_viewer_text.find("L2 + A  DELETE ROOF"), std::string::npos);
  // The rectangle follows the roof that is shown, the second in the list, and not the larger one
  // beneath it.
  EXPECT_EQ(g_hud_rect[0], 2);
  EXPECT_EQ(g_hud_rect[1], 3);
  EXPECT_EQ(g_hud_rect[2], 5);
  EXPECT_EQ(g_hud_rect[3], 4);

  // A box of top 4 and peak 3 shows TOP 2 and PEAK 2; selected, its field
  // and help replace the roof's.
  TileEditBox box{};
  box.column = 3;
  box.row = 4;
  box.top = 4;
  box.peak = 3;
  box.size_x = 8;
  box.size_z = 6;
  box.axis_x = true;
  g_script.boxes = {box};
  b.viewer_hud_text();
  EXPECT_NE(g_viewer_text.find("\nBOX TOP 2  PEAK 2  RIDGE ALONG X\nSIZE 8/8 X 6/8  SHIFT X 0/8 Z 0/8  (L2 + SELECT  EDIT)"),
            std::string::npos)
      << g_viewer_text;
  // The cell has a box now, so the offer to add one must be gone.
  EXPECT_EQ(g_viewer_text.find("ADD A BOX"), std::string::npos);
  g_script.box_selected = true;
  g_script.box_field = 8;  // taken mod 7: PEAK
  b.viewer_hud_text();
  EXPECT_NE(g_viewer_text.find("L2 + UP/DOWN  PEAK   L2 + LEFT/RIGHT  FIELD\nL2 + A  DELETE BOX   L2 + SELECT  BACK"),
            std::string::npos)
      << g_viewer_text;
  // Selecting the box narrows the rectangle from the roof's columns 2 to 5 to the box's single
  // column 3.
  EXPECT_EQ(g_hud_rect[0], 3);
  EXPECT_EQ(g_hud_rect[2], 3);
}

TEST_F(ViewerHudTest, PendingCornerMarksTheRectangle) {
  // The corner lies right of and above the cursor cell (3, 4), so the ends must be sorted for each
  // axis: columns 3 to 6 and rows 1 to 4.
  g_script.corner = grid(6, 1);
  b.viewer_hud_text();
  EXPECT_NE(g_viewer_text.find("\nROOF CORNER X 6 Z 1  L2 + B AGAIN TO MAKE IT"), std::string::npos);
  EXPECT_NE(g_viewer_text.find("L2 + B  OTHER CORNER   L2 + A  RESET"), std::string::npos);
  EXPECT_EQ(g_hud_rect[0], 3);
  EXPECT_EQ(g_hud_rect[1], 1);
  EXPECT_EQ(g_hud_rect[2], 6);
  EXPECT_EQ(g_hud_rect[3], 4);
}

TEST_F(ViewerHudTest, CursorOffTheMapEndsAfterPublishing) {
  // 1100 / 32 is column 34, beyond the last map column 31. The cells are still published, with -1
  // as the cursor cell, but the text is not rewritten.
  b.cursor_x = 1100;
  b.viewer_hud_text();
  EXPECT_EQ(g_script.published, 1);
  EXPECT_EQ(g_script.published_cell, -1);
  EXPECT_EQ(g_hud_cell, -1);
  EXPECT_EQ(g_viewer_text, "old");
}

TEST_F(ViewerHudTest, CellViewerPicksTheCellUnderTheBoxAndRecordsTheScrollBase) {
  viewer_hud_detail::set_gates_for_test(1, 1);
  actions_detail::reset_viewer();
  b.origin_x = 7;
  b.origin_y = 9;
  // The first cell down the box's middle column from its middle row.
  g_layer_cell.assign(SpriteScene::L, -1);
  // The one entry that is not -1, so finding (5, 5) proves where the search looked. The grid index
  // 3589 fits the 16-bit entry.
  g_layer_cell[SpriteScene::at(32, 43)] = static_cast<int16_t>(grid(5, 5));
  // Differs from the camera's 40 and -8, so the first call sees a moved scroll. Only the second
  // call finds it unchanged and records the base.
  g_viewer_last_scroll[0] = g_viewer_last_scroll[1] = 0;
  b.viewer_hud_text();
  int x = 0, z = 0;
  ASSERT_TRUE(viewer_cell(&x, &z));
  EXPECT_EQ(x, 5);
  EXPECT_EQ(z, 5);
  EXPECT_FALSE(viewer_scroll_base(&x, &z));  // the scroll has not held still yet
  EXPECT_EQ(g_viewer_text.rfind("MAP 5  CELL X 5 Z 5\nSTORED 5  DRAWN 5\nBYTE 10", 0), 0u) << g_viewer_text;
  b.viewer_hud_text();
  ASSERT_TRUE(viewer_scroll_base(&x, &z));
  // The base is the scroll plus the build's origin: 40 + 7 = 47 and -8 + 9 = 1.
  EXPECT_EQ(x, 47);
  EXPECT_EQ(z, 1);
  // The viewer state and the layer cells are globals, so they are cleared for the tests that
  // follow.
  actions_detail::reset_viewer();
  g_layer_cell.clear();
}

}  // namespace
}  // namespace zan
