// The map-cell source that serves battle-map cells beyond the game's
// 240-pixel screen: what the frame driver calls of it.
#pragma once
#include <cstdint>

namespace zan {

// Every frame: in the battle view with the console's EWRAM and VRAM and the
// frame's I/O block, otherwise with null pointers and false.
void map_source_frame(const uint8_t* ewram, const uint8_t* vram, const uint8_t* io, bool battle);
// Armed: the margins show real map content.
bool map_source_active();
// The current map's served layers when armed, else 0.
uint32_t map_source_ext_layers();

}  // namespace zan
