// Notices for the player: the achievement client's messages queued from
// any thread and shown one at a time from the emulation thread as popup
// cards in the game's window art (or as text without a popup sink), the
// "Mod Loaded" card, and a test hook that writes a card to a picture file.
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

// The loaded mod's "Mod Loaded" card: tried from 60 frames after a mod is
// first seen, given up 600 frames after that; once per process.
void show_mod_notice(uint64_t frame);
// The mod's file name as the card shows it: without its last extension,
// unless the only dot is the first character.
std::string mod_display_name(const std::string& file_name);

// With ZAN_RA_POPUP_PPM set, writes one card there as a binary PPM
// (transparent pixels magenta): ZAN_RA_POPUP_NOTICE "heading|text", else
// ZAN_RA_POPUP_MOD's "Mod Loaded" card, else a sample unlock card, with the
// badge ZAN_RA_POPUP_BADGE as icon. Once per process; tries again on later
// calls while the badge or the card is not ready.
void cheevos_popup_test();

}  // namespace zan
