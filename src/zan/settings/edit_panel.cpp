/*
 * Draws the tile editor's touch panel into a pixel buffer and turns touches on it into edits. The
 * map view fills the upper 112 rows, with tabs, a field row and action buttons below.
 * edit_panel_draw picks the cell at the centre of the view, and edit_panel_touch uses the same
 * origin to find the cell under a finger, so the view answers touches only after a first draw. The
 * current tab is not stored: tile_edit_tab derives it from the flags in the shared TileEditState.
 * g_mutex guards the gesture and the origin, and drawing takes tile_edit_lock while holding it.
 */
#include "zan/settings/edit_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "zan/actions/actions.h"
#include "zan/menu/menu_art.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/tile_edit.h"
#include "zan/settings/tile_edit_state.h"

namespace zan {
namespace {

constexpr int W = kEditPanelWidth, H = kEditPanelHeight;
constexpr int kViewRows = 112;

// Corners in 8-pixel tiles, both inclusive: {0, 17, 2, 19} covers x 0 to 23 and y 136 to 159. The
// index is the button number in run_button: 0 to 4 are the tabs, 5 to 9 the field row, 10 to 12
// the actions of the current tab.
const EditPanelTileRect kButtons[kEditPanelButtons] = {
    {0, 14, 6, 16},   {7, 14, 10, 16},  {11, 14, 13, 16}, {14, 14, 16, 16}, {17, 14, 21, 16},
    {0, 17, 2, 19},   {3, 17, 19, 19},  {20, 17, 22, 19}, {23, 17, 26, 19}, {27, 17, 30, 19},
    {0, 20, 9, 22},   {10, 20, 19, 22}, {20, 20, 30, 22},
};
const char* const kTabLabels[5] = {"TERRAIN", "ROOF", "BOX", "SUN", "WATER"};

struct Panel {
  int pressed = -1;
  bool lit = false;
  // Cells where the drag began and where it last was, -1 for none. drag_pending turns true once
  // the finger reaches a second cell on the ROOF or WATER tab.
  int drag_start = -1, drag_current = -1;
  bool drag_pending = false;
  bool origin_valid = false;
  int origin_column = 0, origin_row = 0;
  int view_map = -1;
  TileEditCellInfo info;
  int32_t heights[kTileEditGridCells];
  uint8_t tags[kTileEditGridCells];
  uint8_t roof_mask[kTileEditGridCells], box_mask[kTileEditGridCells], shape_mask[kTileEditGridCells];
};
std::mutex g_mutex;
Panel* g_panel = new Panel;  // kept for the run
// Kept apart from Panel::info, so a touch can't overwrite the cell info a draw is reading. It is
// used outside g_mutex, so calls of edit_panel_touch must not overlap.
TileEditCellInfo* g_touch_info = new TileEditCellInfo;

bool cell_valid(int cell) { return cell >= 0 && cell < kTileEditGridCells; }
bool in_grid(int column, int row) {
  return column >= kTileEditGridMin && column <= kTileEditGridMax && row >= kTileEditGridMin &&
         row <= kTileEditGridMax;
}

uint32_t rgb(double r, double g, double b) {
  auto c = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

void half_text(char* out, size_t size, int half_steps) {
  std::snprintf(out, size, "%d%s", half_steps / 2, half_steps % 2 ? ".5" : "");
}

int button_at(float x, float y) {
  for (int i = 0; i < kEditPanelButtons; ++i) {
    const EditPanelTileRect& r = kButtons[i];
    if (x >= r.x0 * 8 && x < (r.x1 + 1) * 8 && y >= r.y0 * 8 && y < (r.y1 + 1) * 8) return i;
  }
  return -1;
}

// Inverse of the projection in edit_panel_draw, where a column step goes 5 right and 2.5 down and
// a row step 5 left and 2.5 down. At x 129, y 58.5 both u and v are 1, which gives the origin
// column + 1 and the origin row. The added 0.5 puts the centre of the origin cell, not its corner,
// at (124, 56). Gives -1 off the grid.
int view_cell(const Panel& p, float x, float y) {
  const float u = (x - 124.0f) / 5.0f, v = (y - 56.0f) / 2.5f;
  const int column = p.origin_column + int(std::floor((u + v) / 2.0f + 0.5f));
  const int row = p.origin_row + int(std::floor((v - u) / 2.0f + 0.5f));
  return in_grid(column, row) ? tile_edit_grid_index(column, row) : -1;
}

// Dimmed buttons still arrive here, as button_at knows nothing of the enabled state, so an action
// has to check for its own target. Buttons 11 and 12 do nothing on tabs that don't draw them.
void run_button(int button, const TileEditCellInfo& info) {
  const int tab = tile_edit_tab();
  switch (button) {
    // The button number is passed on as the tab number, so the kTab constants have to follow the
    // order of kTabLabels.
    case 0: case 1: case 2: case 3: case 4: tile_edit_set_tab(button); break;
    case 5: edit_panel_cycle_field(-1); break;
    case 6: case 7: edit_panel_cycle_field(+1); break;
    case 8: edit_panel_step(-1); break;
    case 9: edit_panel_step(+1); break;
    case 10:
      if (tab == kTabWater) {
        if (info.cell >= 0) tile_edit_paint_water(info.map, info.cell, info.cell, tile_edit_water_brush());
      } else if (tab == kTabSun) {
        sun_request_store();
      } else if (tab == kTabBox) {
        edit_panel_add_box();
      } else {
        edit_panel_delete();
      }
      break;
    case 11:
      if (tab == kTabSun) sun_request_reset();
      else if (tab == kTabBox) edit_panel_delete();
      break;
    case 12:
      if (tab == kTabSun) tile_edit_set_indoor(info.map, !tile_edit_indoor(info.map));
      break;
    default: break;
  }
}

void text_at(uint32_t* picture, const char* text, int x, int y) {
  edit_panel_calls().menu_art_text(picture, W, H, text, x, y);
}

}  // namespace

// The order matters: roof_field can stay non-zero while another tab is up, so it is tested last.
int tile_edit_tab() {
  TileEditState& s = tile_edit_state();
  if (s.water_tab) return kTabWater;
  if (s.sun_tab) return kTabSun;
  if (s.box_editing) return kTabBox;
  if (s.roof_field != 0) return kTabRoof;
  return kTabTerrain;
}

void tile_edit_set_tab(int tab) {
  TileEditState& s = tile_edit_state();
  s.water_tab = tab == kTabWater;
  s.sun_tab = tab == kTabSun;
  s.box_editing = tab == kTabBox;
  // TERRAIN has to clear roof_field, or tile_edit_tab would still answer ROOF. The other tabs
  // leave it, so going back to ROOF shows the same field; from 0 it starts at 2, the ridge.
  if (tab == kTabTerrain) s.roof_field = 0;
  if (tab == kTabRoof && s.roof_field == 0) s.roof_field = 2;
}

int tile_edit_water_brush() { return tile_edit_state().water_brush; }

void edit_panel_cycle_field(int direction) {
  TileEditState& s = tile_edit_state();
  if (s.water_tab) {
    s.water_brush = direction > 0 ? (s.water_brush + 1) % 4 : (s.water_brush + 3) % 4;
  } else if (s.sun_tab) {
  } else if (s.box_editing) {
    // Adding 6 is one step back only for a kBoxFieldCount of 7, so the two have to change
    // together.
    s.box_field = (s.box_field % kBoxFieldCount + (direction > 0 ? 1 : 6)) % kBoxFieldCount;
  } else if (s.roof_field == 0) {
    s.cell_field = s.cell_field == 0 ? 1 : 0;
  } else {
    // Roof fields run from 1 to 8 and must not become 0, which would switch the panel to TERRAIN.
    // Forward, 8 gives 8 % 8 + 1 = 1; back, 1 gives 7 % 8 + 1 = 8.
    int b = s.roof_field % 9;
    if (b == 0) b = 1;
    s.roof_field = direction > 0 ? b % 8 + 1 : (b + 6) % 8 + 1;
  }
}

void edit_panel_step(int direction) {
  if (tile_edit_state().water_tab) {
    edit_panel_cycle_field(direction);
  } else if (edit_panel_field_text().active) {
    tile_edit_step(direction);
  }
}

void edit_panel_delete() {
  TileEditState& s = tile_edit_state();
  const int map = s.cursor_map, cell = s.cursor_cell;
  if (s.water_tab || s.sun_tab || s.box_editing) {
    // Of these three tabs only BOX has something to delete. The lookup locks in its own scope, so
    // the lock is free again before tile_edit_delete is called.
    bool box;
    {
      std::lock_guard<std::mutex> lock(tile_edit_lock());
      tile_edit_load();
      box = s.box_editing && tile_edit_box_at(map, cell) >= 0;
    }
    if (box) {
      tile_edit_delete();
      s.box_editing = true;
    }
    return;
  }
  std::lock_guard<std::mutex> lock(tile_edit_lock());
  tile_edit_load();
  if (s.roof_field != 0) {
    const int roof = tile_edit_roof_at(map, cell);
    if (roof >= 0) {
      auto& roofs = tile_edit_stores().roofs[map];
      roofs.erase(roofs.begin() + roof);
      std::fprintf(stderr, "tile edit: map %d roof deleted\n", map);
    }
  } else if (cell_valid(cell)) {
    tile_edit_reset_cell(map, cell);
  }
}

void edit_panel_add_box() {
  TileEditState& s = tile_edit_state();
  bool none;
  {
    std::lock_guard<std::mutex> lock(tile_edit_lock());
    tile_edit_load();
    none = tile_edit_box_at(s.cursor_map, s.cursor_cell) < 0;
    if (!none) s.box_editing = true;
  }
  if (none) tile_edit_add_box();
}

// Takes tile_edit_lock on the TERRAIN, ROOF and BOX tabs, so the caller must not hold it: one
// thread can't lock a std::mutex twice. The active flag decides whether the - and + buttons are
// drawn dimmed and, except for the water brush, whether they work.
EditPanelFieldText edit_panel_field_text() {
  EditPanelFieldText t{};
  TileEditState& s = tile_edit_state();
  auto set = [&t](const char* label, const char* value, bool active) {
    std::snprintf(t.label, sizeof t.label, "%s", label);
    std::snprintf(t.value, sizeof t.value, "%s", value);
    t.active = active;
  };
  char value[24] = "";
  if (s.water_tab) {
    set("BRUSH", water_tag_name(unsigned(int(s.water_brush))), true);
    return t;
  }
  if (s.sun_tab) {
    float e, x, z;
    if (sun_published(&e, &x, &z)) std::snprintf(value, sizeof value, "%.1f  %.2f,%.2f", double(e), double(x), double(z));
    set("SUN", sun_published(&e, &x, &z) ? value : "SHADOWS OFF", false);
    return t;
  }
  std::lock_guard<std::mutex> lock(tile_edit_lock());
  tile_edit_load();
  TileEditStores& st = tile_edit_stores();
  const int map = s.cursor_map, cell = s.cursor_cell;
  if (s.box_editing) {
    const int field = s.box_field % kBoxFieldCount;
    const int box = tile_edit_box_at(map, cell);
    if (box < 0) {
      set(box_field_name(field), "NO BOX", false);
      return t;
    }
    const TileEditBox& b = st.boxes[map][box];
    switch (field) {
      case 0: half_text(value, sizeof value, b.top); break;
      case 1: half_text(value, sizeof value, std::max(b.top, b.peak)); break;
      case 2: std::snprintf(value, sizeof value, "%d/8", b.size_x); break;
      case 3: std::snprintf(value, sizeof value, "%d/8", b.size_z); break;
      case 4: std::snprintf(value, sizeof value, "%d/8", b.shift_x); break;
      case 5: std::snprintf(value, sizeof value, "%d/8", b.shift_z); break;
      default: std::snprintf(value, sizeof value, "%c", b.axis_x ? 'X' : 'Z'); break;
    }
    set(box_field_name(field), value, true);
    return t;
  }
  if (s.roof_field != 0) {
    int field = s.roof_field % 9;
    if (field == 0) field = 1;
    const int roof = tile_edit_roof_at(map, cell);
    if (roof < 0) {
      set(roof_field_name(field), "NO ROOF", false);
      return t;
    }
    const TileEditRoof& r = st.roofs[map][roof];
    switch (field) {
      case 1: half_text(value, sizeof value, r.eave); break;
      case 2: half_text(value, sizeof value, r.ridge); break;
      case 3: std::snprintf(value, sizeof value, "%d", r.gables); break;
      case 4: std::snprintf(value, sizeof value, "%c", r.axis_x ? 'X' : 'Z'); break;
      case 5: std::snprintf(value, sizeof value, "%s", roof_shape_name(std::clamp(r.shape, 0, 11))); break;
      case 6: std::snprintf(value, sizeof value, "%s", r.open ? "YES (AWNING)" : "NO"); break;
      case 7: std::snprintf(value, sizeof value, "%d/8", r.shift_x); break;
      default: std::snprintf(value, sizeof value, "%d/8", r.shift_z); break;
    }
    set(roof_field_name(field), value, true);
    return t;
  }
  if (s.cell_field == 1) {
    // Uses find instead of [], so that showing a cell doesn't add an empty entry for its map. No
    // entry or no valid cell reads as shape 0.
    const auto shapes = st.shapes.find(map);
    const unsigned shape = shapes != st.shapes.end() && cell_valid(cell) ? (*shapes->second)[cell] : 0;
    set("TYPE", cell_shape_name(shape), cell >= 0);
  } else {
    std::snprintf(value, sizeof value, "%d", int(s.brush_height));
    set("HEIGHT", value, cell >= 0);
  }
  return t;
}

// Scales the colours in place, so dimming twice multiplies: 0.4 and then 0.6 leaves 0.24. The far
// corner is inclusive, hence the + 7, and the loops are clipped to the picture.
void edit_panel_dim(uint32_t* picture, EditPanelTileRect r, float factor) {
  for (int y = std::max(0, r.y0 * 8); y <= std::min(H - 1, r.y1 * 8 + 7); ++y)
    for (int x = std::max(0, r.x0 * 8); x <= std::min(W - 1, r.x1 * 8 + 7); ++x) {
      const uint32_t p = picture[y * W + x];
      picture[y * W + x] = rgb(((p >> 16) & 0xFF) * double(factor), ((p >> 8) & 0xFF) * double(factor),
                               (p & 0xFF) * double(factor));
    }
}

// The enabled and dimmed arguments change the look alone. The pressed look, darkened with the text
// one pixel right and down, wins over the disabled one.
void edit_panel_button(uint32_t* picture, int button, const char* text, bool enabled, bool pressed, bool dimmed) {
  const EditPanelTileRect& r = kButtons[button];
  edit_panel_calls().menu_art_window(picture, W, H, r.x0, r.y0, r.x1, r.y1);
  const int x = ((r.x0 + r.x1 + 1) * 8 - edit_panel_calls().menu_art_text_width(text)) / 2;
  if (pressed) {
    text_at(picture, text, x + 1, r.y0 * 8 + 5);
    edit_panel_dim(picture, r, 0.75f);
  } else {
    text_at(picture, text, x, r.y0 * 8 + 4);
    if (!enabled) edit_panel_dim(picture, r, 0.4f);
    else if (dimmed) edit_panel_dim(picture, r, 0.6f);
  }
}

bool edit_panel_draw(uint32_t* picture) {
  Panel& p = *g_panel;
  if (!tile_edit_debug_on()) return false;
  if (!tile_edit_cell_info(&p.info)) return false;
  // This one-tile window is a trial call: if the menu art can't be drawn, the panel gives up. The
  // fill below wipes what it drew.
  if (!edit_panel_calls().menu_art_window(picture, W, H, 0, 0, 0, 0)) return false;
  std::fill(picture, picture + W * H, 0xFF000000u);
  // Held to the end, so a touch on another thread can't change the gesture halfway through a
  // picture. edit_panel_field_text takes tile_edit_lock inside it, so code holding tile_edit_lock
  // must not wait for g_mutex.
  std::lock_guard<std::mutex> lock(g_mutex);
  const TileEditCellInfo& info = p.info;
  const int map = info.map;
  const bool has_cell = cell_valid(info.cell);
  const int cc = has_cell ? tile_edit_grid_column(info.cell) : 16, cr = has_cell ? tile_edit_grid_row(info.cell) : 16;
  if (map == p.view_map) {
    if (has_cell) {
      const int dc = cc - p.origin_column, dr = cr - p.origin_row;
      // The view stays still while the cell is within 100 pixels across and 44 down of the centre,
      // so a tap near the middle doesn't scroll it. A cell at offset (12, -9) lies 105 across and
      // becomes the new origin.
      const bool inside = std::abs((dc - dr) * 5.0) <= 100.0 && std::abs((dc + dr) * 2.5) <= 44.0;
      if (!p.origin_valid || !inside) {
        p.origin_column = cc;
        p.origin_row = cr;
      }
    } else if (!p.origin_valid) {
      p.origin_column = p.origin_row = 16;
    }
  } else {
    p.view_map = map;
    p.origin_column = cc;
    p.origin_row = cr;
  }
  p.origin_valid = true;
  const int oc = p.origin_column, orow = p.origin_row;

  const auto roofs = tile_edit_roofs(map);
  const auto boxes = tile_edit_boxes(map);
  const bool any_height = tile_edit_drawn_heights(map, p.heights);
  // -1 marks a cell without a drawn height, because 0 counts as a real one.
  if (!any_height) std::fill(p.heights, p.heights + kTileEditGridCells, -1);
  const auto shapes = tile_edit_cell_shapes(map);
  const bool any_tag = tile_edit_water_tags(map, p.tags);
  std::memset(p.roof_mask, 0, sizeof p.roof_mask);
  std::memset(p.box_mask, 0, sizeof p.box_mask);
  std::memset(p.shape_mask, 0, sizeof p.shape_mask);
  for (const TileEditRoof& r : roofs)
    for (int row = r.first_row; row <= r.last_row; ++row)
      for (int column = r.first_column; column <= r.last_column; ++column)
        if (in_grid(column, row)) p.roof_mask[tile_edit_grid_index(column, row)] = 1;
  for (const TileEditBox& b : boxes)
    if (in_grid(b.column, b.row)) p.box_mask[tile_edit_grid_index(b.column, b.row)] = 1;
  for (const TileEditCellShape& s : shapes) p.shape_mask[tile_edit_grid_index(s.column, s.row)] = 1;

  const int tab = tile_edit_tab();
  // The start lies above the end, so the range test below matches no cell.
  int sel_c0 = 1, sel_r0 = 1, sel_c1 = 0, sel_r1 = 0;  // empty
  int corner = -1;
  if (p.drag_pending && p.drag_start >= 0 && p.drag_current >= 0) {
    const int a = p.drag_start, b = p.drag_current;
    sel_c0 = std::min(tile_edit_grid_column(a), tile_edit_grid_column(b));
    sel_c1 = std::max(tile_edit_grid_column(a), tile_edit_grid_column(b));
    sel_r0 = std::min(tile_edit_grid_row(a), tile_edit_grid_row(b));
    sel_r1 = std::max(tile_edit_grid_row(a), tile_edit_grid_row(b));
  } else if (tab == kTabRoof && tile_edit_roof_corner(map, &corner)) {
    sel_c0 = sel_c1 = tile_edit_grid_column(corner);
    sel_r0 = sel_r1 = tile_edit_grid_row(corner);
  }

  for (int y = 0; y < kViewRows; ++y)
    for (int x = 0; x < W; ++x) {
      // Samples the centre of the pixel with the same projection as view_cell. The fractions fa
      // and fb tell where in the cell it lies, 0.5 being the middle.
      const double u = (x + 0.5 - 124.0) / 5.0, v = (y + 0.5 - 56.0) / 2.5;
      const double a = (u + v) / 2.0 + 0.5, b = (v - u) / 2.0 + 0.5;
      const int column = oc + int(std::floor(a)), row = orow + int(std::floor(b));
      if (!in_grid(column, row)) continue;
      const double fa = a - std::floor(a), fb = b - std::floor(b);
      const int i = tile_edit_grid_index(column, row);
      const int h = info.heights[i];
      const uint8_t f = info.flags[i];
      double red, green, blue;
      if ((f & kCellInfoNoGround) && h < 1) {
        red = 0x16, green = 0x16, blue = 0x1C;
      } else {
        // Blends from dark to light over heights 0 to 20, then darkens unmarked cells. Height 10
        // gives (135, 137, 127), or (101, 103, 95) when unmarked.
        double t = h / 20.0;
        if (!(f & kCellInfoNoGround) && t <= 0.0) t = 0.0;
        if (t >= 1.0) t = 1.0;
        red = std::round(236 * t + 34 * (1 - t));
        green = std::round(222 * t + 52 * (1 - t));
        blue = std::round(168 * t + 86 * (1 - t));
        if (!(f & kCellInfoMarked)) {
          red = std::round(red * 0.75);
          green = std::round(green * 0.75);
          blue = std::round(blue * 0.75);
        }
      }
      if (tab == kTabWater) {
        const uint8_t tag = any_tag ? p.tags[i] : 0;
        // A tint keeps a share of the ground colour and adds a fixed colour already multiplied by
        // the rest: tag 1 keeps 0.3, and 28, 77 and 178.5 are 0.7 of (40, 110, 255). A tag from 1
        // to 3 wins over the kCellInfoWater tint.
        if (tag == 1) red = red * 0.3 + 28, green = green * 0.3 + 77, blue = blue * 0.3 + 178.5;
        else if (tag == 2) red = red * 0.4 + 90, green = green * 0.4 + 57.6, blue = blue * 0.4 + 24;
        else if (tag == 3) red = red * 0.25 + 150, green = green * 0.25 + 183.75, blue = blue * 0.25 + 191.25;
        else if (f & kCellInfoWater) red = red * 0.55 + 40.5, green = green * 0.55 + 76.5, blue = blue * 0.55 + 114.75;
      } else if (p.roof_mask[i]) {
        red = red * 0.45 + 110, green = green * 0.45 + 35.2, blue = blue * 0.45 + 28.6;
      }
      if (column >= sel_c0 && column <= sel_c1 && row >= sel_r0 && row <= sel_r1)
        red = red * 0.5 + 32, green = green * 0.5 + 112, blue = blue * 0.5 + 127.5;
      if (fa < 0.1 || fb < 0.1) red *= 0.7, green *= 0.7, blue *= 0.7;
      uint32_t colour = rgb(red, green, blue);
      if (i == info.cell && (fa < 0.14 || fa > 0.86 || fb < 0.14 || fb > 0.86)) colour = 0xFFFFE840u;
      picture[y * W + x] = colour;
    }

  auto put = [picture](int x, int y, uint32_t c) {
    if (x >= 0 && x < W && y >= 0 && y < kViewRows) picture[y * W + x] = c;
  };
  for (int i = 0; i < kTileEditGridCells; ++i) {
    if (!(p.box_mask[i] || p.shape_mask[i] || (any_height && p.heights[i] >= 0))) continue;
    const int dc = tile_edit_grid_column(i) - oc, dr = tile_edit_grid_row(i) - orow;
    // Projects the cell's centre back to pixels. A box gets a dark block of 4 by 3, which takes
    // the place of the small white mark for a drawn height or a shape.
    const int x = (dc - dr) * 5 + 124, y = int(std::floor((dc + dr) * 2.5 + 56));
    if (p.box_mask[i]) {
      for (int yy = y - 1; yy <= y + 1; ++yy)
        for (int xx = x - 2; xx <= x + 1; ++xx) put(xx, yy, 0xFF281E1Eu);
    } else {
      put(x - 1, y, 0xFFFFFFFFu);
      put(x, y, 0xFFFFFFFFu);
    }
  }

  auto is_pressed = [&p](int button) { return p.pressed == button && p.lit; };
  for (int b = 0; b < 5; ++b) edit_panel_button(picture, b, kTabLabels[b], true, is_pressed(b), b != tab);
  edit_panel_calls().menu_art_window(picture, W, H, 22, 14, 30, 16);
  char text[48];
  if (has_cell) {
    std::snprintf(text, sizeof text, "%d,%d H%d", cc, cr, info.heights[info.cell]);
    text_at(picture, text, 182, 116);
  }
  const EditPanelFieldText field = edit_panel_field_text();
  edit_panel_button(picture, 5, "<", tab != kTabSun, is_pressed(5), false);
  edit_panel_calls().menu_art_window(picture, W, H, 3, 17, 19, 19);
  std::snprintf(text, sizeof text, "%s  %s", field.label, field.value);
  text_at(picture, text, (184 - edit_panel_calls().menu_art_text_width(text)) / 2, 140);
  if (!field.active) edit_panel_dim(picture, kButtons[6], 0.4f);
  edit_panel_button(picture, 7, ">", tab != kTabSun, is_pressed(7), false);
  edit_panel_button(picture, 8, "-", field.active, is_pressed(8), false);
  edit_panel_button(picture, 9, "+", field.active, is_pressed(9), false);

  const char* hint = nullptr;
  const bool height_here = has_cell && any_height && p.heights[info.cell] >= 0;
  const bool box_here = has_cell && p.box_mask[info.cell];
  switch (tab) {
    case kTabTerrain:
      edit_panel_button(picture, 10, "RESET", has_cell && (height_here || p.shape_mask[info.cell]), is_pressed(10),
                        false);
      hint = "TAP A CELL";
      break;
    case kTabRoof:
      edit_panel_button(picture, 10, "DELETE", has_cell && p.roof_mask[info.cell], is_pressed(10), false);
      hint = "DRAG: NEW";
      break;
    case kTabWater:
      edit_panel_button(picture, 10, "PAINT", has_cell, is_pressed(10), false);
      hint = "DRAG: PAINT";
      break;
    case kTabBox:
      edit_panel_button(picture, 10, "ADD BOX", has_cell && !box_here, is_pressed(10), false);
      edit_panel_button(picture, 11, "DELETE", box_here, is_pressed(11), false);
      break;
    default: {
      float e, x, z;
      TileEditSun sun{};
      edit_panel_button(picture, 10, "SET SUN", sun_published(&e, &x, &z), is_pressed(10), false);
      edit_panel_button(picture, 11, "CLEAR", tile_edit_sun(map, &sun), is_pressed(11), false);
      edit_panel_button(picture, 12, tile_edit_indoor(map) ? "INDOOR" : "OUTDOOR", true, is_pressed(12), false);
      break;
    }
  }
  // Covers the place of button 12, which run_button answers on the SUN tab only.
  if (hint) {
    edit_panel_calls().menu_art_window(picture, W, H, 20, 20, 30, 22);
    text_at(picture, hint, 168, 164);
    edit_panel_dim(picture, kButtons[12], 0.7f);
  }
  return true;
}

// Actions are 0 for down, 1 for move and 2 for up; another value ends the gesture without an edit.
// Without cell info the call returns early and the gesture stays as it was.
void edit_panel_touch(int action, float x, float y) {
  TileEditCellInfo& info = *g_touch_info;
  if (!tile_edit_cell_info(&info)) return;
  Panel& p = *g_panel;
  std::unique_lock<std::mutex> lock(g_mutex);
  if (action == 0) {
    p.drag_pending = false;
    p.pressed = -1;
    p.lit = false;
    p.drag_start = -1;
    if (y < kViewRows && p.origin_valid) {
      p.drag_start = p.drag_current = view_cell(p, x, y);
    } else {
      p.pressed = button_at(x, y);
      p.lit = p.pressed >= 0;
    }
    return;
  }
  if (action == 1) {
    if (p.pressed >= 0) p.lit = button_at(x, y) == p.pressed;
    if (p.drag_start >= 0 && y < kViewRows) {
      const int cell = view_cell(p, x, y);
      // Leaving the grid or the view keeps the last valid cell, so the release still has an area
      // to work on.
      if (cell >= 0) {
        const int tab = tile_edit_tab();
        // Stays set for the rest of the touch, so returning to the first cell gives an area of one
        // cell, not a tap.
        if (cell != p.drag_start && (tab == kTabRoof || tab == kTabWater)) p.drag_pending = true;
        p.drag_current = cell;
      }
    }
    return;
  }
  // The gesture is copied and cleared under the lock, and the edit then runs without it, so a draw
  // doesn't have to wait for the edit on g_mutex.
  const int start = p.drag_start, current = p.drag_current, pressed = p.pressed;
  const bool pending = p.drag_pending, lit = p.lit;
  p.drag_start = p.drag_current = -1;
  p.drag_pending = false;
  p.pressed = -1;
  p.lit = false;
  lock.unlock();
  if (action != 2) return;
  if (start >= 0) {
    if (current >= 0 && pending) {
      if (tile_edit_tab() == kTabWater)
        tile_edit_paint_water(info.map, start, current, tile_edit_water_brush());
      else
        tile_edit_make_roof(info.map, start, current, 2 * info.heights[start]);
    } else {
      // A tap, or a drag on a tab that has none, picks the cell where the finger came down, not
      // where it left.
      if (viewer_active()) viewer_cell_set(tile_edit_grid_column(start), tile_edit_grid_row(start));
      tile_edit_pick_cell(start);
    }
  } else if (pressed >= 0 && lit && button_at(x, y) == pressed) {
    run_button(pressed, info);
  }
}

// Plays scripted touches, then dumps the panel. Entries read frame:action:x:y with commas between
// them: 120:0:10:120,121:2:10:120 presses the TERRAIN tab in frame 120 and lets go in frame 121.
// An entry that doesn't parse is skipped.
void edit_panel_frame(uint32_t frame) {
  static const char* const touches = env_text("ZAN_EDIT_PANEL_TOUCH");
  if (touches) {
    for (const char* e = touches; *e;) {
      unsigned long f;
      int action;
      float x, y;
      if (std::sscanf(e, "%lu:%d:%f:%f", &f, &action, &x, &y) == 4 && f == frame) edit_panel_touch(action, x, y);
      const char* comma = std::strchr(e, ',');
      if (!comma) break;
      e = comma + 1;
    }
  }
  static const char* const dump = env_text("ZAN_EDIT_PANEL_PPM");
  if (!dump) return;
  // A number after the comma limits the dump to that frame; 0 or no number allows every frame.
  // With panel%lu.ppm,60 the file panel60.ppm is written in frame 60.
  const char* comma = std::strchr(dump, ',');
  const std::string pattern = comma ? std::string(dump, size_t(comma - dump)) : std::string(dump);
  if (comma) {
    const unsigned long only = std::strtoul(comma + 1, nullptr, 10);
    if (only != 0 && only != frame) return;
  }
  static std::unique_ptr<uint32_t[]> picture;
  if (!picture) picture = std::make_unique<uint32_t[]>(size_t(W) * H);
  if (!edit_panel_draw(picture.get())) return;
  // The frame number goes in as text: the pattern is never a format.
  std::string path = pattern;
  // Only the first %lu is replaced; without one, each dump overwrites the same file.
  const size_t at = path.find("%lu");
  if (at != std::string::npos) path.replace(at, 3, std::to_string(frame));
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  std::fprintf(file, "P6\n%d %d\n255\n", W, H);
  std::vector<uint8_t> row(size_t(W) * 3);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint32_t c = picture[size_t(y) * W + x];
      row[x * 3] = uint8_t(c >> 16);
      row[x * 3 + 1] = uint8_t(c >> 8);
      row[x * 3 + 2] = uint8_t(c);
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  std::fclose(file);
}

// Returns a reference to one table that lasts for the run, so changing an entry redirects the
// drawing calls that follow.
EditPanelCalls& edit_panel_calls() {
  static EditPanelCalls calls{.menu_art_window = zan::menu_art_window,
                              .menu_art_text = zan::menu_art_text,
                              .menu_art_text_width = zan::menu_art_text_width};
  return calls;
}

}  // namespace zan
