// Puts the graphics unit's hook block and line-driver globals back to their
// start values, so that a test which installs callbacks or switches leaves
// nothing behind for the next one.
#pragma once
#include "console/ppu.h"
#include "console/ppu_hooks.h"

namespace ppu_test {

inline void reset_ppu_hooks() {
  ppu_hooks_run_start();
  g_ppu_obj_clip = 0;
  g_ppu_obj_y_slack = 0;
  g_ppu_obj_repeat = nullptr;
  g_ppu_line_trim = nullptr;
  for (auto& o : g_ppu_overscan) o = 0;
  g_ppu_capture_aux = 0;
  g_ppu_capture_sprites = 0;
  g_ppu_scene_layers = 0;
  g_debug_layer_hide_mask = 0;
  g_ppu_capture_lines = 0;
  g_ppu_capture_tags = 0;
  g_ppu_circle_window = nullptr;
  g_ppu_circle_window_on = 0;
  g_ppu_highlight_layers = 0;
  g_ppu_highlight_world = nullptr;
  g_ppu_highlight_ring = nullptr;
  g_ppu_highlight_alpha = 8;
  g_ppu_highlight_palette = 1;
  g_ppu_bg_row_extend = nullptr;
  g_ppu_fine_scroll = nullptr;

  g_ppu_cap_tag_map = nullptr;
  g_ppu_cap_layer_rgb = nullptr;
  g_ppu_cap_line_table = nullptr;
  g_ppu_cap_sprite_rgb = nullptr;
  g_ppu_cap_sprite_tags = nullptr;
  g_ppu_cap_obj_x = nullptr;
  g_ppu_cap_obj_y = nullptr;
  g_ppu_cap_obj_frame = nullptr;
  g_ppu_view_box_on = 0;
  g_ppu_view_box = {0, 0, 0, 0};
  g_ppu_view_top = 0;
  g_ppu_view_bottom = 0;
  for (auto& f : g_ppu_obj_repeat_flags) f = 0;
  g_ppu_obj_repeat_any = 0;
}

// Resets the block when a test ends, however it ends.
struct HookReset {
  HookReset() { reset_ppu_hooks(); }
  ~HookReset() { reset_ppu_hooks(); }
};

}  // namespace ppu_test
