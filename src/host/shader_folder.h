// Where the player's presets live: the shaders folder under the data folder,
// and the file a saved preset id ("user:" + a path relative to that folder)
// names.
#pragma once
#include <string>

// The data folder followed by "/shaders", or empty without a data folder.
std::string shaders_folder();
// The shaders folder, "/" and the id after its "user:" prefix, unchanged;
// empty for any other id or without a data folder.
std::string shader_user_path(const std::string& id);
