// The widescreen frame state: plain globals the frame driver (and the UI
// layout analysis) write once a frame before the graphics unit draws, and
// the widescreen callbacks read pixel by pixel. Guest thread only.
#pragma once
#include <cstdint>

namespace zan {

// This frame's I/O register block (DISPCNT at 0, BGxCNT at 8 + 2n, BGxHOFS
// at 0x10 + 4n, BGxVOFS at 0x12 + 4n) and the console's 96 KiB of VRAM.
extern const uint8_t* g_ws_io;
extern const uint8_t* g_ws_vram;

// The frame's margins, the screen's left edge (the left margin again) and
// its right edge in view coordinates (g_ws_left + 240).
extern int g_ws_left;
extern int g_ws_right;
extern int g_ws_top;
extern int g_ws_bottom;
extern int g_ws_screen_x0;
extern int g_ws_screen_x1;
// Bumped once a frame by the frame driver.
extern uint32_t g_ws_frame_serial;

// Classification of the last full frame.
extern bool g_ws_battle;
extern bool g_ws_world_bg2;  // BG2 is scenery: the UI layer is BG3 alone
extern bool g_ws_sea_bg2;    // BG2 shows the sea backdrop
extern bool g_ws_magic_circle;

// Layers the margins serve as map (bit n = BGn) and the layout switches.
extern uint32_t g_ws_layers;
extern bool g_ws_bar;
extern bool g_ws_hud_anchor;
extern bool g_ws_panel_pin;
extern bool g_ws_hide_unit_panel;
extern bool g_ws_side_panel;
extern bool g_ws_panel_extend;

// Window marks: the confirm arrow is hidden, the game's top and bottom
// message windows are up, and which cells of the top window's 80 x 32
// pixels (rows 0..3, columns 0..9) are its frame.
extern bool g_ws_arrow_hide;
extern bool g_ws_top_window;
extern bool g_ws_bottom_window;
extern bool g_ws_top_window_cells[4][10];

// UI layout analysis: per screen tile of BG2 ([0]) and BG3 ([1]), rows 0..19
// and columns 0..29.
extern bool g_ws_ui_shift_valid;
extern uint8_t g_ws_ui_occupied[2][20][30];
extern int8_t g_ws_ui_hshift[2][20][30];
extern int8_t g_ws_ui_vshift[2][20][30];
// BG2 / BG3 is one tile over the whole screen, with its average colour;
// the uniform layer of the previous analysis (-1 none, 2, 3) and its colour.
extern uint8_t g_ws_uniform[2];
extern uint8_t g_ws_uniform_rgb[2][3];
extern int g_ws_uniform_prev;
extern uint8_t g_ws_uniform_prev_rgb[3];
// The unit box (80 x 56 pixels) and where the pinned copy is drawn.
extern bool g_ws_panel_found;
extern int g_ws_unit_box_x;
extern int g_ws_unit_box_y;
extern int g_ws_pin_x;
extern int g_ws_pin_y;
// A bottom status bar, full-width rows and a tall side panel.
extern bool g_ws_bar_found;
extern int g_ws_bar_top;
extern int g_ws_bar_shift;
extern bool g_ws_rows_any;
extern uint8_t g_ws_row_flag[20];
extern int32_t g_ws_row_vshift[20];
extern int g_ws_panel_layer;
extern int g_ws_panel_x0;
extern int g_ws_panel_x1;
extern int g_ws_panel_y0;
extern int g_ws_panel_period;
extern int g_ws_panel_shift;

// The map entry of a text background in g_ws_vram for a BGxCNT value and a
// tile column and row, wrapped into the map as the console does; 0 without
// VRAM or where the entry would lie past its end.
uint16_t ws_map_entry(uint16_t bgcnt, int column, int row);

}  // namespace zan
