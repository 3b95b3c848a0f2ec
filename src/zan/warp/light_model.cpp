// The light model of the perspective picture: `light_pixel` with its passes
// and the colour operations the lighting pass, the per-card light and the
// flat grid share. Each pass is its own loop over the run so that a loop
// tests one flag; every pass reads and writes only its own pixel.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/env.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/row_pool.h"
#include "zan/warp/light.h"
#include "zan/warp/rgb_lanes.h"
#include "zan/warp/round_half.h"

namespace zan {

// Lights a run of pixels in place through a fixed sequence of passes. light_pixel first works out
// a class byte per pixel, then writes the leaned glow, which darkness, the glow colour and the
// lamp bump read afterwards; from there on a pass starts from the colours the earlier ones left,
// so their order is part of the result. The SSE2 paths repeat the scalar formulas, and a change to
// one must be made in the other. The class list belongs to the thread, which lets runs that do not
// overlap be lit at the same time.
const float kGlowKindTints[7][3] = {{1.0f, 0.5f, 0.12f},      {0.15f, 0.45f, 1.0f},     {0.85f, 0.72f, 0.45f},
                                    {0.55f, 0.7f, 0.95f},     {1.0f, 0.28f, 0.05f},     {0.3733f, 0.7933f, 0.2833f},
                                    {0.925f, 0.61f, 0.285f}};
// A grade is multiplied by the pixel's brightness, not by its colour, so it describes the coloured
// grey a pixel is pulled toward, while the tint above scales the pixel's own channels.
const float kGlowKindGrades[7][3] = {{1.45f, 0.78f, 0.28f}, {0.35f, 0.8f, 1.6f},   {1.15f, 1.0f, 0.78f},
                                     {0.85f, 0.97f, 1.2f},  {1.5f, 0.55f, 0.18f},  {0.65f, 1.22f, 0.53f},
                                     {1.3f, 0.89f, 0.53f}};

namespace {

// Read at program start, as the glow tables' users expect a fixed factor.
float read_glow_blue() {
  const char* text = env_text("ZAN_PERSP_GLOW_BLUE");
  if (!text) return 1.0f;
  // Text that is not a number reads as 0, which turns the glow of kind-1 lamps off; negative
  // factors end at 0 as well.
  return std::max(0.0f, static_cast<float>(std::atof(text)));
}
// Atomic because set_glow_blue can change it while other threads light pixels. Relaxed order is
// enough, since no other data depends on the value.
std::atomic<float> g_glow_blue{read_glow_blue()};

// The defaults here and the fallbacks given to env_double below are the same numbers and have to
// change together. A negative first godrays_tint value means that no override is set and the
// caller's colour counts.
struct ModelSwitches {
  float range_light = 0.4f;
  float fire_true_radius = 0.0f, fire_true_amount = 0.0f;
  float panel_lo = 0.7f, panel_hi = 1.9f;
  float pot_shift = 1.0f, pot_lean = 0.06f;
  float lamp_mix_sharp = 2.0f;
  float godrays_tint[3] = {-1.0f, 0.0f, 0.0f};
  float moon_patch = 0.7f;
  bool unit_warm_tint = false;
  bool glow_on_backdrop = false;
};

const ModelSwitches& model_switches() {
  static EnvOnce<ModelSwitches> once;
  return once.get([] {
    ModelSwitches s;
    s.range_light = std::clamp(static_cast<float>(env_double("ZAN_RANGE_LIGHT", 0.4)), 0.0f, 1.0f);
    // With a single number only the radius changes; the amount stays 0, and so the glow near the
    // fire is not reduced.
    if (const char* t = env_text("ZAN_FIRE_TRUE")) std::sscanf(t, "%f,%f", &s.fire_true_radius, &s.fire_true_amount);
    s.panel_lo = static_cast<float>(env_double("ZAN_PANEL_BUMP_LO", 0.7));
    s.panel_hi = static_cast<float>(env_double("ZAN_PANEL_BUMP_HI", 1.9));
    s.pot_shift = std::max(0.0f, static_cast<float>(env_double("ZAN_POT_SHIFT", 1.0)));
    // The lower limit keeps the later division pot_shift / pot_lean finite. The defaults give 1 /
    // 0.06, about 16.7 pixels of shift per unit of lean.
    s.pot_lean = std::max(0.001f, static_cast<float>(env_double("ZAN_POT_LEAN", 0.06)));
    s.lamp_mix_sharp = std::clamp(static_cast<float>(env_double("ZAN_LAMP_MIX_SHARP", 2.0)), 0.25f, 8.0f);
    if (const char* t = env_text("ZAN_GODRAYS_TINT"))
      std::sscanf(t, "%f,%f,%f", &s.godrays_tint[0], &s.godrays_tint[1], &s.godrays_tint[2]);
    s.moon_patch = std::clamp(static_cast<float>(env_double("ZAN_MOON_PATCH", 0.7)), 0.0f, 1.0f);
    s.unit_warm_tint = env_switch("ZAN_UNIT_WARM_TINT", EnvSwitch::OnWhenSet);
    s.glow_on_backdrop = env_switch("ZAN_GLOW_ON_BACKDROP", EnvSwitch::OnWhenSet);
    return s;
  });
}

// The green glow pair from ZAN_GREEN_SAT.
struct GreenPair {
  float tint[3], grade[3];
};
const GreenPair& green_pair() {
  static EnvOnce<GreenPair> once;
  return once.get([] {
    // At 0 the three channels are equal, a neutral tint of 0.4833 and grade of 0.8. At 1 they
    // reach the values of row 5 in the tables: tint 0.4833 - 0.11 = 0.3733 in red and 0.4833 +
    // 0.31 = 0.7933 in green.
    const float s = std::clamp(static_cast<float>(env_double("ZAN_GREEN_SAT", 1.0)), 0.0f, 1.0f);
    return GreenPair{{0.4833f - 0.11f * s, 0.4833f + 0.31f * s, 0.4833f - 0.2f * s},
                     {0.8f - 0.15f * s, 0.8f + 0.42f * s, 0.8f - 0.27f * s}};
  });
}

// Hands out pointers into static storage, so callers may keep them but must copy before mixing two
// kinds, as glow_colour_mix does. Kinds outside 0..6 take the nearest end.
void kind_pair(int kind, const float** tint, const float** grade) {
  kind = std::clamp(kind, 0, 6);
  if (kind == 5) {
    const GreenPair& g = green_pair();
    *tint = g.tint;
    *grade = g.grade;
  } else {
    *tint = kGlowKindTints[kind];
    *grade = kGlowKindGrades[kind];
  }
}

// The negated test also sends NaN to 0. Both limits are checked before the cast, because
// converting a float outside the byte range is undefined.
inline uint8_t clamp_trunc(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}
inline uint8_t clamp_round(float v) { return clamp_trunc(round_half_away(v)); }
inline float luma(const uint8_t* c) { return 0.3f * c[0] + 0.55f * c[1] + 0.15f * c[2]; }
// Meant for t in 0..1, where it runs from 0 to 1 with flat ends; smooth(0.25) is 0.0625 * 2.5 =
// 0.156. Callers limit t first.
inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
inline uint8_t at(const uint8_t* layer, size_t p) { return layer ? layer[p] : 0; }

// The shared tint and grade step of the glow and light colour mixes.
void tint_and_grade(uint8_t* px, float h, const float* tint, const float* grade) {
  // The brightness is taken before the loop overwrites the channels. Example for a grey of 100
  // with h = 1, tint 1 and grade 1.45: c1 is 160, the graded target 1.45 * 100 * 1.4 = 203, and 45
  // percent of the way gives 179. With h = 0 the pixel keeps its bytes.
  const float y = luma(px);
  for (int k = 0; k < 3; ++k) {
    const float c1 = (tint[k] * 0.6f * h + 1.0f) * px[k];
    const float c2 = (grade[k] * y * (0.4f * h + 1.0f) - c1) * 0.45f * h + c1;
    px[k] = clamp_trunc(c2);
  }
}

// The glow colour's per-lamp values for a run: kind, strength and gain, with
// the kind's tint and grade padded to four floats.
struct GlowLamps {
  // The aligned loads in tint_and_grade4 require these rows to start on 16-byte boundaries.
  alignas(16) float tint[32][4];
  alignas(16) float grade[32][4];
  float base[32], gain[32];
};

// Filled once per run, so that the pixel loop needs no kind lookup and sees one blue factor
// throughout. It must stay in step with the same steps in glow_colour_mix, which handles pixels
// that have a second glow.
void glow_lamps(const ScenePixels& s, GlowLamps& out) {
  for (int i = 0; i < 32; ++i) {
    const int kind = s.lamp_flag ? std::min<int>(s.lamp_flag[i], 6) : 0;
    float base = s.glow_strength;
    if (kind == 1) base *= lighting_detail::glow_blue();
    out.base[i] = base;
    out.gain[i] = s.lamp_gain ? s.lamp_gain[i] : 1.0f;
    const float *tint, *grade;
    kind_pair(kind, &tint, &grade);
    for (int k = 0; k < 3; ++k) {
      out.tint[i][k] = tint[k];
      out.grade[i][k] = grade[k];
    }
    // The fourth lane holds no channel; it is set so that the vector load does not read
    // uninitialised floats.
    out.tint[i][3] = out.grade[i][3] = 0.0f;
  }
}

// `tint_and_grade` with the three channels in the lanes of one float vector:
// each lane takes the scalar steps in the same order, so the same floats.
[[gnu::always_inline]] inline void tint_and_grade4(uint8_t* px, float h, const float* tint4, const float* grade4) {
#if defined(__SSE2__)
  const float y = luma(px);
  const __m128 c = rgb_lanes(px);
  const __m128 vh = _mm_set1_ps(h);
  // Factors may swap places but must not be regrouped: float products rounded in another order can
  // differ in the last bit and then truncate to another byte.
  const __m128 c1 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(tint4), _mm_set1_ps(0.6f)), vh),
                                          _mm_set1_ps(1.0f)), c);
  const __m128 gy = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(grade4), _mm_set1_ps(y)), _mm_set1_ps(0.4f * h + 1.0f));
  const __m128 c2 = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(gy, c1), _mm_set1_ps(0.45f)), vh), c1);
  // clamp_trunc: NaN and <= 0 to 0 (max takes its second operand for NaN), 255 and up to 255.
  const __m128 clamped = _mm_min_ps(_mm_max_ps(c2, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  put_rgb_lanes(px, _mm_cvttps_epi32(clamped));
#else
  tint_and_grade(px, h, tint4, grade4);
#endif
}

// Per-pixel predicates of the passes.
struct Pixel {
  const LightFrame& f;
  const ScenePixels& s;
  // Must be at least 1, since column and row divide by it; light_pixel puts 1 in place of a
  // missing width.
  size_t w;

  // Inline: the passes ask these for every pixel of the frame.
  [[gnu::always_inline]] int effective_layer(size_t p) const {
    // Without codes the layer is 5, so the next line cannot read the null pointer. Example: code
    // 0x12 with takeover bit 2 set has top layer 2, which is taken over, so the layer below, 1,
    // counts and the pixel is map ground. If that one is taken over too, the pixel layer decides.
    int e = f.codes ? f.codes[p] & 15 : 5;
    if (e <= 3 && (f.takeover >> e & 1)) e = f.codes[p] >> 4;
    if (!f.ignore_pixel_layers && s.pixel_layers && e <= 3 && (f.takeover >> e & 1)) e = s.pixel_layers[p] & 15;
    return e;
  }
  [[gnu::always_inline]] bool map_pixel(size_t p) const {
    if (f.scene_mask && f.scene_mask[p]) return true;
    const int e = effective_layer(p);
    return e == 0 || e == 1;
  }
  [[gnu::always_inline]] bool standing_sprite(size_t p) const {
    // Tests s.under only for presence, not for its content. Without the warp no sprite counts as
    // standing, and sprite pixels then stay out of the passes that ask for lightable pixels.
    if (!f.warp || !(at(s.sprite, p) || at(s.under_sprites, p)) || !s.under || !s.pixel_layers) return false;
    return s.pixel_layers[p] == 0x04 || s.pixel_layers[p] == 0x14;
  }
  [[gnu::always_inline]] bool lightable(size_t p) const { return (map_pixel(p) && !at(s.sprite, p)) || standing_sprite(p); }
  int column(size_t p) const { return static_cast<int>(p % w); }
  int row(size_t p) const { return static_cast<int>(p / w); }
};

// A pixel's class bits for the passes of one run, worked out once: the
// passes below ask them of most pixels.
constexpr uint8_t kMapPixel = 1, kStanding = 2, kSpritePixel = 4, kLightable = 8;

// The vector loop in pixel_classes has to produce the same bits, because the end of a run goes
// through this function.
inline uint8_t pixel_class(const Pixel& q, size_t p) {
  const bool map = q.map_pixel(p), standing = q.standing_sprite(p), sprite = at(q.s.sprite, p) != 0;
  return static_cast<uint8_t>((map ? kMapPixel : 0) | (standing ? kStanding : 0) | (sprite ? kSpritePixel : 0) |
                              ((map && !sprite) || standing ? kLightable : 0));
}

#if defined(__SSE2__)
// The pixels whose effective layer (low nibble, or the code's high nibble, or
// the pixel layer's low nibble where the takeover says so) is `e` in
// {0..3} and a takeover layer.
inline __m128i taken(__m128i e, uint32_t takeover) {
  // Only bits 0 to 3 of the takeover are looked at, which matches the e <= 3 test of
  // effective_layer.
  __m128i t = _mm_setzero_si128();
  for (int k = 0; k < 4; ++k)
    if (takeover >> k & 1) t = _mm_or_si128(t, _mm_cmpeq_epi8(e, _mm_set1_epi8(static_cast<char>(k))));
  return t;
}
// Works bit by bit, so mask bytes have to be 0 or 0xFF, as the compare instructions deliver them.
inline __m128i pick(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
inline __m128i load16(const uint8_t* layer, size_t p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(layer + p));
}
inline __m128i nonzero(__m128i v) {
  return _mm_xor_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_set1_epi8(-1));
}
#endif

// The class of every pixel of [begin, end) into `out` (indexed from begin):
// sixteen at a time with SSE2 (the same answers as `pixel_class`).
void pixel_classes(const Pixel& q, size_t begin, size_t end, uint8_t* out) {
  size_t p = begin;
#if defined(__SSE2__)
  const LightFrame& f = q.f;
  const ScenePixels& s = q.s;
  const __m128i low = _mm_set1_epi8(15);
  const bool layers = !f.ignore_pixel_layers && s.pixel_layers;
  const bool stand = f.warp && s.under && s.pixel_layers;
  for (; p + 16 <= end; p += 16) {
    const __m128i code = f.codes ? load16(f.codes, p) : _mm_set1_epi8(5);
    __m128i e = _mm_and_si128(code, low);
    // SSE2 has no byte shift. The 16-bit shift drags bits of the neighbouring byte into the upper
    // nibble, and the mask with 15 removes them again.
    e = pick(taken(e, f.takeover), _mm_and_si128(_mm_srli_epi16(code, 4), low), e);
    // Tests the layer chosen just before, not the original low nibble, so the pixel layer is used
    // only when both code layers are taken over.
    if (layers) e = pick(taken(e, f.takeover), _mm_and_si128(load16(s.pixel_layers, p), low), e);
    __m128i map = _mm_or_si128(_mm_cmpeq_epi8(e, _mm_setzero_si128()), _mm_cmpeq_epi8(e, _mm_set1_epi8(1)));
    if (f.scene_mask) map = _mm_or_si128(map, nonzero(load16(f.scene_mask, p)));
    const __m128i sprite = s.sprite ? nonzero(load16(s.sprite, p)) : _mm_setzero_si128();
    __m128i standing = _mm_setzero_si128();
    if (stand) {
      // Sprites of the second layer count for standing only; the sprite bit written below comes
      // from s.sprite alone.
      const __m128i over = s.under_sprites ? _mm_or_si128(sprite, nonzero(load16(s.under_sprites, p))) : sprite;
      const __m128i pl = load16(s.pixel_layers, p);
      standing = _mm_and_si128(over, _mm_or_si128(_mm_cmpeq_epi8(pl, _mm_set1_epi8(0x04)),
                                                  _mm_cmpeq_epi8(pl, _mm_set1_epi8(0x14))));
    }
    const __m128i lightable = _mm_or_si128(_mm_andnot_si128(sprite, map), standing);
    __m128i c = _mm_and_si128(map, _mm_set1_epi8(kMapPixel));
    c = _mm_or_si128(c, _mm_and_si128(standing, _mm_set1_epi8(kStanding)));
    c = _mm_or_si128(c, _mm_and_si128(sprite, _mm_set1_epi8(kSpritePixel)));
    c = _mm_or_si128(c, _mm_and_si128(lightable, _mm_set1_epi8(kLightable)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (p - begin)), c);
  }
#endif
  // Finishes the last 0 to 15 pixels, or the whole run in a build without SSE2.
  for (; p < end; ++p) out[p - begin] = pixel_class(q, p);
}

// Per thread: the classes of the run being lit.
thread_local std::vector<uint8_t> t_classes;
// The room every lane's list takes ahead (light_pixel_lanes).
size_t g_classes_room = 0;
// Has to run on the lane's own thread, because t_classes is a separate list on each. It only grows
// the list.
void classes_room() {
  if (t_classes.size() < g_classes_room) t_classes.resize(g_classes_room);
}

// Occlusion of one pixel (darkness step 7 and the occlusion-only pass).
// The occlusion of a lightable pixel whose occlusion byte is not 255.
[[gnu::always_inline]] inline void occlude_lit(const ScenePixels& s, uint8_t* rgb, size_t p) {
  // Range value 2 lifts the occlusion entirely, other non-zero values weaken it: with range_light
  // 0.4 a byte of 155 becomes 255 - 100 * 0.4 = 215. The 127 added below makes the division round
  // to nearest.
  int o = s.ao[p];
  const uint8_t r = at(s.range_mask, p);
  if (r == 2)
    o = 255;
  else if (r != 0)
    o = static_cast<int>(round_half_away(255.0f * (1.0f - (1.0f - o / 255.0f) * model_switches().range_light)));
  uint8_t* c = rgb + p * 3;
  // o and c[k] are 0..255: the unsigned division is the same, and cheaper.
  for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(static_cast<unsigned>(o * c[k] + 127) / 255u);
}

[[gnu::always_inline]] inline void occlude(const Pixel& q, size_t p) {
  if (q.s.ao[p] == 255 || !q.lightable(p)) return;
  occlude_lit(q.s, q.f.rgb, p);
}

#if defined(__SSE2__)
// The occlusion of eight pixels from p, o (16-bit lanes) each: each channel c
// becomes (o * c + 127) / 255 in 16-bit lanes, the division as
// (x * 0x8081) >> 23 (the same for every x up to 255 * 255 + 127); o = 255
// leaves every channel as it is.
inline void occlude_eight(uint8_t* c, __m128i o) {
  // The lanes' o for the 24 channels: o0 o0 o0 o1 o1 o1 o2 o2 | o2 o3 ...
  const __m128i o012 = _mm_unpacklo_epi64(_mm_shufflelo_epi16(o, 0x40), _mm_shufflelo_epi16(o, 0xA5));
  const __m128i o2345 = _mm_castpd_si128(
      _mm_move_sd(_mm_castsi128_pd(_mm_shufflehi_epi16(o, 0x40)), _mm_castsi128_pd(_mm_shufflelo_epi16(o, 0xFE))));
  const __m128i o567 = _mm_unpackhi_epi64(_mm_shufflehi_epi16(o, 0xA5), _mm_shufflehi_epi16(o, 0xFE));
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
  // Eight pixels are 24 bytes. Loading 16 and then 8 stays within them, and the 8-byte store at
  // the end likewise leaves the ninth pixel alone.
  const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 16));
  const __m128i ch[3] = {_mm_unpacklo_epi8(lo, zero), _mm_unpackhi_epi8(lo, zero), _mm_unpacklo_epi8(hi, zero)};
  const __m128i os[3] = {o012, o2345, o567};
  __m128i out[3];
  for (int k = 0; k < 3; ++k) {
    // The largest sum, 255 * 255 + 127 = 65152, still fits an unsigned 16-bit lane, so the low
    // half of the product is the whole product.
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(ch[k], os[k]), _mm_set1_epi16(127));
    // The high half of the product is already a shift by 16; 7 more make the 23. The constant is
    // negative as a short, but the unsigned multiply sees only its bits.
    out[k] = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm_packus_epi16(out[0], out[1]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(c + 16), _mm_packus_epi16(out[2], out[2]));
}
#endif

// The occlusion-only pass over a run whose classes are `cls` (from begin).
void occlude_run(const ScenePixels& s, uint8_t* rgb, size_t begin, size_t end, const uint8_t* cls) {
  const uint8_t* ao = s.ao;
  size_t p = begin;
#if defined(__SSE2__)
  for (; p + 16 <= end; p += 16) {
    const __m128i open = _mm_cmpeq_epi8(load16(ao, p), _mm_set1_epi8(-1));
    const __m128i lit = nonzero(_mm_and_si128(load16(cls, p - begin), _mm_set1_epi8(kLightable)));
    const __m128i take = _mm_andnot_si128(open, lit);
    // One bit per pixel that takes occlusion. Blocks without any are passed over, and the low and
    // high eight bits decide separately whether a half is computed.
    const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(take));
    if (bits == 0) continue;
    if (s.range_mask && _mm_movemask_epi8(_mm_cmpeq_epi8(load16(s.range_mask, p), _mm_setzero_si128())) != 0xFFFF) {
      // Range cells change their occlusion: those blocks pixel by pixel.
      for (uint32_t b = bits; b != 0; b &= b - 1) occlude_lit(s, rgb, p + static_cast<size_t>(std::countr_zero(b)));
      continue;
    }
    // o where the pixel takes occlusion, 255 (no change) elsewhere.
    const __m128i o = pick(take, load16(ao, p), _mm_set1_epi8(-1));
    const __m128i zero = _mm_setzero_si128();
    if (bits & 0xFF) occlude_eight(rgb + p * 3, _mm_unpacklo_epi8(o, zero));
    if (bits >> 8) occlude_eight(rgb + (p + 8) * 3, _mm_unpackhi_epi8(o, zero));
  }
#endif
  for (; p < end; ++p)
    if (ao[p] != 255 && (cls[p - begin] & kLightable)) occlude_lit(s, rgb, p);
}

// Reduces the light on a pixel to one level of 0..256 and multiplies the colour by it at the end.
// The palette and the occlusion come before that multiplication, so the palette lookup sees the
// colour not yet darkened. light_pixel calls it for pixels without a sprite and for standing
// sprites.
void darkness(const Pixel& q, size_t p) {
  const LightFrame& f = q.f;
  const ScenePixels& s = q.s;
  const ModelSwitches& sw = model_switches();
  // 1. The pixel's glow, fire and spell light.
  int g = f.leaned_glow ? f.leaned_glow[p] : 0;
  // The strongest of glow, fire and spell counts, not their sum, so overlapping lights do not add
  // up. A weight of 0.5 competes as 127.
  if (f.fire_weights && f.fire_weights[p] > 0.0f)
    g = std::max(g, static_cast<int>(std::min(255.0f * f.fire_weights[p], 255.0f)));
  if (f.spell_weights && f.spell_weights[p] > 0.0f)
    g = std::max(g, static_cast<int>(std::min(255.0f * f.spell_weights[p], 255.0f)));
  // 2. Window light reaching the pixel.
  int wl = 0;
  const bool ground = q.map_pixel(p) || q.standing_sprite(p);
  // Pixels of layer 5 get no light from window_light3 unless the switch asks for it; the other two
  // window layers reach ground and standing sprites only.
  if (s.window_light3 && (sw.glow_on_backdrop || q.effective_layer(p) != 5)) {
    wl = s.window_light3[p];
    if (s.window_light && s.window_light[p] > wl && ground) wl = s.window_light[p];
  }
  if (s.unit_window_shadow && s.unit_window_shadow[p] != 0 && ground)
    wl = std::max(wl, static_cast<int>(round_half_away(std::min(s.godray_units, 1.0f) * s.unit_window_shadow[p])));
  // 3-5. The light level.
  float a = ambient_level_at(s, p);
  const uint8_t range = at(s.range_mask, p);
  int level;
  if (g == 0 && wl == 0 && range == 0) {
    level = static_cast<int>(round_half_away(256.0f * a));
  } else {
    int G = g;
    if (g != 0 && s.lamp_id && s.lamp_gain) {
      const unsigned i = s.lamp_id[p];
      const float gain = i < 32 ? s.lamp_gain[i] : 1.0f;
      // The gain is applied with rounding and capped: glow 100 at gain 1.5 gives 150. Lamp ids
      // from 32 up have no gain entry and use 1.
      G = static_cast<int>(std::min(g * gain + 0.5f, 255.0f));
    }
    const float shadow = s.lamp_shadow ? 1.0f - s.lamp_shadow[p] / 255.0f : 1.0f;
    if (a < 0.0f) a = s.indoor_dark;
    const float v = std::min(G * s.indoor_lamp / 255.0f, 1.0f) * shadow;
    // Combines window and lamp light by multiplying what each leaves dark, so two halves give 0.75
    // and the sum cannot pass 1.
    const float lit = wl > 0 ? 1.0f - (1.0f - wl / 255.0f) * (1.0f - v) : v;
    // Light fills only the gap between the ambient level and full: ambient 0.2 with light 0.5
    // gives 0.8 * 0.5 + 0.2 = 0.6, level 154.
    float L = (1.0f - a) * lit + a;
    if (range == 2)
      L = 1.0f;
    else if (range != 0)
      L = 1.0f - (1.0f - L) * sw.range_light;
    level = static_cast<int>(round_half_away(256.0f * L));
  }
  uint8_t* c = f.rgb + p * 3;
  // 6. The lamp palette where the lamps light the ground.
  if ((f.passes & kLightPalette) && q.map_pixel(p) && level > f.ambient256) {
    // The share of the way from ambient to full light: ambient 56 and level 156 give 100 / 200 =
    // 0.5. From ambient 255 up the divisor would be tiny, zero or negative, so the plain
    // difference is used.
    const float t = f.ambient256 > 254 ? static_cast<float>(level - f.ambient256)
                                       : static_cast<float>(level - f.ambient256) / (256 - f.ambient256);
    lamp_palette_recolour(s.lamp_palette, s.lamp_palette_from, c, t);
  }
  // 7. Occlusion.
  if ((f.passes & kLightAo) && s.ao) occlude(q, p);
  // 8. The backdrop toward the game's white.
  if (f.backdrop256 != 0 && q.effective_layer(p) == 5)
    level = level + (((256 - std::min(level, 256)) * f.backdrop256) >> 8);
  // 9. Levels above full light are outside the model: they light no more.
  level = std::clamp(level, 0, 256);
  // Level 256 returns the byte unchanged, because the added 128 disappears in the shift; level 154
  // turns 200 into 120.
  for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((c[k] * level + 128) >> 8);
}

inline void bump_multiply(uint8_t* c, float m) {
  // Eight-bit fixed point: m = 1 becomes 256 and leaves the channel as it is, m = 1.4 becomes 358
  // and takes 200 to 280, which is cut to 255.
  const int f = static_cast<int>(256.0f * m);
  for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(std::min(255, (f * c[k] + 128) >> 8));
}

#if defined(__SSE2__)
// Floats of whole values: clamp_trunc of each lane (NaN and <= 0 to 0: max
// takes its second operand for NaN), kept as floats for the next step.
inline __m128 trunc_lanes(__m128 v) {
  return _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f))));
}

// window_light_tint for ground pixels whose colour is not the moon's (blue not
// above red), the three channels in the lanes of one float vector: each lane
// takes the scalar steps in the same order, so the same bytes.
inline void window_tint_ground(uint8_t* px, int pool, int rays, float strength, float ray_gain, __m128 q4) {
  __m128 c = rgb_lanes(px);
  if (pool != 0) {
    const float v = std::min(pool * strength / 255.0f, 1.0f);
    const float w = 0.75f * v;
    // Truncating here, before the rays are added, repeats what the scalar version does when it
    // stores bytes between its two steps. Leaving it out would change some results.
    c = trunc_lanes(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(q4, _mm_set1_ps(w)), _mm_set1_ps(1.0f)), c));
  }
  if (rays != 0) {
    const float k = ray_gain * std::min(rays * strength / 255.0f, 1.0f) * 150.0f;
    c = trunc_lanes(_mm_add_ps(c, _mm_mul_ps(q4, _mm_set1_ps(k))));
  }
  put_rgb_lanes(px, _mm_cvttps_epi32(c));
}
#endif

void window_pass(const Pixel& q, size_t begin, size_t end, const uint8_t* cls, const uint8_t* pool, const uint8_t* rays,
                 float strength, const float* colour) {
  const ScenePixels& s = q.s;
#if defined(__SSE2__)
  const ModelSwitches& sw = model_switches();
  const float* tint = sw.godrays_tint[0] >= 0.0f ? sw.godrays_tint : colour;
  // The same comparison as in window_light_tint, negated. Colours with more blue than red need the
  // pixel's brightness and go through the scalar call.
  const bool ground = !(tint[2] > tint[0]);
  const __m128 q4 = _mm_setr_ps(tint[0], tint[1], tint[2], 0.0f);
#endif
  for (size_t p = begin; p < end; ++p) {
    // Eight pixels with neither light pass at once.
    if (p + 8 <= end) {
      uint64_t a, b;
      std::memcpy(&a, pool + p, 8);
      std::memcpy(&b, rays + p, 8);
      if ((a | b) == 0) {
        // Moves 7 ahead, and the loop's own increment makes it 8.
        p += 7;
        continue;
      }
    }
    int wp = pool[p];
    const int wr = rays[p];
    if (wp == 0 && wr == 0) continue;
    const uint8_t c = cls[p - begin];
    // Standing sprites take both lights and other sprites neither. A pixel off the map without a
    // sprite keeps the rays but loses the pool.
    if (!(c & kStanding)) {
      if (c & kSpritePixel) continue;
      if (!(c & kMapPixel)) wp = 0;
    }
#if defined(__SSE2__)
    if (ground) {
      window_tint_ground(q.f.rgb + p * 3, wp, wr, strength, s.palette_dim, q4);
      continue;
    }
#endif
    window_light_tint(q.f.rgb + p * 3, wp, wr, strength, s.palette_dim, colour, false, false);
  }
}

}  // namespace

namespace lighting_detail {
float glow_blue() { return g_glow_blue.load(std::memory_order_relaxed); }
void set_glow_blue(float value) { g_glow_blue.store(value, std::memory_order_relaxed); }
}  // namespace lighting_detail

void evening_tint(uint8_t* c, float level) {
  // Only the pull toward the graded brightness is capped at 1; the channel factors below follow
  // the full level. At level 1 a grey of 100 becomes roughly (116, 95, 67).
  const float f = std::min(level, 1.0f);
  const float y = luma(c);
  const float r1 = (1.0f + 0.1f * level) * c[0];
  const float g1 = (1.0f - 0.04f * level) * c[1];
  const float b1 = (1.0f - 0.28f * level) * c[2];
  c[0] = clamp_trunc((1.3f * y - r1) * 0.3f * f + r1);
  c[1] = clamp_trunc((0.94f * y - g1) * 0.3f * f + g1);
  c[2] = clamp_trunc((0.55f * y - b1) * 0.3f * f + b1);
}

void light_colour_mix(uint8_t* c, float amount, const float colour[3]) {
  const float x = std::min(amount, 1.0f);
  // Zero, negative and NaN amounts leave the pixel untouched.
  if (!(x > 0.0f)) return;
  // Derives the grade from the colour itself: a white light of (1, 1, 1) gets 1.3 in each channel.
  const float grade[3] = {0.7f * colour[0] + 0.6f, 0.7f * colour[1] + 0.6f, 0.7f * colour[2] + 0.6f};
  tint_and_grade(c, x, colour, grade);
}

// The cover lowers the level inside its box, the pool raises it inside an ellipse, and the cover's
// factor d is applied to either outcome. Outside both, the result is the plain indoor darkness.
float ambient_level_at(const ScenePixels& s, size_t p) {
  const float* cover = s.dark_cover;  // level, x0, x1, z0, z1, top, soft
  const float* pool = s.dark_pool;    // level, x, z, rx, rz, edge, rise
  float d = 1.0f;
  const int w = s.w;
  if (cover[0] < 1.0f && s.xz && s.y) {
    if (w < 1) return s.indoor_dark;
    if (!(s.surface && s.surface[p] == 0)) {
      const float c = static_cast<float>(static_cast<int>(p % static_cast<size_t>(w)) - s.kx - s.ox);
      const float x = (s.xz[p] + 2.0f * c) / 2.0f, z = (s.xz[p] - 2.0f * c) / 2.0f;
      if (cover[1] < x && x < cover[2] && cover[3] < z && z < cover[4] && s.y[p] < cover[5]) {
        // Softens the edge at z1: with z1 = 100 and a soft width of 10, z = 95 gives 0.5, and a
        // cover level of 0.4 then yields 1 - 0.6 * 0.5 = 0.7. The lower limit of 1 prevents a
        // division by zero.
        const float e = std::clamp((cover[4] - z) / std::max(cover[6], 1.0f), 0.0f, 1.0f);
        d = 1.0f - (1.0f - cover[0]) * smooth(e);
      }
    }
  }
  if (pool[0] <= 0.0f || w < 1) return d * s.indoor_dark;
  const float c = static_cast<float>(static_cast<int>(p % static_cast<size_t>(w)) - s.kx - s.ox);
  const float r = static_cast<float>(static_cast<int>(p / static_cast<size_t>(w)) - s.ky - s.oy);
  const float h = 4.0f * (r + 0.5f * pool[6]);
  const float u = (2.0f * c + h) / 2.0f - pool[1];
  const float v = (h - 2.0f * c) / 2.0f - pool[2];
  // Distance from the pool's centre, scaled so that the rim is 1. A zero radius makes this
  // infinite or NaN, and the negated test below returns the unlit level for both.
  const float q = std::sqrt(u * u / (pool[3] * pool[3]) + v * v / (pool[4] * pool[4]));
  if (!(q < 1.0f)) return d * s.indoor_dark;
  // Full strength up to the edge fraction, then falling: with edge 0.6, q = 0.8 gives 0.2 / 0.4 =
  // 0.5.
  const float t = std::min((1.0f - q) / std::max(1.0f - pool[5], 0.001f), 1.0f);
  // The larger value wins, so the pool's weak rim cannot be darker than its surroundings.
  return std::max(pool[0] * smooth(t), s.indoor_dark) * d;
}

void lamp_palette_recolour(const int32_t* palette, float from, uint8_t* c, float t) {
  // A start of 1 or more, or NaN, switches the recolouring off and keeps the divisor below
  // positive.
  if (!palette || !(from < 1.0f)) return;
  const float b = (t - from) / (1.0f - from);
  if (!(b > 0.0f)) return;
  // Five bits per channel, so the table needs 32 * 32 * 32 = 32768 entries. The pixel (255, 128,
  // 0) reads entry 16 * 32 + 31 = 543. Negative entries mean that the colour is kept.
  const size_t index = static_cast<size_t>(c[2] >> 3) * 1024 + static_cast<size_t>(c[1] >> 3) * 32 + (c[0] >> 3);
  const int32_t v = palette[index];
  if (v < 0) return;
  // Needed because darkness can pass a t well above 1 when the ambient level is already near full.
  const float share = std::min(b, 1.0f);
  for (int k = 0; k < 3; ++k) {
    const float target = static_cast<float>(v >> (8 * k) & 0xFF);
    c[k] = clamp_round((target - c[k]) * share + c[k]);
  }
}

namespace {

// The leaned glow of a pixel with glow whose lamp leans (lx, ly); the one
// sequence of float steps for `leaned_glow_at` and the per-run loop.
[[gnu::always_inline]] inline uint8_t leaned_sample(const ScenePixels& s, float shift_scale, size_t w, size_t col,
                                                    size_t row_index, unsigned i, float lx, float ly) {
  const float column = static_cast<float>(col), row = static_cast<float>(row_index);
  const float dx = column - s.lamp_x[i], dy = row - s.lamp_y[i];
  // The shift grows with the square of the distance and is complete at 48 pixels, whose square is
  // 2304; at 24 pixels it is a quarter, about 4.2 pixels per unit of lean with the defaults.
  const float shift = shift_scale * std::min((dx * dx + dy * dy) / 2304.0f, 1.0f);
  const float sx = std::clamp(column - lx * shift, 0.0f, static_cast<float>(s.w - 1));
  const float sy = std::clamp(row - ly * shift, 0.0f, static_cast<float>(s.h - 1));
  // Position and second neighbour are both held inside the picture, so at the last column or row
  // the sample blends a pixel with itself.
  const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
  const int x1 = std::min(x0 + 1, s.w - 1), y1 = std::min(y0 + 1, s.h - 1);
  const float fx = sx - x0, fy = sy - y0;
  // Samples the source glow, which this code does not write, so pixels outside the run can be read
  // while other threads work on them.
  const uint8_t* g = s.glow;
  const float top = g[y0 * w + x0] * (1.0f - fx) + g[y0 * w + x1] * fx;
  const float bottom = g[y1 * w + x0] * (1.0f - fx) + g[y1 * w + x1] * fx;
  const float sample = top * (1.0f - fy) + bottom * fy;
  // Brightens the side the lamp leans toward and darkens the other: a product sum of 16 gives
  // 1.25, and the factor stays within 0.6 to 1.4.
  const float lean = std::clamp((lx * dx + ly * dy) / 64.0f + 1.0f, 0.6f, 1.4f);
  return static_cast<uint8_t>(std::min(lean * sample + 0.5f, 255.0f));
}

// With any of these tables missing, the glow is copied without a lean.
inline bool leans(const ScenePixels& s) {
  return s.lamp_id && s.lamp_x && s.lamp_y && s.lamp_span && s.lamp_mid && s.w > 0 && s.h > 0;
}

// `leaned_glow_at` for every pixel of [begin, end) into `leaned`, passing
// over stretches without glow eight bytes at a time.
void leaned_glow_run(const ScenePixels& s, size_t begin, size_t end, uint8_t* leaned) {
  const uint8_t* glow = s.glow;
  const bool lean = leans(s);
  const ModelSwitches& sw = model_switches();
  const float shift_scale = sw.pot_shift / sw.pot_lean;
  const size_t w = lean ? static_cast<size_t>(s.w) : 1;
  const uint8_t* id = s.lamp_id;
  const float *span = s.lamp_span, *mid = s.lamp_mid;
  for (size_t p = begin; p < end;) {
    const size_t q = skip_bytes(glow, p, end, 0);
    std::memset(leaned + p, 0, q - p);
    p = q;
    if (p == end) break;
    if (!lean) {
      leaned[p] = glow[p];
      ++p;
      continue;
    }
    // Divides once per stretch of glow and then counts along; a stretch may run past the end of a
    // row, where the column returns to 0.
    size_t row = p / w, col = p - row * w;
    for (; p < end && glow[p] != 0; ++p) {
      const unsigned i = id[p];
      uint8_t v = glow[p];
      // Ids from 32 up lie outside the lamp tables, so those pixels keep their plain glow.
      if (i < 32) {
        const float lx = span[i], ly = mid[i];
        if (!(lx == 0.0f && ly == 0.0f)) v = leaned_sample(s, shift_scale, w, col, row, i, lx, ly);
      }
      leaned[p] = v;
      if (++col == w) {
        col = 0;
        ++row;
      }
    }
  }
}

}  // namespace

// Has to agree with leaned_glow_run for the same pixel. A pixel without glow of its own stays 0,
// even where the shifted sample would find some.
uint8_t leaned_glow_at(const ScenePixels& s, size_t p) {
  if (!s.glow || s.glow[p] == 0) return 0;
  if (!leans(s)) return s.glow[p];
  const unsigned i = s.lamp_id[p];
  if (i >= 32) return s.glow[p];
  const float lx = s.lamp_span[i], ly = s.lamp_mid[i];
  if (lx == 0.0f && ly == 0.0f) return s.glow[p];
  const ModelSwitches& sw = model_switches();
  const size_t w = static_cast<size_t>(s.w);
  return leaned_sample(s, sw.pot_shift / sw.pot_lean, w, p % w, p / w, i, lx, ly);
}

void glow_colour_mix(uint8_t* c, const ScenePixels& s, int amount, int source, float fire_true, int64_t p) {
  const int i = std::clamp(source, 0, 31);
  const int kind = s.lamp_flag ? std::min<int>(s.lamp_flag[i], 6) : 0;
  float base = s.glow_strength;
  if (kind == 1) base *= lighting_detail::glow_blue();
  const float gain = s.lamp_gain ? s.lamp_gain[i] : 1.0f;
  // The mix strength: amount 255 at base 0.5 and gain 1 gives 0.5. The product is capped before
  // the fire share is taken off, so a fire_true of 1 removes the glow completely.
  const float h = (1.0f - std::clamp(fire_true, 0.0f, 1.0f)) * std::min(amount * base / 255.0f * gain, 1.0f);
  const float *tint0, *grade0;
  kind_pair(kind, &tint0, &grade0);
  float tint[3] = {tint0[0], tint0[1], tint0[2]};
  float grade[3] = {grade0[0], grade0[1], grade0[2]};
  if (p >= 0 && s.lamp_share && s.lamp_share[p] != 0) {
    const int kind2 = s.lamp_pair ? std::min<int>(s.lamp_pair[p], 6) : 0;
    const float *tint2, *grade2;
    kind_pair(kind2, &tint2, &grade2);
    const float b = s.lamp_share[p] / 255.0f;
    const float e = model_switches().lamp_mix_sharp;
    const float be = std::pow(b, e);
    // Sharpens the share between two glows: with exponent 2 a share of 0.75 becomes 0.5625 / 0.625
    // = 0.9, while 0.5 stays 0.5. The small minimum guards the division if both powers vanish.
    const float o = be / std::max(be + std::pow(1.0f - b, e), 1e-6f);
    for (int k = 0; k < 3; ++k) {
      tint[k] += (tint2[k] - tint[k]) * o;
      grade[k] += (grade2[k] - grade[k]) * o;
    }
  }
  tint_and_grade(c, h, tint, grade);
}

// The pool multiplies the pixel's colour, then the rays add light to the result. The pool has
// three forms: a mostly neutral brightening for units, a pull toward graded brightness for colours
// bluer than red, and a plain multiplication for the others.
void window_light_tint(uint8_t* c, int pool, int rays, float strength, float ray_gain, const float colour[3],
                       bool unit, bool unit_cool) {
  const ModelSwitches& sw = model_switches();
  const float* q = sw.godrays_tint[0] >= 0.0f ? sw.godrays_tint : colour;
  if (pool != 0) {
    const float v = std::min(pool * strength / 255.0f, 1.0f);
    const float w = 0.75f * v;
    const float y = luma(c);
    if (unit && !sw.unit_warm_tint && (q[2] <= q[0] || unit_cool)) {
      const float m = (q[0] + q[1] + q[2]) / 3.0f;
      const float a = 0.75f * y * v;
      const float n = w * m + 1.0f;
      float out[3];
      float largest = 0.0f;
      for (int k = 0; k < 3; ++k) {
        // The mean of the light colour brightens the channels equally, and only half of its
        // deviation from that mean is added as colour, weighted by the pixel's brightness.
        out[k] = std::max(0.0f, (q[k] - m) * a * 0.5f + c[k] * n);
        largest = std::max(largest, out[k]);
      }
      // Shrinks the three channels together when one passes 255, so that the hue survives: a
      // largest value of 300 scales them by 0.85.
      const float scale = largest > 255.0f ? 255.0f / largest : 1.0f;
      for (int k = 0; k < 3; ++k) c[k] = clamp_round(std::min(out[k] * scale, 255.0f));
    } else if (q[2] > q[0]) {
      const float y2 = (w + 1.0f) * y;
      for (int k = 0; k < 3; ++k) {
        const float c1 = (q[k] * w + 1.0f) * c[k];
        // Moves at most moon_patch of the way, 0.7 by default, toward a colour made from
        // brightness alone; a weak pool with small v hardly changes the pixel.
        c[k] = clamp_trunc((1.25f * y2 * q[k] - c1) * sw.moon_patch * v + c1);
      }
    } else {
      for (int k = 0; k < 3; ++k) c[k] = clamp_trunc((q[k] * w + 1.0f) * c[k]);
    }
  }
  if (rays != 0) {
    // Rays add the same amount whatever the pixel's colour, so they show on black ground too: full
    // rays at strength 1 and gain 1 add 150 times the light colour.
    const float k = ray_gain * std::min(rays * strength / 255.0f, 1.0f) * 150.0f;
    for (int j = 0; j < 3; ++j) c[j] = clamp_trunc(std::min(c[j] + q[j] * k, 255.0f));
  }
}

void light_pixel_lanes(size_t pixels) {
  // Must be stored before the lanes are visited, because classes_room reads it there.
  g_classes_room = pixels;
  row_pool_each_lane(classes_room);
}

// Classes come from the layers and not from colours, so one computation stays valid through the
// passes below. A missing scene or picture, or an empty range, changes nothing.
void light_pixel(const LightFrame& f, size_t begin, size_t end) {
  if (!f.scene || !f.rgb || begin >= end) return;
  const ScenePixels& s = *f.scene;
  const Pixel q{f, s, static_cast<size_t>(s.w > 0 ? s.w : 1)};
  const LightPasses on = f.passes;
  uint8_t* rgb = f.rgb;
  std::vector<uint8_t>& classes = t_classes;
  // The list may be longer than the run, with old bytes behind it; only the first end - begin
  // entries belong to this call.
  if (classes.size() < end - begin) classes.resize(end - begin);
  pixel_classes(q, begin, end, classes.data());
  const uint8_t* cls = classes.data();

  // 1. Leaned glow.
  // Most pixels have no glow: their zero is written without the call.
  if ((on & kLightGlow) && f.leaned_glow) {
    // Without a glow layer the run is zeroed, since the later passes would otherwise read the glow
    // left from an earlier call.
    if (s.glow)
      leaned_glow_run(s, begin, end, f.leaned_glow);
    else
      std::memset(f.leaned_glow + begin, 0, end - begin);
  }
  // 2. Darkness, 3. occlusion alone.
  if (on & kLightDark) {
    // darkness applies the occlusion itself, which is why the occlusion-only pass is the
    // alternative and not an extra step.
    for (size_t p = begin; p < end; ++p)
      if (!at(s.sprite, p) || q.standing_sprite(p)) darkness(q, p);
  } else if ((on & kLightAo) && s.ao) {
    occlude_run(s, rgb, begin, end, cls);
  }
  // 4. Fire logs.
  if ((on & kLightFireLogs) && s.fire_logs)
    for (size_t p = begin; p < end; ++p)
      if (s.fire_logs[p])
        for (int k = 0; k < 3; ++k) rgb[p * 3 + k] = clamp_round(rgb[p * 3 + k] * s.fire_logs_shade);
  // 5. Glow colour.
  if ((on & kLightGlow) && f.leaned_glow) {
    const ModelSwitches& sw = model_switches();
    const float rho = sw.fire_true_radius;
    const bool fire_true = rho > 0.0f && s.fire_ground_on && s.w > 0;
    GlowLamps lamps;
    glow_lamps(s, lamps);
    for (size_t p = begin; p < end; ++p) {
      p = skip_bytes(f.leaned_glow, p, end, 0);
      if (p == end) break;
      const int g = f.leaned_glow[p];
      if (!(cls[p - begin] & kLightable)) continue;
      int amount = g;
      if (s.lamp_shadow) {
        const int k = (255 - s.lamp_shadow[p]) * g;
        // Products up to 254 would divide to 0, so the pixel is skipped. Shadow 155 with glow 102
        // leaves 100 * 102 / 255 = 40.
        if (k <= 254) continue;
        amount = k / 255;
      }
      float ft = 0.0f;
      if (fire_true) {
        // Doubling the row distance makes the area half as tall as it is wide. Within 0.35 of the
        // radius the fire share is full, and it fades to 0 at the rim.
        const float dx = (q.column(p) - s.fire_x) / rho, dy = 2.0f * (q.row(p) - s.fire_y) / rho;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < 1.0f) {
          const float t = std::max(0.0f, (d - 0.35f) / 0.65f);
          ft = (1.0f - smooth(t)) * sw.fire_true_amount;
        }
      }
      if (s.lamp_share && s.lamp_share[p] != 0) {
        glow_colour_mix(rgb + p * 3, s, amount, s.lamp_id ? s.lamp_id[p] : 0, ft, static_cast<int64_t>(p));
        continue;
      }
      // glow_colour_mix without a second glow, from the run's lamp values.
      const int i = s.lamp_id ? std::min<int>(s.lamp_id[p], 31) : 0;
      const float h =
          (1.0f - std::clamp(ft, 0.0f, 1.0f)) * std::min(amount * lamps.base[i] / 255.0f * lamps.gain[i], 1.0f);
      tint_and_grade4(rgb + p * 3, h, lamps.tint[i], lamps.grade[i]);
    }
  }
  // 6. Fire ground.
  if (on & kLightFireGround) {
    const float rho = s.fire_ground[0];
    for (size_t p = begin; p < end; ++p) {
      const int r = q.row(p), c = q.column(p);
      // The box rejects most distant pixels before the square root; the circle test below still
      // decides inside it.
      if (r < f.ground_rows[0] || r > f.ground_rows[1] || c < f.ground_cols[0] || c > f.ground_cols[1]) continue;
      if (at(s.sprite, p)) continue;
      const float dx = (c - s.fire_x) / rho, dy = 2.0f * (r - s.fire_y) / rho;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (!(d < 1.0f)) continue;
      // Falls smoothly from 1 at the fire to 0 at the rim and is 0.5 halfway. The scorch darkens
      // red, green and blue by k and takes extra green and still more blue, which leaves a warmer
      // tone.
      const float sm = 1.0f - d * d * (3.0f - 2.0f * d);
      const float k = 1.0f - s.fire_ground[1] * sm;
      const float t = sm * s.fire_ground[2];
      uint8_t* px = rgb + p * 3;
      px[0] = clamp_round(px[0] * k);
      px[1] = clamp_round(px[1] * (1.0f - 0.45f * t) * k);
      px[2] = clamp_round(px[2] * (1.0f - 0.8f * t) * k);
    }
  }
  // 7. Lamp bump with the slime glint.
  if ((on & kLightLampBump) && f.leaned_glow && f.bump_shade && f.bump_glint) {
    const ModelSwitches& sw = model_switches();
    const float lo = s.wet_floor_own ? sw.panel_lo : 0.6f, hi = s.wet_floor_own ? sw.panel_hi : 1.4f;
    for (size_t p = begin; p < end; ++p) {
      const int g = f.leaned_glow[p];
      const float shade = f.bump_shade[p], glint = f.bump_glint[p];
      // Needs glow of its own, so the relief shows only where lamp light falls.
      if (g == 0 || (shade == 0.0f && glint == 0.0f) || at(f.bump_range, p) || !(cls[p - begin] & kLightable)) continue;
      float j = std::min(g * f.lamp255, 1.0f);
      if (s.lamp_id && s.lamp_gain && s.lamp_id[p] < 32) j *= s.lamp_gain[s.lamp_id[p]];
      uint8_t* px = rgb + p * 3;
      if (f.bump_strength > 0.0f && shade != 0.0f)
        bump_multiply(px, std::clamp(shade * f.bump_strength * j + 1.0f, lo, hi));
      if (f.slime > 0.0f && glint > 0.002f) {
        // Scrambles the pixel index so that neighbours start at different places in the wave
        // table. The phase moves them through it together, and the mask with 255 wraps the index.
        const uint32_t h = static_cast<uint32_t>(p) * 2654435761u;
        const float wave = g_glint_wave[static_cast<uint32_t>((h >> 24) + static_cast<uint32_t>(f.glint_phase)) & 255];
        const float u = glint * j * wave * f.slime;
        if (u > 0.004f) {
          px[0] = clamp_trunc(std::min(px[0] + 170.0f * u, 255.0f));
          px[1] = clamp_trunc(std::min(px[1] + 225.0f * u, 255.0f));
          px[2] = clamp_trunc(std::min(px[2] + 255.0f * u, 255.0f));
        }
      }
    }
  }
  // 8. Sun bump.
  if ((on & kLightSunBump) && f.bump_shade) {
    for (size_t p = begin; p < end; ++p) {
      const float shade = f.bump_shade[p];
      if (shade == 0.0f || at(f.bump_range, p) || !(cls[p - begin] & kLightable)) continue;
      // Squared, so that occluded ground loses its relief quickly: half occlusion leaves a quarter
      // of it.
      const float o = s.ao ? s.ao[p] / 255.0f : 1.0f;
      bump_multiply(rgb + p * 3, std::clamp(shade * f.sun_bump * o * o + 1.0f, 0.6f, 1.4f));
    }
  }
  // 9-10. The two window lights.
  const uint8_t* rays1 = static_cast<const uint8_t*>(s.window_light2);
  const uint8_t* rays2 = static_cast<const uint8_t*>(s.unit_window_shadow2);
  const bool window1 = (on & kLightWindow) && s.window_light && rays1;
  const bool window2 = (on & kLightWindow2) && s.unit_window_shadow && rays2;
  if (window1) window_pass(q, begin, end, cls, s.window_light, rays1, s.godray_level, s.godray_colour);
  if (window2) window_pass(q, begin, end, cls, s.unit_window_shadow, rays2, s.godray_units, s.window_colour);
  // 11. The white cap over near-white ground.
  if (s.window_white_cap > 0.0f && (window1 || window2) && f.prelight) {
    const float cap = s.window_white_cap;
    for (size_t p = begin; p < end; ++p) {
      const bool touched = (window1 && (s.window_light[p] || rays1[p])) ||
                           (window2 && (s.unit_window_shadow[p] || rays2[p]));
      if (!touched) continue;
      const uint8_t* c0 = f.prelight + p * 3;
      const int darkest = std::min({c0[0], c0[1], c0[2]});
      if (darkest <= 110) continue;
      // Ground whose darkest channel was 110 or less keeps the full window light, and from 170 the
      // cap holds completely. Example: darkest 140 gives w = 0.5, and a channel of 250 with limit
      // 220 ends at 235.
      const float w = std::min((darkest - 110) / 60.0f, 1.0f);
      uint8_t* px = rgb + p * 3;
      for (int k = 0; k < 3; ++k) {
        const float limit = c0[k] * cap;
        if (px[k] > limit) px[k] = clamp_round((limit - px[k]) * w + px[k]);
      }
    }
  }
  // 12. Evening, 13. sunset grade.
  if (on & kLightEvening)
    for (size_t p = begin; p < end; ++p)
      if (!at(s.sprite, p) || q.standing_sprite(p)) evening_tint(rgb + p * 3, s.evening);
  if (on & kLightSunsetGrade) {
    for (size_t p = begin; p < end; ++p) {
      if (at(s.sprite, p) && !q.standing_sprite(p)) continue;
      // These equal the values for unoccluded ground in the branch below. At full occlusion red
      // and green change to -0.2 and blue to 0.02, so recesses turn cooler while open ground turns
      // warmer.
      float fr = 0.12f, fg = -0.05f, fb = -0.26f;
      if (s.ao) {
        const float a = s.ao[p] / 255.0f;
        fr = 0.32f * a - 0.2f;
        fg = 0.15f * a - 0.2f;
        fb = 0.02f - 0.28f * a;
      }
      uint8_t* px = rgb + p * 3;
      px[0] = clamp_trunc(px[0] * (fr * s.sunset_grade + 1.0f));
      px[1] = clamp_trunc(px[1] * (fg * s.sunset_grade + 1.0f));
      px[2] = clamp_trunc(px[2] * (fb * s.sunset_grade + 1.0f));
    }
  }
}

}  // namespace zan
