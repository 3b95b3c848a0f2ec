// BG1 shapes stood up as props, on maps whose art draws rocks, trees or a
// large creature on background layer 1 (the `bg1_props` map setting).
//
// `SceneBuild::bg1_shapes_pass` ("scene.bg1_shapes", "bg1.setup",
// "bg1.fill", "bg1.middles") builds the BG1 opaque map over the view and a
// 64-pixel margin (the layer codes inside the view, the captured BG1 cells
// and tiles where BG1 is covered or off screen), traces every connected
// shape, finds the cells it stands on (its feet) and gives each shape pixel
// the depth and height of a card standing on the nearest foot. Shape pixels
// that are not visible are listed in `g_hidden_prop_pixels` for the prop
// shadows. `g_bg1_shape_cache` replays the result of the last eight input
// sets.
//
// Reads: the layer codes, g_layer_awning, g_layer_flame, the capture's BG1
// scroll, served BG1 cells, BG1 tiles and light layers, the prop ground of
// the cells, the sun direction and the terrain and shade keys. Writes:
// g_layer_xz, g_layer_y, g_layer_surface, g_layer_prop, g_layer_prop_id on
// the shapes' visible pixels, g_layer_bg1_shape, g_hidden_prop_pixels and
// the foot cells of g_cell_prop_flag.
//
// Everything but the cache is per thread: the opaque map (kept while its
// key holds), the anchors and the tracing scratch.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/layers/cutouts.h"
#include "zan/scene/scene_build.h"
#include "zan/settings/map_source.h"

namespace zan {

// The centre of a cell's top face at its prop ground level.
struct CellAnchor {
  int32_t sx, sy;     // frame column and row
  int32_t col, row;   // the cell, -32..63 each
  int32_t ground;     // prop ground level, 0 or more
  int32_t depth;      // X + Z of the centre, 32 (col + row) + 32
  int32_t spare;
};

// An anchor a shape stands on; `bottom` is the lowest shape row found near
// the anchor (0 for a foot made by the fallbacks).
struct ShapeFoot {
  int32_t sx, sy, col, row, ground, depth, bottom;
};

// One pixel the shapes pass wrote into the scene layers.
struct ShapePixelWrite {
  int32_t pixel;   // y x w + x
  int32_t depth;
  int32_t height;  // ground level x 16
  int32_t cell;    // grid index of the foot
  int32_t shape;
};

struct Bg1ShapeCacheEntry {
  uint64_t key = 0;
  uint8_t valid = 0;
  uint32_t last_use = 0;
  std::vector<ShapePixelWrite> writes;
  std::vector<HiddenPropPixel> hidden;
  std::vector<int32_t> cells;
};

struct Bg1ShapeCache {
  uint32_t frames = 0, hits = 0, checked = 0, mismatched = 0;
  Bg1ShapeCacheEntry entries[8];
  uint32_t tick = 0;
};
inline Bg1ShapeCache g_bg1_shape_cache;

// What the opaque map is built from. `light_mask` holds the BG2/BG3 bits of
// a blended light layer over BG1 (0 none).
struct Bg1MapInputs {
  const uint8_t* codes = nullptr;  // w x h layer codes
  int32_t w = 0, h = 0;
  int32_t offx = 0, offy = 0;  // scene pixel (x, y) is BG1 map pixel (x + offx, y + offy)
  bool bg1on = false;          // the served cells may be used
  int32_t light_mask = 0;
  const MapSourceCells* cells = nullptr;
  int32_t rows = 0;                          // served rows, 0..256
  const std::vector<uint8_t>* tiles = nullptr;  // BG1's 4-bit tiles
};

uint64_t bg1_map_key(const Bg1MapInputs& in);
// Leaves the thread's opaque map filled for the inputs; keeps it as it is
// when `key` is the one it was built for.
void build_bg1_opaque_map(const Bg1MapInputs& in, uint64_t key);
// Anchor positions whose sx lies in [lo, hi], ascending. `sorted` is the
// pass run's flag: 0 makes the query sort the thread's index first. The
// list is valid until the next call on the thread.
const std::vector<uint32_t>& bg1_anchors_between(uint8_t& sorted, int lo, int hi);

namespace bg1_shapes_detail {
// A code's BG1 lies directly under a blended light layer.
inline bool under_light(uint8_t code, int32_t light_mask) {
  return (code >> 4) == 1 && ((light_mask >> (code & 15)) & 1) != 0;
}
// BG0, BG1 or the backdrop is on top, or BG1 is under light: the codes say
// whether BG1 shows, and a shape pixel there is visible.
inline bool codes_decide(uint8_t code, int32_t light_mask) {
  const int lo = code & 15;
  return code != 255 && (lo == 0 || lo == 1 || lo == 5 || under_light(code, light_mask));
}
// Whether BG1 map pixel (mx, my) of the served cells is opaque.
bool tile_opaque(const MapSourceCells& cells, int32_t rows, const std::vector<uint8_t>& tiles, int mx, int my);
// The thread's opaque map, (w + 128) x (h + 128) bytes, and its anchors.
std::vector<uint8_t>& opaque_map();
std::vector<CellAnchor>& anchors();
// Fills the thread's anchor list for the build's view.
void build_anchors(zan_focus_detail::SceneBuild& build);
uint64_t pass_key(const zan_focus_detail::SceneBuild& build, uint64_t map_key);
// The run's record of what it wrote, for the cache.
struct RunRecord {
  std::vector<ShapePixelWrite> writes;
  std::vector<int32_t> cells;
};
bool cache_on();     // ZAN_BG1_CACHE
bool cache_check();  // ZAN_BG1_CACHE_CHECK
// Counts the frame, empties the run's record and looks the key up: the hit
// entry, or -1. Outside check mode a hit is replayed into the scene
// (`pixels` scene pixels) and `replayed` set: the run ends there.
int cache_lookup(uint64_t key, RunRecord& run, size_t pixels, bool* replayed);
// At the end of a run: compares after a hit in check mode, stores after a
// miss.
void cache_finish(uint64_t key, int hit, RunRecord& run);
// Forgets the kept opaque map (tests start from a cold thread with it).
void forget_opaque_map();
}  // namespace bg1_shapes_detail

}  // namespace zan
