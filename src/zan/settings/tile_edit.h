// The per-map scene tables' debug editor: what the frame driver calls of it.
#pragma once
#include <cstdint>

namespace zan {

// An empty start-up step.
void tile_edit_install();
// The editor's scripted input, once a frame.
void tile_edit_frame(uint32_t frame);

}  // namespace zan
