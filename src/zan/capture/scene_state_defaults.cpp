// Weak defaults of what the capture-time scene state asks of features not
// in this build yet: the answer for "nothing there". A feature that lands
// deletes its default here (a weak definition in a static library can hide
// the real one).
#include "zan/lift/window_rooms.h"
#include "zan/settings/tile_edit.h"

namespace zan {

__attribute__((weak)) bool tile_edit_indoor(int) { return false; }
__attribute__((weak)) bool window_rooms_lit() { return false; }
__attribute__((weak)) bool tile_edit_water_tags(int, uint8_t out[9216]) {
  for (int i = 0; i < 9216; ++i) out[i] = 0;
  return false;
}

}  // namespace zan
