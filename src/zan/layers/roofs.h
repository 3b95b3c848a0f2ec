// Roofs, awnings and boxes as solids in the scene layers (zan/scene.h).
//
// `roof_rows` follows every pixel's line of sight through one roof of the
// build's list (SceneBuild::roofs with its world rectangles) and writes the
// first surface it meets: depth, height, face, world position, cell and sun
// shade. `SceneBuild::roofs_pass` draws the whole list (closed roofs in
// bands of rows on the row pool, awnings alone), closes the game's dark
// roof outline and records the ground under awnings; `roof_boxes_keep`
// draws the map's boxes and hands the result to the roof cache, which
// gives an unchanged situation back instead of drawing it again.
//
// Reads: the build's size, margins, map origin, layer codes, roofs, boxes
// and sun numbers; g_pixel_layers, FrameCapture::layer_mask,
// g_fill_frame_rgb and the sun shadow map. Writes: the fifteen terrain
// layers, g_layer_roof, g_layer_awning and g_roof_under_patches.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_build.h"

namespace zan {

using zan_focus_detail::SceneBuild;

// The layer code that counts at pixel i: with the capture's pixel layers
// their top layer, the one beneath when a sprite is on top; else the
// build's code byte, a BG the capture hands to the scene giving the layer
// beneath. 4 is a sprite (no background).
inline int roof_resolved_code(const SceneBuild& scene, size_t i) {
  if (g_pixel_layers != nullptr) {
    const int byte = g_pixel_layers[i];
    return (byte & 15) == 4 ? byte >> 4 : byte & 15;
  }
  const int byte = scene.codes[i];
  const int top = byte & 15;
  const FrameCapture* capture = scene.capture != nullptr ? scene.capture : &g_frame_capture;
  if (top < 4 && ((capture->layer_mask >> top) & 1) != 0) return byte >> 4;
  return top;
}
// The top layer as the frame drew it: no sprite substitution.
inline int roof_plain_code(const SceneBuild& scene, size_t i) {
  if (g_pixel_layers != nullptr) return g_pixel_layers[i] & 15;
  return roof_resolved_code(scene, i);
}

struct RoofSights;

// What every call of `roof_rows` shares within one frame.
struct RoofRowContext {
  SceneBuild* scene = nullptr;
  int64_t pixels = 0;       // W x H
  bool cell_sized = false;  // g_layer_cell holds W x H
  bool face_sized = false;
  bool world_sized = false;        // g_layer_wx and g_layer_wz
  bool light = false;              // light factors are written
  uint8_t* awning_dump = nullptr;  // W x H, or null
  RoofSights* sights = nullptr;    // one a roof of the list, or null
};

// Draws roof `roof` of the build's list into rows [first_row, end_row).
void roof_rows(const RoofRowContext& context, size_t roof, int32_t first_row, int32_t end_row);

// What a pixel's line of sight meets in a roof depends on the roof, the
// pixel's place relative to the map and, for its sun shade, the sun and the
// shade cells under the roof: not on the camera. `roof_sights_prepare`
// hands each roof of the list the sights kept for it while all of that
// holds (else an empty set), before the frame's roofs are drawn; `roof_rows`
// then fills in and reads the sights of the pixels it visits.
void roof_sights_prepare(RoofRowContext& context);

// The surface of height y seen at pixel i on row v (row minus T + OY):
// depth, height, covered, surface kind by face (0 top, 1 wall facing +X,
// 2 facing +Z), and when asked the face code and world x, z.
void write_surface_pixel(size_t i, int32_t v, float y, float wx, float wz, uint8_t face, bool write_face,
                         bool write_world);

// Whether a wall point (face 1 or 2, world x, z, height y) is in the sun;
// without `use_map` only the shade grid is asked.
bool wall_lit(const SceneBuild& scene, int face, float wx, float wz, float y, bool use_map);
// Whether a top point is in the sun, once its facet is known to be turned
// to it: the shade grid, then the awnings' band of the shadow map.
bool top_lit(const SceneBuild& scene, float wx, float wz, float y);
// Whether an awning point is in the sun: the shade grid only.
bool awning_lit(const SceneBuild& scene, float wx, float wz, float y);
// The light factor of a lit or shaded point (255 when shadows are off).
uint8_t roof_light_byte(const SceneBuild& scene, bool lit);

// The calling thread's map of awning hits turned away by colour (one byte
// a pixel, 1 where sweep 1 refused a BG1 hit), valid for the rest of the
// frame's roof pass.
inline thread_local std::vector<uint8_t> g_awning_reject;

// Bytes [from, to) of terrain layer `layer` (in RoofLayers order).
struct RoofSpan {
  uint32_t layer, from, to;
};

// The eighteen layers of a roof result.
struct RoofLayers {
  std::vector<int32_t> xz;
  std::vector<int32_t> y;
  std::vector<uint8_t> covered;
  std::vector<uint8_t> surface;
  std::vector<uint8_t> face;
  std::vector<uint8_t> ao;
  std::vector<uint8_t> top_mark;
  std::vector<int8_t> slope;
  std::vector<int16_t> cell;
  std::vector<int16_t> wx;
  std::vector<int16_t> wz;
  std::vector<int32_t> bxz;
  std::vector<int32_t> by;
  std::vector<uint8_t> back;
  std::vector<uint8_t> back_ao;
  std::vector<uint8_t> roof;
  std::vector<uint8_t> awning;
  std::vector<UnderPatch> patches;
  // Where the fifteen terrain layers differ from the terrain cache's result
  // of generation `base` as a plain restore leaves it (0: not compared):
  // the spans of the layers not in `whole`, which go back whole. Over that
  // result only these bytes need copying back.
  uint64_t base = 0;
  uint32_t whole = 0;
  std::vector<RoofSpan> spans;
};

// Copies the scene's eighteen layers into `layers` (storage reused); the
// copy has no base.
void roof_layers_store(RoofLayers& layers);
// Copies them back into the scene; `restored` is the generation of the
// terrain result the scene holds unchanged (SceneBuild::terrain_restored),
// over which a copy with that base puts back only its spans.
void roof_layers_restore(const RoofLayers& layers, uint64_t restored = 0);
// Records in `layers` how they differ from the terrain cache's result.
void roof_layers_mark_base(RoofLayers& layers);
// Whether every layer but the top marks equals the scene's.
bool roof_layers_equal(const RoofLayers& layers);

struct RoofCacheEntry {
  uint64_t key = 0;
  bool valid = false;
  int32_t last_used = 0;
  RoofLayers layers;
};

struct RoofCache {
  int32_t frames = 0;
  int32_t hits = 0;
  int32_t checked = 0;
  int32_t mismatched = 0;
  RoofCacheEntry entries[5];
  uint64_t recent[8] = {};
  int32_t next = 0;
};
inline RoofCache g_roof_cache;

// The key of the frame's roof and box inputs.
uint64_t roof_key(const SceneBuild& scene);
// Stores the key in the build, counts the frame and on a hit restores the
// cached layers (not in check mode) and sets SceneBuild::roof_hit.
void roof_cache_lookup(SceneBuild& scene, uint64_t key);
// Keeps the drawn result, or in check mode compares it with the entry.
void roof_cache_keep(SceneBuild& scene);

namespace roofs_detail {
// Switches, each read once (again after env_reset_for_tests).
bool cache_on();    // ZAN_ROOF_CACHE
bool par_check();   // ZAN_ROOF_PAR_CHECK
bool serial();      // ZAN_ROOF_SERIAL
bool outline_on();  // not ZAN_ROOF_NO_OUTLINE
// ZAN_AWNING_MASK: the path, or null when unset.
const char* awning_mask_path();
// The roof pass's steps after the drawing, over the frame picture `rgb`:
// dark pixels next to roof pixels take their surface; awning pixels over
// BG0 get the colour of the nearest uncovered BG0 ground.
void close_outline(SceneBuild& scene, const uint8_t* rgb);
void under_patches(const SceneBuild& scene, const uint8_t* rgb);
// The parallel check's counters and the cache's whole state, for tests.
void reset_for_tests();
// Drops every kept roof sight (reset_for_tests does too).
void forget_sights();
}  // namespace roofs_detail

}  // namespace zan
