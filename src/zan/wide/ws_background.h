// The widescreen background callbacks the frame driver installs into the
// graphics unit's hook block every frame with I/O. They decide, pixel by
// pixel, from which screen column and line a BG layer takes its picture,
// which map entry a margin cell shows and where a layer draws nothing:
// the battle map comes from the map-cell source, the UI windows on BG2/BG3
// follow the UI layout analysis (ws_state.h), the opening's and title's
// extra lines the scene strip, the smooth boxes the box animation.
//
// Coordinates: a view x runs from 0 at the view's left edge, the screen's
// columns are g_ws_left .. g_ws_left + 239; a line y is the screen line
// (negative in the top margin). Answers of the column and line callbacks:
// 1 take the column (or line) written out, 0 draw the pixel from its own
// column (line) as the console would, -1 the layer draws nothing there.
// The margin-entry callback answers 1 entry given, 2 VRAM's entry, 0
// nothing. They read only the frame state, allocate nothing, lock nothing.
#pragma once
#include <cstdint>

namespace zan {

// The source column of a layer at (view x, line): g_ppu_line_scroll.
int32_t ws_line_x(uint32_t layer, int32_t view_x, int32_t line, int32_t* column);
// The row form of ws_line_x for `count` pixels from `first_view_x`: values
// 1, 0 or -1 (255) and the column for a 1, else 0; always 1.
// g_ppu_bg_row_extend.
int32_t bgx_row(uint32_t layer, int32_t line, int32_t first_view_x, uint32_t count, int8_t* values,
                int32_t* columns);
// The source line of a layer at (view x, line): g_ppu_bg_row_source.
int32_t ws_line_y(uint32_t layer, int32_t view_x, int32_t line, int32_t* source_line);
// The map entry of a margin pixel (screen column, line): g_ppu_margin_pixel_entry.
int32_t ws_margin_entry(uint32_t layer, int32_t column, int32_t line, uint16_t* entry);
// Fine horizontal scroll 0..7 of a layer, or -1: g_ppu_fine_scroll.
int32_t ws_layer_scroll_x(uint32_t layer);
// The extension entry where the game's map has none: g_ppu_margin_map_entry.
int32_t ws_ext_entry(uint32_t layer, int32_t column, int32_t line, uint16_t* entry);
// An override of the entry drawn: g_ppu_margin_map_entry_at.
int32_t ws_override_entry(uint32_t layer, int32_t column, int32_t line, uint16_t vram_entry, uint16_t* entry);

// Whether the layer's picture reaches the screen's left or right edge on a
// line (its edge tile is not tile 0); true without VRAM or I/O.
bool ws_edge_tile_set(uint32_t layer, int32_t line, bool right_side);
// The pixel rule of ws_line_x without the scene strip.
int32_t ws_column(uint32_t layer, int32_t view_x, int32_t line, int32_t* column);
// The screen tile of BG2/BG3 whose UI element, after its shift, covers the
// pixel: its source column and (when asked) line.
bool ui_shift_source(uint32_t layer, int32_t view_x, int32_t line, int32_t* column, int32_t* source_line);
// The row form: every pixel i of the span whose values[i] is
// kUiShiftPending and that some element covers gets values[i] = 1 and its
// source column; the others stay pending.
constexpr int8_t kUiShiftPending = 2;
void ui_shift_row(uint32_t layer, int32_t line, int32_t first_view_x, uint32_t count, int8_t* values,
                  int32_t* columns);
// The line of the side panel repeated into the top and bottom margins at
// (view x, line), or -1.
int32_t ws_panel_row(uint32_t layer, int32_t view_x, int32_t line);

// The row check (ZAN_BGX_ROW_CHECK): rows that agreed with the per-pixel
// rule so far.
uint64_t bgx_row_checked_rows();
// Reads the row check's switch again at its next use and zeroes its count.
void bgx_row_reset_for_tests();

}  // namespace zan
