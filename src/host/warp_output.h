// What the scene renderer hands the present: a textured triangle mesh over
// the frame (positions in frame pixels, uvs in atlas pixels) and the layers
// drawn with it. The arrays may point into the renderer's own buffers: they
// stay valid until its next call, and the host copies them before that.
#pragma once
#include <cstdint>

struct WarpOutput {
  const float* positions;  // x, y pairs in frame pixels, one per vertex
  const float* uvs;        // pairs in atlas pixels
  int32_t vertex_count;
  uint64_t uv_key;          // non-zero: the first uv_stable_count uvs are unchanged since the key was issued
  int32_t uv_stable_count;
  const int32_t* indices;  // triangle list
  int32_t index_count;
  const uint8_t* front_mask;     // one byte per frame pixel: drawn in front of the warp; or null
  const uint8_t* backdrop;       // RGB24 per frame pixel, drawn before the mesh; or null
  const uint8_t* paint_mask;     // one byte per frame pixel, with paint_colours (both or neither)
  const uint8_t* paint_colours;  // RGB24 per frame pixel
  int32_t extra_rows;
  const uint8_t* extra_row_colours;  // RGB24, extra rows x scene width, below the scene in the atlas; or null
  const uint8_t* extra_row_focus;    // extra rows x scene width; or null
  // 0 none, 1 flat unless the frame pixel equals the scene pixel, 2..15
  // opaque, 16..255 alpha; one byte per frame pixel, or null.
  const uint8_t* flat_codes;
  int32_t flat_origin_x, flat_origin_y;
  float flat_offset_x, flat_offset_y;
  float flat_scale;
  float flat_tint_r, flat_tint_g, flat_tint_b;
  const uint8_t* flat_tint;  // RGB24 per frame pixel, 128 = 1.0; or null
  uint8_t flat_perspective;
  float flat_m00, flat_m01, flat_m10, flat_m11;
  const float* flat_columns;  // frame width + 1 x positions; or null
  const uint8_t* vertex_alpha;  // one byte per vertex, 255 opaque; or null
  const float* particle_positions;  // pairs in frame pixels
  const uint8_t* particle_colours;  // r, g, b, a per particle vertex
  int32_t particle_vertex_count;
  const int32_t* particle_indices;
  int32_t particle_index_count;
  int32_t particle_blend_split;  // indices before it blended, from it on additive; -1 all blended
};

// What the caller sets before the renderer runs: everything zero, the flat
// scale, tint factors and matrix diagonal 1 and the particle split -1.
void warp_output_reset(WarpOutput& out);
