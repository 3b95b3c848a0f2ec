// Sun shadow maps of the built-in models: a grid of texels across the sun's
// rays, each holding how far along the light direction the model reaches
// there, so that a point lies in the model's shadow when the model reaches
// nearer the sun than the point does. Built on the scene thread inside the
// model pass and kept while the model and the exact light direction hold.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

struct ModelRecord;

inline constexpr int32_t kModelShadowMapMaxTexels = 2048;  // per axis
inline constexpr float kModelShadowNone = -1e9f;

struct ModelShadowMap {
  const ModelRecord* model = nullptr;  // cache key
  float depth_axis[3] = {0, 0, 0};     // light direction as passed (cache key)
  float u_axis[3] = {0, 0, 0};
  float v_axis[3] = {0, 0, 0};  // depth axis x u axis
  float u_offset = 0, v_offset = 0;
  int32_t width = 0, height = 0;
  // Texel (k, j) at j x width + k: the greatest depth-axis . p of the model
  // at texel point (k, j), kModelShadowNone where no face reaches. Empty:
  // there is no map.
  std::vector<float> depth;
  // The greatest depth texel of each texel's 3 x 3 neighbourhood.
  std::vector<float> near_max;
};

// Map A holds the model (on map 117, unless "ZAN_DOCK_SHADOW_FIXED" is
// set, all but the dock's parts 20..29); map B the dock alone.
inline ModelShadowMap g_model_shadow_map_a;
inline ModelShadowMap g_model_shadow_map_b;

// Builds `map` for the model along the normalised light direction, or
// leaves it when model and direction are those it was built for. Mode 0
// takes every face but the dock's, mode 1 only the dock's; faces flagged
// kModelFaceUnder never cast.
void model_shadow_map_build(ModelShadowMap& map, const ModelRecord* model, float dx, float dy, float dz, int mode);

// All fields zero and both arrays freed.
void model_shadow_map_clear(ModelShadowMap& map);

}  // namespace zan
