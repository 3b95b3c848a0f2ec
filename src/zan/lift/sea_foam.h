// Sea foam on map 117: white water along the boat's hull where it meets
// the sea and around the bow (ring), and a trail behind the stern (wake).
// `sea_foam_field` builds, once per model and water level, a field in world
// coordinates from the hull's waterline; `sea_foam` lists each frame's sea
// pixels with their foam values looked up in it.
//
// Reads: FrameCapture::bg2_mask (the sea mask), g_layer_surface, g_layer_y,
// g_pixel_layers, g_fill_frame_rgb. Writes: g_sea_foam_pixels (appends; the
// model pass empties it every frame).
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

struct ModelRecord;

struct SeaFoamField {
  const ModelRecord* model = nullptr;  // cache key
  float water = 0.0f;                  // cache key
  // Cell (c, r) covers x origin_x + 2c .. + 2 and z origin_z + 2r .. + 2.
  float origin_x = 0.0f, origin_z = 0.0f;
  int32_t columns = 0, rows = 0;
  // Per cell, row-major: distance in world units from its centre to the
  // nearest waterline segment (255: none within reach), and wake 0..255.
  std::vector<uint8_t> distance;
  std::vector<uint8_t> foam;
  float bow_x = 0.0f, bow_z = 0.0f;      // the waterline point of least z
  float stern_x = 0.0f, stern_z = 0.0f;  // of greatest z
  uint8_t ready = 0;
};

struct SeaFoamPixel {
  int32_t index;  // row x width + column
  int16_t x, z;   // world position on the water
  uint8_t ring;
  uint8_t wake;
};
static_assert(sizeof(SeaFoamPixel) == 12, "the warp passes read 12-byte foam entries");

inline SeaFoamField g_sea_foam_field;
inline std::vector<SeaFoamPixel> g_sea_foam_pixels;

// The field for the model and water level, rebuilt only when either
// changes; not ready for any map but 117 or without a waterline.
const SeaFoamField& sea_foam_field(const ModelRecord* model, float water);

// Appends the frame's foam pixels. `origin_column` and `origin_row` are the
// frame position of the map origin, `pixel_count` is width x height and
// `codes` the frame's layer codes.
void sea_foam(const ModelRecord* model, float water, int width, int height, int origin_column, int origin_row,
              int pixel_count, const uint8_t* codes);

}  // namespace zan
