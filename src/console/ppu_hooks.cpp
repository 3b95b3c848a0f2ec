// The graphics unit's hook block with its start values.
#include "console/ppu_hooks.h"

// Gives each slot of the hook block its storage and the value it holds before any run has started,
// and resets part of the block for a new run. The slots are plain globals, so an assignment counts
// for the next code that reads the slot.
int32_t g_ppu_obj_clip = 0;
PpuObjXShiftFn g_ppu_obj_x_shift = nullptr;
PpuObjXUnwrapFn g_ppu_obj_x_unwrap = nullptr;
PpuObjYRemapFn g_ppu_obj_y_remap = nullptr;
int32_t g_ppu_obj_y_slack = 0;
PpuObjRepeatFn g_ppu_obj_repeat = nullptr;

int32_t g_ppu_blank_right = 0;
int32_t g_ppu_blank_left = 0;
int32_t g_ppu_pillarbox = 0;

const uint8_t* g_ppu_line_trim = nullptr;
int32_t g_ppu_overscan[4] = {0, 0, 0, 0};
int32_t g_ppu_capture_aux = 0;
int32_t g_ppu_capture_sprites = 0;
int32_t g_ppu_scene_layers = 0;
int32_t g_debug_layer_hide_mask = 0;
int32_t g_ppu_capture_lines = 0;
int32_t g_ppu_capture_tags = 0;

PpuCircleWindowFn g_ppu_circle_window = nullptr;
int32_t g_ppu_circle_window_on = 0;
int32_t g_ppu_margins_live = 0;
PpuAffineFilterFn g_ppu_affine_filter = nullptr;
int32_t g_ppu_affine_filter_on = 0;

int32_t g_ppu_highlight_layers = 0;
PpuHighlightWorldFn g_ppu_highlight_world = nullptr;
PpuHighlightRingFn g_ppu_highlight_ring = nullptr;
int32_t g_ppu_highlight_alpha = 8;
int32_t g_ppu_highlight_palette = 1;

int32_t g_ppu_bg_row_layers = 15;
int32_t g_ppu_margin_flags = 0;
PpuBgRowSourceFn g_ppu_bg_row_source = nullptr;
PpuBgRowExtendFn g_ppu_bg_row_extend = nullptr;
PpuLineScrollFn g_ppu_line_scroll = nullptr;
PpuMarginMapEntryFn g_ppu_margin_map_entry = nullptr;
int32_t g_ppu_margin_layers = 0;
PpuMarginMapEntryAtFn g_ppu_margin_map_entry_at = nullptr;
PpuFineScrollFn g_ppu_fine_scroll = nullptr;
PpuMarginPixelEntryFn g_ppu_margin_pixel_entry = nullptr;

// Works by plain assignment, so a second call in a row changes nothing more. Callbacks and masks
// for the new run have to be installed after this call, because a value written earlier to one of
// these slots is lost.
void ppu_hooks_run_start() {
  g_ppu_margin_pixel_entry = nullptr;
  g_ppu_margin_map_entry = nullptr;
  g_ppu_margin_map_entry_at = nullptr;
  g_ppu_obj_x_unwrap = nullptr;
  g_ppu_obj_x_shift = nullptr;
  g_ppu_obj_y_remap = nullptr;
  g_ppu_line_scroll = nullptr;
  g_ppu_bg_row_source = nullptr;
  g_ppu_affine_filter = nullptr;
  // Repeats the start value of the definition: 15 has the four low bits set. Change both places
  // together, or a first run and a later one start differently.
  g_ppu_bg_row_layers = 15;
  g_ppu_margin_layers = 0;
  g_ppu_margin_flags = 0;
  g_ppu_affine_filter_on = 0;
  g_ppu_margins_live = 0;
  g_ppu_pillarbox = 0;
  g_ppu_blank_left = 0;
  g_ppu_blank_right = 0;
}
