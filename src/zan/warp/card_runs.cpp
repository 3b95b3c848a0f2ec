// Stage "mesh.card_runs": every lifted block becomes a card of the mesh. Its
// 33 x 33 vertex grid is placed (walls through their own pixels' places,
// everything else standing upright at its foot, plants swaying), its runs
// of atlas texels are appended to g_mesh_runs block after block in scenery
// order, and after each card the runs of the pixels that must cover it.
// Reads the frame's places, the scene's own depth layers, the blocks, the
// atlas mask and the cover layers; writes the cards' entries of g_mesh_xy
// and appends to g_mesh_runs.
#include "zan/warp/card_runs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/falls_noise.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPhaseWrap = 41.6f;

struct CardSwitches {
  float amplitude = 1.75f, speed = 1.6f;
  bool sort_tie = false, tie_any = false;
  float prop_sway = -1.0f;
};
const CardSwitches& card_switches() {
  static EnvOnce<CardSwitches> once;
  return once.get([] {
    CardSwitches s;
    if (const char* v = env_text("ZAN_RAIN_SWAY")) std::sscanf(v, "%f,%f", &s.amplitude, &s.speed);
    s.sort_tie = env_switch("ZAN_SCENERY_SORT_TIE", EnvSwitch::OnWhenSet);
    s.tie_any = env_switch("ZAN_CARD_TIE_ANY", EnvSwitch::OnWhenSet);
    const char* sway = env_text("ZAN_PROP_SWAY");
    s.prop_sway = sway ? static_cast<float>(std::atof(sway)) : -1.0f;
    return s;
  });
}

// Reused lists: per-block cover offsets, the cover pixels, the model pixels
// every cover list ends with, the rebuilt lists, and the scenery order.
std::vector<int32_t> g_cover_offsets;
std::vector<uint32_t> g_cover_pixels;
std::vector<uint32_t> g_cover_extra;
std::vector<uint32_t> g_cover_merged;
std::vector<uint32_t> g_cover_scratch;
std::vector<int32_t> g_cover_depth;
std::vector<int32_t> g_card_order;
std::vector<uint8_t> g_slot_seen;

bool is_waterfall(const SceneBlock& b) { return b.kind == 3; }
bool along_z(const SceneBlock& b) {
  return b.phase >= 0 && b.phase < kFallsSegments && kFallsSegmentTable[b.phase].along_z;
}
int32_t clamp_bucket(int64_t q) { return q + 1 < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(q + 1, INT_MAX)); }

// Stable merge sort of [first, first + count) by g_cover_depth, through
// the reused scratch (std::stable_sort would allocate its own).
void sort_by_depth(uint32_t* data, size_t count) {
  if (count < 2) return;
  g_cover_scratch.resize(count);
  uint32_t* a = data;
  uint32_t* b = g_cover_scratch.data();
  const int32_t* depth = g_cover_depth.data();
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t lo = 0; lo < count; lo += 2 * width) {
      const size_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
      size_t i = lo, j = mid, o = lo;
      while (i < mid && j < hi) b[o++] = depth[a[j]] < depth[a[i]] ? a[j++] : a[i++];
      while (i < mid) b[o++] = a[i++];
      while (j < hi) b[o++] = a[j++];
    }
    std::swap(a, b);
  }
  if (a != data) std::copy(a, a + count, data);
}

struct Cards {
  const WarpFrame* f;
  const ScenePixels* s;
  float sway_time, gain;
  float amplitude;  // below 0: ask plant_sway per card
};

float card_amplitude(const Cards& c) {
  if (c.amplitude >= 0.0f) return c.amplitude;
  return feature_flag(FeatureFlag::plant_sway) ? 2.0f : 0.0f;
}


float* card_vertex(const WarpFrame& f, const SceneBlock& b, int32_t i, int32_t j) {
  const size_t v = static_cast<size_t>(f.grid_vertices) + static_cast<size_t>(b.slot) * kCellCorners +
                   static_cast<size_t>(j) * 33 + static_cast<size_t>(i);
  return g_mesh_xy.data() + v * 2;
}

void wall_vertices(const Cards& c, const SceneBlock& b, int32_t number, int32_t bw, int32_t bh) {
  const WarpFrame& f = *c.f;
  const ScenePixels& s = *c.s;
  const int32_t w = f.width, h = f.height;
  const auto shows = [&](int32_t x, int32_t y) {
    return x >= 0 && x < w && y >= 0 && y < h && f.lift[static_cast<size_t>(y) * w + x] == number;
  };
  int16_t row_min[32], row_max[32];
  for (int32_t r = 0; r < bh; ++r) {
    int16_t lo = static_cast<int16_t>(bw), hi = -1;
    for (int32_t col = 0; col < bw; ++col)
      if (shows(b.x + col, b.y + r)) {
        lo = std::min<int16_t>(lo, static_cast<int16_t>(col));
        hi = static_cast<int16_t>(col);
      }
    row_min[r] = lo;
    row_max[r] = hi;
  }
  for (int32_t j = 0; j <= bh; ++j) {
    for (int32_t i = 0; i <= bw; ++i) {
      bool inside = false;
      for (int32_t r : {j - 1, j})
        if (r >= 0 && r < bh && row_max[r] >= 0 && i >= row_min[r] && i <= row_max[r] + 1) inside = true;
      int64_t best = -1;
      if (inside) {
        for (int32_t r : {j - 1, j}) {
          if (r < 0 || r >= bh) continue;
          for (int32_t col : {i - 1, i}) {
            if (col < 0 || col >= bw || !shows(b.x + col, b.y + r)) continue;
            const int64_t p = static_cast<int64_t>(b.y + r) * w + (b.x + col);
            if (best < 0 || s.xz[p] > s.xz[best] || (s.xz[p] == s.xz[best] && s.y[p] > s.y[best])) best = p;
          }
        }
      }
      float* out = card_vertex(f, b, i, j);
      if (best < 0) {
        out[0] = static_cast<float>(b.x + i);
        out[1] = static_cast<float>(b.y + j);
        continue;
      }
      const bool nolook = f.nolook_mask && f.nolook_mask[best];
      const CornerXY q = project_place(f, static_cast<float>(s.xz[best]), static_cast<float>(s.y[best]),
                                       s.surface[best], nolook, static_cast<int32_t>(best / w),
                                       static_cast<float>(b.x + i), static_cast<float>(b.y + j));
      out[0] = q.x;
      out[1] = q.y;
    }
  }
}

void upright_vertices(const Cards& c, const SceneBlock& b, int32_t bw, int32_t bh) {
  const WarpFrame& f = *c.f;
  float sway = 0.0f;
  if (!is_waterfall(b) && b.is_prop && b.cell_flag) {
    const float amp = card_amplitude(c) * c.gain;
    if (amp > 0.0f) sway = sway_wave(c.sway_time, b.centre_x + b.centre_z) * amp;
  }
  const bool ridged = b.spire[0] >= 0;
  const float half = static_cast<float>(bw / 2);
  // A column's depth and height hold down the card: its place once.
  UprightPlace column[33];
  for (int32_t i = 0; i <= bw; ++i) {
    const int32_t xv = b.x + i;
    float D = static_cast<float>(b.xz), Y = static_cast<float>(b.height);
    if (is_waterfall(b)) {
      const float along = 2.0f * (static_cast<float>(i) - half);
      D = along_z(b) ? D - along : D + along;
    } else if (ridged) {
      const int32_t ridge = b.spire[0];
      D = static_cast<float>(b.xz + b.spire[1] - 2 * std::min(std::abs(xv - ridge), 16));
      const float rise = xv < ridge   ? static_cast<float>(b.spire[2])
                         : xv > ridge ? static_cast<float>(b.spire[3])
                                      : (static_cast<float>(b.spire[2]) + static_cast<float>(b.spire[3])) / 2.0f;
      Y += rise;
    }
    column[i] = upright_place(f, D, Y);
  }
  for (int32_t j = 0; j <= bh; ++j) {
    const float yv = static_cast<float>(b.y + j);
    const float o = sway != 0.0f ? sway_offset(sway, b.base_row, yv) : 0.0f;
    float* out = card_vertex(f, b, 0, j);
    for (int32_t i = 0; i <= bw; ++i) {
      out[2 * i] = column[i].x(static_cast<float>(b.x + i) + o);
      out[2 * i + 1] = column[i].y(yv);
    }
  }
}

void card_vertices(const Cards& c, const SceneBlock& b, int32_t number) {
  if (b.slot < 0 || b.slot >= c.f->card_count) return;
  const int32_t bw = std::min(b.w, 32), bh = std::min(b.h, 32);
  if (b.per_pixel_depth)
    wall_vertices(c, b, number, std::max(bw, 0), std::max(bh, 0));
  else if (bw >= 0 && bh >= 0)
    upright_vertices(c, b, bw, bh);
}

// Cards first..end-1 of the scenery order.
void vertex_chunk(void* context, int, int first, int end) {
  const Cards& c = *static_cast<const Cards*>(context);
  for (int32_t o = first; o < end; ++o) {
    const int32_t k = g_card_order[static_cast<size_t>(o)];
    card_vertices(c, c.s->blocks[k], k + 1);
  }
}

void wall_runs(const Cards& c, const SceneBlock& b, int32_t number, int32_t bw, int32_t bh,
               std::vector<MeshRun>& runs) {
  const WarpFrame& f = *c.f;
  const ScenePixels& s = *c.s;
  const int32_t w = f.width, h = f.height;
  const uint8_t* used = s.block_atlas_used;
  const int32_t columns = std::max(s.block_atlas_columns, 1);
  const int32_t cx = b.slot % columns * 32, cy = b.slot / columns * 32;
  for (int32_t r = 0; r < bh; ++r)
    for (int32_t col = 0; col < bw; ++col) {
      const int32_t x = b.x + col, y = b.y + r;
      if (x < 0 || x >= w || y < 0 || y >= h) continue;
      const size_t p = static_cast<size_t>(y) * w + x;
      if (f.lift[p] != number) continue;
      if (used && !used[static_cast<size_t>(cy + r) * s.block_atlas_width + (cx + col)]) continue;
      const int64_t d = static_cast<int64_t>(s.xz[p]) - f.run_xz_min;
      const int32_t bucket = d < 4 ? 0 : static_cast<int32_t>(std::min<int64_t>(d >> 2, INT_MAX));
      runs.push_back({col, col + 1, r, b.slot, bucket});
    }
}

void upright_runs(const Cards& c, const SceneBlock& b, int32_t bw, int32_t bh, std::vector<MeshRun>& runs) {
  const WarpFrame& f = *c.f;
  const ScenePixels& s = *c.s;
  if (bw < 1 || bh == 0) return;
  const uint8_t* used = s.block_atlas_used;
  const int32_t columns = std::max(s.block_atlas_columns, 1);
  const int32_t cx = b.slot % columns * 32, cy = b.slot / columns * 32;
  const bool flat = b.spire[0] < 0;
  const bool fall = is_waterfall(b);
  int32_t card_bucket = b.is_overlay ? -2 : -1;
  if (!fall && b.is_prop)
    card_bucket = clamp_bucket((static_cast<int64_t>(b.xz) + b.spire_size + 32 - f.run_xz_min) / 4);
  for (int32_t r = 0; r < bh; ++r) {
    const auto on = [&](int32_t col) {
      return !used || used[static_cast<size_t>(cy + r) * s.block_atlas_width + (cx + col)] != 0;
    };
    int32_t col = 0;
    while (col < bw) {
      if (!on(col)) {
        ++col;
        continue;
      }
      const int32_t start = col;
      if (fall) {
        col = start + 1;
        if (col < bw && on(col) && flat && start % 2 == 0) ++col;
      } else {
        ++col;
        while (flat && col < bw && on(col)) ++col;
      }
      int32_t bucket = card_bucket;
      if (fall) {
        const int64_t half = bw / 2;
        const int64_t step = along_z(b) ? 2 * (half - start) : 2 * (start - half);
        const int64_t e = std::max<int64_t>(4 * (static_cast<int64_t>(b.y) + r - s.oy - s.ky) + 74,
                                            static_cast<int64_t>(b.xz) + 64 + step);
        bucket = clamp_bucket((e - f.run_xz_min) / 4);
      }
      runs.push_back({start, col, r, b.slot, bucket});
    }
  }
}

// The cover lists of every block number 1..count as ranges of g_cover_pixels
// (offsets[n]..offsets[n + 1]); false when there are none.
bool cover_lists(const WarpFrame& f, const ScenePixels& s, int32_t count) {
  const uint8_t* kind = s.under_unit;
  const uint8_t* owner = s.under_unit_id;
  g_cover_offsets.reserve(kMostSceneBlocks + 2);
  g_cover_offsets.assign(static_cast<size_t>(count) + 2, 0);
  g_cover_pixels.clear();
  if (!f.lift || !kind || !owner) return false;
  // The pixel lists hold each pixel at most once: room for the whole view,
  // so that a moving view allocates nothing.
  const size_t view = static_cast<size_t>(f.pixel_count);
  g_cover_pixels.reserve(view);
  g_cover_extra.reserve(view);
  const bool turned = std::fabs(snap_look_angle(false)) + std::fabs(snap_look_angle(true)) > 0.01f ||
                      snap_strike_blend() > 0.0f;
  const size_t n = static_cast<size_t>(f.pixel_count);
  const auto counts = [&](size_t p) {
    const int32_t v = owner[p];
    return kind[p] != 0 && (kind[p] == 1 || turned) && v >= 1 && v <= count;
  };
  size_t counted = 0;
  for (size_t p = 0; p < n; ++p) {
    if (p + 8 <= n && eight_zero(kind + p)) {
      p += 7;
      continue;
    }
    if (counts(p)) {
      ++g_cover_offsets[static_cast<size_t>(owner[p]) + 1];
      ++counted;
    }
  }
  if (counted == 0) return false;
  for (size_t i = 1; i < g_cover_offsets.size(); ++i) g_cover_offsets[i] += g_cover_offsets[i - 1];
  g_cover_pixels.resize(counted);
  // Fill through a moving cursor per block, then restore the offsets.
  for (size_t p = 0; p < n; ++p)
    if (counts(p)) g_cover_pixels[static_cast<size_t>(g_cover_offsets[owner[p]]++)] = static_cast<uint32_t>(p);
  for (size_t i = g_cover_offsets.size() - 1; i > 0; --i) g_cover_offsets[i] = g_cover_offsets[i - 1];
  g_cover_offsets[0] = 0;
  const uint8_t* model = s.model_code;
  if (!model) return true;
  g_cover_extra.clear();
  for (size_t p = 0; p < n; ++p)
    if (model[p] != 0 && model[p] != 3 && f.lift[p] != 0) g_cover_extra.push_back(static_cast<uint32_t>(p));
  const SceneBlock* blocks = s.blocks;
  const auto cover_depth = [&](uint32_t p) {
    const int32_t b = f.lift[p];
    if (b >= 1 && b <= count && (blocks[b - 1].per_pixel_depth || blocks[b - 1].is_prop)) return s.xz[p];
    return f.place_xz[p];
  };
  g_cover_depth.resize(n);
  for (uint32_t p : g_cover_pixels) g_cover_depth[p] = cover_depth(p);
  for (uint32_t p : g_cover_extra) g_cover_depth[p] = cover_depth(p);
  // Each list is the stable depth order of the block's own pixels followed
  // by the model pixels: the model pixels sorted once, each block's own
  // sorted alone, then merged with ties to the own pixels.
  const int32_t* depth = g_cover_depth.data();
  sort_by_depth(g_cover_extra.data(), g_cover_extra.size());
  const size_t merged = g_cover_pixels.size() + static_cast<size_t>(count) * g_cover_extra.size();
  if (g_cover_merged.capacity() < merged) g_cover_merged.reserve(merged + merged / 2);
  g_cover_merged.resize(merged);
  uint32_t* out = g_cover_merged.data();
  int32_t at = 0;
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t own0 = g_cover_offsets[k], own1 = g_cover_offsets[k + 1];
    g_cover_offsets[k] = at;
    uint32_t* own = g_cover_pixels.data() + own0;
    const size_t owns = static_cast<size_t>(own1 - own0);
    sort_by_depth(own, owns);
    const uint32_t* extra = g_cover_extra.data();
    const size_t extras = g_cover_extra.size();
    size_t i = 0, j = 0;
    uint32_t* o = out + at;
    while (i < owns && j < extras) *o++ = depth[extra[j]] < depth[own[i]] ? extra[j++] : own[i++];
    while (i < owns) *o++ = own[i++];
    while (j < extras) *o++ = extra[j++];
    at += static_cast<int32_t>(owns + extras);
  }
  g_cover_offsets[static_cast<size_t>(count) + 1] = at;
  g_cover_pixels.swap(g_cover_merged);
  // The two lists trade places every frame: both keep the larger room.
  if (g_cover_merged.capacity() < g_cover_pixels.capacity()) g_cover_merged.reserve(g_cover_pixels.capacity());
  return true;
}

void cover_runs(const Cards& c, int32_t number, int32_t count, std::vector<MeshRun>& runs) {
  const WarpFrame& f = *c.f;
  const SceneBlock* blocks = c.s->blocks;
  const int32_t w = f.width;
  for (int32_t i = g_cover_offsets[number]; i < g_cover_offsets[number + 1]; ++i) {
    const uint32_t p = g_cover_pixels[static_cast<size_t>(i)];
    const int32_t px = static_cast<int32_t>(p % static_cast<uint32_t>(w)), py = static_cast<int32_t>(p / static_cast<uint32_t>(w));
    const int32_t b = f.lift[p];
    if (b >= 1 && b <= count && (blocks[b - 1].per_pixel_depth || blocks[b - 1].is_prop)) {
      const SceneBlock& cover = blocks[b - 1];
      if (cover.slot >= 0 && cover.slot < f.card_count)
        runs.push_back({px - cover.x, px - cover.x + 1, py - cover.y, cover.slot, -1});
    } else if (f.place_surface[p] != 0) {
      runs.push_back({px, px + 1, py, -4, -1});
    }
  }
}

// A chunk of the scenery order: its cards' runs, each card's followed by
// those of the pixels that cover it, in order; the chunks join in order.
struct RunCards {
  const Cards* c;
  int32_t count;
  bool covers;
};
constexpr int32_t kRunCardsChunk = 4;
std::vector<std::vector<MeshRun>> g_card_run_chunks;

void run_chunk(void* context, int chunk, int first, int end) {
  const RunCards& pass = *static_cast<const RunCards*>(context);
  const Cards& c = *pass.c;
  const SceneBlock* blocks = c.s->blocks;
  std::vector<MeshRun>& runs = g_card_run_chunks[static_cast<size_t>(chunk)];
  runs.clear();
  // A card makes at most a run a texel of its 32 x 32 cell, and the cover
  // runs are at most the frame's cover pixels: room for that whatever
  // cards a chunk gets, so that a moving view does not allocate.
  const size_t most = static_cast<size_t>(kRunCardsChunk) * 32 * 32 + (pass.covers ? g_cover_pixels.size() : 0);
  if (runs.capacity() < most) runs.reserve(most);
  for (int32_t o = first; o < end; ++o) {
    const int32_t k = g_card_order[static_cast<size_t>(o)];
    const SceneBlock& b = blocks[k];
    // A block without a cell of this mesh has nothing to draw.
    if (b.slot < 0 || b.slot >= c.f->card_count) continue;
    const int32_t bw = std::min(b.w, 32), bh = std::min(b.h, 32);
    const int32_t number = k + 1;
    if (b.per_pixel_depth)
      wall_runs(c, b, number, std::max(bw, 0), std::max(bh, 0), runs);
    else
      upright_runs(c, b, bw, bh, runs);
    if (pass.covers) cover_runs(c, number, pass.count, runs);
  }
}

}  // namespace

void rain_sway_factors(float* amplitude, float* speed) {
  const CardSwitches& sw = card_switches();
  *amplitude = sw.amplitude;
  *speed = sw.speed;
}

void rain_sway_step(float rain_amount, uint32_t serial, float* sway_time, float* gain) {
  const CardSwitches& sw = card_switches();
  RainSway& r = g_rain_sway;
  r.amount += std::clamp(rain_amount - r.amount, -1.0f / 60.0f, 1.0f / 60.0f);
  if (r.last_serial != 0) {
    const uint32_t d = serial - r.last_serial;
    if (d <= 600) {
      r.phase += (sw.speed - 1.0f) * r.amount * static_cast<float>(d) / 60.0f;
      r.phase = std::fmod(r.phase, kPhaseWrap);
    }
  }
  r.last_serial = serial;
  *sway_time = static_cast<float>(serial % 86400u) / 60.0f + r.phase;
  *gain = 1.0f + (sw.amplitude - 1.0f) * r.amount;
}

bool card_order_less(const SceneBlock& a, const SceneBlock& b) {
  const CardSwitches& sw = card_switches();
  const int64_t ka = static_cast<int64_t>(a.xz) - (a.has_card && !sw.sort_tie ? 32 : 0);
  const int64_t kb = static_cast<int64_t>(b.xz) - (b.has_card && !sw.sort_tie ? 32 : 0);
  if (ka != kb) return ka < kb;
  if (a.height != b.height) return a.height < b.height;
  if (!sw.tie_any && a.order != b.order) return a.order > b.order;
  return false;
}

float sway_wave(float sway_time, float q) {
  return std::sin(kTwoPi * (sway_time / 3.2f - q / 384.0f)) * 0.65f +
         std::sin(kTwoPi * (sway_time / 1.3f - q / 160.0f) + 1.7f) * 0.35f;
}

float sway_offset(float sway, float foot_row, float yv) {
  const float t = foot_row - yv;
  if (!(t > 0.0f)) return 0.0f;
  return sway * std::pow(std::min(t / 32.0f, 1.5f), 1.5f);
}

void card_runs(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  Cards c{&f, &s, 0.0f, 1.0f, card_switches().prop_sway};
  rain_sway_step(s.weather_level, s.serial, &c.sway_time, &c.gain);
  const SceneBlock* blocks = s.blocks;
  const int32_t count = blocks ? s.block_count : 0;
  if (!f.lift || count < 1) return;
  const bool covers = cover_lists(f, s, count);
  g_card_order.reserve(kMostSceneBlocks);
  g_card_order.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) g_card_order[static_cast<size_t>(k)] = k;
  std::sort(g_card_order.begin(), g_card_order.end(),
            [blocks](int32_t a, int32_t b) { return card_order_less(blocks[a], blocks[b]); });
  // The vertices on the lanes, a few cards a chunk: every card writes its
  // own cell. Two cards in one cell (the later one's vertices win) run in
  // order on this thread.
  c.amplitude = card_amplitude(c);
  g_slot_seen.assign(static_cast<size_t>(std::max(f.card_count, 0)), 0);
  bool shared = false;
  for (int32_t k : g_card_order) {
    const int32_t slot = blocks[k].slot;
    if (slot < 0 || slot >= f.card_count) continue;
    shared = shared || g_slot_seen[static_cast<size_t>(slot)];
    g_slot_seen[static_cast<size_t>(slot)] = 1;
  }
  if (shared)
    vertex_chunk(&c, 0, 0, count);
  else
    mesh_parallel_for(count, 2, vertex_chunk, &c);

  // The runs on the lanes, a few cards a chunk, each chunk into its own
  // list; the lists join in chunk order, the scenery order.
  const size_t chunks = static_cast<size_t>((count + kRunCardsChunk - 1) / kRunCardsChunk);
  if (g_card_run_chunks.size() < chunks) g_card_run_chunks.resize(chunks);
  RunCards pass{&c, count, covers};
  mesh_parallel_for(count, kRunCardsChunk, run_chunk, &pass);
  for (size_t k = 0; k < chunks; ++k)
    g_mesh_runs.insert(g_mesh_runs.end(), g_card_run_chunks[k].begin(), g_card_run_chunks[k].end());
}

}  // namespace zan
