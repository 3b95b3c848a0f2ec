// The proplight pass (SceneBuild::proplight_pass), after the prop spread and
// before the atlas pass. Reads the prop, flame, geometry, base and blob
// layers, g_pixel_layers, g_cutout_cards and the captured task list. Writes
// g_layer_ao and g_layer_glow of prop pixels, g_layer_ground_mask,
// g_layer_sprite, the saved ground (g_layer_ground_xz/_y/_surface), the
// seated and claimed sprite pixels' geometry and prop bytes, the seat list
// (SceneBuild::seats, seat_extra_count, ground_saved), g_seat_high and
// g_seat_raised.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/scene/focus_cam.h"

namespace zan {

struct UnitPlace;
struct PropGroup;
struct PropGroupsKept;

inline constexpr int kSeatFlags = 64;
// Per seat (units only): standing high above its cell, or raised.
inline bool g_seat_high[kSeatFlags] = {};
inline bool g_seat_raised[kSeatFlags] = {};

namespace proplight_detail {
// The layer code of a pixel's top layer: g_pixel_layers when present, else
// the frame's code byte, a masked BG giving the layer beneath.
inline int pixel_top_code(const uint8_t* codes, const FrameCapture* capture, size_t i) {
  if (g_pixel_layers != nullptr) return g_pixel_layers[i] & 15;
  const int byte = codes[i];
  const int top = byte & 15;
  if (top <= 3 && capture != nullptr && ((capture->layer_mask >> top) & 1) != 0) return byte >> 4;
  return top;
}
// A unit place's depth key: height + (x + z) x 1024 (height + x + z with
// ZAN_DEPTH_XYZ).
int32_t depth_key(int32_t x, int32_t height, int32_t z);
}  // namespace proplight_detail

// The pass's calls into the lift and the prop grouping, once a pass: the OAM
// classification and the frame's prop groups. Filled with the real ones;
// tests record and answer them with ScopedCalls (runtime/scoped_calls.h).
struct ProplightPassCalls {
  void (*classify_oam_objects)(const uint8_t* codes, int width, int height, int screen_x, int screen_y, int origin_x,
                               int origin_y, const UnitPlace* places, int unit_count, int extra_count,
                               uint8_t cursor_found, int cursor_column, int cursor_row, int32_t* depth_layer,
                               int32_t* height_layer, uint8_t* surface_layer, uint8_t* sprite_layer);
  PropGroupsKept (*scene_props_keep)(int width, int height);
};
ProplightPassCalls& proplight_pass_calls();

}  // namespace zan
