// The procedural vapour cards. Every corner of the card's grid gets an
// alpha and a premultiplied colour; a pixel is the mean of its four corners.
#include "zan/warp/vapour_cards.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/waterfall_cards.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/falls_noise.h"
#include "zan/warp/mesh.h"

namespace zan {

namespace {

// Paints small animated cards of mist, flame or smoke into atlas cells, evaluating a formula at
// each pixel corner. paint_vapour_card first looks up the card's key in g_vapour_cache; a recent
// entry is copied, otherwise the corners are computed, tinted by the scene's fades, averaged into
// pixels and stored. The corner alphas go beside the pixels into g_cell_corner_alpha, by block
// slot. A 32-pixel cell has 33 corners a side, which fixes the stride of the scratch and alpha
// grids. vapour_cache_age must run regularly, because keys change with the frame serial and old
// entries would pile up.
constexpr int32_t kCorners = 33;

// Relaxed counting is enough, as no other data is synchronised through these counters.
std::atomic<uint64_t> g_paints{0}, g_copies{0};

// Flame ramps, dark to bright: orange, red, green, blue.
constexpr float kFlameRamps[4][5][3] = {
    {{0.3f, 0.04f, 0.0f}, {0.92f, 0.22f, 0.02f}, {1.0f, 0.5f, 0.05f}, {1.0f, 0.76f, 0.22f}, {1.0f, 0.92f, 0.6f}},
    {{0.22f, 0.02f, 0.0f}, {0.7f, 0.08f, 0.02f}, {0.95f, 0.25f, 0.03f}, {1.0f, 0.5f, 0.06f}, {1.0f, 0.78f, 0.3f}},
    {{0.02f, 0.14f, 0.0f}, {0.22f, 0.55f, 0.02f}, {0.55f, 0.86f, 0.0f}, {0.9f, 0.93f, 0.08f}, {0.97f, 1.0f, 0.85f}},
    {{0.0f, 0.12f, 0.38f}, {0.06f, 0.45f, 0.92f}, {0.13f, 0.68f, 1.0f}, {0.35f, 0.97f, 1.0f}, {0.96f, 0.98f, 1.0f}},
};

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Smoothstep; expects t in 0..1, so callers clamp first.
inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
inline float noise(float a, float b) { return value_noise2(a, b); }

bool no_dim() {
  static EnvOnce<bool> once;
  return once.get([] { return env_switch("ZAN_VAPOR_NO_DIM", EnvSwitch::OnWhenSet); });
}

// The colour is already multiplied by the opacity. The defaults mean fully transparent, which is
// what the corner functions return on their early exits.
struct Corner {
  float alpha = 0.0f;
  float colour[3] = {0.0f, 0.0f, 0.0f};
};

// Waterfall mist from the falls grid of the card's segment.
Corner mist_corner(const ScenePixels& s, const SceneBlock& b, float X, float Y) {
  Corner out;
  const FallGrid* grids = static_cast<const FallGrid*>(s.falls_record);
  // For mist, phase is the index of the falls segment; flames and smoke use the same field to
  // shift their noise.
  if (!grids || b.phase < 0 || b.phase >= kFallsSegments) return out;
  const FallGrid& g = grids[b.phase];
  // Grid points lie 2 pixels apart, so a corner 5 pixels from the grid's origin has u = 2.5 and
  // mixes columns 2 and 3 equally.
  const float u = (X - b.flame_x - static_cast<float>(g.x0)) / 2.0f;
  const float v = (Y - b.flame_y - static_cast<float>(g.y0)) / 2.0f;
  const float fu = std::floor(u), fv = std::floor(v);
  const int32_t cu = static_cast<int32_t>(fu), cv = static_cast<int32_t>(fv);
  // The blend reads the next column and row too, so a corner in the last one counts as outside.
  if (cu < 0 || cv < 0 || cu + 1 >= g.columns || cv + 1 >= g.rows) return out;
  if (g.cells.size() < static_cast<size_t>(g.columns) * static_cast<size_t>(g.rows)) return out;
  const float tu = u - fu, tv = v - fv;
  auto cell = [&](int32_t c, int32_t r) { return g.cells[static_cast<size_t>(r) * g.columns + c]; };
  const auto c00 = cell(cu, cv), c10 = cell(cu + 1, cv), c01 = cell(cu, cv + 1), c11 = cell(cu + 1, cv + 1);
  // The first value of a cell is the opacity, the second a brightness that scales the tint; both
  // are blended with the same weights.
  float O = (c00.first * (1 - tu) + c10.first * tu) * (1 - tv) + (c01.first * (1 - tu) + c11.first * tu) * tv;
  const float e =
      (c00.second * (1 - tu) + c10.second * tu) * (1 - tv) + (c01.second * (1 - tu) + c11.second * tu) * tv;
  const int32_t px = static_cast<int32_t>(X), py = static_cast<int32_t>(Y);
  if (O > 0.0f && s.xz && px >= 0 && py >= 0 && px < s.w && py < s.h) {
    const size_t p = static_cast<size_t>(py) * s.w + px;
    const bool top_water = s.surface && s.surface[p] == 1 && s.water_mask && s.water_mask[p];
    if (!top_water) {
      // On lifted pixels the depth comes from the ground plane when there is one, not from what
      // was lifted over it.
      const bool lifted = s.lift && s.lift[p] != 0;
      const float d = static_cast<float>(lifted && s.ground_xz ? s.ground_xz[p] : s.xz[p]);
      float a = 2.0f * (X - static_cast<float>(b.x) - static_cast<float>(b.w) / 2.0f);
      if (kFallsSegmentTable[b.phase].along_z) a = -a;
      // Ground nearer than the sheet's point at this column hides the mist.
      const float f = clamp01((d - (a + static_cast<float>(b.xz)) + 8.0f) / 56.0f);
      O *= 1.0f - smooth(f);
    }
  }
  // Dims the colour but not the alpha, so mist in the dark turns darker without getting thinner.
  const float k = no_dim() ? 1.0f : clamp01(s.sky_dim);
  out.alpha = O;
  for (int c = 0; c < 3; ++c) out.colour[c] = g_mist_tint[c] * e * O * k;
  return out;
}

Corner flame_corner(const SceneBlock& b, float X, float Y, float t) {
  Corner out;
  // s is 0 at the base row and 1 at the top, and u is the sideways distance in units of 16 pixels
  // times the width. The minimum of 16 avoids a division by zero on flat cards.
  const float s = (b.base_row - Y) / std::max(b.base_row - b.flame_y, 16.0f);
  const float u = (X - b.flame_x) / (16.0f * b.flame_width);
  const float phi = 0.37f * static_cast<float>(b.phase);
  if (s < -0.25f || s > 1.0f) return out;
  // Half-width of the flame, from 0.98 at the base down to 0.03 at the tip; the added 0.03 keeps
  // the division below from hitting zero.
  const float a0 = 0.95f * std::pow(std::max(1.0f - s, 0.0f), 0.75f) + 0.03f;
  // Skips the noise for corners out of reach: with noise in 0..1 the centre line sways by at most
  // 0.04 + 0.12, which is under the margin of 0.2.
  if (std::fabs(u) > 0.2f + a0) return out;
  const float w =
      std::fabs((noise(3.0f * s - 1.7f * t, phi) - 0.5f) * 0.08f + 0.12f * s * std::sin(4.0f * s - 2.7f * t + phi) + u) /
      a0;
  // w is the distance from the swaying centre line, 1 at the flame's edge. The negated test also
  // rejects NaN.
  if (!(w < 1.0f)) return out;
  const float na = noise(5.0f * u + phi, 1.8f * t), nb = noise(11.0f * u - phi, 3.5f * t);
  // Height of the ragged lower edge. At u = 0 with noise at 0.5 it is -0.1, so the flame starts a
  // little below the base row, which is why s may go down to -0.25.
  const float e = 0.12f * std::fabs(u) - 0.1f + (na - 0.5f) * 0.16f + (nb - 0.5f) * 0.08f;
  const float bb = 4.2f * u + phi, cc = 4.4f * s - 3.0f * t;
  const float f1 = noise(bb, cc), f2 = noise(2.03f * bb, 2.03f * cc);
  const float f3 = noise(9.0f * u - phi, 10.0f * s - 5.2f * t);
  const float g = std::sin(17.0f * t + 5.0f * phi + 3.0f * u);
  const float r = clamp01((s - e + 0.03f) / 0.12f);
  const float I = clamp01(((1.0f - w * w) * (1.15f - s) * 1.45f - (1.0f - (0.25f * f2 + 0.5f * f1) / 0.75f) * 0.8f -
                           (1.0f - f3) * 0.35f * (s + 0.3f)) *
                          smooth(r) * (0.08f * g + 0.92f)) *
                  b.flame_heat;
  // The cap below 4 keeps stop within 0 to 3, so the next ramp entry exists. I = 0.5 gives z =
  // 2.3, a mix of 70 percent entry 2 and 30 percent entry 3.
  const float z = std::min(4.6f * I, 3.999f);
  const int stop = std::max(0, static_cast<int>(z));
  // Palettes outside 1 to 3 fall back to the first ramp.
  const int ramp = b.flame_palette >= 1 && b.flame_palette <= 3 ? b.flame_palette : 0;
  const float* lo = kFlameRamps[ramp][stop];
  const float* hi = kFlameRamps[ramp][std::min(stop + 1, 4)];
  const float q = b.flame_palette < 1 ? clamp01((I - 0.05f) / 0.13f) : clamp01((I - 0.03f) / 0.09f);
  const float O = smooth(q);
  for (int c = 0; c < 3; ++c) out.colour[c] = (lo[c] + (hi[c] - lo[c]) * (z - static_cast<float>(stop))) * O;
  out.alpha = 0.95f * O;
  return out;
}

Corner smoke_corner(const SceneBlock& b, float X, float Y, float t) {
  Corner out;
  const float s = (b.base_row - Y) / std::max(b.base_row - b.flame_y, 24.0f);
  const float u = (X - b.flame_x) / (16.0f * b.flame_width);
  const float phi = 0.37f * static_cast<float>(b.phase);
  // Half-width of the plume, growing from 0.2 at the base to 0.9 at the top.
  const float h = 0.7f * s + 0.2f;
  if (s < 0.0f || s > 1.0f || std::fabs(u) > 0.3f * s + h + 0.06f) return out;
  // These coordinates leave out u, so a whole row of the plume drifts sideways together instead of
  // tearing.
  const float bb = phi + 3.0f, cc = 1.6f * s - 0.35f * t;
  const float m = (0.25f * noise(2.03f * bb, 2.03f * cc) + 0.5f * noise(bb, cc)) / 0.75f;
  const float w = std::fabs(u - ((m - 0.5f) * 0.32f * s + 0.06f * s)) / h;
  if (!(w < 1.0f)) return out;
  const float b2 = 2.4f * u + phi, c2 = 2.2f * s - 0.5f * t;
  // Stretches the noise's 0.25 to 0.65 over 0..1 for contrast; the result drives both the smoke's
  // density and its grey.
  float x = clamp01(((0.25f * noise(2.03f * b2, 2.03f * c2) + 0.5f * noise(b2, c2)) / 0.75f - 0.25f) / 0.4f);
  x = smooth(x);
  const float l = 0.18f * x + 0.5f;
  // The plume fades out over its upper 40 percent and fades in over its lowest tenth.
  const float y = std::max((s - 0.6f) / 0.4f, 0.0f);
  const float zz = std::min(s / 0.1f, 1.0f);
  const float O = std::min(
      std::max((1.0f - smooth(y)) * smooth(zz) * std::max(1.0f - w * w, 0.0f) * (0.85f * x + 0.25f) * 0.75f, 0.0f),
      0.7f);
  out.alpha = O;
  out.colour[0] = l * O;
  out.colour[1] = 0.94f * l * O;
  out.colour[2] = 0.84f * l * O;
  return out;
}

inline uint32_t fnv_word(uint32_t h, uint32_t word) { return (h ^ word) * 16777619u; }
// Rounds to steps of 1/64, so tiny changes keep the key: 0.500 and 0.505 both give 32. Negative
// values wrap to a well-defined unsigned word.
inline uint32_t key_word(double v) { return static_cast<uint32_t>(static_cast<int64_t>(std::llround(64.0 * v))); }

}  // namespace

uint32_t vapour_card_key(const ScenePixels& s, const SceneBlock& b) {
  // Positions enter relative to the flame's anchor, so a card that moves with it keeps its key.
  // The clock t is not among the inputs; serial / 2 stands in for it and brings a new key every
  // second frame.
  const double values[16] = {static_cast<double>(b.phase),
                             static_cast<double>(b.kind),
                             b.flame_heat,
                             b.flame_width,
                             static_cast<double>(b.flame_palette),
                             static_cast<double>(b.w),
                             static_cast<double>(b.h),
                             static_cast<double>(b.x) - b.flame_x,
                             static_cast<double>(b.y) - b.base_row,
                             static_cast<double>(b.flame_y) - b.base_row,
                             s.fade_black,
                             s.fade_white,
                             s.sprite_darken,
                             s.sprite_brighten,
                             b.kind == 3 ? static_cast<double>(s.sky_dim) : 1.0,
                             static_cast<double>(s.serial / 2)};
  uint32_t h = 0x811C9DC5u;
  for (double v : values) h = fnv_word(h, key_word(v));
  return h;
}

void paint_vapour_card(const ScenePixels& s, const SceneBlock& b, int32_t cell_column, int32_t cell_row, float t) {
  if (b.slot < 0) return;
  const size_t slot = static_cast<size_t>(b.slot);
  // The resize may move the buffer, so the pointer into it is taken afterwards and must not be
  // kept across calls.
  if (g_cell_corner_alpha.size() < (slot + 1) * kCellCorners) g_cell_corner_alpha.resize((slot + 1) * kCellCorners, 0);
  uint8_t* alphas = &g_cell_corner_alpha[slot * kCellCorners];
  // The atlas is the lift code's buffer; the cards stage owns its cells now.
  uint8_t* atlas = const_cast<uint8_t*>(s.block_atlas);
  const int32_t aw = s.block_atlas_width;
  const int32_t w = std::clamp(b.w, 0, 32), h = std::clamp(b.h, 0, 32);
  const size_t atlas_size = static_cast<size_t>(std::max(aw, 0)) * static_cast<size_t>(std::max(s.block_atlas_height, 0));
  const int32_t ox = cell_column * 32, oy = cell_row * 32;
  auto atlas_px = [&](int32_t i, int32_t j) -> uint8_t* {
    const size_t a = static_cast<size_t>(oy + j) * static_cast<size_t>(aw) + static_cast<size_t>(ox + i);
    // Null for pixels beyond the atlas or without one; the card is still painted into the store.
    return atlas && a < atlas_size ? atlas + a * 3 : nullptr;
  };

  const uint32_t key = vapour_card_key(s, b);
  VapourEntry& entry = g_vapour_cache[key];
  // A new key makes an empty entry here, which counts as a miss. A card painted at serial 10 is
  // copied at 11, then gets another key at 12; the serial test rejects an old entry whose key
  // comes round again.
  if (!entry.pixels.empty() && s.serial < entry.serial + 2u) {
    entry.serial = s.serial;
    for (int32_t j = 0; j < h; ++j)
      for (int32_t i = 0; i < w; ++i)
        if (uint8_t* px = atlas_px(i, j)) std::memcpy(px, &entry.pixels[(static_cast<size_t>(j) * w + i) * 3], 3);
    if (entry.alphas.size() == static_cast<size_t>(kCellCorners))
      std::memcpy(alphas, entry.alphas.data(), kCellCorners);
    g_copies.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  entry.serial = s.serial;
  entry.pixels.assign(static_cast<size_t>(w) * h * 3, 0);
  entry.alphas.assign(kCellCorners, 0);
  g_paints.fetch_add(1, std::memory_order_relaxed);

  // On the heap, not in the thread's static block: SDL starts its audio
  // thread with a 64 KiB stack that also has to hold every thread_local.
  static thread_local std::vector<float> scratch_store(static_cast<size_t>(kCorners) * kCorners * 3);
  float* const scratch = scratch_store.data();
  std::fill(scratch_store.begin(), scratch_store.end(), 0.0f);
  // A card smaller than the cell writes only part of the grid, so alphas of the slot's earlier
  // card must be cleared.
  std::memset(alphas, 0, kCellCorners);
  const bool alt = b.is_flame != 0;
  const float dark = alt ? s.sprite_darken : s.fade_black;
  const float white = alt ? s.sprite_brighten : s.fade_white;
  // The bounds are inclusive because w pixels need w + 1 corners.
  for (int32_t j = 0; j <= h; ++j)
    for (int32_t i = 0; i <= w; ++i) {
      const float X = static_cast<float>(b.x + i), Y = static_cast<float>(b.y + j);
      Corner c;
      if (b.kind == 3)
        c = mist_corner(s, b, X, Y);
      else if (b.kind == 1)
        c = flame_corner(b, X, Y, t);
      else
        c = smoke_corner(b, X, Y, t);
      float* out = &scratch[(j * kCorners + i) * 3];
      // White pulls the colour towards alpha, which is white in premultiplied form, and dark then
      // scales it down. Alpha 0.8, colour 0.2, white 0.5 and dark 0.25 give (0.3 + 0.2) * 0.75 =
      // 0.375.
      for (int k = 0; k < 3; ++k) out[k] = ((c.alpha - c.colour[k]) * white + c.colour[k]) * (1.0f - dark);
      alphas[j * kCorners + i] = static_cast<uint8_t>(std::lround(255.0f * clamp01(c.alpha)));
    }
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) {
      uint8_t* stored = &entry.pixels[(static_cast<size_t>(j) * w + i) * 3];
      for (int k = 0; k < 3; ++k) {
        // The rows step by kCorners even for narrow cards, matching how the corners were written.
        const float mean = (scratch[(j * kCorners + i) * 3 + k] + scratch[(j * kCorners + i + 1) * 3 + k] +
                            scratch[((j + 1) * kCorners + i) * 3 + k] + scratch[((j + 1) * kCorners + i + 1) * 3 + k]) /
                           4.0f;
        stored[k] = static_cast<uint8_t>(std::lround(255.0f * clamp01(mean)));
      }
      if (uint8_t* px = atlas_px(i, j)) std::memcpy(px, stored, 3);
    }
  std::memcpy(entry.alphas.data(), alphas, kCellCorners);
}

void vapour_cache_age(uint32_t serial) {
  for (auto it = g_vapour_cache.begin(); it != g_vapour_cache.end();) {
    // Adding to the stored serial avoids an unsigned underflow for small serials. An entry used at
    // 10 survives 14 and goes at 15.
    if (it->second.serial + 4u < serial)
      it = g_vapour_cache.erase(it);
    else
      ++it;
  }
}

namespace vapour_detail {
uint64_t paints() { return g_paints.load(std::memory_order_relaxed); }
uint64_t copies() { return g_copies.load(std::memory_order_relaxed); }
}  // namespace vapour_detail

}  // namespace zan
