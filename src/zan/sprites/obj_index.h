// OBJ y remap for the taller view. An OBJ's y is 8 bits, so y 200 may mean
// the bottom margin or the top one; the index of where the game's tasks
// (units, cursor, actors) expect their sprites, built once a frame from the
// task list with the full y, tells which. `objy_remap` is the graphics
// unit's y-remap slot (installed by obj_hooks_install); the same index
// unwraps OBJ x for the UI sprite shift. Guest thread only.
#pragma once
#include <cstdint>

namespace zan {

// Rebuilds the index from the task list (lazily, at the first lookup after
// obj_cull marked it dirty).
void obj_index_rebuild();
// The expected position of an OBJ at (x 9-bit, y 8-bit): 1 found (full x
// and y written), 0 not found, -1 ambiguous; with `near` a nearby entry
// of the current or previous build may answer.
int obj_index_find(int32_t x, int32_t y, bool near, int32_t* out_x, int32_t* out_y);
// The sprite box lies in the zone around the cursor task.
bool obj_near_cursor(int32_t x, int32_t y, int32_t width, int32_t height);
// 0 none, 1 y from the index, 2 y from the UI shift vote.
int objy_lookup(uint16_t attr0, uint16_t attr1, uint16_t attr2, int32_t* y);
// Unwrapped x from the index.
bool objx_lookup(uint16_t attr0, uint16_t attr1, int32_t* x, bool near_allowed);
// The graphics unit's y-remap slot: non-zero when the OBJ is drawn at the
// y written (negative, or 160 and above; -1024 hides it).
int32_t objy_remap(int32_t obj, uint16_t attr0, uint16_t attr1, uint16_t attr2, int32_t* y);

}  // namespace zan
