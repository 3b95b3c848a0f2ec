// What rain and snow share: the weather hash, the camera projection of a
// world point, the ground grid of the relief they land on, and the test of
// a jump in the amount ramp.
#include "zan/warp/weather.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"

namespace zan::weather_detail {

uint32_t fmix32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return x;
}

void hash_stream(uint32_t seed, float* values, int count) {
  uint32_t h = fmix32(seed);
  for (int k = 0; k < count; ++k) {
    h = fmix32(h + 0x6A09E667u);
    values[k] = static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
  }
}

Seen project(const OverlayCam& cam, float Z, float Y, float px) {
  Seen s{};
  if (cam.flat) {
    s.x = px;
    s.y = Z / 4.0f + cam.base - Y / 2.0f;
    s.e = 1.0f;
  } else {
    const float d = cam.K + cam.dref - Z;
    s.e = d > cam.K / 4.0f ? cam.K / d : 4.0f;
    s.x = (px - cam.cxp) * s.e + cam.cxp;
    s.y = ((Z - cam.dref) * s.e * cam.pitch + cam.dref) / 4.0f + cam.base - ((Y - cam.yref) * s.e + cam.yref) / 2.0f;
    if (cam.zoom != 1.0f) {
      s.x = (s.x - cam.cx) * cam.zoom + cam.cx;
      s.y = (s.y - cam.cy) * cam.zoom + cam.cy;
      s.e *= cam.zoom;
    }
  }
  s.x -= static_cast<float>(cam.view_x);
  s.y -= static_cast<float>(cam.view_y);
  return s;
}

float wrap(float value, float divisor) {
  float r = std::fmod(value, divisor);
  if (r < 0.0f) r += divisor;
  return r;
}

void GroundGrid::build(const ScenePixels& scene, int width, int height, const OverlayCam& cam) {
  columns = (width >> 2) + 5;
  rows = (height >> 1) + 201;
  xg = -2.0f * cam.xbase - 16.0f;
  zg = -4.0f * cam.base - 600.0f;
  cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), kEmpty);
  // Every other pixel of every other row lands in a cell. A pixel's grid
  // column follows from its x alone and grows with it, so chunks of grid
  // columns own their cells and take the pixels of a run of x each; they
  // run on the lanes. The heights summed are whole numbers, whose sum is
  // the same in any order.
  const int samples = width > 0 ? (width + 1) / 2 : 0;
  static thread_local std::vector<int32_t> column_of;  // by px / 2
  static thread_local std::vector<double> chunk_sums;  // sum, count a chunk
  column_of.resize(static_cast<size_t>(samples));
  for (int k = 0; k < samples; ++k) {
    const float X = 2.0f * (static_cast<float>(2 * k) - cam.xbase);
    column_of[static_cast<size_t>(k)] = static_cast<int>((X - xg) / 8.0f);
  }
  const int chunk = 16;
  const int chunks = (columns + chunk - 1) / chunk;
  if (chunk_sums.size() < 2 * static_cast<size_t>(chunks)) chunk_sums.resize(2 * static_cast<size_t>(chunks));
  const int32_t* col = column_of.data();
  double* sums = chunk_sums.data();
  int16_t* grid = cells.data();
  const float base = cam.base, zg0 = zg;
  const int grid_columns = columns, grid_rows = rows;
  const auto band = [&](int k, int c0, int c1) {
    const int32_t* first = std::lower_bound(col, col + samples, c0);
    const int32_t* end = std::lower_bound(first, col + samples, c1);
    const int s0 = static_cast<int>(first - col), s1 = static_cast<int>(end - col);
    double sum = 0.0, count = 0.0;
    for (int py = 0; py < height; py += 2) {
      for (int s = s0; s < s1; ++s) {
        const int px = 2 * s;
        const size_t i = static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px);
        if (scene.surface[i] != 1 || (scene.lift && scene.lift[i])) continue;
        const float Y = static_cast<float>(scene.y[i]);
        const float Z = 4.0f * (static_cast<float>(py) - base) + 2.0f * Y;
        const int c = col[s];
        const int r = static_cast<int>((Z - zg0) / 8.0f);
        if (r < 0 || r >= grid_rows) continue;
        int16_t& cell = grid[static_cast<size_t>(r) * static_cast<size_t>(grid_columns) + static_cast<size_t>(c)];
        const int32_t v = std::clamp(scene.y[i], -32000, 32000);
        cell = static_cast<int16_t>(std::max<int32_t>(cell, v));
        sum += Y;
        count += 1.0;
      }
    }
    sums[2 * k] = sum;
    sums[2 * k + 1] = count;
  };
  row_pool_for(columns, chunk, band);
  double sum = 0.0, count = 0.0;
  for (int k = 0; k < chunks; ++k) {
    sum += sums[2 * k];
    count += sums[2 * k + 1];
  }
  average = count > 0.0 ? static_cast<float>(sum / count) : cam.yref;
}

bool GroundGrid::at(float X, float Z, float* height) const {
  const float fc = std::floor((X - xg) / 8.0f), fr = std::floor((Z - zg) / 8.0f);
  if (!(fc >= 0.0f && fc < static_cast<float>(columns) && fr >= 0.0f && fr < static_cast<float>(rows))) return false;
  const int16_t v = cells[static_cast<size_t>(fr) * static_cast<size_t>(columns) + static_cast<size_t>(fc)];
  if (v == kEmpty) return false;
  *height = static_cast<float>(v);
  return true;
}

AmountStep amount_step(uint32_t serial, uint32_t last_serial, int32_t map, int32_t last_map) {
  AmountStep s{};
  s.frames = static_cast<float>(serial) - static_cast<float>(last_serial);
  s.jump = map != last_map || serial < last_serial || s.frames > 600.0f;
  return s;
}

}  // namespace zan::weather_detail
