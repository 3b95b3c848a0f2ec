/*
 * Draws drifting puffs in front of twelve falls on map 73 and covers them with scene blocks. Each
 * fall has a coarse grid of coverage and brightness, two pixels to a cell, worked out from the
 * time alone. The grids are refreshed on every second frame serial and kept in between. Each call
 * then cuts them into block-sized tiles and allocates a slot only for tiles on screen that hold
 * some coverage.
 */
#include "zan/lift/waterfall_cards.h"

#include <algorithm>
#include <cmath>

#include "runtime/env.h"
#include "zan/lift/block_atlas.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/enhancements.h"

namespace zan {

// Unsigned overflow is part of the mixing. The low 16 bits are scaled so that the result runs from
// 0 to 1, both included.
float fall_hash(uint32_t v) {
  const uint32_t h = (v ^ (v >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

namespace {

constexpr float kCovered = 0.004f;

struct SizeClass {
  float thickness, pad, rise_base, scale, card_offset;
};
// Falls above 34.2 get the half-size set: a height of 40 gives scale 0.5 and offset 12, a height
// of 30 gives 1 and 24.
SizeClass size_class(const FallRow& fall) {
  if (fall.height > 34.2f) return {17.0f, 16.8f, 23.0f, 0.5f, 12.0f};
  return {34.0f, 27.6f, 46.0f, 1.0f, 24.0f};
}

float smooth(float f) { return f * f * (3.0f - 2.0f * f); }

// Value noise on the integer lattice, bilinear with smoothstep weights.
float value_noise(float p, float q) {
  const float u = std::floor(p), v = std::floor(q);
  // The cast goes through a signed integer because the lattice position may be negative; as
  // unsigned it then wraps in a defined way.
  const uint32_t base = static_cast<uint32_t>(static_cast<int32_t>(u)) * 374761393u +
                        static_cast<uint32_t>(static_cast<int32_t>(v)) * 668265263u;
  const float a = fall_hash(base), b = fall_hash(base + 374761393u);
  // The last constant is the sum of the other two, so this corner has the same hash when a
  // neighbouring cell reads it.
  const float c = fall_hash(base + 668265263u), d = fall_hash(base + 1043026656u);
  const float fx = smooth(p - u), fy = smooth(q - v);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Rebuilds one fall's grid from nothing. No puff carries state between calls, so the same fall and
// time give the same picture.
void simulate(int i, double T) {
  const FallRow& fall = kMap73Falls[i];
  const SizeClass k = size_class(fall);
  const float c = k.thickness, d = k.pad;
  float u, t, o, h;
  // Horizontal positions of the fall's corners, using (x - z) / 2 as the screen column.
  if (fall.x_side) {
    u = (fall.x1 + c - fall.z1) / 2.0f;
    t = (fall.x1 + c - fall.z0) / 2.0f;
    o = (fall.x1 - fall.z0) / 2.0f;
    h = (fall.x1 - fall.z1) / 2.0f;
  } else {
    u = (fall.x1 - fall.z1 - c) / 2.0f;
    t = (fall.x0 - fall.z1 - c) / 2.0f;
    o = (fall.x0 - fall.z1) / 2.0f;
    h = (fall.x1 - fall.z1) / 2.0f;
  }
  const float face = fall.x_side ? fall.x1 : fall.z1;
  const float s0 = fall.x_side ? fall.z0 : fall.x0, s1 = fall.x_side ? fall.z1 : fall.x1;
  FallGrid& grid = g_fall_grids[static_cast<size_t>(i)];
  // Clearing the low bit rounds down to an even number, for negatives too: -7 becomes -8.
  grid.x0 = static_cast<int32_t>(std::floor(std::min({u, t, o, h}) - d)) & ~1;
  grid.y0 = static_cast<int32_t>(std::floor((face + s0) * 0.25f - (k.rise_base + fall.height) * 0.5f - d)) & ~1;
  grid.columns = (static_cast<int32_t>(std::ceil(std::max({u, t, o}) + d)) - grid.x0) / 2 + 2;
  grid.rows = (static_cast<int32_t>(std::ceil((face + s1 + c) * 0.25f - fall.height * 0.5f + d)) - grid.y0) / 2 + 2;
  grid.cells.assign(static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows), {0.0f, 0.0f});
  const float Tf = static_cast<float>(T);
  // Puffs sit every 8 units from 4 in, three at each spot: a side from 0 to 32 has spots at 4, 12,
  // 20 and 28, so 12 puffs.
  for (float g = s0 + 4.0f; g < s1; g += 8.0f) {
    for (int m = 0; m < 3; ++m) {
      const int n = 97 * i + 3 * static_cast<int>(std::floor(g)) + 13 * m;
      const uint32_t F = static_cast<uint32_t>(n) * 374761393u;
      const double speed = 2.2 + 1.6 * fall_hash(F);
      // The whole part counts finished lives and the fraction is the age: T = 10, speed 2.5 and
      // offset 0.25 give 4.25, so life 4 at age 0.25. The life number feeds the hash I, which
      // gives each life a new path.
      const double v = T / speed + fall_hash(F + 668265263u);
      const double q = std::floor(v);
      const float L = static_cast<float>(v - q);
      const uint32_t I = F + ((static_cast<uint32_t>(static_cast<int64_t>(q)) & 0xFFFFu) + 2u) * 668265263u;
      const float along = g + 3.0f * std::sin(static_cast<float>(n) + 0.7f * Tf) + (fall_hash(I) - 0.5f) * 10.0f;
      const float drift = ((fall_hash(I + 1043026656u) * 22.0f + 10.0f) * std::sqrt(L) + 2.0f) * k.scale;
      const float rise = ((fall_hash(I + 2086053312u) * 26.0f + 18.0f) * L + 2.0f) * k.scale;
      const float R = ((fall_hash(F - 953640981u) * 9.0f + 9.0f) * L + 9.0f) * k.scale * 1.2f;
      float centre_x;
      if (fall.x_side) {
        centre_x = (fall.x1 + drift - along) / 2.0f;
      } else {
        centre_x = (along - fall.z1 - drift) / 2.0f;
      }
      const float Y = (along + face + drift) * 0.25f - (rise + fall.height) * 0.5f;
      // Opacity starts at zero and is nearly zero again from about L = 0.95, which hides the jump
      // to the next life. The constant lies just under pi, so the sine does not go negative, which
      // pow with a fractional exponent could not take.
      const float O = (1.0f - 0.45f * L) * std::pow(std::sin(std::min(1.05f * L, 1.0f) * 3.14159f), 0.6f);
      const int r0 = std::max(0, static_cast<int>((Y - R - static_cast<float>(grid.y0)) / 2.0f));
      const int r1 = std::min(grid.rows - 1, static_cast<int>((Y + R - static_cast<float>(grid.y0)) / 2.0f) + 1);
      const int c0 = std::max(0, static_cast<int>((centre_x - R - static_cast<float>(grid.x0)) / 2.0f));
      const int c1 = std::min(grid.columns - 1, static_cast<int>((centre_x + R - static_cast<float>(grid.x0)) / 2.0f) + 1);
      for (int r = r0; r <= r1; ++r) {
        const float cy = static_cast<float>(grid.y0 + 2 * r);
        const float a = (cy - Y) / R;
        for (int col = c0; col <= c1; ++col) {
          const float cx = static_cast<float>(grid.x0 + 2 * col);
          const float dx = (cx - centre_x) / R;
          const float q2 = dx * dx + a * a;
          // The falloff reaches zero at this radius, so the puff has no hard edge.
          if (!(q2 < 1.0f)) continue;
          const float N = value_noise(static_cast<float>(n & 255) + 0.14f * cx, 0.14f * (6.0f * Tf + cy));
          const float alpha = std::min(1.0f, (1.0f - q2) * (1.0f - q2) * (0.9f * N + 0.55f) * O * 0.52f);
          // Brightness runs from 1.0 at the top of the puff, where a = -1, to 0.8 at the bottom.
          const float target = std::min(1.0f, std::max(0.0f, 0.5f - 0.5f * a)) * 0.2f + 0.8f;
          auto& cell = grid.cells[static_cast<size_t>(r) * static_cast<size_t>(grid.columns) + static_cast<size_t>(col)];
          // Each puff is laid over the earlier ones, so coverage nears 1 without passing it: 0.5
          // with alpha 0.5 becomes 0.75.
          cell.first += (1.0f - cell.first) * alpha;
          cell.second += (target - cell.second) * alpha;
        }
      }
    }
  }
}

// Cells outside the grid count as empty, which lets the tile loops probe past its last row and
// column.
bool covered(const FallGrid& grid, int r, int c) {
  if (r < 0 || r >= grid.rows || c < 0 || c >= grid.columns) return false;
  return grid.cells[static_cast<size_t>(r) * static_cast<size_t>(grid.columns) + static_cast<size_t>(c)].first > kCovered;
}

}  // namespace

// Must run after the block list and atlas are ready for the frame, since it adds to both. It does
// nothing on other maps or with special effects off.
void waterfall_cards(int W, int H, int box_x, int box_y, int origin_x, int origin_y) {
  static EnvOnce<bool> off;
  if (off.get([] { return env_switch("ZAN_NO_FALLS", EnvSwitch::OnWhenSet); })) return;
  if (scene_map_id() != 73 || !feature_flag(FeatureFlag::special_effects)) return;
  const uint32_t serial = scene_frame_serial();
  if (serial / 2 != g_fall_grid_serial) {
    g_fall_grid_serial = serial / 2;
    // Time restarts every 86400 serials, which keeps it below 1440: serial 86402 gives 2 / 60.
    const double T = static_cast<double>((serial & ~1u) - (serial / 86400u) * 86400u) / 60.0;
    for (int i = 0; i < 12; ++i) simulate(i, T);
  }
  g_falls_record = g_fall_grids.data();
  const size_t atlas_w = static_cast<size_t>(std::max(g_block_atlas_width, 0));
  for (int i = 0; i < 12; ++i) {
    const FallRow& fall = kMap73Falls[i];
    const FallGrid& grid = g_fall_grids[static_cast<size_t>(i)];
    const float A = size_class(fall).card_offset;
    for (int j = 0; j < 2 * grid.rows; j += kBlockSlot) {
      for (int u = 0; u < 2 * grid.columns; u += kBlockSlot) {
        const int fx = grid.x0 + u + box_x + origin_x, fy = grid.y0 + j + box_y + origin_y;
        if (fx < -31 || fx >= W || fy < -31 || fy >= H) continue;
        // Leaves the whole function, so later falls go without blocks once the list is full.
        if (g_scene_blocks.size() > 253) return;
        bool used = false;
        // Sixteen cells span 32 pixels; the seventeenth row and column are included because the
        // corner test below reads one cell further.
        for (int r = j / 2; r <= j / 2 + 16 && !used; ++r) {
          for (int c = u / 2; c <= u / 2 + 16 && !used; ++c) used = covered(grid, r, c);
        }
        if (!used) continue;
        int ax = 0, ay = 0;
        const int slot = alloc_block(&ax, &ay, 0, false);
        for (int l = 0; l < kBlockSlot; ++l) {
          const int r = (j + l) / 2;
          for (int m = 0; m < kBlockSlot; ++m) {
            const int c = (u + m) / 2;
            // A pixel is used if any of the four cells around it is covered, which leaves a margin
            // about the puff's edge.
            if (!covered(grid, r, c) && !covered(grid, r, c + 1) && !covered(grid, r + 1, c) &&
                !covered(grid, r + 1, c + 1)) {
              continue;
            }
            const size_t a = atlas_w * static_cast<size_t>(ay + l) + static_cast<size_t>(ax + m);
            if (a < g_block_atlas_used.size()) g_block_atlas_used[a] = 1;
          }
        }
        const float B = static_cast<float>(grid.x0 + u + 16);
        float x, z;
        // Finds the point on the card plane that projects to the tile's middle. With x1 = 100, A =
        // 24 and B = 10, x is 124 and z is 104, and (124 - 104) / 2 is 10 again.
        if (fall.x_side) {
          x = fall.x1 + A;
          z = x - 2.0f * B;
        } else {
          z = fall.z1 + A;
          x = 2.0f * B + z;
        }
        SceneBlock block{};
        block.x = fx;
        block.y = fy;
        block.w = block.h = kBlockSlot;
        block.slot = slot;
        block.xz = static_cast<int32_t>(std::lround(x + z));
        block.height = static_cast<int32_t>(std::lround(fall.height));
        block.base_row = (x + z) * 0.25f - 0.5f * fall.height + static_cast<float>(origin_y + box_y);
        block.is_prop = 1;
        block.kind = 3;
        block.self_lit = 1;
        block.flame_x = static_cast<float>(box_x + origin_x);
        block.flame_y = static_cast<float>(box_y + origin_y);
        block.phase = i;
        g_scene_blocks.push_back(block);
      }
    }
  }
}

}  // namespace zan
