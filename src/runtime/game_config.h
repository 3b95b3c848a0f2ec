// The per-game configuration file (game.toml by default) and its region
// overlays in the "config" folder beside it. A small TOML subset, read line
// by line.
#pragma once
#include <string>

struct RunConfig;

bool load_game_config(RunConfig& config, std::string* error);
bool parse_game_toml(const std::string& path, RunConfig& config, std::string* region, std::string* error);
std::string resolve_config_path(const std::string& base, const std::string& value);
std::string trim_copy(const std::string& text);
