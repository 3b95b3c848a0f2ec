// The BG1 shape cache: the last eight input sets of the shapes pass and
// what the pass wrote for each, replayed when a key repeats.
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "zan/layers/bg1_shapes.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"
#include "zan/scene/scene_keys.h"

namespace zan {

namespace {

bool same(const ShapePixelWrite& a, const ShapePixelWrite& b) {
  return a.pixel == b.pixel && a.depth == b.depth && a.height == b.height && a.cell == b.cell && a.shape == b.shape;
}
bool same(const HiddenPropPixel& a, const HiddenPropPixel& b) {
  return a.shape == b.shape && a.cell == b.cell && a.x == b.x && a.y == b.y && a.xz == b.xz && a.height == b.height;
}
bool same(int32_t a, int32_t b) { return a == b; }
template <class T>
bool same_list(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}

}  // namespace

namespace bg1_shapes_detail {

bool cache_on() {
  static EnvOnce<bool> on;
  return on.get([] { return env_switch("ZAN_BG1_CACHE", EnvSwitch::OnUnlessSetLeadingZero); });
}
// Also makes build_bg1_opaque_map rebuild a map it would have kept.
bool cache_check() {
  static EnvOnce<bool> on;
  return on.get([] { return env_switch("ZAN_BG1_CACHE_CHECK", EnvSwitch::OnUnlessLeadingZero); });
}

// Needs this scene's anchors built first, on the same thread, since they are part of the key.
uint64_t pass_key(const zan_focus_detail::SceneBuild& b, uint64_t map_key) {
  uint64_t h = kKey64Start;
  const uint64_t keys = (static_cast<uint64_t>(b.terrain_keys[0]) << 32) + b.shade_key;
  h = key64_mix(h, keys ^ static_cast<uint64_t>(int64_t{b.width} + 65536));
  for (int64_t v : {int64_t{b.height} + 65536, int64_t{b.origin_x} + 65536, int64_t{b.origin_y} + 65536,
                    int64_t{b.screen_x} + 65536, int64_t{b.screen_y} + 65536, int64_t{65600}})
    h = key64_mix_int(h, v);
  uint32_t dx, dz;
  // The sun direction enters by its bits, so the smallest change gives another key.
  std::memcpy(&dx, &b.sun_dx, 4);
  std::memcpy(&dz, &b.sun_dz, 4);
  h = key64_mix(h, (static_cast<uint64_t>(dx) << 32) + dz);
  h = key64_mix(h, map_key);
  for (const CellAnchor& a : anchors()) {
    // Column and row need no place here: sx, sy and ground give them back once the origin and
    // screen offsets, mixed above, are fixed.
    const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(a.sx + 65536)) << 40) ^
                       (static_cast<uint64_t>(int64_t{a.sy} + 65536) << 20) ^
                       static_cast<uint64_t>(int64_t{a.ground} + 64);
    h = key64_mix(h, v);
  }
  return h;
}

// Returns the matching entry or -1, and empties `run` for the pass to record into. On a hit it
// normally replays the entry and sets `replayed`. In check mode it returns the hit without
// replaying, so that the pass can run and cache_finish can compare.
int cache_lookup(uint64_t key, RunRecord& run, size_t n, bool* replayed) {
  Bg1ShapeCache& c = g_bg1_shape_cache;
  *replayed = false;
  c.frames += 1;
  int hit = -1;
  if (cache_on()) {
    for (int i = 0; i < 8; ++i)
      if (c.entries[i].valid && c.entries[i].key == key) hit = i;
  }
  run.writes.clear();
  run.cells.clear();
  if (hit < 0) return -1;
  Bg1ShapeCacheEntry& e = c.entries[hit];
  c.tick += 1;
  e.last_use = c.tick;
  c.hits += 1;
  if (cache_check()) return hit;

  const bool sized = g_layer_xz.size() == n && g_layer_y.size() == n && g_layer_surface.size() == n &&
                     g_layer_prop.size() == n && g_layer_prop_id.size() == n && g_layer_bg1_shape.size() == n;
  // Pixel writes are replayed only if every layer has n pixels; the hidden pixels and cell flags
  // are restored regardless.
  if (sized) {
    for (const ShapePixelWrite& wr : e.writes) {
      const size_t p = static_cast<size_t>(wr.pixel);
      if (wr.pixel < 0 || p >= n) continue;
      g_layer_xz[p] = wr.depth;
      g_layer_y[p] = wr.height;
      g_layer_surface[p] = 2;
      g_layer_prop[p] = 0;
      g_layer_prop_id[p] = static_cast<uint32_t>(wr.cell);
      g_layer_bg1_shape[p] = static_cast<uint32_t>(wr.shape);
    }
  }
  g_hidden_prop_pixels = e.hidden;
  // Flags are only raised here; those of other cells stay as they were.
  for (int32_t cell : e.cells)
    if (cell >= 0 && cell < kSceneGridCells) g_cell_prop_flag[static_cast<size_t>(cell)] = 1;
  *replayed = true;
  return hit;
}

// Meant for after a real run of the pass: following a replay `run` is empty and would be compared
// as such. On a hit it only compares, leaving the entry unchanged even when it differs; otherwise
// it stores the run.
void cache_finish(uint64_t key, int hit, RunRecord& run) {
  if (!cache_on()) return;
  Bg1ShapeCache& c = g_bg1_shape_cache;
  if (hit >= 0) {
    const Bg1ShapeCacheEntry& e = c.entries[hit];
    const bool equal = same_list(run.writes, e.writes) && same_list(g_hidden_prop_pixels, e.hidden) &&
                       same_list(run.cells, e.cells);
    c.checked += 1;
    if (!equal) c.mismatched += 1;
    if (c.checked % 60 == 0) {
      std::fprintf(stderr, "zan-focus: %s cache check frames=%ld hits=%ld checked=%ld mismatched=%ld\n", "bg1",
                   static_cast<long>(c.frames), static_cast<long>(c.hits), static_cast<long>(c.checked),
                   static_cast<long>(c.mismatched));
      std::fflush(stderr);
    }
    return;
  }
  int slot = -1;
  for (int i = 0; i < 8 && slot < 0; ++i)
    if (!c.entries[i].valid) slot = i;
  // With no free entry the least recently used goes: last uses of 9, 4, 7 and later pick slot 1.
  if (slot < 0) {
    slot = 0;
    for (int i = 1; i < 8; ++i)
      if (c.entries[i].last_use < c.entries[slot].last_use) slot = i;
  }
  Bg1ShapeCacheEntry& e = c.entries[slot];
  e.key = key;
  e.writes = std::move(run.writes);
  e.cells = std::move(run.cells);
  // Copied, not moved like the two lists above, because the global list must keep its contents
  // after the pass.
  e.hidden = g_hidden_prop_pixels;
  e.valid = 1;
  c.tick += 1;
  e.last_use = c.tick;
  // A moved-from vector has no promised contents, so both are emptied explicitly.
  run.writes.clear();
  run.cells.clear();
}

}  // namespace bg1_shapes_detail

}  // namespace zan
