// Stage "warp.places": every frame pixel gets a place (depth code, height,
// surface kind) from the scene layers; lifted pixels take the ground's
// place, and surface places spread up to three pixels into holes that show
// the lower layers. Then the mean view height and the held reference height.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/byte_words.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/mesh.h"
#include "zan/warp/warp.h"
#include "zan/warp/warp_frame.h"

namespace zan {

namespace {

// Process-wide buffers: sized each frame, capacity kept.
std::vector<int32_t> g_place_xz;
std::vector<int32_t> g_place_y;
std::vector<uint8_t> g_place_surface;
std::vector<uint8_t> g_card_mask;
std::vector<uint8_t> g_hole;
std::vector<uint8_t> g_spread_distance;
std::vector<uint32_t> g_seed_queue;

// Top layer 0 or 1 (bits 1 to 3 of the code clear).
bool low_top_layer(uint8_t code) { return (code & 0x0E) == 0; }

}  // namespace

const std::vector<uint8_t>& warp_places_card_mask() { return g_card_mask; }

namespace {

struct PlacePass {
  const WarpFrame* f;
  int32_t* pxz;
  int32_t* py;
  uint8_t* psurf;
  uint8_t* hole;
  uint8_t* card;  // null: no card mask this frame
  int32_t block_count;
  bool wider;
};

// Pixels begin..stop-1: the places copied from the scene, lifted pixels
// moved to the ground's place, the card mask and the holes.
void place_pixels(const PlacePass& pass, size_t begin, size_t stop) {
  const WarpFrame& f = *pass.f;
  const ScenePixels& s = *f.scene;
  const size_t count = stop - begin;
  int32_t* pxz = pass.pxz;
  int32_t* py = pass.py;
  uint8_t* psurf = pass.psurf;
  uint8_t* hole = pass.hole;
  const auto copy = [&](auto* dst, const auto* src) {
    if (src)
      std::memcpy(dst + begin, src + begin, count * sizeof *dst);
    else
      std::memset(dst + begin, 0, count * sizeof *dst);
  };
  copy(pxz, s.xz);
  copy(py, s.y);
  copy(psurf, s.surface);
  std::memset(g_spread_distance.data() + begin, 0, count);

  const uint8_t* lift = s.lift;
  const SceneBlock* blocks = s.blocks;
  const int32_t block_count = pass.block_count;
  const uint8_t* model = s.model_code;
  if (uint8_t* card = pass.card) {
    const auto card_pixel = [&](size_t i) {
      const int v = lift[i];
      card[i] = v >= 1 && v <= block_count && (blocks[v - 1].is_prop || blocks[v - 1].per_pixel_depth) &&
                        (!model || model[i] == 0)
                    ? 1
                    : 0;
    };
    // Eight pixels at a time: a pixel that lifts nothing is no card pixel.
    size_t i = begin;
    for (; i + 8 <= stop; i += 8) {
      std::memset(card + i, 0, 8);
      for (uint64_t lifted = bytes_nonzero(word_at(lift, i)); lifted != 0; lifted &= lifted - 1)
        card_pixel(i + static_cast<size_t>(std::countr_zero(lifted) >> 3));
    }
    for (; i < stop; ++i) card_pixel(i);
  }

  const bool wider = pass.wider;
  const uint8_t* codes = f.codes;
  const uint8_t* layers = s.pixel_layers;
  // A lifted pixel takes the ground's place.
  const auto lifted_pixel = [&](size_t i) {
    const uint8_t code = codes[i];
    pxz[i] = s.ground_xz ? s.ground_xz[i] : 0;
    py[i] = s.ground_y ? s.ground_y[i] : 0;
    psurf[i] = s.ground_surface ? s.ground_surface[i] : 0;
    if (wider && code == 255) psurf[i] = 0;
    const bool low = layers ? layers[i] < 32 : low_top_layer(code);
    hole[i] = low && psurf[i] == 0 && !(model && model[i] != 0) ? 1 : 0;
  };
  // Eight pixels at a time as if none lifted (the wide frame's empty codes
  // clear the surface; a hole is a low top layer over no surface), then the
  // lifted ones among them again.
  size_t i = begin;
  for (; i + 8 <= stop; i += 8) {
    const uint64_t c = word_at(codes, i);
    uint64_t surf = word_at(psurf, i);
    if (wider) surf &= ~((bytes_equal(c, 255) >> 7) * 0xFF);
    const uint64_t holes = (bytes_equal(c & 0x0E0E0E0E0E0E0E0Eull, 0) & bytes_equal(surf, 0)) >> 7;
    std::memcpy(psurf + i, &surf, 8);
    std::memcpy(hole + i, &holes, 8);
    if (lift)
      for (uint64_t lifted = bytes_nonzero(word_at(lift, i)); lifted != 0; lifted &= lifted - 1)
        lifted_pixel(i + static_cast<size_t>(std::countr_zero(lifted) >> 3));
  }
  for (; i < stop; ++i) {
    const uint8_t code = codes[i];
    if (lift && lift[i] != 0) {
      lifted_pixel(i);
    } else {
      if (wider && code == 255) psurf[i] = 0;
      hole[i] = low_top_layer(code) && psurf[i] == 0 ? 1 : 0;
    }
  }
}

void place_rows(void* context, int, int first, int end) {
  const PlacePass& pass = *static_cast<const PlacePass*>(context);
  const size_t w = static_cast<size_t>(pass.f->width);
  place_pixels(pass, static_cast<size_t>(first) * w, static_cast<size_t>(end) * w);
}

// The spread's seeds of each chunk of rows, in scan order; joined in chunk
// order they are the seeds of the whole frame in scan order.
std::vector<std::vector<uint32_t>> g_chunk_seeds;

void seed_rows(void* context, int chunk, int first, int end) {
  const PlacePass& pass = *static_cast<const PlacePass*>(context);
  const int32_t w = pass.f->width, h = pass.f->height;
  const uint8_t* psurf = pass.psurf;
  const uint8_t* hole = pass.hole;
  std::vector<uint32_t>& seeds = g_chunk_seeds[static_cast<size_t>(chunk)];
  seeds.clear();
  // Eight pixels none of whose neighbours is a hole hold no seed.
  const auto clear = [](const uint8_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word == 0;
  };
  for (int32_t y = first; y < end; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if (x > 0 && x + 9 <= w && clear(hole + i - 1) && clear(hole + i + 1) && (y == 0 || clear(hole + i - w)) &&
          (y + 1 >= h || clear(hole + i + w))) {
        x += 7;
        continue;
      }
      if (psurf[i] == 0) continue;
      if ((x > 0 && hole[i - 1]) || (x + 1 < w && hole[i + 1]) || (y > 0 && hole[i - w]) ||
          (y + 1 < h && hole[i + w]))
        seeds.push_back(static_cast<uint32_t>(i));
    }
  }
}

}  // namespace

void warp_places(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  const size_t n = static_cast<size_t>(f.pixel_count);
  const int32_t w = f.width, h = f.height;
  g_place_xz.resize(n);
  g_place_y.resize(n);
  g_place_surface.resize(n);
  int32_t* pxz = g_place_xz.data();
  int32_t* py = g_place_y.data();
  uint8_t* psurf = g_place_surface.data();
  f.place_xz = pxz;
  f.place_y = py;
  f.place_surface = psurf;

  const uint8_t* lift = s.lift;
  const SceneBlock* blocks = s.blocks;
  const int32_t block_count = blocks ? s.block_count : 0;

  g_card_mask.clear();
  bool any_card = false;
  if (lift && block_count > 0)
    for (int32_t b = 0; b < block_count && !any_card; ++b) any_card = blocks[b].is_prop || blocks[b].per_pixel_depth;
  if (any_card) g_card_mask.resize(n);

  g_hole.resize(n);
  g_spread_distance.resize(n);
  uint8_t* hole = g_hole.data();
  uint8_t* dist = g_spread_distance.data();
  PlacePass pass{&f, pxz, py, psurf, hole, any_card ? g_card_mask.data() : nullptr, block_count, w > f.view_w};
  const bool rows = w > 0 && h > 0 && n == static_cast<size_t>(w) * static_cast<size_t>(h);
  const int32_t chunk = row_pool_chunk();
  if (rows) {
    mesh_parallel_for(h, chunk, place_rows, &pass);
  } else if (n > 0) {
    place_pixels(pass, 0, n);  // not a whole number of rows: one run
  }

  // Seeds in scan order, then a breadth-first spread of at most 3 steps.
  g_seed_queue.clear();
  if (w > 0 && h > 0) {
    const size_t chunks = rows ? static_cast<size_t>((h + chunk - 1) / chunk) : 1;
    if (g_chunk_seeds.size() < chunks) g_chunk_seeds.resize(chunks);
    if (rows)
      mesh_parallel_for(h, chunk, seed_rows, &pass);
    else
      seed_rows(&pass, 0, 0, h);
    for (size_t c = 0; c < chunks; ++c)
      g_seed_queue.insert(g_seed_queue.end(), g_chunk_seeds[c].begin(), g_chunk_seeds[c].end());
  }
  for (size_t q = 0; q < g_seed_queue.size(); ++q) {
    const uint32_t i = g_seed_queue[q];
    if (dist[i] > 2) continue;
    const int32_t x = static_cast<int32_t>(i % w), y = static_cast<int32_t>(i / w);
    const int64_t next[4] = {x > 0 ? int64_t(i) - 1 : -1, x + 1 < w ? int64_t(i) + 1 : -1,
                             y > 0 ? int64_t(i) - w : -1, y + 1 < h ? int64_t(i) + w : -1};
    for (int64_t k : next) {
      if (k < 0 || !hole[k]) continue;
      hole[k] = 0;
      psurf[k] = psurf[i];
      pxz[k] = pxz[i];
      py[k] = py[i];
      dist[k] = static_cast<uint8_t>(dist[i] + 1);
      g_seed_queue.push_back(static_cast<uint32_t>(k));
    }
  }
}

namespace {

struct MeanPass {
  const WarpFrame* f;
  int32_t y0, x0, x1;  // the view's rows from y0, columns x0..x1-1, clipped to the frame
};
// Per chunk of view rows: the sum of the surface heights and their count.
std::vector<int64_t> g_mean_sums;
std::vector<uint64_t> g_mean_counts;

void mean_rows(void* context, int chunk, int first, int end) {
  const MeanPass& pass = *static_cast<const MeanPass*>(context);
  const WarpFrame& f = *pass.f;
  int64_t sum = 0;
  uint64_t count = 0;
  const uint8_t* const surface = f.place_surface;
  const int32_t* const heights = f.place_y;
  for (int32_t y = pass.y0 + first; y < pass.y0 + end; ++y) {
    const size_t row = static_cast<size_t>(y) * f.width;
    int32_t x = pass.x0;
#if defined(__SSE2__)
    // Four pixels at a time: the heights of surface pixels widened to 64
    // bits and summed in two lanes each (whole numbers: the order of the
    // additions does not change the total).
    const __m128i zero = _mm_setzero_si128();
    __m128i low = zero, high = zero, counted = zero;
    for (; x + 4 <= pass.x1; x += 4) {
      const size_t i = row + x;
      uint32_t bytes;
      std::memcpy(&bytes, surface + i, sizeof bytes);
      const __m128i kinds = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero), zero);
      const __m128i none = _mm_cmpeq_epi32(kinds, zero);
      const __m128i h = _mm_andnot_si128(none, _mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + i)));
      const __m128i sign = _mm_srai_epi32(h, 31);
      low = _mm_add_epi64(low, _mm_unpacklo_epi32(h, sign));
      high = _mm_add_epi64(high, _mm_unpackhi_epi32(h, sign));
      counted = _mm_sub_epi32(counted, _mm_cmpeq_epi32(none, zero));
    }
    alignas(16) int64_t sums[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_add_epi64(low, high));
    alignas(16) int32_t counts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), counted);
    sum += sums[0] + sums[1];
    count += static_cast<uint64_t>(counts[0]) + static_cast<uint64_t>(counts[1]) + static_cast<uint64_t>(counts[2]) +
             static_cast<uint64_t>(counts[3]);
#endif
    for (; x < pass.x1; ++x) {
      const size_t i = row + x;
      if (surface[i] == 0) continue;
      sum += heights[i];
      ++count;
    }
  }
  g_mean_sums[static_cast<size_t>(chunk)] = sum;
  g_mean_counts[static_cast<size_t>(chunk)] = count;
}

}  // namespace

float place_mean_height(const WarpFrame& f) {
  // Heights are whole numbers: summed as integers per chunk they give the
  // same total as one running double sum (exact below 2^53, which a frame's
  // int32 heights cannot reach).
  const int32_t y0 = std::max(f.view_y, 0), y1 = std::min(f.view_y + f.view_h, f.height);
  const int32_t x0 = std::max(f.view_x, 0), x1 = std::min(f.view_x + f.view_w, f.width);
  if (y0 >= y1 || x0 >= x1) return 0.0f;
  const int32_t rows = y1 - y0, chunk = row_pool_chunk();
  const size_t chunks = static_cast<size_t>((rows + chunk - 1) / chunk);
  if (g_mean_sums.size() < chunks) {
    g_mean_sums.resize(chunks);
    g_mean_counts.resize(chunks);
  }
  MeanPass pass{&f, y0, x0, x1};
  mesh_parallel_for(rows, chunk, mean_rows, &pass);
  int64_t sum = 0;
  uint64_t count = 0;
  for (size_t c = 0; c < chunks; ++c) {
    sum += g_mean_sums[c];
    count += g_mean_counts[c];
  }
  return count ? static_cast<float>(static_cast<double>(sum) / static_cast<double>(count)) : 0.0f;
}

float hold_reference_height(float mean) {
  static EnvOnce<float> hold_once;
  const float hold = hold_once.get([] {
    const char* v = env_text("ZAN_YREF_HOLD");
    return v ? static_cast<float>(std::atof(v)) : 0.5f;
  });
  if (!g_yref_ready.load(std::memory_order_relaxed)) {
    g_yref.store(mean, std::memory_order_relaxed);
    g_yref_ready.store(true, std::memory_order_relaxed);
  }
  float yref = g_yref.load(std::memory_order_relaxed);
  // A difference that is not a number moves too (the comparison fails).
  if (!(hold > std::fabs(mean - yref))) yref += 0.05f * (mean - yref);
  g_yref.store(yref, std::memory_order_relaxed);
  return yref;
}

}  // namespace zan
