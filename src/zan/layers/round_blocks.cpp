// The raised part of a round block: a top face cut to the rounded outline
// and a curved wall down to the block's base, with normals for the lamp
// light and a sun shade that follows the curve.
#include <algorithm>
#include <cmath>

#include "zan/layers/shade_step.h"
#include "zan/layers/terrain.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"

namespace zan {

namespace {

// One corner that may be rounded: its bit in the block's sides, the centre of its curve, and the
// signs of x and z that point outwards from that centre.
struct Corner {
  int32_t bit;
  float cx, cz, sx, sz;
};

// The block's outline in world units, 32 to a cell: cells 2 to 3 span 64 to 128. The corners are
// computed from x0 to r, so they must stay declared after them, as members are initialised in
// declaration order.
struct Footprint {
  float x0, x1, z0, z1, r;
  int32_t sides;
  Corner corners[4];

  explicit Footprint(const RoundBlock& b)
      : x0(32.0f * static_cast<float>(b.x0)),
        x1(32.0f * static_cast<float>(b.x1 + 1)),
        z0(32.0f * static_cast<float>(b.z0)),
        z1(32.0f * static_cast<float>(b.z1 + 1)),
        r(static_cast<float>(b.size)),
        sides(b.sides),
        corners{{1, x0 + r, z1 - r, -1.0f, 1.0f},
                {2, x1 - r, z1 - r, 1.0f, 1.0f},
                {4, x1 - r, z0 + r, 1.0f, -1.0f},
                {8, x0 + r, z0 + r, -1.0f, -1.0f}} {}

  bool in_rect(float x, float z) const { return x >= x0 && x <= x1 && z >= z0 && z <= z1; }
  // Only the area beyond a rounded corner's centre on both axes can be cut away. With centre (96,
  // 96) and radius 32, (116, 116) is 28.3 away and inside, while (124, 124) is 39.6 away and
  // outside. A corner whose bit is unset stays square.
  bool inside(float x, float z) const {
    if (!in_rect(x, z)) return false;
    for (const Corner& c : corners) {
      if ((sides & c.bit) && c.sx * (x - c.cx) > 0.0f && c.sz * (z - c.cz) > 0.0f &&
          std::hypot(x - c.cx, z - c.cz) > r) {
        return false;
      }
    }
    return true;
  }
};

// Where a view line meets the outline, with the outward normal there; found stays false when the
// line misses.
struct FrontPoint {
  float x = 0.0f, z = 0.0f, nx = 0.0f, nz = 0.0f;
  bool found = false;
  bool cornice = false;
};

// The point of the footprint nearest the viewer on the view line X - Z = h.
// Candidates in order +X side, +Z side, corners by bit; a later one wins
// only when strictly nearer.
FrontPoint front_point(const Footprint& f, float h, bool has_cornice) {
  FrontPoint best;
  float depth = 0.0f;
  // Depth is x + z, and the larger value is nearer the viewer.
  auto take = [&](float x, float z, float nx, float nz, float d, bool cornice) {
    if (!best.found || d > depth) {
      best = FrontPoint{x, z, nx, nz, true, cornice};
      depth = d;
    }
  };
  {  // the +X side
    // Each straight side stops a radius short of a rounded corner, leaving that stretch to the
    // arc.
    const float z = f.x1 - h;
    const float lo = (f.sides & 4) ? f.z0 + f.r : f.z0, hi = (f.sides & 2) ? f.z1 - f.r : f.z1;
    if (z >= lo && z <= hi) take(f.x1, z, 1.0f, 0.0f, f.x1 + z, false);
  }
  {  // the +Z side
    const float x = f.z1 + h;
    const float lo = (f.sides & 1) ? f.x0 + f.r : f.x0, hi = (f.sides & 2) ? f.x1 - f.r : f.x1;
    if (x >= lo && x <= hi) take(x, f.z1, 0.0f, 1.0f, x + f.z1, false);
  }
  const float reach = std::sqrt(2.0f) * f.r;
  auto corners = [&](float band) {
    for (const Corner& c : f.corners) {
      if (!(f.sides & c.bit)) continue;
      // l is the line's offset from the centre in X - Z. On the circle, s = dx + dz satisfies s *
      // s + l * l = 2 * r * r, and the positive root is the near point. With r = 32 and l = 0, s
      // is 45.25 and dx = dz = 22.6. The clamp to 0 serves the wider second pass, where l can
      // exceed the circle's reach.
      const float l = h - (c.cx - c.cz);
      if (!(std::fabs(l) < band)) continue;
      const float s = std::sqrt(std::max(0.0f, 2.0f * f.r * f.r - l * l));
      const float px = c.cx + (s + l) / 2.0f, pz = c.cz + (s - l) / 2.0f;
      // Drops arc points outside the corner's own quadrant, where the circle runs inside the
      // block; the small slack absorbs rounding.
      if (c.sx * (px - c.cx) < -0.01f || c.sz * (pz - c.cz) < -0.01f) continue;
      // The floor of 1 avoids dividing by zero when the radius is tiny.
      const float len = std::max(1.0f, std::hypot(px - c.cx, pz - c.cz));
      take(px, pz, (px - c.cx) / len, (pz - c.cz) / len, c.cx + c.cz + s, std::fabs(l) >= reach + 2.0f);
    }
  };
  corners(reach);
  // Past the curve's end a cornice overhangs a little further.
  if (!best.found) corners(reach + (has_cornice ? 4.0f : 2.0f));
  return best;
}

float smoothstep01(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

}  // namespace

// Draws only the share of the block that cell (x, z) owns, so the block's other cells need calls
// of their own. The block number indexes both the scratch list and the table, and one out of range
// or without height draws nothing.
void round_blocks(const TerrainRowContext& context, const TerrainBand& band, int32_t block, int32_t x, int32_t z) {
  const SceneBuild& s = *context.scene;
  const std::vector<RoundBlock>& list = g_terrain_scratch;
  const TerrainBlockTable& table = terrain_block_table();
  if (block < 0 || static_cast<size_t>(block) >= list.size() || static_cast<size_t>(block) >= table.top.size()) return;
  const RoundBlock& b = list[block];
  const int32_t top = table.top[block], base = table.base[block];
  if (top <= base) return;
  const Footprint f(b);
  const float yt = 16.0f * static_cast<float>(top);
  const int32_t L = s.screen_x, T = s.screen_y, OX = s.origin_x, OY = s.origin_y;
  const int16_t cell = static_cast<int16_t>(scene_cell_index(x, z));
  const float strength = s.shadow_strength;
  const float radius = s.terrain_ao_radius;
  const float terminator = terrain_detail::round_terminator();
  const bool no_ring = terrain_detail::round_no_top_ring();
  const bool near = terrain_detail::round_shadow_near();
  // Clamping gives points slightly outside the block to its edge cells, so each point has exactly
  // one owner and is not drawn twice.
  auto owned = [&](float px, float pz) {
    const int32_t cx = std::clamp(static_cast<int32_t>(std::floor(px / 32.0f)), b.x0, b.x1);
    const int32_t cz = std::clamp(static_cast<int32_t>(std::floor(pz / 32.0f)), b.z0, b.z1);
    return cx == x && cz == z;
  };
  // A column is 2 units of X - Z wide; the 3 extra columns leave room for the overhang that
  // front_point allows past the curve.
  const int32_t a_first = OX + static_cast<int32_t>(std::floor((f.x0 - f.z1) / 2.0f)) - 3;
  const int32_t a_last = OX + static_cast<int32_t>(std::ceil((f.x1 - f.z0) / 2.0f)) + 3;
  for (int32_t a = a_first; a <= a_last; ++a) {
    const int32_t column = L + a;
    if (column < 0 || column >= band.width || band.column_kept(column)) continue;
    const float h = static_cast<float>(2 * (a - OX) + 1);
    const FrontPoint p = front_point(f, h, b.cornice > 0);
    if (!p.found) continue;
    const float depth = p.x + p.z;

    // The top face.
    const int32_t top_first =
        static_cast<int32_t>(std::floor((2.0f * std::max(f.z0, f.x0 - h) + h - 2.0f * yt) / 4.0f)) - 1;
    const int32_t top_last = static_cast<int32_t>(std::ceil((depth - 2.0f * yt) / 4.0f));
    for (int32_t rr = top_first; rr <= top_last; ++rr) {
      const int32_t row = T + OY + rr;
      if (!band.writable(column, row)) continue;
      // x + z at the middle of the row; with h = x - z this gives the point. For rr = 10, yt = 32
      // and h = 1 the sum is 106, so the point is (53.5, 52.5).
      const float sum = static_cast<float>(4 * rr) + 2.0f * yt + 2.0f;
      const float px = (sum + h) / 2.0f, pz = (sum - h) / 2.0f;
      if (!f.in_rect(px, pz)) continue;
      if (!f.inside(px, pz)) {
        if (no_ring) continue;
        // A point just off the curve still counts as top when a neighbour one column or one row
        // away is inside, which gives the rounded edge a one-pixel ring.
        if (!f.inside(px + 1.0f, pz - 1.0f) && !f.inside(px - 1.0f, pz + 1.0f) && !f.inside(px + 2.0f, pz + 2.0f) &&
            !f.inside(px - 2.0f, pz - 2.0f)) {
          continue;
        }
      }
      if (!owned(px, pz)) continue;
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(band.width) + static_cast<size_t>(column);
      band.keep_behind(i);
      if (band.shape()) {
        band.xz[i] = 4 * rr + 2 * static_cast<int32_t>(yt);
        band.y[i] = static_cast<int32_t>(yt);
        band.covered[i] = 1;
        band.surface[i] = 1;
        band.cell[i] = cell;
        band.face[i] = 0;
        band.slope[2 * i] = 0;
        band.slope[2 * i + 1] = 0;
        if (band.wx) {
          band.wx[i] = static_cast<int16_t>(std::lround(px));
          band.wz[i] = static_cast<int16_t>(std::lround(pz));
        }
      }
      if (band.ao) {
        // With strength 0.4 and coverage 0.5 the factor is 0.8, stored as 204.
        const float lit = strength > 0.0f ? 1.0f - strength * shadow_coverage_at(s, px, pz, yt, 0.0f) : 1.0f;
        band.ao[i] = static_cast<uint8_t>(std::clamp<long>(std::lround(255.0f * lit), 0, 255));
      }
    }

    // The curved wall down to the base.
    if (!owned(p.x, p.z)) continue;
    // The wall loses 2 units of height per row. With depth 200, top 2 and base 0 it covers rows 34
    // to 49, going from y = 32 down to 2.
    const int32_t wall_first = static_cast<int32_t>(std::ceil((depth - 2.0f * yt) / 4.0f));
    const int32_t wall_end = static_cast<int32_t>(std::floor((depth - 32.0f * static_cast<float>(base)) / 4.0f));
    if (wall_first >= wall_end) continue;
    // The face code knows just two directions, and a tie goes to 1; the real normal travels in the
    // slope bytes, where 1.0 is 127.
    const uint8_t face = p.nx >= p.nz ? 1 : 2;
    const int8_t slope_x = static_cast<int8_t>(std::lround(std::clamp(p.nx, -1.0f, 1.0f) * 127.0f));
    const int8_t slope_z = static_cast<int8_t>(std::lround(std::clamp(p.nz, -1.0f, 1.0f) * 127.0f));
    // The sun's side of the curve does not change down the column.
    float soft = 1.0f, offset = 0.5f;
    bool facing = false;
    if (band.ao && strength > 0.0f) {
      const float c = s.sun_dx * p.nx + s.sun_dz * p.nz;
      facing = c > 0.0f;
      if (facing) {
        // Softens the edge between sunlit and dark: fully shaded at c = 0, half at half the
        // terminator, none from the terminator on.
        soft = terminator > 0.0f && c < terminator ? 1.0f - smoothstep01(c / terminator) : 0.0f;
        if (!near) {
          float t = 0.0f;
          bool any = false;
          // Finds how far along the normal the block's square bounds end, so the shade is sampled
          // outside its own cells. On a 45 degree corner of radius 32 that is about 13.3, giving
          // an offset of 13.8; on a flat side it stays 0.5.
          auto consider = [&](float v) {
            t = any ? std::min(t, v) : v;
            any = true;
          };
          if (p.nx > 0.01f) consider((f.x1 - p.x) / p.nx);
          if (p.nx < -0.01f) consider((f.x0 - p.x) / p.nx);
          if (p.nz > 0.01f) consider((f.z1 - p.z) / p.nz);
          if (p.nz < -0.01f) consider((f.z0 - p.z) / p.nz);
          offset = any ? 0.5f + std::max(0.0f, t) : 0.5f;
        }
      }
    }
    for (int32_t rr = wall_first; rr < wall_end; ++rr) {
      const int32_t row = T + OY + rr;
      if (!band.writable(column, row)) continue;
      const int32_t y = static_cast<int32_t>(std::lround((depth - static_cast<float>(4 * rr)) / 2.0f));
      // Columns reached only by the overhang show just the cornice's own height below the top, not
      // a full wall.
      if (p.cornice && static_cast<float>(y) < yt - static_cast<float>(b.cornice)) continue;
      const size_t i = static_cast<size_t>(row) * static_cast<size_t>(band.width) + static_cast<size_t>(column);
      band.keep_behind(i);
      if (band.shape()) {
        band.xz[i] = 4 * rr + 2 * y;
        band.y[i] = y;
        band.covered[i] = 1;
        band.surface[i] = 2;
        band.cell[i] = cell;
        band.face[i] = face;
        band.slope[2 * i] = slope_x;
        band.slope[2 * i + 1] = slope_z;
        if (band.wx) {
          band.wx[i] = static_cast<int16_t>(std::lround(p.x));
          band.wz[i] = static_cast<int16_t>(std::lround(p.z));
        }
      }
      if (band.ao) {
        const float above = static_cast<float>(y - 16 * base);
        // Darkest at the foot, 0.6, and fading to 0 at the radius. The comparison also keeps a
        // radius of 0 from being divided by.
        const float occlusion = above < radius ? 0.6f * (1.0f - above / radius) : 0.0f;
        float sun = 1.0f;
        if (strength > 0.0f) {
          float shadow = 1.0f;
          if (facing) {
            const float fy = static_cast<float>(y);
            // The darker of the curve's own shade and the sampled shadow wins. Columns turned away
            // from the sun skip the sampling and stay fully shaded.
            shadow = std::max(soft, terrain_shade_at(s, p.x + offset * p.nx, p.z + offset * p.nz, fy, -p.nz, p.nx));
          }
          sun = 1.0f - strength * shadow;
        }
        band.ao[i] = terrain_light_byte(s, occlusion, sun);
      }
    }
  }
}

}  // namespace zan
