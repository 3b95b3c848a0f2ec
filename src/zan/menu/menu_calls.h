// The menu's calls into the art and text layer and into its neighbours
// (the front end's display mode, the numbered states, the achievement
// badges, the shader settings), gathered so that tests can answer for them:
// filled with the real routines; tests put their own in place with
// ScopedCalls (runtime/scoped_calls.h). The menu calls them per text, per
// cell and per paint, never per pixel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// host/shader_slot.h
enum ShaderStatus : int32_t;

namespace zan {

struct Art;
struct ArtPainter;
struct GameText;
struct Row;
struct StateInfo;

struct MenuCalls {
  const Art& (*load_art)();
  int (*draw_text)(ArtPainter& painter, const GameText& text, int x, int y);
  GameText (*game_text_from_ascii)(const char* ascii);
  int (*game_text_width)(const Art& art, const GameText& text);
  GameText (*value_text)(const Art& art, const Row& row);
  bool (*display_fullscreen)();
  std::vector<StateInfo> (*states_list)();
  void (*draw_state_cell)(ArtPainter& painter, const StateInfo& state, bool selected, int x, int y, bool load_now);
  std::vector<uint32_t> (*cheevos_badge_pixels)(const std::string& name, int size, bool grey);
  ShaderStatus (*shader_screen_status)(int screen);
  std::string (*shader_screen_message)(int screen);
  const std::string& (*shader_preset_setting)(int screen);
};
MenuCalls& menu_calls();

}  // namespace zan
