/*
 * Builds the text panel for one map cell and the data the tile editor needs each time the scene is
 * built. `viewer_hud_text` takes a candidate cell from the viewer, the cursor or the drawn layer,
 * and lets the editor turn it into the target cell. It then publishes height and flag grids for
 * the whole area and describes the target with its roof, box, shape and terrain record. The
 * results go into the shared `g_viewer_text`, `g_hud_cell` and `g_hud_rect`. Editor calls go
 * through the `viewer_hud_calls` table, and two gates can override the live switches.
 */
#include "zan/scene/viewer_hud.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/actions/actions.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_shading.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/tile_edit.h"

namespace zan {

namespace {

// A negative gate asks the live switch, 0 forces closed and any positive value forces open.
std::atomic<int> g_tile_info_gate{-1};
std::atomic<int> g_viewer_gate{-1};

bool tile_info_open() {
  const int gate = g_tile_info_gate.load(std::memory_order_relaxed);
  return gate >= 0 ? gate != 0 : feature_flag(FeatureFlag::debug_tile_info);
}
bool viewer_open() {
  const int gate = g_viewer_gate.load(std::memory_order_relaxed);
  return gate >= 0 ? gate != 0 : viewer_active();
}

// One switch with the prop code: on when set, not empty and not '0'.
bool no_spire_props() {
  static const bool on = env_switch("ZAN_PERSP_NO_SPIRE_PROPS", EnvSwitch::OnUnlessLeadingZero);
  return on;
}
bool no_pot_props() {
  static const bool on = env_switch("ZAN_PERSP_NO_POT_PROPS", EnvSwitch::OnUnlessLeadingZero);
  return on;
}

// The grid spans cells -32..63 on both axes, a margin around the map's own 0..31.
constexpr int kGrid = 96 * 96;
// Marks a tile whose record number has not been looked up. It cannot clash with a 16-bit number or
// with the -1 of a failed lookup.
constexpr uint32_t kNotLooked = 0x80000000u;

// Cell X 5, Z 3 gives 35 * 96 + 37 = 3397. Going back, 3397 % 96 - 32 is 5 and 3397 / 96 - 32 is
// 3. Callers check the ranges first.
int grid_index(int x, int z) { return (z + 32) * 96 + (x + 32); }
bool in_grid(int v) { return v >= -32 && v <= 63; }
bool in_map(int v) { return v >= 0 && v <= 31; }

const char* const kCornerNames[4] = {"FRONT +X+Z", "RIGHT +X-Z", "BACK -X-Z", "LEFT -X+Z"};
// Entry 0 is empty because field 0 stands for the cell's own height or type.
const char* const kRoofFieldNames[9] = {"", "EAVE", "RIDGE", "GABLES", "AXIS", "SHAPE", "OPEN", "SHIFT X", "SHIFT Z"};
const char* const kBoxFieldNames[7] = {"TOP", "PEAK", "SIZE X", "SIZE Z", "SHIFT X", "SHIFT Z", "AXIS"};

struct CellGrids {
  std::vector<int32_t> heights;
  std::vector<uint8_t> flags;
  std::vector<uint8_t> marks;
};
// Kept per thread, so the buffers are reused from one build to the next.
CellGrids& grids() {
  static thread_local CellGrids g;
  return g;
}

// Formats into a fixed buffer, cut at its end.
__attribute__((format(printf, 3, 4))) void format_into(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, size, format, args);
  va_end(args);
}

// Wraps negative steps too: -1 with 9 fields gives 8, the last one, where plain % would give an
// index below the array.
int mod(int a, int b) {
  const int m = a % b;
  return m < 0 ? m + b : m;
}

}  // namespace

namespace viewer_hud_detail {
void set_gates_for_test(int tile_info, int viewer) {
  g_tile_info_gate.store(tile_info, std::memory_order_relaxed);
  g_viewer_gate.store(viewer, std::memory_order_relaxed);
}
}  // namespace viewer_hud_detail

ViewerHudCalls& viewer_hud_calls() {
  static ViewerHudCalls calls{.target_cell = tile_edit_target_cell,
                              .publish_cell_info = tile_edit_publish_cell_info,
                              .drawn_height = tile_edit_drawn_height,
                              .set_cursor = tile_edit_set_cursor,
                              .roof_field = tile_edit_roof_field,
                              .roof_corner = tile_edit_roof_corner,
                              .boxes = tile_edit_boxes,
                              .box_selected = tile_edit_box_selected,
                              .box_field = tile_edit_box_field,
                              .cell_field = tile_edit_cell_field,
                              .cell_shape = tile_edit_cell_shape,
                              .shape_name = cell_shape_name};
  return calls;
}

namespace zan_focus_detail {

void SceneBuild::viewer_hud_text() {
  const size_t frame = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  // Stays -1 on every early return below. `g_viewer_text` is not touched on those paths.
  g_hud_cell = -1;
  g_hud_rect[0] = -1;

  const auto ewram_at = [this](uint32_t offset, uint32_t length) -> const uint8_t* {
    const FrameCapture* cap = capture;
    if (ewram == nullptr) return nullptr;
    // The real size is known only when the pointer is the capture's own block. Otherwise the full
    // 0x40000 bytes are assumed.
    const size_t size = cap != nullptr && cap->blocks[0].data() == ewram ? cap->blocks[0].size() : 0x40000;
    return offset + length <= size ? ewram + offset : nullptr;
  };
  const auto s16 = [&](uint32_t offset) -> int {
    const uint8_t* p = ewram_at(offset, 2);
    // Signed and low byte first. Memory that cannot be read counts as 0.
    return p ? static_cast<int16_t>(p[0] | p[1] << 8) : 0;
  };
  const uint32_t scroll = rel::kCameraX - 0x02000000u;
  const int sx = s16(scroll), sy = s16(scroll + 2);
  // The map cell's four bytes (tile byte, height, flags), or null.
  const auto cell_bytes = [&](int x, int z) -> const uint8_t* {
    if (!in_map(x) || !in_map(z)) return nullptr;
    return ewram_at(rel::kMapCellTableOffset + static_cast<uint32_t>((z * 32 + x) * 4), 4);
  };
  // A negative answer means no height from the table, so the map's own byte applies.
  const auto extra = [this](int index) { return extra_heights != nullptr ? extra_heights[index] : -1; };
  // The layer is used only when it has exactly one entry per pixel of this frame. Otherwise scans
  // would read the wrong pixel or past the end.
  const bool cells_sized = frame > 0 && g_layer_cell.size() == frame;
  // The first cell of the layer down a column, at most `rows` rows.
  const auto scan = [&](int column, int row, int rows) {
    if (!cells_sized || column < 0 || column >= width) return -1;
    for (int r = std::max(row, 0), k = 0; r < height && k < rows; ++r, ++k) {
      const int cell = g_layer_cell[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(column)];
      if (cell >= 0) return cell;
    }
    return -1;
  };
  const auto cursor_candidate = [&]() {
    if (cursor_found) {
      // The cursor has 32 units per cell, so 70 lies in cell 2 and 1023 in cell 31. A cursor found
      // outside the map gives no cell and does not fall back to the scan.
      if (cursor_x >= 0 && cursor_x <= 1023 && cursor_z >= 0 && cursor_z <= 1023) {
        return grid_index(cursor_x >> 5, cursor_z >> 5);
      }
      return -1;
    }
    if (cells_sized) return scan(box_x + box_w / 2, box_y + box_h / 3, 24);
    return -1;
  };

  int candidate = -1;
  if (viewer_open()) {
    int vx = 0, vz = 0;
    // Without a chosen cell the viewer starts on what is drawn at the middle of the box, searching
    // up to 48 rows down.
    if (!viewer_cell(&vx, &vz) && cells_sized) {
      const int cell = scan(box_x + box_w / 2, box_y + box_h / 2, 48);
      if (cell >= 0) {
        viewer_cell_request(cell % 96 - 32, cell / 96 - 32);
      } else if (env_text("ZAN_VIEWER_CELL") != nullptr) {
        viewer_cell_request(0, 0);
      }
    }
    // Asked again, as a request may have been posted just above.
    const bool have_cell = viewer_cell(&vx, &vz);
    int bx = 0, by = 0;
    // The base is taken only when the scroll equals the previous call's, so a moving camera does
    // not set it. The last scroll must be updated after this test, or it would always hold.
    if (!viewer_scroll_base(&bx, &by) && sx == g_viewer_last_scroll[0] && sy == g_viewer_last_scroll[1]) {
      viewer_scroll_base_set(sx + origin_x, sy + origin_y);
    }
    g_viewer_last_scroll[0] = sx;
    g_viewer_last_scroll[1] = sy;
    const bool cell_ok = have_cell && in_grid(vx) && in_grid(vz);
    if (cell_ok && viewer_scroll_base(&bx, &by)) {
      int h = extra(grid_index(vx, vz));
      if (h < 0) {
        const uint8_t* bytes = cell_bytes(vx, vz);
        h = bytes ? bytes[1] : 0;
      }
      // A step in X moves the view 16 right and 8 down, a step in Z 16 left and 8 down, and each
      // height unit 8 up. 120 and 80 are half of the 240 by 160 screen, which centres the cell. X
      // 5, Z 3, height 2 gives bx - 88 and by - 24.
      viewer_scroll_to(bx - (vz - vx) * 16 - 120, by + 8 * (vx + vz + 1) - 8 * h - 80);
    }
    // Tested after the scroll, so the viewer still follows its cell while the panel is closed.
    if (!tile_info_open()) return;
    candidate = cell_ok ? grid_index(vx, vz) : cursor_candidate();
  } else {
    // Kept current while the viewer is closed too, so its first open frame compares with a recent
    // scroll.
    g_viewer_last_scroll[0] = sx;
    g_viewer_last_scroll[1] = sy;
    if (!tile_info_open()) return;
    candidate = cursor_candidate();
  }

  const ViewerHudCalls& edit = viewer_hud_calls();
  const int b = edit.target_cell(candidate);

  // The map's cells for the edit panel.
  CellGrids& g = grids();
  g.heights.resize(kGrid);
  g.flags.resize(kGrid);
  g.marks.resize(kGrid);
  // Needs the full grid size set above, as it writes all 9216 bytes.
  viewer_cell_flags(map_id, g.marks.data());
  for (int j = 0; j < kGrid; ++j) {
    const int x = j % 96 - 32, z = j / 96 - 32;
    const int e = extra(j);
    uint8_t m = 2;
    const uint8_t* bytes = cell_bytes(x, z);
    if (bytes != nullptr) {
      g.heights[static_cast<size_t>(j)] = e >= 0 ? e : bytes[1];
      // The low part is 1 for a walkable cell, 2 for a height byte of 0 and 0 for the rest. Cells
      // without map bytes keep 2. A water mark adds 4, so walkable water is 5.
      m = (bytes[2] & 0x80) ? 1 : bytes[1] == 0 ? 2 : 0;
    } else {
      g.heights[static_cast<size_t>(j)] = std::max(e, 0);
    }
    g.flags[static_cast<size_t>(j)] = static_cast<uint8_t>(m + (g.marks[static_cast<size_t>(j)] != 0 ? 4 : 0));
  }
  // Published before the target is checked, so the editor gets the grids even when no cell is
  // targeted.
  edit.publish_cell_info(map_id, g.heights.data(), g.flags.data(), b);
  if (b < 0 || b >= kGrid) return;

  const int t = b % 96 - 32, u = b / 96 - 32;
  // Stands in for cells without map bytes: tile 255, height 0 and no flags, which reads as OFF
  // FIELD below.
  uint8_t record[3] = {0xFF, 0, 0};
  if (const uint8_t* bytes = cell_bytes(t, u)) std::memcpy(record, bytes, 3);
  const int tile = record[0];
  const int stored = record[1];
  bool prop_cell = false;
  if (in_map(t) && in_map(u)) {
    uint8_t flag = 0;
    // Called for its flag alone; the height it returns is not used.
    cell_height(t, u, &flag);
    prop_cell = flag != 0;
  }

  const int drawn_table = edit.drawn_height(map_id, static_cast<unsigned>(b));
  const int e = extra(b);
  edit.set_cursor(map_id, b, e >= 0 ? e : stored);

  // The roof over the cell: the last one of the list.
  char roof_text[220] = "";
  const TileEditRoof* roof = nullptr;
  for (const TileEditRoof& r : roofs) {
    if (r.first_column <= t && t <= r.last_column && r.first_row <= u && u <= r.last_row) roof = &r;
  }
  int corner = -1;
  int fi = 0;
  bool corner_pending = false;
  if (roof != nullptr) {
    fi = mod(edit.roof_field(), 9);
    corner_pending = edit.roof_corner(map_id, &corner);
    const char letter = roof->axis_x ? 'X' : 'Z';
    char shape[40];
    // Shapes 1 and 2 slope across the ridge, so the letter is the axis the ridge does not follow.
    // Shapes 3 to 6 and 7 to 10 index the same four corners: 8 reads LOW AT RIGHT +X-Z.
    const int s = roof->shape;
    if (s == 0) format_into(shape, sizeof shape, "GABLE");
    else if (s == 1) format_into(shape, sizeof shape, "SLOPE DOWN TO %c%c", '+', letter == 'Z' ? 'X' : 'Z');
    else if (s == 2) format_into(shape, sizeof shape, "SLOPE DOWN TO %c%c", '-', letter == 'Z' ? 'X' : 'Z');
    else if (s >= 3 && s <= 6) format_into(shape, sizeof shape, "PEAK AT %s", kCornerNames[s - 3]);
    else if (s >= 7 && s <= 10) format_into(shape, sizeof shape, "LOW AT %s", kCornerNames[s - 7]);
    else if (s > 10) format_into(shape, sizeof shape, "PYRAMID");
    else shape[0] = '\0';
    // Eave and ridge count half units, so 5 prints as 2.5. Shifts are in eighths.
    format_into(roof_text, sizeof roof_text,
                  "\nROOF X %d-%d Z %d-%d  RIDGES ALONG %c  %s\nGABLES %d  EAVE %d%s  RIDGE %d%s  %s  SHIFT X %d/8 Z %d/8",
                  roof->first_column, roof->last_column, roof->first_row, roof->last_row, letter, shape, roof->gables,
                  roof->eave / 2, roof->eave % 2 != 0 ? ".5" : "", roof->ridge / 2, roof->ridge % 2 != 0 ? ".5" : "",
                  roof->open ? "OPEN (AWNING)" : "WALLS", roof->shift_x, roof->shift_z);
    g_hud_rect[0] = roof->first_column;
    g_hud_rect[1] = roof->first_row;
    g_hud_rect[2] = roof->last_column;
    g_hud_rect[3] = roof->last_row;
  } else {
    corner_pending = edit.roof_corner(map_id, &corner);
    if (corner_pending) {
      const int cx = corner % 96 - 32, cz = corner / 96 - 32;
      format_into(roof_text, sizeof roof_text, "\nROOF CORNER X %d Z %d  L2 + B AGAIN TO MAKE IT", cx, cz);
      // The corner and the target may lie either way round: corner 6,2 and target 3,5 give the
      // rectangle 3,2 to 6,5.
      g_hud_rect[0] = std::min(cx, t);
      g_hud_rect[1] = std::min(cz, u);
      g_hud_rect[2] = std::max(cx, t);
      g_hud_rect[3] = std::max(cz, u);
    }
  }

  // The box on the cell: the last one of the list.
  char box_text[200] = "";
  const char* field = nullptr;
  const char* help = nullptr;
  const std::vector<TileEditBox> boxes = edit.boxes(map_id);
  const TileEditBox* box = nullptr;
  for (const TileEditBox& x : boxes) {
    if (x.column == t && x.row == u) box = &x;
  }
  if (box != nullptr) {
    const bool selected = edit.box_selected();
    char top_word[8], peak_word[8];
    // A peak below the top is shown as the top: top 6 with peak 4 prints 3 for both.
    const int peak = std::max(box->top, box->peak);
    format_into(top_word, sizeof top_word, "%d%s", box->top / 2, box->top % 2 != 0 ? ".5" : "");
    format_into(peak_word, sizeof peak_word, "%d%s", peak / 2, peak % 2 != 0 ? ".5" : "");
    format_into(box_text, sizeof box_text,
                  "\nBOX TOP %s  PEAK %s  RIDGE ALONG %c\nSIZE %d/8 X %d/8  SHIFT X %d/8 Z %d/8%s", top_word, peak_word,
                  box->axis_x ? 'X' : 'Z', box->size_x, box->size_z, box->shift_x, box->shift_z,
                  selected ? "" : "  (L2 + SELECT  EDIT)");
    // A selected box takes over the field line and replaces the roof's rectangle with its own
    // cell.
    if (selected) {
      g_hud_rect[0] = t;
      g_hud_rect[1] = u;
      g_hud_rect[2] = t;
      g_hud_rect[3] = u;
      field = kBoxFieldNames[mod(edit.box_field(), 7)];
      help = "   L2 + LEFT/RIGHT  FIELD\nL2 + A  DELETE BOX   L2 + SELECT  BACK";
    }
  }
  // Still null unless a box is selected. The field index is nonzero only under a roof, so other
  // cells show TYPE or HEIGHT.
  if (field == nullptr) {
    field = fi != 0 ? kRoofFieldNames[fi] : edit.cell_field() == 1 ? "TYPE" : "HEIGHT";
    if (roof != nullptr) help = "   L2 + LEFT/RIGHT  FIELD\nL2 + A  DELETE ROOF";
    else if (corner_pending) help = "   L2 + LEFT/RIGHT  FIELD\nL2 + B  OTHER CORNER   L2 + A  RESET";
    else help = "   L2 + LEFT/RIGHT  FIELD\nL2 + B TWICE  MAKE A ROOF   L2 + A  RESET";
  }

  char shape_text[32] = "";
  const unsigned cs = edit.cell_shape(map_id, static_cast<unsigned>(b));
  // A shape set in the editor hides the ROUNDED note.
  if (cs != 0) format_into(shape_text, sizeof shape_text, "  %s", edit.shape_name(cs));
  else if (round_block_ids != nullptr && round_block_ids[b] >= 0) format_into(shape_text, sizeof shape_text, "  ROUNDED");

  const char* kind = "TERRAIN";
  if (prop_cell) {
    int tile_class = 0;
    // -128 means not worked out yet. The answer is kept per tile byte, so each kind is computed
    // once while the table lasts.
    if (prop_kinds[tile] == -128) prop_kinds[tile] = static_cast<int8_t>(record_prop_kind(tile));
    tile_class = prop_kinds[tile];
    if (no_spire_props()) kind = "TREE PROP";
    else if (tile_class == 2 || tile == 9 || (tile == 10 && !no_pot_props())) kind = "CUT-OUT PROP";
    else kind = "TREE PROP";
  }
  // The walkable bit is tested first, so a walkable cell of height 0 is not called OFF FIELD.
  const char* walk = (record[2] & 0x80) ? "WALKABLE" : stored != 0 ? "NOT WALKABLE" : "OFF FIELD";

  int record_number = -1;
  if (in_map(t) && in_map(u)) {
    if (static_cast<uint32_t>(record_ids[tile]) == kNotLooked) {
      int32_t id = -1;
      if (rom != nullptr && terrain_table >= 0x08000000u) {
        // The table holds two bytes per tile: at 0x08001000, tile 5 is read from ROM offset
        // 0x100A. The 64-bit sum cannot wrap, and both bytes must lie inside the ROM.
        const uint64_t at = static_cast<uint64_t>(terrain_table - 0x08000000u) + 2u * static_cast<uint64_t>(tile);
        if (at + 1 < rom_size) id = rom[at] | rom[at + 1] << 8;
      }
      // A failed lookup is kept as -1 and not tried again while the entry stands.
      record_ids[tile] = id;
    }
    record_number = record_ids[tile];
  }

  const char* tag = "";
  int drawn = stored;
  // An edit takes the tag even when the table also has a height. Stored 4 with a table height of 6
  // and no edit shows DRAWN 6 (TABLE).
  if (drawn_table >= 0) {
    tag = "  (EDITED)";
    drawn = e >= 0 ? e : stored;
  } else if (e >= 0) {
    tag = "  (TABLE)";
    drawn = e;
  }

  char text[768];
  format_into(text, sizeof text,
                "MAP %d  CELL X %d Z %d\nSTORED %d  DRAWN %d%s\nBYTE %02X  RECORD %d\n%s  %s%s%s%s\nL2 + UP/DOWN  %s%s%s",
                map_id, t, u, stored, drawn, tag, tile, record_number, walk, kind, shape_text, roof_text, box_text,
                field, help, box != nullptr ? "" : "\nL2 + SELECT  ADD A BOX");
  g_viewer_text = text;
  // Set last, once the text for this cell is complete.
  g_hud_cell = b;
}

}  // namespace zan_focus_detail

}  // namespace zan
