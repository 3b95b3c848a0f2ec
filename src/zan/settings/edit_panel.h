// The tile editor's touch panel: what the frame driver calls of it.
#pragma once
#include <cstdint>

namespace zan {

// Scripted touches and picture dumps, once a frame.
void edit_panel_frame(uint32_t frame);

}  // namespace zan
