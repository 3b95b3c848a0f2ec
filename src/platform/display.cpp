/*
 * Asks SDL about the desktop without keeping its video part running. SDL counts subsystem starts,
 * so each function pairs its own start with one quit and a window that is already open keeps its
 * video.
 */
#include "platform/display.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/message_box.h"

namespace platform {

bool desktop_display_size(uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  // Without a display SDL's video would only fail, slowly.
  if (!have_display()) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_DisplayMode mode{};
  // A mode without a positive size counts as failure, so the caller never gets half a size.
  const bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0;
  if (ok) {
    *width = static_cast<uint32_t>(mode.w);
    *height = static_cast<uint32_t>(mode.h);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}

namespace {

bool is_invisible_driver(const char* driver) {
  for (const char* name : {"offscreen", "dummy", "evdev"})
    if (driver && std::strcmp(driver, name) == 0) return true;
  return false;
}

}  // namespace

bool video_reaches_a_screen(std::string* why) {
  const bool was_up = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!was_up && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = std::string("SDL's video could not start: ") + SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  // An invisible driver is accepted when the hint names one, since it was then asked for. When
  // this is false the driver name is not null, so the text below can use it.
  const bool reaches = !is_invisible_driver(driver) || (asked && *asked);
  if (!reaches && why) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    *why = std::string("only SDL's \"") + driver + "\" video driver started, which shows nothing (DISPLAY is " +
           (x11 && *x11 ? std::string("\"") + x11 + "\"" : std::string("not set")) + ", WAYLAND_DISPLAY " +
           (wayland && *wayland ? std::string("\"") + wayland + "\"" : std::string("not set")) + ")";
  }
  // Comes last because the driver's name is still needed for the text above.
  if (!was_up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return reaches;
}

}  // namespace platform
