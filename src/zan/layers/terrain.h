// The terrain: the map's cells rasterised into the fifteen terrain layers
// (zan/scene.h) by `SceneBuild::terrain_pass` (zan/scene/scene_build.h).
//
// Inputs: the build's size, margins, map origin, captured cell table, the
// drawn-height grids, block-index grid, height memo and round-block list of
// "setup.cells", and the light numbers and shadow map of the roofs-and-shade
// step. Outputs: g_layer_xz, _y, _covered, _surface, _face, _ao, _top_mark,
// _slope, _cell, _wx, _wz, _bxz, _by, _back, _back_ao; the build's
// terrain_ao_radius and terrain_keys.
//
// `terrain_rows` draws cells far to near for one band of rows; several bands
// run at once on the row pool and each writes only its own rows. The light
// factors and the rounded blocks are called from those bands and only read
// the build and the shadow map.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/layers/terrain_layers.h"
#include "zan/scene/scene_build.h"

namespace zan {

using zan_focus_detail::SceneBuild;

// The occlusion of a top pixel, with the cell, band level and cell position
// it was computed for packed into its tag (0: empty). It depends on nothing
// else but the inputs TerrainOcclusionKeep::key covers, so a later frame
// with the same key draws the same (x, z, level, u, v) with it instead of
// computing it again: a sun move relights every top pixel without its
// occlusion. Each pixel has two slots, for a top drawn over another.
struct TerrainOcclusionSlot {
  uint64_t tag = 0;
  float occlusion = 0.0f;
};
struct TerrainOcclusionKeep {
  std::vector<TerrainOcclusionSlot> slots;  // 2 x W x H
  uint32_t key = 0;
  uint8_t valid = 0;
};
extern TerrainOcclusionKeep g_terrain_occlusion_keep;
// Over everything a top pixel's occlusion reads besides its cell, level and
// position: the height memo, the block grid, list and table, the reach, the
// map and the switches. Builds the calling thread's block table.
uint32_t terrain_occlusion_key(const SceneBuild& scene);
// Sized for the build and emptied unless the key still stands; the slots
// for this frame's drawing, or null when the keep is off.
TerrainOcclusionSlot* terrain_occlusion_prepare(const SceneBuild& scene, size_t pixels);

// What every call of `terrain_rows` receives from the pass.
struct TerrainRowContext {
  SceneBuild* scene;
  const int64_t& pixels;  // W x H
  const bool& back;       // the behind layers are wanted
  // Light only (mode bit 2): W x H bytes, zero before the run, marking the
  // pixels a surface was drawn on so far.
  uint8_t* drawn = nullptr;
  // The kept occlusion of top pixels (see TerrainOcclusionKeep), null when
  // the frame keeps none.
  struct TerrainOcclusionSlot* occlusion = nullptr;
};

// mode bit 0: size and reset the layers (only when fresh); bit 1: draw rows
// [first_row, end_row); bit 2: with bit 1, only the light layers (ao and
// back_ao, reset by the caller) over a shape already in place. When not fresh, pixels inside the kept box
// [keep_x0, keep_x1) x [keep_y0, keep_y1) are left alone.
void terrain_rows(const TerrainRowContext& context, bool fresh, int32_t keep_x0, int32_t keep_x1, int32_t keep_y0,
                  int32_t keep_y1, int32_t first_row, int32_t end_row, int32_t mode);

// The drawing state of one call of `terrain_rows`: its rows, the kept box,
// and the layers it writes (null: the group is not drawn this frame).
struct TerrainBand {
  bool fresh = true;
  int32_t keep_x0 = 0, keep_x1 = 0, keep_y0 = 0, keep_y1 = 0;
  int32_t first_row = 0, end_row = 0;
  int32_t width = 0, height = 0;
  int32_t* xz = nullptr;
  int32_t* y = nullptr;
  uint8_t* covered = nullptr;
  uint8_t* surface = nullptr;
  uint8_t* face = nullptr;
  uint8_t* ao = nullptr;
  uint8_t* top_mark = nullptr;
  int8_t* slope = nullptr;
  int16_t* cell = nullptr;
  int16_t* wx = nullptr;  // only while the lamp set-up asks for fresh positions
  int16_t* wz = nullptr;
  int32_t* bxz = nullptr;
  int32_t* by = nullptr;
  uint8_t* back = nullptr;
  uint8_t* back_ao = nullptr;
  // Light only: the shape layers are left as they are (they hold this
  // frame's shape already) and `drawn` stands in for the covered layer's
  // progress while the cells are drawn.
  bool light_only = false;
  uint8_t* drawn = nullptr;
  TerrainOcclusionSlot* occlusion = nullptr;

  bool shape() const { return !light_only; }

  // Whether pixel (column, row) may be written by this call.
  bool writable(int32_t column, int32_t row) const {
    if (column < 0 || column >= width || row < first_row || row >= end_row || row < 0 || row >= height) return false;
    return fresh || column < keep_x0 || column >= keep_x1 || row < keep_y0 || row >= keep_y1;
  }
  // A column that the kept box holds for every row is skipped whole.
  bool column_kept(int32_t column) const {
    return !fresh && column >= keep_x0 && column < keep_x1 && keep_y0 <= 0 && keep_y1 >= height;
  }
  // Before a surface is drawn over a covered pixel, what it hides moves to
  // the behind layers.
  void keep_behind(size_t i) const {
    if (!bxz) return;
    if (light_only) {
      if (drawn[i] && back_ao) back_ao[i] = ao[i];
      drawn[i] = 1;
      return;
    }
    if (!covered[i]) return;
    bxz[i] = xz[i];
    by[i] = y[i];
    back[i] = surface[i];
    if (back_ao && ao) back_ao[i] = ao[i];
  }
};

// The raised, rounded part of round block `block` that belongs to cell
// (x, z), drawn into the band's rows.
void round_blocks(const TerrainRowContext& context, const TerrainBand& band, int32_t block, int32_t x, int32_t z);

// Shadow amount 0..1 at world (x, z), height y, softened along (dx, dz).
float terrain_shade_at(const SceneBuild& scene, float x, float z, float y, float dx, float dz);

// The calling thread's block table, rebuilt from its round-block list at the
// start of every drawing call: per block the highest own level of its cells
// (-1 none), the level it rises from, and whether its +X or +Z side is open.
struct TerrainBlockTable {
  std::vector<int32_t> top, base;
  std::vector<uint8_t> open;
};
TerrainBlockTable& terrain_block_table();
void terrain_block_table_build(const SceneBuild& scene);

// A cell's own level: its height byte when the cell is walkable, else the
// drawn height (also off the map); -1 none.
int32_t terrain_own_height(const SceneBuild& scene, int32_t x, int32_t z);

// Ambient occlusion of one band of one cell by its higher neighbours and
// nearby raised round blocks.
struct CellOcclusion {
  const SceneBuild* scene = nullptr;
  float steps[9] = {};  // (dx + 1) x 3 + (dz + 1): height units above the band
  uint8_t flags[9] = {};  // covered by a round block's own occlusion
  float edge_x = 0.0f, edge_z = 0.0f;  // added to the -X and -Z edge distances
  int32_t blocks[9] = {};
  int32_t block_count = 0;
  bool any = false;  // some neighbour or block occludes: most cells have none
  int32_t band_height = 0;
  int32_t x = 0, z = 0;

  // Occlusion 0..1 at (u, v) world units from the cell's -X and -Z edges.
  float cell_square_ao(float u, float v) const;
};
void cell_occlusion_begin(CellOcclusion& record, const SceneBuild& scene, int32_t x, int32_t z, int32_t band_height);

// Light factors 0..255 (255 unshaded). The byte of an occlusion amount and
// a sun term, with the occlusion left out on maps 59 to 61.
uint8_t terrain_light_byte(const SceneBuild& scene, float occlusion, float sun);
uint8_t terrain_top_light(const CellOcclusion& record, float u0, float v0, float y, bool top_mark);
// The same with the record's occlusion at (u0, v0) already known.
uint8_t terrain_top_light_with(const CellOcclusion& record, float occlusion, float u0, float v0, float y,
                               bool top_mark);
uint8_t terrain_wall_light(const SceneBuild& scene, int32_t x, int32_t z, int32_t column, bool plus_x, float y,
                           int32_t front_height);
uint8_t terrain_slit_light(const SceneBuild& scene, float y, float y_out, float y_main);

// A result the terrain pass set aside when another took its place; a
// camera that comes back to its place takes it again.
struct TerrainCacheEntry {
  TerrainLayers layers;
  uint32_t key = 0;
  uint32_t parts = 0;
  uint64_t generation = 0;
  uint32_t last_used = 0;
  uint8_t valid = 0;
};

// The remembered results of the terrain pass: the current one (key, valid,
// layers, parts, generation: the one a hit put back or the frame stored)
// and the ones set aside before it.
struct TerrainPassCache {
  uint32_t frames = 0;
  uint32_t hits = 0;
  uint32_t checked = 0;
  uint32_t mismatched = 0;
  uint32_t key = 0;
  uint8_t valid = 0;
  uint8_t last_hit = 0;
  TerrainLayers layers;
  uint32_t parts = 0;
  // Counts the results the cache has held (0: none yet); a build that took
  // the result back records the count in SceneBuild::terrain_restored.
  uint64_t generation = 0;
  // Results stored so far; each stored result's generation is its count, so
  // that no two results held at once share one.
  uint64_t stored = 0;
  TerrainCacheEntry aside[4];
  // The keys of the last frames: a result is stored when its key was seen
  // among them (a camera that steps back and forth between places).
  uint32_t recent[8] = {};
  int32_t next = 0;
};
extern TerrainPassCache g_terrain_pass_cache;

// The last computed result of this thread, for the shift after a pan.
struct TerrainShiftKeep {
  TerrainLayers layers;
  int32_t parts = 0;
  uint32_t key = 0;
  uint32_t shape_key = 0;  // over what its shape layers read
  int32_t origin_x = 0, origin_y = 0;
  uint8_t valid = 0;
  uint8_t world_valid = 0;
  uint32_t shifts = 0, checked = 0, mismatched = 0;
  uint32_t relights = 0;  // frames that drew only the light over this shape
};
extern thread_local TerrainShiftKeep g_terrain_shift_keep;

namespace terrain_detail {
// Switches, each read once (again after env_reset_for_tests).
float ao_radius_override();  // ZAN_PERSP_AO_R, 0 unset
bool cache_on();
bool cache_check();
bool store_twice();
bool shift_on();
bool shift_check();
bool shift_log();
bool serial();
bool par_check();
bool round_no_top_ring();
float round_terminator();  // sine of ZAN_ROUND_TERMINATOR
bool round_shadow_near();
float slit_shade();
bool round_square_ao();
bool occlusion_keep_on();  // ZAN_PASS_AO_KEEP, on unless 0
// Occlusion is left out on these maps (59 to 61).
bool ao_off_map(int32_t map);
// The -X and -Z edge offsets of a cell's occlusion.
void edge_offsets(int32_t map, int32_t x, int32_t z, float* d, float* e);
// The pass's three process-wide check counters, for tests.
void reset_counters();
// Whether the last call ran its rows on the pool.
bool last_run_parallel();
}  // namespace terrain_detail

}  // namespace zan
