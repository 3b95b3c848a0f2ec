// Stage "grid" of the window light: the godray shafts of the beam windows,
// the light grid marched from the window openings along the light, the haze
// grid summed toward the viewer and, on dark maps, the blurred glow grid.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <mutex>

#include "runtime/env.h"
#include "zan/lift/model_light_grid.h"
#include "zan/lift/window_light.h"
#include "zan/scene/lighting_tables.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/map_settings.h"

namespace zan {

float window_glow_radius() {
  static const float r = [] {
    const char* text = env_text("ZAN_WIN_GLOW_R");
    return text ? std::max(static_cast<float>(std::atof(text)), 4.0f) : 48.0f;
  }();
  return r;
}

namespace {

float godrays_fade() {
  static const float f = [] {
    const char* text = env_text("ZAN_GODRAYS_FADE");
    return text ? static_cast<float>(std::atof(text)) : 160.0f;
  }();
  return f;
}

uint32_t xorshift(uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}
float draw(uint32_t& x) { return static_cast<float>(xorshift(x) & 0xFFFFu) / 65535.0f; }

int floor_int(float v) { return static_cast<int>(std::floor(v)); }
bool cell_in_range(int cx, int cz) { return cx >= -32 && cx <= 63 && cz >= -32 && cz <= 63; }

int32_t table_height(const CellHeights& cells, int cx, int cz) {
  int32_t& h = cells.table[static_cast<size_t>(cz + 32) * 96 + static_cast<size_t>(cx + 32)];
  if (h == CellHeights::kUnknown) h = cells.compute ? cells.compute(cells.context, cx, cz) : 0;
  return h;
}

int8_t model_height(const ModelLightGrid* grid, int cx, int cz) {
  const size_t index = static_cast<size_t>(cz + 32) * 96 + static_cast<size_t>(cx + 32);
  return index < grid->heights.size() ? grid->heights[index] : int8_t{-1};
}

// A solid model cell (byte 1) at a world point.
bool occupied(const ModelLightGrid* grid, float x, float y, float z) {
  const int cx = floor_int(x / 4.0f) - grid->origin_x;
  const int cy = floor_int(y / 4.0f) - grid->origin_y;
  const int cz = floor_int(z / 4.0f) - grid->origin_z;
  if (cx < 0 || cy < 0 || cz < 0 || cx >= grid->size_x || cy >= grid->size_y || cz >= grid->size_z) return false;
  const size_t i = (static_cast<size_t>(cz) * static_cast<size_t>(grid->size_y) + static_cast<size_t>(cy)) *
                       static_cast<size_t>(grid->size_x) +
                   static_cast<size_t>(cx);
  return i < grid->occupancy.size() && grid->occupancy[i] == 1;
}

// The shaft stops where its cell has no floor.
bool no_floor(const CellHeights& cells, const ModelLightGrid* grid, int cx, int cz) {
  if (cells.model_first && grid) {
    const int8_t m = model_height(grid, cx, cz);
    if (m == 0) return true;
    if (m > 0) return false;
  }
  return table_height(cells, cx, cz) <= 0;
}


void make_shafts(const WindowRow& row, float dx, float dz, float slope, float L, bool cone, const CellHeights& cells,
                 const ModelLightGrid* grid) {
  const float beam = window_beam(row);
  const float a = std::atan(beam);
  const float X = -dx / L, Y = -slope / L, Z = -dz / L;
  for (int n = 0; n < 9; ++n) {
    const float f = (static_cast<float>(n) + 0.5f) / 9.0f;
    const float yaw = (2.0f * f - 1.0f) * a * 0.9f;
    uint32_t state = 977u + static_cast<uint32_t>(n) * 0x9E3779B1u;
    const float r1 = draw(state), r2 = draw(state), r3 = draw(state);
    float sx = X * std::cos(yaw) - Z * std::sin(yaw);
    float sy = Y + 0.35f * a * (2.0f * r1 - 1.0f);
    float sz = X * std::sin(yaw) + Z * std::cos(yaw);
    const float norm = std::sqrt(sx * sx + sy * sy + sz * sz);
    if (norm > 0.0f) {
      sx /= norm;
      sy /= norm;
      sz /= norm;
    }
    GodrayShaft s{};
    s.z = row.plane + 1.0f;
    if (cone) {
      s.x = row.u0 + (static_cast<float>(n % 3) + 0.5f) / 3.0f * (row.u1 - row.u0);
      s.y = row.y0 + (static_cast<float>(n / 3) + 0.5f) / 3.0f * (row.y1 - row.y0);
    } else {
      s.x = row.u0 + f * (row.u1 - row.u0);
      s.y = row.y0 + (0.15f + 0.7f * r2) * (row.y1 - row.y0);
    }
    s.dx = sx;
    s.dy = sy;
    s.dz = sz;
    float T;
    if (sy < -0.001f) {
      T = std::min(-(s.y - 16.0f) / sy, 400.0f);
      s.fade = std::min(T, 250.0f);
    } else {
      T = 400.0f;
      s.fade = 250.0f;
    }
    s.length = T;
    if (T > 2.0f) {
      for (float d = 2.0f; d < T; d += 2.0f) {
        const float qx = s.x + d * sx, qy = s.y + d * sy, qz = s.z + d * sz;
        const int cx = floor_int(qx / 32.0f), cz = floor_int(qz / 32.0f);
        if (!cell_in_range(cx, cz) || no_floor(cells, grid, cx, cz) || (d > 6.0f && grid && occupied(grid, qx, qy, qz))) {
          s.length = d;
          break;
        }
      }
    }
    s.width = cone ? 0.5f * std::max(row.y1 - row.y0, row.u1 - row.u0) / 3.0f : (row.u1 - row.u0) * 0.5f / 9.0f + 0.5f;
    s.spread = 0.03f * beam + 0.03f;
    s.strength = (0.6f + 0.4f * r3) * row.strength;
    godray_shaft_box(s);
    g_godray_shafts.push_back(s);
  }
}

struct Region {
  float top_y = 0.0f;
  float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
};

Region region_for(const std::vector<WindowRow>& rows, float dx, float dz, float m) {
  Region g;
  for (const WindowRow& row : rows) {
    const float beam = window_beam(row);
    const float s = beam > 0.0f ? row.y1 / m * beam * 2.5f + 4.0f : 0.0f;
    g.top_y = std::max(g.top_y, row.y1 + s);
    for (const float u : {row.u0 - s, row.u1 + s}) {
      for (const float drop : {0.0f, row.y0 / m, (row.y1 + s) / m}) {
        float x = row.x_wall ? row.plane : u;
        float z = row.x_wall ? u : row.plane;
        x -= dx * drop;
        z -= dz * drop;
        g.x0 = std::min(g.x0, x);
        g.x1 = std::max(g.x1, x);
        g.z0 = std::min(g.z0, z);
        g.z1 = std::max(g.z1, z);
      }
    }
  }
  return g;
}

// The cells a share of the rays lit first and their bounds. A bound is the
// lit grid cell's own corner, whichever ray lit it, so the shares merge to
// what one ray after another gives.
struct LitCells {
  uint64_t count = 0;
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
  void widen(float x, float y, float z) {
    const float bx = 4.0f * std::floor(x / 4.0f), by = 4.0f * std::floor(y / 4.0f), bz = 4.0f * std::floor(z / 4.0f);
    x0 = std::min(x0, bx);
    x1 = std::max(x1, bx + 4.0f);
    y0 = std::min(y0, by);
    y1 = std::max(y1, by + 4.0f);
    z0 = std::min(z0, bz);
    z1 = std::max(z1, bz + 4.0f);
  }
  void add_to(WindowLightState& st) const {
    st.cells_lit += count;
    st.lit_x0 = std::min(st.lit_x0, x0);
    st.lit_x1 = std::max(st.lit_x1, x1);
    st.lit_y0 = std::min(st.lit_y0, y0);
    st.lit_y1 = std::max(st.lit_y1, y1);
    st.lit_z0 = std::min(st.lit_z0, z0);
    st.lit_z1 = std::max(st.lit_z1, z1);
  }
};

// The light grid's cells only grow (the largest value any ray brings), so
// the rays run on the row lanes in any order; the one that lifts a cell
// from zero counts it.
bool raise_cell(float& cell, float v) {
  std::atomic_ref<float> a(cell);
  float cur = a.load(std::memory_order_relaxed);
  while (v > cur)
    if (a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) return cur == 0.0f;
  return false;
}

// One window's rays into the light grid.
// 16 x the height a ray step meets in each cell of the table (the model
// grid's first where model_first), made once every height is known.
void make_march_limits(const CellHeights& cells, const ModelLightGrid* grid, std::vector<float>& limits) {
  limits.resize(96 * 96);
  for (int cz = -32; cz <= 63; ++cz)
    for (int cx = -32; cx <= 63; ++cx) {
      const int8_t mh = cells.model_first && grid ? model_height(grid, cx, cz) : int8_t{-1};
      const int32_t H = mh >= 0 && cells.model_first && grid ? mh : table_height(cells, cx, cz);
      limits[static_cast<size_t>(cz + 32) * 96 + static_cast<size_t>(cx + 32)] = 16.0f * static_cast<float>(H);
    }
}

void march_row(WindowLightState& st, const WindowRow& row, float dx, float dz, float slope, float L, float m,
               const float* limits, const ModelLightGrid* grid) {
  const float beam = window_beam(row);
  const bool beamed = beam > 0.0f;
  const float c = beamed ? row.y1 / m * beam * 2.5f + 8.0f : 4.0f;
  const float spacing = beamed ? 4.0f : 2.0f;
  const float h = spacing / std::max(L, 0.001f);
  const float fade = godrays_fade();
  const WindowMask* mask = nullptr;
  if (g_window_masks_on) {
    const WindowMask& mm = window_mask_for_map(row.map);
    if (!mm.cells.empty() && mm.map == row.map && std::fabs(dx) > 0.0001f) mask = &mm;
  }
  // A ray crosses the grid within this many steps; the bound only ends rays
  // that could never reach it.
  const int64_t step_limit = 4 * (static_cast<int64_t>(st.size_x) + st.size_y + st.size_z) + 64;
  const size_t sx = static_cast<size_t>(st.size_x), sy = static_cast<size_t>(st.size_y);
  // The rays' starts, stepped as one loop after another would step them.
  // (The lists are this thread's; the lanes reach them through references.)
  static thread_local std::vector<float> y_list, u_list;
  std::vector<float>& ys = y_list;
  std::vector<float>& us = u_list;
  ys.clear();
  us.clear();
  for (float y = row.y0 - c; y <= row.y1 + c; y += spacing) ys.push_back(y);
  for (float u = row.u0 - c; u <= row.u1 + c; u += spacing) us.push_back(u);
  const int across = static_cast<int>(us.size());
  const int rays = static_cast<int>(ys.size()) * across;
  if (rays == 0) return;
  std::mutex merge;
  const int chunk = std::max(1, rays / (8 * row_pool_lanes()));
  auto body = [&](int, int first, int end) {
    LitCells lit;
    for (int ray = first; ray < end; ++ray) {
      const float y = ys[static_cast<size_t>(ray / across)], u = us[static_cast<size_t>(ray % across)];
      if (!beamed && window_bar_distance(row, u, y) < -4.0f) continue;
      const float start_x = row.x_wall ? row.plane : u;
      const float start_z = row.x_wall ? u : row.plane;
      float tm = 1e30f, pass = 1.0f;
      if (mask) {
        const float t_mask = (start_x - mask->plane) / dx;
        if (t_mask > 0.0f) {
          tm = t_mask;
          const float across = start_z - dz * t_mask, up = y - slope * t_mask;
          pass = 1.0f - window_mask_sample(*mask, across - static_cast<float>(mask->origin_u) - 0.5f,
                                      up - static_cast<float>(mask->origin_y) - 0.5f);
        }
      }
      // Along a ray (u, y) stays put: a beam's edge distance is worked out once.
      const float edge = beamed ? window_beam_edge(row, u, y) : 0.0f;
      float t = h / 2.0f + 1.0f;
      RayCellLimit ground(limits);
      for (int64_t step = 0; step < step_limit; ++step, t += h) {
        const float px = start_x - t * dx, py = y - slope * t, pz = start_z - t * dz;
        if (py < 0.0f) break;
        // The cell (px / 32, pz / 32) in the table or none.
        if (py < ground.at(px, pz)) break;
        if (grid && t * L > 6.0f && occupied(grid, px, py, pz)) break;
        // No light through the opening gives no light at all: the fall-off
        // and the beam's profile are left out where they could only scale 0.
        const float open = beamed ? window_beam_light(beam, edge, t) : window_opening_light(row, u, y, t);
        if (!(open > 0.0f)) continue;
        float v;
        if (beamed) {
          v = open * std::exp(-t / 250.0f) * row.strength * 0.25f;
          if (t > tm) v *= pass;
          if (v > 0.0f) {
            const float w = (std::cos(3.0f * 3.14159265f * (u - (row.u0 + row.u1) / 2.0f) /
                                      (beam * t + (row.u1 - row.u0) / 2.0f + 1.0f)) +
                             1.0f) /
                            2.0f;
            v *= 0.75f * w * w + 0.25f;
          }
        } else {
          v = open * std::exp(-t / fade);
          if (t > tm) v *= pass;
        }
        if (v > 0.0f) {
          const int i = floor_int(px / 4.0f) - st.origin_x, j = floor_int(py / 4.0f), k = floor_int(pz / 4.0f) - st.origin_z;
          if (i < 0 || j < 0 || k < 0 || i >= st.size_x || j >= st.size_y || k >= st.size_z) break;
          float& cell = st.light[(static_cast<size_t>(k) * sy + static_cast<size_t>(j)) * sx + static_cast<size_t>(i)];
          if (raise_cell(cell, v)) {
            ++lit.count;
            lit.widen(px, py, pz);
          }
        }
      }
    }
    std::lock_guard<std::mutex> lock(merge);
    lit.add_to(st);
  };
  row_pool_for(rays, chunk, row_body_with_capture(body));
}

// Three passes of a running-sum box of radius r along one line of n values
// spaced `stride` apart; the divisor stays 2 r + 1 at the ends.
void blur_line(float* data, size_t stride, int n, int r, std::vector<float>& line, std::vector<double>& sums) {
  line.resize(static_cast<size_t>(n));
  sums.resize(static_cast<size_t>(n) + 1);
  for (int i = 0; i < n; ++i) line[static_cast<size_t>(i)] = data[static_cast<size_t>(i) * stride];
  const double divisor = 2.0 * r + 1.0;
  for (int pass = 0; pass < 3; ++pass) {
    sums[0] = 0.0;
    for (int i = 0; i < n; ++i) sums[static_cast<size_t>(i) + 1] = sums[static_cast<size_t>(i)] + line[static_cast<size_t>(i)];
    for (int i = 0; i < n; ++i) {
      const int hi = std::min(i + r + 1, n), lo = std::max(i - r, 0);
      line[static_cast<size_t>(i)] = static_cast<float>((sums[static_cast<size_t>(hi)] - sums[static_cast<size_t>(lo)]) / divisor);
    }
  }
  for (int i = 0; i < n; ++i) data[static_cast<size_t>(i) * stride] = line[static_cast<size_t>(i)];
}

void blur_glow(WindowLightState& st, int r) {
  const size_t sx = static_cast<size_t>(st.size_x), sy = static_cast<size_t>(st.size_y), sz = static_cast<size_t>(st.size_z);
  static thread_local std::vector<float> line;
  static thread_local std::vector<double> sums;
  float* g = st.glow.data();
  for (size_t k = 0; k < sz; ++k)
    for (size_t j = 0; j < sy; ++j) blur_line(g + (k * sy + j) * sx, 1, st.size_x, r, line, sums);
  for (size_t k = 0; k < sz; ++k)
    for (size_t i = 0; i < sx; ++i) blur_line(g + k * sy * sx + i, sx, st.size_y, r, line, sums);
  for (size_t j = 0; j < sy; ++j)
    for (size_t i = 0; i < sx; ++i) blur_line(g + j * sx + i, sx * sy, st.size_z, r, line, sums);
}

// The grid cells along one axis up to the lit cells' far corner (the
// bounds are the lit cells' own corners): cells at or past the end hold no
// light and sum no haze.
size_t end_of(float far_corner, int origin, size_t size) {
  const float e = std::floor(far_corner / 4.0f) - static_cast<float>(origin) + 1.0f;
  return !(e > 0.0f) ? size_t{0} : e >= static_cast<float>(size) ? size : static_cast<size_t>(e);
}
// The first cell along one axis from the lit cells' near corner, one early.
size_t start_of(float near_corner, int origin, size_t size) {
  const float s = std::floor(near_corner / 4.0f) - static_cast<float>(origin) - 1.0f;
  return !(s > 0.0f) ? size_t{0} : s >= static_cast<float>(size) ? size : static_cast<size_t>(s);
}

// The ends of the haze rows that can hold anything: k below k, j below j,
// i below i; none without lit cells.
struct HazeEnds {
  size_t i = 0, j = 0, k = 0;
};
HazeEnds haze_ends(const WindowLightState& st) {
  HazeEnds e;
  if (st.cells_lit == 0) return e;
  e.i = end_of(st.lit_x1, st.origin_x, static_cast<size_t>(std::max(st.size_x, 0)));
  e.j = end_of(st.lit_y1, 0, static_cast<size_t>(std::max(st.size_y, 0)));
  e.k = end_of(st.lit_z1, st.origin_z, static_cast<size_t>(std::max(st.size_z, 0)));
  return e;
}

// Both grids all 0, at their present sizes: after a build of the grids
// only the lit cells' box of the light and the haze up to the far corner
// can hold anything, and only those are cleared; otherwise all of both.
void clear_grids(WindowLightState& st) {
  const size_t sx = static_cast<size_t>(std::max(st.size_x, 0)), sy = static_cast<size_t>(std::max(st.size_y, 0)),
               sz = static_cast<size_t>(std::max(st.size_z, 0));
  const size_t total = sx * sy * sz;
  const bool known = st.clear_outside_lit && st.light.size() == total && st.haze.size() == total;
  st.clear_outside_lit = 0;
  if (!known) {
    for (std::vector<float>* grid : {&st.light, &st.haze}) {
      const size_t n = grid->size(), chunk = size_t{1} << 16;
      row_pool_for(static_cast<int>((n + chunk - 1) / chunk), 4, [grid, n, chunk](int, int first, int end) {
        float* data = grid->data();
        std::fill(data + static_cast<size_t>(first) * chunk, data + std::min(n, static_cast<size_t>(end) * chunk), 0.0f);
      });
    }
    return;
  }
  if (st.cells_lit == 0) return;
  const size_t i0 = start_of(st.lit_x0, st.origin_x, sx), i1 = end_of(st.lit_x1, st.origin_x, sx);
  const size_t j0 = start_of(st.lit_y0, 0, sy), j1 = end_of(st.lit_y1, 0, sy);
  const size_t k0 = start_of(st.lit_z0, st.origin_z, sz), k1 = end_of(st.lit_z1, st.origin_z, sz);
  const HazeEnds h = haze_ends(st);
  const size_t k_end = std::max(k1, h.k);
  row_pool_for(static_cast<int>(k_end), 4, [&st, sx, sy, i0, i1, j0, j1, k0, k1, h](int, int first, int end) {
    float* light = st.light.data();
    float* haze = st.haze.data();
    for (size_t k = static_cast<size_t>(first); k < static_cast<size_t>(end); ++k) {
      if (k >= k0 && k < k1 && i0 < i1)
        for (size_t j = j0; j < j1; ++j) std::fill(light + (k * sy + j) * sx + i0, light + (k * sy + j) * sx + i1, 0.0f);
      if (k < h.k)
        for (size_t j = 0; j < h.j; ++j) std::fill(haze + (k * sy + j) * sx, haze + (k * sy + j) * sx + h.i, 0.0f);
    }
  });
}

}  // namespace

void build_window_grid(const std::vector<WindowRow>& rows, float dx, float dz, float slope, const CellHeights& cells) {
  WindowLightState& st = g_window_light;
  const ModelLightGrid* grid = g_model_light_grid;
  g_godray_shafts.clear();
  clear_grids(st);
  st.cells_lit = 0;
  const float L = std::sqrt(dx * dx + slope * slope + dz * dz);
  const WindowCalls& calls = window_calls();
  const int map = calls.scene_map_id();

  // 2. Shafts of the beam windows in z walls.
  const bool cone = map >= 0 && calls.map_setting(MapSettingKey::cone_window_tip, static_cast<unsigned>(map));
  for (const WindowRow& row : rows)
    if (window_beam(row) > 0.0f && !row.x_wall && L > 0.0f) make_shafts(row, dx, dz, slope, L, cone, cells, grid);

  // 3-6. The region and the grid, the slope floor raised while the grid
  // would hold more than kWindowGridCellCap cells.
  st.lit_x0 = st.lit_y0 = st.lit_z0 = 1e9f;
  st.lit_x1 = st.lit_y1 = st.lit_z1 = -1e9f;
  bool dark = false;
  if (calls.scene_indoor() && calls.knob_dark_map() != nullptr)
    for (const WindowRow& r : map_windows()) dark = dark || r.map == map;
  const int e = dark ? static_cast<int>(std::ceil(window_glow_radius() / 4.0f)) : 0;
  float floor_m = 0.05f, m = std::max(slope, floor_m);
  Region g;
  for (int attempt = 0;; ++attempt) {
    m = std::max(slope, floor_m);
    g = region_for(rows, dx, dz, m);
    st.origin_x = floor_int(g.x0 / 4.0f) - e - 2;
    st.origin_z = floor_int(g.z0 / 4.0f) - e - 2;
    st.size_x = std::min(static_cast<int>(std::ceil(g.x1 / 4.0f)) - floor_int(g.x0 / 4.0f) + 2 * e + 5, 1024);
    st.size_z = std::min(static_cast<int>(std::ceil(g.z1 / 4.0f)) - floor_int(g.z0 / 4.0f) + 2 * e + 5, 1024);
    st.size_y = static_cast<int>(std::ceil(g.top_y / 4.0f)) + e + 3;
    if (rows.empty()) st.size_x = st.size_z = 0;
    const uint64_t count = static_cast<uint64_t>(std::max(st.size_x, 0)) * static_cast<uint64_t>(std::max(st.size_y, 0)) *
                           static_cast<uint64_t>(std::max(st.size_z, 0));
    if (count <= kWindowGridCellCap || attempt >= 200) break;
    floor_m *= 1.25f;
  }
  st.top_y = g.top_y;
  st.size_x = std::max(st.size_x, 0);
  st.size_z = std::max(st.size_z, 0);
  const size_t cells_total = static_cast<size_t>(st.size_x) * static_cast<size_t>(st.size_y) * static_cast<size_t>(st.size_z);
  const size_t sx = static_cast<size_t>(st.size_x), sy = static_cast<size_t>(st.size_y), sz = static_cast<size_t>(st.size_z);
  // Both grids are a few megabytes, all 0 from clear_grids (what a resize
  // adds is 0 too), and summed a line of rows a chunk, on the lanes.
  // The grid's size follows the sun: room beyond it, so that a sun that
  // moves on by small steps seldom grows the storage again.
  auto size_grid = [](std::vector<float>& grid, size_t cells) {
    if (grid.capacity() < cells) grid.reserve(cells + cells / 4);
    grid.resize(cells);
  };
  size_grid(st.light, cells_total);

  // 7. The light. The rays read the cell heights from many lanes, so every
  // cell's height is worked out first, into a table of limits.
  static thread_local std::vector<float> limits;
  make_march_limits(cells, grid, limits);
  if (L > 0.0f)
    for (const WindowRow& row : rows) march_row(st, row, dx, dz, slope, L, m, limits.data(), grid);

  // 8. Haze: each cell plus the one toward the viewer, from the far corner.
  // Row (k, j) needs only row (k + 1, j + 1), so each line of rows with
  // j - k fixed is summed from its far end on its own, every cell written.
  size_grid(st.haze, cells_total);
  const int lines = cells_total == 0 ? 0 : static_cast<int>(sy + sz - 1);
  // Light is never below 0, and only cells up to the lit cells' far corner
  // hold any, so a row past that corner in k or j, and a row's cells past
  // it in i, sum zeros only: they are left as the 0 they already hold.
  const HazeEnds ends = haze_ends(st);
  const size_t i_end = ends.i, j_end = ends.j, k_end = ends.k;
  row_pool_for(lines, 4, [&st, sx, sy, sz, i_end, j_end, k_end](int, int first, int end) {
    const float* light = st.light.data();
    float* haze = st.haze.data();
    for (int line = first; line < end; ++line) {
      const ptrdiff_t shift = static_cast<ptrdiff_t>(line) - static_cast<ptrdiff_t>(sz - 1);  // j - k
      const size_t k_low = shift < 0 ? static_cast<size_t>(-shift) : 0;
      const size_t k_high = std::min(sz - 1, static_cast<size_t>(static_cast<ptrdiff_t>(sy - 1) - shift));
      for (size_t k = k_high + 1; k-- > k_low;) {
        const size_t j = static_cast<size_t>(static_cast<ptrdiff_t>(k) + shift);
        const size_t row = (k * sy + j) * sx;
        const size_t lit_end = k < k_end && j < j_end ? i_end : 0;
        const bool inner = j + 1 < sy && k + 1 < sz;
        for (size_t i = 0; i < lit_end; ++i) {
          const size_t at = row + i;
          const float next = inner && i + 1 < sx ? haze[at + sy * sx + sx + 1] : 0.0f;
          haze[at] = light[at] + next;
        }
      }
    }
  });

  st.clear_outside_lit = 1;

  // 9. Glow.
  st.glow.clear();
  if (dark && st.cells_lit > 0) {
    st.glow = st.light;
    const int r = std::max(static_cast<int>(std::lroundf(window_glow_radius() / 4.0f / 3.0f)), 1);
    blur_glow(st, r);
  }
}

}  // namespace zan
