// The two pixel tests of the prop passes: whether a pixel may show a prop,
// and whether a floor in front of the prop closes it.
#include <cstdlib>

#include "runtime/env.h"
#include "zan/layers/cutouts.h"
#include "zan/release.h"

namespace zan {

using zan_focus_detail::SceneBuild;

namespace {
int prop_below() {
  static EnvOnce<int> once;
  return once.get([] { return env_int("ZAN_PROP_BELOW", 2); });
}
// Rounds toward minus infinity: -1 / 64 gives -1, where plain division gives 0 and would let a
// point just off the map pass as cell 0.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

bool pixel_takes_prop(SceneBuild& b, uint32_t i) {
  if (i < g_layer_awning.size() && g_layer_awning[i] != 0) return false;
  if (i < g_layer_flame.size() && g_layer_flame[i] != 0) return false;
  const int lo = b.codes[i] & 15;
  if (lo == 1) return true;
  // A missing or short covered layer counts as uncovered, so the pixel still takes a prop.
  if (lo == 0) return i >= g_layer_covered.size() || g_layer_covered[i] == 0;
  return false;
}

bool prop_pixel_hidden(SceneBuild& b, uint32_t i, int32_t a, int32_t h) {
  const int w = b.width;
  const int x = static_cast<int>(i % static_cast<uint32_t>(w)), y = static_cast<int>(i / static_cast<uint32_t>(w));
  const int foot = a / 4 - h / 2 + b.screen_y + b.origin_y;
  // With the default 2 and a foot on row 80, row 82 goes on to the floor tests and row 83 is
  // hidden outright.
  if (foot + prop_below() < y) return true;
  if (i >= g_layer_covered.size() || g_layer_covered[i] == 0) return false;
  if (i >= g_layer_surface.size() || g_layer_surface[i] != 1) return false;
  if (i >= g_layer_xz.size()) return false;
  // Undoes the projection: d is x - z and the layer holds x + z, so their sum is 2x and 64 makes
  // 32-unit cells. Sum 100 with d 28 gives cell (2, 1).
  const int d = 2 * (x - b.screen_x - b.origin_x);
  const int z = g_layer_xz[i];
  const int cx = floor_div(z + d, 64), cz = floor_div(z - d, 64);
  if (cx < 0 || cx > 31 || cz < 0 || cz > 31) return false;
  // A floor more than one cell diagonal behind the prop's depth cannot close it.
  if (cx + cz < a / 32 - 1) return false;
  if (b.ewram == nullptr) return false;
  const uint8_t* cell = b.ewram + rel::kMapCellTableOffset + static_cast<uint32_t>(cz * 32 + cx) * 4;
  if ((cell[2] & 0x80) == 0) {
    if (g_persp_onmap_only) return true;
    if (cell[1] == 0) return true;
  }
  if (b.bg1_props) return true;
  const int t = cell[0];
  int8_t& slot = b.prop_kinds[t];
  // -128 marks a kind not looked up yet; the answer is kept per cell byte for later pixels.
  if (slot == -128) slot = static_cast<int8_t>(b.record_prop_kind(t));
  if (slot > 0) return false;
  if (slot < 0) return true;
  if (t == 7 || t == 8 || t == 10 || (t == 9 && scene_build_detail::spire_props_on()))
    return !(b.byte_props || b.record_marked(t));
  return true;
}

}  // namespace zan
