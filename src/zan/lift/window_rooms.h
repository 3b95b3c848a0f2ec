// Rooms lit through their windows.
#pragma once
#include <cstdint>

namespace zan {

// True on maps with windows while cast shadows are off (ZAN_WINDOW_ROOMS_LIT
// turns it off): such rooms are lit by day, never read as indoor.
bool window_rooms_lit();

// A map's flickering window torch.
struct WindowTorch {
  int32_t map;
  float direction_amplitude;  // degrees
  float elevation_amplitude;  // degrees
  float light_amplitude;
  int32_t period;  // frames
};
// The current map's torch, or null.
const WindowTorch* window_torch();
// The torch's three flicker waves for the current frame (all 0 while the
// window light computes its cache key).
void window_torch_flicker(const WindowTorch* torch, float* a, float* b, float* c);
// The current map has a window row lit without a light direction of its own.
bool map_has_lit_windows();
// The current map has a row in the window table.
bool map_has_windows();
// Indoors on a dark map with a row in the window table.
bool dark_map_windows();

}  // namespace zan
