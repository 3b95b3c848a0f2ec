// The BG1 opaque map with its key, and the cell anchors with their range
// query. The map is a byte a pixel over the view and a 64-pixel margin on
// every side: pixel (x, y), x in -64 .. w + 63, at (y + 64) (w + 128) + x + 64.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zan/layers/bg1_shapes.h"
#include "zan/scene.h"
#include "zan/scene/scene_keys.h"

namespace zan {

namespace {

constexpr int kMargin = 64;

// One per thread: the map must be read on the thread that built it. `check` holds a copy of the
// kept map while a check rebuilds it.
struct MapState {
  std::vector<uint8_t> map;
  std::vector<uint8_t> check;
  uint64_t key = 0;
  bool kept = false;
};
MapState& map_state() {
  static thread_local MapState s;
  return s;
}

struct AnchorState {
  std::vector<CellAnchor> anchors;
  std::vector<uint32_t> index;
  std::vector<uint32_t> result;
};
AnchorState& anchor_state() {
  static thread_local AnchorState s;
  return s;
}

// The key's class of a layer code: none, BG1 under light (+1 on top), a
// code that decides (+1 BG1 on top), anything else.
struct CodeClasses {
  uint8_t k[256];
};
// The light test comes first, so code 0x11 gives 7 when bit 1 of the mask is set and 5 when it is
// not. Code 0x13 gives 6 with bit 3 set and 0 without it.
CodeClasses code_classes(int32_t light_mask) {
  CodeClasses c{};
  for (int code = 0; code < 256; ++code) {
    const int lo = code & 15, hi = code >> 4;
    uint8_t v = 0;
    if (code == 255) {
      v = 8;
    } else if (hi == 1 && ((light_mask >> lo) & 1)) {
      v = static_cast<uint8_t>(6 + (lo == 1));
    } else if (lo == 0 || lo == 1 || lo == 5) {
      v = static_cast<uint8_t>(4 + (lo == 1));
    }
    c.k[code] = v;
  }
  return c;
}

uint64_t load_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int b = 7; b >= 0; --b) v = v << 8 | p[b];
  return v;
}

}  // namespace

namespace bg1_shapes_detail {

// Takes map pixels, not view pixels. Negative my is refused before the division, because -3 / 8
// truncates to row 0. A row of a tile is 4 bytes with the left pixel in the low nibble: mx 13 is
// column 1, pixel 5, the high nibble of byte 2; flipped by 0x400 it is pixel 2, the low nibble of
// byte 1.
bool tile_opaque(const MapSourceCells& cells, int32_t rows, const std::vector<uint8_t>& tiles, int mx, int my) {
  if (mx < 0 || mx > 1023 || my < 0 || my / 8 >= rows) return false;
  const uint16_t e = cells.served_bg1[my / 8][mx / 8];
  if (e == 0) return false;
  const int r = (e & 0x800) ? 7 - (my & 7) : (my & 7);
  const size_t start = static_cast<size_t>(e & 0x3FF) * 32 + 4 * static_cast<size_t>(r);
  if (start + 4 > tiles.size()) return false;
  const int p = (e & 0x400) ? 7 - (mx & 7) : (mx & 7);
  const uint8_t byte = tiles[start + static_cast<size_t>(p / 2)];
  return ((p & 1) ? byte >> 4 : byte & 15) != 0;
}

std::vector<uint8_t>& opaque_map() { return map_state().map; }
std::vector<CellAnchor>& anchors() { return anchor_state().anchors; }
// Swapping with an empty vector gives the memory back, which clear() would not. With `kept` off
// the next build cannot return early, whatever its key.
void forget_opaque_map() {
  MapState& s = map_state();
  s.kept = false;
  s.key = 0;
  std::vector<uint8_t>().swap(s.map);
}

// Lists the cells whose ground point falls within 72 pixels of the view, row by row;
// bg1_anchors_between hands its answers back in this order. It does not touch the sorted index
// there, so a caller must zero its `sorted` flag after a rebuild: an equal count alone would keep
// the old index.
void build_anchors(zan_focus_detail::SceneBuild& b) {
  std::vector<CellAnchor>& list = anchor_state().anchors;
  list.clear();
  const int w = b.width, h = b.height;
  const zan_focus_detail::HeightSampler& sampler = b.height_sampler[0];
  for (int r = -32; r <= 63; ++r) {
    for (int c = -32; c <= 63; ++c) {
      const int sx = 16 * (c - r) + b.origin_x + b.screen_x;
      if (sx < -72 || sx > w + 71) continue;
      const int sy0 = 8 * (c + r) + 8 + b.origin_y + b.screen_y;
      // Ground height only moves a point up, so one already above the top limit can be dropped
      // before sampling. One below the bottom limit must wait, since its height may lift it into
      // range.
      if (sy0 < -72) continue;
      const int g = sampler.cache != nullptr && sampler.sample != nullptr ? sampler.at(c, r) : -1;
      if (g < 0) continue;
      // With all offsets 0, cell c 3, r 1 at ground 2 lies at sx 32 and sy 40 - 16 = 24.
      const int sy = sy0 - 8 * g;
      if (sy < -72 || sy > h + 71) continue;
      list.push_back(CellAnchor{sx, sy, c, r, g, 32 * (c + r) + 32, 0});
    }
  }
}

}  // namespace bg1_shapes_detail

// Mixes what build_bg1_opaque_map reads, reduced to what matters for opacity, so that a change of
// codes within a class or of a tile's colours from one nonzero index to another does not force a
// rebuild.
uint64_t bg1_map_key(const Bg1MapInputs& in) {
  uint64_t h = kKey64Start;
  const int32_t rows = in.bg1on ? in.rows : 0;
  for (int64_t v : {int64_t{in.w} + 65536, int64_t{in.h} + 65536, int64_t{65600}, int64_t{in.offx} + 65536,
                    int64_t{in.offy} + 65536, int64_t{in.bg1on ? 1 : 0} + 65536, int64_t{in.light_mask} + 65536,
                    int64_t{rows} + 65536})
    h = key64_mix_int(h, v);

  // The codes by class, eight to a word.
  const CodeClasses k = code_classes(in.light_mask);
  const size_t n = in.codes != nullptr && in.w > 0 && in.h > 0 ? static_cast<size_t>(in.w) * static_cast<size_t>(in.h) : 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word = 0;
    for (size_t j = 0; j < 8; ++j) word = word << 8 | k.k[in.codes[i + j]];
    h = key64_mix(h, word);
  }
  for (; i < n; ++i) h = key64_mix(h, k.k[in.codes[i]]);

  h = key64_mix_bytes(h, g_layer_awning.data(), g_layer_awning.size());
  h = key64_mix_bytes(h, g_layer_flame.data(), g_layer_flame.size());

  if (in.bg1on && in.cells != nullptr) {
    for (int r = 0; r < rows; ++r) {
      const auto* row = reinterpret_cast<const uint8_t*>(in.cells->served_bg1[r]);
      for (int c = 0; c < 128; c += 4) h = key64_mix(h, load_le64(row + 2 * c) & 0x0FFF0FFF0FFF0FFFull);
    }
    static const std::vector<uint8_t> kNoTiles;
    const std::vector<uint8_t>& tiles = in.tiles != nullptr ? *in.tiles : kNoTiles;
    h = key64_mix(h, tiles.size());
    size_t t = 0;
    for (; t + 8 <= tiles.size(); t += 8) {
      const uint64_t word = load_le64(tiles.data() + t);
      // Folds each nibble onto its lowest bit, which is set when the pixel is not colour 0: byte
      // 0x30 becomes 0x10. The tail loop below records the same two facts for a single byte.
      h = key64_mix(h, (word | word >> 1 | word >> 2 | word >> 3) & 0x1111111111111111ull);
    }
    for (; t < tiles.size(); ++t) {
      const uint8_t b = tiles[t];
      h = key64_mix(h, static_cast<uint64_t>(2 * (b > 15) + ((b & 15) != 0)));
    }
  }
  return h;
}

// Leaves the map alone when key and size match the kept one. In check mode it rebuilds even then,
// compares the result with the kept copy and reports a difference; the fresh map stays in either
// case.
void build_bg1_opaque_map(const Bg1MapInputs& in, uint64_t key) {
  MapState& s = map_state();
  const int w = std::max(in.w, 0), h = std::max(in.h, 0);
  // For a 240 x 160 view the stride is 368 and the size 368 * 288 = 105984; pixel (0, 0) is at 64
  // * 368 + 64 = 23616.
  const int stride = w + 2 * kMargin;
  const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(h + 2 * kMargin);
  const bool keep = s.kept && s.key == key && s.map.size() == size;
  const bool check = keep && bg1_shapes_detail::cache_check();
  if (keep && !check) return;
  if (check) s.check = s.map;

  s.map.assign(size, 0);
  const bool have_codes = in.codes != nullptr;
  const std::vector<uint8_t>& awning = g_layer_awning;
  const std::vector<uint8_t>& flame = g_layer_flame;
  static const std::vector<uint8_t> kNoTiles;
  const std::vector<uint8_t>& tiles = in.tiles != nullptr ? *in.tiles : kNoTiles;
  const bool served = in.bg1on && in.cells != nullptr;
  const int32_t rows = std::clamp(in.rows, 0, 256);

  for (int y = -kMargin; y < h + kMargin; ++y) {
    // Points at x = 0 of the row, so line[-64] to line[w + 63] are valid.
    uint8_t* line = s.map.data() + static_cast<size_t>(y + kMargin) * static_cast<size_t>(stride) + kMargin;
    const bool in_rows = y >= 0 && y < h;
    // a. The codes.
    if (in_rows && have_codes) {
      const size_t base = static_cast<size_t>(y) * static_cast<size_t>(w);
      for (int x = 0; x < w; ++x) {
        const size_t i = base + static_cast<size_t>(x);
        const uint8_t c = in.codes[i];
        if (c == 255) continue;
        // The awning and flame layers may be shorter than the view; pixels past their end count as
        // uncovered.
        if (i < awning.size() && awning[i] != 0) continue;
        if (i < flame.size() && flame[i] != 0) continue;
        if ((c & 15) == 1 || bg1_shapes_detail::under_light(c, in.light_mask)) line[x] = 1;
      }
    }
    // b. The served cells, a tile at a time.
    if (!served) continue;
    const int my = y + in.offy;
    if (my < 0 || my / 8 >= rows) continue;
    const uint16_t* entries = in.cells->served_bg1[my / 8];
    int x = -kMargin;
    while (x < w + kMargin) {
      const int mx = x + in.offx;
      // Also right left of the map: mx -3 gives -3 & 7 = 5 and a span of 3, ending at mx 0. A run
      // therefore never straddles the map's edge, and testing its first pixel covers all of it.
      const int span = 8 - (mx & 7);  // pixels up to the next tile edge
      const int end = std::min(x + span, w + kMargin);
      if (mx >= 0 && mx <= 1023) {
        const uint16_t e = entries[mx / 8];
        if (e != 0) {
          const int r = (e & 0x800) ? 7 - (my & 7) : (my & 7);
          const size_t start = static_cast<size_t>(e & 0x3FF) * 32 + 4 * static_cast<size_t>(r);
          if (start + 4 <= tiles.size()) {
            const uint8_t* bytes = tiles.data() + start;
            for (int px = x; px < end; ++px) {
              const int m = px + in.offx;
              const int p = (e & 0x400) ? 7 - (m & 7) : (m & 7);
              const uint8_t byte = bytes[p / 2];
              if (((p & 1) ? byte >> 4 : byte & 15) == 0) continue;
              // Inside the view a deciding code has the last word, so a tile cannot fill a pixel
              // that step a left empty. The margins have no codes and go by the tiles alone.
              if (in_rows && px >= 0 && px < w && have_codes &&
                  bg1_shapes_detail::codes_decide(in.codes[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(px)],
                                                  in.light_mask))
                continue;
              line[px] = 1;
            }
          }
        }
      }
      x = end;
    }
  }

  if (check && s.map != s.check) {
    std::fputs("zan-focus: BG1 OPAQUE MAP KEPT BUT DIFFERENT\n", stderr);
    std::fflush(stderr);
  }
  s.key = key;
  s.kept = true;
}

// Returns the list indices of the anchors with sx from lo to hi, both included. For sx 40, 8, 24
// the index is 1, 2, 0; asking for 10 to 40 finds 2, 0 and returns 0, 2. The reference is to the
// thread's own buffer, which the next call overwrites.
const std::vector<uint32_t>& bg1_anchors_between(uint8_t& sorted, int lo, int hi) {
  AnchorState& s = anchor_state();
  const std::vector<CellAnchor>& list = s.anchors;
  if (sorted == 0 || s.index.size() != list.size()) {
    sorted = 1;
    s.index.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) s.index[i] = static_cast<uint32_t>(i);
    std::sort(s.index.begin(), s.index.end(), [&list](uint32_t a, uint32_t b) {
      // Equal sx falls back to list position, as std::sort does not keep the order of ties.
      return list[a].sx != list[b].sx ? list[a].sx < list[b].sx : a < b;
    });
  }
  s.result.clear();
  auto it = std::lower_bound(s.index.begin(), s.index.end(), lo,
                             [&list](uint32_t a, int v) { return list[a].sx < v; });
  for (; it != s.index.end() && list[*it].sx <= hi; ++it) s.result.push_back(*it);
  // Back from sx order to list order.
  std::sort(s.result.begin(), s.result.end());
  return s.result;
}

}  // namespace zan
