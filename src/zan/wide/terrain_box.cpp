// The battle view's terrain box at the top right of the screen: the layout
// analysis moves the windows beside it as one group while it shows.
#include "console/io_registers.h"
#include "zan/hooks/ws_state.h"
#include "zan/wide/ui_layout.h"

namespace zan {

bool terrain_box_visible() {
  if (!g_ws_battle || !g_ws_io || !g_ws_vram) return false;
  const uint16_t bg3cnt = static_cast<uint16_t>(g_ws_io[gba::kBg3cnt] | (g_ws_io[gba::kBg3cnt + 1] << 8));
  for (int r = 0; r <= 8; ++r)
    for (int c = 23; c <= 29; ++c)
      if ((ws_map_entry(bg3cnt, c, r) & 0x3FF) == 0) return false;
  return true;
}

}  // namespace zan
