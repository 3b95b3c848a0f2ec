// Floor bump terms (see floor_terms.h): memo, band, luma and blur, the
// mortar relief, the per-pixel terms, the relief picture dump, and the
// slide of the previous terms while the camera pans.
#include "zan/warp/floor_terms.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"

namespace zan {

namespace {

// The defaults repeat the fallbacks passed in term_switches, so change both together. A negative
// depth means "derive it from the blur radius", which wet_floor_terms does with 4 * blur + 4.
struct TermSwitches {
  float slime_depth = 4.0f, slime_shine = 24.0f;
  int blur = 1;
  float depth = -1.0f, shape = 1.5f, relief = 0.8f, mortar = 0.82f, cap = 2.5f;
  bool slide = true, slide_check = false;
};

const TermSwitches& term_switches() {
  static EnvOnce<TermSwitches> once;
  return once.get([] {
    TermSwitches s;
    s.slime_depth = static_cast<float>(env_double("ZAN_SLIME_DEPTH", 4.0));
    s.slime_shine = std::max(1.0f, static_cast<float>(env_double("ZAN_SLIME_SHINE", 24.0)));
    // The upper limit of 8 keeps blur_luma's running sums small: a span of 17 over luma of at most
    // 16320 sums to 17 * 17 * 16320, about 4.7 million, well inside int32_t.
    s.blur = std::clamp(env_int("ZAN_BUMP_BLUR", 1), 0, 8);
    s.depth = static_cast<float>(env_double("ZAN_BUMP_DEPTH", -1.0));
    s.shape = static_cast<float>(env_double("ZAN_BUMP_SHAPE", 1.5));
    s.relief = static_cast<float>(env_double("ZAN_RELIEF", 0.8));
    s.mortar = static_cast<float>(env_double("ZAN_BUMP_MORTAR", 0.82));
    s.cap = static_cast<float>(env_double("ZAN_BUMP_CAP", 2.5));
    if (const char* t = env_text("ZAN_BUMP_SLIDE")) s.slide = std::atoi(t) != 0;
    s.slide_check = env_switch("ZAN_BUMP_SLIDE_CHECK", EnvSwitch::OnWhenSet);
    return s;
  });
}

// Side in pixels of the squares the slide marks as changed. One tile has to cover both the 8
// pixels of extra relief window and the 10 pixel reach of the shadow walk, because slide widens by
// whole tiles.
constexpr int kTile = 16;

// Working buffers, kept between calls.
std::vector<int32_t> g_floor_luma;
std::vector<int32_t> g_blur_a, g_blur_b;
std::vector<int32_t> g_relief_sums;
std::vector<uint16_t> g_relief_distance;
std::vector<float> g_relief_height, g_relief_smooth;
// The memo and the buffers above are plain shared state without a lock, so two calls of
// wet_floor_terms must not overlap. Only the two counters are atomic.
uint32_t g_memo_hash = 0;
size_t g_memo_count = 0;
bool g_memo_valid = false;
std::atomic<uint64_t> g_computations{0};
std::atomic<uint64_t> g_slides{0};

// What the last computation with relief saw.
struct SlideMemory {
  // Only the band rows are refreshed by store_slide_memory. Other rows may hold older pixels,
  // which is why pixel_unchanged rejects sources outside the stored band before it reads here.
  std::vector<uint8_t> picture;
  std::vector<uint8_t> glow, glow_source;
  float glow_x[32] = {}, glow_y[32] = {};
  int32_t view_x = 0, view_y = 0;
  int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  int32_t width = 0;
  bool valid = false;
};
SlideMemory g_slide;
std::vector<uint8_t> g_dirty, g_dilated1, g_dilated2;
std::vector<float> g_check_relief, g_check_shade, g_check_glint;

// One call's numbers, shared by the relief, the terms and the slide.
struct Terms {
  // References and pointers here are borrowed for one call. The raw shade and glint pointers point
  // into the two layer vectors, so nothing may resize those vectors once this is filled in.
  const ScenePixels& s;
  const uint8_t* rgb;
  int w, h;
  size_t n;
  bool lamp, sun;
  float light[3];
  int blur;
  float depth;
  float shape, relief_strength;
  bool relief;
  int x0, x1, y0, y1;  // band
  float cap, mortar;
  // Height by distance from the nearest mortar seed, indexed in half pixels. Distances above 15
  // share the last entry.
  float profile[16];
  const int32_t* tilt_luma;  // blurred when the blur ran
  float* shade;
  float* glint;
  std::vector<float>* shade_layer;
  std::vector<float>* glint_layer;
};

// Computes heights over the window xa..xb, ya..yb but stores only the part inside rx0..rx1,
// ry0..ry1. The caller makes the first window wider because its rim is distorted by repeated edges
// and missing smoothing. It reads only g_floor_luma, so windows may overlap and run in any order.
// All scratch buffers are indexed relative to the window.
void mortar_relief(const Terms& t, int xa, int xb, int ya, int yb, int rx0, int rx1, int ry0, int ry1) {
  if (xa > xb || ya > yb) return;
  const int cw = xb - xa + 1, ch = yb - ya + 1;
  const size_t cells = static_cast<size_t>(cw) * ch;
  g_relief_sums.resize(cells);
  g_relief_distance.resize(cells);
  g_relief_height.resize(cells);
  g_relief_smooth.resize(cells);
  const int32_t* luma = g_floor_luma.data();
  const int w = t.w;
  // 1-2. Local 5 x 5 sums (edges repeat) and the mortar seeds.
  const int64_t threshold = static_cast<int64_t>(1024.0f * t.mortar);
  for (int y = ya; y <= yb; ++y)
    for (int x = xa; x <= xb; ++x) {
      int64_t sum = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        const int yy = std::clamp(y + dy, ya, yb);
        for (int dx = -2; dx <= 2; ++dx) sum += luma[static_cast<size_t>(yy) * w + std::clamp(x + dx, xa, xb)];
      }
      const size_t c = static_cast<size_t>(y - ya) * cw + (x - xa);
      const int64_t own = luma[static_cast<size_t>(y) * w + x];
      // A pixel is mortar when it is darker than t.mortar times its local mean. 25600 is 1024 *
      // 25, which cancels the threshold's scale and the 25 summed pixels. With 0.82 the threshold
      // is 839, so around a mean of 8000 a luma below about 6555 is a seed. In a fully black area
      // both sides are 0 and there is no seed. 60000 means "far" and leaves room in uint16_t for
      // the steps.
      g_relief_distance[c] = 25600 * own < threshold * sum ? 0 : 60000;
    }
  // 3. Chamfer distances in half pixels.
  uint16_t* d = g_relief_distance.data();
  // The sum is taken in int and stored only when smaller than the present value, so it cannot wrap
  // the uint16_t.
  auto relax = [](uint16_t& v, uint16_t other, int step) {
    const int candidate = other + step;
    if (candidate < v) v = static_cast<uint16_t>(candidate);
  };
  // The forward pass carries distances down and to the right, the backward pass below carries them
  // up and to the left; both are needed to reach seeds on all sides. A straight step costs 2 half
  // pixels and a diagonal one 3, an approximation of 2.83.
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      uint16_t& v = d[static_cast<size_t>(y) * cw + x];
      if (y > 0) {
        const uint16_t* up = d + static_cast<size_t>(y - 1) * cw;
        relax(v, up[x], 2);
        if (x > 0) relax(v, up[x - 1], 3);
        if (x + 1 < cw) relax(v, up[x + 1], 3);
      }
      if (x > 0) relax(v, d[static_cast<size_t>(y) * cw + x - 1], 2);
    }
  for (int y = ch - 1; y >= 0; --y)
    for (int x = cw - 1; x >= 0; --x) {
      uint16_t& v = d[static_cast<size_t>(y) * cw + x];
      if (y + 1 < ch) {
        const uint16_t* down = d + static_cast<size_t>(y + 1) * cw;
        relax(v, down[x], 2);
        if (x + 1 < cw) relax(v, down[x + 1], 3);
        if (x > 0) relax(v, down[x - 1], 3);
      }
      if (x + 1 < cw) relax(v, d[static_cast<size_t>(y) * cw + x + 1], 2);
    }
  // 4-5. Cap heights, smoothed inside the window.
  for (size_t c = 0; c < cells; ++c) g_relief_height[c] = t.profile[std::min<int>(d[c], 15)];
  const float* H = g_relief_height.data();
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      const size_t c = static_cast<size_t>(y) * cw + x;
      // Rim cells lack a full 3 x 3 neighbourhood and keep their raw height. The result goes to a
      // second buffer because the mean needs unsmoothed neighbours.
      if (y == 0 || x == 0 || y == ch - 1 || x == cw - 1) {
        g_relief_smooth[c] = H[c];
        continue;
      }
      float sum = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += H[c + static_cast<ptrdiff_t>(dy) * cw + dx];
      g_relief_smooth[c] = sum * (1.0f / 9.0f);
    }
  // 6. The result window into the relief.
  float* relief = g_floor_relief.data();
  for (int y = std::max(ry0, ya); y <= std::min(ry1, yb); ++y)
    for (int x = std::max(rx0, xa); x <= std::min(rx1, xb); ++x)
      relief[static_cast<size_t>(y) * w + x] = g_relief_smooth[static_cast<size_t>(y - ya) * cw + (x - xa)];
}

// Writes shade and glint for one pixel as differences from a flat floor, so 0 means no change. The
// caller must keep x in 1..w-2 and y in 1..h-2, since the gradients read all four neighbours. Both
// terms are cleared first, so an early return leaves no old value behind. In lamp mode the luma
// and relief around the pixel must already be computed.
void floor_terms_at(const Terms& t, int x, int y) {
  const ScenePixels& s = t.s;
  const int w = t.w;
  const size_t p = static_cast<size_t>(y) * w + x;
  t.shade[p] = 0.0f;
  t.glint[p] = 0.0f;
  if (t.lamp && s.glow[p] == 0) return;
  // Normal from the relief, else from the (blurred) luma.
  float gx = 0.0f, gy = 0.0f;
  if (t.relief) {
    if (t.shape > 0.0f) {
      const float* R = g_floor_relief.data();
      // Central difference with the sign turned: where the height rises to the right, the normal
      // leans left. With shape at 0 the normal stays upright and only the shadows below can change
      // the shade.
      gx = -(R[p + 1] - R[p - 1]) * 0.5f * t.shape;
      gy = -(R[p + w] - R[p - w]) * 0.5f * t.shape;
    }
  } else {
    const int32_t* U = t.tilt_luma;
    // 16320 is the largest luma (255 * 256 / 4), so the division brings the step between
    // neighbours into -1..1 before the depth scales it.
    gx = -static_cast<float>(U[p + 1] - U[p - 1]) * t.depth / 16320.0f;
    gy = -static_cast<float>(U[p + w] - U[p - w]) * t.depth / 16320.0f;
  }
  const float norm = std::sqrt(gx * gx + gy * gy + 1.0f);
  const float N[3] = {gx / norm, gy / norm, 1.0f / norm};
  if (t.sun) {
    // Subtracting light[2], the value an upright normal would give, makes a level floor come out
    // as exactly 0.
    t.shade[p] = N[0] * t.light[0] + N[1] * t.light[1] + N[2] * t.light[2] - t.light[2];
    return;
  }
  // The mask keeps the index inside the 32 lamp entries whatever the id holds.
  const unsigned k = s.lamp_id[p] & 31u;
  const float dx = s.lamp_x[k] - x, dy = s.lamp_y[k] - y;
  // The lamp is taken to hang 20 pixels above the floor, hence 400 under the root. A lamp 20
  // pixels to the right gives ln = 28.28 and L = (0.707, 0, 0.707). The constant also keeps ln
  // from being 0 right under the lamp.
  const float ln = std::sqrt(dx * dx + dy * dy + 400.0f);
  const float L[3] = {dx / ln, dy / ln, 20.0f / ln};
  float shade = N[0] * L[0] + N[1] * L[1] + N[2] * L[2] - L[2];
  // Short shadows of the caps away from the lamp.
  if (t.relief && t.relief_strength > 0.0f) {
    const float D = std::sqrt(dx * dx + dy * dy);
    if (D > 1.0f) {
      // The ray climbs 20 / D per pixel so that it would meet the lamp at distance D. With D = 40
      // it gains 0.5 per step.
      const float ux = dx / D, uy = dy / D, slope = 20.0f / D;
      const float* R = g_floor_relief.data();
      const float h0 = R[p];
      float occlusion = 0.0f;
      for (int step = 1; step <= 10 && step < D; ++step) {
        const int qx = x + static_cast<int>(std::floor(ux * step + 0.5f));
        const int qy = y + static_cast<int>(std::floor(uy * step + 0.5f));
        // Relief outside the band was not computed in this call and may be left from an earlier
        // one, so the walk ends here.
        if (qx < t.x0 || qx > t.x1 || qy < t.y0 || qy > t.y1) break;
        const float ray = h0 + step * slope;
        // Heights do not exceed the cap, so nothing farther along can block the ray. Starting at
        // height 0 with slope 0.5 and cap 2.5, the walk stops at step 5 after four samples.
        if (ray >= t.cap) break;
        occlusion = std::max(occlusion, std::min(R[static_cast<size_t>(qy) * w + qx] - ray, 1.0f));
      }
      shade -= t.relief_strength * occlusion;
    }
  }
  t.shade[p] = shade;
  const uint8_t* c = t.rgb + p * 3;
  if (s.wet_floor_own) {
    // Panel floors shade only inside their box.
    if (s.xz && s.y) {
      const float col = static_cast<float>(x - s.ox - s.kx);
      // Solves wx + wz = xz and wx - wz = 2 * col. For xz = 100 and col = 10 this gives wx = 60
      // and wz = 40. The six box numbers are the three minima followed by the three maxima.
      // Without xz or y the shade stands unmasked.
      const float wx = (s.xz[p] + 2.0f * col) / 2.0f, wz = (s.xz[p] - 2.0f * col) / 2.0f;
      const float wy = static_cast<float>(s.y[p]);
      const float* b = s.wet_floor_numbers;
      if (wx < b[0] || wy < b[1] || wz < b[2] || wx > b[3] || wy > b[4] || wz > b[5]) t.shade[p] = 0.0f;
    }
    return;
  }
  if (s.wet_floor_map) {
    // Plain floors: bright grey stone keeps flat.
    const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    // The weights add up to 256 and 28416 is 111 * 256, so near-grey pixels of brightness 111 and
    // up lose their shade. Grey 120 gives 30720 and is flattened; grey 100 gives 25600 and keeps
    // its shade.
    if (hi - lo <= 47 && 77 * c[0] + 150 * c[1] + 29 * c[2] >= 28416) t.shade[p] = 0.0f;
    return;
  }
  // Green must lead red by at least 30 and be no less than blue: (60, 90, 80) passes, (61, 90, 80)
  // does not.
  if (!(c[1] > c[0] + 29 && c[1] >= c[2])) return;
  // Slime: a specular glint on the half-vector of the lamp and the view.
  const int32_t* U = g_floor_luma.data();
  // The glint takes its tilt from the unblurred luma even when the shade used the blurred one or
  // the relief.
  const float scale = term_switches().slime_depth / 16320.0f;
  const float sx = -static_cast<float>(U[p + 1] - U[p - 1]) * scale;
  const float sy = -static_cast<float>(U[p + w] - U[p - w]) * scale;
  const float sn = std::sqrt(sx * sx + sy * sy + 1.0f);
  const float M[3] = {sx / sn, sy / sn, 1.0f / sn};
  // The view points straight up, (0, 0, 1), so L plus the view has length sqrt(2 * L[2] + 2) and
  // its dot product with M is M·L + M[2]. Right under the lamp on a level spot this is 2 / 2 = 1,
  // the full glint.
  const float half = (M[0] * L[0] + M[1] * L[1] + M[2] * L[2] + M[2]) / std::sqrt(2.0f * L[2] + 2.0f);
  const float spec = std::pow(std::max(half, 0.0f), term_switches().slime_shine);
  t.glint[p] = ((0.3f * c[0] + 0.55f * c[1] + 0.15f * c[2]) / 255.0f * 0.6f + 0.4f) * spec;
}

// Two box means of radius b over the band rows.
void blur_luma(const Terms& t) {
  const int w = t.w, b = t.blur;
  const int span = 2 * b + 1;
  g_blur_a.resize(t.n);
  g_blur_b.resize(t.n);
  const int32_t* src = g_floor_luma.data();
  int32_t* out = g_blur_b.data();
  for (int pass = 0; pass < 2; ++pass) {
    int32_t* horizontal = g_blur_a.data();
    for (int y = t.y0; y <= t.y1; ++y) {
      const int32_t* row = src + static_cast<size_t>(y) * w;
      int32_t* dst = horizontal + static_cast<size_t>(y) * w;
      int32_t sum = 0;
      for (int k = -b; k <= b; ++k) sum += row[std::clamp(k, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        dst[x] = sum;
        sum += row[std::clamp(x + b + 1, 0, w - 1)] - row[std::clamp(x - b, 0, w - 1)];
      }
    }
    for (int x = 0; x < w; ++x) {
      int32_t sum = 0;
      for (int k = -b; k <= b; ++k) sum += horizontal[static_cast<size_t>(std::clamp(t.y0 + k, t.y0, t.y1)) * w + x];
      for (int y = t.y0; y <= t.y1; ++y) {
        // The horizontal sums are left undivided, so this single division by span * span covers
        // both directions and rounds only once per pass. With a radius of 1 it divides by 9.
        out[static_cast<size_t>(y) * w + x] = sum / (span * span);
        sum += horizontal[static_cast<size_t>(std::clamp(y + b + 1, t.y0, t.y1)) * w + x] -
               horizontal[static_cast<size_t>(std::clamp(y - b, t.y0, t.y1)) * w + x];
      }
    }
    // The second pass reads the buffer it later overwrites. That works because all horizontal sums
    // are finished before the vertical loop writes.
    src = out;
  }
}

// Clearing the whole frame first gives 0 to the rows outside the band and to the one pixel frame
// border, which the loop skips because floor_terms_at needs neighbours.
void compute_full(const Terms& t) {
  std::fill(t.shade, t.shade + t.n, 0.0f);
  std::fill(t.glint, t.glint + t.n, 0.0f);
  if (t.relief) mortar_relief(t, t.x0, t.x1, t.y0, t.y1, t.x0, t.x1, t.y0, t.y1);
  for (int y = std::max(t.y0, 1); y <= std::min(t.y1, t.h - 2); ++y)
    for (int x = 1; x <= t.w - 2; ++x) floor_terms_at(t, x, y);
}

template <typename T>
void shift_layer(std::vector<T>& layer, int w, int h, int dx, int dy) {
  T* v = layer.data();
  // Walk against the shift so every source is read before it is written.
  const int ys = dy > 0 ? h - 1 : 0, ye = dy > 0 ? -1 : h, yi = dy > 0 ? -1 : 1;
  const int xs = dx > 0 ? w - 1 : 0, xe = dx > 0 ? -1 : w, xi = dx > 0 ? -1 : 1;
  for (int y = ys; y != ye; y += yi)
    for (int x = xs; x != xe; x += xi) {
      const int sy = y - dy, sx = x - dx;
      v[static_cast<size_t>(y) * w + x] =
          (sy >= 0 && sy < h && sx >= 0 && sx < w) ? v[static_cast<size_t>(sy) * w + sx] : T{};
    }
}

void dilate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int tw, int th) {
  // The output is cleared before the input is read, so the two must be different vectors.
  out.assign(in.size(), 0);
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx) {
      bool any = false;
      for (int dy = -1; dy <= 1 && !any; ++dy)
        for (int dx = -1; dx <= 1 && !any; ++dx) {
          const int x = tx + dx, y = ty + dy;
          any = x >= 0 && y >= 0 && x < tw && y < th && in[static_cast<size_t>(y) * tw + x];
        }
      out[static_cast<size_t>(ty) * tw + tx] = any ? 1 : 0;
    }
}

// Does the pixel (x, y) see what its source saw last time?
bool pixel_unchanged(const Terms& t, const SlideMemory& m, int x, int y, int dx, int dy) {
  const int sx = x - dx, sy = y - dy;
  if (sx < m.x0 || sx > m.x1 || sy < m.y0 || sy > m.y1) return false;
  auto capped = [](int v) { return std::min(v, 8); };
  // Near a band edge the relief depends on repeated edge pixels, so the distance to each edge must
  // match too. Beyond 8 pixels the edge no longer counts: distances 9 and 40 compare as equal, 3
  // and 4 do not.
  if (capped(x - t.x0) != capped(sx - m.x0) || capped(t.x1 - x) != capped(m.x1 - sx) ||
      capped(y - t.y0) != capped(sy - m.y0) || capped(t.y1 - y) != capped(m.y1 - sy))
    return false;
  const size_t p = static_cast<size_t>(y) * t.w + x, q = static_cast<size_t>(sy) * t.w + sx;
  if (std::memcmp(t.rgb + p * 3, &m.picture[q * 3], 3) != 0) return false;
  const bool glow = t.s.glow[p] != 0;
  if (glow != (m.glow[q] != 0)) return false;
  // Unlit pixels get no terms, so their lamp does not matter. Their colour was still compared
  // above because it feeds the relief of lit neighbours.
  if (!glow) return true;
  const unsigned k = t.s.lamp_id[p], k2 = m.glow_source[q];
  if (k > 31 || k2 > 31) return false;
  // Compares the offset from pixel to lamp, not the lamp's position, so a lamp that moves along
  // with the pan counts as unchanged. Half a pixel of drift is tolerated.
  return std::fabs((t.s.lamp_x[k] - x) - (m.glow_x[k2] - sx)) <= 0.5f &&
         std::fabs((t.s.lamp_y[k] - y) - (m.glow_y[k2] - sy)) <= 0.5f;
}

// Reuses the previous terms by moving them with the pan and recomputing only around tiles that
// changed. It needs g_slide to still describe the computation that filled the layers, so it has to
// run before store_slide_memory. The new band luma must be ready.
void slide(const Terms& t, int dx, int dy) {
  const int w = t.w, h = t.h;
  const SlideMemory& m = g_slide;
  // 1. Shift the relief and the terms by the pan.
  if (dx != 0 || dy != 0) {
    shift_layer(g_floor_relief, w, h, dx, dy);
    shift_layer(*t.shade_layer, w, h, dx, dy);
    shift_layer(*t.glint_layer, w, h, dx, dy);
    // The shift can bring inner values onto the frame border. Step 5 skips the border, so it is
    // cleared here to match compute_full.
    for (int x = 0; x < w; ++x) {
      t.shade[x] = t.glint[x] = 0.0f;
      t.shade[static_cast<size_t>(h - 1) * w + x] = t.glint[static_cast<size_t>(h - 1) * w + x] = 0.0f;
    }
    for (int y = 0; y < h; ++y) {
      t.shade[static_cast<size_t>(y) * w] = t.glint[static_cast<size_t>(y) * w] = 0.0f;
      t.shade[static_cast<size_t>(y) * w + w - 1] = t.glint[static_cast<size_t>(y) * w + w - 1] = 0.0f;
    }
  }
  // 2. Dirty tiles.
  const int tw = (w + kTile - 1) / kTile, th = (h + kTile - 1) / kTile;
  g_dirty.assign(static_cast<size_t>(tw) * th, 0);
  for (int y = t.y0; y <= t.y1; ++y) {
    uint8_t* tiles = &g_dirty[static_cast<size_t>(y / kTile) * tw];
    for (int x = t.x0; x <= t.x1; ++x) {
      if (tiles[x / kTile]) {
        // Skips the rest of a tile already marked: at x = 20 this sets 31 and the loop goes on at
        // 32.
        x = (x / kTile + 1) * kTile - 1;
        continue;
      }
      if (!pixel_unchanged(t, m, x, y, dx, dy)) tiles[x / kTile] = 1;
    }
  }
  // 3. Two dilations: one tile of margin for the relief, two for the terms.
  dilate(g_dirty, g_dilated1, tw, th);
  // Heights may change in the whole first ring, and a term reads heights up to 10 pixels away for
  // its shadow, so terms one tile farther out can change as well.
  dilate(g_dilated1, g_dilated2, tw, th);
  // 4. Relief over each run of marked tiles, computed with 8 pixels more.
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx) {
      if (!g_dilated1[static_cast<size_t>(ty) * tw + tx]) continue;
      int last = tx;
      while (last + 1 < tw && g_dilated1[static_cast<size_t>(ty) * tw + last + 1]) ++last;
      const int rx0 = std::max(kTile * tx, t.x0), rx1 = std::min(kTile * (last + 1) - 1, t.x1);
      const int ry0 = std::max(kTile * ty, t.y0), ry1 = std::min(kTile * ty + kTile - 1, t.y1);
      if (rx0 <= rx1 && ry0 <= ry1)
        mortar_relief(t, std::max(rx0 - 8, t.x0), std::min(rx1 + 8, t.x1), std::max(ry0 - 8, t.y0),
                      std::min(ry1 + 8, t.y1), rx0, rx1, ry0, ry1);
      tx = last;
    }
  // 5. Terms in every tile of the second dilation.
  for (int ty = 0; ty < th; ++ty)
    for (int tx = 0; tx < tw; ++tx) {
      if (!g_dilated2[static_cast<size_t>(ty) * tw + tx]) continue;
      for (int y = std::max(kTile * ty, 1); y < std::min(kTile * ty + kTile, h - 1); ++y)
        for (int x = std::max(kTile * tx, 1); x < std::min(kTile * tx + kTile, w - 1); ++x) {
          if (y >= t.y0 && y <= t.y1) {
            floor_terms_at(t, x, y);
          } else {
            const size_t p = static_cast<size_t>(y) * w + x;
            t.shade[p] = t.glint[p] = 0.0f;
          }
        }
    }
  // 6. Nothing outside the band rows.
  for (int y = 0; y < h; ++y) {
    // The shift may have carried terms out of the old band into rows the new band does not cover.
    if (y >= t.y0 && y <= t.y1) continue;
    std::fill(t.shade + static_cast<size_t>(y) * w, t.shade + static_cast<size_t>(y + 1) * w, 0.0f);
    std::fill(t.glint + static_cast<size_t>(y) * w, t.glint + static_cast<size_t>(y + 1) * w, 0.0f);
  }
  // 7. The check: the full computation must give the same.
  if (!term_switches().slide_check) return;
  g_check_relief = g_floor_relief;
  g_check_shade = *t.shade_layer;
  g_check_glint = *t.glint_layer;
  // This overwrites the layers and the relief, so with the check on the caller receives the full
  // computation's result; the slid one survives only in the copies.
  compute_full(t);
  long heights = 0, terms = 0;
  int printed = 0;
  for (int y = t.y0; y <= t.y1; ++y)
    for (int x = t.x0; x <= t.x1; ++x) {
      const size_t p = static_cast<size_t>(y) * w + x;
      const bool term = std::fabs(g_check_shade[p] - t.shade[p]) > 0.0001f ||
                        std::fabs(g_check_glint[p] - t.glint[p]) > 0.0001f;
      const bool height = std::fabs(g_check_relief[p] - g_floor_relief[p]) > 0.0001f;
      terms += term;
      heights += height;
      if ((term || height) && printed < 4) {
        ++printed;
        const size_t tile = static_cast<size_t>(y / kTile) * tw + x / kTile;
        std::fprintf(stderr,
                     "slide-check: (%d,%d) h %.3f/%.3f bump %.3f/%.3f band x %d..%d y %d..%d dirty %d dil1 %d dil2 %d "
                     "shift %d,%d\n",
                     x, y, static_cast<double>(g_check_relief[p]), static_cast<double>(g_floor_relief[p]),
                     static_cast<double>(g_check_shade[p]), static_cast<double>(t.shade[p]), t.x0, t.x1, t.y0, t.y1,
                     g_dirty[tile], g_dilated1[tile], g_dilated2[tile], dx, dy);
      }
    }
  std::fprintf(stderr, "slide-check: shift %d,%d heights differ %ld, terms differ %ld\n", dx, dy, heights, terms);
  std::fflush(stderr);
}

// Records the inputs behind the terms just computed, for the next call's pixel_unchanged. lamp_x
// and lamp_y must hold 32 floats each, as both arrays are copied whole. The valid flag is left to
// the caller.
void store_slide_memory(const Terms& t) {
  SlideMemory& m = g_slide;
  const ScenePixels& s = t.s;
  m.picture.resize(t.n * 3);
  if (t.y0 <= t.y1)
    std::memcpy(&m.picture[static_cast<size_t>(t.y0) * t.w * 3], t.rgb + static_cast<size_t>(t.y0) * t.w * 3,
                static_cast<size_t>(t.y1 - t.y0 + 1) * t.w * 3);
  m.glow.assign(s.glow, s.glow + t.n);
  m.glow_source.assign(s.lamp_id, s.lamp_id + t.n);
  std::memcpy(m.glow_x, s.lamp_x, sizeof m.glow_x);
  std::memcpy(m.glow_y, s.lamp_y, sizeof m.glow_y);
  m.view_x = s.ox + s.kx;
  m.view_y = s.oy + s.ky;
  m.x0 = t.x0, m.x1 = t.x1, m.y0 = t.y0, m.y1 = t.y1;
  m.width = t.w;
}

// Writes a binary grey PGM in which a height equal to the cap becomes 255. The file is replaced at
// each computation with relief, and a path that cannot be opened is skipped silently.
void write_relief_picture(const Terms& t) {
  const char* path = env_text("ZAN_BUMP_DEBUG");
  if (!path || !*path) return;
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return;
  std::fprintf(file, "P5 %d %d 255\n", t.w, t.h);
  for (size_t p = 0; p < t.n; ++p) {
    const int v = t.cap > 0.0f ? static_cast<int>(g_floor_relief[p] / t.cap * 255.0f) : 0;
    std::fputc(std::clamp(v, 0, 255), file);
  }
  std::fclose(file);
}

}  // namespace

namespace floor_terms_detail {
uint64_t computations() { return g_computations.load(std::memory_order_relaxed); }
uint64_t slides() { return g_slides.load(std::memory_order_relaxed); }
// Dropping the memo and the slide memory forces the next call through compute_full. The buffers
// and the two counters keep their contents.
void reset() {
  g_memo_valid = false;
  g_memo_count = 0;
  g_slide.valid = false;
}
}  // namespace floor_terms_detail

// Fills both layers with one value per pixel, or leaves them untouched when the inputs are
// unusable or the memo matches. The caller must therefore pass the same vectors again, still
// holding the last result. light is read in lamp mode too, so it must point to three floats.
void wet_floor_terms(const ScenePixels& s, const uint8_t* rgb, size_t n, bool lamp_mode, bool sun_mode,
                     const float light[3], std::vector<float>& bump_shade, std::vector<float>& bump_glint) {
  if (!lamp_mode && !sun_mode) return;
  if (!rgb || s.w < 1 || s.h < 1 || n != static_cast<size_t>(s.w) * static_cast<size_t>(s.h)) return;
  if (lamp_mode && (!s.glow || !s.lamp_id || !s.lamp_x || !s.lamp_y)) return;
  const TermSwitches& sw = term_switches();
  // Memo: the lamp set, the sun, and one pixel in 13.
  uint32_t hash = s.lamp_key;
  if (sun_mode) {
    for (int k = 0; k < 3; ++k) {
      uint32_t bits;
      std::memcpy(&bits, &light[k], sizeof bits);
      hash = (hash ^ bits) * 16777619u;
    }
  }
  for (size_t p = 0; p < n; p += 13)
    hash = (hash ^ (rgb[p * 3] | rgb[p * 3 + 1] << 8 | rgb[p * 3 + 2] << 16)) * 16777619u;
  if (g_memo_valid && hash == g_memo_hash && n == g_memo_count) return;
  // Must be worked out before the memo is overwritten and before the resize below, or it would
  // always be true and the slide could move a layer without previous terms.
  const bool same_size = g_memo_valid && n == g_memo_count && bump_shade.size() == n;
  g_memo_valid = true;
  g_memo_hash = hash;
  g_memo_count = n;
  g_computations.fetch_add(1, std::memory_order_relaxed);

  const int w = s.w, h = s.h;
  bump_shade.resize(n);
  bump_glint.resize(n);
  // Filled by position, so the order has to follow the fields of Terms exactly.
  Terms t{s, rgb, w, h, n, lamp_mode, sun_mode, {light[0], light[1], light[2]}, 0, 0.0f, 0.0f, 0.0f, false,
          0, w - 1, 0, h - 1, sw.cap, sw.mortar, {}, nullptr, bump_shade.data(), bump_glint.data(), &bump_shade,
          &bump_glint};
  // 1. Blur radius and tilt depth.
  t.blur = s.wet_floor_own ? 0 : sw.blur;
  // A radius of 1 gives depth 8, and no blur gives 4, so the flatter blurred luma is tilted more
  // strongly.
  t.depth = sw.depth >= 0.0f ? sw.depth : 4.0f * t.blur + 4.0f;
  // 2. Band rows.
  if (lamp_mode) {
    int first = -1, last = -1;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = s.glow + static_cast<size_t>(y) * w;
      if (std::any_of(row, row + w, [](uint8_t v) { return v != 0; })) {
        if (first < 0) first = y;
        last = y;
      }
    }
    if (first < 0) {
      t.y0 = 0;
      t.y1 = -1;
    } else {
      // Two box passes reach 2 * blur rows and the gradient one more, so lit rows see only real
      // luma. For a radius of 1 the margin is 4 rows.
      t.y0 = std::max(0, first - (2 * t.blur + 2));
      t.y1 = std::min(h - 1, last + (2 * t.blur + 2));
    }
  }
  const bool band = t.y0 <= t.y1;
  // 3. Shape and relief.
  const bool plain = s.wet_floor_map != 0;
  t.shape = plain ? 0.0f : sw.shape;
  t.relief_strength = plain ? 0.0f : sw.relief;
  t.relief = (t.shape > 0.0f || t.relief_strength > 0.0f) && lamp_mode && band;
  // 4. Luma of the band rows.
  g_floor_luma.resize(n);
  for (int y = t.y0; y <= t.y1; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t p = static_cast<size_t>(y) * w + x;
      // The weights add up to 256, so white gives 255 * 256 / 4 = 16320. Keeping six extra bits
      // leaves finer steps for the gradients.
      g_floor_luma[p] = (77 * rgb[p * 3] + 141 * rgb[p * 3 + 1] + 38 * rgb[p * 3 + 2]) >> 2;
    }
  // 5. The blur feeds only the fine tilt.
  t.tilt_luma = g_floor_luma.data();
  if (t.blur > 0 && band && !(t.relief && t.shape > 0.0f)) {
    blur_luma(t);
    t.tilt_luma = g_blur_b.data();
  }
  // 6. The relief's columns and cap profile.
  if (t.relief) {
    int left = w, right = -1;
    for (int y = t.y0; y <= t.y1; ++y) {
      const uint8_t* row = s.glow + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x)
        if (row[x]) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    }
    // The margin keeps the window's unsmoothed rim away from lit pixels, unless the frame edge is
    // nearer.
    t.x0 = std::max(0, left - 6);
    t.x1 = std::min(w - 1, right + 6);
    // A cap of 0 or less gives a flat floor rather than a division by zero.
    for (int k = 0; k < 16; ++k) {
      const float r = t.cap > 0.0f ? 1.0f - std::min(0.5f * k / t.cap, 1.0f) : 1.0f;
      // A quarter-circle-like rise from the mortar to the cap. With a cap of 2.5, entry 0 is 0,
      // entry 2 (one pixel) is 1.6 and entries from 5 on are 2.5.
      t.profile[k] = t.cap > 0.0f ? t.cap * (1.0f - r * r) : 0.0f;
    }
    // Old heights are kept when the size matches, because the slide shifts them.
    if (g_floor_relief.size() != n) g_floor_relief.assign(n, 0.0f);
  }

  // The slide, when the previous terms can be moved by the pan.
  bool slid = false;
  // Equal width together with an equal pixel count also means equal height.
  if (sw.slide && t.relief && g_slide.valid && same_size && g_slide.width == w) {
    const int dx = (s.ox + s.kx) - g_slide.view_x, dy = (s.oy + s.ky) - g_slide.view_y;
    if (std::abs(dx) < w / 2 && std::abs(dy) < h / 2) {
      g_slides.fetch_add(1, std::memory_order_relaxed);
      slide(t, dx, dy);
      slid = true;
    }
  }
  if (!slid) compute_full(t);

  if (t.relief) {
    write_relief_picture(t);
    store_slide_memory(t);
  }
  // A computation without relief replaces the terms but not the memory, so the memory must not be
  // used by the next call.
  g_slide.valid = t.relief;
}

}  // namespace zan
