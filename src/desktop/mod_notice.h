// The loaded mod's "Mod Loaded" card: tried from 60 frames after a mod is
// first seen, given up 600 frames after that; once per process. Called by
// the frame driver once a game frame.
#pragma once
#include <cstdint>
#include <string>

void show_mod_notice(uint64_t frame);
// The mod's file name as the card shows it: without its last extension,
// unless the only dot is the first character.
std::string mod_display_name(const std::string& file_name);
