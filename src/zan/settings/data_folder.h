// The data folder: where the player's files live (settings, the cartridge
// and BIOS images, saves, shaders). The launcher finds it; the settings
// store keeps the one it was loaded with, and everyone else asks the store.
#pragma once
#include <string>

namespace zan {

// The folder a player's desktop puts it in: `$XDG_DATA_HOME`, else
// `$HOME/.local/share`, followed by "/ashgrove-recomp". Empty when neither
// variable is set. Nothing is created.
std::string default_data_folder();

// A copy of the data folder the settings store was loaded with, as given
// (no separator added); empty when there is none. Never fails.
std::string settings_data_folder();

}  // namespace zan
