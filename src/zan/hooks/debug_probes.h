// Developer probes of the game hooks: what the frame driver calls of them.
#pragma once
#include <cstdint>

namespace zan {

// Once, at the first frame that has a console.
void terrain_probe_install(const uint8_t* image, uint32_t size);
// Every frame, after the features' per-frame entries.
void debug_probes_frame(uint64_t frame);

}  // namespace zan
