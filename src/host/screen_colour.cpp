// The window's colour correction: the profile of the screen option (or of
// QUILLON_SCREEN), its table, and the buffer a mapped frame is written to.
// The "raw" profile is the identity: frames pass unmapped and no buffer is
// kept.
#include "host/screen_colour.h"

#include "host/color_lut.h"
#include "host/host_window.h"

struct ScreenColour {
  ColorLut lut;
};

namespace {

size_t frame_bytes(const HostWindow& w) { return static_cast<size_t>(w.frame_width) * w.frame_height * 3; }

}  // namespace

void screen_colour_open(HostWindow& window, const char* screen) {
  screen_colour_release(window);
  ScreenColour* colour = new ScreenColour;
  build_color_lut(colour->lut, ColorLutRequest{screen_color_profile(screen ? screen : ""), -1.0, 0});
  window.colour = colour;
  if (!colour->lut.identity) window.colour_out.assign(frame_bytes(window), 0);
}

const uint8_t* screen_colour_map(HostWindow& window, const uint8_t* frame) {
  const ScreenColour* colour = window.colour;
  if (!colour || colour->lut.identity || window.colour_out.size() != frame_bytes(window)) return frame;
  apply_color_lut(colour->lut, frame, window.colour_out.data(), window.frame_width, window.frame_height);
  return window.colour_out.data();
}

void screen_colour_resize(HostWindow& window) {
  if (window.colour && !window.colour->lut.identity) window.colour_out.assign(frame_bytes(window), 0);
}

void screen_colour_release(HostWindow& window) {
  delete window.colour;
  window.colour = nullptr;
  window.colour_out.clear();
}
