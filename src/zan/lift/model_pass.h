// The model pass (SceneBuild::model_pass): on maps with a built-in model it
// gives the frame's own pixels the model's geometry, so that the game's BG1
// art of ships, docks and stairs stands up on the model's faces.
//
// Stages, each a stage-timer lap: "scene.model" (the model grid, sky cells,
// the map-117 sea plane with its foam, the model's sun-shadow list),
// "model.tiles" (tile marks, rope sums, tile parts), "model.place" (model
// samples written into the terrain layers), "model.joins" (outlines, ropes,
// holes and cover codes joined to the model), "model.shade" (the shadow list
// applied), then, on every map, the model AO steps, and "model.light" (lamp
// and window light while the map has a model light grid).
//
// Reads: the capture (layer codes, layer mask, bg2 mask, OAM, OBJ tiles,
// under picture), g_pixel_layers, g_pic_scroll_x/y, g_fill_frame_rgb, the
// terrain layers, g_model_light_grid. Writes: g_layer_xz, g_layer_y,
// g_layer_covered, g_layer_surface, g_layer_face, g_layer_ao, g_layer_cell,
// g_layer_wx/wz, the behind layers, g_layer_model, g_layer_model_normal,
// g_layer_model_code, g_model_behind_colours, g_model_over_mask,
// g_model_rope_pixels, g_sea_foam_pixels and SceneBuild::lamp_rebuild.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/lift/models.h"

namespace zan {

struct ModelShadowMap;

// One cell of one buffer of the model grid.
struct ModelSample {
  float height = 0.0f;
  float light = 1.0f;
  int16_t part = -1;  // -1: no face here
  uint8_t top = 0;
  uint8_t tile = 0;    // kModelFaceTile
  uint8_t second = 0;  // kModelFaceNoThird
  uint8_t art = 0;     // kModelFaceArt
  uint8_t no_bg1 = 0;  // kModelFaceNoBg1
  uint8_t cover = 0;   // kModelFaceCover
  uint8_t orientation = 0;  // 0 top, 1 side facing x, 2 side facing z
  int8_t normal[3] = {0, 127, 0};
};

// Buffers: 0 main, 1 uncovered, 2 under, 3 open, 4 over.
inline constexpr int kModelBuffers = 5;
inline constexpr float kModelEmptyHeight = -1e9f;

// Cell mask bits.
inline constexpr uint8_t kModelCellMain = 1;
inline constexpr uint8_t kModelCellTile = 2;
inline constexpr uint8_t kModelCellSecond = 4;
inline constexpr uint8_t kModelCellCover = 8;
inline constexpr uint8_t kModelCellUnder = 16;

// The model rasterised into the game's isometric frame space, one cell per
// frame pixel; kept while its key holds.
struct ModelGrid {
  const ModelRecord* model = nullptr;
  uint32_t key = 0;
  int32_t col0 = 0, row0 = 0;  // map-relative frame pixel of cell (0, 0)
  int32_t width = 0, height = 0;
  // Buffers 0..3 always sized, buffer 4 only when some face is an over face.
  std::vector<float> heights[kModelBuffers];
  std::vector<int32_t> faces[kModelBuffers];
  std::vector<ModelSample> samples;       // four per cell: buffers 0..3
  std::vector<ModelSample> over_samples;  // one per cell: buffer 4
  std::vector<uint8_t> mask;
  std::vector<uint32_t> near_cells;  // row x width + column
  bool any_cover = false;
  bool any_over = false;
  // The shape above was rasterised for `model` with the dock's faces left
  // out or not; a sun move keeps it and redoes only the samples' light.
  bool shape_valid = false;
  bool shape_leaves_dock = false;

  const ModelSample& sample(size_t cell, int buffer) const { return samples[cell * 4 + static_cast<size_t>(buffer)]; }
};
inline ModelGrid g_model_grid;

// What one triangle is drawn into: its vertices (heights from their y), the
// height and face buffers, the buffer and face number, and whether it also
// goes into buffers 1 and 3, each by its own comparison.
struct ModelRasterTarget {
  const ModelVertex* vertex[3] = {nullptr, nullptr, nullptr};
  float* heights[kModelBuffers] = {};
  int32_t* faces[kModelBuffers] = {};
  int buffer = 0;
  int32_t face = -1;
  bool also_uncovered = false;
  bool also_open = false;
};

// Draws the triangle with projected corners (c_i, r_i) in a W x H grid: every
// cell whose barycentric weights are all at least -1e-4 takes the
// interpolated height when it is greater than the buffer's.
void model_triangle_raster(float c0, float r0, float c1, float r1, float c2, float r2, int W, int H,
                           const ModelRasterTarget& target);

// The shadowed share 0..1 of a world point with normal n in the map.
float model_shadow_sample(const ModelShadowMap& map, float x, float y, float z, float nx, float ny, float nz);

// The sun-shadow list of the model: shaded pixels and their share; a
// single {-1, 0} entry when none is, so that an unchanged key keeps it.
struct ModelShadowEntry {
  int32_t index;
  float share;
};
inline std::vector<ModelShadowEntry> g_model_shadow_list;
inline uint32_t g_model_shadow_list_key = 0;

// The model's ambient occlusion, 255 none; kept under its key.
inline std::vector<uint8_t> g_model_ao;
inline uint32_t g_model_ao_key = 0;

// Terrain height above the model sample (0..255), maps 9, 36, 37 and 38.
inline thread_local std::vector<uint8_t> model_under_depth;

struct ModelUnderDepth {
  int32_t map;
  float depth;
};
inline constexpr ModelUnderDepth kModelUnderDepth[4] = {{36, 16.0f}, {37, 12.0f}, {38, 12.0f}, {9, 12.0f}};

// The BG1 tiles of the frame that show model faces: tiles A (tile faces)
// and, only for models with cover faces, tiles B.
struct ModelTileMarks {
  int32_t tx0 = 0, ty0 = 0, columns = 0, rows = 0;
  std::vector<uint8_t> a, b;
};
inline ModelTileMarks g_model_tile_marks;

// Where BG1 forms thin lines around the model: the BG1 map of the rope
// rectangle, the kept map of the last frame, and the summed-area tables of
// BG1 (S) and of solid 5 x 5 BG1 windows (C), (RW + 1) x (RH + 1) each.
struct RopeSums {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<uint8_t> map, kept_map;
  int32_t kept_width = 0, kept_height = 0;
  std::vector<int32_t> bg1_sums, solid_sums;
  long checks = 0, bad = 0;
};
inline RopeSums g_rope_sums;

// Thin BG1 line pixels next to tile parts, set aside for the joins.
inline std::vector<int64_t> g_model_rope_pixels;

// Per (dx, dy): the order the joins look at neighbours in.
struct PixelStep {
  int dx, dy;
};
inline constexpr PixelStep kNeighbours8[8] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
inline constexpr PixelStep kNeighbours4[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Whether the last model pass marked any over pixel, and whether its over
// pixels are kept unshaded (the object's card has a tile limit).
inline bool g_model_over_any = false;
inline bool g_model_over_flag = false;

}  // namespace zan
