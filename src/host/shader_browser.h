// The menu's browser over the player's shaders folder: one folder level at a
// time, as rows the menu shows in order (the reset or up row, the folders
// that hold presets somewhere below, then the presets).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One row of a listing. `folder` and the texts are UTF-8 with "/"
// separators, relative to the shaders folder.
struct ShaderMenuEntry {
  std::string label;   // preset: file name without its last extension; folder: its name
  std::string preset;  // preset: "user:" + relative path; empty otherwise
  std::string folder;  // folder: its relative path; "..": the parent; empty otherwise
  std::string help;
  uint8_t is_folder = 0;  // a folder or ".." row: choosing it opens `folder`
  uint8_t is_reset = 0;   // the "Reset" row: choosing it clears the screen's preset
};

// The rows of `folder` (relative to the shaders folder, "" for the top).
// Never fails: what cannot be listed is left out, so a missing folder or no
// data folder still gives the "Reset" or ".." row.
std::vector<ShaderMenuEntry> shader_browse(const std::string& folder);

// Label order: ASCII letters folded, bytes compared unsigned, the shorter
// first on a common prefix; no numeric or accent ordering.
bool shader_menu_entry_less(const ShaderMenuEntry& a, const ShaderMenuEntry& b);

// Whether the file name's last extension is ".glslp", ASCII case folded. A
// name whose only dot is its first character has no extension.
bool shader_path_is_preset(const std::filesystem::path& path);

// Whether the folder or one of the folders below it, down to six levels,
// holds a preset file; links are followed (the depth bounds link loops).
bool shader_folder_has_presets(const std::filesystem::directory_entry& folder, int depth);
