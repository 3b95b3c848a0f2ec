// The model pass's stages and what they hand one another within a frame.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/lift/model_pass.h"
#include "zan/scene/scene_build.h"

namespace zan::model_pass_detail {

using zan_focus_detail::SceneBuild;

// The frame as the stages see it.
struct ModelFrame {
  SceneBuild* scene = nullptr;
  const ModelRecord* model = nullptr;
  int32_t map = -1;
  int32_t w = 0, h = 0;
  size_t n = 0;
  int32_t ocol = 0, orow = 0;  // frame position of the map origin
  // Grid rectangle, inclusive; empty when right < left or bottom < top.
  int32_t left = 0, right = -1, top = 0, bottom = -1;
  bool shade_on = false, wxwz_on = false, model_shade = false;
  float sun[3] = {0.0f, 1.0f, 0.0f};
  float ox = 0.0f, oz = 0.0f;
  bool use_b = false;
  bool sea_on = false;
  float slack = 24.0f;
  const uint8_t* rgb = nullptr;  // the frame picture, may be null
  bool rope_hanging = false;
  uint8_t tile_parts[256] = {};
  bool code_written = false;

  bool rect_empty() const { return right < left || bottom < top; }
  // The grid cell of a frame pixel, or -1 off the grid.
  int64_t cell_of(int32_t col, int32_t row) const {
    const int32_t c = col - ocol - g_model_grid.col0, r = row - orow - g_model_grid.row0;
    if (c < 0 || r < 0 || c >= g_model_grid.width || r >= g_model_grid.height) return -1;
    return static_cast<int64_t>(r) * g_model_grid.width + c;
  }
};

// lround: halves away from zero, exactly (v - trunc(v) is exact), without
// the library call.
inline int32_t round_away(float v) {
  const float t = std::trunc(v);
  const float rest = v - t;
  return static_cast<int32_t>(t) + (rest >= 0.5f ? 1 : rest <= -0.5f ? -1 : 0);
}

// Switches.
bool env_set(const char* name);     // set at all
bool env_on(const char* name);      // set and not beginning with '0'

// The pixel's base layer (0..3 BG, 4 sprite, 5 backdrop): the capture's
// layer map (the layer below a sprite), else the code byte with a
// background the scene renderer took over looked through.
inline int base_layer(const SceneBuild& scene, size_t i);
// Top layer: the plain low nibble of the layer map or code byte.
int top_layer(const SceneBuild& scene, size_t i);

// Model code layer, sized and zeroed on the first write of the frame.
void set_model_code(ModelFrame& f, size_t i, uint8_t code);

// Writes one grid sample into the pixel's layers (the placement's last step).
void write_sample(const ModelFrame& f, size_t i, int32_t col, int32_t row, const ModelSample& s);

// Stages.
void build_grid(ModelFrame& f);           // key, rebuild when changed
void scene_layers(ModelFrame& f);         // sky cells, sea plane and foam, shadow list
void tiles_stage(ModelFrame& f);
void place_stage(ModelFrame& f);
void joins_stage(ModelFrame& f);
void shade_stage(ModelFrame& f);
void ao_steps(SceneBuild& scene, const ModelRecord* model);

}  // namespace zan::model_pass_detail

#include "zan/scene/focus_cam.h"

inline int zan::model_pass_detail::base_layer(const SceneBuild& scene, size_t i) {
  if (g_pixel_layers) {
    const int byte = g_pixel_layers[i];
    return (byte & 15) == 4 ? byte >> 4 : byte & 15;
  }
  const int byte = scene.codes ? scene.codes[i] : 0;
  const int low = byte & 15;
  if (low <= 3 && scene.capture && ((scene.capture->layer_mask >> low) & 1)) return byte >> 4;
  return low;
}
