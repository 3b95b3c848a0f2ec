// Notices for the player: the achievement client's messages queued from
// any thread and shown one at a time from the emulation thread as popup
// cards in the game's window art, or as text without a popup sink.
#pragma once
#include <cstdint>
#include <string>

#include "desktop/cheevos_client_layer.h"

namespace zan {

// Appends a notice (first frame 0); any thread.
void queue_notice(const std::string& title, const std::string& text, const std::string& second_line,
                  const std::string& badge);

// "Welcome, <name>!" with the user's avatar and the given text, once the
// client has a user; nothing otherwise. Names over 16 bytes keep 15 and
// get "...".
void queue_welcome_notice(achievement_client::Client* client, const std::string& text);

// Shows the front notice, at most one per call; the emulation thread once a
// frame. A notice whose badge has not arrived waits up to 180 frames for
// it; one whose card cannot be painted yet stays at the front.
void show_next_notice(uint64_t frame);

// The "Mod Loaded" card is desktop/mod_notice.h's, the picture-file test
// hook cheevos_popup_test is in cheevos_platform.h.

}  // namespace zan
