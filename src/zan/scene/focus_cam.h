// The focus camera: the first step of a scene build. It takes the capture
// into the build, lists the unit places, fixes the view box, runs the
// per-map look and infers where the map's world origin lies on the game
// screen from the units on screen, the map cursor and the game camera,
// voting between them across frames so that one odd frame cannot move the
// view.
// Writes: g_pixel_layers, g_pic_scroll_x/y, g_layer_sprite (sized, zeroed),
// g_bodies_classified (false).
#pragma once
#include <cstdint>

namespace zan {

// An origin in scroll space (origin plus view scroll, x 9 bits, y 8 bits).
struct FocusVote {
  int32_t x;
  int32_t y;
  uint32_t count;  // 0 = empty
};

inline constexpr int kFocusVotes = 16;
inline FocusVote g_focus_votes[kFocusVotes] = {};

// The capture's layer codes when they match the build's size, else null.
inline const uint8_t* g_pixel_layers = nullptr;
// Scroll of the picture the scene is built for.
inline int32_t g_pic_scroll_x = 0;
inline int32_t g_pic_scroll_y = 0;
// The focus hook's eased focus point (depth, height). It belongs to the
// focus camera's per-map state: cleared with it on a new map or unit table,
// so the first focus after that is not eased.
struct FocusPoint {
  float depth;
  float height;
  bool set;
};
inline FocusPoint g_focus_point = {0.0f, 0.0f, false};
// Set by the sprite classification of a later pass.
inline bool g_bodies_classified = false;

namespace focus_cam_detail {
// Casts a vote; a count above 4095 halves the table.
void vote(int32_t x, int32_t y, uint32_t weight);
// The first entry with the largest count; false when the table is empty.
bool top_vote(int32_t* x, int32_t* y);
// Clears the focus state kept across frames (the votes included).
void reset_focus_state();
}  // namespace focus_cam_detail

}  // namespace zan
