// The desktop display.
#pragma once
#include <cstdint>

namespace platform {

// The size of the first display's desktop in pixels. False (and 0 x 0) when
// no display can be reached.
bool desktop_display_size(uint32_t* width, uint32_t* height);

}  // namespace platform
