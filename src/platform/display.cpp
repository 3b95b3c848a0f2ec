#include "platform/display.h"

#include <SDL.h>

#include "platform/message_box.h"

namespace platform {

bool desktop_display_size(uint32_t* width, uint32_t* height) {
  *width = 0;
  *height = 0;
  // Without a display SDL's video would only fail, slowly.
  if (!have_display()) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_DisplayMode mode{};
  const bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0;
  if (ok) {
    *width = static_cast<uint32_t>(mode.w);
    *height = static_cast<uint32_t>(mode.h);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return ok;
}

}  // namespace platform
