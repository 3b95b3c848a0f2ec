#include "zan/layers/prop_groups.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "runtime/env.h"
#include "zan/layers/cutouts.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/row_pool.h"
#include "zan/scene.h"

namespace zan {

namespace {

struct Switches {
  bool by_place, keep, check;
};
const Switches& switches() {
  static EnvOnce<Switches> s;
  return s.get([] {
    return Switches{env_switch("ZAN_PROP_GROUP_BY_PLACE", EnvSwitch::OnWhenSet),
                    env_switch("ZAN_SCENE_PROPS_KEEP", EnvSwitch::OnUnlessSetLeadingZero),
                    env_switch("ZAN_SCENE_PROPS_CHECK", EnvSwitch::OnWhenSet)};
  });
}

// One pixel of g_layer_prop as the keep compares frames.
struct PropPixel {
  int32_t pixel;
  uint16_t kind;  // surface kind, + 256 under a flame card
  int32_t xz, y;
  uint32_t prop_id, shape;
  bool operator==(const PropPixel&) const = default;
};

bool same_hidden(const std::vector<HiddenPropPixel>& a, const std::vector<HiddenPropPixel>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const HiddenPropPixel &p = a[i], &q = b[i];
    if (p.shape != q.shape || p.cell != q.cell || p.x != q.x || p.y != q.y || p.xz != q.xz || p.height != q.height)
      return false;
  }
  return true;
}

bool same_groups(const std::vector<PropGroup>& a, const std::vector<PropGroup>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const PropGroup &p = a[i], &q = b[i];
    if (p.xz != q.xz || p.y != q.y || p.min_column != q.min_column || p.min_row != q.min_row ||
        p.max_column != q.max_column || p.max_row != q.max_row || p.shape != q.shape || p.prop_id != q.prop_id ||
        p.extra.size() != q.extra.size())
      return false;
    for (size_t j = 0; j < p.extra.size(); ++j)
      if (p.extra[j].col != q.extra[j].col || p.extra[j].row != q.extra[j].row) return false;
  }
  return true;
}

struct KeepRecord {
  bool valid = false;
  int32_t width = 0, height = 0;
  bool ids_sized = false, shapes_sized = false;
  std::vector<PropPixel> pixels;
  std::vector<HiddenPropPixel> hidden;
  std::vector<PropGroup> groups;
  std::vector<int32_t> map;
  // Scratch: this frame's prop pixels, and the groups and map of a check's
  // regrouping.
  std::vector<PropPixel> current;
  std::vector<PropGroup> fresh_groups;
  std::vector<int32_t> fresh_map;
};
KeepRecord& record() {
  static thread_local KeepRecord r;
  return r;
}

// The layers a prop pixel's record is read from, as the keep finds them.
struct PropLayers {
  size_t n = 0;
  bool layers = false, ids = false, shapes = false, surface = false, depth = false, level = false;
  PropPixel at(size_t i) const {
    const std::vector<uint8_t>& flame = g_layer_flame;
    const bool under_flame = i < flame.size() && flame[i] != 0;
    return PropPixel{static_cast<int32_t>(i),
                     static_cast<uint16_t>((surface ? g_layer_surface[i] : 0) + (under_flame ? 256 : 0)),
                     depth ? g_layer_xz[i] : 0, level ? g_layer_y[i] : 0, ids ? g_layer_prop_id[i] : 0u,
                     shapes ? g_layer_bg1_shape[i] : 0u};
  }
};

PropLayers prop_layers(int width, int height) {
  PropLayers l;
  l.n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  const size_t n = l.n;
  l.ids = n > 0 && g_layer_prop_id.size() == n;
  l.shapes = n > 0 && g_layer_bg1_shape.size() == n;
  l.layers = n > 0 && g_layer_prop.size() == n;
  l.surface = g_layer_surface.size() == n;
  l.depth = g_layer_xz.size() == n;
  l.level = g_layer_y.size() == n;
  return l;
}

// The bytes of `layer` that are not kLayerNoProp, eight at a time: each
// word's 0xFF bytes become a 1 in their byte lane, and a lane sums at most
// 255 words before it is emptied.
size_t count_prop_pixels(const uint8_t* layer, size_t n) {
  static_assert(kLayerNoProp == 0xFF);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  size_t none = 0, i = 0;
  while (i + 8 <= n) {
    uint64_t lanes = 0;
    for (int k = 0; k < 255 && i + 8 <= n; ++k, i += 8) {
      uint64_t word;
      std::memcpy(&word, layer + i, sizeof word);
      const uint64_t t = ~word;  // a zero byte where the layer holds 0xFF
      lanes += ~(((t & kLow7) + kLow7) | t | kLow7) >> 7;
    }
    for (int b = 0; b < 64; b += 8) none += (lanes >> b) & 0xFF;
  }
  for (; i < n; ++i) none += layer[i] == kLayerNoProp ? 1u : 0u;
  return n - none;
}

// Whether the frame's prop pixels are the recorded ones, without listing
// them: as many prop pixels as recorded, and each recorded pixel still a
// prop pixel with the same record. The recorded pixels are distinct, so
// the two sets are then the same.
// Both steps run in pieces on the lanes: the pieces' counts add up to the
// count, and the pixels are the same when every piece's are.
bool same_prop_pixels(const PropLayers& l, const std::vector<PropPixel>& recorded) {
  constexpr size_t kPiece = 8192;  // layer bytes, or recorded pixels, a chunk
  const uint8_t* prop = g_layer_prop.data();
  size_t count = 0;
  if (l.layers) {
    const size_t n = l.n;
    std::atomic<size_t> total{0};
    const auto count_pieces = [&](int, int first, int end) {
      size_t c = 0;
      for (int k = first; k < end; ++k) {
        const size_t begin = static_cast<size_t>(k) * kPiece;
        c += count_prop_pixels(prop + begin, std::min(kPiece, n - begin));
      }
      total.fetch_add(c, std::memory_order_relaxed);
    };
    row_pool_for(static_cast<int>((n + kPiece - 1) / kPiece), 1, count_pieces);
    count = total.load(std::memory_order_relaxed);
  }
  if (count != recorded.size()) return false;
  const PropPixel* pixels = recorded.data();
  const size_t size = recorded.size();
  std::atomic<bool> same{true};
  const auto compare_pieces = [&](int, int first, int end) {
    for (int k = first; k < end; ++k) {
      const size_t begin = static_cast<size_t>(k) * kPiece, stop = std::min(size, begin + kPiece);
      for (size_t j = begin; j < stop; ++j) {
        const PropPixel& p = pixels[j];
        const size_t i = static_cast<size_t>(p.pixel);
        if (prop[i] == kLayerNoProp || !(l.at(i) == p)) {
          same.store(false, std::memory_order_relaxed);
          return;
        }
      }
      if (!same.load(std::memory_order_relaxed)) return;
    }
  };
  row_pool_for(static_cast<int>((size + kPiece - 1) / kPiece), 1, compare_pieces);
  return same.load(std::memory_order_relaxed);
}

void list_prop_pixels(const PropLayers& l, std::vector<PropPixel>& out) {
  out.clear();
  if (!l.layers) return;
  const uint8_t* prop = g_layer_prop.data();
  for (size_t i = skip_bytes(prop, 0, l.n, kLayerNoProp); i < l.n; i = skip_bytes(prop, i + 1, l.n, kLayerNoProp))
    out.push_back(l.at(i));
}

// A row's stretch of same-key pixels, with its union-find parent.
struct PropRun {
  int32_t row, c0, c1;  // columns inclusive
  int32_t xz, y;
  uint32_t id;
  uint32_t parent;
};
uint32_t run_root(std::vector<PropRun>& runs, uint32_t k) {
  uint32_t root = k;
  while (runs[root].parent != root) root = runs[root].parent;
  while (runs[k].parent != root) {  // halve the paths walked
    const uint32_t next = runs[k].parent;
    runs[k].parent = root;
    k = next;
  }
  return root;
}
void join_runs(std::vector<PropRun>& runs, uint32_t a, uint32_t b) {
  a = run_root(runs, a);
  b = run_root(runs, b);
  if (a == b) return;
  if (a < b) std::swap(a, b);
  runs[a].parent = b;  // the earlier run is the root
}

struct GroupScratch {
  std::vector<PropRun> runs;
  std::vector<int32_t> numbers;
  std::unordered_map<uint64_t, int32_t> by_key;
};
GroupScratch& group_scratch() {
  static thread_local GroupScratch s;
  return s;
}

void widen(PropGroup& g, int32_t col, int32_t row) {
  g.min_column = std::min(g.min_column, col);
  g.max_column = std::max(g.max_column, col);
  g.min_row = std::min(g.min_row, row);
  g.max_row = std::max(g.max_row, row);
}

}  // namespace

void group_scene_props(std::vector<PropGroup>& out, int width, int height, std::vector<int32_t>& map) {
  const int w = std::max(width, 0), h = std::max(height, 0);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  map.assign(n, -1);
  out.clear();
  const bool layers = n > 0 && g_layer_prop.size() == n && g_layer_surface.size() == n && g_layer_xz.size() == n &&
                      g_layer_y.size() == n;
  const bool ids = n > 0 && g_layer_prop_id.size() == n;
  const bool shapes = n > 0 && g_layer_bg1_shape.size() == n;
  const bool by_id = !switches().by_place && ids;
  const std::vector<uint8_t>& flame = g_layer_flame;
  // Only prop pixels can be candidates: the scans step over the rest eight
  // at a time.
  const uint8_t* prop = layers ? g_layer_prop.data() : nullptr;
  auto candidate = [&](size_t i) {
    return g_layer_prop[i] != kLayerNoProp && g_layer_surface[i] == 2 && (i >= flame.size() || flame[i] == 0);
  };
  auto new_group = [&out](int32_t xz, int32_t y, int32_t col, int32_t row, int32_t shape, int32_t id) {
    out.push_back(PropGroup{xz, y, col, row, col, row, shape, id, {}});
    return static_cast<int32_t>(out.size() - 1);
  };

  if (shapes) {
    GroupScratch& s = group_scratch();
    s.by_key.clear();
    if (ids && layers) {
      uint64_t last_key = 0;
      int32_t last = -1;
      for (size_t i = skip_bytes(prop, 0, n, kLayerNoProp); i < n; i = skip_bytes(prop, i + 1, n, kLayerNoProp)) {
        if (!candidate(i) || static_cast<int32_t>(g_layer_bg1_shape[i]) < 0) continue;
        const uint64_t key = static_cast<uint64_t>(g_layer_bg1_shape[i]) << 32 | g_layer_prop_id[i];
        const int32_t col = static_cast<int32_t>(i % static_cast<size_t>(w)), row = static_cast<int32_t>(i / static_cast<size_t>(w));
        if (last < 0 || key != last_key) {
          auto [it, fresh] = s.by_key.try_emplace(key, -1);
          if (fresh)
            it->second = new_group(g_layer_xz[i], g_layer_y[i], col, row, static_cast<int32_t>(g_layer_bg1_shape[i]),
                                   static_cast<int32_t>(g_layer_prop_id[i]));
          last = it->second;
          last_key = key;
        }
        widen(out[static_cast<size_t>(last)], col, row);
        map[i] = last;
      }
    }
    for (const HiddenPropPixel& p : g_hidden_prop_pixels) {
      const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(p.shape)) << 32 | static_cast<uint32_t>(p.cell);
      auto [it, fresh] = s.by_key.try_emplace(key, -1);
      if (fresh) it->second = new_group(p.xz, p.height, p.x, p.y, p.shape, p.cell);
      PropGroup& g = out[static_cast<size_t>(it->second)];
      widen(g, p.x, p.y);
      g.extra.push_back(PropGroupPixel{p.x, p.y});
    }
  }

  if (!layers) return;
  // The rest fall into groups of 8-connected pixels with the same depth,
  // height (and prop id): found as runs along the rows joined to the runs
  // they touch in the row above, numbered in the order of their first
  // pixel, as a flood fill from each first pixel in turn numbers them.
  GroupScratch& s = group_scratch();
  std::vector<PropRun>& runs = s.runs;
  runs.clear();
  size_t above = 0, above_end = 0;  // the row above's runs: [above, above_end)
  for (int row = 0; row < h; ++row) {
    const size_t row_start = static_cast<size_t>(row) * static_cast<size_t>(w), row_end = row_start + static_cast<size_t>(w);
    const size_t first_run = runs.size();
    size_t from = above;  // the first run above that can still touch
    for (size_t i = skip_bytes(prop, row_start, row_end, kLayerNoProp); i < row_end;) {
      if (map[i] != -1 || !candidate(i)) {
        i = skip_bytes(prop, i + 1, row_end, kLayerNoProp);
        continue;
      }
      const int32_t xz = g_layer_xz[i], y = g_layer_y[i];
      const uint32_t id = by_id ? g_layer_prop_id[i] : 0;
      size_t j = i + 1;
      while (j < row_end && map[j] == -1 && candidate(j) && g_layer_xz[j] == xz && g_layer_y[j] == y &&
             (!by_id || g_layer_prop_id[j] == id))
        ++j;
      PropRun run{row, static_cast<int32_t>(i - row_start), static_cast<int32_t>(j - 1 - row_start), xz, y, id,
                  static_cast<uint32_t>(runs.size())};
      runs.push_back(run);
      while (from < above_end && runs[from].c1 < run.c0 - 1) ++from;
      for (size_t k = from; k < above_end && runs[k].c0 <= run.c1 + 1; ++k) {
        const PropRun& b = runs[k];
        if (b.xz == xz && b.y == y && b.id == id) join_runs(runs, static_cast<uint32_t>(k), run.parent);
      }
      i = j;
    }
    above = first_run;
    above_end = runs.size();
  }
  std::vector<int32_t>& number = s.numbers;
  number.assign(runs.size(), -1);
  for (size_t k = 0; k < runs.size(); ++k) {
    const PropRun& run = runs[k];
    const uint32_t root = run_root(runs, static_cast<uint32_t>(k));
    if (number[root] < 0) number[root] = new_group(run.xz, run.y, run.c0, run.row, -1, -1);
    const int32_t g = number[root];
    PropGroup& group = out[static_cast<size_t>(g)];
    widen(group, run.c0, run.row);
    widen(group, run.c1, run.row);
    const size_t at = static_cast<size_t>(run.row) * static_cast<size_t>(w);
    std::fill(map.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(run.c0)),
              map.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(run.c1) + 1), g);
  }
  // Room ahead, so that a view showing a few more stretches allocates nothing.
  if (runs.capacity() < runs.size() + runs.size() / 2) runs.reserve(2 * runs.size());
  if (number.capacity() < runs.capacity()) number.reserve(runs.capacity());
}

PropGroupsKept scene_props_keep(int width, int height) {
  const Switches& sw = switches();
  KeepRecord& rec = record();
  if (!sw.keep) {
    g_scene_props_trusted = false;
    group_scene_props(rec.groups, width, height, rec.map);
    rec.valid = false;
    return {rec.groups, rec.map};
  }
  g_scene_props_trusted = !sw.check;
  PropsKeepCounters& count = g_scene_props_counters;

  const PropLayers l = prop_layers(width, height);
  const bool match = rec.valid && rec.width == width && rec.height == height && rec.ids_sized == l.ids &&
                     rec.shapes_sized == l.shapes && same_hidden(rec.hidden, g_hidden_prop_pixels) &&
                     same_prop_pixels(l, rec.pixels);
  count.asked += 1;
  if (match && !sw.check) {
    count.kept += 1;
    return {rec.groups, rec.map};
  }
  group_scene_props(rec.fresh_groups, width, height, rec.fresh_map);
  if (match) {
    count.kept += 1;
    if (!same_groups(rec.fresh_groups, rec.groups) || rec.fresh_map != rec.map) count.bad += 1;
  }
  if (sw.check && count.asked % 600 == 0) {
    std::fprintf(stderr, "zan-focus: scene props check: asked %ld, kept %ld, bad %ld\n", static_cast<long>(count.asked),
                 static_cast<long>(count.kept), static_cast<long>(count.bad));
    std::fflush(stderr);
  }

  count.generation += 1;
  if (!match) list_prop_pixels(l, rec.pixels);
  rec.valid = true;
  rec.width = width;
  rec.height = height;
  rec.ids_sized = l.ids;
  rec.shapes_sized = l.shapes;
  rec.hidden = g_hidden_prop_pixels;
  rec.groups.swap(rec.fresh_groups);
  rec.map.swap(rec.fresh_map);
  // Room ahead for the next regrouping, so that the first moving frame
  // after a still spell allocates nothing.
  if (rec.fresh_groups.capacity() < rec.groups.size()) rec.fresh_groups.reserve(2 * rec.groups.size());
  if (rec.fresh_map.capacity() < rec.map.size()) rec.fresh_map.reserve(rec.map.size());
  if (rec.pixels.capacity() < rec.pixels.size() + rec.pixels.size() / 2) rec.pixels.reserve(2 * rec.pixels.size());
  return {rec.groups, rec.map};
}

namespace prop_groups_detail {
void forget_keep() {
  KeepRecord& rec = record();
  rec = KeepRecord{};
  g_scene_props_counters = PropsKeepCounters{};
}
}  // namespace prop_groups_detail

}  // namespace zan
