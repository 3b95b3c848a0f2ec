// Scene capture: the per-frame copy of the machine the scene passes read.
#pragma once
#include <cstdint>

namespace zan {

// The present-capture callback (g_present_capture_hook): fills the frame
// capture from the current console.
void capture_frame();
// The pending view scroll the next capture takes; bumps the frame serial.
void set_view_scroll(uint16_t bg0hofs, uint16_t bg0vofs);

}  // namespace zan
