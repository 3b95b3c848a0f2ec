/*
 * Edits the per-map tables at the cursor cell and keeps the editor's state: cursor, selected
 * field, picked cell and marked roof corner. The viewer HUD sets the cursor and publishes a cell
 * snapshot, which the edit panel reads back under a mutex of its own. Steps, deletions and new
 * boxes act on the cell last given to tile_edit_set_cursor and change the stores under the table
 * lock. tile_edit_frame turns scripted key masks into the same operations. That lock is not
 * recursive, so functions that take it must not be called while it is held.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "host/host_input.h"
#include "runtime/env.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/tile_edit.h"
#include "zan/settings/tile_edit_state.h"

namespace zan {
namespace {

TileEditState g_state;
std::atomic<int> g_debug_override{-1};
std::atomic<int64_t (*)()> g_clock{nullptr};

// Guards the snapshot and its time stamp together. It is separate from the table lock, so
// publishing does not wait for a table edit.
std::mutex g_info_mutex;
std::unique_ptr<TileEditCellInfo> g_info = std::make_unique<TileEditCellInfo>();
int64_t g_info_stamp = 0;

// The scripted input's state.
struct ScriptEntry {
  uint32_t frame, keys;
};
std::vector<ScriptEntry> g_script;
// Keys down at the last handled script entry, kept to tell a new press from a held key.
uint32_t g_previous_keys = 0;
// Times in nanoseconds from which a held Up or Down key steps again.
int64_t g_up_repeat = 0, g_down_repeat = 0;

constexpr uint32_t kKeyA = 1u << 0, kKeyB = 1u << 1, kKeySelect = 1u << 2, kKeyRight = 1u << 4,
                   kKeyLeft = 1u << 5, kKeyUp = 1u << 6, kKeyDown = 1u << 7;
constexpr int64_t kMs = 1000000;

// Needed before a cell number indexes a grid; cursor and picked cells can be negative.
bool cell_valid(int cell) { return cell >= 0 && cell < kTileEditGridCells; }
char axis_char(bool x) { return x ? 'X' : 'Z'; }

struct Rect {
  int c0, r0, c1, r1;
};
// Takes two opposite corners in any order and gives the rectangle with both included: cells 5,2
// and 3,7 give columns 3 to 5 and rows 2 to 7.
Rect span(int a, int b) {
  const int ca = tile_edit_grid_column(a), ra = tile_edit_grid_row(a);
  const int cb = tile_edit_grid_column(b), rb = tile_edit_grid_row(b);
  return {std::min(ca, cb), std::min(ra, rb), std::max(ca, cb), std::max(ra, rb)};
}

void print_box(int map, const TileEditBox& b) {
  std::fprintf(stderr, "tile edit: map %d box %d,%d top %d peak %d size %dx%d shift %d,%d %c\n", map, b.column,
               b.row, b.top, b.peak, b.size_x, b.size_z, b.shift_x, b.shift_z, axis_char(b.axis_x));
}

void print_roof(int map, const TileEditRoof& r) {
  std::fprintf(stderr, "tile edit: map %d roof %d,%d-%d,%d %c x%d eave %d ridge %d (half steps) shift %d,%d/8\n",
               map, r.first_column, r.first_row, r.last_column, r.last_row, axis_char(r.axis_x), r.gables, r.eave,
               r.ridge, r.shift_x, r.shift_z);
}

// Right or Left: the next field, for the cursor cell.
void change_field(int delta) {
  std::lock_guard<std::mutex> lock(tile_edit_lock());
  tile_edit_load();
  const int map = g_state.cursor_map, cell = g_state.cursor_cell;
  const bool roof = tile_edit_roof_at(map, cell) >= 0;
  // An open box takes the keys before the roof and cell fields, the same order that tile_edit_step
  // uses.
  const bool box = g_state.box_editing && tile_edit_box_at(map, cell) >= 0;
  if (box) {
    const int field = g_state.box_field;
    // Going back adds one less than the count, which avoids a negative remainder: from field 0, (0
    // + 6) % 7 gives 6.
    g_state.box_field = (field % kBoxFieldCount + (delta > 0 ? 1 : kBoxFieldCount - 1)) % kBoxFieldCount;
    return;
  }
  const int roof_field = g_state.roof_field;
  // Puts both kinds of field on one ring: 0 is the cell's height, 1 its shape, and 2 to 9 are roof
  // fields 1 to 8. From roof field 8, n is 9, and one step on wraps to 0, the height.
  int n = roof_field != 0 ? roof_field + 1 : int(g_state.cell_field);
  const int m = roof ? 10 : 2;
  // Without a roof the ring has only two places. The first remainder brings in a roof field left
  // from another cell: field 4 gives n = 5, then 1, and a step forward gives 0.
  n = (n % m + (delta > 0 ? 1 : m - 1)) % m;
  g_state.roof_field = n == 0 ? 0 : n - 1;
  if (n <= 1) g_state.cell_field = n;
}

}  // namespace

TileEditState& tile_edit_state() { return g_state; }

const char* box_field_name(int field) {
  static const char* const kNames[] = {"TOP", "PEAK", "SIZE X", "SIZE Z", "SHIFT X", "SHIFT Z", "AXIS"};
  return field >= 0 && field < kBoxFieldCount ? kNames[field] : "?";
}

const char* roof_field_name(int field) {
  static const char* const kNames[] = {"",     "EAVE", "RIDGE",   "GABLES", "AXIS",
                                       "SHAPE", "OPEN", "SHIFT X", "SHIFT Z"};
  return field >= 0 && field < kRoofFieldCount ? kNames[field] : "?";
}

const char* roof_shape_name(int shape) {
  static const char* const kNames[] = {"GABLE",     "SLOPE +",  "SLOPE -",  "PEAK FRONT", "PEAK RIGHT", "PEAK BACK",
                                       "PEAK LEFT", "LOW FRONT", "LOW RIGHT", "LOW BACK",   "LOW LEFT",   "PYRAMID"};
  return shape >= 0 && shape < kRoofShapeCount ? kNames[shape] : "?";
}

// A test answer of 0 or 1 wins over the feature flag; a negative one falls through to it.
bool tile_edit_debug_on() {
  const int answer = g_debug_override.load();
  return answer >= 0 ? answer != 0 : feature_flag(FeatureFlag::debug_tile_info);
}
void tile_edit_override_debug_for_test(int answer) { g_debug_override = answer; }
void tile_edit_set_clock_for_test(int64_t (*clock)()) { g_clock = clock; }
int64_t tile_edit_now_ns() {
  if (auto clock = g_clock.load()) return clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void tile_edit_set_cursor(int map, int cell, int height) {
  g_state.cursor_map = map;
  g_state.cursor_cell = cell;
  g_state.brush_height = height;
}

// Keeps a picked cell as the target until the HUD's own cell moves. The first call after a pick
// finds -2 and stores the HUD cell as the anchor. With cell 500 picked and the HUD at 100, the
// calls return 500 while the HUD stays at 100; when it reports 101, the pick is dropped and 101 is
// returned.
int tile_edit_target_cell(int hud_cell) {
  const int picked = g_state.picked_cell;
  if (picked < 0) return hud_cell;
  int expected = -2;
  if (g_state.pick_cursor.compare_exchange_strong(expected, hud_cell)) return picked;
  // The failed exchange has put the stored anchor into expected, so this compares the HUD cell
  // with it.
  if (hud_cell == expected) return picked;
  g_state.picked_cell = -1;
  return hud_cell;
}

void tile_edit_publish_cell_info(int map, const int32_t heights[kTileEditGridCells],
                                 const uint8_t flags[kTileEditGridCells], int cell) {
  std::lock_guard<std::mutex> lock(g_info_mutex);
  g_info->map = map;
  g_info->cell = cell;
  // The size comes from the snapshot's own array; the parameter is only a pointer, and its sizeof
  // would be the pointer's size.
  std::memcpy(g_info->heights, heights, sizeof g_info->heights);
  std::memcpy(g_info->flags, flags, sizeof g_info->flags);
  g_info_stamp = tile_edit_now_ns();
}

bool tile_edit_cell_info(TileEditCellInfo* out) {
  std::lock_guard<std::mutex> lock(g_info_mutex);
  // A snapshot older than one second counts as gone, so the panel does not show cells the HUD has
  // stopped publishing. The output is then left as it was.
  if (g_info->map < 0 || tile_edit_now_ns() - g_info_stamp > 1000 * kMs) return false;
  *out = *g_info;
  return true;
}

// Returns the previous anchor, not the previously picked cell. The anchor is reset before the new
// cell is stored; the other way round, tile_edit_target_cell could compare the new pick with the
// old anchor and drop it at once.
int tile_edit_pick_cell(int cell) {
  const int previous = g_state.pick_cursor.exchange(-2);
  g_state.picked_cell = cell;
  return previous;
}

int tile_edit_roof_field() { return g_state.roof_field; }
int tile_edit_cell_field() { return g_state.cell_field; }
int tile_edit_box_field() { return g_state.box_field; }

bool tile_edit_box_selected() {
  std::lock_guard<std::mutex> lock(tile_edit_lock());
  tile_edit_load();
  // The editing flag can outlast a cursor move, so the cursor cell must hold a box as well.
  return g_state.box_editing && tile_edit_box_at(g_state.cursor_map, g_state.cursor_cell) >= 0;
}

bool tile_edit_roof_corner(int map, int* cell) {
  const int corner = g_state.roof_corner;
  // A corner counts only on the map where it was marked.
  if (corner < 0 || g_state.roof_corner_map != map) return false;
  *cell = corner;
  return true;
}

// Clears the drawn height and the shape but leaves the water tag alone.
void tile_edit_reset_cell(int map, int cell) {
  if (!cell_valid(cell)) return;
  TileEditStores& s = tile_edit_stores();
  tile_edit_heights_grid(s, map)[cell] = -1;
  // Looks the grid up without creating one: a map without shapes is already all square.
  const auto shapes = s.shapes.find(map);
  if (shapes != s.shapes.end()) (*shapes->second)[cell] = 0;
  std::fprintf(stderr, "tile edit: map %d cell %d,%d reset\n", map, tile_edit_grid_column(cell),
               tile_edit_grid_row(cell));
}

// Removes one thing per call: the box if it is being edited, else the roof over the cell, else the
// cell's own height and shape.
void tile_edit_delete() {
  const int map = g_state.cursor_map, cell = g_state.cursor_cell;
  if (!cell_valid(cell)) return;
  std::lock_guard<std::mutex> lock(tile_edit_lock());
  tile_edit_load();
  TileEditStores& s = tile_edit_stores();
  const int box = tile_edit_box_at(map, cell);
  if (g_state.box_editing && box >= 0) {
    auto& boxes = s.boxes[map];
    boxes.erase(boxes.begin() + box);
    // With editing closed, the next delete reaches the roof or the cell, even if another box
    // stands here.
    g_state.box_editing = false;
    std::fprintf(stderr, "tile edit: map %d box deleted\n", map);
    return;
  }
  const int roof = tile_edit_roof_at(map, cell);
  if (roof >= 0) {
    auto& roofs = s.roofs[map];
    roofs.erase(roofs.begin() + roof);
    std::fprintf(stderr, "tile edit: map %d roof deleted\n", map);
  } else {
    tile_edit_reset_cell(map, cell);
  }
  // Leaves the roof fields, so that the next step changes the cell and not another roof found
  // here.
  g_state.roof_field = 0;
}

// On a cell that already has a box this only switches box editing on or off, so it does not add a
// second box there.
void tile_edit_add_box() {
  const int map = g_state.cursor_map, cell = g_state.cursor_cell;
  if (!cell_valid(cell)) return;
  std::lock_guard<std::mutex> lock(tile_edit_lock());
  tile_edit_load();
  TileEditStores& s = tile_edit_stores();
  if (tile_edit_box_at(map, cell) >= 0) {
    g_state.box_editing = !g_state.box_editing;
    return;
  }
  const int roof = tile_edit_roof_at(map, cell);
  // Box tops are in half units and the brush height is in whole ones, hence the doubling; the
  // added 2 is one whole unit. A roof ridge of 16 gives a top of 18, a brush height of 5 gives 12.
  const int top = roof >= 0 ? s.roofs[map][roof].ridge + 2 : g_state.brush_height * 2 + 2;
  const int column = tile_edit_grid_column(cell), row = tile_edit_grid_row(cell);
  s.boxes[map].push_back(TileEditBox{column, row, top, top, 3, 3, 0, 0, true});
  g_state.box_editing = true;
  g_state.box_field = 0;
  std::fprintf(stderr, "tile edit: map %d box %d,%d\n", map, column, row);
}

// Changes the selected field of the first thing that applies: the box being edited, then the roof
// when a roof field is selected, then the cell.
void tile_edit_step(int delta) {
  const int map = g_state.cursor_map, cell = g_state.cursor_cell;
  if (!cell_valid(cell)) return;
  std::lock_guard<std::mutex> lock(tile_edit_lock());
  tile_edit_load();
  TileEditStores& s = tile_edit_stores();
  const int box = tile_edit_box_at(map, cell);
  if (g_state.box_editing && box >= 0) {
    TileEditBox& b = s.boxes[map][box];
    switch (int(g_state.box_field)) {
      // The limit 126 is the highest cell height, 63, in half units.
      case 0: b.top = std::clamp(b.top + delta, 0, 126); break;
      case 1: b.peak = std::clamp(b.peak + delta, 0, 126); break;
      case 2: b.size_x = std::clamp(b.size_x + delta, 1, 16); break;
      case 3: b.size_z = std::clamp(b.size_z + delta, 1, 16); break;
      case 4: b.shift_x = std::clamp(b.shift_x + delta, -8, 8); break;
      case 5: b.shift_z = std::clamp(b.shift_z + delta, -8, 8); break;
      // The axis has only two values, so either direction of the step flips it.
      default: b.axis_x = !b.axis_x; break;
    }
    print_box(map, b);
    return;
  }
  const int roof = tile_edit_roof_at(map, cell);
  const int roof_field = g_state.roof_field;
  // The selected roof field stays set when the cursor leaves the roof; then the step falls through
  // to the cell.
  if (roof_field != 0 && roof >= 0) {
    TileEditRoof& r = s.roofs[map][roof];
    switch (roof_field) {
      case 1: r.eave = std::clamp(r.eave + delta, 0, 126); break;
      case 2: r.ridge = std::clamp(r.ridge + delta, 0, 126); break;
      case 3: r.gables = std::clamp(r.gables + delta, 1, 8); break;
      case 4: r.axis_x = !r.axis_x; break;
      // Adding 11 is one step back in a ring of 12, so shape 0 goes to 11 without a negative
      // remainder.
      case 5: r.shape = delta > 0 ? (r.shape + 1) % kRoofShapeCount : (r.shape + 11) % kRoofShapeCount; break;
      case 6: r.open = !r.open; break;
      case 7: r.shift_x = std::clamp(r.shift_x + delta, -8, 8); break;
      case 8: r.shift_z = std::clamp(r.shift_z + delta, -8, 8); break;
      default: break;
    }
    print_roof(map, r);
    return;
  }
  const int column = tile_edit_grid_column(cell), row = tile_edit_grid_row(cell);
  if (g_state.cell_field != 1) {
    // Steps from the brush height and not from the height stored in the cell: with a brush of 7,
    // +1 writes 8 whatever the cell held. The result becomes the new brush height, so repeated
    // steps go on from it.
    const int height = std::clamp(g_state.brush_height + delta, 0, 63);
    tile_edit_heights_grid(s, map)[cell] = height;
    g_state.brush_height = height;
    std::fprintf(stderr, "tile edit: map %d cell %d,%d %d\n", map, column, row, height);
    return;
  }
  uint8_t& shape = tile_edit_shapes_grid(s, map)[cell];
  // Five shapes in a ring, where adding 4 is one step back: from square, 0, to 4.
  shape = uint8_t(delta > 0 ? (shape + 1) % 5 : (shape + 4) % 5);
  std::fprintf(stderr, "tile edit: map %d cell %d,%d %s\n", map, column, row, cell_shape_name(shape));
}

// Builds one roof over the rectangle between two cells and replaces the roofs it touches. A
// negative eave means the brush height, doubled into half units.
void tile_edit_make_roof(int map, int corner, int other, int eave) {
  if (!cell_valid(corner) || !cell_valid(other)) return;
  const Rect r = span(corner, other);
  if (eave < 0) eave = g_state.brush_height * 2;
  {
    std::lock_guard<std::mutex> lock(tile_edit_lock());
    tile_edit_load();
    auto& roofs = tile_edit_stores().roofs[map];
    // Two ranges that include their ends overlap when each starts no later than the other ends.
    // With new columns 4 to 6, a roof on columns 2 to 4 is removed if its rows overlap too, while
    // one on columns 2 to 3 stays.
    roofs.erase(std::remove_if(roofs.begin(), roofs.end(),
                               [&](const TileEditRoof& o) {
                                 return o.first_column <= r.c1 && r.c0 <= o.last_column && o.first_row <= r.r1 &&
                                        r.r0 <= o.last_row;
                               }),
                roofs.end());
    // The axis is X when the roof spans at least as many columns as rows, so a square one gets X.
    // The ridge starts 6 half units, three whole ones, above the eave.
    roofs.push_back(TileEditRoof{r.c0, r.r0, r.c1, r.r1, r.c1 - r.c0 >= r.r1 - r.r0, 1, eave, eave + 6, 0, false, 0,
                                 0});
  }
  // Selects the ridge, so that the next step adjusts it; box editing must end for this, because an
  // open box would take the step first.
  g_state.roof_field = 2;
  g_state.box_editing = false;
  std::fprintf(stderr, "tile edit: map %d roof %d,%d-%d,%d\n", map, r.c0, r.r0, r.c1, r.r1);
}

void tile_edit_set_indoor(int map, bool indoor) {
  {
    std::lock_guard<std::mutex> lock(tile_edit_lock());
    tile_edit_load();
    if (indoor)
      tile_edit_stores().indoor.insert(map);
    else
      tile_edit_stores().indoor.erase(map);
  }
  std::fprintf(stderr, "tile edit: map %d %s: map_settings.cfg indoor %d\n", map, indoor ? "indoors" : "outdoors",
               map);
}

// Tag 0 clears the cells back to automatic, which lets the fixed water rectangles show again in
// the water query.
void tile_edit_paint_water(int map, int a, int b, int tag) {
  if (!cell_valid(a) || !cell_valid(b) || tag < 0 || tag > 3) return;
  static const char* const kNames[] = {"auto", "water", "dry", "ice"};
  const Rect r = span(a, b);
  {
    std::lock_guard<std::mutex> lock(tile_edit_lock());
    tile_edit_load();
    TileEditBytes& grid = tile_edit_water_grid(tile_edit_stores(), map);
    for (int row = r.r0; row <= r.r1; ++row)
      for (int column = r.c0; column <= r.c1; ++column) grid[tile_edit_grid_index(column, row)] = uint8_t(tag);
  }
  std::fprintf(stderr, "tile edit: map %d water %d,%d-%d,%d %s\n", map, r.c0, r.r0, r.c1, r.r1, kNames[tag]);
}

void tile_edit_install() {}

// Handles the script entries for this frame number; without a script it does nothing. The script
// is read and parsed once, at the first calls, so later changes to the environment have no effect.
void tile_edit_frame(uint32_t frame) {
  static const char* const script = env_text("ZAN_TILE_EDIT_SCRIPT");
  if (!script) return;
  static const bool parsed = [] {
    const char* p = script;
    while (*p) {
      unsigned long f = 0;
      unsigned int keys = 0;
      // Entries have the form frame:keys, the keys in hexadecimal, with commas between them; one
      // that does not parse is skipped.
      if (std::sscanf(p, "%lu:%x", &f, &keys) == 2) g_script.push_back({uint32_t(f), uint32_t(keys)});
      const char* comma = std::strchr(p, ',');
      if (!comma || comma[1] == '\0') break;
      p = comma + 1;
    }
    return true;
  }();
  (void)parsed;
  for (const ScriptEntry& entry : g_script) {
    if (entry.frame != frame) continue;
    static const bool hold = env_switch("ZAN_TILE_EDIT_HOLD", EnvSwitch::OnUnlessLeadingZero);
    if (!tile_edit_debug_on() || !(hold || g_pad_left_trigger > 0.5f)) {
      // While the editor may not act, the remembered keys are cleared, so a key still down
      // afterwards counts as a new press.
      g_previous_keys = 0;
      continue;
    }
    // A clear bit means a pressed key. The mask 3BF has only bit 6 of the low ten clear, so it
    // gives FC40, in which Up is set.
    const uint32_t pressed = ~entry.keys & 0xFFFF;
    const uint32_t fresh = pressed & ~g_previous_keys;
    const int64_t now = tile_edit_now_ns();
    // A new press steps at once, and holding repeats after 350 ms and then at least 120 ms apart.
    // A repeat needs a script entry for its frame with the key still down.
    if (fresh & kKeyUp) {
      g_up_repeat = now + 350 * kMs;
      tile_edit_step(+1);
    } else if ((pressed & kKeyUp) && now >= g_up_repeat) {
      g_up_repeat = now + 120 * kMs;
      tile_edit_step(+1);
    }
    if (fresh & kKeyDown) {
      g_down_repeat = now + 350 * kMs;
      tile_edit_step(-1);
    } else if ((pressed & kKeyDown) && now >= g_down_repeat) {
      g_down_repeat = now + 120 * kMs;
      tile_edit_step(-1);
    }
    // Right wins when both keys are newly pressed.
    if (fresh & (kKeyRight | kKeyLeft)) change_field(fresh & kKeyRight ? +1 : -1);
    if (fresh & kKeyA) tile_edit_delete();
    const int cell = g_state.cursor_cell;
    // The first press marks a corner and the second, on the same map, builds the roof between the
    // two. If the cursor has changed maps, the press marks a new corner there instead.
    if ((fresh & kKeyB) && cell_valid(cell)) {
      const int corner = g_state.roof_corner;
      if (corner >= 0 && g_state.roof_corner_map == g_state.cursor_map) {
        g_state.roof_corner = -1;
        tile_edit_make_roof(g_state.cursor_map, corner, cell, -1);
      } else {
        g_state.roof_corner = cell;
        g_state.roof_corner_map = int32_t(g_state.cursor_map);
      }
    }
    if (fresh & kKeySelect) tile_edit_add_box();
    // Keeps the low ten bits; the higher ones come out of the inversion as pressed and belong to
    // no key tested here.
    g_previous_keys = pressed & 0x3FF;
  }
}

}  // namespace zan
