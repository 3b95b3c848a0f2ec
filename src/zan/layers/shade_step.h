// The roofs-and-shade step's helpers and the soft shadow queries over the
// map it publishes. The step itself is `SceneBuild::roofs_and_shade`
// (zan/scene/scene_build.h): it reads the tile editor's roofs and boxes, the
// cell ground levels and the sun, and writes the roof set, the cell-level
// grid, the shade key, the shadow-map globals (zan/scene.h) and the scene's
// read-only copies of them.
#pragma once
#include <cstdint>

#include "zan/layers/shadow_map.h"
#include "zan/scene/scene_build.h"

namespace zan {

// The builder's input for this scene, its map geometry and sun. The cover
// mask lives in the calling thread's storage until its next call.
ShadowMapIn make_shadow_input(const zan_focus_detail::SceneBuild& scene, int32_t origin_x, int32_t origin_z,
                              int32_t cols, int32_t rows, float dir_x, float dir_z, float slope);

// The one-point shaded test the soft queries are made of: the shadow height
// above y + 0.5, or inside an awning's band.
bool shadow_point_shaded(const zan_focus_detail::SceneBuild& scene, float x, float z, float y);
// One soft-shadow sample: dropped (nothing counted) unless `any_cell` or the
// cell level at (x, z) equals `expected`; else counted, and a hit when the
// point at height y is shaded.
void occluder_test(bool any_cell, const zan_focus_detail::SceneBuild& scene, int32_t expected, int* count, int* hits,
                   float y, float x, float z);
// The shaded share (0..1) around (x, z) at height y: an area (line 0) or a
// line along Z scaled by `line`, sized by the obstacle's distance.
float shadow_coverage_at(const zan_focus_detail::SceneBuild& scene, float x, float z, float y, float line);

// ZAN_PERSP_CELL_LOG: on when set, not empty and not beginning with '0'.
bool cell_log_switch();
// The cell log's question to the game, once a frame: the cursor's cell.
// Filled with the real one; tests answer it with ScopedCalls
// (runtime/scoped_calls.h).
struct CellLogCalls {
  bool (*cursor_tile)(int* x, int* z);
};
CellLogCalls& cell_log_calls();

}  // namespace zan
