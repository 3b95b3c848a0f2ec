// Internal: the sprite hooks' cull state, shared by the sources of the OBJ
// cull, the UI sprite shift, the weather list, the task index and the y
// remap. One per process, guest thread only.
#pragma once
#include <cstdint>

namespace zan {

struct ObjCullState {
  bool installed = false;  // the switches were read
  bool disabled = false;   // ZAN_NO_OBJ_CULL_WIDEN
  bool no_weather_repeat = false;
  int slack = 0;           // ZAN_OBJ_CULL_SLACK
  bool active = false;     // the bounds are widened this frame
  uint32_t left = 0, right = 0;
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  bool logged_any = false;
  int logged[4] = {};
  // Set by every obj_cull: the task index and the weather list are rebuilt
  // at their next use.
  bool index_dirty = true;
  bool weather_dirty = true;
  long stats_frame = 0;
};
extern ObjCullState g_obj_cull;

// Statistics of the task index for the "[objy]" line, and their reset.
struct ObjIndexStats {
  long rebuilds = 0;
  long declined = 0;
  int entries = 0;
  int worst_bucket = 0;
  bool have = false;
};
ObjIndexStats obj_index_stats();
void obj_index_stats_reset();

// Forget every cache, record and switch of the sprite hooks' sources.
void ui_sprites_reset_for_tests();
void weather_reset_for_tests();
void obj_index_reset_for_tests();
void objy_remap_reset_for_tests();

}  // namespace zan
