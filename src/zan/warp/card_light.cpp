// Lighting of one lifted card in its atlas cell. The steps run in a fixed
// order per pixel because each one works on the colour the one before left:
// source, darkness level, wet look, ground occlusion, card shade, foot
// shade, kind overlay, evening, fire, spell, sunset grade, darkness with
// glow, lifted glow, window light, edge fade, white-out, field layer,
// crystal glass, flame glow. Sparkles, the hand-row fill and the edge bleed
// follow once the cell is lit.
#include "zan/warp/card_light.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/rgb_lanes.h"
#include "zan/warp/light.h"
#include "zan/warp/round_half.h"
#include "zan/warp/vapour_cards.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"

namespace zan {

namespace {

// Read on whichever thread lights a card and changeable through set_unit_cool_pull. It stands
// alone and publishes no other data, so relaxed access is enough. While it is on, the sun light on
// units is tinted with window_light_tint's last argument false.
std::atomic<bool> g_unit_cool_pull{env_text("ZAN_UNIT_COOL_PULL") != nullptr};

struct CardSwitches {
  bool foot_square = false;
  float statue_fade = 0.35f;
  bool range_lift_shaded = false;
  float flame_glow = 1.12f;
  bool hand_row_fill = false;
  float range_light = 0.4f;
};

const CardSwitches& card_switches() {
  static EnvOnce<CardSwitches> once;
  return once.get([] {
    CardSwitches s;
    s.foot_square = env_switch("ZAN_PROP_FOOT_SQUARE", EnvSwitch::OnWhenSet);
    // The lower bound of 0.05 matters: light_card multiplies this value into a divisor, which must
    // not become zero.
    s.statue_fade = std::clamp(static_cast<float>(env_double("ZAN_STATUE_FADE", 0.35)), 0.05f, 1.0f);
    s.range_lift_shaded = env_switch("ZAN_RANGE_LIFT_SHADED", EnvSwitch::OnWhenSet);
    s.flame_glow = std::max(0.0f, static_cast<float>(env_double("ZAN_FLAME_GLOW", 1.12)));
    s.hand_row_fill = env_switch("ZAN_HAND_ROW_FILL", EnvSwitch::OnWhenSet);
    s.range_light = std::clamp(static_cast<float>(env_double("ZAN_RANGE_LIGHT", 0.4)), 0.0f, 1.0f);
    return s;
  });
}

// Eases from 0 to 1 with a flat start and end: 0.25 gives 0.15625 and 0.5 gives 0.5. Callers keep
// t within 0 and 1, outside of which the curve turns back.
inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
inline uint8_t clamp_round(float v) {
  const float r = round_half_away(v);
  // Written as a negated comparison so that NaN also ends as 0; converting NaN to an integer would
  // be undefined.
  if (!(r > 0.0f)) return 0;
  return r >= 255.0f ? 255 : static_cast<uint8_t>(r);
}
#if defined(__SSE2__)
// clamp_round of each lane: round_half_away (whole floats from 2^23 up and
// NaN kept), then NaN and <= 0 to 0 (max takes its second operand for NaN),
// 255 and up to 255; the lanes as whole numbers.
inline __m128i round_clamp_lanes(__m128 v) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 a = _mm_andnot_ps(sign, v);
  // From 2^23 up a float has no fraction left, and large values do not fit the integer conversion
  // below, so those lanes keep v as it is.
  const __m128 small = _mm_cmplt_ps(a, _mm_set1_ps(8388608.0f));
  __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(a));
  // The part cut off decides the rounding: 2.5 leaves 0.5 and becomes 3, 2.4 stays 2. The sign is
  // put back afterwards, which rounds halves away from zero.
  t = _mm_add_ps(t, _mm_and_ps(_mm_cmpge_ps(_mm_sub_ps(a, t), _mm_set1_ps(0.5f)), _mm_set1_ps(1.0f)));
  t = _mm_or_ps(t, _mm_and_ps(v, sign));
  const __m128 r = _mm_or_ps(_mm_and_ps(small, t), _mm_andnot_ps(small, v));
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(r, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}
#endif
// Drops the fraction where clamp_round would round: 99.9 becomes 99. The two are not
// interchangeable, since each step of light_card relies on its own one for exact bytes.
inline uint8_t clamp_trunc(float v) {
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}
// A missing layer reads as 0, so callers can take the maximum over optional layers without testing
// each pointer.
inline uint8_t at(const uint8_t* layer, size_t i) { return layer ? layer[i] : 0; }
inline const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }
// A per-atlas-pixel layer applies only below its size.
inline uint8_t atlas_at(const void* layer, uint64_t size, size_t a) {
  return layer && a < size ? bytes(layer)[a] : 0;
}

// The white-out's pull toward the source colour (the rule the picture takes).
inline void white_out(uint8_t* c, const uint8_t* s0, float whiteout) {
  const float k = 255.0f * whiteout;
  for (int i = 0; i < 3; ++i) {
    // A zero source channel is left alone, as it would be the divisor below. For source 200, lit
    // value 100 and whiteout 0.5, k is 127.5 and the distance of 100 shrinks by 72.5 / 200, giving
    // 164. Once k reaches the source value, the result is the source itself.
    if (s0[i] == 0) continue;
    const float s = s0[i];
    c[i] = clamp_round(s - (s - c[i]) * std::max(s - k, 0.0f) / s);
  }
}

// The crystal's 5 x 5 blur of the under picture: exp(-(dx^2 + dy^2) / 8).
const std::array<float, 25> kBlurWeights = [] {
  // The centre weighs 1 and a corner about 0.37. The weights do not add up to 1; the crystal step
  // divides by the sum of those it used, which also covers windows cut off at the picture's
  // border.
  std::array<float, 25> w{};
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) w[(dy + 2) * 5 + dx + 2] = std::exp(-static_cast<float>(dx * dx + dy * dy) / 8.0f);
  return w;
}();

// Per thread: the atlas pixels a prop took from the under picture, and the
// hand-row fill's marks.
thread_local std::vector<uint32_t> t_under_list;
// Both vectors are emptied or refilled before use but keep their capacity, so lighting many cards
// on one thread seldom allocates. Their contents mean nothing after light_card returns.
thread_local std::vector<uint8_t> t_marks;

// Bit i set where texel i of a cell row of 32 is used.
inline uint32_t used_bits(const uint8_t* u) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const uint32_t lo = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)), zero)));
  const uint32_t hi = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16)), zero)));
  // The comparisons set a bit where a byte is zero, that is unused, so the joined word is
  // inverted. All 32 bytes at u are read and must exist.
  return ~(lo | hi << 16);
#else
  uint32_t bits = 0;
  for (int32_t i = 0; i < 32; ++i) bits |= static_cast<uint32_t>(u[i] != 0) << i;
  return bits;
#endif
}

// What the per-pixel tests of one card share. It holds references to the job, the frame and the
// card's record, so it must not outlive the light_card call that builds it. A plain card is one
// that is neither a prop, nor a wall, nor an object with has_card set.
struct Card {
  const CardLightJob& job;
  const WarpFrame& f;
  const ScenePixels& s;
  const SceneBlock& b;
  const CardSwitches& sw;
  int32_t index;
  bool prop, wall, object, plain;
  int32_t W, H;

  bool visible(size_t p) const {
    // Layers name a card by its index plus one, which leaves 0 free for pixels without a card:
    // card 0 is marked 1.
    const uint8_t mark = static_cast<uint8_t>(index + 1);
    return (f.lift && f.lift[p] == mark) || (s.bg0_over_group && s.bg0_over_group[p] == mark);
  }
  // Bit i set where pixel row_start + b.x + i is visible, for i in [i0, i1).
  uint32_t visible_bits(size_t row_start, int32_t i0, int32_t i1) const {
    const uint8_t mark = static_cast<uint8_t>(index + 1);
    const size_t first = row_start + static_cast<size_t>(b.x + i0);
#if defined(__SSE2__)
    // The two loads read 32 pixels whatever i1 is, so this path needs all of them inside the
    // layer. Bits from i1 up may come from beyond the card or even the next picture row; the
    // caller must mask them off, as light_card does with span.
    if (i0 == 0 && b.x >= 0 && first + 32 <= f.pixel_count) {
      const __m128i m = _mm_set1_epi8(static_cast<char>(mark));
      uint32_t bits = 0;
      for (const uint8_t* layer : {f.lift, s.bg0_over_group}) {
        if (!layer) continue;
        const uint32_t lo = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(layer + first)), m)));
        const uint32_t hi = static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(layer + first + 16)), m)));
        bits |= lo | hi << 16;
      }
      return bits;
    }
#endif
    uint32_t bits = 0;
    // Here first already includes i0, so the pixel offset is i - i0 while the bit stays i. Both
    // paths thus number the bits by the card's own column.
    for (int32_t i = i0; i < i1; ++i)
      if (visible(first + static_cast<size_t>(i - i0))) bits |= 1u << i;
    return bits;
  }
  bool sprite_pixel(size_t p) const {
    if (f.sprite && f.sprite[p]) return true;
    // A double-lifted pixel counts as a sprite only while the overlay does not hold it;
    // f.overlay_lifted says that it does.
    return f.lift && f.lift[p] && !f.overlay_lifted && at(s.double_lifted, p);
  }
  bool range_lit(size_t p) const { return !sw.range_lift_shaded && s.range_mask && s.range_mask[p] != 0; }
};

}  // namespace

namespace card_light_detail {
bool unit_cool_pull() { return g_unit_cool_pull.load(std::memory_order_relaxed); }
void set_unit_cool_pull(bool on) { g_unit_cool_pull.store(on, std::memory_order_relaxed); }
}  // namespace card_light_detail

// The same rule as Card::range_lit, for callers that have no Card. The two must change together,
// or walls and their surroundings would disagree about the range light.
bool range_lit_at(const ScenePixels& s, size_t p) {
  return !card_switches().range_lift_shaded && s.range_mask && s.range_mask[p] != 0;
}

void drip_colour(const float sky[3], float max_sat, float out[3]) {
  const float hi = std::max({sky[0], sky[1], sky[2]}), lo = std::min({sky[0], sky[1], sky[2]});
  const float sat = hi > 0.0f ? (hi - lo) / hi : 0.0f;
  // Saturation is the spread of the channels over the highest one; above max_sat the colour is
  // drawn toward its luma. For the sky 100, 150, 200 and max_sat 0.25, the saturation is 0.5, k is
  // 0.5 and luma 142.5, giving 121.25, 146.25, 171.25. Black has saturation 0 and passes
  // unchanged.
  const float k = sat > max_sat ? max_sat / sat : 1.0f;
  const float luma = 0.3f * sky[0] + 0.55f * sky[1] + 0.15f * sky[2];
  for (int c = 0; c < 3; ++c) out[c] = luma + (sky[c] - luma) * k;
}

// Lights the 32 x 32 atlas cell of one card in place. It returns without writing when the card,
// its slot or the atlas is missing or the cell would reach below the atlas. Visible texels start
// from the picture's colour, hidden ones from what the cell already holds, and the finishing
// passes need the whole cell lit first.
void light_card(const CardLightJob& job, int32_t index) {
  const WarpFrame& f = *job.frame;
  const ScenePixels& s = *f.scene;
  if (!s.blocks || index < 0 || index >= s.block_count) return;
  const SceneBlock& b = s.blocks[index];
  const int32_t columns = s.block_atlas_columns;
  if (columns <= 0 || b.slot < 0 || !s.block_atlas) return;
  // Slots fill the atlas row by row: with 16 columns, slot 35 is column 3 of row 2, whose first
  // pixel is 96, 64.
  const int32_t cell_column = b.slot % columns, cell_row = b.slot / columns;
  if (cell_row * 32 + 32 > s.block_atlas_height) return;
  // A card of another kind is painted entirely by paint_vapour_card; none of the steps below apply
  // to it.
  if (b.kind != 0) {
    paint_vapour_card(s, b, cell_column, cell_row, job.time);
    return;
  }
  const CardSwitches& sw = card_switches();
  const bool prop = b.is_prop, wall = b.per_pixel_depth, object = b.has_card;
  const Card card{job, f, s, b, sw, index, prop, wall, object, !prop && !wall && !object, f.width, f.height};
  const int32_t W = f.width, H = f.height;
  const int32_t cx = cell_column * 32, cy = cell_row * 32;
  const int32_t aw = s.block_atlas_width;
  uint8_t* atlas = const_cast<uint8_t*>(s.block_atlas);  // the lift code's buffer, the card's cell ours now
  const uint8_t* used = s.block_atlas_used;
  // Gives a pixel index, not a byte offset: one-byte atlas layers take it directly, colours need
  // it times 3.
  auto A = [&](int32_t i, int32_t j) { return static_cast<size_t>(aw) * static_cast<size_t>(cy + j) + cx + i; };
  const uint8_t* rgb = f.rgb;
  const uint8_t* under_rgb = s.under;

  // 1. Flags.
  const bool dark = s.indoor_dark < 1.0f && !b.self_lit;
  // Plain cards and props take their darkness from one pixel at their foot, so an upright card is
  // lit like the ground it stands on, not like the scenery behind it. Walls and objects use each
  // pixel's own place.
  const bool foot_sampling = dark && !wall && !object;
  const bool card_glow = card.plain && s.unit_lamp_lit;
  const float bright1 = std::clamp(s.palette_dim, 0.0f, 1.0f);
  const float fire_amount = job.fire ? job.fire[index] : 0.0f;
  // Four floats per card: the amount first, then the three values handed to light_colour_mix.
  const float* spell = job.spell ? job.spell + 4 * static_cast<size_t>(index) : nullptr;
  const float spell_amount = spell ? spell[0] : 0.0f;
  // Brings the amount to the 0 to 255 scale of the glow layers so that the two can be compared:
  // 0.5 becomes 127, and 1 or more becomes 255.
  const int fire255 = fire_amount > 0.0f ? static_cast<int>(std::min(255.0f * fire_amount, 255.0f)) : 0;
  const int spell255 = spell_amount > 0.0f ? static_cast<int>(std::min(255.0f * spell_amount, 255.0f)) : 0;

  // 2. Crystal.
  const CrystalRecord* crystal = nullptr;
  // The glass step reads the under picture without testing it again, so no crystal may be chosen
  // without one. If two records carry the same id, the later one is used.
  if (b.prop_id >= 0 && prop && !job.no_crystal && under_rgb && s.pixel_layers)
    for (int32_t k = 0; k < job.crystal_count; ++k)
      if (job.crystals[k].id == b.prop_id) crystal = &job.crystals[k];

  // 3. Foot pixel.
  size_t foot = 0;
  int gf = 0;
  float af = 0.0f;
  if (foot_sampling && W > 0 && H > 0) {
    // The row just below the card's rectangle at its middle column, held inside the picture for
    // cards that reach past its border.
    const int32_t row = std::min(std::max(b.y + b.h, 0), H - 1);
    const int32_t col = std::min(std::max(b.x + b.w / 2, 0), W - 1);
    foot = static_cast<size_t>(row) * W + col;
    // A prop whose foot spot has no glow gets a second try. The scan climbs to the lowest row that
    // shows the card, then takes the brightest glow among the card's pixels in that row and up to
    // two above it.
    if (prop && !sw.foot_square && f.lift && leaned_glow_at(s, foot) == 0) {
      const uint8_t mark = static_cast<uint8_t>(index + 1);
      const int32_t c0 = std::max(b.x, 0), c1 = std::min(b.x + b.w, W);
      int32_t found = -1;
      for (int32_t r = std::min(b.y + b.h - 1, H - 1); r >= std::max(b.y, 0) && found < 0; --r)
        for (int32_t c = c0; c < c1; ++c)
          if (f.lift[static_cast<size_t>(r) * W + c] == mark) {
            found = r;
            break;
          }
      if (found >= 0) {
        bool have = false;
        int best = 0;
        for (int32_t r = std::max({found - 2, b.y, 0}); r <= found; ++r)
          for (int32_t c = c0; c < c1; ++c) {
            const size_t q = static_cast<size_t>(r) * W + c;
            if (f.lift[q] != mark) continue;
            const int g = leaned_glow_at(s, q);
            // The have flag lets the first pixel win even with glow 0, so foot always ends on the
            // card. Equal glows keep the one found first.
            if (!have || g > best) {
              foot = q;
              best = g;
              have = true;
            }
          }
      }
    }
    // Cards with their own lamp layer read the glow per texel in step 4.2, so no foot value is
    // prepared for them.
    if (!card_glow) {
      gf = leaned_glow_at(s, foot);
      if (fire_amount > 0.0f) gf = std::max(gf, fire255);
      if (spell_amount > 0.0f) gf = std::max(gf, spell255);
    }
    af = ambient_level_at(s, foot);
  }

  std::vector<uint32_t>& under_list = t_under_list;
  under_list.clear();
  const bool wet = job.wet.active && (prop || wall) && !b.self_lit && b.kind == 0;
  const float window2_share = std::min(s.godray_units, 1.0f);
  // A shade_row of 1e8 or more switches the card shade off, as does a shade of 1.
  const bool shade_on = b.shade_row < 1e8f && b.shade < 1.0f;
  const uint8_t* row_backdrop = s.row_backdrop;
  const bool kind_overlay = wall && f.place_surface && f.place_xz && persp_kind_on();

  // 4. Every pixel of the card's rectangle inside the frame.
  const bool hidden_skipped = !(card.plain || object) || b.is_overlay || job.hidden_unlit;
  for (int32_t j = 0; j < b.h && j < 32; ++j) {
    const int32_t row = b.y + j;
    if (row < 0 || row >= H) continue;
    // Clips the columns to the picture: a card at x -5 with width 20 uses columns 5 to 19. Rows
    // and columns past 32 are left out, since they would run into a neighbouring cell.
    const int32_t i0 = std::max(0, -b.x), i1 = std::min({b.w, 32, W - b.x});
    if (i0 >= i1) continue;
    // The row's visible texels, and those an unseen texel can still take
    // light at, as bits; the pixels outside both are passed over.
    const uint32_t span = (i1 >= 32 ? ~0u : (1u << i1) - 1) & ~((1u << i0) - 1);
    // The span mask keeps bits i0 to i1 - 1, for example 0xFFFE0 for 5 and 20. A full 32 columns
    // is a case of its own because shifting a 32-bit word by 32 is undefined.
    const uint32_t seen = span & card.visible_bits(static_cast<size_t>(row) * W, i0, i1);
    // Plain cards and objects also have their covered texels lit, provided the atlas marks them
    // used; otherwise those texels would keep unlit colours.
    const uint32_t open = hidden_skipped || !used ? 0u : span & used_bits(used + A(0, j));
    // Clearing the lowest set bit each round visits the wanted columns from left to right.
    for (uint32_t todo = seen | open; todo != 0; todo &= todo - 1) {
      const int32_t i = std::countr_zero(todo);
      const int32_t column = b.x + i;
      const size_t p = static_cast<size_t>(row) * W + column;
      const size_t a = A(i, j);
      uint8_t* c = atlas + a * 3;
      // 4.1 Source.
      const bool vis = seen >> i & 1;
      if (vis) {
        // Overlays are a bare copy of the picture; the continue skips every lighting step.
        if (b.is_overlay) {
          std::memcpy(c, rgb + p * 3, 3);
          continue;
        }
        // Where a sprite stands in front of a prop, the prop takes the picture beneath it, so the
        // sprite is not baked into the card. This needs layer value 4 in the low four bits.
        const bool from_under = prop && under_rgb && card.sprite_pixel(p) && s.pixel_layers &&
                                (s.pixel_layers[p] & 15) == 4;
        if (from_under) {
          std::memcpy(c, under_rgb + p * 3, 3);
          // Remembered for the hand-row fill, which may replace this borrowed colour later.
          if (at(s.under_sprites, p)) under_list.push_back(static_cast<uint32_t>(a));
        } else {
          std::memcpy(c, rgb + p * 3, 3);
        }
        if (under_rgb) {
          const uint8_t* u = under_rgb + p * 3;
          // Takes the background's share out again: colour 150 over 100 with fade 0.4 becomes 150
          // - 60 = 90. The alpha scale below instead mixes the background in, and acts on the
          // faded colour.
          if (b.fade < 1.0f)
            for (int k = 0; k < 3; ++k) c[k] = clamp_round(c[k] - u[k] * (1.0f - b.fade));
          if (b.alpha_scale < 1.0f)
            for (int k = 0; k < 3; ++k) c[k] = clamp_round(c[k] * b.alpha_scale + u[k] * (1.0f - b.alpha_scale));
        }
      } else {
        if (!(card.plain || object) || b.is_overlay || !at(used, a) || job.hidden_unlit) continue;
      }
      // The unlit source is kept because the white-out, the crystal and the flame glow measure
      // against it after c has changed.
      const uint8_t s0[3] = {c[0], c[1], c[2]};

      // 4.2 Darkness level.
      float L = 1.0f;
      int sa = 0;
      if (dark) {
        const size_t q = foot_sampling ? foot : p;
        // The window light is the strongest of its sources, not their sum. Plain cards and objects
        // look theirs up by atlas texel, props and walls by picture pixel.
        int wl = at(s.window_light3, q);
        if (card.plain || object) {
          wl = std::max<int>(wl, atlas_at(s.sun_units, s.sun_units_size, a));
        } else {
          wl = std::max<int>(wl, at(bytes(s.window_memo), p));
        }
        if (card.plain || object)
          wl = std::max<int>(
              wl, static_cast<int>(std::lround(window2_share * atlas_at(s.unit_window_light, s.unit_window_light_size, a))));
        // Statue light rises with height above the base, counted at two units per picture row. It
        // starts at statue_bottom and is full after the statue_fade share of the span: from 0 to
        // 40 with 0.35, at height 14. The test above zero span protects the division. The value sa
        // is used again for the lamp's colour in step 4.12.
        if (b.statue_light > 0.0f && b.statue_top > b.statue_bottom) {
          const float t = std::clamp((2.0f * (b.base_row - static_cast<float>(row) - 0.5f) + b.height - b.statue_bottom) /
                                         ((b.statue_top - b.statue_bottom) * sw.statue_fade),
                                     0.0f, 1.0f);
          sa = static_cast<int>(std::lround(255.0f * std::min(b.statue_light * smooth(t), 1.0f)));
          wl = std::max(wl, sa);
        }
        int G;
        if (card_glow) {
          G = atlas_at(s.unit_lamp_lit, s.unit_lamp_lit_size, a);
          if (fire_amount > 0.0f) G = std::max(G, fire255);
          if (spell_amount > 0.0f) G = std::max(G, spell255);
        } else if (foot_sampling) {
          G = gf;
        } else {
          G = leaned_glow_at(s, p);
          if (fire_amount > 0.0f) G = std::max(G, fire255);
          if (spell_amount > 0.0f) G = std::max(G, spell255);
        }
        float ambient = foot_sampling ? af : ambient_level_at(s, p);
        // A negative level means that the place has none of its own, so the room's general
        // darkness applies.
        if (ambient < 0.0f) ambient = s.indoor_dark;
        // A lamp shadow of 255 blocks the lamps completely, yet window light still gets through,
        // since k scales only v.
        const float k = (wall || object) && s.lamp_shadow ? 1.0f - s.lamp_shadow[q] / 255.0f : 1.0f;
        const float v = std::min(G * s.indoor_lamp / 255.0f, 1.0f) * k;
        // Window and lamp light join by multiplying what each leaves dark: two halves give 0.75,
        // and the result cannot pass 1. The next step lifts it onto the ambient level: with
        // ambient 0.3, 0.75 becomes 0.825.
        const float lit = wl > 0 ? 1.0f - (1.0f - wl / 255.0f) * (1.0f - v) : v;
        L = (1.0f - ambient) * lit + ambient;
        // Mask value 2 lights the wall fully; other marked pixels keep only the range_light share
        // of their darkness: L 0.5 with share 0.4 becomes 0.8. Steps 4.4 and 4.5 treat their
        // shading the same way.
        if (wall && card.range_lit(p)) L = s.range_mask[p] == 2 ? 1.0f : 1.0f - (1.0f - L) * sw.range_light;
        if ((wall || object || prop) && s.lamp_palette && L > s.indoor_dark)
          lamp_palette_recolour(s.lamp_palette, s.lamp_palette_from, c,
                                (L - s.indoor_dark) / (1.0f - s.indoor_dark));
      }

      // 4.3 The wet look and running drips.
      if (wet && !(wall && card.range_lit(p))) {
        const WetState& w = job.wet;
        // Saturation pushes each channel away from this mean before the whole is darkened. The
        // result stays in floats until the drips are mixed in, so the texel is rounded once.
        const float m = (c[0] + c[1] + c[2]) / 3.0f;
        alignas(16) float out[4];
#if defined(__SSE2__)
        // The three channels in the lanes of one float vector, each lane
        // taking the scalar steps in the same order.
        _mm_store_ps(out, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(rgb_lanes(c), _mm_set1_ps(m)),
                                                           _mm_set1_ps(1.0f + w.saturate)),
                                                _mm_set1_ps(m)),
                                     _mm_set1_ps(1.0f - w.darken)));
#else
        for (int k = 0; k < 3; ++k) out[k] = ((c[k] - m) * (1.0f + w.saturate) + m) * (1.0f - w.darken);
#endif
        if (wall && w.streak > 0.0f && s.y) {
          // The hash depends on the column alone, so all rows of a column agree on its drip.
          // Taking off kx and ox ties it to the shifted column rather than the screen column.
          uint32_t h = static_cast<uint32_t>(column - s.kx - s.ox) * 2654435761u;
          h = (h ^ h >> 16) * 0x7FEB352Du;
          h = (h ^ h >> 15) * 0x846CA68Bu;
          h = h ^ h >> 16;
          // The low ten bits pick the share of columns that drip: a streak of 0.25 takes 256 of
          // 1024 values.
          if ((h & 1023u) < static_cast<uint32_t>(w.streak * 1024.0f)) {
            // Other bits of the same hash vary the drips: a period of 50 to 113 rows, a speed of
            // 18 to 49 rows per unit of time, and a starting offset.
            const float period = static_cast<float>(((h >> 15) & 63u) + 50u);
            float d = static_cast<float>(((h >> 10) & 31u) + 18u) * job.time + static_cast<float>(s.y[p]) +
                      static_cast<float>((h >> 21) & 1023u) * 0.37f;
            d = std::fmod(d, period);
            // fmod keeps the sign of its input, so a negative remainder is moved into the range
            // from 0 to period.
            if (d < 0.0f) d += period;
            if (d < 34.0f) {
              // The trail fades with the square of the distance over 34 rows: halfway, at 17, a
              // quarter of the strength is left. The first three rows get the brighter head on
              // top.
              const float k1 = w.drip * 1.6f * (1.0f - d / 34.0f) * (1.0f - d / 34.0f);
              for (int k = 0; k < 3; ++k) out[k] = (0.9f * job.drip[k] - out[k]) * k1 + out[k];
              if (d < 3.0f) {
                const float k2 = w.drip_head * (1.0f - d / 3.0f);
                for (int k = 0; k < 3; ++k) out[k] = (1.15f * job.drip[k] - out[k]) * k2 + out[k];
              }
            }
          }
        }
#if defined(__SSE2__)
        put_rgb_lanes(c, round_clamp_lanes(_mm_load_ps(out)));
#else
        for (int k = 0; k < 3; ++k) c[k] = clamp_round(out[k]);
#endif
      }

      // 4.4 Ground occlusion on walls.
      if (wall && s.ground_ao && s.ground_ao[p] != 255) {
        int o = s.ground_ao[p];
        if (card.range_lit(p))
          o = s.range_mask[p] == 2 ? 255
                                   : static_cast<int>(std::lround(255.0f * (1.0f - (1.0f - o / 255.0f) * sw.range_light)));
        // Integer scaling with rounding: occlusion 128 on colour 200 gives (25600 + 127) / 255 =
        // 100. The value 255 would change nothing and is skipped above.
        for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((o * c[k] + 127) / 255);
      }

      // 4.5 Card shade.
      float fshade = 1.0f;
      // With a sunset grade the factor is worked out for hidden texels too, because step 4.11
      // needs it; it darkens them only when shade_twice is set.
      if (shade_on && (vis || job.shade_twice || s.sunset_grade > 0.0f)) {
        const float r = static_cast<float>(row);
        if (job.shade_soft > 0.0f) {
          // The soft edge is centred on shade_row: with a width of 4 it runs from two rows above
          // to two below. At shade_row itself a shade of 0.6 gives 0.8.
          const float t = (r - b.shade_row) / job.shade_soft + 0.5f;
          fshade = t <= 0.0f ? 1.0f : t < 1.0f ? 1.0f - smooth(t) * (1.0f - b.shade) : b.shade;
        } else {
          fshade = r >= b.shade_row ? b.shade : 1.0f;
        }
        if (wall && card.range_lit(p)) fshade = s.range_mask[p] == 2 ? 1.0f : 1.0f - (1.0f - fshade) * sw.range_light;
        if (fshade < 1.0f && (vis || job.shade_twice))
          for (int k = 0; k < 3; ++k) c[k] = clamp_round(c[k] * fshade);
      }

      // 4.6 Foot shade of props.
      if (b.base_rows > 0.0f && b.base_dark > 0.0f) {
        float base = b.base_row;
        // A spire has a sloped foot: for each column away from the ridge the base moves up by half
        // a row, at most 16 columns' worth, with a separate offset for each side.
        if (b.spire[0] >= 0) {
          const float ridge = static_cast<float>(b.spire[0]);
          base = (static_cast<float>(b.spire[1]) - 2.0f * std::min(std::fabs(column + 0.5f - ridge), 16.0f)) / 4.0f +
                 b.base_row - 0.5f * static_cast<float>(column < b.spire[0] ? b.spire[2] : b.spire[3]);
        }
        // Counts rows above the base. Up to base_raise the full base_dark applies, then it falls
        // off with a square over base_rows: base_dark 0.4 is 0.1 halfway.
        const float e = base - static_cast<float>(row);
        if (e < b.base_rows + b.base_raise) {
          float k = b.base_dark;
          if (e > b.base_raise) {
            const float q = 1.0f - (e - b.base_raise) / b.base_rows;
            k = b.base_dark * q * q;
          }
          for (int n = 0; n < 3; ++n) c[n] = clamp_round(c[n] * (1.0f - k));
        }
      }

      // 4.7 The kind overlay on walls.
      if (kind_overlay) {
        // Replaces the lit colour with a flat one: red for surface 2, green for 1, near black for
        // others, in two tones by bit 3 of place_xz. The steps below still act on it.
        const uint8_t surface = f.place_surface[p];
        const bool bit = (f.place_xz[p] >> 3) & 1;
        if (surface == 2) {
          c[0] = bit ? 255 : 160;
          c[1] = 0;
        } else if (!bit) {
          c[0] = 0;
          c[1] = surface == 1 ? 160 : 0;
        } else {
          c[0] = 40;
          c[1] = surface == 1 ? 255 : 0;
        }
        c[2] = 0;
      }

      // 4.8 Evening.
      if (s.evening > 0.0f) evening_tint(c, s.evening);
      // 4.9 The card's own fire.
      if (fire_amount > 0.0f) {
        // Fire works at half strength where the scene is dark. Red gains most and blue least; red
        // and green also get a fixed addition, so even a black texel warms.
        const float fc = std::min(fire_amount * (s.indoor_dark < 1.0f ? 0.5f : 1.0f), 1.5f);
        c[0] = static_cast<uint8_t>(std::min(255.0f, c[0] * (0.95f * fc + 1.0f) + 30.0f * fc));
        c[1] = static_cast<uint8_t>(std::min(255.0f, c[1] * (0.5f * fc + 1.0f) + 11.0f * fc));
        c[2] = static_cast<uint8_t>(std::min(255.0f, c[2] * (0.12f * fc + 1.0f)));
      }
      // 4.10 Its spell light.
      if (spell_amount > 0.0f) light_colour_mix(c, 0.75f * spell_amount, spell + 1);
      // 4.11 Sunset grade.
      if (s.sunset_grade > 0.0f) {
        float fr = 0.12f, fg = -0.05f, fb = -0.26f;
        if (b.shade < 1.0f) {
          // Blends two grades by how much light the card shade left. At o = 1 the factors equal
          // the defaults above, 0.12, -0.05 and -0.26; in full shade they are -0.2, -0.2 and 0.02,
          // which turns the shadow cooler.
          const float o = std::clamp((fshade - b.shade) / (1.0f - b.shade), 0.0f, 1.0f);
          fr = 0.32f * o - 0.2f;
          fg = 0.15f * o - 0.2f;
          fb = 0.02f - 0.28f * o;
        }
        c[0] = clamp_trunc(c[0] * (fr * s.sunset_grade + 1.0f));
        c[1] = clamp_trunc(c[1] * (fg * s.sunset_grade + 1.0f));
        c[2] = clamp_trunc(c[2] * (fb * s.sunset_grade + 1.0f));
      }
      // 4.12 Darkness, with the lamps' glow on walls and scene objects.
      if (dark) {
        // Comes after fire, spell and sunset, so those colours are dimmed too; the lamp glow is
        // added afterwards and keeps its strength.
        for (int k = 0; k < 3; ++k) c[k] = clamp_round(c[k] * L);
        if ((wall || object) && s.lamp_id) {
          const int g = leaned_glow_at(s, p);
          if (g > 0) {
            int amount = g;
            bool skip = false;
            if (s.lamp_shadow) {
              // The shadow scales the glow: shadow 155 with glow 51 gives 5100 / 255 = 20. A
              // product below 255 would give amount 0, so the mix is left out.
              const int k = (255 - s.lamp_shadow[p]) * g;
              skip = k < 255;
              amount = k / 255;
            }
            if (!skip) glow_colour_mix(c, s, amount, s.lamp_id[p], 0.0f, static_cast<int64_t>(p));
          }
        }
        if (sa > 0) glow_colour_mix(c, s, sa, b.statue_lamp, 0.0f, -1);
      }
      // 4.13 Lifted glow on unit bodies.
      if (vis && card.plain && s.unit_glow && s.unit_glow[p] > 0)
        glow_colour_mix(c, s, s.unit_glow[p], at(s.unit_glow_colour, p), 0.0f, -1);
      // 4.14 Window lights.
      if (prop || wall) {
        const int pool = at(bytes(s.window_memo), p), rays = at(bytes(s.window_memo2), p);
        if (pool || rays) window_light_tint(c, pool, rays, s.godray_level, s.palette_dim, s.godray_colour, false, false);
      } else {
        // Units have two pairs of window layers, each with its own level and colour, applied one
        // after the other. Both are indexed by atlas texel and share one size per pair.
        const int pool = atlas_at(s.sun_units, s.sun_units_size, a), rays = atlas_at(s.sun_units2, s.sun_units_size, a);
        if (pool || rays)
          window_light_tint(c, pool, rays, s.godray_level, s.palette_dim, s.godray_colour, true,
                            !card_light_detail::unit_cool_pull());
        const int pool2 = atlas_at(s.unit_window_light, s.unit_window_light_size, a);
        const int rays2 = atlas_at(s.unit_window_light2, s.unit_window_light_size, a);
        if (pool2 || rays2)
          window_light_tint(c, pool2, rays2, s.godray_units, s.palette_dim, s.window_colour, true, true);
      }
      // 4.15 Edge fade toward the row's backdrop.
      if (s.edge_fade && s.edge_fade[p] != 255 && row_backdrop) {
        // The weight of the card's colour: 0 leaves only the row's backdrop, 255 was skipped above
        // as no change.
        const int e = s.edge_fade[p];
        const uint8_t* bd = row_backdrop + static_cast<size_t>(row) * 3;
        for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>((bd[k] * (255 - e) + c[k] * e + 127) / 255);
      }
      // 4.16 White-out.
      if (s.under_white > 0.0f) white_out(c, s0, s.under_white);
      // 4.17 Field layer.
      if (s.field_bg > 1) {
        // Props and walls are tested as target 1, other cards as target 4. A chosen target is
        // blended in sixteenths: field 160 and colour 80 at 8 and 8 give 120. Otherwise the field
        // colour covers the texel completely.
        const int n = prop || wall ? 1 : 4;
        if ((s.field_second_targets >> n) & 1) {
          for (int k = 0; k < 3; ++k)
            c[k] = static_cast<uint8_t>(std::min(255, (s.field_colour[k] * s.field_eva + c[k] * s.field_evb) / 16));
        } else {
          std::memcpy(c, s.field_colour, 3);
        }
      }
      // 4.18 Crystal glass.
      const int sum0 = s0[0] + s0[1] + s0[2];
      // Texels whose source channels sum to 169 or less stay as they are. The column test keeps
      // the width used as a divisor below at 1 or more.
      if (crystal && vis && sum0 > 169 && crystal->last_column >= crystal->first_column) {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, weight = 0.0f;
        const int dx0 = std::max(-2, -column), dx1 = std::min(2, W - 1 - column);
        for (int dy = std::max(-2, -row); dy <= std::min(2, H - 1 - row); ++dy) {
          const uint8_t* u = under_rgb + (static_cast<size_t>(row + dy) * W + column + dx0) * 3;
          // Points at the middle of the weight row so that dx can index it directly from -2 to 2.
          // The centre pixel is always inside the picture, so the weight sum cannot be zero.
          const float* wr = &kBlurWeights[(dy + 2) * 5 + 2];
          for (int dx = dx0; dx <= dx1; ++dx, u += 3) {
            const float wgt = wr[dx];
            b0 += wgt * u[0];
            b1 += wgt * u[1];
            b2 += wgt * u[2];
            weight += wgt;
          }
        }
        const float blur[3] = {b0 / weight, b1 / weight, b2 / weight};
        // How far the lighting changed the texel's brightness. The blurred picture is unlit, so it
        // is scaled by this to match; adding 1 avoids a zero divisor.
        const float r = std::min(static_cast<float>(c[0] + c[1] + c[2] + 1) / static_cast<float>(sum0 + 1), 1.5f);
        const float span_rows = static_cast<float>(crystal->last_row - crystal->first_row);
        // Fades the glass out toward the bottom: full strength until the last quarter of the rows,
        // then down to 0. With 40 rows, 5 above the end gives 0.5.
        const float al =
            std::clamp(static_cast<float>(crystal->last_row - row) / std::max(span_rows / 4.0f, 1.0f), 0.0f, 1.0f);
        const float yaw = g_camera_snap[1].load(std::memory_order_relaxed);
        const float pitch = g_camera_snap[2].load(std::memory_order_relaxed);
        // Distance from the centre line of a slanted highlight, in widths of 0.12. Yaw and pitch
        // shift that line, so the shine slides across the crystal as the camera turns.
        const float band =
            (static_cast<float>(column - crystal->first_column) /
                 static_cast<float>(crystal->last_column - crystal->first_column + 1) -
             0.8f * static_cast<float>(row - crystal->first_row) / (span_rows + 1.0f) - (0.3f * yaw + 0.35f - 0.2f * pitch)) /
            0.12f;
        // Bright source texels shine more: the factor runs from 0.4 toward 1 with the source sum.
        // The cap on r keeps a brightened card from raising the shine further.
        const float k = (sum0 / 765.0f * 0.6f + 0.4f) * 0.55f * al * std::exp(-band * band) * std::min(r, 1.0f);
        const float tone[3] = {1.0f - 0.03f * al, 1.0f - 0.01f * al, 1.0f + 0.04f * al};
        for (int n = 0; n < 3; ++n) {
          // Up to 30 percent of the card gives way to the blurred picture; the highlight then
          // pulls toward the dimmed white, and the tone turns it slightly blue.
          const float mix = blur[n] * 0.3f * al * r + c[n] * (1.0f - 0.3f * al);
          c[n] = clamp_round(((255.0f * bright1 - mix) * k + mix) * tone[n]);
        }
      }
      // 4.19 Flame glow.
      if (b.glow_flame && vis) {
        const int R0 = s0[0], G0 = s0[1], B0 = s0[2];
        // A flame texel is picked by its source colour: green at least 1.6 times red, blue at
        // least 1.4 times red, green at least 0.45 times blue. For example 20, 60, 100 passes all
        // three. Whole-number products keep the limits exact.
        if (std::max(G0, B0) > 47 && 10 * G0 >= 16 * R0 && 10 * B0 >= 14 * R0 && 100 * G0 >= 45 * B0) {
          // Starts again from the source and so discards all the lighting above, which is why the
          // white-out has to be applied a second time.
          for (int k = 0; k < 3; ++k) c[k] = clamp_trunc(std::min(s0[k] * sw.flame_glow, 255.0f));
          if (s.under_white > 0.0f) white_out(c, s0, s.under_white);
        }
      }
    }
  }

  // 5. Crystal sparkles.
  if (crystal) {
    struct Tap {
      int dx, dy, weight;
    };
    // A small cross, its weights in percent: the centre turns fully to the dimmed white, the arms
    // by 50 and 20 percent.
    static constexpr Tap kTaps[9] = {{0, 0, 100}, {1, 0, 50},  {-1, 0, 50}, {0, 1, 50}, {0, -1, 50},
                                     {2, 0, 20},  {-2, 0, 20}, {0, 2, 20},  {0, -2, 20}};
    for (int64_t sparkle : crystal->sparkle) {
      // A negative entry holds no sparkle; others are picture pixel indices, split here into
      // column and row.
      if (sparkle < 0) continue;
      const int32_t sx = static_cast<int32_t>(sparkle % W), sy = static_cast<int32_t>(sparkle / W);
      for (const Tap& t : kTaps) {
        const int32_t x = sx + t.dx, y = sy + t.dy;
        if (x < 0 || y < 0 || x >= W || y >= H || x < b.x || y < b.y || x >= b.x + b.w || y >= b.y + b.h) continue;
        const size_t p = static_cast<size_t>(y) * W + x;
        // Only pixels showing this card are touched, so a sparkle is not painted where something
        // else covers the crystal.
        if (!f.lift || f.lift[p] != static_cast<uint8_t>(index + 1)) continue;
        uint8_t* c = atlas + A(x - b.x, y - b.y) * 3;
        for (int k = 0; k < 3; ++k) c[k] = clamp_round(t.weight / 100.0f * (255.0f * bright1 - c[k]) + c[k]);
      }
    }
  }

  // 6. Hand-row fill of the pixels a prop took from the under picture.
  if (sw.hand_row_fill && !under_list.empty() && used) {
    std::vector<uint8_t>& marks = t_marks;
    marks.assign(32 * 32, 0);
    // All marks are set before any texel is filled, so that one borrowed texel cannot serve as the
    // source for another.
    for (uint32_t a : under_list) marks[(a / aw - cy) * 32 + (a % aw - cx)] = 1;
    for (uint32_t a : under_list) {
      const int32_t i = static_cast<int32_t>(a % aw) - cx, j = static_cast<int32_t>(a / aw) - cy;
      // Searches outward along the texel's own row; at equal distance the left one wins. A row
      // without a usable texel keeps the borrowed colour.
      for (int d = 1; d <= 32; ++d) {
        int32_t pick = -1;
        for (int32_t x : {i - d, i + d})
          if (pick < 0 && x >= 0 && x < 32 && used[A(x, j)] && !marks[j * 32 + x]) pick = x;
        if (pick >= 0) {
          std::memcpy(atlas + a * 3, atlas + A(pick, j) * 3, 3);
          break;
        }
      }
    }
  }

  // 7. Edge bleed: unused pixels of prop and wall cells take a used
  // neighbour's colour, so the card's texture filtering sees no black rim.
  // Neighbours in the order left, up, right, down; the first used one wins.
  if ((prop || wall) && used) {
    // The cell's used texels a row at a time as bits (bit i: column i);
    // only unused texels beside a used one take a colour, and they take it
    // from a used texel, which no step here writes.
    uint32_t rows[34] = {};
    // Stored one place further on, so the first and last entries stay zero and stand for the rows
    // outside the cell. No colour can then bleed in from a neighbouring cell.
    for (int32_t j = 0; j < 32; ++j) rows[j + 1] = used_bits(used + A(0, j));
    const size_t stride = static_cast<size_t>(aw);
    for (int32_t j = 0; j < 32; ++j) {
      const uint32_t up = rows[j], own = rows[j + 1], down = rows[j + 2];
      // The shifts mark columns with a used neighbour to the left or right, and bits pushed past
      // either end drop out. Only one ring of texels is filled, as the used layer itself does not
      // change.
      for (uint32_t open = ~own & (own << 1 | own >> 1 | up | down); open != 0; open &= open - 1) {
        const int32_t i = std::countr_zero(open);
        const uint32_t bit = 1u << i;
        const size_t a = A(i, j);
        // If left, up and right are all unused, the neighbour below must be the used one, since
        // open holds only texels that have one.
        const size_t o = own & bit >> 1 ? a - 1 : up & bit ? a - stride : own & bit << 1 ? a + 1 : a + stride;
        std::memcpy(atlas + a * 3, atlas + o * 3, 3);
      }
    }
  }
}

}  // namespace zan
