// A map's own sun, set and cleared by the scene's sun requests. Its own
// source so that a test can stand in for it without the tables.
#include <cstdio>
#include <mutex>

#include "zan/settings/tile_edit.h"
#include "zan/settings/tile_edit_state.h"

namespace zan {

void tile_edit_set_sun(int map, const TileEditSun* sun) {
  {
    std::lock_guard<std::mutex> lock(tile_edit_lock());
    tile_edit_load();
    tile_edit_stores().suns[map] = *sun;
  }
  std::fprintf(stderr, "tile edit: map %d sun %.1f degrees toward %.3f,%.3f: kMapSuns {%d, %.1ff, %.3ff, %.3ff}\n",
               map, double(sun->elevation), double(sun->x), double(sun->z), map, double(sun->elevation),
               double(sun->x), double(sun->z));
}

bool tile_edit_clear_sun(int map) {
  {
    std::lock_guard<std::mutex> lock(tile_edit_lock());
    tile_edit_load();
    if (tile_edit_stores().suns.erase(map) == 0) return false;
  }
  std::fprintf(stderr, "tile edit: map %d sun cleared\n", map);
  return true;
}

}  // namespace zan
