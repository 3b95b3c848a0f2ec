/*
 * Lays out the atlas of lifted blocks as a grid of 32 x 32 slots and answers whether props, walls
 * and falls are on. size_block_atlas has to succeed before alloc_block, which takes its width and
 * column count from the globals set there. The lift tests go through a table of function pointers,
 * while falls_on is asked directly.
 */
#include "zan/lift/block_atlas.h"

#include <algorithm>
#include <cstring>

#include "runtime/env.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/enhancements.h"

namespace zan {

// Rows are 32 / columns rounded up: a width of 240 gives 7 columns and (7 + 31) / 7 = 5 rows, so
// the atlas is 160 pixels high.
bool size_block_atlas(int width) {
  if (width < kBlockSlot) return false;
  const int columns = width / kBlockSlot;
  const int rows = (columns + 31) / columns;
  g_block_atlas_width = width;
  g_block_atlas_columns = columns;
  g_block_atlas_height = rows * kBlockSlot;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(g_block_atlas_height);
  g_block_atlas.assign(pixels * 3, 0);
  g_block_atlas_used.assign(pixels, 0);
  g_block_atlas_blur.assign(pixels, 0);
  g_block_atlas_pending = false;
  return true;
}

// The slot comes from the size of g_scene_blocks, which isn't changed here: the caller must add
// its block before the next call, or the same slot is handed out again. With 7 columns slot 37 is
// in row 5, so the atlas grows to 192 rows and the corner is (64, 160).
int alloc_block(int* x, int* y, uint8_t fill, bool clear_blur) {
  const int columns = std::max(g_block_atlas_columns, 1);
  const int s = static_cast<int>(g_scene_blocks.size());
  const int row = s / columns;
  const int needed = (row + 1) * kBlockSlot;
  const size_t width = static_cast<size_t>(std::max(g_block_atlas_width, 0));
  if (g_block_atlas_height < needed) {
    // resize keeps the rows there are and zero-fills the new ones.
    g_block_atlas_height = needed;
    const size_t pixels = width * static_cast<size_t>(needed);
    g_block_atlas.resize(pixels * 3, 0);
    g_block_atlas_used.resize(pixels, 0);
    g_block_atlas_blur.resize(pixels, 0);
  }
  const int ax = kBlockSlot * (s % columns), ay = kBlockSlot * row;
  for (int v = 0; v < kBlockSlot; ++v) {
    const size_t at = width * static_cast<size_t>(ay + v) + static_cast<size_t>(ax);
    // Stops before writing past the planes; the slot and its corner are still returned.
    if (at + kBlockSlot > g_block_atlas_used.size()) break;
    std::memset(&g_block_atlas_used[at], fill, kBlockSlot);
    if (clear_blur) std::memset(&g_block_atlas_blur[at], 0, kBlockSlot);
  }
  *x = ax;
  *y = ay;
  return s;
}

namespace {

// The variable can force props on, but a false result is no veto: the feature flag then decides.
bool switch_props_on() {
  static EnvOnce<bool> forced;
  if (forced.get([] { return env_switch("ZAN_PERSP_LIFT_PROPS", EnvSwitch::OnUnlessLeadingZero); })) return true;
  return feature_flag(FeatureFlag::lift_props);
}

bool switch_walls_on() {
  static EnvOnce<bool> forced, fire_map;
  const bool on = forced.get([] { return env_switch("ZAN_PERSP_LIFT_WALLS", EnvSwitch::OnUnlessLeadingZero); }) ||
                  feature_flag(FeatureFlag::lift_walls);
  if (!on) return false;
  // The fire map's walls burn; they stay flat unless asked for.
  if (fire_map.get([] { return env_switch("ZAN_FIRE_MAP_LIFT", EnvSwitch::OnWhenSet); })) return true;
  return scene_map_id() != 99;
}

}  // namespace

// Returns the table itself, so replacing an entry changes what lift_props_on and lift_walls_on
// answer from then on.
LiftSwitchCalls& lift_switch_calls() {
  static LiftSwitchCalls calls{.props_on = switch_props_on, .walls_on = switch_walls_on};
  return calls;
}

bool lift_props_on() { return lift_switch_calls().props_on(); }
bool lift_walls_on() { return lift_switch_calls().walls_on(); }

// Here the variable is a veto, checked before the map and the feature flag.
bool falls_on() {
  static EnvOnce<bool> off;
  if (off.get([] { return env_switch("ZAN_NO_FALLS", EnvSwitch::OnWhenSet); })) return false;
  if (scene_map_id() != 73) return false;
  return feature_flag(FeatureFlag::special_effects);
}

}  // namespace zan
