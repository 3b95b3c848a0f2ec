// The per-map look: the sky preset and desaturation of the frame's map and
// an edge fade that hides the space around the map's known cells. Called
// by the focus camera once the game screen's place in the frame is known.
// Reads: the capture's map cells, registers flag and BG0 scroll.
// Writes: g_sky_preset, g_sky_desat, g_edge_fade_mask, g_edge_fade_on.
#pragma once
#include <cstdint>

namespace zan {

inline int32_t g_sky_preset = 0;      // 0..4
inline float g_sky_desat = 0.0f;      // 0..1
inline bool g_edge_fade_on = false;   // the mask holds a pixel below 255 this build

void apply_map_look(int width, int height, int screen_x, int screen_y, int map_id);

namespace map_look_detail {
struct Look {
  int32_t sky_preset;
  float sky_desat;
  int32_t fade_width;  // pixels; 0 or less: no fade
  float oval_mode;     // < 0 none, < 1 circle, else ellipse
  float oval_scale;
  float oval_fade;     // pixels
};
// The map's look after the switches.
Look look_for(int map_id);
// Exact squared distance of every pixel to the nearest outside pixel
// (inside != 0), rows of `width`.
void squared_distance(const uint8_t* inside, int width, int height, double* out);
// Edge weight of a pixel at squared distance d2 for fade width w.
int edge_weight(double d2, int w, bool sprites_out);
// Forgets the fade table; for tests.
void reset_for_tests();
}  // namespace map_look_detail

}  // namespace zan
