// The cut-out pass's keep. A still camera hands the pass the same frame
// again and again; a run whose every input equals that of the kept run
// takes the kept outputs instead of drawing the cards again. The inputs are
// compared exactly: the scalars, the map's cell table and extra heights,
// each tile byte's record answers, the ground heights the memo held after
// the kept run (asked again now, or taken back when the build's own heights
// fill the memo), and every layer the run reads as it found
// it (the flame cards' writes in, the card's own not yet). A run
// saves its inputs only when the view and set-up equal those of the run
// before, so a moving camera pays nothing but one compare of the scalars.
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "zan/layers/cutouts_detail.h"
#include "zan/release.h"
#include "zan/scene/cells.h"
#include "zan/scene/focus_cam.h"

namespace zan::cutouts_detail {

namespace {

constexpr int32_t kUnsampled = static_cast<int32_t>(0x80000000u);
constexpr size_t kCellTableBytes = 32 * 32 * 4;

KeepScalars scalars_of(const Run& r) {
  const SceneBuild& b = r.b;
  const zan_focus_detail::HeightSampler& sampler = b.height_sampler[0];
  KeepScalars k;
  k.W = r.W;
  k.H = r.H;
  k.screen_x = r.L;
  k.screen_y = r.T;
  k.origin_x = r.OX;
  k.origin_y = r.OY;
  k.map_id = b.map_id;
  k.env = env_generation();
  k.byte_props = b.byte_props;
  k.bg1_props = b.bg1_props;
  k.onmap_only = g_persp_onmap_only;
  k.layers = layer_present(g_layer_xz, r.W, r.H) && layer_present(g_layer_y, r.W, r.H) &&
             layer_present(g_layer_surface, r.W, r.H);
  k.cell_ok = r.cell_ok;
  k.face_ok = r.face_ok;
  k.ewram = b.ewram != nullptr;
  k.rgb = r.rgb != nullptr;
  k.extra = b.extra_heights != nullptr;
  k.sampler = sampler.cache != nullptr && sampler.sample != nullptr;
  k.own_sampler = k.sampler && sampler.sample == &prop_ground_height && sampler.context == &b;
  return k;
}

template <class T>
bool same(const std::vector<T>& now, const std::vector<T>& kept) {
  return now.size() == kept.size() && (now.empty() || std::memcmp(now.data(), kept.data(), now.size() * sizeof(T)) == 0);
}
template <class T>
bool same(const T* now, size_t count, const std::vector<T>& kept) {
  return kept.size() == count && (count == 0 || std::memcmp(now, kept.data(), count * sizeof(T)) == 0);
}
// A buffer that may be missing: empty when it is.
template <class T>
void save(const T* from, size_t count, std::vector<T>& to) {
  if (from)
    to.assign(from, from + count);
  else
    to.clear();
}

// Each tile byte's prop kind (through the build's memo, as the pass asks
// it), record id and record mark.
void record_answers(SceneBuild& b, std::vector<int32_t>& out) {
  out.resize(3 * 256);
  for (int t = 0; t < 256; ++t) {
    int8_t& slot = b.prop_kinds[t];
    if (slot == -128) slot = static_cast<int8_t>(b.record_prop_kind(t));
    out[3 * static_cast<size_t>(t)] = slot;
    out[3 * static_cast<size_t>(t) + 1] = b.record_id(t);
    out[3 * static_cast<size_t>(t) + 2] = b.record_marked(t) ? 1 : 0;
  }
}

const uint8_t* cell_table(const Run& r) { return r.b.ewram + rel::kMapCellTableOffset; }

// The inputs every run reads, cheapest and likeliest to differ first.
bool same_inputs(const Run& r, Keep& k) {
  const size_t n = r.n;
  if (!same(r.codes, n, k.codes)) return false;
  if (r.b.ewram && !same(cell_table(r), kCellTableBytes, k.cells)) return false;
  if (r.b.extra_heights && !same(r.b.extra_heights, static_cast<size_t>(kSceneGridCells), k.extra)) return false;
  if (!same(g_layer_flame, k.flame) || !same(g_layer_awning, k.awning) || !same(g_layer_covered, k.covered) ||
      !same(g_layer_face, k.face) || !same(g_layer_cell, k.cell) || !same(g_layer_surface, k.surface_in))
    return false;
  if (r.rgb && !same(r.rgb, 3 * n, k.rgb)) return false;
  if (!same(g_layer_prop, k.prop_in) || !same(g_layer_prop_id, k.prop_id_in)) return false;
  if (!same(g_layer_xz, k.xz_in) || !same(g_layer_y, k.y_in)) return false;
  if (k.traced) {
    if (g_bodies_classified != k.bodies || (g_pixel_layers != nullptr) != k.pixel_layers_on) return false;
    if (g_pixel_layers && !same(g_pixel_layers, n, k.pixel_layers)) return false;
    if (!same(g_layer_blob_prio, k.blob_prio) || !same(g_layer_base_xz, k.base_xz_in) ||
        !same(g_layer_base_y, k.base_y_in) || !same(g_layer_base_surface, k.base_surface_in))
      return false;
  }
  record_answers(r.b, k.answers);
  if (k.answers != k.records) return false;
  // Every ground height the kept run could have asked for. The build's own
  // heights follow from the inputs compared above, so the kept ones are
  // what the memo holds or would sample now: they fill its empty entries,
  // as asking again would, at the cost of a copy. Any other sampler is
  // asked again. The memo is used directly (no lane runs now).
  const zan_focus_detail::HeightSampler& sampler = r.b.height_sampler[0];
  int32_t* const memo = sampler.cache;
  const int32_t* const kept = k.grounds.data();
  if (k.scalars.own_sampler) {
    for (int i = 0; i < kSceneGridCells; ++i) memo[i] = memo[i] == kUnsampled ? kept[i] : memo[i];
  } else if (k.scalars.sampler) {
    for (int i = 0; i < kSceneGridCells; ++i) {
      if (kept[i] == memo[i] || kept[i] == kUnsampled) continue;
      if (memo[i] != kUnsampled || sampler.at(i % kSceneGrid - 32, i / kSceneGrid - 32) != kept[i]) return false;
    }
  }
  return true;
}

// The kept run's changes over the layers as it found them.
void apply_changed(const Keep& k, int32_t* xz, int32_t* y, uint8_t* surface, uint8_t* prop, uint32_t* prop_id) {
  for (const Keep::Changed& c : k.changed) {
    xz[c.i] = c.xz;
    y[c.i] = c.y;
    surface[c.i] = c.surface;
    prop[c.i] = c.prop;
    prop_id[c.i] = c.prop_id;
  }
}

}  // namespace

KeepStep keep_begin(Run& r) {
  Keep& k = r.s.keep;
  if (!r.sw.keep) return KeepStep::run;
  const KeepScalars now = scalars_of(r);
  const bool settled = now == k.last;
  k.last = now;
  if (!settled) return KeepStep::run;
  ++k.counters[0];
  if (k.valid && now == k.scalars && same_inputs(r, k)) return r.sw.keep_check ? KeepStep::check : KeepStep::restore;
  // Saved as the run finds them; the run writes the depth, height, surface
  // and base layers.
  k.valid = false;
  const size_t n = r.n;
  save(r.codes, n, k.codes);
  save(r.b.ewram ? cell_table(r) : nullptr, kCellTableBytes, k.cells);
  save(r.b.extra_heights, static_cast<size_t>(kSceneGridCells), k.extra);
  k.flame = g_layer_flame;
  k.awning = g_layer_awning;
  k.covered = g_layer_covered;
  k.face = g_layer_face;
  k.cell = g_layer_cell;
  k.surface_in = g_layer_surface;
  save(r.rgb, 3 * n, k.rgb);
  k.prop_in = g_layer_prop;
  k.prop_id_in = g_layer_prop_id;
  k.xz_in = g_layer_xz;
  k.y_in = g_layer_y;
  k.base_xz_in = g_layer_base_xz;
  k.base_y_in = g_layer_base_y;
  k.base_surface_in = g_layer_base_surface;
  return KeepStep::store;
}

void keep_store(Run& r) {
  Keep& k = r.s.keep;
  const size_t n = r.n;
  k.scalars = k.last;
  k.traced = r.s.traced;
  k.bodies = g_bodies_classified;
  k.pixel_layers_on = g_pixel_layers != nullptr;
  if (k.traced) {
    k.blob_prio = g_layer_blob_prio;
    save(g_pixel_layers, n, k.pixel_layers);
  }
  record_answers(r.b, k.records);
  const zan_focus_detail::HeightSampler& sampler = r.b.height_sampler[0];
  save(k.scalars.sampler ? sampler.cache : nullptr, static_cast<size_t>(kSceneGridCells), k.grounds);
  // The run keeps the sizes of the layers it found.
  k.changed.clear();
  for (size_t i = 0; i < k.xz_in.size(); ++i) {
    if (g_layer_xz[i] == k.xz_in[i] && g_layer_y[i] == k.y_in[i] && g_layer_surface[i] == k.surface_in[i] &&
        g_layer_prop[i] == k.prop_in[i] && g_layer_prop_id[i] == k.prop_id_in[i])
      continue;
    k.changed.push_back({static_cast<uint32_t>(i), g_layer_xz[i], g_layer_y[i], g_layer_prop_id[i], g_layer_surface[i],
                         g_layer_prop[i]});
  }
  k.mark = g_layer_cutout_mark;
  k.stand = g_layer_stand;
  if (k.traced) {
    k.base_xz = g_layer_base_xz;
    k.base_y = g_layer_base_y;
    k.base_surface = g_layer_base_surface;
  }
  k.cards = g_cutout_cards;
  k.open_front = g_cutout_open_front;
  k.apex = g_pine_apex;
  k.seeds = g_spread_seeds;
  k.valid = true;
}

void keep_restore(const Run& r) {
  Keep& k = r.s.keep;
  ++k.counters[1];
  // The layers the run found hold what the kept run found.
  apply_changed(k, g_layer_xz.data(), g_layer_y.data(), g_layer_surface.data(), g_layer_prop.data(),
                g_layer_prop_id.data());
  g_layer_cutout_mark = k.mark;
  g_layer_stand = k.stand;
  if (k.traced) {
    g_layer_base_xz = k.base_xz;
    g_layer_base_y = k.base_y;
    g_layer_base_surface = k.base_surface;
  }
  g_cutout_cards = k.cards;
  g_cutout_open_front = k.open_front;
  g_pine_apex = k.apex;
  g_spread_seeds = k.seeds;
}

void keep_check(const Run& r) {
  Keep& k = r.s.keep;
  bool any = r.s.traced != k.traced;
  const auto differs = [&any](const auto& now, const auto& kept) { any = any || !same(now, kept); };
  // The kept run's outputs over the layers as this run found them (the
  // same as the kept run found them: that is what made it a kept frame).
  std::vector<int32_t> xz = k.xz_in, y = k.y_in;
  std::vector<uint8_t> surface = k.surface_in, prop = k.prop_in;
  std::vector<uint32_t> prop_id = k.prop_id_in;
  apply_changed(k, xz.data(), y.data(), surface.data(), prop.data(), prop_id.data());
  differs(g_layer_prop, prop);
  differs(g_layer_prop_id, prop_id);
  differs(g_layer_cutout_mark, k.mark);
  differs(g_layer_stand, k.stand);
  differs(g_layer_xz, xz);
  differs(g_layer_y, y);
  differs(g_layer_surface, surface);
  if (k.traced) {
    differs(g_layer_base_xz, k.base_xz);
    differs(g_layer_base_y, k.base_y);
    differs(g_layer_base_surface, k.base_surface);
  }
  differs(g_cutout_cards, k.cards);
  differs(g_cutout_open_front, k.open_front);
  differs(g_pine_apex, k.apex);
  differs(g_spread_seeds, k.seeds);
  ++k.counters[2];
  if (any) ++k.counters[3];
  if (any || k.counters[2] % 300 == 1) {
    std::fprintf(stderr, "cutout-keep-check: %s (%ld checks, %ld with a difference)\n", any ? "DIFFERENT" : "the same",
                 k.counters[2], k.counters[3]);
    std::fflush(stderr);
  }
}

void keep_counters(long out[4]) {
  const Keep& k = thread_scratch().keep;
  for (int i = 0; i < 4; ++i) out[i] = k.counters[i];
}

}  // namespace zan::cutouts_detail
