// Colour correction enters here. The colour profiles and their tables are not
// in this build yet: every screen name reads as "raw", which is the identity,
// so frames pass unmapped and no output buffer is kept.
#include "host/screen_colour.h"

#include "host/host_window.h"

void screen_colour_open(HostWindow& window, const char*) { window.colour_out.clear(); }

const uint8_t* screen_colour_map(HostWindow& window, const uint8_t* frame) {
  (void)window;
  return frame;
}

void screen_colour_resize(HostWindow& window) {
  if (!window.colour_out.empty())
    window.colour_out.assign(static_cast<size_t>(window.frame_width) * window.frame_height * 3, 0);
}

void screen_colour_release(HostWindow& window) {
  window.colour = nullptr;
  window.colour_out.clear();
}
