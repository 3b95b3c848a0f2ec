// The game's own screen effects carried over into the relit picture: the
// colours put back before the lighting, the circle's light with its soft
// rim, the white fade of the lower layers and the full-screen field layer.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "runtime/env.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/par_rows.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Four separate passes rewrite packed RGB bytes in place. The restoring pass also leaves a grey
// for the listed foam points in g_foam_grey. The circle pass keeps its blurred mask in
// g_circle_glow between calls and rebuilds it when a hash of box and mask differs from
// g_circle_hash, so these globals and the scratch buffer change together. The white fade and the
// field layer keep no state and pass par_runs a body that writes just the pixels of its own range.
struct CircleNumbers {
  float a = 1.4f, b = 0.5f, c = 0.5f, d = 2.0f, e = 0.5f;
};

// sscanf fills the fields in order and stops at the first it cannot read: "2,1" sets a and b and
// leaves c, d and e at their defaults.
const CircleNumbers& circle_numbers() {
  static EnvOnce<CircleNumbers> once;
  return once.get([] {
    CircleNumbers n;
    if (const char* t = env_text("ZAN_CIRCLE")) std::sscanf(t, "%f,%f,%f,%f,%f", &n.a, &n.b, &n.c, &n.d, &n.e);
    return n;
  });
}

// Forces the first build, since the starting value of g_circle_hash could happen to equal a real
// key.
bool g_circle_built = false;
std::atomic<uint64_t> g_circle_rebuilds{0};
float g_circle_scratch[256 * 256];

constexpr uint32_t kFnvPrime = 16777619u;

// Hash of the circle's box and of its mask inside the box, a mask byte one
// bit, four bytes a step.
uint32_t circle_key(const ScenePixels& s) {
  uint32_t h = 0x811C9DC5u;
  for (int k = 0; k < 4; ++k) h = (h ^ static_cast<uint32_t>(s.circle_box[k])) * kFnvPrime;
  // The raw box is hashed above, but the mask is read through a box cut to its 256 x 256 cells.
  const int x0 = std::max(0, s.circle_box[0]), y0 = std::max(0, s.circle_box[1]);
  const int x1 = std::min(255, s.circle_box[2]), y1 = std::min(255, s.circle_box[3]);
  uint32_t bits = 0;
  int count = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      // Cells 1, 0, 1, 1 give 1 + 4 + 8 = 13. Any nonzero byte counts alike, as it does in
      // build_circle_glow.
      bits |= static_cast<uint32_t>(s.circle_mask[y * 256 + x] != 0) << count;
      if (++count == 4) {
        h = (h ^ bits) * kFnvPrime;
        bits = 0;
        count = 0;
      }
    }
  // A 3 x 3 box has nine cells, so one is left after two full groups; without this step a change
  // there would not alter the key.
  if (count > 0) h = (h ^ bits) * kFnvPrime;
  return h;
}

// Two rounds of 9-tap means across and down, then tripled and capped.
void build_circle_glow(const uint8_t* mask) {
  float* g = g_circle_glow;
  float* t = g_circle_scratch;
  for (int i = 0; i < 256 * 256; ++i) g[i] = mask[i] ? 1.0f : 0.0f;
  for (int round = 0; round < 2; ++round) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        float sum = 0.0f;
        // Clamping repeats the border cell, so there are nine values to divide by even at the
        // edge.
        for (int k = -4; k <= 4; ++k) sum += g[y * 256 + std::clamp(x + k, 0, 255)];
        t[y * 256 + x] = sum / 9.0f;
      }
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        float sum = 0.0f;
        for (int k = -4; k <= 4; ++k) sum += t[std::clamp(y + k, 0, 255) * 256 + x];
        g[y * 256 + x] = sum / 9.0f;
      }
  }
  // A blurred value of a third or more becomes full light, and 0.1 becomes 0.3. Two rounds of four
  // cells spread the mask by 8 cells, the margin circle_light adds to the box.
  for (int i = 0; i < 256 * 256; ++i) g[i] = std::min(3.0f * g[i], 1.0f);
}

inline uint8_t cap_trunc(float v) { return v >= 255.0f ? 255 : (v > 0.0f ? static_cast<uint8_t>(v) : 0); }

}  // namespace

namespace screen_effects_detail {
uint64_t circle_rebuilds() { return g_circle_rebuilds.load(std::memory_order_relaxed); }
}  // namespace screen_effects_detail

void restore_flagged_colours(const ScenePixels& s, uint8_t* rgb, size_t n) {
  if (s.foam_oam && s.under)
    for (size_t i = 0; i < n; ++i)
      if (s.foam_oam[i])
        for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = s.under[i * 3 + k];
  const int count = std::max(0, s.foam_count);
  g_foam_grey.resize(static_cast<size_t>(count));
  const SeaFoamPixel* foam = static_cast<const SeaFoamPixel*>(s.foam_list);
  for (int k = 0; k < count && foam; ++k) {
    // A negative index wraps to a huge number and so also falls back to pixel 0, which keeps
    // g_foam_grey in step with the list.
    size_t p = static_cast<size_t>(static_cast<uint32_t>(foam[k].index));
    if (p >= n) p = 0;
    const uint8_t* c = rgb + p * 3;
    const float grey = std::round(0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]);
    g_foam_grey[static_cast<size_t>(k)] = static_cast<uint8_t>(std::min(255.0f, grey));
  }
}

void circle_light(const ScenePixels& s, uint8_t* rgb, int32_t width, int32_t height) {
  if (!s.circle_mask || width < 1 || height < 1) return;
  const uint32_t key = circle_key(s);
  if (!g_circle_built || key != g_circle_hash) {
    build_circle_glow(s.circle_mask);
    g_circle_hash = key;
    g_circle_built = true;
    g_circle_rebuilds.fetch_add(1, std::memory_order_relaxed);
  }
  const CircleNumbers& k = circle_numbers();
  const float R = s.circle_rgb[0], G = s.circle_rgb[1], Bc = s.circle_rgb[2];
  const float M = std::max({R, G, Bc});
  // A dark circle brings its own warm rim.
  const float w = M < 8.0f ? s.circle_eva * k.e * 0.0625f : 0.0f;
  const int x0 = s.circle_box[0], y0 = s.circle_box[1], x1 = s.circle_box[2], y1 = s.circle_box[3];
  const int cx = s.circle_x0, cy = s.circle_y0;
  // The box is in mask cells; subtracting cy gives picture rows. With y0 = 100 and cy = 40 the
  // first row is 100 - 8 - 40 = 52. The 0..255 limits keep the cell index inside the mask.
  const int r0 = std::max(0, std::max(0, y0 - 8) - cy), r1 = std::min(height - 1, std::min(255, y1 + 8) - cy);
  const int c0 = std::max(0, std::max(0, x0 - 8) - cx), c1 = std::min(width - 1, std::min(255, x1 + 8) - cx);
  const float fade_j = (1.0f - s.circle_evb * 0.0625f) * k.d;
  for (int row = r0; row <= r1; ++row)
    for (int col = c0; col <= c1; ++col) {
      const size_t p = static_cast<size_t>(row) * width + col;
      if (s.surface && s.surface[p] == 0) continue;
      const size_t cell = static_cast<size_t>(row + cy) * 256 + (col + cx);
      const float g = g_circle_glow[cell];
      float L = 0.0f, K = 0.0f, J = 0.0f;
      if (s.circle_mask[cell]) {
        L = 1.0f;
        K = w;
        J = fade_j;
      } else if (g < 0.01f) {
        continue;
      }
      // With d = 2, an evb of 12 gives J = 0.5 and keeps half the picture, while evb 0 gives J =
      // 2, which must not turn into a negative weight.
      const float N = std::max(1.0f - J, 0.0f);
      uint8_t* c = rgb + p * 3;
      // The last two terms need a circle darker than 8. With eva 16 and e 0.5, w is 0.5, so red
      // gains 15 + 35 inside the mask at full glow, and 15 times the glow outside it.
      c[0] = cap_trunc((k.b * M + k.a * R) * L + k.c * g * R + c[0] * N + 30.0f * w * g + 70.0f * K);
      c[1] = cap_trunc((k.a * G + k.b * M) * L + k.c * g * G + c[1] * N + 3.0f * w * g + 10.0f * K);
      c[2] = cap_trunc((k.a * Bc + k.b * M) * L + k.c * g * Bc + c[2] * N + 3.0f * w * g + 10.0f * K);
    }
}

void under_white_all(const ScenePixels& s, uint8_t* rgb, const std::vector<uint8_t>& target, size_t n,
                     float level) {
  if (target.size() < n * 3) return;
  const uint8_t* ref = target.data();
  const float T = 255.0f * level;
  auto body = [rgb, ref, T](size_t begin, size_t end) {
    for (size_t i = begin * 3; i < end * 3; ++i) {
      const float W = ref[i];
      if (W == 0.0f) continue;
      const float P = rgb[i];
      // Level 0 leaves P and a T of at least W gives W, so darker target channels arrive first. W
      // = 200, P = 100, T = 102 gives 200 - 100 * 98 / 200 = 151. A zero W is skipped above
      // because it is the divisor.
      const float v = std::round(W - (W - P) * std::max(W - T, 0.0f) / W);
      rgb[i] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  };
  par_runs(s.w, n, body);
}

void field_all(const ScenePixels& s, uint8_t* rgb, size_t n, bool all_backdrop) {
  const uint8_t* layers = all_backdrop ? nullptr : s.pixel_layers;
  const uint8_t* field = s.field_colour;
  const int eva = s.field_eva, evb = s.field_evb, targets = s.field_second_targets;
  auto body = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const int d = all_backdrop ? 5 : (layers ? layers[i] & 15 : 0);
      uint8_t* c = rgb + i * 3;
      // A layer that is not a second target is covered outright by the field colour; the rest
      // blend below in sixteenths, so 200 over 100 at 8 and 8 gives 150.
      if (d > 5 || !(targets >> d & 1)) {
        c[0] = field[0], c[1] = field[1], c[2] = field[2];
        continue;
      }
      for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(std::min(255, (field[k] * eva + c[k] * evb) / 16));
    }
  };
  par_runs(s.w, n, body);
}

}  // namespace zan
