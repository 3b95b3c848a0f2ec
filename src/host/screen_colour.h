// The screen option's colour correction for the window: the profile chosen at
// set-up, its table and the buffer a mapped frame is written to.
#pragma once
#include <cstdint>

struct HostWindow;

// Chooses the profile from the screen name (QUILLON_SCREEN overrides it; a
// name no profile has keeps "raw") and builds its table; the "raw" profile
// keeps frames as they are.
void screen_colour_open(HostWindow& window, const char* screen);
// The frame as the screen shows it: the window's mapped copy, or the frame
// itself when the profile is "raw" or the buffer does not fit the frame.
const uint8_t* screen_colour_map(HostWindow& window, const uint8_t* frame);
// Sizes the output buffer to the window's frame (after a frame resize).
void screen_colour_resize(HostWindow& window);
void screen_colour_release(HostWindow& window);
