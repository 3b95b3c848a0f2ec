/*
 * Asks SDL for a simple modal box when the environment names a display; otherwise, or when SDL
 * fails, the same text goes to standard error.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

bool have_display() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x11 && *x11) || (wayland && *wayland);
}

bool show_message_box(const std::string& caption, const std::string& text, MessageBoxIcon icon) {
  if (have_display()) {
    const Uint32 flags = icon == MessageBoxIcon::warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_ERROR;
    // Allowed before SDL_Init; needs no window of ours.
    if (SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) == 0) return true;
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  return false;
}

}  // namespace platform
