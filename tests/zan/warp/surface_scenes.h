// Four small frames that give each surface pass plenty to do, for the
// picture and thread tests and the benchmarks: a lake under walls and sky
// with shore foam, an ice rink with flakes and a lifted wall, a waterfall
// sheet over its pool with a grid, and a wet floor under walls with a step.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "zan/lift/waterfall_cards.h"
#include "zan/scene.h"
#include "zan/warp/ray_scene.h"
#include "zan/warp/warp_frame.h"

namespace surface_test {

using ray_test::RayScene;

inline const zan::WarpCam kCamera{0, 150, 0, 300, 0.8f, 1, 0, 0, 24};

// Sky rows, then land with walls, then `kind` below row `surface_row`:
// 1 water (edge at both sides), 2 ice, 3 floor tops.
inline RayScene terraced(int32_t w, int32_t h, int kind, int32_t surface_row) {
  RayScene r(w, h);
  r.y.assign(r.n, 0);
  if (kind == 1) r.water.assign(r.n, 0);
  if (kind == 2) r.ice.assign(r.n, 0);
  for (int32_t row = 0; row < h; ++row)
    for (int32_t x = 0; x < w; ++x) {
      const size_t p = r.at(x, row);
      if (row < h / 4) {
        r.sky(x, row, static_cast<uint8_t>(60 + row * 4), static_cast<uint8_t>(90 + row * 3), 220);
        continue;
      }
      r.xz[p] = kind == 3 ? 100 * row : 6 * row - 2 * h + x;
      r.y[p] = row < surface_row ? 16 : 0;
      r.paint(x, row, static_cast<uint8_t>(40 + 3 * x), static_cast<uint8_t>(120 - row), static_cast<uint8_t>(50 + 2 * row));
      if (row < surface_row && (x / 4 + row / 5) % 3 == 0) {
        r.wall(x, row, static_cast<uint8_t>(200 - x), 160, static_cast<uint8_t>(30 + 4 * x), 100000);
        r.y[p] = 40 - row;
      }
      if (row >= surface_row) {
        if (kind == 1) r.water[p] = (x == 0 || x == w - 1 || (x > w / 2 && x < w / 2 + 4 && row > h - 8)) ? 2 : 1;
        if (kind == 2) r.ice[p] = 1;
        if (kind == 3 && row > (3 * h) / 4) r.y[p] = 8;  // a step down the floor
      }
    }
  return r;
}

inline RayScene lake(int32_t w = 48, int32_t h = 40) {
  RayScene r = terraced(w, h, 1, h / 2);
  r.s.serial = 1234;
  r.unlit = r.rgb;
  for (uint8_t& c : r.unlit) c = static_cast<uint8_t>(c * 3 / 4);
  return r;
}

struct Rink {
  RayScene r = terraced(48, 40, 2, 18);
  std::vector<uint8_t> top;
  std::vector<zan::IceStreak> flakes;
  Rink() {
    r.s.serial = 4321;
    r.flake.assign(r.n, 0);
    for (int32_t j = 0; j < 8; ++j)
      for (int32_t i = 2; i < 6; ++i) {
        r.flake[r.at(30 + i, 12 + j)] = 1;
        r.paint(30 + i, 12 + j, 240, 250, 255);
      }
    flakes.push_back({30, 12, 26});
    r.block(6, 20, 12, 28, 0, 110, 130, 150, false, true);
    top.assign(r.n, 0);
    for (int32_t row = 20; row < 28; ++row)
      for (int32_t x = 6; x < 12; ++x) top[r.at(x, row)] = 1;
  }
  zan::ScenePixels& record() {
    zan::ScenePixels& s = r.record();
    s.ice_top_mask = top.data();
    s.ice_streaks = flakes.data();
    s.ice_streak_count = static_cast<int32_t>(flakes.size());
    return s;
  }
};

// The sheet of falls segment 1 (along x at z 96) over its pool; world
// places follow (U, V) = ((xz + 2x) / 2, (xz - 2x) / 2).
struct Falls {
  RayScene r{48, 40};
  std::vector<uint8_t> model;
  std::array<zan::FallGrid, 12> grids{};
  Falls() {
    r.y.assign(r.n, 0);
    r.water.assign(r.n, 0);
    model.assign(r.n, 0);
    r.s.serial = 999;
    for (int32_t row = 0; row < r.h; ++row)
      for (int32_t x = 0; x < r.w; ++x) {
        const size_t p = r.at(x, row);
        const float v = row < 28 ? 90.0f : 96.0f + static_cast<float>(row - 28) * 3.0f;
        r.xz[p] = static_cast<int32_t>(2 * v) + 2 * x;
        r.paint(x, row, static_cast<uint8_t>(70 + x), static_cast<uint8_t>(110 + row), 160);
        if (x < 14) continue;
        if (row < 10 && row >= 6) {
          model[p] = 28, r.surface[p] = 1, r.y[p] = 200;
        } else if (row >= 10 && row < 28) {
          model[p] = 28, r.surface[p] = 2, r.y[p] = 194 - (row - 10) * 9;
          r.paint(x, row, static_cast<uint8_t>(150 + x), 190, 220);
        } else if (row >= 28) {
          r.water[p] = 1;
          r.surface[p] = 1;
        }
      }
    zan::FallGrid& g = grids[1];
    g.x0 = 14, g.y0 = 20, g.columns = 8, g.rows = 6;
    for (int32_t c = 0; c < g.columns * g.rows; ++c)
      g.cells.push_back({static_cast<float>(c % 5) / 4.0f, 0.4f + static_cast<float>(c % 3) * 0.2f});
  }
  zan::ScenePixels& record() {
    zan::ScenePixels& s = r.record();
    s.falls_model = model.data();
    s.falls_record = grids.data();
    return s;
  }
};

inline RayScene wet_floor(int32_t w = 48, int32_t h = 40) {
  RayScene r = terraced(w, h, 3, h / 3);
  r.s.serial = 600;
  r.s.map_id = 3;
  r.unlit = r.rgb;
  for (uint8_t& c : r.unlit) c = static_cast<uint8_t>(c / 2);
  return r;
}

}  // namespace surface_test
