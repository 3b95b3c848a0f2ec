// The terrain pass around the rasteriser: the occlusion reach, the two keys,
// one cached result for a still map, the shift of the last result after a
// pure camera pan, the serial or row-parallel run, and three self-checks
// that redo the work the plain way and log whether both agree.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "runtime/env.h"
#include "zan/layers/terrain.h"
#include "zan/lift/scene_lift.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"
#include "zan/scene/layer_copy.h"
#include "zan/scene/row_pool.h"
#include "zan/settings/list_settings.h"

namespace zan {

TerrainPassCache g_terrain_pass_cache;
thread_local TerrainShiftKeep g_terrain_shift_keep;

namespace {

// Process-wide counters of the parallel check; only the building thread
// touches them.
long g_par_checked = 0;
long g_par_different = 0;
bool g_last_parallel = false;

bool on_when_set(const char* name) { return env_switch(name, EnvSwitch::OnWhenSet); }
bool on_leading(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }
bool on_unless_zero(const char* name) { return env_switch(name, EnvSwitch::OnUnlessSetLeadingZero); }

constexpr uint32_t kPrime = 16777619u;

struct Fnv {
  uint32_t h = 0x811c9dc5u;
  void word(uint32_t w) { h = (h ^ w) * kPrime; }
  void real(float f) { word(std::bit_cast<uint32_t>(f)); }
  void bytes(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) word(p[i]);
  }
};

struct Keys {
  uint32_t base = 0, terrain = 0, shift = 0, shadow = 0, ground = 0;
  // Over what the shape layers read (the base and the layer groups), at
  // this camera: a sun move keeps it.
  uint32_t shape = 0;
};

Keys pass_keys(const SceneBuild& s, bool back, bool world, bool light, bool lamps) {
  const uint8_t* cells = s.ewram ? s.ewram + rel::kMapCellTableOffset : nullptr;
  const uint32_t tag = back ? 0x9e3779b9u : 0u;
  const uint32_t shadow = s.shadow_strength > 0.0f ? g_shadow_map_key : 0u;
  auto chain = [&](bool screen, bool origin, bool lamp_bit, uint32_t* base) {
    Fnv f;
    f.word(static_cast<uint32_t>(s.width + 0x10000));
    f.word(static_cast<uint32_t>(s.height + 0x10000));
    if (screen) {
      f.word(static_cast<uint32_t>(s.screen_x + 0x10000));
      f.word(static_cast<uint32_t>(s.screen_y + 0x10000));
    }
    if (origin) {
      f.word(static_cast<uint32_t>(s.origin_x + 0x10000));
      f.word(static_cast<uint32_t>(s.origin_y + 0x10000));
    }
    if (cells) f.bytes(cells, 32 * 32 * 4);
    f.word(s.terrain_table);
    f.word(s.cells_key);
    f.word(tag);
    if (base) *base = f.h;
    f.real(s.ao_strength);
    f.real(s.shadow_strength);
    f.real(s.terrain_ao_radius);
    f.real(s.sun_dx);
    f.real(s.sun_dz);
    uint32_t h = (f.h ^ shadow) * kPrime;
    const uint32_t bits = (light ? 1u : 0u) << 3 | (lamp_bit && lamps ? 1u : 0u) << 2 | (world ? 3u : 1u);
    return (h ^ bits) * kPrime;
  };
  Keys k;
  k.terrain = chain(true, true, true, &k.base);
  k.shift = chain(true, false, false, nullptr);
  k.ground = chain(false, false, true, nullptr);
  k.shadow = shadow;
  const uint32_t groups = (light ? 1u : 0u) << 3 | (lamps ? 1u : 0u) << 2 | (world ? 3u : 1u);
  k.shape = ((k.base ^ 0x5bd1e995u) * kPrime ^ groups) * kPrime;
  return k;
}

// A group the parts word leaves out is emptied, so that a stale copy of an
// earlier frame of the same size cannot pass for this one.
void drop_absent_groups(uint32_t parts) {
  if (!(parts & kTerrainPartLight)) g_layer_ao.clear();
  if (!(parts & kTerrainPartBehind)) {
    g_layer_bxz.clear();
    g_layer_by.clear();
    g_layer_back.clear();
  }
  if (!(parts & kTerrainPartLight) || !(parts & kTerrainPartBehind)) g_layer_back_ao.clear();
}

// The current result set aside, over the free entry or else the one used
// longest ago; the current vectors take that entry's storage.
void set_aside(TerrainPassCache& cache) {
  TerrainCacheEntry* slot = &cache.aside[0];
  for (TerrainCacheEntry& e : cache.aside) {
    if (!e.valid) {
      slot = &e;
      break;
    }
    if (e.last_used < slot->last_used) slot = &e;
  }
  slot->layers.swap(cache.layers);
  slot->key = cache.key;
  slot->parts = cache.parts;
  slot->generation = cache.generation;
  slot->last_used = cache.frames;
  slot->valid = 1;
  cache.valid = 0;
}

// A set-aside result under `key` made the current one again (the current
// one set aside in its place); false when none is held.
bool take_aside(TerrainPassCache& cache, uint32_t key) {
  for (TerrainCacheEntry& e : cache.aside) {
    if (!e.valid || e.key != key) continue;
    TerrainLayers& held = e.layers;
    const uint32_t parts = e.parts;
    const uint64_t generation = e.generation;
    if (cache.valid) {
      e.layers.swap(cache.layers);
      e.key = cache.key;
      e.parts = cache.parts;
      e.generation = cache.generation;
      e.last_used = cache.frames;
    } else {
      held.swap(cache.layers);
      e.valid = 0;
    }
    cache.key = key;
    cache.parts = parts;
    cache.generation = generation;
    cache.valid = 1;
    return true;
  }
  return false;
}

// Every set-aside entry sized for a result like the current one, so that
// the first store over its storage allocates nothing.
void reserve_aside(TerrainPassCache& cache) {
  const TerrainLayers& c = cache.layers;
  for (TerrainCacheEntry& e : cache.aside) {
    TerrainLayers& l = e.layers;
    l.xz.reserve(c.xz.size());
    l.y.reserve(c.y.size());
    l.covered.reserve(c.covered.size());
    l.surface.reserve(c.surface.size());
    l.face.reserve(c.face.size());
    l.ao.reserve(c.ao.size());
    l.top_mark.reserve(c.top_mark.size());
    l.slope.reserve(c.slope.size());
    l.cell.reserve(c.cell.size());
    l.wx.reserve(c.wx.size());
    l.wz.reserve(c.wz.size());
    l.bxz.reserve(c.bxz.size());
    l.by.reserve(c.by.size());
    l.back.reserve(c.back.size());
    l.back_ao.reserve(c.back_ao.size());
  }
}

void note_recent(TerrainPassCache& cache, uint32_t key) {
  cache.recent[cache.next] = key;
  cache.next = (cache.next + 1) % 8;
}

bool seen_recently(const TerrainPassCache& cache, uint32_t key) {
  for (uint32_t k : cache.recent)
    if (k == key) return true;
  return false;
}

// The eight layers every result holds, from a kept copy into the scene.
void add_always_present(LayerCopies& copies, const TerrainLayers& r) {
  copies.add(g_layer_xz, r.xz);
  copies.add(g_layer_y, r.y);
  copies.add(g_layer_covered, r.covered);
  copies.add(g_layer_surface, r.surface);
  copies.add(g_layer_cell, r.cell);
  copies.add(g_layer_face, r.face);
  copies.add(g_layer_top_mark, r.top_mark);
  copies.add(g_layer_slope, r.slope);
}

void restore(const TerrainLayers& r, uint32_t parts) {
  LayerCopies copies;
  add_always_present(copies, r);
  if (parts & kTerrainPartWorld) {
    copies.add(g_layer_wx, r.wx);
    copies.add(g_layer_wz, r.wz);
  }
  if (parts & kTerrainPartLight) copies.add(g_layer_ao, r.ao);
  if (parts & kTerrainPartBehind) {
    copies.add(g_layer_bxz, r.bxz);
    copies.add(g_layer_by, r.by);
    copies.add(g_layer_back, r.back);
  }
  if ((parts & kTerrainPartLight) && (parts & kTerrainPartBehind)) copies.add(g_layer_back_ao, r.back_ao);
  copies.run();
  drop_absent_groups(parts);
}

// The kept result's shape layers into the scene, and its light layers
// reset, for a light-only run over them. World positions are copied where
// a surface was drawn, the only pixels a fresh run writes them on.
void restore_shape(const TerrainLayers& k, uint32_t parts, bool world_fresh, int32_t W, int32_t H) {
  LayerCopies copies;
  add_always_present(copies, k);
  const bool behind = (parts & kTerrainPartBehind) != 0;
  if (behind) {
    copies.add(g_layer_bxz, k.bxz);
    copies.add(g_layer_by, k.by);
    copies.add(g_layer_back, k.back);
  }
  copies.run();
  layer_reset<uint8_t>(g_layer_ao, W, H, kLayerUnshaded);
  if (behind) layer_reset<uint8_t>(g_layer_back_ao, W, H, kLayerUnshaded);
  drop_absent_groups(parts);
  if (world_fresh) {
    const size_t n = k.covered.size();
    for (size_t i = 0; i < n; ++i) {
      if (!k.covered[i]) continue;
      g_layer_wx[i] = k.wx[i];
      g_layer_wz[i] = k.wz[i];
    }
  }
}

// After moving a result aside, the scene gets back the world positions the
// rows only overwrite on covered pixels (copies when the scene wants them,
// the moved storage itself when it does not).
void world_back(TerrainLayers& aside, bool world) {
  if (world) {
    g_layer_wx = aside.wx;
    g_layer_wz = aside.wz;
  } else {
    aside.wx.swap(g_layer_wx);
    aside.wz.swap(g_layer_wz);
  }
}

// The scene (computed the plain way) against another result of the same
// frame, in the set both checks compare.
bool same_as_scene(const TerrainLayers& other, const std::vector<uint8_t>& other_top_mark, bool light, bool back,
                   bool world_fresh) {
  bool same = other.xz == g_layer_xz && other.y == g_layer_y && other.covered == g_layer_covered &&
              other.surface == g_layer_surface && other.cell == g_layer_cell && other.face == g_layer_face &&
              other.slope == g_layer_slope && other_top_mark == g_layer_top_mark;
  if (same && light) same = other.ao == g_layer_ao;
  if (same && back) {
    same = other.bxz == g_layer_bxz && other.by == g_layer_by && other.back == g_layer_back;
    if (same && light) same = other.back_ao == g_layer_back_ao;
  }
  if (same && world_fresh) {
    const size_t n = g_layer_covered.size();
    if (other.wx.size() != g_layer_wx.size() || other.wz.size() != g_layer_wz.size() || g_layer_wx.size() < n ||
        g_layer_wz.size() < n) {
      return false;
    }
    for (size_t i = 0; i < n && same; ++i) {
      if (g_layer_covered[i]) same = other.wx[i] == g_layer_wx[i] && other.wz[i] == g_layer_wz[i];
    }
  }
  return same;
}

bool cache_same(const TerrainLayers& expected, uint32_t parts) {
  bool same = expected.slope == g_layer_slope && expected.xz == g_layer_xz && expected.y == g_layer_y &&
              expected.covered == g_layer_covered && expected.surface == g_layer_surface &&
              expected.cell == g_layer_cell && expected.face == g_layer_face;
  if (same && (parts & kTerrainPartWorld)) same = expected.wx == g_layer_wx && expected.wz == g_layer_wz;
  if (same && (parts & kTerrainPartLight)) same = expected.ao == g_layer_ao;
  if (same && (parts & kTerrainPartBehind))
    same = expected.bxz == g_layer_bxz && expected.by == g_layer_by && expected.back == g_layer_back;
  if (same && (parts & kTerrainPartLight) && (parts & kTerrainPartBehind)) same = expected.back_ao == g_layer_back_ao;
  return same;
}

// Row workers only read the per-tile-byte caches: the building thread fills
// them for every tile byte the map's cells use before the rows fan out.
void fill_tile_caches(SceneBuild& s) {
  if (!s.ewram) return;
  const uint8_t* cells = s.ewram + rel::kMapCellTableOffset;
  bool seen[256] = {};
  for (int i = 0; i < 32 * 32; ++i) {
    const int tile = cells[4 * i];
    if (seen[tile]) continue;
    seen[tile] = true;
    s.record_id(tile);
    if (s.prop_kinds[tile] == -128) s.prop_kinds[tile] = static_cast<int8_t>(s.record_prop_kind(tile));
    s.record_marked(tile);
  }
}

// The kept result moved by (dx, dy) into rows [first_row, end_row) of a
// scene layer already sized; pixels outside the kept box get `fill`.
template <class T>
void shift_rows(std::vector<T>& scene, const std::vector<T>& kept, T fill, int32_t W, int32_t dx, int32_t dy,
                int32_t x0, int32_t x1, int32_t y0, int32_t y1, size_t per, int32_t first_row, int32_t end_row) {
  T* out = scene.data();
  for (int32_t r = first_row; r < end_row; ++r) {
    T* row = out + static_cast<size_t>(r) * static_cast<size_t>(W) * per;
    if (r < y0 || r >= y1) {
      std::fill(row, row + static_cast<size_t>(W) * per, fill);
      continue;
    }
    std::fill(row, row + static_cast<size_t>(std::max(x0, 0)) * per, fill);
    if (x1 > x0) {
      const T* from = kept.data() + (static_cast<size_t>(r - dy) * static_cast<size_t>(W) + static_cast<size_t>(x0 - dx)) * per;
      std::copy(from, from + static_cast<size_t>(x1 - x0) * per, row + static_cast<size_t>(x0) * per);
    }
    std::fill(row + static_cast<size_t>(std::max(x1, x0)) * per, row + static_cast<size_t>(W) * per, fill);
  }
}

constexpr int kMaxShiftBands = 8;

// Row bounds of `bands` bands of a shifted frame with about the same work
// each: the exposed pixels of their rows plus a fixed share a row.
void shift_band_bounds(int32_t W, int32_t H, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int bands,
                       int32_t* bounds) {
  const auto work = [&](int32_t r) -> int64_t {
    const int32_t exposed = r < y0 || r >= y1 ? W : W - std::max(x1 - x0, 0);
    return exposed + W / 8;
  };
  int64_t total = 0;
  for (int32_t r = 0; r < H; ++r) total += work(r);
  bounds[0] = 0;
  int64_t sum = 0;
  int32_t r = 0;
  for (int b = 1; b < bands; ++b) {
    const int64_t target = total * b / bands;
    while (r < H && sum + work(r) <= target) sum += work(r++);
    bounds[b] = std::max(r, bounds[b - 1]);
  }
  bounds[bands] = H;
}

// A pool worker's own round-block list while it draws for another thread;
// its storage stays with the worker from frame to frame.
thread_local std::vector<RoundBlock> t_borrowed_blocks;

// Runs the rows of one band on a pool worker with the caller's capture flag
// and the caller's round-block list.
struct TerrainPassRowLambda {
  const TerrainRowContext* context;
  bool capture;
  const std::vector<RoundBlock>* blocks;
  std::thread::id caller;
  int32_t mode = 2;  // `terrain_rows` mode of the fresh rows

  void operator()(int, int first_row, int end_row) const { draw(true, 0, 0, 0, 0, first_row, end_row); }

  void draw(bool fresh, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int first_row, int end_row) const {
    const bool own_capture = g_use_capture;
    g_use_capture = capture;
    const bool other = std::this_thread::get_id() != caller;
    if (other) {
      t_borrowed_blocks.swap(g_terrain_scratch);
      g_terrain_scratch.assign(blocks->begin(), blocks->end());
    }
    terrain_rows(*context, fresh, x0, x1, y0, y1, first_row, end_row, fresh ? mode : 2);
    if (other) g_terrain_scratch.swap(t_borrowed_blocks);
    g_use_capture = own_capture;
  }
};

}  // namespace

namespace terrain_detail {

float ao_radius_override() {
  static EnvOnce<float> v;
  return v.get([] {
    if (!env_text("ZAN_PERSP_AO_R")) return 0.0f;
    return std::max(2.0f, static_cast<float>(env_double("ZAN_PERSP_AO_R", 2.0)));
  });
}
bool cache_on() {
  static EnvOnce<bool> v;
  return v.get([] { return on_unless_zero("ZAN_PASS_CACHE"); });
}
bool cache_check() {
  static EnvOnce<bool> v;
  return v.get([] { return on_leading("ZAN_PASS_CACHE_CHECK"); });
}
bool store_twice() {
  static EnvOnce<bool> v;
  return v.get([] { return on_when_set("ZAN_CACHE_STORE_TWICE"); });
}
bool shift_on() {
  static EnvOnce<bool> v;
  return v.get([] { return on_unless_zero("ZAN_PASS_SHIFT"); });
}
bool shift_check() {
  static EnvOnce<bool> v;
  return v.get([] { return on_leading("ZAN_PASS_SHIFT_CHECK"); });
}
bool shift_log() {
  static EnvOnce<bool> v;
  return v.get([] { return on_leading("ZAN_PASS_SHIFT_LOG"); });
}
bool serial() {
  static EnvOnce<bool> v;
  return v.get([] { return on_when_set("ZAN_PASS_SERIAL"); });
}
bool par_check() {
  static EnvOnce<bool> v;
  return v.get([] { return on_leading("ZAN_PASS_PAR_CHECK"); });
}

void reset_counters() {
  g_par_checked = 0;
  g_par_different = 0;
}
bool last_run_parallel() { return g_last_parallel; }

}  // namespace terrain_detail

namespace zan_focus_detail {

void SceneBuild::terrain_pass() {
  using namespace terrain_detail;
  TerrainPassCache& cache = g_terrain_pass_cache;
  TerrainShiftKeep& keep = g_terrain_shift_keep;

  // 1. The occlusion reach.
  const float reach = ao_radius_override();
  const float setting = settings_ao_radius();
  terrain_ao_radius = reach > 0.0f ? reach : (setting > 0.0f ? setting : 16.0f);
  const int32_t W = std::max(width, 0), H = std::max(height, 0);
  const int64_t n = static_cast<int64_t>(W) * static_cast<int64_t>(H);
  pixel_count = n;
  const bool back = lift_walls_on() && capture && capture->warp_hook_on && capture->under_valid;
  const bool world = world_xz_sized, light = ao_or_shadow_on != 0, lamps = lamp_positions_wanted();
  const bool world_fresh = world && lamps;
  const uint32_t parts = (world ? kTerrainPartWorld : 0u) | (light ? kTerrainPartLight : 0u) |
                         (back ? kTerrainPartBehind : 0u);

  // 2-3. The keys.
  const Keys keys = pass_keys(*this, back, world, light, lamps);
  terrain_keys[0] = keys.terrain;
  terrain_keys[1] = keys.base;
  terrain_keys[2] = keys.shift;
  terrain_keys[3] = keys.ground;

  // 4.
  stage_timer_lap(timer, "scene.terrain");
  cache.frames += 1;
  g_last_parallel = false;
  TerrainRowContext context{this, n, back};

  // 5. The cache.
  bool hit = false, checked_hit = false;
  TerrainLayers expected;
  if (cache_on() && !(cache.valid && cache.key == keys.terrain)) take_aside(cache, keys.terrain);
  if (cache_on() && cache.valid && cache.key == keys.terrain) {
    hit = true;
    cache.hits += 1;
    restore(cache.layers, cache.parts);
    if (!cache_check()) {
      cache.last_hit = 1;
      terrain_restored = cache.generation;
      note_recent(cache, keys.terrain);
      return;
    }
    checked_hit = true;
    expected.swap_with_scene();
    world_back(expected, world);
  }

  // 6. The shift.
  const int32_t dx = origin_x - keep.origin_x, dy = origin_y - keep.origin_y;
  bool shifted = false;
  if (!hit && shift_on() && keep.valid && keep.key == keys.shift && keep.parts == static_cast<int32_t>(parts) &&
      keep.layers.xz.size() == static_cast<size_t>(n) && std::abs(dx) < W / 2 && std::abs(dy) < H / 2 &&
      (!world_fresh || keep.world_valid)) {
    const size_t un = static_cast<size_t>(n);
    const TerrainLayers& k = keep.layers;
    shifted = k.y.size() == un && k.covered.size() == un && k.surface.size() == un && k.face.size() == un &&
              k.top_mark.size() == un && k.slope.size() == 2 * un && k.cell.size() == un &&
              (!world_fresh || (k.wx.size() == un && k.wz.size() == un)) && (!light || k.ao.size() == un) &&
              (!back || (k.bxz.size() == un && k.by.size() == un && k.back.size() == un)) &&
              (!(back && light) || k.back_ao.size() == un);
  }

  // 6b. After a sun move alone the kept shape stands; only its light is
  // drawn again.
  bool relit = false;
  if (!hit && !shifted && light && shift_on() && keep.valid && dx == 0 && dy == 0 && keep.shape_key == keys.shape &&
      keep.parts == static_cast<int32_t>(parts) && (!world_fresh || keep.world_valid)) {
    const size_t un = static_cast<size_t>(n);
    const TerrainLayers& k = keep.layers;
    relit = k.xz.size() == un && k.y.size() == un && k.covered.size() == un && k.surface.size() == un &&
            k.face.size() == un && k.top_mark.size() == un && k.slope.size() == 2 * un && k.cell.size() == un &&
            (!world_fresh || (k.wx.size() == un && k.wz.size() == un && g_layer_wx.size() == un &&
                              g_layer_wz.size() == un)) &&
            (!back || (k.bxz.size() == un && k.by.size() == un && k.back.size() == un));
  }

  // 7.
  if (shift_log() && !hit && !shifted) {
    std::fprintf(stderr,
                 "pass-shift: no: kept %d, still key %s (%08x -> %08x), parts %u -> %u, moved %d, %d, world %d dirty %d "
                 "kept's %d, shadow key %08x\n",
                 keep.valid, keep.key == keys.shift ? "same" : "CHANGED", keep.key, keys.shift,
                 static_cast<unsigned>(keep.parts), parts, dx, dy, world ? 1 : 0, lamps ? 1 : 0, keep.world_valid,
                 keys.shadow);
  }

  fill_tile_caches(*this);
  context.occlusion = light ? terrain_occlusion_prepare(*this, static_cast<size_t>(n)) : nullptr;
  if (!shifted) {
    // 8. Computed afresh, or only its light over the kept shape.
    static std::vector<uint8_t> drawn;
    drawn.reserve(static_cast<size_t>(n));  // on the fresh run, not the first relight
    if (relit) {
      restore_shape(keep.layers, parts, world_fresh, W, H);
      drawn.assign(static_cast<size_t>(n), 0);
      context.drawn = drawn.data();
      keep.relights += 1;
    }
    const int lanes = row_pool_lanes();
    const bool parallel = !serial() && lanes >= 2 && H >= 4 * lanes;
    if (!parallel) {
      terrain_rows(context, true, 0, 0, 0, 0, 0, H, relit ? 6 : 3);
    } else {
      g_last_parallel = true;
      if (!relit) terrain_rows(context, true, 0, 0, 0, 0, 0, 0, 1);
      const TerrainPassRowLambda terrain_pass_row_lambda{&context, g_use_capture, &g_terrain_scratch,
                                                         std::this_thread::get_id(), relit ? 6 : 2};
      row_pool_for(H, (H + lanes - 1) / lanes, terrain_pass_row_lambda);
      if (par_check()) {
        const std::vector<uint8_t> top_mark = g_layer_top_mark;
        TerrainLayers other;
        other.swap_with_scene();
        world_back(other, world);
        terrain_rows(context, true, 0, 0, 0, 0, 0, H, 3);
        const bool same = same_as_scene(other, top_mark, light, back, world_fresh);
        g_par_checked += 1;
        if (!same) g_par_different += 1;
        if (!same || g_par_checked % 60 == 1) {
          std::fprintf(stderr, "pass-par-check: %s (%ld checked, %ld with a difference)\n",
                       same ? "the same" : "DIFFERENT", g_par_checked, g_par_different);
        }
      }
    }
  } else {
    // 9. The kept result moved with the camera; only the exposed strips are drawn.
    const int32_t x0 = std::max(dx, 0), x1 = std::min(W, W + dx), y0 = std::max(dy, 0), y1 = std::min(H, H + dy);
    const TerrainLayers& k = keep.layers;
    const size_t un = static_cast<size_t>(n);
    g_layer_xz.resize(un);
    g_layer_y.resize(un);
    g_layer_covered.resize(un);
    g_layer_surface.resize(un);
    g_layer_face.resize(un);
    g_layer_top_mark.resize(un);
    g_layer_slope.resize(2 * un);
    g_layer_cell.resize(un);
    if (world_fresh) {
      g_layer_wx.resize(un);
      g_layer_wz.resize(un);
    }
    if (back) {
      g_layer_bxz.resize(un);
      g_layer_by.resize(un);
      g_layer_back.resize(un);
    }
    if (light) g_layer_ao.resize(un);
    if (light && back) g_layer_back_ao.resize(un);
    drop_absent_groups(parts);
    // Each band moves its own rows of every layer, then draws the exposed
    // pixels of those rows: bands write disjoint rows, as the fresh run's do.
    const bool moved = dx != 0 || dy != 0;
    const TerrainPassRowLambda rows_of{&context, g_use_capture, &g_terrain_scratch, std::this_thread::get_id()};
    const auto band = [&](int, int first_row, int end_row) {
      shift_rows<int32_t>(g_layer_xz, k.xz, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      shift_rows<int32_t>(g_layer_y, k.y, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      shift_rows<uint8_t>(g_layer_covered, k.covered, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      shift_rows<uint8_t>(g_layer_surface, k.surface, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      shift_rows<uint8_t>(g_layer_face, k.face, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      shift_rows<uint8_t>(g_layer_top_mark, k.top_mark, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      shift_rows<int8_t>(g_layer_slope, k.slope, 0, W, dx, dy, x0, x1, y0, y1, 2, first_row, end_row);
      shift_rows<int16_t>(g_layer_cell, k.cell, kLayerNoCell, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      if (world_fresh) {
        shift_rows<int16_t>(g_layer_wx, k.wx, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
        shift_rows<int16_t>(g_layer_wz, k.wz, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      }
      if (back) {
        shift_rows<int32_t>(g_layer_bxz, k.bxz, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
        shift_rows<int32_t>(g_layer_by, k.by, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
        shift_rows<uint8_t>(g_layer_back, k.back, 0, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      }
      if (light) shift_rows<uint8_t>(g_layer_ao, k.ao, kLayerUnshaded, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      if (light && back)
        shift_rows<uint8_t>(g_layer_back_ao, k.back_ao, kLayerUnshaded, W, dx, dy, x0, x1, y0, y1, 1, first_row, end_row);
      for (int32_t r = first_row; r < end_row; ++r) {
        int32_t* row = g_layer_xz.data() + static_cast<size_t>(r) * static_cast<size_t>(W);
        const int32_t empty = scene_ground_depth(r, screen_y, origin_y);
        if (r < y0 || r >= y1) {
          std::fill(row, row + W, empty);
          continue;
        }
        std::fill(row, row + std::max(x0, 0), empty);
        std::fill(row + std::max(x1, x0), row + W, empty);
      }
      if (moved) rows_of.draw(false, x0, x1, y0, y1, first_row, end_row);
    };
    // A band's drawing walks every cell, so there is one band a lane, cut
    // where the exposed pixels (and a share for the walk) divide evenly.
    const int lanes = std::min(row_pool_lanes(), kMaxShiftBands);
    if (serial() || lanes < 2 || H < 4 * lanes) {
      band(0, 0, H);
    } else {
      int32_t bounds[kMaxShiftBands + 1];
      shift_band_bounds(W, H, x0, x1, y0, y1, lanes, bounds);
      row_pool_for(lanes, 1, row_body_with_capture([&](int, int first, int end) {
                     for (int b = first; b < end; ++b) band(b, bounds[b], bounds[b + 1]);
                   }));
    }
    keep.shifts += 1;
    if (shift_check()) {
      const std::vector<uint8_t> top_mark = g_layer_top_mark;
      TerrainLayers other;
      other.swap_with_scene();
      world_back(other, world);
      terrain_rows(context, true, 0, 0, 0, 0, 0, H, 3);
      const bool same = same_as_scene(other, top_mark, light, back, world_fresh);
      keep.checked += 1;
      if (!same) keep.mismatched += 1;
      if (!same || keep.checked % 300 == 1) {
        std::fprintf(stderr, "pass-shift-check: %s, moved by %d, %d (%ld shifts, %ld checked, %ld with a difference)\n",
                     same ? "the same" : "DIFFERENT", dx, dy, static_cast<long>(keep.shifts),
                     static_cast<long>(keep.checked), static_cast<long>(keep.mismatched));
      }
    }
  }

  // 10.
  if (checked_hit) {
    cache.checked += 1;
    if (!cache_same(expected, cache.parts)) cache.mismatched += 1;
    if (cache.checked % 60 == 0) {
      std::fprintf(stderr, "zan-focus: %s cache check frames=%ld hits=%ld checked=%ld mismatched=%ld\n", "pass",
                   static_cast<long>(cache.frames), static_cast<long>(cache.hits), static_cast<long>(cache.checked),
                   static_cast<long>(cache.mismatched));
    }
    // The cached result stays; the recomputed top marks stay with it.
    expected.swap_with_scene();
  } else {
    if (shift_on()) {
      // A relit result differs from the kept one in its light alone.
      if (relit) keep.layers.copy_light_from_scene(static_cast<TerrainLayerGroups>(parts));
      else keep.layers.copy_from_scene(static_cast<TerrainLayerGroups>(parts));
      keep.parts = static_cast<int32_t>(parts);
      keep.key = keys.shift;
      keep.shape_key = keys.shape;
      keep.origin_x = origin_x;
      keep.origin_y = origin_y;
      keep.valid = 1;
      keep.world_valid = world_fresh ? 1 : 0;
    }
    if (cache_on()) {
      // A result that replaces another sets it aside; so does a frame that
      // keeps none.
      if (cache.valid && cache.key != keys.terrain) set_aside(cache);
      if (keys.terrain == cache.key || (cache.last_hit && !store_twice()) || seen_recently(cache, keys.terrain)) {
        cache.parts = parts;
        cache.layers.copy_from_scene(static_cast<TerrainLayerGroups>(parts));
        reserve_aside(cache);
        cache.stored += 1;
        cache.generation = cache.stored;
        cache.valid = 1;
        cache.key = keys.terrain;
      } else {
        cache.key = keys.terrain;
        cache.valid = 0;
      }
    }
  }
  if (cache_on()) note_recent(cache, keys.terrain);
  // 11.
  cache.last_hit = hit ? 1 : 0;
}

}  // namespace zan_focus_detail

}  // namespace zan
