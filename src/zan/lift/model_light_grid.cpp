// The model light grid.
#include "zan/lift/model_light_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "runtime/env.h"
#include "zan/lift/models.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/map_settings.h"

namespace zan {
namespace {

// The one grid there is. A map_id of -1 marks it as never built, and no negative map passes
// grid_map, so that value cannot match a request. A non-grid map leaves it untouched.
ModelLightGrid g_grid;

bool one_of(int map, std::initializer_list<int> maps) {
  return std::find(maps.begin(), maps.end(), map) != maps.end();
}

bool grid_map(int map, bool night) {
  return night || one_of(map, {101, 76, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 70, 71, 73, 75, 77, 78, 79, 81, 82,
                               83, 90, 91, 117});
}

struct Vec {
  float x, y, z;
};

Vec at(const ModelRecord& model, uint16_t index) {
  const ModelVertex& v = model.vertices[index];
  return {v.x, v.y, v.z};
}

// Floors instead of truncating, so cells on both sides of zero stay apart: -1 gives cell -1, where
// a plain cast would give 0 and merge it with the cell of +1.
int floor_cell(float value) { return static_cast<int>(std::floor(value / 4.0f)); }

// Samples the triangle on a lattice whose steps along each edge are at most 1 unit, well under the
// 4-unit cell. A longest edge of 10.5 gives 11 steps and 78 samples; a triangle shrunk to a point
// still gets one step, which keeps the divisions valid.
void mark_occupancy(ModelLightGrid& grid, Vec a, Vec b, Vec c, bool grid_only) {
  const Vec ab{b.x - a.x, b.y - a.y, b.z - a.z};
  const Vec ac{c.x - a.x, c.y - a.y, c.z - a.z};
  const Vec bc{c.x - b.x, c.y - b.y, c.z - b.z};
  const auto length = [](Vec v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  const int steps = std::max(1, static_cast<int>(std::ceil(std::max({length(ab), length(ac), length(bc)}))));
  for (int i = 0; i <= steps; ++i) {
    for (int j = 0; j <= steps - i; ++j) {
      const float fi = static_cast<float>(i) / static_cast<float>(steps);
      const float fj = static_cast<float>(j) / static_cast<float>(steps);
      const int x = floor_cell(a.x + ab.x * fi + ac.x * fj) - grid.origin_x;
      const int y = floor_cell(a.y + ab.y * fi + ac.y * fj) - grid.origin_y;
      const int z = floor_cell(a.z + ab.z * fi + ac.z * fj) - grid.origin_z;
      if (x < 0 || y < 0 || z < 0 || x >= grid.size_x || y >= grid.size_y || z >= grid.size_z) continue;
      uint8_t& cell = grid.occupancy[(static_cast<size_t>(z) * grid.size_y + y) * grid.size_x + x];
      // A plain surface overwrites a 2, but a grid-only face fills empty cells only, so the result
      // does not depend on face order.
      if (!grid_only)
        cell = 1;
      else if (cell == 0)
        cell = 2;
    }
  }
}

// Every map cell 0..31 whose centre lies inside the face's floor projection
// or on its edge takes `height`.
void mark_heights(ModelLightGrid& grid, Vec a, Vec b, Vec c, int8_t height) {
  const float x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
  const float z0 = std::min({a.z, b.z, c.z}), z1 = std::max({a.z, b.z, c.z});
  // The cell range is rounded outwards and the edge test below decides. For x from 20 to 100 it
  // tries cells 0 to 3, and the centres 16 and 112 then fall outside.
  const int cx0 = std::max(0, static_cast<int>(std::floor((x0 - 16.0f) / 32.0f)));
  const int cx1 = std::min(31, static_cast<int>(std::ceil((x1 - 16.0f) / 32.0f)));
  const int cz0 = std::max(0, static_cast<int>(std::floor((z0 - 16.0f) / 32.0f)));
  const int cz1 = std::min(31, static_cast<int>(std::ceil((z1 - 16.0f) / 32.0f)));
  const auto edge = [](Vec p, Vec q, float x, float z) { return (q.x - p.x) * (z - p.z) - (q.z - p.z) * (x - p.x); };
  for (int cz = cz0; cz <= cz1; ++cz) {
    for (int cx = cx0; cx <= cx1; ++cx) {
      const float x = static_cast<float>(32 * cx + 16), z = static_cast<float>(32 * cz + 16);
      const float e0 = edge(a, b, x, z), e1 = edge(b, c, x, z), e2 = edge(c, a, x, z);
      // Either sign is accepted, so the winding does not matter. Where faces overlap, the later
      // one in the list sets the height, even if it is lower.
      const bool inside = (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
      if (inside) grid.heights[static_cast<size_t>(cz + 32) * 96 + (cx + 32)] = height;
    }
  }
}

void build(ModelLightGrid& grid, const ModelRecord& model, int map, bool night) {
  grid.occupancy.clear();
  grid.occupancy.shrink_to_fit();
  grid.map_id = map;
  float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int32_t i = 0; i < model.vertex_count; ++i) {
    const ModelVertex& v = model.vertices[i];
    const float p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
      // The first vertex seeds the box; otherwise a model away from the origin would get a box
      // stretched to reach it.
      lo[k] = i == 0 ? p[k] : std::min(lo[k], p[k]);
      hi[k] = i == 0 ? p[k] : std::max(hi[k], p[k]);
    }
  }
  int32_t origin[3] = {0, 0, 0}, size[3] = {0, 0, 0};
  if (model.vertex_count > 0)
    for (int k = 0; k < 3; ++k) {
      origin[k] = floor_cell(lo[k]) - 1;
      // Leaves one empty cell on each side. For lo 5 and hi 21 the model fills cells 1 to 5, the
      // origin is 0 and the size 7.
      size[k] = floor_cell(hi[k]) - floor_cell(lo[k]) + 3;
    }
  grid.origin_x = origin[0], grid.origin_y = origin[1], grid.origin_z = origin[2];
  grid.size_x = size[0], grid.size_y = size[1], grid.size_z = size[2];
  grid.occupancy.assign(static_cast<size_t>(size[0]) * size[1] * size[2], 0);
  grid.heights.assign(96 * 96, -1);

  const bool flat_test = night || map == 90 || one_of(map, {59, 60, 61, 73, 75, 117});
  const bool gives_heights = !one_of(map, {59, 60, 61, 67, 68, 70, 71, 73, 75, 77, 78, 79, 83, 90, 91, 117});

  for (int32_t f = 0; f < model.face_count; ++f) {
    const ModelFace& face = model.faces[f];
    if (night && (face.flags & kModelFaceUnder)) continue;
    if (face.flags & kModelFaceNoGrid) continue;
    const bool grid_only = face.flags & kModelFaceGridOnly;
    const Vec a = at(model, face.v[0]), b = at(model, face.v[1]), c = at(model, face.v[2]);
    bool flat = false;
    if (flat_test) {
      const Vec u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
      const Vec n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
      // Compares squares to test for a normal within 0.9 of vertical, facing up or down, without a
      // root. A face of no area has a zero normal and counts as flat, so it is left out too.
      flat = n.y * n.y >= 0.81f * (n.x * n.x + n.y * n.y + n.z * n.z);
    }
    if (!flat) mark_occupancy(grid, a, b, c, grid_only);
    if (grid_only || !gives_heights) continue;
    if (night) {
      const float area = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
      // Walls project to almost no area and are skipped, since the edge test would accept centres
      // lying on their line. Every other face gives height 0, whatever its own height.
      if (std::fabs(area) >= 1.0f) mark_heights(grid, a, b, c, 0);
    } else if (model.vertices[face.v[0]].ny >= 0.9f) {
      // The first vertex stands for the whole face: y 40 is 2.5 steps and rounds to 3.
      mark_heights(grid, a, b, c, static_cast<int8_t>(std::lroundf(a.y * 0.0625f)));
    }
  }
  // This map takes no heights from its faces, so these two cells, (0, 2) and (7, 1), are its only
  // ones.
  if (map == 91) {
    grid.heights[static_cast<size_t>(2 + 32) * 96 + (0 + 32)] = 2;
    grid.heights[static_cast<size_t>(1 + 32) * 96 + (7 + 32)] = 2;
  }
}

bool ship_grid_light_off() {
  static const bool off = env_switch("ZAN_SHIP_GRID_LIGHT", EnvSwitch::OnWhenSet);
  return off;
}

}  // namespace

bool ship_light_on(int map) {
  // Negative maps are turned away before the cast to unsigned would make them huge.
  if (ship_grid_light_off() || map < 0) return false;
  return map_setting(MapSettingKey::ship_light, static_cast<unsigned>(map)) && knob_night_ship(map);
}

namespace {

const ModelLightGrid* built_grid(int map) {
  const bool night = ship_light_on(map);
  if (!grid_map(map, night)) return nullptr;
  const ModelRecord* model = model_for_map(map);
  if (!model) return nullptr;
  if (g_grid.map_id != map) build(g_grid, *model, map, night);
  return &g_grid;
}

}  // namespace

// model_light_grid goes through this table, so a replaced entry answers its callers as well.
ModelLightGridCalls& model_light_grid_calls() {
  static ModelLightGridCalls calls{.grid = built_grid};
  return calls;
}

const ModelLightGrid* model_light_grid(int map) { return model_light_grid_calls().grid(map); }

void model_light_grid_reset_for_tests() { g_grid = ModelLightGrid{}; }

}  // namespace zan
