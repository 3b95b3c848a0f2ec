// The tile-edit tables: the parser on synthetic table text, and the queries
// over the built-in table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zan/settings/tile_edit.h"
#include "zan/settings/tile_edit_state.h"

namespace {

using namespace zan;

// Parses into fresh stores, so what the tests find there comes from their own text and not from
// the built-in table.
TileEditStores parse(const std::string& text, TileEditCounts* counts = nullptr) {
  TileEditStores stores;
  const TileEditCounts c = tile_edit_parse(text.data(), text.size(), stores);
  if (counts) *counts = c;
  return stores;
}

// Returns -1000 when the map has no grid at all, which keeps that case apart from -1, an undrawn
// cell in a grid that exists.
int height_at(const TileEditStores& s, int map, int column, int row) {
  const auto it = s.heights.find(map);
  return it == s.heights.end() ? -1000 : (*it->second)[tile_edit_grid_index(column, row)];
}

// The count line is printed when the table is first loaded, so this test has to run before any
// other use of the built-in table in the same process.
TEST(TileEditTables, ManyThreadsLoadOnceAndPrintOneCountLine) {
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the main thread reads them after the joins, so the
  // vector needs no lock.
  std::vector<int> answers(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &answers] {
      TileEditSun sun{};
      // Compares the angle as whole tenths of a degree: 54.6 * 10 + 0.5 is about 546.5 and
      // truncates to 546. The added half absorbs a float product that lands just under 546.
      answers[t] = tile_edit_sun(13, &sun) ? int(sun.elevation * 10.0f + 0.5f) : -1;
    });
  for (auto& t : threads) t.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "tile edit: 1 drawn heights, 1 types, 1 roofs, 1 boxes, 10 suns, 1 water tags from the build\n");
  for (int a : answers) EXPECT_EQ(a, 546);
}

// The elevation must lie strictly between 0 and 90, the direction must not be 0,0, all three
// numbers must be present, and the keyword must be separated from the map number.
TEST(TileEditTables, SunLines) {
  struct Case {
    const char* line;
    bool taken;
  } cases[] = {
      {"sun 5 54.6 0.939 -0.344", true}, {"sun 5 0 1 0", false},   {"sun 5 90 1 0", false},
      {"sun 5 95 1 0", false},           {"sun 5 30 0 0", false},   {"sun 5 30 0 -1", true},
      {"sun 5 30 1", false},             {"sun5 30 1 0", false},
  };
  for (const Case& c : cases) {
    TileEditCounts counts;
    TileEditStores s = parse(std::string(c.line) + "\n", &counts);
    EXPECT_EQ(s.suns.count(5), c.taken ? 1u : 0u) << c.line;
    EXPECT_EQ(counts.suns, c.taken ? 1 : 0) << c.line;
  }
  // A second line for the same map replaces the first one; the suns do not pile up.
  TileEditStores s = parse("sun 7 10 1 0\nsun 7 20 0 1\n");
  EXPECT_FLOAT_EQ(s.suns.at(7).elevation, 20.0f);
  EXPECT_FLOAT_EQ(s.suns.at(7).z, 1.0f);
}

// The fields are map, first column and row, last column and row, axis, gables, eave, ridge, then
// the optional shape, open, shift x and shift z. Of the seven lines three are stored. Values out
// of range in the optional fields are clamped, while a bad rectangle or gable count drops the
// whole line.
TEST(TileEditTables, RoofLines) {
  TileEditCounts counts;
  TileEditStores s = parse(
      "roof 3 4 0 4 0 Z 1 22 28 1 0 0 0\n"
      "roof 3 1 1 2 2 X 1 10 16\n"          // nine fields: defaults
      "roof 3 1 1 2 2 X 1 10\n"             // eight: skipped
      "roof 3 0 0 1 1 x 2 4 6 15 7 12 -12\n"  // clamps; lower-case x is z
      "roof 3 5 0 4 0 X 1 2 2\n"            // first column after last
      "roof 3 0 0 1 64 X 1 2 2\n"           // row out of the grid
      "roof 3 0 0 1 1 X 0 2 2\n",           // no gables
      &counts);
  EXPECT_EQ(counts.roofs, 3);
  const auto& r = s.roofs.at(3);
  ASSERT_EQ(r.size(), 3u);
  // Roofs keep the order of their lines, so r[0] to r[2] are the first, second and fourth line of
  // the text.
  EXPECT_EQ(r[0].first_column, 4);
  EXPECT_FALSE(r[0].axis_x);
  EXPECT_EQ(r[0].eave, 22);
  EXPECT_EQ(r[0].ridge, 28);
  EXPECT_EQ(r[0].shape, 1);
  EXPECT_TRUE(r[1].axis_x);
  EXPECT_EQ(r[1].shape, 0);
  EXPECT_FALSE(r[1].open);
  EXPECT_EQ(r[1].shift_x, 0);
  EXPECT_EQ(r[1].shift_z, 0);
  EXPECT_FALSE(r[2].axis_x);
  EXPECT_EQ(r[2].gables, 2);
  // From the line's tail "15 7 12 -12": shape 15 is cut to 11, any non-zero open value such as 7
  // counts as true, and the shifts are held within -8 to 8.
  EXPECT_EQ(r[2].shape, 11);
  EXPECT_TRUE(r[2].open);
  EXPECT_EQ(r[2].shift_x, 8);
  EXPECT_EQ(r[2].shift_z, -8);
}

// Bad lines are skipped one by one without stopping the parser, so the good lines after them still
// count. Only an upper-case X selects the x axis; Z and lower-case x both give z.
TEST(TileEditTables, BoxTypeWaterAndHeightLines) {
  TileEditCounts counts;
  TileEditStores s = parse(
      "box 6 8 16 19 19 5 4 0 -3 Z\n"
      "box 6 1 1 2 2 1 1 0 0 x\n"
      "box 6 1 1 2 2 0 1 0 0 X\n"   // size x 0: skipped
      "box 6 1 1 2 2 1 1 0 0\n"     // no axis: skipped
      "type 36 2 1 front\n"
      "type 36 3 1 square\n"
      "type 36 4 1 back\n"
      "water 2 4 11 water\n"
      "water 2 5 11 auto\n"
      "water 2 6 11 ice\n"
      "water 2 64 11 dry\n"
      "2 4 11 2\n"
      "2 -32 63 63\n"
      "2 5 11 64\n"
      "2 6 11 -1\n"
      "# 2 7 11 5\n"
      "waterx 2 8 11 3\n"          // not the keyword: read as a drawn height
      "2 1 2\n",
      &counts);
  EXPECT_EQ(counts.boxes, 2);
  // Three type lines are valid but only front and back are counted, because square is the default
  // shape.
  EXPECT_EQ(counts.types, 2);
  // The auto line is accepted but not counted, since auto means the cell has no tag; row 64 lies
  // outside the grid. That leaves water and ice.
  EXPECT_EQ(counts.water, 2);
  EXPECT_EQ(counts.heights, 2);
  const auto& b = s.boxes.at(6);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].column, 8);
  EXPECT_EQ(b[0].row, 16);
  EXPECT_EQ(b[0].size_x, 5);
  EXPECT_EQ(b[0].shift_z, -3);
  EXPECT_FALSE(b[0].axis_x);
  EXPECT_FALSE(b[1].axis_x);
  const auto& shapes = *s.shapes.at(36);
  EXPECT_EQ(shapes[tile_edit_grid_index(2, 1)], kShapeFront);
  EXPECT_EQ(shapes[tile_edit_grid_index(3, 1)], kShapeSquare);
  EXPECT_EQ(shapes[tile_edit_grid_index(4, 1)], kShapeBack);
  const auto& water = *s.water.at(2);
  EXPECT_EQ(water[tile_edit_grid_index(4, 11)], kWaterWater);
  EXPECT_EQ(water[tile_edit_grid_index(5, 11)], kWaterAuto);
  EXPECT_EQ(water[tile_edit_grid_index(6, 11)], kWaterIce);
  EXPECT_EQ(height_at(s, 2, 4, 11), 2);
  // Column -32, row 63 and height 63 are all still accepted, so coordinates can be negative and
  // must go through tile_edit_grid_index before they index a grid.
  EXPECT_EQ(height_at(s, 2, -32, 63), 63);
  // Height 64 is above the limit of 63, so its line is dropped and not clamped; the cell stays
  // undrawn at -1.
  EXPECT_EQ(height_at(s, 2, 5, 11), -1);
  EXPECT_EQ(height_at(s, 2, 6, 11), -1);
  EXPECT_EQ(height_at(s, 2, 7, 11), -1);
  EXPECT_EQ(height_at(s, 2, 8, 11), -1);
}

TEST(TileEditTables, LongLinesAreCutAndTheLastLineNeedsNoLineFeed) {
  // 159 characters are read: the height's digits beyond them are not.
  std::string line = "2 1 1 " + std::string(150, ' ') + "123";
  ASSERT_EQ(line.size(), 159u);
  TileEditStores s = parse(line + "4\nindoor 9");
  // A refused height line does not even create the map's grid, so the map is missing from the
  // store.
  EXPECT_EQ(s.heights.count(2), 0u);  // 123 read, above 63
  EXPECT_EQ(s.indoor.count(9), 1u);
  // Dropping the 3 leaves "12" at the end of the line, which is within 0 to 63, so the same layout
  // now stores a height.
  line.resize(158);
  s = parse(line + "\n");
  EXPECT_EQ(height_at(s, 2, 1, 1), 12);
}

TEST(TileEditTables, QueriesOverTheBuiltInTable) {
  TileEditSun sun{};
  ASSERT_TRUE(tile_edit_sun(13, &sun));
  EXPECT_FLOAT_EQ(sun.elevation, 54.6f);
  EXPECT_FLOAT_EQ(sun.x, 0.939f);
  EXPECT_FLOAT_EQ(sun.z, -0.344f);
  ASSERT_TRUE(tile_edit_sun(101, &sun));
  EXPECT_FLOAT_EQ(sun.x, -0.961f);
  EXPECT_TRUE(tile_edit_indoor(18));
  EXPECT_TRUE(tile_edit_indoor(101));
  EXPECT_FALSE(tile_edit_indoor(19));

  // Filled with 77, a value the table does not give here, so a cell that reads -1 afterwards must
  // have been written by the call.
  std::vector<int32_t> heights(kTileEditGridCells, 77);
  ASSERT_TRUE(tile_edit_drawn_heights(2, heights.data()));
  EXPECT_EQ(heights[tile_edit_grid_index(4, 11)], 2);
  EXPECT_EQ(heights[tile_edit_grid_index(5, 11)], -1);
  EXPECT_EQ(tile_edit_drawn_height(2, unsigned(tile_edit_grid_index(4, 11))), 2);
  // An index beyond the grid gets the answer of an undrawn cell; the shape query below likewise
  // falls back to 0, square.
  EXPECT_EQ(tile_edit_drawn_height(2, 9216), -1);

  // The list holds only cells whose shape was set, not one entry for each cell of the grid.
  const auto shapes = tile_edit_cell_shapes(36);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].column, 2);
  EXPECT_EQ(shapes[0].row, 1);
  EXPECT_EQ(shapes[0].shape, kShapeFront);
  EXPECT_EQ(tile_edit_cell_shape(36, unsigned(tile_edit_grid_index(2, 1))), kShapeFront);
  EXPECT_EQ(tile_edit_cell_shape(36, 9216), 0);
  ASSERT_EQ(tile_edit_roofs(3).size(), 1u);
  ASSERT_EQ(tile_edit_boxes(6).size(), 1u);
  EXPECT_EQ(tile_edit_boxes(6)[0].top, 19);

  {
    // These two lookups are made with the table's lock held by the caller, unlike the queries
    // above. They return a position in the map's roof or box list, which an edit from another
    // thread could make stale, or -1 for no match and for a negative cell.
    std::lock_guard<std::mutex> lock(tile_edit_lock());
    EXPECT_EQ(tile_edit_roof_at(3, tile_edit_grid_index(4, 0)), 0);
    EXPECT_EQ(tile_edit_roof_at(3, tile_edit_grid_index(5, 0)), -1);
    EXPECT_EQ(tile_edit_roof_at(3, -1), -1);
    EXPECT_EQ(tile_edit_box_at(6, tile_edit_grid_index(8, 16)), 0);
    EXPECT_EQ(tile_edit_box_at(6, -5), -1);
  }
}

// The queries differ in what they do to the caller's buffer when they return false: heights and
// sun are left untouched, but the water tags are cleared to 0.
TEST(TileEditTables, MapWithoutDataAnswersDefaults) {
  std::vector<int32_t> heights(kTileEditGridCells, 77);
  EXPECT_FALSE(tile_edit_drawn_heights(200, heights.data()));
  EXPECT_TRUE(std::all_of(heights.begin(), heights.end(), [](int32_t h) { return h == 77; }));
  EXPECT_EQ(tile_edit_drawn_height(200, 0), -1);
  EXPECT_TRUE(tile_edit_cell_shapes(200).empty());
  EXPECT_EQ(tile_edit_cell_shape(200, 0), 0);
  EXPECT_TRUE(tile_edit_roofs(200).empty());
  EXPECT_TRUE(tile_edit_boxes(200).empty());
  TileEditSun sun{1, 2, 3};
  EXPECT_FALSE(tile_edit_sun(200, &sun));
  EXPECT_EQ(sun.elevation, 1.0f);
  std::vector<uint8_t> tags(kTileEditGridCells, 9);
  EXPECT_FALSE(tile_edit_water_tags(200, tags.data()));
  EXPECT_TRUE(std::all_of(tags.begin(), tags.end(), [](uint8_t t) { return t == 0; }));
}

// On these maps the water is columns 6 to 7 of row 1 and columns 5 to 8 of row 2. The scan goes by
// rising index, so the expected cells must be listed row by row.
TEST(TileEditTables, BuiltInWaterRectanglesAndTaggedCells) {
  for (int map : {21, 22, 23, 24, 25, 114}) {
    std::vector<uint8_t> tags(kTileEditGridCells, 9);
    ASSERT_TRUE(tile_edit_water_tags(map, tags.data())) << map;
    std::vector<int> water;
    for (int i = 0; i < kTileEditGridCells; ++i)
      if (tags[i]) water.push_back(i);
    const std::vector<int> expected = {tile_edit_grid_index(6, 1), tile_edit_grid_index(7, 1),
                                       tile_edit_grid_index(5, 2), tile_edit_grid_index(6, 2),
                                       tile_edit_grid_index(7, 2), tile_edit_grid_index(8, 2)};
    EXPECT_EQ(water, expected) << map;
    EXPECT_EQ(tags[tile_edit_grid_index(6, 1)], kWaterWater);
  }
  std::vector<uint8_t> tags(kTileEditGridCells, 0);
  EXPECT_TRUE(tile_edit_water_tags(2, tags.data()));
  EXPECT_EQ(tags[tile_edit_grid_index(4, 11)], kWaterWater);
  // A tagged cell under a rectangle keeps its tag.
  {
    std::lock_guard<std::mutex> lock(tile_edit_lock());
    // The stores are used directly here, so the table has to be loaded first, and both steps
    // happen under the lock. The edit stays in the shared table after this test.
    tile_edit_load();
    tile_edit_water_grid(tile_edit_stores(), 21)[tile_edit_grid_index(5, 2)] = kWaterDry;
  }
  EXPECT_TRUE(tile_edit_water_tags(21, tags.data()));
  EXPECT_EQ(tags[tile_edit_grid_index(5, 2)], kWaterDry);
  EXPECT_EQ(tags[tile_edit_grid_index(6, 2)], kWaterWater);
}

// A number past the last name gives "?" instead of reading beyond the names: shapes end at 4 and
// water tags at 3.
TEST(TileEditTables, NamesAndSunEdits) {
  EXPECT_STREQ(cell_shape_name(0), "SQUARE");
  EXPECT_STREQ(cell_shape_name(4), "ROUND BACK");
  EXPECT_STREQ(cell_shape_name(5), "?");
  EXPECT_STREQ(water_tag_name(3), "ICE");
  EXPECT_STREQ(water_tag_name(4), "?");
  TileEditSun sun{};
  tile_edit_sun(13, &sun);  // load first: its count line is not part of this
  testing::internal::CaptureStderr();
  // 0.6 and -0.8 already form a direction of length 1 (0.36 + 0.64), so the printed numbers are
  // the ones set.
  const TileEditSun set{40.0f, 0.6f, -0.8f};
  tile_edit_set_sun(150, &set);
  EXPECT_TRUE(tile_edit_sun(150, &sun));
  EXPECT_TRUE(tile_edit_clear_sun(150));
  // Clearing a second time returns false and prints nothing, which is why the expected text has a
  // single "cleared" line.
  EXPECT_FALSE(tile_edit_clear_sun(150));
  EXPECT_FALSE(tile_edit_sun(150, &sun));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tile edit: map 150 sun 40.0 degrees toward 0.600,-0.800: kMapSuns {150, 40.0f, 0.600f, -0.800f}\n"
            "tile edit: map 150 sun cleared\n");
}

}  // namespace
