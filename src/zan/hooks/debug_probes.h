// Developer probes of the game hooks: what the frame driver calls of them.
#pragma once
#include <cstdint>

namespace zan {

// Once, at the first frame that has a console.
void terrain_probe_install(const uint8_t* image, uint32_t size);
// Every frame, after the features' per-frame entries.
void debug_probes_frame(uint64_t frame);
// The battle view shows the terrain box: every BG3 cell of columns 23..29,
// rows 0..8 (56 x 72 pixels at screen x 184, y 0) holds a tile.
bool terrain_box_visible();

}  // namespace zan
