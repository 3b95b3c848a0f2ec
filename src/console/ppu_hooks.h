// The graphics unit's hook block: the process-wide switches and callbacks
// through which the game layer widens the view, asks for scene captures and
// overlays highlights. A null callback or a zero switch turns its feature
// off, so with the block at its start values the renderers draw what the
// console draws. All slots are read and written on the guest thread only.
//
// Callbacks answer 0 to let the graphics unit do what the console would do
// and non-zero once they filled their output argument (details per slot).
#pragma once
#include <cstdint>

using PpuObjXShiftFn = int32_t (*)(int32_t obj, uint16_t attr0, uint16_t attr1, uint16_t attr2,
                                   int32_t* x);
using PpuObjXUnwrapFn = int32_t (*)(int32_t x9, int32_t* x);
using PpuObjYRemapFn = int32_t (*)(int32_t obj, uint16_t attr0, uint16_t attr1, uint16_t attr2,
                                   int32_t* y);
using PpuObjRepeatFn = int32_t (*)(int32_t obj, uint16_t attr0, uint16_t attr1, uint16_t attr2);
using PpuCircleWindowFn = int32_t (*)(int32_t window, int32_t line, int32_t* x0, int32_t* x1);
using PpuLineScrollFn = int32_t (*)(uint32_t layer, int32_t view_column, int32_t line,
                                    int32_t* guest_column);
using PpuBgRowExtendFn = int32_t (*)(uint32_t layer, int32_t line, int32_t first_view_column,
                                     uint32_t count, int8_t* status, int32_t* guest_column);
using PpuBgRowSourceFn = int32_t (*)(uint32_t layer, int32_t view_column, int32_t line,
                                     int32_t* source_line);
using PpuMarginPixelEntryFn = int32_t (*)(uint32_t layer, int32_t guest_column, int32_t line,
                                          uint16_t* entry);
using PpuFineScrollFn = int32_t (*)(uint32_t layer);
using PpuMarginMapEntryAtFn = int32_t (*)(uint32_t layer, int32_t guest_column, int32_t line,
                                          uint16_t vram_entry, uint16_t* entry);
using PpuMarginMapEntryFn = int32_t (*)(uint32_t layer, int32_t guest_column, int32_t line,
                                        uint16_t* entry);
using PpuHighlightWorldFn = int32_t (*)(uint32_t layer, int32_t guest_column, int32_t source_line,
                                        uint16_t map_entry, uint16_t* entry);
using PpuHighlightRingFn = int32_t (*)(uint32_t layer, uint32_t tile_column, uint32_t tile_row,
                                       uint16_t map_entry, uint16_t* entry);
using PpuAffineFilterFn = int32_t (*)(uint32_t layer, int32_t line, uint8_t bgcnt_high,
                                      uint8_t pb_high);

// OBJ placement in the widened view.
extern int32_t g_ppu_obj_clip;
extern PpuObjXShiftFn g_ppu_obj_x_shift;
extern PpuObjXUnwrapFn g_ppu_obj_x_unwrap;
extern PpuObjYRemapFn g_ppu_obj_y_remap;
extern int32_t g_ppu_obj_y_slack;
extern PpuObjRepeatFn g_ppu_obj_repeat;

// Margin blanking.
extern int32_t g_ppu_blank_right;
extern int32_t g_ppu_blank_left;
extern int32_t g_ppu_pillarbox;

// Scene capture.
extern const uint8_t* g_ppu_line_trim;
extern int32_t g_ppu_overscan[4];  // left, right, top, bottom
extern int32_t g_ppu_capture_aux;
extern int32_t g_ppu_capture_sprites;
extern int32_t g_ppu_scene_layers;
extern int32_t g_debug_layer_hide_mask;
extern int32_t g_ppu_capture_lines;
extern int32_t g_ppu_capture_tags;

// Windows and affine filtering.
extern PpuCircleWindowFn g_ppu_circle_window;
extern int32_t g_ppu_circle_window_on;
extern int32_t g_ppu_margins_live;
extern PpuAffineFilterFn g_ppu_affine_filter;
extern int32_t g_ppu_affine_filter_on;

// Highlight blend.
extern int32_t g_ppu_highlight_layers;
extern PpuHighlightWorldFn g_ppu_highlight_world;
extern PpuHighlightRingFn g_ppu_highlight_ring;
extern int32_t g_ppu_highlight_alpha;    // starts at 8
extern int32_t g_ppu_highlight_palette;  // starts at 1

// Text-BG pixel sources in the margins.
extern int32_t g_ppu_bg_row_layers;  // starts at 15
extern int32_t g_ppu_margin_flags;
extern PpuBgRowSourceFn g_ppu_bg_row_source;
extern PpuBgRowExtendFn g_ppu_bg_row_extend;
extern PpuLineScrollFn g_ppu_line_scroll;
extern PpuMarginMapEntryFn g_ppu_margin_map_entry;
extern int32_t g_ppu_margin_layers;
extern PpuMarginMapEntryAtFn g_ppu_margin_map_entry_at;
extern PpuFineScrollFn g_ppu_fine_scroll;
extern PpuMarginPixelEntryFn g_ppu_margin_pixel_entry;

// What a new run writes into the block before the game layer fills it: the
// margin and OBJ callbacks, the line-scroll, row-source and affine-filter
// callbacks become null, `g_ppu_bg_row_layers` 15, and the margin masks,
// the affine-filter switch, the live-margin flag and the three blanking
// flags 0. Every other slot keeps its value from the previous run.
void ppu_hooks_run_start();
