// The roof cache: the scene layers after the roofs and boxes of up to four
// recent situations, keyed by what feeds them (the terrain key, the roof
// and box records and the pixels of their screen boxes), stored on a key's
// second appearance within the last eight keeping frames.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zan/layers/roofs.h"
#include "zan/layers/terrain.h"
#include "zan/scene/layer_copy.h"
#include "zan/scene/row_pool.h"

namespace zan {

namespace {

struct Mixer {
  uint64_t h = 0x14650fb0739d0383ull;
  void operator()(uint64_t v) {
    h = (h ^ v) * 0x100000001b3ull;
    h ^= h >> 29;
  }
};

uint64_t as_u64(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

uint64_t box_word(int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
  return as_u64(c0) << 48 | as_u64(c1) << 32 | as_u64(r0) << 16 | as_u64(r1);
}

// The resolved layer code of every code byte, for the source the frame's
// codes come from (the capture's pixel layers or the build's bytes).
struct CodeTable {
  const uint8_t* source;
  uint8_t code[256];
  explicit CodeTable(const SceneBuild& scene) {
    const FrameCapture* capture = scene.capture != nullptr ? scene.capture : &g_frame_capture;
    source = g_pixel_layers != nullptr ? g_pixel_layers : scene.codes;
    for (int byte = 0; byte < 256; ++byte) {
      const int top = byte & 15;
      if (g_pixel_layers != nullptr) {
        code[byte] = static_cast<uint8_t>(top == 4 ? byte >> 4 : top);
      } else {
        code[byte] = static_cast<uint8_t>(top < 4 && ((capture->layer_mask >> top) & 1) != 0 ? byte >> 4 : top);
      }
    }
  }
};

// A 64-bit hash of byte runs in four independent lanes of eight-byte
// words, so that a box's bytes cost a fraction of an instruction each.
struct WideHash {
  static constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
  uint64_t lane[4] = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull, 0xa4093822299f31d0ull, 0x082efa98ec4e6c89ull};
  static uint64_t step(uint64_t h, uint64_t w) {
    h = (h ^ w) * kMul;
    return h ^ (h >> 31);
  }
  void bytes(const uint8_t* p, size_t n) {
    uint64_t w[4];
    for (; n >= 32; p += 32, n -= 32) {
      std::memcpy(w, p, 32);
      for (int k = 0; k < 4; ++k) lane[k] = step(lane[k], w[k]);
    }
    for (; n >= 8; p += 8, n -= 8) {
      std::memcpy(w, p, 8);
      lane[0] = step(lane[0], w[0]);
    }
    uint64_t tail = n;  // the length keeps runs of different lengths apart
    for (size_t k = 0; k < n; ++k) tail |= static_cast<uint64_t>(p[k]) << (8 * (k + 1));
    lane[1] = step(lane[1], tail);
  }
  uint64_t fold() const {
    uint64_t h = 0;
    for (uint64_t v : lane) h = step(h, v);
    return h;
  }
};

// The pixels of a screen box: each pixel's resolved code with a bit for a
// dark colour; an open roof takes every pixel's colour too.
void mix_box(Mixer& m, const SceneBuild& scene, const CodeTable& codes, int32_t c0, int32_t c1, int32_t r0, int32_t r1,
             bool colours) {
  const uint8_t* rgb = g_fill_frame_rgb;
  const size_t W = static_cast<size_t>(scene.width);
  if (c1 <= c0) {
    for (int32_t r = r0; r < r1; ++r) m(0);
    return;
  }
  const size_t n = static_cast<size_t>(c1 - c0);
  // One row of values: on the stack for any view the settings allow, so a
  // lane's first box allocates nothing.
  uint8_t row_values[1024];
  thread_local std::vector<uint8_t> wide;
  if (n > sizeof row_values && wide.size() < n) wide.resize(std::max(n, W));
  uint8_t* v = n > sizeof row_values ? wide.data() : row_values;
  WideHash hash;
  for (int32_t r = r0; r < r1; ++r) {
    const size_t row = static_cast<size_t>(r) * W + static_cast<size_t>(c0);
    const uint8_t* source = codes.source + row;
    if (rgb != nullptr) {
      const uint8_t* px = rgb + 3 * row;
      for (size_t c = 0; c < n; ++c) {
        const uint32_t red = px[3 * c], green = px[3 * c + 1], blue = px[3 * c + 2];
        v[c] = static_cast<uint8_t>(codes.code[source[c]] | (red + green + blue < 200 && blue >= red ? 0x10 : 0));
      }
      hash.bytes(v, n);
      if (colours) hash.bytes(px, 3 * n);
    } else {
      for (size_t c = 0; c < n; ++c) v[c] = codes.code[source[c]];
      hash.bytes(v, n);
    }
  }
  m(hash.fold());
}

template <class T>
void copy_into(std::vector<T>& to, const std::vector<T>& from) {
  to.assign(from.begin(), from.end());
}

bool same_patches(const std::vector<UnderPatch>& a, const std::vector<UnderPatch>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].index != b[i].index || a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
  }
  return true;
}

}  // namespace

namespace {
// The fifteen terrain layers of a roof result with the scene's, in the
// order of RoofSpan::layer.
template <class Layers, class Each>
void each_terrain_layer(Layers& l, Each each) {
  each(0, l.xz, g_layer_xz);
  each(1, l.y, g_layer_y);
  each(2, l.covered, g_layer_covered);
  each(3, l.surface, g_layer_surface);
  each(4, l.face, g_layer_face);
  each(5, l.ao, g_layer_ao);
  each(6, l.top_mark, g_layer_top_mark);
  each(7, l.slope, g_layer_slope);
  each(8, l.cell, g_layer_cell);
  each(9, l.wx, g_layer_wx);
  each(10, l.wz, g_layer_wz);
  each(11, l.bxz, g_layer_bxz);
  each(12, l.by, g_layer_by);
  each(13, l.back, g_layer_back);
  each(14, l.back_ao, g_layer_back_ao);
}

// The same layers of a kept terrain result, with the groups a restore
// needs for each to hold the kept one.
template <class Each>
void each_kept_layer(const TerrainLayers& t, Each each) {
  const uint32_t light = kTerrainPartLight, world = kTerrainPartWorld, behind = kTerrainPartBehind;
  each(0, t.xz, 0u);
  each(1, t.y, 0u);
  each(2, t.covered, 0u);
  each(3, t.surface, 0u);
  each(4, t.face, 0u);
  each(5, t.ao, light);
  each(6, t.top_mark, 0u);
  each(7, t.slope, 0u);
  each(8, t.cell, 0u);
  each(9, t.wx, world);
  each(10, t.wz, world);
  each(11, t.bxz, behind);
  each(12, t.by, behind);
  each(13, t.back, behind);
  each(14, t.back_ao, light | behind);
}

constexpr size_t kSpanChunk = 256;
constexpr size_t kMaxSpans = 4096;

// The spans of the layers `whole` leaves out, from `from` to `to`, in
// slices of about 64 KiB of their bytes on the row pool.
void copy_spans(const std::vector<RoofSpan>& spans, uint8_t* const* to, const uint8_t* const* from, uint32_t whole) {
  size_t total = 0;
  for (const RoofSpan& span : spans)
    if (!(whole & (1u << span.layer))) total += span.to - span.from;
  if (total == 0) return;
  constexpr size_t kSliceBytes = size_t{64} << 10;
  const int slices = static_cast<int>(std::min<size_t>(32, std::max<size_t>(1, total / kSliceBytes)));
  const auto body = [&](int, int first, int end) {
    const size_t lo = total * static_cast<size_t>(first) / static_cast<size_t>(slices);
    const size_t hi = total * static_cast<size_t>(end) / static_cast<size_t>(slices);
    size_t at = 0;
    for (const RoofSpan& span : spans) {
      if (at >= hi) break;
      if (whole & (1u << span.layer)) continue;
      const size_t n = span.to - span.from, a = std::max(lo, at), b = std::min(hi, at + n);
      if (a < b) {
        const size_t offset = span.from + (a - at);
        std::memcpy(to[span.layer] + offset, from[span.layer] + offset, b - a);
      }
      at += n;
    }
  };
  if (slices == 1) {
    body(0, 0, 1);
  } else {
    row_pool_for(slices, 1, body);
  }
}
}  // namespace

void roof_layers_mark_base(RoofLayers& l) {
  l.base = 0;
  l.whole = 0;
  l.spans.clear();
  const TerrainPassCache& cache = g_terrain_pass_cache;
  if (!cache.valid || cache.generation == 0) return;
  const uint8_t* kept[15] = {};
  size_t kept_bytes[15] = {};
  each_terrain_layer(l, [&](int k, const auto& layer, const auto&) {
    kept[k] = reinterpret_cast<const uint8_t*>(layer.data());
    kept_bytes[k] = layer.size() * sizeof(layer[0]);
  });
  // What a plain restore leaves: the kept layer where its groups are
  // present; an absent layer is emptied, but world positions keep what the
  // scene held, so they go back whole.
  each_kept_layer(cache.layers, [&](int k, const auto& layer, uint32_t groups) {
    const bool present = (cache.parts & groups) == groups;
    if (!present && groups == kTerrainPartWorld) {
      l.whole |= 1u << k;
      return;
    }
    const size_t bytes = present ? layer.size() * sizeof(layer[0]) : 0;
    if (bytes != kept_bytes[k] || bytes > UINT32_MAX) {
      l.whole |= 1u << k;
      return;
    }
    const uint8_t* base = reinterpret_cast<const uint8_t*>(layer.data());
    const size_t first = l.spans.size();
    for (size_t at = 0; at < bytes; at += kSpanChunk) {
      const size_t n = std::min(kSpanChunk, bytes - at);
      if (std::memcmp(kept[k] + at, base + at, n) == 0) continue;
      if (l.spans.size() > first && l.spans.back().to == at) {
        l.spans.back().to = static_cast<uint32_t>(at + n);
      } else if (l.spans.size() < l.spans.capacity()) {
        l.spans.push_back(RoofSpan{static_cast<uint32_t>(k), static_cast<uint32_t>(at), static_cast<uint32_t>(at + n)});
      } else {
        l.spans.resize(first);
        l.whole |= 1u << k;
        return;
      }
    }
  });
  l.base = cache.generation;
}

void roof_layers_store(RoofLayers& l) {
  l.base = 0;
  LayerCopies copies;
  copies.add(l.xz, g_layer_xz);
  copies.add(l.y, g_layer_y);
  copies.add(l.covered, g_layer_covered);
  copies.add(l.surface, g_layer_surface);
  copies.add(l.face, g_layer_face);
  copies.add(l.ao, g_layer_ao);
  copies.add(l.top_mark, g_layer_top_mark);
  copies.add(l.slope, g_layer_slope);
  copies.add(l.cell, g_layer_cell);
  copies.add(l.wx, g_layer_wx);
  copies.add(l.wz, g_layer_wz);
  copies.add(l.bxz, g_layer_bxz);
  copies.add(l.by, g_layer_by);
  copies.add(l.back, g_layer_back);
  copies.add(l.back_ao, g_layer_back_ao);
  copies.add(l.roof, g_layer_roof);
  copies.add(l.awning, g_layer_awning);
  copies.run();
  copy_into(l.patches, g_roof_under_patches);
}

void roof_layers_restore(const RoofLayers& l, uint64_t restored) {
  if (l.base != 0 && l.base == restored) {
    // The scene holds the base: the layers that differ from it whole, then
    // the spans of the rest.
    LayerCopies copies;
    uint8_t* to[15] = {};
    const uint8_t* from[15] = {};
    uint32_t whole = l.whole;
    each_terrain_layer(l, [&](int k, const auto& kept, auto& scene) {
      if (scene.size() != kept.size()) whole |= 1u << k;
      if (whole & (1u << k)) {
        copies.add(scene, kept);
      } else {
        to[k] = reinterpret_cast<uint8_t*>(scene.data());
        from[k] = reinterpret_cast<const uint8_t*>(kept.data());
      }
    });
    copies.add(g_layer_roof, l.roof);
    copies.add(g_layer_awning, l.awning);
    copies.run();
    copy_spans(l.spans, to, from, whole);
    copy_into(g_roof_under_patches, l.patches);
    return;
  }
  LayerCopies copies;
  copies.add(g_layer_xz, l.xz);
  copies.add(g_layer_y, l.y);
  copies.add(g_layer_covered, l.covered);
  copies.add(g_layer_surface, l.surface);
  copies.add(g_layer_face, l.face);
  copies.add(g_layer_ao, l.ao);
  copies.add(g_layer_top_mark, l.top_mark);
  copies.add(g_layer_slope, l.slope);
  copies.add(g_layer_cell, l.cell);
  copies.add(g_layer_wx, l.wx);
  copies.add(g_layer_wz, l.wz);
  copies.add(g_layer_bxz, l.bxz);
  copies.add(g_layer_by, l.by);
  copies.add(g_layer_back, l.back);
  copies.add(g_layer_back_ao, l.back_ao);
  copies.add(g_layer_roof, l.roof);
  copies.add(g_layer_awning, l.awning);
  copies.run();
  copy_into(g_roof_under_patches, l.patches);
}

namespace {
// Every kept layer with the scene's layer it keeps.
template <class F>
void each_layer(RoofLayers& l, F f) {
  each_terrain_layer(l, [&f](int, auto& to, const auto& from) { f(to, from); });
  f(l.roof, g_layer_roof);
  f(l.awning, g_layer_awning);
}

// Storage for every layer at least as large as the scene's now, and for
// the patches twice their number, so the cache's later entries fill
// without allocating in a steady frame. An empty entry's layers are sized
// as well, on the lanes (one entry a chunk), so that its first store
// copies into pages the process already holds instead of taking a few
// megabytes of new ones (a pan that turns back stored into all four on
// four frames in a row).
void roof_entries_reserve(RoofCache& cache) {
  bool lacking = false;
  for (RoofCacheEntry& entry : cache.entries) {
    each_layer(entry.layers, [&lacking](auto& to, const auto& from) { lacking = lacking || to.capacity() < from.size(); });
    lacking = lacking || entry.layers.patches.capacity() < g_roof_under_patches.size();
    lacking = lacking || entry.layers.spans.capacity() < kMaxSpans;
  }
  if (!lacking) return;
  RoofCacheEntry* entries = cache.entries;
  const int count = static_cast<int>(std::size(cache.entries));
  row_pool_for(count, 1, [entries](int, int first, int end) {
    for (int k = first; k < end; ++k) {
      RoofCacheEntry& entry = entries[k];
      RoofLayers& l = entry.layers;
      const bool empty = !entry.valid;
      each_layer(l, [empty](auto& to, const auto& from) {
        if (to.capacity() < from.size()) to.reserve(from.size());
        if (empty) to.resize(from.size());
      });
      if (l.patches.capacity() < g_roof_under_patches.size()) l.patches.reserve(2 * g_roof_under_patches.size());
      l.spans.reserve(kMaxSpans);
    }
  });
}
}  // namespace

bool roof_layers_equal(const RoofLayers& l) {
  return l.xz == g_layer_xz && l.y == g_layer_y && l.covered == g_layer_covered && l.surface == g_layer_surface &&
         l.face == g_layer_face && l.ao == g_layer_ao && l.slope == g_layer_slope && l.cell == g_layer_cell &&
         l.wx == g_layer_wx && l.wz == g_layer_wz && l.bxz == g_layer_bxz && l.by == g_layer_by &&
         l.back == g_layer_back && l.back_ao == g_layer_back_ao && l.roof == g_layer_roof &&
         l.awning == g_layer_awning && same_patches(l.patches, g_roof_under_patches);
}

// The pixels of each roof's and box's screen box are mixed on the row pool,
// one box a chunk, each into a hash of its own; the key mixes the records,
// the boxes and those hashes in list order, so it does not depend on the
// lane count.
namespace {
struct KeyBox {
  int32_t c0, c1, r0, r1;
  bool colours;
  uint64_t hash;
  // Pixels of the box at any view offset: its size on the map, clipped to
  // the view.
  size_t most = 0;
};

// A box from its unclipped corners: the view clips it, and its size on the
// map (the same at every view offset) bounds it.
KeyBox key_box(int32_t c0, int32_t c1, int32_t r0, int32_t r1, int32_t W, int32_t H, bool colours) {
  const size_t cols = static_cast<size_t>(std::clamp(c1 - c0, 0, std::max(W, 0)));
  const size_t rows = static_cast<size_t>(std::clamp(r1 - r0, 0, std::max(H, 0)));
  return KeyBox{std::max(0, c0), std::min(W, c1), std::max(0, r0), std::min(H, r1), colours, 0, cols * rows};
}

// A box's code and colour bytes, row after row, with its place and hash.
struct BoxMemo {
  bool valid = false;
  int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0, width = 0;
  bool colours = false;
  uint64_t hash = 0;
  std::vector<uint8_t> codes, rgb;

  bool holds(const KeyBox& box, int32_t w, const uint8_t* source, const uint8_t* frame_rgb) const {
    if (!valid || box.c0 != c0 || box.c1 != c1 || box.r0 != r0 || box.r1 != r1 || box.colours != colours ||
        w != width)
      return false;
    if (box.c1 <= box.c0) return true;
    const size_t n = static_cast<size_t>(box.c1 - box.c0);
    size_t at = 0;
    for (int32_t r = box.r0; r < box.r1; ++r, at += n) {
      const size_t i = static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(box.c0);
      if (std::memcmp(codes.data() + at, source + i, n) != 0) return false;
      if (frame_rgb != nullptr && std::memcmp(rgb.data() + 3 * at, frame_rgb + 3 * i, 3 * n) != 0) return false;
    }
    return true;
  }
  void keep(const KeyBox& box, int32_t w, const uint8_t* source, const uint8_t* frame_rgb) {
    c0 = box.c0;
    c1 = box.c1;
    r0 = box.r0;
    r1 = box.r1;
    width = w;
    colours = box.colours;
    hash = box.hash;
    valid = true;
    // Room for the whole box at its first keep, even one out of view: one
    // that moves in from a screen edge grows without allocating.
    if (codes.capacity() < box.most) codes.reserve(box.most);
    if (frame_rgb != nullptr && rgb.capacity() < 3 * box.most) rgb.reserve(3 * box.most);
    if (box.c1 <= box.c0 || box.r1 <= box.r0) return;
    const size_t n = static_cast<size_t>(box.c1 - box.c0), rows = static_cast<size_t>(box.r1 - box.r0);
    if (codes.size() < n * rows) codes.resize(n * rows);
    if (frame_rgb != nullptr && rgb.size() < 3 * n * rows) rgb.resize(3 * n * rows);
    size_t at = 0;
    for (int32_t r = box.r0; r < box.r1; ++r, at += n) {
      const size_t i = static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(box.c0);
      std::memcpy(codes.data() + at, source + i, n);
      if (frame_rgb != nullptr) std::memcpy(rgb.data() + 3 * at, frame_rgb + 3 * i, 3 * n);
    }
  }
};
}  // namespace

uint64_t roof_key(const SceneBuild& scene) {
  Mixer m;
  m(static_cast<uint64_t>(scene.terrain_keys[0] ^ (scene.any_open ? 1u : 0u)));
  const CodeTable codes(scene);
  const int32_t W = scene.width, H = scene.height;
  const int32_t col0 = scene.screen_x + scene.origin_x, row0 = scene.screen_y + scene.origin_y;
  const size_t roofs = std::min(scene.roofs.size(), scene.roof_rects.size());
  static thread_local std::vector<KeyBox> boxes;  // reused frame to frame
  boxes.clear();
  for (size_t k = 0; k < roofs; ++k) {
    const TileEditRoof& R = scene.roofs[k];
    const RoofRect& rect = scene.roof_rects[k];
    const int32_t margin = R.open ? 18 : 1;
    const int32_t c0 = col0 + static_cast<int32_t>(std::floor((rect.xmin - rect.zmax) / 2.0f)) - 1 - margin;
    const int32_t c1 = col0 + static_cast<int32_t>(std::ceil((rect.xmax - rect.zmin) / 2.0f)) + 1 + margin;
    const int32_t r0 =
        row0 + static_cast<int32_t>(std::floor((rect.xmin + rect.zmin) / 4.0f - 4.0f * static_cast<float>(R.ridge))) -
        1 - margin;
    const int32_t r1 = row0 + static_cast<int32_t>(std::ceil((rect.xmax + rect.zmax) / 4.0f)) + 1 + margin;
    boxes.push_back(key_box(c0, c1, r0, r1, W, H, R.open));
  }
  for (const BoxRect& b : scene.boxes) {
    const int32_t c0 = col0 + static_cast<int32_t>(std::floor((b.x0 - b.z1) / 2.0f)) - 2;
    const int32_t c1 = col0 + static_cast<int32_t>(std::ceil((b.x1 - b.z0) / 2.0f)) + 2;
    const int32_t r0 = row0 + static_cast<int32_t>(std::floor((b.x0 + b.z0) / 4.0f - b.peak / 2.0f)) - 2;
    const int32_t r1 = row0 + static_cast<int32_t>(std::ceil((b.x1 + b.z1) / 4.0f)) + 2;
    boxes.push_back(key_box(c0, c1, r0, r1, W, H, false));
  }
  // A box whose bytes and place are those of the last key's box at its
  // index takes that box's hash again; the code table and the sources must
  // be the same as then too.
  static thread_local std::vector<BoxMemo> memos;  // kept frame to frame
  static thread_local CodeTable last_codes = codes;
  static thread_local bool last_rgb = false;
  const bool rgb = g_fill_frame_rgb != nullptr;
  if (memos.size() < boxes.size()) memos.resize(boxes.size());
  if (last_rgb != rgb || std::memcmp(last_codes.code, codes.code, sizeof codes.code) != 0 ||
      (last_codes.source == nullptr) != (codes.source == nullptr)) {
    for (BoxMemo& memo : memos) memo.valid = false;
    last_codes = codes;
    last_rgb = rgb;
  }
  KeyBox* jobs = boxes.data();
  BoxMemo* kept = memos.data();
  if (!boxes.empty())
    row_pool_for(static_cast<int>(boxes.size()), 1, [jobs, kept, &scene, &codes](int, int first, int end) {
      for (int k = first; k < end; ++k) {
        KeyBox& box = jobs[k];
        BoxMemo& memo = kept[k];
        if (memo.holds(box, scene.width, codes.source, g_fill_frame_rgb)) {
          box.hash = memo.hash;
          continue;
        }
        Mixer own;
        mix_box(own, scene, codes, box.c0, box.c1, box.r0, box.r1, box.colours);
        box.hash = own.h;
        memo.keep(box, scene.width, codes.source, g_fill_frame_rgb);
      }
    });
  for (size_t k = 0; k < roofs; ++k) {
    const TileEditRoof& R = scene.roofs[k];
    for (int32_t v : {R.first_column, R.first_row, R.last_column, R.last_row, static_cast<int32_t>(R.axis_x ? 1 : 0),
                      R.gables, R.eave, R.ridge, R.shape, static_cast<int32_t>(R.open ? 1 : 0), R.shift_x, R.shift_z}) {
      m(as_u64(static_cast<int32_t>(static_cast<uint32_t>(v) + 0x10000u)));
    }
    const KeyBox& box = boxes[k];
    m(box_word(box.c0, box.c1, box.r0, box.r1));
    m(box.hash);
  }
  for (size_t k = 0; k < scene.boxes.size(); ++k) {
    const BoxRect& b = scene.boxes[k];
    for (float f : {b.x0, b.x1, b.z0, b.z1, b.top, b.peak}) m(static_cast<uint64_t>(std::bit_cast<uint32_t>(f)));
    m(static_cast<uint64_t>(b.along_x));
    const KeyBox& box = boxes[roofs + k];
    m(box_word(box.c0, box.c1, box.r0, box.r1));
    m(box.hash);
  }
  return m.h;
}

void roof_cache_lookup(SceneBuild& scene, uint64_t key) {
  RoofCache& cache = g_roof_cache;
  cache.frames += 1;
  scene.roof_key = key;
  for (RoofCacheEntry& entry : cache.entries) {
    if (!entry.valid || entry.key != key) continue;
    entry.last_used = cache.frames;
    cache.hits += 1;
    scene.roof_hit = !scene.roof_cache_check;
    if (!scene.roof_cache_check) roof_layers_restore(entry.layers, scene.terrain_restored);
    return;
  }
}

void roof_cache_keep(SceneBuild& scene) {
  RoofCache& cache = g_roof_cache;
  const uint64_t key = scene.roof_key;
  if (key == 0 || scene.roof_hit) return;
  bool compared = false;
  if (scene.roof_cache_check) {
    for (RoofCacheEntry& entry : cache.entries) {
      if (!entry.valid || entry.key != key) continue;
      cache.checked += 1;
      if (!roof_layers_equal(entry.layers)) cache.mismatched += 1;
      if (cache.checked % 60 == 0) {
        std::fprintf(stderr, "zan-focus: %s cache check frames=%ld hits=%ld checked=%ld mismatched=%ld\n", "roof",
                     static_cast<long>(cache.frames), static_cast<long>(cache.hits), static_cast<long>(cache.checked),
                     static_cast<long>(cache.mismatched));
      }
      compared = true;
      break;
    }
  }
  if (!compared) {
    roof_entries_reserve(cache);
    bool seen = false;
    for (uint64_t k : cache.recent) seen = seen || k == key;
    if (seen) {
      RoofCacheEntry* slot = nullptr;
      for (RoofCacheEntry& entry : cache.entries) {
        if (!entry.valid) {
          slot = &entry;
          break;
        }
      }
      if (slot == nullptr) {
        slot = &cache.entries[0];
        for (RoofCacheEntry& entry : cache.entries) {
          if (entry.last_used < slot->last_used) slot = &entry;
        }
      }
      roof_layers_store(slot->layers);
      if (g_terrain_pass_cache.key == scene.terrain_keys[0]) roof_layers_mark_base(slot->layers);
      slot->valid = true;
      slot->key = key;
      slot->last_used = cache.frames;
    }
  }
  cache.recent[cache.next] = key;
  cache.next = (cache.next + 1) % 8;
}

}  // namespace zan
