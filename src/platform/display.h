// The desktop display.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The size of the first display's desktop in pixels. False (and 0 x 0) when
// no display can be reached.
bool desktop_display_size(uint32_t* width, uint32_t* height);

// Whether SDL's video reaches a screen. Without one SDL falls back to its
// off-screen or dummy driver, whose windows nobody sees: false then, with
// the reason, unless SDL_VIDEODRIVER asked for that driver. SDL's video part
// is initialised for the question when it is not yet, and left as found.
bool video_reaches_a_screen(std::string* why);

}  // namespace platform
