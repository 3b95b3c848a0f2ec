// The frame's prop pixels cut into groups, one per upright picture, for the
// shadow casters, with a per-pixel map from pixel to group. A candidate is
// a prop pixel on a side face without a flame card over it. BG1 shapes
// group by shape and foot cell (their hidden pixels too); every other
// candidate floods over its 8 neighbours of equal depth and height (and,
// with per-pixel prop ids, equal id).
//
// `scene_props_keep` keeps the groups across frames while the prop pixels
// and the hidden BG1 pixels do not change; its record, counters and trust
// flag are per thread.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

struct PropGroupPixel {
  int32_t col, row;
};

struct PropGroup {
  int32_t xz, y;  // depth code and height of the first pixel: the picture's foot
  int32_t min_column, min_row, max_column, max_row;  // screen bounds, inclusive
  int32_t shape;    // BG1 shape number, -1 none
  int32_t prop_id;  // the prop's cell reference, -1 none
  std::vector<PropGroupPixel> extra;  // members that are not in the scene layers
};

// The map gets width x height entries, -1 where no group.
void group_scene_props(std::vector<PropGroup>& out, int width, int height, std::vector<int32_t>& map);
// The groups of this frame and their map (width x height entries), built or
// kept. They are the calling thread's record: read them in place, they stay
// as they are until that thread's next call.
struct PropGroupsKept {
  const std::vector<PropGroup>& groups;
  const std::vector<int32_t>& map;
};
PropGroupsKept scene_props_keep(int width, int height);

struct PropsKeepCounters {
  int32_t asked = 0, kept = 0, bad = 0;
  uint64_t generation = 0;  // grows each time groups are built and stored
};
inline thread_local PropsKeepCounters g_scene_props_counters;
// Kept groups may be trusted: the keep is on and its check is off.
inline thread_local bool g_scene_props_trusted = false;

namespace prop_groups_detail {
// Forgets the calling thread's kept record (tests start cold with it).
void forget_keep();
}  // namespace prop_groups_detail

}  // namespace zan
