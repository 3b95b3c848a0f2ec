// Modal message boxes with an OK button, for the few start-up questions that
// must reach a player who launched the program from a desktop.
#pragma once
#include <string>

namespace platform {

// True when an X11 or Wayland display is named in the environment, so that a
// desktop window (a box, a file chooser) can reach the player.
bool have_display();

enum class MessageBoxIcon { warning, error };

// Shows the box and waits for OK. Without a display (or when the box cannot
// be shown) writes "caption: text" to standard error instead and returns
// false; true when a box was shown.
bool show_message_box(const std::string& caption, const std::string& text, MessageBoxIcon icon);

}  // namespace platform
