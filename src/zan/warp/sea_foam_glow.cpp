// The built-in sea's foam around a ship's hull and in its wake: the listed
// foam points brighten with a drifting value noise whose pattern crossfades
// to a fresh one every 40 frames.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/lift/sea_foam.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/reflect.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Each usable foam point turns its ring and wake strengths into thresholds on a value noise, and
// the stronger result sets how far the pixel moves towards a pale foam colour. The pattern follows
// from the frame serial, the point's position and the switches, so no noise is stored between
// calls.
struct FoamSwitches {
  float glow = 0.7f;
  float scale = 5.0f;
};

const FoamSwitches& foam_switches() {
  static EnvOnce<FoamSwitches> once;
  return once.get([] {
    FoamSwitches s;
    // atof yields 0 for text without a number, which removes the part of the ring's brightness
    // that does not depend on noise.
    if (const char* v = env_text("ZAN_SEA_FOAM_GLOW")) s.glow = static_cast<float>(std::atof(v));
    if (const char* v = env_text("ZAN_SEA_FOAM_SCALE")) s.scale = static_cast<float>(std::atof(v));
    return s;
  });
}

inline float foam_value(uint32_t n) {
  const uint32_t m = (n ^ (n >> 13)) * 1274126177u;
  return static_cast<float>(static_cast<double>(m ^ (m >> 16)) * (1.0 / 4294967296.0));
}

// The slope is zero at 0 and 1, so neighbouring noise cells join without a crease.
inline float smooth(float f) { return f * f * (3.0f - 2.0f * f); }

float foam_noise(float x, float y, uint32_t seed) {
  const float fx = std::floor(x), fy = std::floor(y);
  // The step through int32_t lets negative coordinates wrap; converting a negative float straight
  // to unsigned would be undefined.
  const uint32_t ix = static_cast<uint32_t>(static_cast<int32_t>(fx));
  const uint32_t iy = static_cast<uint32_t>(static_cast<int32_t>(fy));
  const float sx = smooth(x - fx), sy = smooth(y - fy);
  const uint32_t n = ix * 374761393u + iy * 668265263u;
  const float a = foam_value(n + seed), b = foam_value(n + 374761393u + seed);
  // 1043026656 is the sum of the two lattice multipliers, so the corner at x + 1, y + 1 hashes the
  // same when the next cell reads it.
  const float c = foam_value(n + 668265263u + seed), d = foam_value(n + 1043026656u + seed);
  const float top = a + (b - a) * sx, bottom = c + (d - c) * sx;
  return top + (bottom - top) * sy;
}

}  // namespace

void sea_foam_glow(const ScenePixels& s, uint8_t* rgb, size_t n) {
  if (s.foam_count < 1 || !s.foam_list || !rgb) return;
  const FoamSwitches& sw = foam_switches();
  const SeaFoamPixel* points = static_cast<const SeaFoamPixel*>(s.foam_list);
  const float frame = static_cast<float>(s.serial % 100000u);
  const float cycles = std::floor(frame / 40.0f);
  // Frame 50 is cycle 1 with a = 0.25: three quarters of the old pattern, one quarter of the new.
  const float a = frame / 40.0f - cycles;
  const uint32_t seed0 = static_cast<uint32_t>(cycles) * 2147483647u;
  // This equals the next cycle's seed0, so the pattern does not jump when a returns to 0.
  const uint32_t seed1 = seed0 + 2147483647u;
  const float drift = s.foam_aspect * frame;
  const float scale = sw.scale;
  static constexpr float kColour[3] = {232.0f, 248.0f, 255.0f};
  for (int32_t i = 0; i < s.foam_count; ++i) {
    const SeaFoamPixel& pt = points[i];
    if (pt.index < 0 || static_cast<size_t>(pt.index) >= n) continue;
    const float F = pt.ring / 255.0f, W = pt.wake / 255.0f;
    if (F <= 0.0f && W <= 0.0f) continue;
    const float X = static_cast<float>(pt.x) / scale;
    float Q = 0.0f;
    if (F > 0.0f) {
      const float yf = static_cast<float>(pt.z) / scale - drift * 0.6f / scale;
      const float nf = (1.0f - a) * foam_noise(X, yf, seed0) + a * foam_noise(X, yf, seed1);
      // Stronger foam lowers the threshold: F = 0.5 fades in between 0.37 and 0.49, while F = 1
      // puts both limits below 0 and covers everything.
      const float Z = 1.0f - 1.1f * F;
      const float lo = Z - 0.08f, hi = Z + 0.04f;
      const float sv = std::clamp((nf - lo) / (hi - lo), 0.0f, 1.0f);
      Q = std::max(0.0f, smooth(sv) + sw.glow * std::pow(F, 1.3f));
    }
    float P = Q;
    if (W > 0.0f) {
      const float yw = static_cast<float>(pt.z) / scale - drift / scale;
      // The weights add up to 1, so e stays in the noise's range. The fixed seeds mean the wake
      // drifts but does not crossfade.
      const float e = 0.65f * foam_noise(X, yw, 2147483641u) + 0.35f * foam_noise(2.3f * X, 2.3f * yw, 2147483639u);
      const float B = 1.0f - 0.8f * W;
      const float lo = B - 0.06f, hi = B + 0.05f;
      const float sv = std::clamp((e - lo) / (hi - lo), 0.0f, 1.0f);
      P = std::max(smooth(sv) * (0.55f * W + 0.45f), Q);
    }
    const float S = std::min(P, 1.0f);
    if (S <= 0.0f) continue;
    const size_t p = static_cast<size_t>(pt.index);
    // Occlusion darkens the foam to 0.62 at most, so it stays visible in shade.
    const float U = s.ao ? s.ao[p] / 255.0f * 0.38f + 0.62f : 1.0f;
    uint8_t* px = rgb + p * 3;
    for (int c = 0; c < 3; ++c)
      px[c] = effect_byte(static_cast<float>(px[c]) * (1.0f - S) + std::min(255.0f, kColour[c] * U) * S);
  }
}

}  // namespace zan
