// The built-in waterfalls: flow lines on the river toward each edge,
// streaks on the falling sheets, a foamy lip, mist at the foot, foam on the
// pool below and spray droplets that hop out of it. The flat view also
// paints the model's falls grids onto the picture.
#include <algorithm>
#include <cmath>

#include "zan/lift/waterfall_cards.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/falls_noise.h"
#include "zan/warp/reflect.h"
#include "zan/warp/vapour_cards.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Animates waterfalls directly on the finished picture. falls_effect first scans the marked pixels
// for the falls' own colours, which must happen before anything is painted, and puts them with the
// frame's time and origin into one FallsJob. falls_pixel then paints river, sheet and pool pixel
// by pixel, spray adds droplets on top, and paint_grids optionally lays the model's grids over
// both. Motion comes from time and lattice noise alone, so no droplet or streak is stored between
// frames; g_mist_tint is the one result left behind besides the picture.
constexpr uint8_t kFallsFirst = 27, kFallsLast = 38;

inline bool falls_mark(uint8_t m) { return m >= kFallsFirst && m <= kFallsLast; }
inline bool pool_segment(const FallsSegment& g) { return g.bottom <= kFallsPoolBottom; }
// Floor keeps the result in the 0 to 1 range for negative input too: -0.25 gives 0.75.
inline float frac(float v) { return v - std::floor(v); }
inline float smooth(float f) { return f * f * (3.0f - 2.0f * f); }
// A bare cast would send both -0.5 and 0.5 to 0 and make the lane at the origin twice as wide.
inline int32_t ifloor(float v) { return static_cast<int32_t>(std::floor(v)); }

// Callers keep k within 0 to 1: 100 moving toward 200 at 0.25 gives 125.
inline void blend(uint8_t* px, const float target[3], float k) {
  for (int c = 0; c < 3; ++c) {
    const float v = static_cast<float>(px[c]);
    px[c] = effect_byte(v + (target[c] - v) * k);
  }
}

// Read by all bands at once and not changed after falls_effect fills it. It borrows the scene and
// the picture; cb is the brightest falls colour and cf the mean sheet colour.
struct FallsJob {
  const ScenePixels* s;
  uint8_t* rgb;
  int32_t width, height, vx;
  float t;
  float cb[3], cf[3];
};

// A streak's fade 1..0 along its cycle for lane b.
inline float streak(int32_t b, float t, float y) {
  // The lattice gives each lane its own speed, length and start. Time and height add up, so a
  // streak moves to lower y as t grows. If all three lattice values were 0, y = 10 at t = 0 would
  // give T = 0.25 and a fade of 0.75.
  const float T = ((value_lattice(b, 1) * 0.5f + 0.8f) * 95.0f * t + y) / (value_lattice(b, 2) * 50.0f + 40.0f) +
                  value_lattice(b, 3);
  return 1.0f - frac(T);
}

// Writes pixel p alone and reads the maps at p alone, which lets bands of rows run in any order.
void falls_pixel(const FallsJob& j, int32_t x, int32_t y) {
  const ScenePixels& s = *j.s;
  const size_t p = static_cast<size_t>(y) * j.width + x;
  uint8_t* px = j.rgb + p * 3;
  const uint8_t mark = s.falls_model[p];
  if (!falls_mark(mark) && (!s.water_mask || !s.water_mask[p] || s.surface[p] != 1)) return;
  const float dx = static_cast<float>(x - j.vx);
  const float xz = static_cast<float>(s.xz[p]);
  // Recovers the two ground axes from their sum xz and the screen column, where U - V is 2 * dx:
  // xz 100 and dx 10 give U 60 and V 40.
  const float U = (xz + 2.0f * dx) * 0.5f, V = (xz - 2.0f * dx) * 0.5f;
  const float h = static_cast<float>(s.y[p]);
  const float t = j.t;
  if (falls_mark(mark)) {
    // Mark 27 selects entry 0 and mark 38 entry 11, so the marks must follow the table's order.
    const FallsSegment& g = kFallsSegmentTable[mark - kFallsFirst];
    if (s.surface[p] == 1) {
      // The river's flow lines toward the edge.
      const float d = g.along_z ? g.x1 - U : g.z1 - V;
      const int32_t a = ifloor((g.along_z ? V : U) / 3.0f);
      const float T = (30.0f * t + d) / (value_lattice(a, 4) * 14.0f + 16.0f) + value_lattice(a, 5);
      const float k = 1.0f - frac(T);
      // The cube narrows each line to a bright head. The second term lights the last 6 units
      // before the edge, adding 0.2 at d = 3.
      const float f = std::clamp(0.45f * k * k * k + 0.4f * std::max(0.0f, 1.0f - d / 6.0f), 0.0f, 1.0f);
      blend(px, j.cb, f);
      return;
    }
    // The falling sheet.
    const float l = s.ao ? s.ao[p] * 0.65f / 255.0f + 0.35f : 1.0f;
    const float nz = value_noise2(0.3f * dx, (80.0f * t + h) * 0.016f) * 0.5f + 0.72f;
    float b1[3], b2[3];
    for (int c = 0; c < 3; ++c) {
      b1[c] = std::trunc(std::min(255.0f, std::max(0.0f, j.cf[c] * l * nz)));
      b2[c] = std::trunc(j.cb[c] * l);
    }
    blend(px, b1, 0.82f);
    const int32_t lane1 = ifloor((0.8f * std::sin(0.04f * h) + dx) / 3.5f);
    // The offset 31 keeps this lane set from drawing the same lattice values as lane1 at equal
    // indices.
    const int32_t lane2 = ifloor((0.8f * std::sin(0.04f * h + 1.0f) + dx) * 0.5f) + 31;
    const float k1 = streak(lane1, t, h), k2 = streak(lane2, t, h);
    // High powers leave just the head of a streak visible: fades of 0.9 in both lanes give about
    // 0.65.
    const float sv = std::min(1.0f, 0.6f * std::pow(k2, 12.0f) + std::pow(k1, 7.0f));
    blend(px, b2, std::max(0.0f, 0.9f * sv));
    if (g.top - h < 6.0f) {
      const float m =
          std::clamp((value_noise2(0.5f * dx, 3.0f * t) * 0.5f + 0.45f) * (1.0f - (g.top - h) / 6.0f), 0.0f, 1.0f);
      blend(px, b2, m);
    }
    if (h - g.bottom < 24.0f) {
      // The max holds q at 1 for pixels below the segment's bottom; the strength is q to the power
      // 1.5, about 0.35 at 12 units up.
      const float q = 1.0f - std::max(0.0f, h - g.bottom) / 24.0f;
      const float nm = std::clamp(value_noise2(0.5f * dx + 40.0f, (80.0f * t + h) * 0.28f) * 1.8f - 0.1f, 0.0f, 1.0f);
      blend(px, b2, std::clamp(nm * std::sqrt(q) * q, 0.0f, 1.0f));
    }
    return;
  }
  // Foam on the pool in front of the falls that end in it.
  if (!s.water_mask || !s.water_mask[p] || s.surface[p] != 1) return;
  float foam = 0.0f;
  for (const FallsSegment& g : kFallsSegmentTable) {
    if (!pool_segment(g)) continue;
    // m is the distance in front of the falls and pp the position along them.
    const float m = g.along_z ? U - g.x1 : V - g.z1;
    const float pp = g.along_z ? V : U;
    const float lo = g.along_z ? g.z0 : g.x0, hi = g.along_z ? g.z1 : g.x1;
    if (m < -2.0f || m > 40.0f) continue;
    const float e = std::min(hi - pp, pp - lo);
    if (e < -8.0f) continue;
    // Foam starts 8 units outside either end and is full from 4 units inside.
    const float q = std::min(1.0f, (e + 8.0f) / 12.0f);
    float w = 1.0f - std::max(0.0f, m) / 40.0f;
    w = std::sqrt(w) * w;
    // Two noise layers drift away from the falls at 22 and 16 units a second; w lowers the
    // threshold close to the foot, so foam is denser there.
    const float v = std::clamp((value_noise2(0.5f * pp + 9.0f, (m - 22.0f * t) * 0.5f) * 0.4f +
                                value_noise2(0.22f * pp, (m - 16.0f * t) * 0.25f) * 0.6f - 0.28f + 0.5f * w) *
                                   2.2f,
                               0.0f, 1.0f);
    // Taking the maximum keeps neighbouring falls from adding up where their foam overlaps.
    foam = std::max(foam, v * q * w);
  }
  if (foam > 0.0f) blend(px, j.cb, std::min(1.0f, foam));
}

void spray(const FallsJob& j, int32_t vy) {
  const ScenePixels& s = *j.s;
  const float t = j.t;
  for (const FallsSegment& g : kFallsSegmentTable) {
    if (!pool_segment(g)) continue;
    // A ground point's column is (x - z) / 2, so a and b are the screen ends of the segment's foot
    // line.
    const float a = g.along_z ? (g.x1 - g.z1) / 2.0f : (g.x0 - g.z1) / 2.0f;
    const float b = g.along_z ? (g.x1 - g.z0) / 2.0f : (g.x1 - g.z1) / 2.0f;
    const int32_t start = static_cast<int32_t>(a + static_cast<float>(j.vx));
    const int32_t end = static_cast<int32_t>(b + static_cast<float>(j.vx));
    const int32_t seed = static_cast<int32_t>(std::trunc(g.x0 + g.z0)) * 7;
    for (int32_t X = std::max(0, start - 8); X <= std::min(end + 8, j.width - 1); ++X) {
      const float col = static_cast<float>(X - j.vx);
      float E;
      if (!g.along_z) {
        // Inverts that column formula on the foot line; the clamp makes columns beyond the ends
        // use the end point. E is then the foot's depth sum x + z.
        const float wx = std::clamp(2.0f * col + g.z1, g.x0, g.x1);
        E = wx + g.z1;
      } else {
        const float wz = std::clamp(g.x1 - 2.0f * col, g.z0, g.z1);
        E = g.x1 + wz;
      }
      // Full strength between the ends, then an eighth less per column outside: 0.5 at 4 columns,
      // 0 at 8.
      const float O = std::clamp(1.0f - static_cast<float>(std::max(X - end, start - X)) * 0.125f, 0.0f, 1.0f);
      for (int32_t slot : {0, 131}) {
        // Lattice indices stay in 32-bit wrap-around arithmetic.
        const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(seed) + static_cast<uint32_t>(X - j.vx) +
                                               static_cast<uint32_t>(slot));
        const float T = t / (value_lattice(i, 6) * 0.6f + 0.7f) + value_lattice(i, 7);
        const float cycle = std::floor(T);
        const uint32_t c = static_cast<uint32_t>(static_cast<int64_t>(cycle));
        // The cycle number picks the lattice channel, so each hop decides afresh whether its
        // droplet shows. Adding 9 stays clear of channels 6 to 8, which set period, start and
        // height.
        if (value_lattice(i, static_cast<int32_t>((c & 0xFFFFu) + 9u)) > 0.3f) continue;
        const float ph = T - cycle;
        // The hop is a parabola over ph, zero at both ends and highest at 0.5. A lattice value of
        // 0 gives a peak of 10 rows.
        const int32_t Y = static_cast<int32_t>(E * 0.25f - g.bottom * 0.5f) + vy -
                          static_cast<int32_t>((value_lattice(i, 8) * 18.0f + 10.0f) * 4.0f * ph * (1.0f - ph));
        if (Y < 0 || Y >= j.height) continue;
        const size_t p = static_cast<size_t>(Y) * j.width + X;
        // Scenery more than 20 depth units in front of the foot hides the droplet.
        if (static_cast<float>(s.xz[p]) > E + 20.0f) continue;
        blend(j.rgb + p * 3, j.cb, std::clamp((1.0f - 0.5f * ph) * O * 0.9f, 0.0f, 1.0f));
      }
    }
  }
}

// falls_record must point to kFallsSegments grids in the table's order. Each cell pairs an opacity
// with a brightness, and cells lie 2 pixels apart, so the gaps are filled by bilinear steps of 0
// and 0.5.
void paint_grids(const FallsJob& j, int32_t vy, const float tint[3], float mx) {
  const ScenePixels& s = *j.s;
  const FallGrid* grids = static_cast<const FallGrid*>(s.falls_record);
  for (int k = 0; k < kFallsSegments; ++k) {
    const FallsSegment& g = kFallsSegmentTable[k];
    const FallGrid& grid = grids[k];
    const float margin = pool_segment(g) ? 24.0f : 12.0f;
    if (grid.columns < 2 || grid.rows < 2 ||
        grid.cells.size() < static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows))
      continue;
    auto cell = [&](int32_t c, int32_t r) { return grid.cells[static_cast<size_t>(r) * grid.columns + c]; };
    for (int32_t r = 0; r < grid.rows - 1; ++r)
      for (int32_t c = 0; c < grid.columns - 1; ++c) {
        const auto c00 = cell(c, r), c10 = cell(c + 1, r), c01 = cell(c, r + 1), c11 = cell(c + 1, r + 1);
        if (c00.first + c10.first + c01.first + c11.first <= 0.0f) continue;
        for (int32_t jj = 0; jj < 2; ++jj)
          for (int32_t ii = 0; ii < 2; ++ii) {
            const int32_t X = grid.x0 + 2 * c + ii + j.vx, Y = grid.y0 + 2 * r + jj + vy;
            if (X < 0 || Y < 0 || X >= j.width || Y >= j.height) continue;
            const size_t p = static_cast<size_t>(Y) * j.width + X;
            const float px = static_cast<float>(grid.x0 + 2 * c + ii);
            // Depth sum of a plane standing `margin` units in front of the falls at this column:
            // x1 100, margin 24 and px 10 give 228.
            const float D = g.along_z ? 2.0f * (margin + g.x1) - 2.0f * px : 2.0f * (margin + g.z1) + 2.0f * px;
            float e = 1.0f;
            // Water keeps full opacity. Other pixels fade the grid out from 8 units behind the
            // plane to 48 in front, with half left at D + 20.
            if (!(s.surface[p] == 1 && s.water_mask && s.water_mask[p]))
              e = 1.0f - smooth(std::clamp((static_cast<float>(s.xz[p]) - D + 8.0f) / 56.0f, 0.0f, 1.0f));
            if (e <= 0.0f) continue;
            const float fx = 0.5f * static_cast<float>(ii), fy = 0.5f * static_cast<float>(jj);
            auto lerp2 = [&](float a, float b, float cc, float d) {
              const float top = a + (b - a) * fx, bottom = cc + (d - cc) * fx;
              return top + (bottom - top) * fy;
            };
            const float alpha = lerp2(c00.first, c10.first, c01.first, c11.first) * e;
            const float bright = lerp2(c00.second, c10.second, c01.second, c11.second);
            float G[3];
            for (int ch = 0; ch < 3; ++ch) G[ch] = std::trunc(std::min(255.0f, tint[ch] * mx * bright));
            blend(j.rgb + p * 3, G, std::clamp(alpha, 0.0f, 1.0f));
          }
      }
  }
}

}  // namespace

void falls_effect(const ScenePixels& s, uint8_t* rgb, int32_t width, int32_t height, bool grids) {
  if (!s.falls_model || !s.xz || !s.y || !s.surface || !rgb || width < 1 || height < 1) return;
  const size_t n = static_cast<size_t>(width) * height;
  // The falls colours: the brightest falls pixel and the mean of the lit
  // sheet pixels.
  int64_t best = -1;
  float cb[3] = {0, 0, 0};
  double sum[3] = {0, 0, 0};
  int64_t count = 0;
  for (size_t p = 0; p < n; ++p) {
    if (!falls_mark(s.falls_model[p])) continue;
    const uint8_t* c = rgb + p * 3;
    // Even a black pixel scores 0 and beats the initial -1, so best stays negative only when no
    // falls pixel exists. On a tie the first pixel wins.
    const int64_t key = 5 * c[1] + 2 * c[0] + c[2];
    if (key > best) {
      best = key;
      for (int k = 0; k < 3; ++k) cb[k] = c[k];
    }
    if (s.surface[p] != 1 && (!s.ao || s.ao[p] > 249)) {
      for (int k = 0; k < 3; ++k) sum[k] += c[k];
      ++count;
    }
  }
  // Leaves the picture and the previous g_mist_tint untouched.
  if (best < 0) return;
  FallsJob j{};
  j.s = &s;
  j.rgb = rgb;
  j.width = width;
  j.height = height;
  j.vx = s.ox + s.kx;
  j.t = effect_time(s.serial);
  for (int k = 0; k < 3; ++k) {
    j.cb[k] = cb[k];
    j.cf[k] = count > 0 ? static_cast<float>(sum[k] / static_cast<double>(count)) : 0.6f * cb[k];
  }
  float mx = std::max({cb[0], cb[1], cb[2]});
  // Black falls would otherwise divide by zero below.
  if (mx <= 0.0f) mx = 1.0f;
  float tint[3];
  for (int k = 0; k < 3; ++k) {
    tint[k] = cb[k] / mx;
    g_mist_tint[k] = tint[k];
  }
  const int32_t vy = s.oy + s.ky;
  // The pixels, in bands of 8 rows.
  const int32_t bands = (height + 7) / 8;
  auto band = [&j](int32_t first, int32_t end) {
    for (int32_t b = first; b < end; ++b)
      for (int32_t y = b * 8; y < std::min(j.height, b * 8 + 8); ++y)
        for (int32_t x = 0; x < j.width; ++x) falls_pixel(j, x, y);
  };
  if (height > 8 && reflect_detail::pool().workers > 0)
    effect_rows(bands, 1, band);
  else
    band(0, bands);
  // Must follow the bands, since the sheet's 0.82 blend would otherwise cover most of a droplet.
  spray(j, vy);
  if (grids && s.falls_record) paint_grids(j, vy, tint, mx);
}

}  // namespace zan
