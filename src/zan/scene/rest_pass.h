// The rest pass (SceneBuild::rest_pass), the build's last step. Reads the
// sprite, geometry, saved-ground, blob, ice and lift layers and the unit
// bodies. Writes the saved ground back under free sprite pixels, the cursor
// box (g_layer_cursor_box, g_layer_cursor_flat, the laid and stood pixels'
// geometry), the strike overlay (g_layer_overlay, g_strike_*, lifted
// overlay blocks), the viewer HUD (through viewer_hud_text) and publishes
// g_scene_view with the fall card and the strike target.
#pragma once
#include <cstdint>

namespace zan {

// A pixel was put into g_layer_cursor_box this build.
inline bool g_cursor_box_used = false;
// g_layer_overlay was filled this build.
inline bool g_overlay_used = false;

// The pass's call into the lift, once a build: the ice marks under the
// cursor. Filled with the real one; tests record it with ScopedCalls
// (runtime/scoped_calls.h).
struct RestPassCalls {
  void (*mark_ice_sprite_pixels)(const uint8_t* codes, int width, int height, int screen_x, int screen_y);
};
RestPassCalls& rest_pass_calls();

}  // namespace zan
