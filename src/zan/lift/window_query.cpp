// Window light at a scene point, the haze of the air, and the pixel box of a
// scene box. Queries only: they read the window rows, g_window_light's haze
// grid, g_godray_shafts, the model light grid and the window masks, and
// store the cell heights they compute into the CellHeights table.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/model_light_grid.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"

namespace zan {

namespace {

float number_switch(const char* name) {
  const char* text = env_text(name);
  return text ? static_cast<float>(std::atof(text)) : -1.0f;
}
float pool_soft_switch() {
  static const float v = number_switch("ZAN_WIN_POOL_SOFT");
  return v;
}
float pool_peak_switch() {
  static const float v = number_switch("ZAN_WIN_POOL_PEAK");
  return v;
}
float haze_switch() {
  static const float v = number_switch("ZAN_GODRAYS_HAZE");
  return v;
}
struct PlaneSoft {
  float base = 0.6f, growth = 0.03f;
};
const PlaneSoft& plane_soft() {
  static const PlaneSoft v = [] {
    PlaneSoft p;
    if (const char* text = env_text("ZAN_PLANE_SOFT")) std::sscanf(text, "%f,%f", &p.base, &p.growth);
    return p;
  }();
  return v;
}

float floor_div(float v, float d) { return std::floor(v / d); }

constexpr float kRoot3 = 1.7320508f;

// expf of anything below -104 is exactly 0 (it underflows), and the
// library's way there, through its underflow path, costs far more than
// the test; most points lie far off most shafts.
float exp_or_zero(float x) { return x < -104.0f ? 0.0f : std::exp(x); }

int32_t cell_height(const CellHeights& cells, const ModelLightGrid* grid, int cx, int cz) {
  if (cx < -32 || cx > 63 || cz < -32 || cz > 63) return -16;
  const size_t index = static_cast<size_t>(cz + 32) * 96 + static_cast<size_t>(cx + 32);
  if (cells.model_first && grid && index < grid->heights.size() && grid->heights[index] >= 0)
    return grid->heights[index];
  if (index >= cells.table.size()) return -16;
  int32_t& h = cells.table[index];
  if (h == CellHeights::kUnknown) {
    if (!cells.compute) return -16;
    h = cells.compute(cells.context, cx, cz);
  }
  return h;
}

bool grid_solid(const ModelLightGrid* grid, float x, float y, float z) {
  const int cx = static_cast<int>(floor_div(x, 4.0f)) - grid->origin_x;
  const int cy = static_cast<int>(floor_div(y, 4.0f)) - grid->origin_y;
  const int cz = static_cast<int>(floor_div(z, 4.0f)) - grid->origin_z;
  if (cx < 0 || cy < 0 || cz < 0 || cx >= grid->size_x || cy >= grid->size_y || cz >= grid->size_z) return false;
  const size_t i = (static_cast<size_t>(cz) * grid->size_y + cy) * grid->size_x + cx;
  return i < grid->occupancy.size() && grid->occupancy[i] != 0;
}

bool ground_blocks(const CellHeights& cells, const ModelLightGrid* grid, float x, float y, float z) {
  const int cx = static_cast<int>(floor_div(x, 32.0f));
  const int cz = static_cast<int>(floor_div(z, 32.0f));
  return y + 0.5f < 16.0f * static_cast<float>(cell_height(cells, grid, cx, cz));
}

// ground_blocks for the marches of one query: on the table of limits when
// it is ready for the query's model grid (a cell outside the table is at
// height -16, as cell_height answers), else on the heights.
class GroundTest {
 public:
  GroundTest(const CellHeights& cells, const ModelLightGrid* grid)
      : cells_(cells), grid_(grid), limits_(cells.limits_hold(grid) ? cells.limits.data() : nullptr) {}
  bool blocks(float x, float y, float z) const {
    if (!limits_) return ground_blocks(cells_, grid_, x, y, z);
    const float fx = x / 32.0f, fz = z / 32.0f;
    float limit = 16.0f * -16.0f;
    if (fx >= -32.0f && fx < 64.0f && fz >= -32.0f && fz < 64.0f)
      limit = limits_[static_cast<size_t>(floor_small(fz) + 32) * 96 + static_cast<size_t>(floor_small(fx) + 32)];
    return y + 0.5f < limit;
  }
  bool ready() const { return limits_ != nullptr; }
  // With the limits ready: the lookup of blocks() for the points of one
  // ray, taken one after another.
  RayCellLimit walk() const { return RayCellLimit(limits_, 16.0f * -16.0f); }
  // With the limits ready: whether a point p + d u, d = 2, 5, 8 ... below
  // `end`, is blocked, as blocks() one point after another finds it. The
  // points run in groups of eight; along the ray the points' x, y and z
  // only grow or only fall, so a group whose lower end clears the highest
  // limit of the cells between its ends is passed over.
  bool ray_blocks(float x, float y, float z, float ux, float uy, float uz, float end) const {
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(ux) && std::isfinite(uy) &&
          std::isfinite(uz) && std::isfinite(end))) {
      for (float d = 2.0f; d < end; d += 3.0f)
        if (blocks(x + d * ux, y + d * uy, z + d * uz)) return true;
      return false;
    }
    // Below 2^23 every d is a whole number, d + 3 k is exact and so is
    // end - d (a multiple of end's unit in the last place, below end), so
    // the group's end, the last d + 3 k below end with k at most 7, is
    // found from the quotient, put right by one step either way.
    const bool whole = end < 8388608.0f;
    RayCellLimit cell = walk();
    for (float d = 2.0f; d < end;) {
      float last = d;
      if (whole) {
        const float r = std::min(end - d, 24.0f);
        int k = std::min(static_cast<int>(r / 3.0f), 7);
        if (k > 0 && !(3.0f * static_cast<float>(k) < r)) --k;
        if (k < 7 && 3.0f * static_cast<float>(k + 1) < r) ++k;
        last = d + 3.0f * static_cast<float>(k);
      } else {
        for (int k = 1; k < 8 && last + 3.0f < end; ++k) last += 3.0f;
      }
      const float ax = x + d * ux, ay = y + d * uy, az = z + d * uz;
      const float bx = x + last * ux, by = y + last * uy, bz = z + last * uz;
      if (std::min(ay, by) + 0.5f < highest(ax, az, bx, bz)) {
        for (float e = d;; e += 3.0f) {
          if (y + e * uy + 0.5f < cell.at(x + e * ux, z + e * uz)) return true;
          if (!(e < last)) break;
        }
      }
      d = last + 3.0f;
    }
    return false;
  }

 private:
  // The table column (or row) of coordinate v, clamped into the table.
  static int cell_of(float v) {
    const float f = v / 32.0f;
    return f < -32.0f ? -32 : f >= 64.0f ? 63 : floor_small(f);
  }
  // The highest limit of the cells from (ax, az) to (bx, bz), and never
  // below the limit of a cell outside the table.
  float highest(float ax, float az, float bx, float bz) const {
    const int c0 = cell_of(std::min(ax, bx)), c1 = cell_of(std::max(ax, bx));
    const int r0 = cell_of(std::min(az, bz)), r1 = cell_of(std::max(az, bz));
    float h = 16.0f * -16.0f;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        h = std::max(h, limits_[static_cast<size_t>(r + 32) * 96 + static_cast<size_t>(c + 32)]);
    return h;
  }

  const CellHeights& cells_;
  const ModelLightGrid* grid_;
  const float* limits_;
};

float mask_cell(const WindowMask& m, int column, int row) {
  if (column < 0 || row < 0 || column >= m.width || row >= m.height) return 0.0f;
  return m.cells[static_cast<size_t>(row) * static_cast<size_t>(m.width) + static_cast<size_t>(column)];
}


// Whether a point lies outside the shaft's box.
bool off_shaft(const GodrayShaft& s, float x, float y, float z) {
  return s.boxed != 0.0f && (x < s.box[0] || x > s.box[1] || y < s.box[2] || y > s.box[3] || z < s.box[4] ||
                             z > s.box[5]);
}

float shaft_light(float x, float y, float z) {
  float sum = 0.0f;
  for (const GodrayShaft& s : g_godray_shafts) {
    if (off_shaft(s, x, y, z)) continue;
    const float rx = x - s.x, ry = y - s.y, rz = z - s.z;
    const float a = std::min(rx * s.dx + ry * s.dy + rz * s.dz, s.length);
    if (a <= 0.0f) continue;
    const float gx = rx - a * s.dx, gy = ry - a * s.dy, gz = rz - a * s.dz;
    const float r = a * s.spread + s.width;
    sum += std::max(1.0f - 0.5f * a / s.fade, 0.0f) * std::min(a / 6.0f, 1.0f) * s.strength *
           exp_or_zero(-(gx * gx + gy * gy + gz * gz) / (r * r));
  }
  return sum;
}

}  // namespace

void godray_shaft_box(GodrayShaft& s) {
  // A point gets something from the shaft only within sqrt(104) radii of
  // the axis point it is measured from (exp of below -104 is 0, and the
  // other factors are finite when the fade is above 0); that axis point
  // lies on the segment. The margins cover rounding.
  s.haze_k = (s.dx + s.dy + s.dz) / kRoot3;
  s.haze_q = 1.0f - s.haze_k * s.haze_k;
  s.haze_set = 1.0f;
  s.boxed = 0.0f;
  const float length = std::max(s.length, 0.0f);
  const float radius = std::max(std::fabs(s.width), std::fabs(length * s.spread + s.width));
  const float reach = 10.3f * radius + 4.0f;
  const float ex = s.x + length * s.dx, ey = s.y + length * s.dy, ez = s.z + length * s.dz;
  const float box[6] = {std::min(s.x, ex) - reach, std::max(s.x, ex) + reach, std::min(s.y, ey) - reach,
                        std::max(s.y, ey) + reach, std::min(s.z, ez) - reach, std::max(s.z, ez) + reach};
  for (const float v : box)
    if (!(std::fabs(v) <= 65536.0f)) return;
  if (!(s.fade > 0.0f) || !std::isfinite(s.strength) || !std::isfinite(s.fade) || !std::isfinite(radius)) return;
  std::copy(box, box + 6, s.box);
  s.boxed = 1.0f;
}

void window_ground_limits(const CellHeights& cells) {
  // cell_height for every cell of the table, spelled out as one loop.
  const ModelLightGrid* grid = g_model_light_grid;
  constexpr size_t kCells = 96 * 96;
  cells.limits.resize(kCells);
  const size_t model_cells = cells.model_first && grid ? std::min(grid->heights.size(), kCells) : 0;
  const size_t table_cells = std::min(cells.table.size(), kCells);
  for (size_t index = 0; index < kCells; ++index) {
    int32_t h = -16;
    if (index < model_cells && grid->heights[index] >= 0) {
      h = grid->heights[index];
    } else if (index < table_cells) {
      int32_t& known = cells.table[index];
      if (known != CellHeights::kUnknown)
        h = known;
      else if (cells.compute)
        h = known = cells.compute(cells.context, static_cast<int>(index % 96) - 32, static_cast<int>(index / 96) - 32);
    }
    cells.limits[index] = 16.0f * static_cast<float>(h);
  }
  cells.limits_grid = grid;
  cells.limits_model_first = cells.model_first;
  cells.limits_ready = 1;
}

float window_bar_distance(const WindowRow& row, float u, float y) {
  float d = std::min({row.u1 - u, u - row.u0, y - row.y0});
  auto bars_down = [&] {
    if (row.panes_down > 1)
      for (int i = 1; i < row.panes_down; ++i)
        d = std::min(d, std::fabs(y - (row.y0 + static_cast<float>(i) * (row.y1 - row.y0) /
                                                    static_cast<float>(row.panes_down))) - 1.5f);
  };
  if (row.panes_across > 0) {
    d = std::min(d, row.y1 - y);
    for (int i = 1; i < row.panes_across; ++i)
      d = std::min(d, std::fabs(u - (row.u0 + static_cast<float>(i) * (row.u1 - row.u0) /
                                                  static_cast<float>(row.panes_across))) - 1.5f);
    bars_down();
    return d;
  }
  if (row.panes_down > 0) {
    d = std::min(d, row.y1 - y);
    bars_down();
    return d;
  }
  // A round-arched top.
  const float r = (row.u1 - row.u0) / 2.0f;
  if (y > row.y1 - r) return std::min(d, r - std::hypot(u - (row.u0 + row.u1) / 2.0f, y - (row.y1 - r)));
  return d;
}

float window_beam_edge(const WindowRow& row, float u, float y) {
  const float half_w = (row.u1 - row.u0) / 2.0f, half_h = (row.y1 - row.y0) / 2.0f;
  const float a = std::fabs(u - (row.u0 + row.u1) / 2.0f) - half_w;
  const float c = std::fabs(y - (row.y0 + row.y1) / 2.0f) - half_h;
  const float outside = std::hypot(std::max(a, 0.0f), std::max(c, 0.0f));
  const float inside = std::min(std::max(a, c), 0.0f);
  return inside + outside;
}

float window_opening_light(const WindowRow& row, float u, float y, float t) {
  const float b = window_beam(row);
  if (b > 0.0f) return window_beam_light(b, window_beam_edge(row, u, y), t);
  const float soft = pool_soft_switch();
  const float e = soft >= 0.0f ? soft : row.pool_soft;
  const float half_w = (row.u1 - row.u0) / 2.0f, half_h = (row.y1 - row.y0) / 2.0f;
  const float a = std::fabs(u - (row.u0 + row.u1) / 2.0f) - half_w;
  float v;
  if (e > 0.0f) {
    const float c = (std::fabs(y - (row.y0 + row.y1) / 2.0f) - half_h) * half_w / half_h;
    float s = 0.5f - (std::min(std::max(a, c), 0.0f) + std::hypot(std::max(a, 0.0f), std::max(c, 0.0f))) / e;
    s = std::clamp(s, 0.0f, 1.0f);
    v = s * s * (3.0f - 2.0f * s);
  } else {
    const bool panes = row.panes_across > 0 || row.panes_down > 0;
    const float f = panes ? 0.6f + 0.004f * t : 1.5f + 0.01f * t;
    v = window_bar_distance(row, u, y) / f + 0.5f;
  }
  return std::clamp(v, 0.0f, 1.0f);
}

float window_light_at(const std::vector<WindowRow>& rows, float x, float y, float z, float dx, float dz, float slope,
                      const CellHeights& cells) {
  const ModelLightGrid* grid = g_model_light_grid;
  const GroundTest ground(cells, grid);
  const float dir_length = std::sqrt(dx * dx + slope * slope + dz * dz);
  const float peak = pool_peak_switch();
  float best = 0.0f;
  for (const WindowRow& row : rows) {
    float t, u;
    if (row.x_wall) {
      if (std::fabs(dx) < 0.0001f) continue;
      t = (row.plane - x) / dx;
      u = z + t * dz;
    } else {
      if (std::fabs(dz) < 0.0001f) continue;
      t = (row.plane - z) / dz;
      u = x + t * dx;
    }
    if (t <= 1.0f) continue;
    const float h = y + t * slope;
    float g = window_opening_light(row, u, h, t);
    if (peak >= 0.0f)
      g *= peak;
    else if (row.pool_peak > 0.0f)
      g *= row.pool_peak;
    const float b = window_beam(row);
    if (b > 0.0f) g = std::min(g * 2.5f * row.strength * std::exp(-t / 250.0f), 1.0f);
    if (g <= best) continue;

    const WindowMask& mask = window_mask_for_map(row.map);
    if (!mask.cells.empty() && mask.map == row.map && std::fabs(dx) >= 0.0001f) {
      const float s = (mask.plane - x) / dx;
      if (s > 0.0f && s <= t + 0.5f) {
        const float mu = z + s * dz, my = y + s * slope;
        const PlaneSoft& soft = plane_soft();
        const float blur = soft.base + dir_length * s * soft.growth;
        const float fu = mu - static_cast<float>(mask.origin_u) - 0.5f;
        const float fy = my - static_cast<float>(mask.origin_y) - 0.5f;
        const float centre = window_mask_sample(mask, fu, fy);
        if (blur < 0.25f) {
          g *= 1.0f - centre;
        } else {
          const float sum = centre + window_mask_sample(mask, fu - blur, fy - blur) +
                            window_mask_sample(mask, fu + blur, fy - blur) +
                            window_mask_sample(mask, fu - blur, fy + blur) +
                            window_mask_sample(mask, fu + blur, fy + blur);
          g *= 1.0f - 0.2f * sum;
        }
        if (g <= best) continue;
      }
    }

    if (b > 0.0f && !row.x_wall) {
      // A beam through a z wall: how many of five points of the opening the
      // point sees.
      const float cu = std::clamp(u, row.u0, row.u1), ch = std::clamp(h, row.y0, row.y1);
      static constexpr int kOffsets[5][2] = {{0, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
      int seen = 0;
      for (const auto& o : kOffsets) {
        const float tx = std::clamp(cu + 5.0f * static_cast<float>(o[0]), row.u0, row.u1);
        const float ty = std::clamp(ch + 5.0f * static_cast<float>(o[1]), row.y0, row.y1);
        const float ex = tx - x, ey = ty - y, ez = row.plane - z;
        const float length = std::sqrt(ex * ex + ey * ey + ez * ez);
        bool blocked = false;
        if (length - 6.0f > 2.0f) {
          const float ux = ex / length, uy = ey / length, uz = ez / length;
          if (!grid && ground.ready()) {
            blocked = ground.ray_blocks(x, y, z, ux, uy, uz, length - 6.0f);
          } else {
            for (float d = 2.0f; d < length - 6.0f && !blocked; d += 3.0f) {
              const float qx = x + d * ux, qy = y + d * uy, qz = z + d * uz;
              blocked = ground.blocks(qx, qy, qz) ||
                        (grid && d > 6.0f && std::fabs(qz - row.plane) > 5.0f && grid_solid(grid, qx, qy, qz));
            }
          }
        }
        if (!blocked) ++seen;
      }
      best = std::max(best, g * static_cast<float>(seen) / 5.0f);
      continue;
    }

    const float w = t - 3.0f;
    bool blocked = false;
    if (w > 2.0f) {
      const bool walk = ground.ready();
      RayCellLimit cell = walk ? ground.walk() : RayCellLimit(nullptr);
      for (float s = 2.0f; s < w && !blocked; s += 4.0f) {
        const float qx = x + s * dx, qy = y + s * slope, qz = z + s * dz;
        blocked = (walk ? qy + 0.5f < cell.at(qx, qz) : ground.blocks(qx, qy, qz)) ||
                  (grid && s * dir_length > 6.0f && (t - s) * dir_length > 6.0f && grid_solid(grid, qx, qy, qz));
      }
    }
    if (!blocked) best = g;
  }
  return std::max(best, std::min(0.3f * shaft_light(x, y, z), 1.0f));
}

void window_light_pixel(const WindowPoolJob& job, size_t i) {
  if (i >= g_layer_covered.size() || !g_layer_covered[i]) return;
  float x = g_layer_wx[i], z = g_layer_wz[i];
  const float y = static_cast<float>(g_layer_y[i]);
  const uint8_t face = i < g_layer_face.size() ? g_layer_face[i] : 0;
  if (face == 1) x += 0.5f;
  if (face == 2) z += 0.5f;
  const float v = window_light_at(*job.rows, x, y, z, *job.dx, *job.dz, *job.slope, *job.cells);
  if (v > 0.0f) {
    job.layer[i] = static_cast<uint8_t>(std::lround(255.0f * v));
    job.any->store(true, std::memory_order_relaxed);
  }
}

float shaft_haze_at(float x, float y, float z) {
  float sum = 0.0f;
  for (const GodrayShaft& s : g_godray_shafts) {
    const bool set = s.haze_set != 0.0f;
    const float k = set ? s.haze_k : (s.dx + s.dy + s.dz) / kRoot3;
    const float q = set ? s.haze_q : 1.0f - k * k;
    if (q < 0.0001f) continue;
    const float rx = x - s.x, ry = y - s.y, rz = z - s.z;
    float a = rx * s.dx + ry * s.dy + rz * s.dz;
    const float v = (rx + ry + rz) / kRoot3;
    const float n = (k * a - v) / q;
    if (n < -2.0f) continue;
    if (n >= 0.0f) a = (a - k * v) / q;
    const float A = std::min(a, s.length);
    const float B = std::max(A, 0.0f);
    const float t = std::max(k * B - v, 0.0f) / kRoot3;
    const float gx = rx + t - B * s.dx, gy = ry + t - B * s.dy, gz = rz + t - B * s.dz;
    const float ramp = A > 0.0f ? std::min(A / 6.0f, 1.0f) : 0.0f;
    const float r = B * s.spread + s.width;
    sum += std::max(1.0f - B / s.fade, 0.0f) * ramp * s.strength * exp_or_zero(-(gx * gx + gy * gy + gz * gz) / (r * r));
  }
  return std::min(sum, 1.0f);
}

namespace {
// The trilinear sum of the haze grid's eight corners around (ix, iy, iz),
// a corner outside the grid counting 0.
float haze_corners(const WindowLightState& st, int ix, int iy, int iz, float ax, float ay, float az);
}  // namespace

float window_haze_at(float x, float y, float z) {
  const float hz = haze_switch();
  const float density = hz >= 0.0f ? hz : g_window_haze;
  if (density <= 0.0f) return 0.0f;
  const WindowLightState& st = g_window_light;
  const bool shafts = !g_godray_shafts.empty();
  float X = x + 1.0f, Y = y + 1.0f, Z = z + 1.0f;
  const float o = std::max({4.0f * static_cast<float>(st.origin_x) - X, 4.0f * static_cast<float>(st.origin_z) - Z, -Y});
  if (o > 0.0f) {
    const float step = 4.0f * (std::ceil(o / 4.0f) + 1.0f);
    X += step;
    Y += step;
    Z += step;
  }
  const float gx = X / 4.0f - static_cast<float>(st.origin_x) - 0.5f;
  const float gy = Y / 4.0f - 0.5f;
  const float gz = Z / 4.0f - static_cast<float>(st.origin_z) - 0.5f;
  const float fx = std::floor(gx), fy = std::floor(gy), fz = std::floor(gz);
  const size_t cells = static_cast<size_t>(std::max(st.size_x, 0)) * static_cast<size_t>(std::max(st.size_y, 0)) *
                       static_cast<size_t>(std::max(st.size_z, 0));
  if (fx < -1.0f || fy < -1.0f || fz < -1.0f || fx >= static_cast<float>(st.size_x) ||
      fy >= static_cast<float>(st.size_y) || fz >= static_cast<float>(st.size_z) || st.haze.size() < cells)
    return shafts ? shaft_haze_at(x, y, z) : 0.0f;
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
  const float ax = gx - fx, ay = gy - fy, az = gz - fz;
  float s = 0.0f;
  if (ix >= 0 && iy >= 0 && iz >= 0 && ix + 1 < st.size_x && iy + 1 < st.size_y && iz + 1 < st.size_z) {
    // All eight corners inside: the same sum in the same order, read
    // without the bounds test of each corner.
    const size_t row = static_cast<size_t>(st.size_x), slab = row * static_cast<size_t>(st.size_y);
    const float* h = st.haze.data() + static_cast<size_t>(iz) * slab + static_cast<size_t>(iy) * row +
                     static_cast<size_t>(ix);
    // Corner c = i + 2 j + 4 k, each term (wx wy) wz h, spelled out.
    const float x0 = 1 - ax, y0 = 1 - ay, z0 = 1 - az;
    const float* h1 = h + slab;
    s += x0 * y0 * z0 * h[0];
    s += ax * y0 * z0 * h[1];
    s += x0 * ay * z0 * h[row];
    s += ax * ay * z0 * h[row + 1];
    s += x0 * y0 * az * h1[0];
    s += ax * y0 * az * h1[1];
    s += x0 * ay * az * h1[row];
    s += ax * ay * az * h1[row + 1];
  } else {
    s = haze_corners(st, ix, iy, iz, ax, ay, az);
  }
  const float grid = 4.0f * s > 0.0f ? 1.0f - std::exp(-4.0f * s * density) : 0.0f;
  if (!shafts) return grid;
  return 1.0f - (1.0f - shaft_haze_at(x, y, z)) * (1.0f - grid);
}

namespace {
float haze_corners(const WindowLightState& st, int ix, int iy, int iz, float ax, float ay, float az) {
  auto at = [&](int i, int j, int k) -> float {
    if (i < 0 || j < 0 || k < 0 || i >= st.size_x || j >= st.size_y || k >= st.size_z) return 0.0f;
    return st.haze[(static_cast<size_t>(k) * st.size_y + j) * st.size_x + i];
  };
  float s = 0.0f;
  for (int c = 0; c < 8; ++c) {
    const int i = c & 1, j = c >> 1 & 1, k = c >> 2 & 1;
    const float weight = (i ? ax : 1 - ax) * (j ? ay : 1 - ay) * (k ? az : 1 - az);
    s += weight * at(ix + i, iy + j, iz + k);
  }
  return s;
}
}  // namespace

void box_screen_rect(float x0, float x1, float y0, float y1, float z0, float z1, int width, int height, int ox1,
                     int oy1, int ox2, int oy2, int* column0, int* column1, int* row0, int* row1) {
  float c_lo = 1e30f, c_hi = -1e30f, r_lo = 1e30f, r_hi = -1e30f;
  for (int c = 0; c < 8; ++c) {
    const float x = c & 1 ? x1 : x0, y = c & 2 ? y1 : y0, z = c & 4 ? z1 : z0;
    const float column = (x - z) * 0.5f + static_cast<float>(ox1 + ox2);
    const float row = (x + z) * 0.25f - y * 0.5f + static_cast<float>(oy1 + oy2);
    c_lo = std::min(c_lo, column);
    c_hi = std::max(c_hi, column);
    r_lo = std::min(r_lo, row);
    r_hi = std::max(r_hi, row);
  }
  *column0 = std::max(static_cast<int>(std::floor(c_lo - 3.0f)), 0);
  *column1 = std::min(static_cast<int>(std::ceil(c_hi + 3.0f)), width - 1);
  *row0 = std::max(static_cast<int>(std::floor(r_lo - 3.0f)), 0);
  *row1 = std::min(static_cast<int>(std::ceil(r_hi + 3.0f)), height - 1);
}

float window_mask_sample(const WindowMask& m, float fu, float fy) {
  const float u0 = std::floor(fu), y0 = std::floor(fy);
  const float a = fu - u0, b = fy - y0;
  const int c = static_cast<int>(u0), r = static_cast<int>(y0);
  return (1 - a) * (1 - b) * mask_cell(m, c, r) + a * (1 - b) * mask_cell(m, c + 1, r) +
         (1 - a) * b * mask_cell(m, c, r + 1) + a * b * mask_cell(m, c + 1, r + 1);
}

}  // namespace zan
