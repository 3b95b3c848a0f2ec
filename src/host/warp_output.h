// What the scene renderer hands the present: a textured triangle mesh over
// the frame (positions in frame pixels, texture positions in atlas pixels)
// and the layers drawn with it. The arrays may point into the renderer's own
// buffers: they stay valid until its next call, and the host copies them
// before that.
#pragma once
#include <cstdint>
#include <vector>

struct WarpOutput {
  const float* mesh_xy;  // x, y pairs in frame pixels, one per vertex
  const float* mesh_uv;  // pairs in atlas pixels
  int32_t mesh_vertex_count;
  uint64_t uv_generation;  // non-zero: the first uv_stable_count uvs are unchanged since it was issued
  int32_t uv_stable_count;
  const int32_t* mesh_indices;  // triangle list
  int32_t mesh_index_count;
  const uint8_t* flat_mask;     // one byte per frame pixel: drawn in front of the warp; or null
  const uint8_t* backdrop_rgb;  // RGB24 per frame pixel, drawn before the mesh; or null
  const uint8_t* moved_mask;    // one byte per frame pixel, with moved_rgb (both or neither)
  const uint8_t* moved_rgb;     // RGB24 per frame pixel
  int32_t atlas_rows;
  const uint8_t* atlas_rgb;    // RGB24, atlas rows x scene width, below the scene in the atlas; or null
  const uint8_t* atlas_plane;  // atlas rows x scene width; or null
  // 0 none, 1 flat unless the frame pixel equals the scene pixel, 2..15
  // opaque, 16..255 alpha; one byte per frame pixel, or null.
  const uint8_t* card_mask;
  float card_anchor[4];  // source x, y; destination x, y
  float card_scale;
  float card_colour[3];
  const uint8_t* card_tint;  // RGB24 per frame pixel, 128 = 1.0; or null
  uint8_t card_plane;        // card_matrix is valid
  float card_matrix[4];      // a, b, c, d: source offsets to destination offsets
  const float* card_columns;    // frame width + 1 x positions; or null
  const uint8_t* vertex_alpha;  // one byte per vertex, 255 opaque; or null
  const float* weather_xy;      // pairs in frame pixels
  const uint32_t* weather_rgba;  // r | g << 8 | b << 16 | alpha << 24 per overlay vertex
  int32_t weather_vertex_count;
  const int32_t* weather_indices;
  int32_t weather_index_count;
  int32_t weather_mode_start;  // indices before it blended, from it on additive; -1 all blended
  // Non-zero: the indices are unchanged since it was issued.
  uint64_t index_generation;
  // Or null: the renderer's storage behind mesh_xy, which the host may
  // exchange for storage of its own instead of copying the positions (the
  // renderer writes every position again before it hands them out next).
  std::vector<float>* mesh_xy_storage;
};

// What the caller sets before the renderer runs: everything zero, the card
// scale, colour factors and matrix diagonal 1 and the blend split -1.
void warp_output_reset(WarpOutput& out);
