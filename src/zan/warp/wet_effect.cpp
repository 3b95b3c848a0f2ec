// The wet floor: while the wetness state is active every top and side
// surface darkens and saturates, tops take a sheen of the sky, puddles
// shaped by a noise over the world reflect what stands above them or the
// sky, glints flicker on wet tops, drops run down walls and rivulets down
// slopes while it rains, and lifted wall cards over puddles take the
// puddles' reflections in the atlas.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/layer_copy.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/stage_timer.h"
#include "zan/warp/reflect.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/wetness.h"

namespace zan {

namespace {

struct WetSwitches {
  bool no_fade = false;
  bool debug = false;
  float drip_max_sat = 0.15f;
  float puddle_sky_sat = 0.25f;
  bool range_effects = false;
  bool keep = true;
};

const WetSwitches& wet_switches() {
  static EnvOnce<WetSwitches> once;
  return once.get([] {
    WetSwitches s;
    s.no_fade = env_switch("ZAN_WET_NO_FADE", EnvSwitch::OnWhenSet);
    s.debug = env_switch("ZAN_WET_DEBUG", EnvSwitch::OnWhenSet);
    if (const char* v = env_text("ZAN_DRIP_MAX_SAT"))
      s.drip_max_sat = std::clamp(static_cast<float>(std::atof(v)), 0.0f, 1.0f);
    if (const char* v = env_text("ZAN_PUDDLE_SKY_SAT"); v && *v) s.puddle_sky_sat = static_cast<float>(std::atof(v));
    s.range_effects = env_switch("ZAN_RANGE_EFFECTS", EnvSwitch::OnWhenSet);
    s.keep = env_switch("ZAN_WET_KEEP", EnvSwitch::OnUnlessSetLeadingZero);
    return s;
  });
}

std::vector<uint8_t> g_wet_mask;
std::vector<float> g_wet_weight;
std::vector<uint8_t> g_wet_source;

inline float luma(const float c[3]) { return 0.3f * c[0] + 0.55f * c[1] + 0.15f * c[2]; }

// Moves a colour toward its grey until its saturation is at most `limit`.
void limit_saturation(float c[3], float limit) {
  const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  const float sat = mx > 0.0f ? (mx - mn) / mx : 0.0f;
  const float k = sat > limit ? limit / sat : 1.0f;
  const float l = luma(c);
  for (int i = 0; i < 3; ++i) c[i] = l + k * (c[i] - l);
}

// Value noise of the puddles on the hashed lattice.
inline float corner(int32_t i, int32_t j) {
  const uint32_t h = hash32((static_cast<uint32_t>(i) * 73856093u) ^ (static_cast<uint32_t>(j) * 19349663u));
  return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

float puddle_noise(float a, float b) {
  const float fa0 = std::floor(a), fb0 = std::floor(b);
  const int32_t i = static_cast<int32_t>(fa0), j = static_cast<int32_t>(fb0);
  const float fa = a - fa0, fb = b - fb0;
  const float sa = fa * fa * (3.0f - 2.0f * fa), sb = fb * fb * (3.0f - 2.0f * fb);
  const float top = corner(i, j) + (corner(i + 1, j) - corner(i, j)) * sa;
  const float bottom = corner(i, j + 1) + (corner(i + 1, j + 1) - corner(i, j + 1)) * sa;
  return top + (bottom - top) * sb;
}

// A colour's three channels and a spare lane. Every lane takes the steps
// the scalar form takes, in the same order, so each channel is the same
// float; the four lanes only save the per-channel instructions.
using Channels = float __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Channels every_lane(float v) { return Channels{v, v, v, v}; }

// A pixel's colour from one four-byte load: the fourth byte (the next
// pixel's, or the padding after the last) lands in the spare lane.
[[gnu::always_inline]] inline Channels channels(const uint8_t* c) {
#if defined(__SSE2__)
  int32_t word;
  std::memcpy(&word, c, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  return reinterpret_cast<Channels>(_mm_cvtepi32_ps(wide));
#else
  return Channels{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                  static_cast<float>(c[3])};
#endif
}

// A wall column's running drop: whether it has one, and its period, speed
// and phase (from the column's hash, the same every frame).
struct WetColumn {
  bool streak;
  float period, speed, phase;
};
std::vector<WetColumn> g_wet_columns;

// What the pixel loops read, scene planes included: each row body works on
// its own copy, so the byte stores into the picture cannot make the compiler
// load these again for every pixel.
struct WetJob {
  const ScenePixels* s;
  const uint8_t* surface;
  const int32_t* xz;
  const int32_t* y;
  const uint8_t* water_mask;
  const uint8_t* sprite;
  const uint8_t* ice_mask;
  const uint8_t* range_mask;
  const uint8_t* mask;  // the puddles, with `puddles`
  const float* weight;
  int32_t kx, ox;
  int32_t tick;  // the glints' clock
  bool range_effects, debug;
  float puddle_sky_sat;
  uint8_t* rgb;
  const uint8_t* source;
  const uint8_t* unlit;
  const RayHit* hits;
  int32_t width, height, b;
  WetState w;
  float saturate1, darken1;  // 1 + w.saturate and 1 - w.darken
  Channels saturate1s, darken1s;  // the same in every lane
  float sky[3];
  float drip_sky[3];
  float bright;
  float t;
  float threshold;
  // The sky's sheen on a flat top [0] and a slope [1]: k x sky and 1 - k.
  Channels sheen_sky[2];
  float sheen_keep[2];
  Channels sheen_keeps[2];  // sheen_keep in every lane
  // sheen_sky[0] for four pixels' twelve channels in memory order, a
  // quarter each: (r g b r), (g b r g), (b r g b).
  Channels flat_sky[3];
  const WetColumn* columns;  // by frame column
  const uint8_t* places;     // kWetSkip .. kWetWall and kWetGlint, a pixel
  bool puddles;
  const WetSwitches* sw;
};

[[gnu::always_inline]] inline void world_xz(const WetJob& j, int32_t x, size_t p, float& wx, float& wz) {
  const float c = static_cast<float>(x - j.kx - j.ox);
  const float xz = static_cast<float>(j.xz[p]);
  wx = (xz + 2.0f * c) * 0.5f;
  wz = (xz - 2.0f * c) * 0.5f;
}

// effect_byte for the pixel loop: the same byte (nearest, halves up, then
// clamped to 0..255), with the clamps first, so that the rounding sees only
// positive values below 2^23.
[[gnu::always_inline]] inline uint8_t wet_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 254.5f) return 255;
  const int32_t t = static_cast<int32_t>(v);
  return static_cast<uint8_t>(t + (v - static_cast<float>(t) >= 0.5f ? 1 : 0));
}

// wet_byte of each channel, stored. With `spare` the byte after the pixel
// is the next pixel's in the same row, which the caller writes later: one
// four-byte store puts it back as it was.
[[gnu::always_inline]] inline void store_wet_bytes(Channels v, uint8_t* out, bool spare) {
#if defined(__SSE2__)
  // Above 255 the channel is 255 (min keeps a NaN, which converts to the
  // out-of-range integer and packs to 0, as !(v > 0) gives); the rounded
  // value of anything else packs, saturating, to the byte wet_byte gives.
  const __m128 top = _mm_min_ps(_mm_set1_ps(255.0f), reinterpret_cast<__m128>(v));
  __m128i t = _mm_cvttps_epi32(top);
  const __m128 half = _mm_cmpge_ps(_mm_sub_ps(top, _mm_cvtepi32_ps(t)), _mm_set1_ps(0.5f));
  t = _mm_sub_epi32(t, _mm_castps_si128(half));  // a true lane is -1
  const __m128i packed = _mm_packs_epi32(t, t);
  const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
  if (spare) {
    // Little-endian: the fourth byte in memory is the word's top byte.
    uint32_t was;
    std::memcpy(&was, out, sizeof was);
    const uint32_t word = (bytes & 0x00FFFFFFu) | (was & 0xFF000000u);
    std::memcpy(out, &word, sizeof word);
    return;
  }
  std::memcpy(out, &bytes, 3);
#else
  (void)spare;
  for (int c = 0; c < 3; ++c) out[c] = wet_byte(v[c]);
#endif
}

// The glint cell of a pixel: floor(wx / 2) and floor(wz / 2). With xz and
// the column small enough (always, on a real map) the floats are exact
// quarters of the whole numbers xz +- 2c, and the floors are shifts.
[[gnu::always_inline]] inline void glint_cell(const WetJob& j, int32_t x, size_t p, int32_t& fu, int32_t& fv) {
  const int32_t c = x - j.kx - j.ox, xz = j.xz[p];
  if (c > -(1 << 20) && c < (1 << 20) && xz > -(1 << 22) && xz < (1 << 22)) {
    fu = (xz + 2 * c) >> 2;
    fv = (xz - 2 * c) >> 2;
    return;
  }
  float wx, wz;
  world_xz(j, x, p, wx, wz);
  fu = static_cast<int32_t>(std::floor(wx / 2.0f));
  fv = static_cast<int32_t>(std::floor(wz / 2.0f));
}

// Pixels the wet look leaves alone (the surface kind is tested apart).
[[gnu::always_inline]] inline bool skipped(const WetJob& j, size_t p) {
  if (j.water_mask && j.water_mask[p] == 1) return true;
  if (j.sprite && j.sprite[p]) return true;
  if (j.ice_mask && j.ice_mask[p]) return true;
  return j.range_mask && j.range_mask[p] && !j.range_effects;
}

// A top pixel whose neighbour above or below is a top of another height.
[[gnu::always_inline]] inline bool slope_pixel(const WetJob& s, int32_t x, int32_t y, int32_t width, int32_t height) {
  const size_t p = static_cast<size_t>(y) * width + x;
  const int32_t h = s.y[p];
  if (y > 0 && s.surface[p - width] == 1 && s.y[p - width] != h) return true;
  return y + 1 < height && s.surface[p + width] == 1 && s.y[p + width] != h;
}

// How much the lighting brightened the pixel, a channel.
[[gnu::always_inline]] inline void gains(const WetJob& j, size_t p, float G[3]) {
  for (int c = 0; c < 3; ++c)
    G[c] = std::min(static_cast<float>(j.source[p * 3 + c]) / std::max(static_cast<float>(j.unlit[p * 3 + c]), 16.0f),
                    2.0f);
}

[[gnu::always_inline]] inline void drop_colour(const WetJob& j, const float G[3], float E[3]) {
  const float L = std::clamp((G[0] + G[1] + G[2]) / 3.0f, 0.2f, 1.2f);
  for (int c = 0; c < 3; ++c) E[c] = std::max(std::min(G[c], 1.4f) * 170.0f * L, 0.9f * j.drip_sky[c]) * j.bright;
}

// A running drop or rivulet at cycle position m of length `span` (head `head`).
[[gnu::always_inline]] inline void run_water(const WetJob& j, Channels& colour, const float E[3], float m, float span, float head) {
  const float r = 1.0f - m / span;
  const float k = 1.6f * j.w.drip * r * r;
  for (int c = 0; c < 3; ++c) colour[c] += (E[c] - colour[c]) * k;
  if (m < head) {
    const float k2 = (1.0f - m / head) * j.w.drip_head;
    for (int c = 0; c < 3; ++c) colour[c] += (1.25f * E[c] - colour[c]) * k2;
  }
}

[[gnu::always_inline]] inline float cycle_position(float v, float period) {
  float m = std::fmod(v, period);
  if (m < 0.0f) m += period;
  return m;
}

// The drop colour is made only for a pixel the rivulet reaches.
[[gnu::always_inline]] inline void rivulet(const WetJob& j, int32_t x, int32_t y, Channels& colour) {
  const WetJob& s = j;
  const int32_t width = j.width;
  if (x + 2 >= width || y + 2 >= j.height) return;
  const size_t p = static_cast<size_t>(y) * width + x;
  const size_t a = p + 2, b = p + 2 * static_cast<size_t>(width);
  if (s.surface[a] != 1 || s.surface[b] != 1) return;
  if (std::abs(s.y[a] - s.y[p]) > 12 || std::abs(s.y[b] - s.y[p]) > 12) return;
  float wx, wz, ax, az, bx, bz;
  world_xz(j, x, p, wx, wz);
  world_xz(j, x + 2, a, ax, az);
  world_xz(j, x, b, bx, bz);
  const float d1x = ax - wx, d1z = az - wz, d1h = static_cast<float>(s.y[a] - s.y[p]);
  const float d2x = bx - wx, d2z = bz - wz, d2h = static_cast<float>(s.y[b] - s.y[p]);
  const float det = d1x * d2z - d1z * d2x;
  if (std::fabs(det) < 0.001f) return;
  const float gx = (d1h * d2z - d1z * d2h) / det, gz = (d1x * d2h - d1h * d2x) / det;
  const float len = std::sqrt(gx * gx + gz * gz);
  if (len < 0.2f) return;
  const float dx = -gx / len, dz = -gz / len;
  const int32_t lane = static_cast<int32_t>(std::floor((dx * wz - dz * wx) / 2.5f));
  const uint32_t h = hash32(static_cast<uint32_t>(lane) * 0x85EBCA77u + 0x5BD1E995u);
  if ((h & 1023u) >= static_cast<uint32_t>(std::min(1.6f * j.w.streak, 1.0f) * 1024.0f)) return;
  const float P = static_cast<float>(((h >> 15) & 63u) + 40u), S = static_cast<float>(((h >> 10) & 31u) + 26u);
  const float q = static_cast<float>((h >> 21) & 1023u) * 0.37f;
  const float m = cycle_position(S * j.t + q - (dx * wx + dz * wz), P);
  if (m >= 22.0f) return;
  float G[3], E[3];
  gains(j, p, G);
  drop_colour(j, G, E);
  run_water(j, colour, E, m, 22.0f, 2.5f);
}

// The reflected colour of a puddle pixel's ray and its distance fade.
[[gnu::always_inline]] inline void puddle_reflection(const WetJob& j, const RayHit& r, float Q[3], float& fade) {
  if (r.hit) {
    for (int c = 0; c < 3; ++c) Q[c] = r.hit[c];
    fade = std::max(0.0f, 1.0f - r.dist / 60.0f);
    return;
  }
  fade = 1.0f;
  if (r.sky)
    for (int c = 0; c < 3; ++c) Q[c] = r.sky[c];
  else
    for (int c = 0; c < 3; ++c) Q[c] = j.sky[c];
  if (j.puddle_sky_sat >= 0.0f)
    limit_saturation(Q, j.puddle_sky_sat);
  else if (r.sky)
    desaturate_sky(Q);
}

// A pixel's place in the wet look, from the layers alone: left alone, a
// flat top, a slope top or a wall, and on a top whether the glints' clock
// lights its cell this tick.
constexpr uint8_t kWetSkip = 0, kWetFlat = 1, kWetSlope = 2, kWetWall = 3, kWetKind = 3, kWetGlint = 4;

[[gnu::always_inline]] inline uint32_t glint_hash(const WetJob& j, int32_t x, size_t p) {
  int32_t fu, fv;
  glint_cell(j, x, p, fu, fv);
  return hash32(((7u * static_cast<uint32_t>(fu) + static_cast<uint32_t>(j.tick)) * 73856093u) ^
                (static_cast<uint32_t>(fv) * 19349663u));
}

[[gnu::always_inline]] inline bool glint_lit(uint32_t h) { return (h & 1023u) < 18u; }

[[gnu::always_inline]] inline uint8_t wet_kind(const WetJob& j, int32_t x, int32_t y) {
  const size_t p = static_cast<size_t>(y) * j.width + x;
  const uint8_t surface = j.surface[p];
  if ((surface != 1 && surface != 2) || skipped(j, p)) return kWetSkip;
  if (surface == 2) return kWetWall;
  return slope_pixel(j, x, y, j.width, j.height) ? kWetSlope : kWetFlat;
}

// Writes the pixel's wet colour; true when that colour reads more than the
// pixel's own source colour, the layers and the frame's constants (the
// clock, the puddle rays or the unlit picture), so that a keep must make it
// again next frame.
[[gnu::always_inline]] inline bool wet_pixel(const WetJob& j, int32_t x, int32_t y) {
  const WetJob& s = j;
  const size_t p = static_cast<size_t>(y) * j.width + x;
  const uint8_t place = j.places[p];
  if (place == kWetSkip) return false;
  uint8_t* out = j.rgb + p * 3;
  // 2. The wet colour.
  const Channels C = channels(j.source + p * 3);
  const float a = (C[0] + C[1] + C[2]) / 3.0f;
  const Channels D = ((C - a) * j.saturate1s + a) * j.darken1s;
  Channels colour = D;
  float G[3];
  if (place == kWetWall) {
    // 3. Drops running down the walls.
    const WetColumn& column = j.columns[x];
    if (column.streak) {
      const float m = cycle_position(column.speed * j.t + static_cast<float>(s.y[p]) + column.phase, column.period);
      if (m < 34.0f) {
        float E[3];
        gains(j, p, G);
        drop_colour(j, G, E);
        run_water(j, colour, E, m, 34.0f, 3.0f);
      }
    }
    store_wet_bytes(colour, out, x + 1 < j.width);
    return column.streak;
  }
  bool fresh = false;
  if (j.puddles && j.mask[p]) {
    // 4. A puddle.
    const RayHit& r = j.hits[ray_entry(j.width, x, y, j.b)];
    if (j.debug) {
      out[0] = r.hit ? 255 : 0;
      out[1] = r.sky ? 255 : 0;
      out[2] = 255;
      return true;
    }
    fresh = true;
    float Q[3], fade;
    puddle_reflection(j, r, Q, fade);
    const float k = j.weight[p] * j.w.reflect * fade;
    colour = (1.0f - k) * D + k * Channels{Q[0], Q[1], Q[2], 0.0f};
  } else {
    // 5. The sky's sheen, stronger on slopes, and rivulets down them.
    const bool slope = (place & kWetKind) == kWetSlope;
    colour = j.sheen_sky[slope] + j.sheen_keeps[slope] * D;
    if (slope && j.w.streak > 0.0f) {
      fresh = true;
      rivulet(j, x, y, colour);
    }
  }
  // 6. Glints.
  if (place & kWetGlint) {
    const uint32_t h = glint_hash(j, x, p);
    fresh = true;
    gains(j, p, G);
    const float mean = (G[0] + G[1] + G[2]) / 3.0f;
    const float A = std::min(std::max(mean - 0.35f, 0.0f), 1.0f) * j.w.glint *
                    static_cast<float>((h >> 10) & 255u) / 255.0f * j.bright * 150.0f;
    for (int c = 0; c < 3; ++c) colour[c] += A * std::min(G[c], 1.4f);
  }
  store_wet_bytes(colour, out, x + 1 < j.width);
  return fresh;
}

// Four flat top pixels in a row that no puddle, glint or rivulet touches,
// or (kTop false) four wall pixels without drops: the wet colour of
// wet_pixel, each channel by the same float steps, with the twelve channels
// in three registers in memory order. Each pixel's mean is summed from its
// own three channels, in lanes, in the same order.
template <bool kTop>
[[gnu::always_inline]] inline void plain_four(const WetJob& j, size_t p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.source + p * 3));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
  const __m128 f0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));  // r0 g0 b0 r1
  const __m128 f1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));  // g1 b1 r2 g2
  const __m128 f2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));  // b2 r3 g3 b3
  const __m128 r = _mm_shuffle_ps(f0, _mm_shuffle_ps(f1, f2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
  const __m128 g = _mm_shuffle_ps(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(0, 0, 1, 1)),
                                  _mm_shuffle_ps(f1, f2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 b = _mm_shuffle_ps(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(1, 1, 2, 2)), f2, _MM_SHUFFLE(3, 0, 2, 0));
  const __m128 a = _mm_div_ps(_mm_add_ps(_mm_add_ps(r, g), b), _mm_set1_ps(3.0f));
  const __m128 means[3] = {_mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 0, 0)), _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 2, 1, 1)),
                           _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 2))};
  const __m128 in[3] = {f0, f1, f2};
  const __m128 saturate1 = reinterpret_cast<__m128>(j.saturate1s), darken1 = reinterpret_cast<__m128>(j.darken1s);
  const __m128 keep = reinterpret_cast<__m128>(j.sheen_keeps[0]);
  __m128i t[3];
  for (int k = 0; k < 3; ++k) {
    const __m128 d = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(in[k], means[k]), saturate1), means[k]), darken1);
    const __m128 colour = kTop ? _mm_add_ps(reinterpret_cast<__m128>(j.flat_sky[k]), _mm_mul_ps(keep, d)) : d;
    // The rounding of store_wet_bytes.
    const __m128 top = _mm_min_ps(_mm_set1_ps(255.0f), colour);
    t[k] = _mm_cvttps_epi32(top);
    const __m128 half = _mm_cmpge_ps(_mm_sub_ps(top, _mm_cvtepi32_ps(t[k])), _mm_set1_ps(0.5f));
    t[k] = _mm_sub_epi32(t[k], _mm_castps_si128(half));
  }
  const __m128i out = _mm_packus_epi16(_mm_packs_epi32(t[0], t[1]), _mm_packs_epi32(t[2], t[2]));
  uint8_t* to = j.rgb + p * 3;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), out);
  const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
  std::memcpy(to + 8, &last, sizeof last);
#else
  const int32_t x = static_cast<int32_t>(p % static_cast<size_t>(j.width));
  const int32_t y = static_cast<int32_t>(p / static_cast<size_t>(j.width));
  for (int32_t k = 0; k < 4; ++k) wet_pixel(j, x + k, y);
#endif
}

// A row of wet_pixel, four plain flat tops or walls at a time where they
// come.
[[gnu::always_inline]] inline void wet_row(const WetJob& j, int32_t y) {
  const size_t row = static_cast<size_t>(y) * static_cast<size_t>(j.width);
  int32_t x = 0;
  while (x < j.width) {
    const size_t p = row + static_cast<size_t>(x);
    if (x + 4 <= j.width) {
      uint32_t places;
      std::memcpy(&places, j.places + p, sizeof places);
      if (places == 0x01010101u) {
        uint32_t mask = 0;
        if (j.puddles) std::memcpy(&mask, j.mask + p, sizeof mask);
        if (mask == 0) {
          plain_four<true>(j, p);
          x += 4;
          continue;
        }
      } else if (places == 0x03030303u) {
        const WetColumn* c = j.columns + x;
        if (!c[0].streak && !c[1].streak && !c[2].streak && !c[3].streak) {
          plain_four<false>(j, p);
          x += 4;
          continue;
        }
      }
    }
    wet_pixel(j, x, y);
    ++x;
  }
}

#if defined(__SSE2__)
// Four lanes' products, modulo 2^32 (SSE2 has no 32-bit multiply).
[[gnu::always_inline]] inline __m128i times(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

[[gnu::always_inline]] inline __m128i hash_lanes(__m128i x) {
  x = _mm_xor_si128(x, _mm_srli_epi32(x, 16));
  x = times(x, _mm_set1_epi32(0x7FEB352D));
  x = _mm_xor_si128(x, _mm_srli_epi32(x, 15));
  x = times(x, _mm_set1_epi32(static_cast<int32_t>(0x846CA68Bu)));
  return _mm_xor_si128(x, _mm_srli_epi32(x, 16));
}

// Four bytes as four lanes.
[[gnu::always_inline]] inline __m128i byte_lanes(const uint8_t* b) {
  int32_t word;
  std::memcpy(&word, b, sizeof word);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
}
#endif

// The places of the four pixels from column x of an inner row (one above
// and one below), as wet_kind and the glint bit make them, four lanes at a
// time; false (nothing written) where a glint cell would need the float
// form.
[[gnu::always_inline]] inline bool places_four(const WetJob& j, int32_t x, int32_t y, uint8_t* places) {
#if defined(__SSE2__)
  const size_t p = static_cast<size_t>(y) * j.width + x, w = static_cast<size_t>(j.width);
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i xz = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.xz + p));
  const int32_t c0 = x - j.kx - j.ox;
  const __m128i c = _mm_add_epi32(_mm_set1_epi32(c0), _mm_setr_epi32(0, 1, 2, 3));
  if (!(c0 > -(1 << 20) && c0 + 3 < (1 << 20))) return false;
  const __m128i xz_ok = _mm_and_si128(_mm_cmpgt_epi32(xz, _mm_set1_epi32(-(1 << 22))),
                                      _mm_cmplt_epi32(xz, _mm_set1_epi32(1 << 22)));
  if (_mm_movemask_epi8(xz_ok) != 0xFFFF) return false;
  const __m128i surface = byte_lanes(j.surface + p);
  const __m128i top = _mm_cmpeq_epi32(surface, one), wall = _mm_cmpeq_epi32(surface, _mm_set1_epi32(2));
  __m128i skip = zero;
  if (j.water_mask) skip = _mm_or_si128(skip, _mm_cmpeq_epi32(byte_lanes(j.water_mask + p), one));
  if (j.sprite) skip = _mm_or_si128(skip, _mm_andnot_si128(_mm_cmpeq_epi32(byte_lanes(j.sprite + p), zero), _mm_set1_epi32(-1)));
  if (j.ice_mask) skip = _mm_or_si128(skip, _mm_andnot_si128(_mm_cmpeq_epi32(byte_lanes(j.ice_mask + p), zero), _mm_set1_epi32(-1)));
  if (j.range_mask && !j.range_effects)
    skip = _mm_or_si128(skip, _mm_andnot_si128(_mm_cmpeq_epi32(byte_lanes(j.range_mask + p), zero), _mm_set1_epi32(-1)));
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(j.y + p));
  const __m128i up = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(j.y + p - w)), h),
                                      _mm_cmpeq_epi32(byte_lanes(j.surface + p - w), one));
  const __m128i down = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(j.y + p + w)), h),
                                        _mm_cmpeq_epi32(byte_lanes(j.surface + p + w), one));
  const __m128i slope = _mm_or_si128(up, down);
  const __m128i lit_top = _mm_andnot_si128(skip, top);
  // The glint cells, floor(wx / 2) and floor(wz / 2), and their hash.
  const __m128i twice = _mm_add_epi32(c, c);
  const __m128i fu = _mm_srai_epi32(_mm_add_epi32(xz, twice), 2), fv = _mm_srai_epi32(_mm_sub_epi32(xz, twice), 2);
  const __m128i seven = _mm_sub_epi32(_mm_slli_epi32(fu, 3), fu);
  const __m128i hash = hash_lanes(_mm_xor_si128(times(_mm_add_epi32(seven, _mm_set1_epi32(j.tick)), _mm_set1_epi32(73856093)),
                                                times(fv, _mm_set1_epi32(19349663))));
  const __m128i lit = _mm_cmplt_epi32(_mm_and_si128(hash, _mm_set1_epi32(1023)), _mm_set1_epi32(18));
  // Skipped 0, flat 1, slope 2, wall 3; glint 4 on a top.
  const __m128i kind = _mm_or_si128(
      _mm_and_si128(lit_top, _mm_add_epi32(one, _mm_and_si128(slope, one))),
      _mm_and_si128(_mm_andnot_si128(skip, wall), _mm_set1_epi32(kWetWall)));
  const __m128i all = _mm_or_si128(kind, _mm_and_si128(_mm_and_si128(lit_top, lit), _mm_set1_epi32(kWetGlint)));
  const __m128i packed = _mm_packs_epi32(all, all);
  const uint32_t bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
  std::memcpy(places + p, &bytes, sizeof bytes);
  return true;
#else
  (void)j, (void)x, (void)y, (void)places;
  return false;
#endif
}

// The frame's constants a kept colour depends on (the sheen's are made
// from these).
constexpr int kWetConstants = 19;
void wet_constants(const WetJob& j, float out[kWetConstants]) {
  const WetState& w = j.w;
  const float v[kWetConstants] = {w.darken,      w.saturate,   w.puddle,    w.reflect,      w.glint,
                                  w.streak,      w.drip,       w.drip_head, j.saturate1,    j.darken1,
                                  j.sky[0],      j.sky[1],     j.sky[2],    j.drip_sky[0],  j.drip_sky[1],
                                  j.drip_sky[2], j.bright,     j.threshold, j.puddle_sky_sat};
  std::memcpy(out, v, sizeof v);
}

template <typename T>
bool same_layer(const std::vector<T>& kept, const T* now, size_t n) {
  return !now ? kept.empty() : kept.size() == n && std::memcmp(kept.data(), now, n * sizeof(T)) == 0;
}
template <typename T>
void keep_layer(LayerCopies& copies, std::vector<T>& kept, const T* now, size_t n) {
  if (!now) {
    kept.clear();
    return;
  }
  kept.resize(n);
  copies.add_bytes(kept.data(), now, n * sizeof(T));
}

// Copies of the job's layers a keep was made from: the depth codes (xz)
// apart, since the places' kinds do not follow them.
struct WetLayers {
  std::vector<uint8_t> surface, water, sprite, ice, range;
  std::vector<int32_t> xz, y;

  bool same_but_depth(const WetJob& j, size_t n) const {
    return same_layer(surface, j.surface, n) && same_layer(y, j.y, n) && same_layer(water, j.water_mask, n) &&
           same_layer(sprite, j.sprite, n) && same_layer(ice, j.ice_mask, n) && same_layer(range, j.range_mask, n);
  }
  bool same_depth(const WetJob& j, size_t n) const { return same_layer(xz, j.xz, n); }
  void keep_but_depth(LayerCopies& copies, const WetJob& j, size_t n) {
    keep_layer(copies, surface, j.surface, n);
    keep_layer(copies, y, j.y, n);
    keep_layer(copies, water, j.water_mask, n);
    keep_layer(copies, sprite, j.sprite, n);
    keep_layer(copies, ice, j.ice_mask, n);
    keep_layer(copies, range, j.range_mask, n);
  }
  void keep_depth(LayerCopies& copies, const WetJob& j, size_t n) { keep_layer(copies, xz, j.xz, n); }
};

// The wet pixels of the last frame, for a still camera: while the layers
// and the frame's constants stay the same, a pixel whose colour read only
// its own source colour (see wet_pixel) and whose source colour is the same
// again takes its last colour back. Everything else is made again.
struct WetKeep {
  bool valid = false;
  int32_t width = 0, height = 0, kx = 0, ox = 0, tick = 0;
  float constants[kWetConstants] = {};
  uint8_t flags = 0;
  // The last frame's key: while the wetness still grows or fades every
  // frame nothing could be taken back, so nothing is stored either.
  bool steady = false;
  WetLayers layers;
  std::vector<uint8_t> source, out;  // a pixel's source colour and what it became
  std::vector<uint8_t> fresh;        // 1: made every frame
};
WetKeep g_keep;
// Pixels the last frame took back from the keep.
std::atomic<int64_t> g_kept_pixels{0};

uint8_t wet_flags(const WetJob& j) {
  return static_cast<uint8_t>((j.water_mask ? 1 : 0) | (j.sprite ? 2 : 0) | (j.ice_mask ? 4 : 0) |
                              (j.range_mask ? 8 : 0) | (j.range_effects ? 16 : 0) | (j.debug ? 32 : 0) |
                              (j.puddles ? 64 : 0));
}

// Whether the frame's numbers are the key's (and then, in `steady`).
bool same_key(const WetJob& j) {
  WetKeep& k = g_keep;
  float c[kWetConstants];
  wet_constants(j, c);
  bool same = k.width == j.width && k.height == j.height && k.kx == j.kx && k.ox == j.ox && k.tick == j.tick &&
              k.flags == wet_flags(j);
  for (int i = 0; i < kWetConstants; ++i) same = same && c[i] == k.constants[i];
  k.width = j.width;
  k.height = j.height;
  k.kx = j.kx;
  k.ox = j.ox;
  k.tick = j.tick;
  k.flags = wet_flags(j);
  std::memcpy(k.constants, c, sizeof c);
  k.steady = same;
  return same;
}

// True when the kept pixels were made from the same layers and constants.
bool keep_matches(const WetJob& j, size_t n) {
  const WetKeep& k = g_keep;
  const bool valid = k.valid;
  if (!same_key(j) || !valid) return false;
  return k.layers.same_but_depth(j, n) && k.layers.same_depth(j, n);
}

void keep_layers(const WetJob& j, size_t n) {
  WetKeep& k = g_keep;
  LayerCopies copies;
  k.layers.keep_but_depth(copies, j, n);
  k.layers.keep_depth(copies, j, n);
  copies.run();
}

// Each pixel's place (wet_kind and the glint bit), kept while the layers it
// is made from stay the same (and the keep is on): the kinds follow the
// surface, height and mask layers; the glint bits also follow the depth
// codes, the view's column and the glints' tick. The layers are kept only
// when the view is the last frame's, so a moving camera copies nothing.
struct WetPlaces {
  bool valid = false;
  int32_t width = 0, height = 0, kx = 0, ox = 0, tick = 0;
  int32_t last_view[4] = {0, 0, 0, 0};  // the last frame's width, height, kx and ox
  uint8_t flags = 0;
  WetLayers layers;
  std::vector<uint8_t> places;
};
WetPlaces g_places;

uint8_t place_flags(const WetJob& j) {
  return static_cast<uint8_t>((j.water_mask ? 1 : 0) | (j.sprite ? 2 : 0) | (j.ice_mask ? 4 : 0) |
                              (j.range_mask ? 8 : 0) | (j.range_effects ? 16 : 0));
}

const uint8_t* wet_places(const WetJob& j, size_t n, bool keep) {
  WetPlaces& k = g_places;
  const bool kinds = keep && k.valid && k.width == j.width && k.height == j.height && k.flags == place_flags(j) &&
                     k.layers.same_but_depth(j, n);
  const bool glints = kinds && k.kx == j.kx && k.ox == j.ox && k.tick == j.tick && k.layers.same_depth(j, n);
  const int32_t view[4] = {j.width, j.height, j.kx, j.ox};
  const bool held = std::equal(view, view + 4, k.last_view);
  std::copy(view, view + 4, k.last_view);
  if (glints) return k.places.data();
  k.valid = false;
  k.places.resize(n);
  uint8_t* places = k.places.data();
  effect_rows(j.height, row_pool_chunk_small(), [&j, places, kinds](int32_t first, int32_t end) {
    const WetJob local = j;
    for (int32_t y = first; y < end; ++y)
      for (int32_t x = 0; x < local.width; ++x) {
        if (!kinds && y > 0 && y + 1 < local.height && (x & 3) == 0 && x + 4 <= local.width &&
            places_four(local, x, y, places)) {
          x += 3;
          continue;
        }
        const size_t p = static_cast<size_t>(y) * local.width + x;
        const uint8_t kind = kinds ? places[p] & kWetKind : wet_kind(local, x, y);
        const bool top = kind == kWetFlat || kind == kWetSlope;
        places[p] = static_cast<uint8_t>(kind | (top && glint_lit(glint_hash(local, x, p)) ? kWetGlint : 0));
      }
  });
  if (!keep || !held) return places;
  LayerCopies copies;
  if (!kinds) k.layers.keep_but_depth(copies, j, n);
  k.layers.keep_depth(copies, j, n);
  copies.run();
  k.width = j.width;
  k.height = j.height;
  k.kx = j.kx;
  k.ox = j.ox;
  k.tick = j.tick;
  k.flags = place_flags(j);
  k.valid = true;
  return places;
}

// Whether sample p is sky (and so not ground): the layer code, else an
// empty surface.
inline bool sky_sample(const ScenePixels& s, size_t p) {
  return s.pixel_layers ? (s.pixel_layers[p] & 15) == 5 : s.surface[p] == 0;
}

void measure_sky(const ScenePixels& s, const uint8_t* rgb, int32_t width, int32_t height, float sky[3]) {
  // The sky's sums are whole numbers (exact in any order), summed over
  // bands of rows on the lanes; the ground's brightness is only needed, and
  // summed in the scan order, when fewer than 65 sky samples count.
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::atomic<int64_t> totals[4] = {0, 0, 0, 0};
  effect_rows(height, row_pool_chunk(), [&s, rgb, width, &totals](int32_t first, int32_t end) {
    const size_t begin = static_cast<size_t>(first) * static_cast<size_t>(width);
    const size_t stop = static_cast<size_t>(end) * static_cast<size_t>(width);
    int64_t band[4] = {0, 0, 0, 0};
    for (size_t p = (begin + 2) / 3 * 3; p < stop; p += 3) {
      if ((s.sprite && s.sprite[p]) || !sky_sample(s, p)) continue;
      const uint8_t* c = rgb + p * 3;
      if (c[0] + c[1] + c[2] >= 24) {
        for (int k = 0; k < 3; ++k) band[k] += c[k];
        ++band[3];
      }
    }
    for (int k = 0; k < 4; ++k) totals[k].fetch_add(band[k], std::memory_order_relaxed);
  });
  int64_t sum[3];
  for (int k = 0; k < 3; ++k) sum[k] = totals[k].load(std::memory_order_relaxed);
  const int64_t skies = totals[3].load(std::memory_order_relaxed);
  if (skies > 64) {
    for (int k = 0; k < 3; ++k)
      sky[k] = static_cast<float>(static_cast<double>(sum[k]) / static_cast<double>(skies));
    return;
  }
  double lum = 0;
  int64_t lums = 0;
  for (size_t p = 0; p < n; p += 3) {
    if ((s.sprite && s.sprite[p]) || sky_sample(s, p) || s.surface[p] == 0) continue;
    const uint8_t* c = rgb + p * 3;
    lum += 0.3 * c[0] + 0.55 * c[1] + 0.15 * c[2];
    ++lums;
  }
  if (lums > 0) {
    const float g = static_cast<float>(lum / static_cast<double>(lums)) * 1.35f;
    sky[0] = std::min(0.95f * g, 255.0f);
    sky[1] = std::min(g, 255.0f);
    sky[2] = std::min(1.07f * g, 255.0f);
  } else {
    sky[0] = 128.25f, sky[1] = 135.0f, sky[2] = 144.45f;
  }
}

}  // namespace

void wet_effect(const ScenePixels& s, uint8_t* rgb, int32_t width, int32_t height, const WarpCam* cam,
                const uint8_t* unlit) {
  const WetState w = wetness_state(s);
  if (!w.active || !s.surface || !s.xz || !s.y || !unlit || !rgb || width < 1 || height < 1) {
    g_keep.valid = g_keep.steady = false;
    return;
  }
  const WetSwitches& sw = wet_switches();
  const size_t n = static_cast<size_t>(width) * height;
  StageTimer timer;
  stage_timer_begin(timer, "wet.sky");
  WetJob j{};
  j.s = &s;
  j.rgb = rgb;
  j.unlit = unlit;
  j.width = width;
  j.height = height;
  j.w = w;
  j.saturate1 = 1.0f + w.saturate;
  j.darken1 = 1.0f - w.darken;
  j.sw = &sw;
  j.bright = sw.no_fade ? 1.0f : std::clamp(s.palette_dim, 0.0f, 1.0f);
  j.t = effect_time(s.serial);
  j.tick = static_cast<int32_t>(3.0f * j.t);
  j.surface = s.surface;
  j.xz = s.xz;
  j.y = s.y;
  j.water_mask = s.water_mask;
  j.sprite = s.sprite;
  j.ice_mask = s.ice_mask;
  j.range_mask = s.range_mask;
  j.kx = s.kx;
  j.ox = s.ox;
  j.range_effects = sw.range_effects;
  j.debug = sw.debug;
  j.puddle_sky_sat = sw.puddle_sky_sat;
  j.threshold = 1.0f - w.puddle;
  measure_sky(s, rgb, width, height, j.sky);
  for (int c = 0; c < 3; ++c) {
    g_wetness.sky[c] = j.sky[c];
    j.drip_sky[c] = j.sky[c];
  }
  limit_saturation(j.drip_sky, sw.drip_max_sat);
  for (int slope = 0; slope < 2; ++slope) {
    const float k = (slope ? 0.8f : 0.5f) * w.darken;
    j.sheen_sky[slope] = Channels{k * j.sky[0], k * j.sky[1], k * j.sky[2], 0.0f};
    j.sheen_keep[slope] = 1.0f - k;
    j.sheen_keeps[slope] = every_lane(j.sheen_keep[slope]);
  }
  for (int k = 0; k < 3; ++k)
    for (int lane = 0; lane < 4; ++lane) j.flat_sky[k][lane] = j.sheen_sky[0][(4 * k + lane) % 3];
  j.saturate1s = every_lane(j.saturate1);
  j.darken1s = every_lane(j.darken1);
  // The wall columns' drops.
  g_wet_columns.resize(static_cast<size_t>(width));
  const uint32_t streaks = static_cast<uint32_t>(w.streak * 1024.0f);
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t h = hash32(static_cast<uint32_t>(x - j.kx - j.ox) * 0x9E3779B1u);
    g_wet_columns[static_cast<size_t>(x)] = {(h & 1023u) < streaks, static_cast<float>(((h >> 15) & 63u) + 50u),
                                             static_cast<float>(((h >> 10) & 31u) + 18u),
                                             static_cast<float>((h >> 21) & 1023u) * 0.37f};
  }
  j.columns = g_wet_columns.data();
  // The pixels' places.
  stage_timer_lap(timer, "wet.places");
  j.places = wet_places(j, n, sw.keep);
  // The puddles.
  stage_timer_lap(timer, "wet.mask");
  j.puddles = w.puddle > 0.0f;
  if (j.puddles) {
    g_wet_mask.assign(n, 0);
    g_wet_weight.resize(n);
  }
  j.mask = g_wet_mask.data();
  j.weight = g_wet_weight.data();
  // Four bytes of padding: the pixel loop reads four bytes a pixel, and
  // sixteen for four pixels.
  g_wet_source.resize(n * 3 + 4);
  std::memcpy(g_wet_source.data(), rgb, n * 3);
  j.source = g_wet_source.data();
  if (j.puddles) {
    effect_rows(height, row_pool_chunk_small(), [&j](int32_t first, int32_t end) {
      const WetJob& sc = j;
      for (int32_t y = first; y < end; ++y)
        for (int32_t x = 0; x < j.width; ++x) {
          const size_t p = static_cast<size_t>(y) * j.width + x;
          if ((sc.places[p] & kWetKind) != kWetFlat) continue;
          float wx, wz;
          world_xz(j, x, p, wx, wz);
          const float nz = 0.65f * puddle_noise(wx / 56.0f, wz / 56.0f) +
                           0.35f * puddle_noise((wx + 311.0f) / 21.0f, (wz - 97.0f) / 21.0f);
          const float depth = std::clamp((nz - j.threshold) / 0.06f, 0.0f, 1.0f);
          if (depth > 0.0f) {
            g_wet_mask[p] = 1;
            g_wet_weight[p] = depth;
          }
        }
    });
  }
  // Rays from the puddles.
  stage_timer_lap(timer, "wet.rays");
  if (j.puddles) {
    RayRule rule;
    rule.qualify = [](const void*, size_t p) { return g_wet_mask[p] != 0; };
    rule.only_where[0] = g_wet_mask.data();
    block_rays(s, j.source, g_wet_mask.data(), width, height, cam, g_wet_hits, rule, &g_wet_keep, nullptr);
    j.hits = g_wet_hits.data();
    j.b = ray_block_size();
  }
  // The pixels.
  stage_timer_lap(timer, "wet.pixels");
  const bool kept = sw.keep && keep_matches(j, n);
  g_kept_pixels.store(0, std::memory_order_relaxed);
  WetKeep& keep = g_keep;
  // Stored afresh only when the numbers held since the last frame.
  const bool store = !kept && sw.keep && keep.steady;
  if (!kept) {
    keep.valid = false;
    if (store) {
      keep.source.resize(n * 3);
      keep.out.resize(n * 3);
      keep.fresh.resize(n);
    }
  }
  if (!kept && !store) {
    effect_rows(height, row_pool_chunk_small(), [&j](int32_t first, int32_t end) {
      const WetJob local = j;
      for (int32_t y = first; y < end; ++y)
        wet_row(local, y);
    });
  } else {
    effect_rows(height, row_pool_chunk_small(), [&j, &keep, kept](int32_t first, int32_t end) {
      const WetJob local = j;
      const size_t w = static_cast<size_t>(local.width);
      uint8_t* fresh = keep.fresh.data();
      uint8_t* kept_source = keep.source.data();
      uint8_t* kept_out = keep.out.data();
      if (!kept) {
        for (int32_t y = first; y < end; ++y) {
          const size_t row = static_cast<size_t>(y) * w;
          for (int32_t x = 0; x < local.width; ++x) fresh[row + x] = wet_pixel(local, x, y) ? 1 : 0;
          std::memcpy(kept_source + row * 3, local.source + row * 3, w * 3);
          std::memcpy(kept_out + row * 3, local.rgb + row * 3, w * 3);
        }
        return;
      }
      int64_t taken = 0;
      for (int32_t y = first; y < end; ++y)
        for (int32_t x = 0; x < local.width; ++x) {
          const size_t p = static_cast<size_t>(y) * w + x;
          const uint8_t* from = local.source + p * 3;
          uint8_t* was = kept_source + p * 3;
          if (!fresh[p] && from[0] == was[0] && from[1] == was[1] && from[2] == was[2]) {
            std::memcpy(local.rgb + p * 3, kept_out + p * 3, 3);
            ++taken;
            continue;
          }
          fresh[p] = wet_pixel(local, x, y) ? 1 : 0;
          std::memcpy(was, from, 3);
          std::memcpy(kept_out + p * 3, local.rgb + p * 3, 3);
        }
      g_kept_pixels.fetch_add(taken, std::memory_order_relaxed);
    });
  }
  if (store) {
    keep_layers(j, n);
    keep.valid = true;
  }
  // Lifted wall cards over puddles take the puddles' reflections.
  if (j.puddles) {
    float card = 1.0f;
    if (s.field_bg > 1)
      card = (s.field_second_targets & 2) ? std::clamp(static_cast<float>(s.field_evb) / 16.0f, 0.0f, 1.0f) : 0.0f;
    const float white = 1.0f - std::clamp(s.under_white, 0.0f, 1.0f);
    for_each_lifted_wall_pixel(s, width, height, [&](size_t p, int32_t x, int32_t y, uint8_t* px) {
      if (!g_wet_mask[p]) return;
      float Q[3], fade;
      puddle_reflection(j, j.hits[ray_entry(width, x, y, j.b)], Q, fade);
      const float k = g_wet_weight[p] * w.reflect * fade * white * card;
      for (int ch = 0; ch < 3; ++ch) px[ch] = effect_byte((1.0f - k) * px[ch] + k * Q[ch]);
    });
  }
  stage_timer_end(timer);
}

namespace wet_detail {
const std::vector<uint8_t>& mask() { return g_wet_mask; }
const std::vector<float>& weight() { return g_wet_weight; }
int64_t kept_pixels() { return g_kept_pixels.load(std::memory_order_relaxed); }
}  // namespace wet_detail

}  // namespace zan
