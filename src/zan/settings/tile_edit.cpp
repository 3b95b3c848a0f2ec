/*
 * Parses the table text built into the program into per-map stores and answers queries about one
 * map from them. Data goes from tile_edit_load through tile_edit_parse and parse_line into the
 * stores, once, at the first query or edit. The whole-map queries pass through a table of function
 * pointers that can be swapped, while the single-cell, sun and indoor queries read the stores
 * directly. The loader and the roof and box lookups do not lock, so their caller must already hold
 * the table lock.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zan/settings/tile_edit.h"
#include "zan/settings/tile_edit_state.h"

// The built-in table (src/zan/settings/tile_edit_table.txt).
extern const unsigned char g_tile_edit_table_text[];
extern const size_t g_tile_edit_table_text_size;

namespace zan {

// Both ends of a rectangle are included: the two rows for map 21 cover columns 5 to 8 of row 2 and
// columns 6 to 7 of row 1, six cells together.
const TileEditWaterRect kTileEditWaterRects[12] = {
    {21, 5, 2, 8, 2},  {21, 6, 1, 7, 1},  {22, 5, 2, 8, 2},  {22, 6, 1, 7, 1},
    {23, 5, 2, 8, 2},  {23, 6, 1, 7, 1},  {24, 5, 2, 8, 2},  {24, 6, 1, 7, 1},
    {25, 5, 2, 8, 2},  {25, 6, 1, 7, 1},  {114, 5, 2, 8, 2}, {114, 6, 1, 7, 1},
};

namespace {

// Made by static initialisation before anything runs; never destroyed, so a
// renderer thread may still query during exit.
TileEditStores* g_stores = new TileEditStores;
std::mutex* g_lock = new std::mutex;
// A plain bool is enough because it is read and written only under the table lock.
bool g_loaded = false;

// Must hold before tile_edit_grid_index is used on read values: a column of 64 would otherwise
// land on column -32 of the next row.
bool in_grid(int column, int row) {
  return column >= kTileEditGridMin && column <= kTileEditGridMax && row >= kTileEditGridMin &&
         row <= kTileEditGridMax;
}

// The keywords are passed with their trailing blank, so a longer word does not match and the fixed
// offsets below skip exactly the keyword.
bool starts(const char* line, const char* keyword) { return std::strncmp(line, keyword, std::strlen(keyword)) == 0; }

// Gives the position in the list, or -1 for an unknown name; callers add 1 because 0 means "no
// tag" or "square" in the grids.
int index_of(const char* const* names, int count, const char* name) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(names[i], name) == 0) return i;
  return -1;
}

// Handles one line by its keyword; a line without one is read as a drawn height. A line that fails
// its checks is dropped without a message or a count. For suns and cells the last line wins, while
// boxes and roofs are appended.
void parse_line(const char* line, TileEditStores& stores, TileEditCounts& counts) {
  if (line[0] == '#') return;
  if (starts(line, "indoor ")) {
    int map;
    if (std::sscanf(line + 7, "%d", &map) == 1) stores.indoor.insert(map);
    return;
  }
  if (starts(line, "sun ")) {
    int map;
    float elevation, x, z;
    // The elevation must lie strictly between 0 and 90 degrees, and a direction of 0, 0 is refused
    // because it points nowhere.
    if (std::sscanf(line + 4, "%d %f %f %f", &map, &elevation, &x, &z) == 4 && elevation > 0.0f &&
        elevation < 90.0f && !(x == 0.0f && z == 0.0f)) {
      stores.suns[map] = TileEditSun{elevation, x, z};
      ++counts.suns;
    }
    return;
  }
  if (starts(line, "water ")) {
    static const char* const kNames[] = {"water", "dry", "ice"};
    int map, column, row;
    char name[16];
    // The width 15 leaves room for the terminator in the 16-byte name.
    if (std::sscanf(line + 6, "%d %d %d %15s", &map, &column, &row, name) == 4 && in_grid(column, row)) {
      const int tag = index_of(kNames, 3, name);
      if (tag >= 0) {
        // "dry" is at position 1 and is stored as 2, which is kWaterDry.
        tile_edit_water_grid(stores, map)[tile_edit_grid_index(column, row)] = uint8_t(tag + 1);
        ++counts.water;
      }
    }
    return;
  }
  if (starts(line, "type ")) {
    static const char* const kNames[] = {"left", "front", "right", "back"};
    int map, column, row;
    char name[16];
    if (std::sscanf(line + 5, "%d %d %d %15s", &map, &column, &row, name) == 4 && in_grid(column, row)) {
      const int shape = index_of(kNames, 4, name);
      if (shape >= 0) {
        // The list order follows CellShape from 1 on, so "right" at position 2 is stored as 3,
        // kShapeRight.
        tile_edit_shapes_grid(stores, map)[tile_edit_grid_index(column, row)] = uint8_t(shape + 1);
        ++counts.types;
      }
    }
    return;
  }
  if (starts(line, "box ")) {
    int map;
    TileEditBox box{};
    char axis = 0;
    // All ten fields are required. The blank before %c skips white space, which %c alone would
    // read as the axis.
    if (std::sscanf(line + 4, "%d %d %d %d %d %d %d %d %d %c", &map, &box.column, &box.row, &box.top, &box.peak,
                    &box.size_x, &box.size_z, &box.shift_x, &box.shift_z, &axis) == 10 &&
        in_grid(box.column, box.row) && box.size_x > 0 && box.size_z > 0) {
      box.axis_x = axis == 'X';
      stores.boxes[map].push_back(box);
      ++counts.boxes;
    }
    return;
  }
  if (starts(line, "roof ")) {
    int map = 0, shape = 0, open = 0;
    TileEditRoof roof{};
    char axis = 0;
    // The first nine fields, up to the ridge, are required. Shape, open and the two shifts may be
    // left off and then keep the 0 set above, so a line that ends after the ridge gives an
    // unshifted, closed roof of shape 0.
    const int read = std::sscanf(line + 5, "%d %d %d %d %d %c %d %d %d %d %d %d %d", &map, &roof.first_column,
                                 &roof.first_row, &roof.last_column, &roof.last_row, &axis, &roof.gables,
                                 &roof.eave, &roof.ridge, &shape, &open, &roof.shift_x, &roof.shift_z);
    if (read >= 9 && in_grid(roof.first_column, roof.first_row) && in_grid(roof.last_column, roof.last_row) &&
        roof.first_column <= roof.last_column && roof.first_row <= roof.last_row && roof.gables > 0) {
      roof.axis_x = axis == 'X';
      // Keeps the shape a valid index for the shape names: 15 becomes 11.
      roof.shape = std::clamp(shape, 0, kRoofShapeCount - 1);
      roof.open = open != 0;
      roof.shift_x = std::clamp(roof.shift_x, -8, 8);
      roof.shift_z = std::clamp(roof.shift_z, -8, 8);
      stores.roofs[map].push_back(roof);
      ++counts.roofs;
    }
    return;
  }
  int map, column, row, height;
  // Negative heights are refused, as -1 marks a cell without a drawn height. Blank lines end here
  // too, since they yield no numbers.
  if (std::sscanf(line, "%d %d %d %d", &map, &column, &row, &height) == 4 && in_grid(column, row) && height >= 0 &&
      height <= 63) {
    tile_edit_heights_grid(stores, map)[tile_edit_grid_index(column, row)] = height;
    ++counts.heights;
  }
}

}  // namespace

// Creates the map's grid on first use, so it suits writers; the queries use find instead and leave
// maps without data absent. The caller holds the table lock when passing the shared stores.
TileEditHeights& tile_edit_heights_grid(TileEditStores& stores, int map) {
  auto& grid = stores.heights[map];
  if (!grid) {
    grid = std::make_unique<TileEditHeights>();
    // Zero is a real height, so an empty cell needs -1.
    grid->fill(-1);
  }
  return *grid;
}

TileEditBytes& tile_edit_shapes_grid(TileEditStores& stores, int map) {
  auto& grid = stores.shapes[map];
  // The empty braces zero the whole grid, which makes each cell square.
  if (!grid) grid = std::make_unique<TileEditBytes>(TileEditBytes{});
  return *grid;
}

TileEditBytes& tile_edit_water_grid(TileEditStores& stores, int map) {
  auto& grid = stores.water[map];
  if (!grid) grid = std::make_unique<TileEditBytes>(TileEditBytes{});
  return *grid;
}

// Splits the text into lines and adds them to the stores without clearing what is there. It stops
// at the given size or at a zero byte, whichever comes first.
TileEditCounts tile_edit_parse(const char* text, size_t size, TileEditStores& stores) {
  TileEditCounts counts;
  size_t pos = 0;
  while (pos < size && text[pos] != '\0') {
    size_t end = pos;
    while (end < size && text[end] != '\n' && text[end] != '\0') ++end;
    // Only the first 159 characters of a line count.
    char line[160];
    const size_t length = std::min<size_t>(end - pos, 159);
    std::memcpy(line, text + pos, length);
    line[length] = '\0';
    parse_line(line, stores, counts);
    // Continues from the real end of the line, not from the cut at 159, so the rest of a long line
    // is skipped and not read as a line of its own.
    pos = end < size && text[end] == '\n' ? end + 1 : end;
  }
  return counts;
}

// The reference leads to shared data: hold tile_edit_lock for as long as it is used.
TileEditStores& tile_edit_stores() { return *g_stores; }
std::mutex& tile_edit_lock() { return *g_lock; }

// The caller holds the table lock. Later calls return at once, so edits made since the first load
// are not overwritten.
void tile_edit_load() {
  if (g_loaded) return;
  g_loaded = true;
  const TileEditCounts c = tile_edit_parse(reinterpret_cast<const char*>(g_tile_edit_table_text),
                                           g_tile_edit_table_text_size, *g_stores);
  std::fprintf(stderr, "tile edit: %d drawn heights, %d types, %d roofs, %d boxes, %d suns, %d water tags from %s\n",
               c.heights, c.types, c.roofs, c.boxes, c.suns, c.water, "the build");
}

// Position of the first roof, in stored order, whose rectangle contains the cell, or -1. The
// caller holds the lock and has loaded; the position is good only until the map's roof list
// changes.
int tile_edit_roof_at(int map, int index) {
  if (index < 0) return -1;
  const auto it = g_stores->roofs.find(map);
  if (it == g_stores->roofs.end()) return -1;
  const int column = tile_edit_grid_column(index), row = tile_edit_grid_row(index);
  for (size_t i = 0; i < it->second.size(); ++i) {
    const TileEditRoof& r = it->second[i];
    if (r.first_column <= column && column <= r.last_column && r.first_row <= row && row <= r.last_row)
      return int(i);
  }
  return -1;
}

// Like the roof lookup, but a box belongs to exactly one cell, so only an equal index matches.
int tile_edit_box_at(int map, int index) {
  if (index < 0) return -1;
  const auto it = g_stores->boxes.find(map);
  if (it == g_stores->boxes.end()) return -1;
  for (size_t i = 0; i < it->second.size(); ++i)
    if (tile_edit_grid_index(it->second[i].column, it->second[i].row) == index) return int(i);
  return -1;
}

namespace {

// False means no cell has a drawn height. Without a grid the output is left untouched; with a grid
// of nothing but -1 it is filled and the answer is still false.
bool stored_drawn_heights(int map, int32_t out[kTileEditGridCells]) {
  std::lock_guard<std::mutex> lock(*g_lock);
  tile_edit_load();
  const auto it = g_stores->heights.find(map);
  if (it == g_stores->heights.end()) return false;
  std::copy(it->second->begin(), it->second->end(), out);
  return std::any_of(out, out + kTileEditGridCells, [](int32_t h) { return h >= 0; });
}

}  // namespace

int tile_edit_drawn_height(int map, unsigned index) {
  // The index is unsigned, so a negative cell passed in becomes a huge number and is refused here
  // as well.
  if (index >= unsigned(kTileEditGridCells)) return -1;
  std::lock_guard<std::mutex> lock(*g_lock);
  tile_edit_load();
  const auto it = g_stores->heights.find(map);
  return it == g_stores->heights.end() ? -1 : (*it->second)[index];
}

namespace {

// Lists only the cells that are not square, row by row from the top left of the grid.
std::vector<TileEditCellShape> stored_cell_shapes(int map) {
  std::vector<TileEditCellShape> out;
  std::lock_guard<std::mutex> lock(*g_lock);
  tile_edit_load();
  const auto it = g_stores->shapes.find(map);
  if (it == g_stores->shapes.end()) return out;
  for (int i = 0; i < kTileEditGridCells; ++i) {
    const uint8_t shape = (*it->second)[i];
    if (shape >= 1 && shape <= 4) out.push_back({tile_edit_grid_column(i), tile_edit_grid_row(i), shape});
  }
  return out;
}

}  // namespace

uint8_t tile_edit_cell_shape(int map, unsigned index) {
  if (index >= unsigned(kTileEditGridCells)) return 0;
  std::lock_guard<std::mutex> lock(*g_lock);
  tile_edit_load();
  const auto it = g_stores->shapes.find(map);
  return it == g_stores->shapes.end() ? 0 : (*it->second)[index];
}

namespace {

// Replaces the caller's list in either case, so roofs of a map asked for earlier do not remain in
// it.
void stored_roofs(int map, std::vector<TileEditRoof>& out) {
  std::lock_guard<std::mutex> lock(*g_lock);
  tile_edit_load();
  const auto it = g_stores->roofs.find(map);
  if (it == g_stores->roofs.end())
    out.clear();
  else
    out.assign(it->second.begin(), it->second.end());
}

void stored_boxes(int map, std::vector<TileEditBox>& out) {
  std::lock_guard<std::mutex> lock(*g_lock);
  tile_edit_load();
  const auto it = g_stores->boxes.find(map);
  if (it == g_stores->boxes.end())
    out.clear();
  else
    out.assign(it->second.begin(), it->second.end());
}

}  // namespace

// The output is written only when the map has a sun of its own.
bool tile_edit_sun(int map, TileEditSun* out) {
  std::lock_guard<std::mutex> lock(*g_lock);
  tile_edit_load();
  const auto it = g_stores->suns.find(map);
  if (it == g_stores->suns.end()) return false;
  *out = it->second;
  return true;
}

bool tile_edit_indoor(int map) {
  std::lock_guard<std::mutex> lock(*g_lock);
  tile_edit_load();
  return g_stores->indoor.count(map) != 0;
}

namespace {

// Fills the output for every map, with zeros when nothing is stored, then lays the fixed
// rectangles over it. True means at least one cell ends up with a tag.
bool stored_water_tags(int map, uint8_t out[kTileEditGridCells]) {
  bool any = false;
  {
    // The lock ends with this block; the rectangles are constant and the output belongs to the
    // caller.
    std::lock_guard<std::mutex> lock(*g_lock);
    tile_edit_load();
    const auto it = g_stores->water.find(map);
    if (it == g_stores->water.end()) {
      std::fill(out, out + kTileEditGridCells, uint8_t(0));
    } else {
      std::copy(it->second->begin(), it->second->end(), out);
      any = std::any_of(out, out + kTileEditGridCells, [](uint8_t t) { return t != 0; });
    }
  }
  for (const TileEditWaterRect& r : kTileEditWaterRects) {
    if (r.map != map) continue;
    for (int row = r.first_row; row <= r.last_row; ++row)
      for (int column = r.first_column; column <= r.last_column; ++column) {
        uint8_t& tag = out[tile_edit_grid_index(column, row)];
        // Only untagged cells are filled, so a stored "dry" or "ice" wins over the fixed water.
        if (tag == 0) {
          tag = kWaterWater;
          any = true;
        }
      }
  }
  return any;
}

}  // namespace

const char* cell_shape_name(unsigned shape) {
  static const char* const kNames[] = {"SQUARE", "ROUND LEFT", "ROUND FRONT", "ROUND RIGHT", "ROUND BACK"};
  return shape < 5 ? kNames[shape] : "?";
}

const char* water_tag_name(unsigned tag) {
  static const char* const kNames[] = {"AUTO", "WATER", "DRY", "ICE"};
  return tag < 4 ? kNames[tag] : "?";
}

// One table for the process, built at the first call and returned by reference: an entry replaced
// here changes what the five public wrappers below answer.
TileEditQueries& tile_edit_queries() {
  static TileEditQueries queries{.drawn_heights = stored_drawn_heights,
                                 .water_tags = stored_water_tags,
                                 .cell_shapes = stored_cell_shapes,
                                 .roofs = stored_roofs,
                                 .boxes = stored_boxes};
  return queries;
}

bool tile_edit_drawn_heights(int map, int32_t out[kTileEditGridCells]) {
  return tile_edit_queries().drawn_heights(map, out);
}
bool tile_edit_water_tags(int map, uint8_t out[kTileEditGridCells]) { return tile_edit_queries().water_tags(map, out); }
std::vector<TileEditCellShape> tile_edit_cell_shapes(int map) { return tile_edit_queries().cell_shapes(map); }
void tile_edit_roofs(int map, std::vector<TileEditRoof>& out) { tile_edit_queries().roofs(map, out); }
void tile_edit_boxes(int map, std::vector<TileEditBox>& out) { tile_edit_queries().boxes(map, out); }

// Goes through the list-filling overload and so through the query table too, which keeps both
// forms in agreement.
std::vector<TileEditRoof> tile_edit_roofs(int map) {
  std::vector<TileEditRoof> roofs;
  tile_edit_roofs(map, roofs);
  return roofs;
}

std::vector<TileEditBox> tile_edit_boxes(int map) {
  std::vector<TileEditBox> boxes;
  tile_edit_boxes(map, boxes);
  return boxes;
}

}  // namespace zan
