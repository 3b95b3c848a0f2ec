// Light factors of terrain pixels: ambient occlusion from higher neighbours
// and raised round blocks, and the sun term from the frame's shadow map.
// Called from row workers; reads only the build, the block table of the
// calling thread and the shadow map.
#include <algorithm>
#include <bit>
#include <cmath>

#include "runtime/env.h"
#include "zan/layers/shade_step.h"
#include "zan/layers/terrain.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"

namespace zan {

namespace terrain_detail {

bool round_no_top_ring() {
  static EnvOnce<bool> v;
  return v.get([] { return env_switch("ZAN_ROUND_NO_TOP_RING", EnvSwitch::OnWhenSet); });
}
float round_terminator() {
  static EnvOnce<float> v;
  return v.get([] {
    // The limit of 89 keeps the sine below 1; the default of 20 degrees gives about 0.342.
    const double degrees = std::clamp(env_double("ZAN_ROUND_TERMINATOR", 20.0), 0.0, 89.0);
    return static_cast<float>(std::sin(degrees * 3.14159265358979323846 / 180.0));
  });
}
bool round_shadow_near() {
  static EnvOnce<bool> v;
  return v.get([] { return env_switch("ZAN_ROUND_SHADOW_NEAR", EnvSwitch::OnWhenSet); });
}
// Scales both the occlusion and the shadow of slits: 1 keeps their full darkness, 0 leaves them
// unshaded.
float slit_shade() {
  static EnvOnce<float> v;
  return v.get([] { return static_cast<float>(std::clamp(env_double("ZAN_SLIT_SHADE", 0.5), 0.0, 1.0)); });
}
bool round_square_ao() {
  static EnvOnce<bool> v;
  return v.get([] { return env_switch("ZAN_ROUND_SQUARE_AO", EnvSwitch::OnWhenSet); });
}

bool occlusion_keep_on() {
  static EnvOnce<bool> v;
  return v.get([] { return env_switch("ZAN_PASS_AO_KEEP", EnvSwitch::OnUnlessSetLeadingZero); });
}

bool ao_off_map(int32_t map) { return map >= 59 && map <= 61; }

// cell_square_ao adds these to the distances from straight neighbours only, not diagonal ones.
// With 16, a point 4 units from the edge counts as 20 away, so the neighbour darkens it less or
// not at all.
void edge_offsets(int32_t map, int32_t x, int32_t z, float* d, float* e) {
  *d = 0.0f;
  *e = 0.0f;
  auto is = [x, z](int32_t cx, int32_t cz) { return x == cx && z == cz; };
  if (map == 36) {
    if (is(5, 5)) *e = 16.0f;
    if (is(11, 13) || is(11, 14)) *d = 16.0f;
  } else if (map == 37 || map == 38) {
    if (is(3, 3) || is(6, 9) || is(2, 17)) *d = 12.0f;
  } else if (map == 9) {
    if (is(2, 5) || is(6, 6)) *d = 12.0f;
  }
}

}  // namespace terrain_detail

namespace {

// std::lround for a float the cast to long is defined for, without the
// library call: the fraction v - trunc(v) of a float is exact.
inline long round_half_away(float v) {
  const long t = static_cast<long>(v);
  // Adding 0.5 and truncating would not do: the float just below 0.5 would round up to 1. Here 2.5
  // gives 3 and -2.5 gives -3.
  const float fraction = v - static_cast<float>(t);
  if (fraction >= 0.5f) return t + 1;
  if (fraction <= -0.5f) return t - 1;
  return t;
}

// The grid is 96 by 96 cells, the 32 by 32 map with 32 cells around it. Test this before indexing
// a grid with scene_cell_index.
bool in_grid(int32_t x, int32_t z) { return x >= -32 && x <= 63 && z >= -32 && z <= 63; }

// A negative result means no height, and callers test for that instead of using it as a level.
int32_t memo_height(const SceneBuild& scene, int32_t x, int32_t z) {
  const auto& sampler = scene.height_sampler[0];
  if (!sampler.cache || !sampler.sample) return -1;
  return sampler.at(x, z);
}

// Returns the share of light that is left, to be multiplied with others. A step of 16 at distance
// 10 with radius 20 leaves 1 - 0.5 * 0.5 = 0.75; steps above 32 darken no further.
float occlusion_step(float step, float distance, float radius) {
  // This test also keeps a radius of 0 from reaching the division, as long as the distance is not
  // negative.
  if (step <= 0.0f || !(distance < radius)) return 1.0f;
  return 1.0f - std::min(step / 32.0f, 1.0f) * (1.0f - distance / radius);
}

// Distance from a world point to a block's outline with its rounded corners.
float outline_distance(const RoundBlock& b, float px, float pz) {
  // x1 and z1 are the last cells inside the block, hence the added 1 for the far edges.
  const float x0 = 32.0f * static_cast<float>(b.x0), x1 = 32.0f * static_cast<float>(b.x1 + 1);
  const float z0 = 32.0f * static_cast<float>(b.z0), z1 = 32.0f * static_cast<float>(b.z1 + 1);
  const float r = static_cast<float>(b.size);
  struct Corner {
    int32_t bit;
    float cx, cz, sx, sz;
  };
  const Corner corners[4] = {{1, x0 + r, z1 - r, -1.0f, 1.0f},
                             {2, x1 - r, z1 - r, 1.0f, 1.0f},
                             {4, x1 - r, z0 + r, 1.0f, -1.0f},
                             {8, x0 + r, z0 + r, -1.0f, -1.0f}};
  for (const Corner& c : corners) {
    // A corner whose bit is not set stays square and is left to the edge distances below.
    if (!(b.sides & c.bit)) continue;
    // Only beyond the arc's centre on both axes is the circle the nearest outline. For a block
    // spanning 0 to 64 with radius 16, the point (64, 64) is about 6.6 from the arc centred at
    // (48, 48), where a square corner would give 0.
    if (c.sx * (px - c.cx) > 0.0f && c.sz * (pz - c.cz) > 0.0f) {
      return std::max(0.0f, std::hypot(px - c.cx, pz - c.cz) - r);
    }
  }
  // Each term is 0 while the point lies within the block's span on that axis, so a point inside
  // gets distance 0.
  const float ex = std::max({px - x1, x0 - px, 0.0f}), ez = std::max({pz - z1, z0 - pz, 0.0f});
  return std::sqrt(ex * ex + ez * ez);
}

// The shade-grid pixel of a world point, false outside the grid.
bool shade_pixel(const SceneBuild& s, float x, float z, size_t* p) {
  const auto& g = s.shade_grid;
  // A shade pixel is 4 world units wide. Floor matters left of the origin: x = -1 belongs to pixel
  // -1, while truncation would put it in pixel 0.
  const int c = static_cast<int>(std::floor(x * 8.0f / 32.0f)) - g.gx0;
  const int r = static_cast<int>(std::floor(z * 8.0f / 32.0f)) - g.gz0;
  if (c < 0 || r < 0 || c >= g.columns || r >= g.rows) return false;
  *p = static_cast<size_t>(r) * static_cast<size_t>(g.columns) + static_cast<size_t>(c);
  return true;
}

// Shadow on a wall facing +Z at (x, z), softened along X.
float plus_z_wall_shadow(const SceneBuild& s, float x, float z, float y) {
  size_t p;
  // Outside the shade grid the wall counts as lit.
  if (!shade_pixel(s, x, z, &p)) return 0.0f;
  const bool s0 = shadow_point_shaded(s, x, z, y);
  const float centre = s0 ? 1.0f : 0.0f;
  if (!(s.shade_soft > 0.0f) || !s.shade_reach) return centre;
  // The blur reaches L units to each side, growing with the stored reach up to 16. Below 1 unit
  // the hard answer at the centre is used.
  const float L = std::min(16.0f, static_cast<float>(s.shade_reach[p]) * s.shade_soft);
  if (L < 1.0f) return centre;
  // Both end tests add to the same two counters. If they agree fully with the centre, the five
  // samples below are not needed.
  int count = 0, hits = 0;
  occluder_test(true, s, -1, &count, &hits, y, x + L, z);
  occluder_test(true, s, -1, &count, &hits, y, x - L, z);
  if (s0 && hits == count) return 1.0f;
  if (!s0 && hits == 0) return 0.0f;
  int shaded = 0;
  // The samples lie at -L, -L/2, 0, L/2 and L, so the result moves in steps of 0.2.
  for (int i = -2; i <= 2; ++i) shaded += shadow_point_shaded(s, x + static_cast<float>(i) * L / 2.0f, z, y) ? 1 : 0;
  return static_cast<float>(shaded) / 5.0f;
}

}  // namespace

// A byte even where the occlusion of a point outside its cell overshoots 1.
uint8_t terrain_light_byte(const SceneBuild& scene, float occlusion, float sun) {
  // Occlusion 0.5 with strength 0.6 leaves a sky term of 0.7; with sun 0.8 the byte is 255 * 0.56,
  // rounded to 143.
  const float sky = terrain_detail::ao_off_map(scene.map_id) ? 1.0f : 1.0f - occlusion * scene.ao_strength;
  const long v = round_half_away(255.0f * sun * sky);
  // The clamp must come before the cast, which would wrap a negative value to a bright byte.
  return static_cast<uint8_t>(std::clamp<long>(v, 0, 255));
}

int32_t terrain_own_height(const SceneBuild& scene, int32_t x, int32_t z) {
  if (!in_grid(x, z)) return -1;
  const int32_t extra = scene.extra_heights ? scene.extra_heights[scene_cell_index(x, z)] : -1;
  // The cell table covers only the 32 by 32 map, four bytes a cell, row by row: cell (3, 2) starts
  // at byte 268. Everything outside it uses the drawn height alone.
  if (x >= 0 && x <= 31 && z >= 0 && z <= 31 && scene.ewram) {
    const uint8_t* cell = scene.ewram + rel::kMapCellTableOffset + static_cast<uint32_t>(z * 32 + x) * 4;
    // With this bit set the height byte stands even when it is 0; without it, 0 means that the
    // drawn height is asked instead.
    if (cell[2] & 0x80) return cell[1];
    if (cell[1] == 0 || g_persp_onmap_only) return extra < 0 ? -1 : extra;
    return cell[1];
  }
  return extra < 0 ? -1 : extra;
}

TerrainOcclusionKeep g_terrain_occlusion_keep;

uint32_t terrain_occlusion_key(const SceneBuild& scene) {
  uint32_t h = 0x811c9dc5u;
  // An FNV-style hash taking a whole 32-bit word at a time. The order of the words is part of the
  // key.
  const auto word = [&h](uint32_t w) { h = (h ^ w) * 16777619u; };
  word(std::bit_cast<uint32_t>(scene.terrain_ao_radius));
  word(static_cast<uint32_t>(scene.map_id));
  word(terrain_detail::round_square_ao() ? 1u : 0u);
  const auto& sampler = scene.height_sampler[0];
  // The presence of the sampler and of the block grid is hashed too, so that a missing input
  // differs from one filled with -1.
  word(sampler.cache && sampler.sample ? 1u : 0u);
  word(scene.round_block_ids ? 1u : 0u);
  for (int32_t z = -32; z <= 63; ++z) {
    for (int32_t x = -32; x <= 63; ++x) {
      word(static_cast<uint32_t>(memo_height(scene, x, z)));
      if (scene.round_block_ids) word(static_cast<uint32_t>(scene.round_block_ids[scene_cell_index(x, z)]));
    }
  }
  // Must run before the table is read below, since top and base are hashed along with each block's
  // outline.
  terrain_block_table_build(scene);
  const TerrainBlockTable& table = terrain_block_table();
  const std::vector<RoundBlock>& blocks = g_terrain_scratch;
  word(static_cast<uint32_t>(blocks.size()));
  for (size_t i = 0; i < blocks.size(); ++i) {
    const RoundBlock& b = blocks[i];
    for (const int32_t w : {b.x0, b.z0, b.x1, b.z1, b.size, b.sides, table.top[i], table.base[i]})
      word(static_cast<uint32_t>(w));
  }
  return h;
}

TerrainOcclusionSlot* terrain_occlusion_prepare(const SceneBuild& scene, size_t pixels) {
  TerrainOcclusionKeep& keep = g_terrain_occlusion_keep;
  if (!terrain_detail::occlusion_keep_on()) {
    // Marks the slots as stale, so that switching the keep on again starts empty.
    keep.valid = 0;
    return nullptr;
  }
  const uint32_t key = terrain_occlusion_key(scene);
  // Slots survive only while key and size both stand. The comparison has to precede the store of
  // the new key. The returned pointer holds until a later call refills the vector.
  if (!keep.valid || keep.key != key || keep.slots.size() != 2 * pixels)
    keep.slots.assign(2 * pixels, TerrainOcclusionSlot{});
  keep.key = key;
  keep.valid = 1;
  return keep.slots.data();
}

TerrainBlockTable& terrain_block_table() {
  // Each thread has its own table, so a thread must build it before it calls cell_occlusion_begin.
  static thread_local TerrainBlockTable table;
  return table;
}

void terrain_block_table_build(const SceneBuild& scene) {
  TerrainBlockTable& t = terrain_block_table();
  const std::vector<RoundBlock>& blocks = g_terrain_scratch;
  t.top.assign(blocks.size(), -1);
  t.base.assign(blocks.size(), 0);
  t.open.assign(blocks.size(), 0);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const RoundBlock& b = blocks[i];
    int32_t top = -1, lowest = 0;
    bool found = false, open = false;
    // Walks the block and a ring one cell wide around it: inside cells give the top, ring cells
    // give the level it rises from.
    for (int32_t z = b.z0 - 1; z <= b.z1 + 1; ++z) {
      for (int32_t x = b.x0 - 1; x <= b.x1 + 1; ++x) {
        const bool inside = x >= b.x0 && x <= b.x1 && z >= b.z0 && z <= b.z1;
        if (inside) {
          top = std::max(top, terrain_own_height(scene, x, z));
          continue;
        }
        const int32_t h = memo_height(scene, x, z);
        if (h >= 0) {
          lowest = found ? std::min(lowest, h) : h;
          // Only a missing height straight beyond the +X or +Z side opens the block; the ring's
          // corners and the other two sides do not.
          found = true;
        } else if ((x == b.x1 + 1 && z >= b.z0 && z <= b.z1) || (z == b.z1 + 1 && x >= b.x0 && x <= b.x1)) {
          open = true;
        }
      }
    }
    // A block without a level has top -1 and is treated as 0 for the base.
    const int32_t cap = std::max(top, 0);
    t.top[i] = top;
    t.open[i] = open ? 1 : 0;
    // An open block rises from 0. Otherwise the base is the lowest ring height but not above the
    // top: top 5 with ring 3 gives 3, with ring 7 gives 5, so that block does not count as raised.
    // A ring without heights also gives the top.
    t.base[i] = open ? 0 : (found ? std::min(lowest, cap) : cap);
  }
}

void cell_occlusion_begin(CellOcclusion& r, const SceneBuild& scene, int32_t x, int32_t z, int32_t band_height) {
  r.scene = &scene;
  r.x = x;
  r.z = z;
  r.band_height = band_height;
  r.block_count = 0;
  terrain_detail::edge_offsets(scene.map_id, x, z, &r.edge_x, &r.edge_z);
  const TerrainBlockTable& table = terrain_block_table();
  const bool round_ao = !terrain_detail::round_square_ao();
  for (int32_t dx = -1; dx <= 1; ++dx) {
    for (int32_t dz = -1; dz <= 1; ++dz) {
      const int k = (dx + 1) * 3 + (dz + 1);
      const int32_t h = memo_height(scene, x + dx, z + dz);
      // A level is 16 units: a neighbour at 5 over a band at 3 gives 32. Lower and missing
      // neighbours give 0.
      r.steps[k] = h >= 0 ? static_cast<float>(std::max(0, (h - band_height) * 16)) : 0.0f;
      r.flags[k] = 0;
      if (!round_ao || !scene.round_block_ids || !in_grid(x + dx, z + dz)) continue;
      const int32_t b = scene.round_block_ids[scene_cell_index(x + dx, z + dz)];
      if (b < 0 || static_cast<size_t>(b) >= table.top.size()) continue;
      // The flag takes this cell out of the square-edge rule, so that a raised block darkens by
      // its rounded outline and not twice.
      if (table.top[b] > table.base[b] && table.top[b] > band_height) {
        r.flags[k] = 1;
        // A block that spans several of the nine cells is listed once, or its factor would be
        // multiplied in repeatedly. Nine cells cannot give more than the nine entries there is
        // room for.
        if (std::find(r.blocks, r.blocks + r.block_count, b) == r.blocks + r.block_count) r.blocks[r.block_count++] = b;
      }
    }
  }
  r.any = r.block_count > 0;
  // Leaves out the centre and flagged cells just as cell_square_ao does; otherwise its early
  // return would not match its loop.
  for (int k = 0; k < 9; ++k) r.any = r.any || (k != 4 && !r.flags[k] && r.steps[k] > 0.0f);
}

float CellOcclusion::cell_square_ao(float u, float v) const {
  if (!any) return 0.0f;  // every factor below would be 1
  const float radius = scene->terrain_ao_radius;
  // Factors multiply: two neighbours leaving 0.75 each give 0.5625, an occlusion of 0.4375.
  float f = 1.0f;
  for (int32_t dx = -1; dx <= 1; ++dx) {
    for (int32_t dz = -1; dz <= 1; ++dz) {
      const int k = (dx + 1) * 3 + (dz + 1);
      if (k == 4 || flags[k] || !(steps[k] > 0.0f)) continue;
      const float du = dx < 0 ? u : 32.0f - u;
      const float dv = dz < 0 ? v : 32.0f - v;
      // Straight neighbours are measured at right angles to the shared edge, diagonal ones to the
      // shared corner.
      float t;
      if (dz == 0)
        t = dx < 0 ? u + edge_x : 32.0f - u;
      else if (dx == 0)
        t = dz < 0 ? v + edge_z : 32.0f - v;
      else
        t = std::sqrt(du * du + dv * dv);
      f *= occlusion_step(steps[k], t, radius);
    }
  }
  const std::vector<RoundBlock>& list = g_terrain_scratch;
  const TerrainBlockTable& table = terrain_block_table();
  const float px = 32.0f * static_cast<float>(x) + u, pz = 32.0f * static_cast<float>(z) + v;
  for (int32_t i = 0; i < block_count; ++i) {
    const int32_t b = blocks[i];
    // The record keeps block numbers, while the list and table are looked up again here, so each
    // number is checked against both sizes.
    if (static_cast<size_t>(b) >= list.size() || static_cast<size_t>(b) >= table.top.size()) continue;
    const float s = static_cast<float>((table.top[b] - band_height) * 16);
    f *= occlusion_step(s, outline_distance(list[b], px, pz), radius);
  }
  return 1.0f - f;
}

uint8_t terrain_top_light(const CellOcclusion& r, float u0, float v0, float y, bool top_mark) {
  return terrain_top_light_with(r, r.cell_square_ao(u0, v0), u0, v0, y, top_mark);
}

// Taking the occlusion as an argument lets a kept value be relit without working it out again.
uint8_t terrain_top_light_with(const CellOcclusion& r, float occlusion, float u0, float v0, float y, bool top_mark) {
  const SceneBuild& s = *r.scene;
  float sun = 1.0f;
  if (s.shadow_strength > 0.0f) {
    // Keeps the shadow sample inside this cell; at 32 it would be taken from the next one.
    const float u = std::clamp(u0, 0.0f, 31.9f), v = std::clamp(v0, 0.0f, 31.9f);
    sun = 1.0f - s.shadow_strength * shadow_coverage_at(s, 32.0f * static_cast<float>(r.x) + u,
                                                          32.0f * static_cast<float>(r.z) + v, y, 0.0f);
  }
  // Half shade turns a sun term of 0.4 into 0.7, and halves the occlusion.
  if (top_mark) {
    const float slit = terrain_detail::slit_shade();
    occlusion *= slit;
    sun = 1.0f - (1.0f - sun) * slit;
  }
  return terrain_light_byte(s, occlusion, sun);
}

uint8_t terrain_wall_light(const SceneBuild& s, int32_t x, int32_t z, int32_t column, bool plus_x, float y,
                           int32_t front_height) {
  const float radius = s.terrain_ao_radius;
  const float above = y - 16.0f * static_cast<float>(front_height);
  // Darkest at the foot of the wall and gone at the radius: with radius 20, a point 5 units up
  // gets 0.45.
  const float occlusion = above < radius ? 0.6f * (1.0f - above / radius) : 0.0f;
  float sun = 1.0f;
  if (s.shadow_strength > 0.0f) {
    const float c = static_cast<float>(column);
    if (plus_x) {
      // A wall turned away from the sun is in its own shadow, so it takes the full strength
      // without a lookup. Otherwise the sample sits half a unit in front of the wall. Columns are
      // 2 units wide and run toward -Z: column 0 is at 31, column 15 at 1.
      sun = s.sun_dx <= 0.0f ? 1.0f - s.shadow_strength
                             : 1.0f - s.shadow_strength *
                                          shadow_coverage_at(s, 32.0f * static_cast<float>(x + 1) + 0.5f,
                                                             32.0f * static_cast<float>(z) + 31.0f - 2.0f * c, y, 1.0f);
    } else {
      // Here columns run toward +X with an offset of 33, so columns -16 to -1 fall at 1 to 31
      // within the cell.
      sun = s.sun_dz <= 0.0f ? 1.0f - s.shadow_strength
                             : 1.0f - s.shadow_strength *
                                          plus_z_wall_shadow(s, 32.0f * static_cast<float>(x) + 2.0f * c + 33.0f,
                                                             32.0f * static_cast<float>(z + 1) + 0.5f, y);
    }
  }
  return terrain_light_byte(s, occlusion, sun);
}

uint8_t terrain_slit_light(const SceneBuild& s, float y, float y_out, float y_main) {
  const float radius = s.terrain_ao_radius;
  const float slit = terrain_detail::slit_shade();
  // Grows from 0.25 at y_out to 0.6 at y_main. The minimum of 2 avoids dividing by zero when the
  // two levels meet, and keeps a shallow slit lighter.
  const float depth = 0.25f + 0.35f * (y_out - y) / std::max(2.0f, y_out - y_main);
  const float near = y - y_main < radius ? 0.6f * (1.0f - (y - y_main) / radius) : 0.0f;
  // The stronger of the two counts, not their sum, so the bottom is not darkened twice.
  const float occlusion = std::max(depth, near) * slit;
  // No shadow map lookup is made: the slit takes the whole shadow strength, scaled. Strength 0.5
  // with shade 0.5 gives 0.75.
  const float sun = s.shadow_strength > 0.0f ? 1.0f - s.shadow_strength * slit : 1.0f;
  return terrain_light_byte(s, occlusion, sun);
}

float terrain_shade_at(const SceneBuild& s, float x, float z, float y, float dx, float dz) {
  size_t p;
  // A point outside the grid counts as lit.
  if (!shade_pixel(s, x, z, &p)) return 0.0f;
  const bool s0 = shadow_point_shaded(s, x, z, y);
  const float centre = s0 ? 1.0f : 0.0f;
  if (!(s.shade_soft > 0.0f) || !s.shade_reach) return centre;
  const float L = std::min(16.0f, static_cast<float>(s.shade_reach[p]) * s.shade_soft);
  if (L < 1.0f) return centre;
  // The offsets are L times (dx, dz), so the direction should have unit length for L to stay in
  // world units.
  const bool a = shadow_point_shaded(s, x + L * dx, z + L * dz, y);
  const bool b = shadow_point_shaded(s, x - L * dx, z - L * dz, y);
  // When both ends agree with the centre, the point is taken as fully shaded or fully lit; only a
  // mixed result pays for the five samples.
  if (s0 && a && b) return 1.0f;
  if (!s0 && !a && !b) return 0.0f;
  int shaded = 0;
  for (int i = -2; i <= 2; ++i) {
    const float f = static_cast<float>(i) * L / 2.0f;
    shaded += shadow_point_shaded(s, x + f * dx, z + f * dz, y) ? 1 : 0;
  }
  return static_cast<float>(shaded) / 5.0f;
}

}  // namespace zan
