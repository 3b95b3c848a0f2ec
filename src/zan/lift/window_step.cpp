// The step "scene.windows": the frame's window light kept from the last
// frame while its key holds, taken from a cache of eight finished lights
// for views seen before, else built; then the map's own light, built with
// the second window-light state swapped in.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/env.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/layer_copy.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/stage_timer.h"

namespace zan {

namespace {

constexpr uint32_t kPrime = 16777619u;

bool set(const char* name) { return env_text(name) != nullptr; }
bool cache_on() {
  static const bool v = [] {
    const char* text = env_text("ZAN_WIN_CACHE");
    return !text || text[0] != '0';
  }();
  return v;
}
bool cache_first() {
  static const bool v = set("ZAN_WIN_CACHE_FIRST");
  return v;
}
bool lift_in_place() {
  static const bool v = set("ZAN_GODRAYS_LIFT_IN_PLACE");
  return v;
}
bool no_own_light() {
  static const bool v = set("ZAN_NO_OWN_LIGHT_WINDOWS");
  return v;
}

uint32_t float_bits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Room in every entry for a light as large as the one just built: the
// cache's entries then fill without allocating while the view moves (pages
// of untouched room are not taken from the system).
// A quarter more room than needed, so that a light growing with the sun
// does not take new room at every step.
template <class T>
void room_for(std::vector<T>& v, size_t n) {
  if (v.capacity() < n) v.reserve(n + n / 4);
}
// An empty entry is sized as well: its pages are then the process's before
// a store copies into them, so that the first store into each entry (eight
// frames in a row on a pan that turns back) copies megabytes without taking
// new pages. The entries are sized on the lanes, one entry a chunk.
void reserve_entries(const WindowLightState& st) {
  bool lacking = false;
  for (const WindowLightCacheEntry& e : g_window_light_cache)
    lacking = lacking || e.light.capacity() < st.light.size() || e.haze.capacity() < st.haze.size() ||
              e.glow.capacity() < st.glow.size() || e.shafts.capacity() < g_godray_shafts.size() ||
              e.pool.capacity() < g_layer_window_pool.size() || e.haze_layer.capacity() < g_layer_window_haze.size() ||
              e.glow_layer.capacity() < g_layer_window_glow.size();
  if (!lacking) return;
  const auto room = [&st](int, int first, int end) {
    for (int k = first; k < end; ++k) {
      WindowLightCacheEntry& e = g_window_light_cache[static_cast<size_t>(k)];
      room_for(e.light, st.light.size());
      room_for(e.haze, st.haze.size());
      room_for(e.glow, st.glow.size());
      room_for(e.shafts, 2 * g_godray_shafts.size());
      room_for(e.pool, g_layer_window_pool.size());
      room_for(e.haze_layer, g_layer_window_haze.size());
      room_for(e.glow_layer, g_layer_window_glow.size());
      if (e.last_use != 0 || e.lent) continue;
      e.light.resize(st.light.size());
      e.haze.resize(st.haze.size());
      e.glow.resize(st.glow.size());
      e.pool.resize(g_layer_window_pool.size());
      e.haze_layer.resize(g_layer_window_haze.size());
      e.glow_layer.resize(g_layer_window_glow.size());
    }
  };
  row_pool_for(static_cast<int>(g_window_light_cache.size()), 1, room);
}

void store_entry(WindowLightCacheEntry& e, uint32_t key) {
  const WindowLightState& st = g_window_light;
  // Only the grid build writes the grids, and only when the state's key
  // changes: an entry that holds its own grids of the live state's key
  // holds these very bytes (a pan stores the same light for each view).
  const bool same_grids = e.last_use != 0 && !e.lent && e.state_valid && st.valid && e.state_key == st.key &&
                          e.light.size() == st.light.size() && e.haze.size() == st.haze.size() &&
                          e.glow.size() == st.glow.size();
  e.key = key;
  e.last_use = g_window_cache_clock;
  e.state_key = st.key;
  e.state_valid = st.valid;
  // Megabytes of grids: the copies run on the lanes.
  LayerCopies copies;
  if (!same_grids) {
    copies.add(e.light, st.light);
    copies.add(e.haze, st.haze);
    copies.add(e.glow, st.glow);
  }
  copies.add(e.pool, g_layer_window_pool);
  copies.add(e.haze_layer, g_layer_window_haze);
  copies.add(e.glow_layer, g_layer_window_glow);
  copies.run();
  e.origin_x = st.origin_x;
  e.origin_z = st.origin_z;
  e.size_x = st.size_x;
  e.size_y = st.size_y;
  e.size_z = st.size_z;
  const float lit[6] = {st.lit_x0, st.lit_x1, st.lit_y0, st.lit_y1, st.lit_z0, st.lit_z1};
  std::memcpy(e.lit, lit, sizeof lit);
  e.cells_lit = st.cells_lit;
  e.top_y = st.top_y;
  e.clear_outside_lit = st.clear_outside_lit;
  e.shafts = g_godray_shafts;
  e.present = g_window_light_present;
  e.haze_density = g_window_haze;
}

// Whether the live state still holds the grids an entry lent it. Only the
// grid build writes into them, and the step takes the grids back before it
// builds; a state replaced from outside the step no longer holds them.
bool lent_grids_held(const WindowLightCacheEntry& e) {
  const WindowLightState& st = g_window_light;
  const std::vector<float>* live[3] = {&st.light, &st.haze, &st.glow};
  for (size_t i = 0; i < 3; ++i)
    if (live[i]->data() != e.lent_data[i] || live[i]->size() != e.lent_size[i]) return false;
  return true;
}

void swap_grids(WindowLightCacheEntry& e) {
  WindowLightState& st = g_window_light;
  st.light.swap(e.light);
  st.haze.swap(e.haze);
  st.glow.swap(e.glow);
}

// An entry whose lent grids are gone is dropped: its vectors hold another
// light's grids.
void drop_lost_grids() {
  for (WindowLightCacheEntry& e : g_window_light_cache)
    if (e.lent && !lent_grids_held(e)) {
      e.lent = 0;
      e.last_use = 0;
    }
}

// Every lent grid back in its entry: by exchange when the live grids are
// replaced next, else by a copy that leaves the live state as it is (the
// build that follows may keep its grids).
void take_back_grids(const WindowLightCacheEntry* except, bool copy) {
  const WindowLightState& st = g_window_light;
  for (WindowLightCacheEntry& e : g_window_light_cache) {
    if (!e.lent || &e == except) continue;
    e.lent = 0;
    if (copy) {
      e.light = st.light;
      e.haze = st.haze;
      e.glow = st.glow;
    } else {
      swap_grids(e);
    }
  }
}

void load_entry(WindowLightCacheEntry& e) {
  WindowLightState& st = g_window_light;
  take_back_grids(&e, false);
  if (!e.lent) {
    swap_grids(e);
    e.lent = 1;
    const std::vector<float>* live[3] = {&st.light, &st.haze, &st.glow};
    for (size_t i = 0; i < 3; ++i) {
      e.lent_data[i] = live[i]->data();
      e.lent_size[i] = live[i]->size();
    }
  }
  st.key = e.state_key;
  st.valid = e.state_valid;
  st.origin_x = e.origin_x;
  st.origin_z = e.origin_z;
  st.size_x = e.size_x;
  st.size_y = e.size_y;
  st.size_z = e.size_z;
  st.lit_x0 = e.lit[0];
  st.lit_x1 = e.lit[1];
  st.lit_y0 = e.lit[2];
  st.lit_y1 = e.lit[3];
  st.lit_z0 = e.lit[4];
  st.lit_z1 = e.lit[5];
  st.cells_lit = e.cells_lit;
  st.top_y = e.top_y;
  st.clear_outside_lit = e.clear_outside_lit;
  g_godray_shafts = e.shafts;
  g_layer_window_pool = e.pool;
  g_layer_window_haze = e.haze_layer;
  g_layer_window_glow = e.glow_layer;
  g_window_light_present = e.present;
  g_window_haze = e.haze_density;
  e.last_use = g_window_cache_clock;
}

void main_window_light(zan_focus_detail::SceneBuild& b, const CellHeights& cells) {
  const size_t n = static_cast<size_t>(std::max(b.width, 0)) * static_cast<size_t>(std::max(b.height, 0));
  // 2.
  if (godrays_strength() <= 0.0f || !layer_present(g_layer_wx, b.width, b.height) || !map_has_windows()) {
    g_window_light_present = 0;
    g_window_last_key.valid = 0;
    return;
  }
  // 3.
  const uint32_t key = window_step_key(b);
  if (g_window_last_key.valid && g_window_last_key.key == key && g_layer_window_pool.size() == n) {
    if (!lift_in_place() && g_window_pool_keep.size() == g_layer_window_pool.size()) {
      g_layer_window_pool = g_window_pool_keep;
      g_layer_window_haze = g_window_haze_keep;
      g_window_light_present = g_window_present_keep;
    }
    return;
  }
  // 4.
  g_window_last_key = {key, 1};
  ++g_window_cache_clock;
  // 5.
  WindowLightCacheEntry* hit = nullptr;
  drop_lost_grids();
  if (cache_on())
    for (WindowLightCacheEntry& e : g_window_light_cache)
      if (e.last_use != 0 && e.key == key && e.pool.size() == n) hit = &e;
  if (hit) {
    load_entry(*hit);
  } else {
    take_back_grids(nullptr, true);
    // 6.
    window_step_calls().build_window_light(b.width, b.height, b.screen_x, b.screen_y, b.origin_x, b.origin_y,
                                           b.shadow_direction[0], b.shadow_direction[1], cells);
    // 7.
    if (cache_on()) {
      reserve_entries(g_window_light);
      bool store = cache_first();
      if (!store) {
        for (const uint32_t k : g_window_seen_keys.keys) store = store || (k == key);
        if (!store) {
          g_window_seen_keys.keys[g_window_seen_keys.next % 16] = key;
          ++g_window_seen_keys.next;
        }
      }
      if (store) {
        WindowLightCacheEntry* victim = &g_window_light_cache[0];
        for (WindowLightCacheEntry& e : g_window_light_cache)
          if (e.last_use < victim->last_use) victim = &e;
        store_entry(*victim, key);
      }
    }
  }
  // 8.
  g_window_pool_keep = g_layer_window_pool;
  g_window_haze_keep = g_layer_window_haze;
  g_window_present_keep = g_window_light_present;
}

void own_window_light(zan_focus_detail::SceneBuild& b, const CellHeights& cells) {
  const int map = window_calls().scene_map_id();
  // 1.
  const WindowRow* own = nullptr;
  if (!no_own_light())
    for (const WindowRow& r : map_windows())
      if (!own && r.map == map && r.own_elevation > 0.0f) own = &r;
  if (!own) {
    g_own_light_on = 0;
    g_own_light_present = 0;
    g_own_light_key.valid = 0;
    return;
  }
  // 2.
  g_own_light_on = 0;
  if (godrays_strength() <= 0.0f || !layer_present(g_layer_wx, b.width, b.height)) {
    g_own_light_present = 0;
    g_own_light_key.valid = 0;
    return;
  }
  // 3.
  const float length = std::hypot(own->own_dx, own->own_dz);
  g_own_light_dir[0] = length > 0.0f ? own->own_dx / length : 0.0f;
  g_own_light_dir[1] = length > 0.0f ? own->own_dz / length : 0.0f;
  g_own_light_on = 1;
  g_own_light_slope = std::tan(3.14159265f * own->own_elevation / 180.0f);
  // 4.
  const uint32_t key = ((b.terrain_keys[0] ^ g_heights_key) * kPrime ^ static_cast<uint32_t>(map)) * kPrime;
  if (!(g_own_light_key.valid && g_own_light_key.key == key &&
        layer_present(g_layer_window_shadow2_copy, b.width, b.height))) {
    g_own_light_key = {key, 1};
    {
      WindowLightSwap swap;
      swap.arm(g_window_light_units);
      swap.keep_flag(&g_window_light_present, &g_own_light_present);
      swap.swap_pair(g_layer_window_pool, g_layer_window_shadow2_copy);
      swap.swap_pair(g_layer_window_haze, g_layer_own_haze);
      swap.set_aside(g_layer_window_glow);
      g_own_pass_slope = g_own_light_slope;
      window_step_calls().build_window_light(b.width, b.height, b.screen_x, b.screen_y, b.origin_x, b.origin_y,
                                             g_own_light_dir[0], g_own_light_dir[1], cells);
      swap.restore();
    }
    // The own pool as built; the unit shadows darken a copy of it each frame.
    g_layer_window_shadow2 = g_layer_window_shadow2_copy;
  }
  // 5.
  g_own_light_strength = own->own_strength;
}

}  // namespace

uint32_t window_step_key(const zan_focus_detail::SceneBuild& b) {
  uint32_t k = (b.terrain_keys[0] ^ float_bits(b.shadow_slope)) * kPrime;
  if (b.shadow_strength > 0.0f) k = (g_window_sun_key ^ k) * kPrime;
  const uint32_t spread = static_cast<uint32_t>(static_cast<int64_t>(1000.0f * g_shutter_spread));
  return ((g_card_window_mask.hash ^ k) * kPrime ^ spread) * kPrime;
}

WindowStepCalls& window_step_calls() {
  static WindowStepCalls calls{.build_window_light = build_window_light};
  return calls;
}

void window_light_step(zan_focus_detail::SceneBuild& b) {
  stage_timer_lap(b.timer, "scene.windows");
  const CellHeights& cells = window_cell_heights(b.height_sampler[0]);
  main_window_light(b, cells);
  own_window_light(b, cells);
  keep_window_cell_heights(cells, b.height_sampler[0]);
}

const CellHeights& window_cell_heights(const zan_focus_detail::HeightSampler& sampler) {
  static thread_local CellHeights cells;
  if (sampler.cache)
    std::memcpy(cells.table.data(), sampler.cache, cells.table.size() * sizeof(int32_t));
  else
    std::fill(cells.table.begin(), cells.table.end(), CellHeights::kUnknown);
  cells.compute = sampler.sample;
  cells.context = sampler.context;
  cells.model_first = sampler.flag;
  cells.limits_ready = 0;
  return cells;
}

void fill_window_cell_heights(const CellHeights& cells) {
  // Limits that hold were made from a table with every height worked out
  // (only a refill clears them).
  if (cells.limits_hold(g_model_light_grid)) return;
  for (int cz = -32; cz <= 63; ++cz)
    for (int cx = -32; cx <= 63; ++cx) {
      int32_t& h = cells.table[static_cast<size_t>(cz + 32) * 96 + static_cast<size_t>(cx + 32)];
      if (h == CellHeights::kUnknown && cells.compute) h = cells.compute(cells.context, cx, cz);
    }
  window_ground_limits(cells);
}

void keep_window_cell_heights(const CellHeights& cells, const zan_focus_detail::HeightSampler& sampler) {
  if (!sampler.cache) return;
  for (size_t i = 0; i < cells.table.size(); ++i)
    if (sampler.cache[i] == CellHeights::kUnknown) sampler.cache[i] = cells.table[i];
}

void WindowLightSwap::arm(WindowLightState& state) {
  state_ = &state;
  std::swap(g_window_light, state);
  shafts_.swap(g_godray_shafts);
  g_godray_shafts.clear();
  saved_haze_ = g_window_haze;
  g_own_light_pass = 1;
  armed_ = true;
}

void WindowLightSwap::keep_flag(uint8_t* flag, uint8_t* target) {
  flag_ = flag;
  flag_target_ = target;
  saved_flag_ = *flag;
}

void WindowLightSwap::keep_flag(bool* flag, bool* target) {
  bool_flag_ = flag;
  bool_target_ = target;
  saved_bool_ = *flag;
}

void WindowLightSwap::swap_pair(std::vector<uint8_t>& layer, std::vector<uint8_t>& copy) {
  if (pair_count_ >= 4) return;
  layer.swap(copy);
  pair_layer_[static_cast<size_t>(pair_count_)] = &layer;
  pair_copy_[static_cast<size_t>(pair_count_)] = &copy;
  ++pair_count_;
}

void WindowLightSwap::set_aside(std::vector<uint8_t>& layer) {
  held_from_ = &layer;
  held_.swap(layer);
  layer.clear();
}

void WindowLightSwap::restore() noexcept {
  if (!armed_) return;
  armed_ = false;
  g_own_light_pass = 0;
  if (flag_) {
    *flag_target_ = *flag_;
    *flag_ = saved_flag_;
  }
  if (bool_flag_) {
    *bool_target_ = *bool_flag_;
    *bool_flag_ = saved_bool_;
  }
  g_window_haze = saved_haze_;
  if (held_from_) held_.swap(*held_from_);
  std::swap(g_window_light, *state_);
  // The scope's shafts are dropped; the main ones come back.
  g_godray_shafts.swap(shafts_);
  shafts_.clear();
  for (int i = pair_count_; i-- > 0;)
    pair_layer_[static_cast<size_t>(i)]->swap(*pair_copy_[static_cast<size_t>(i)]);
  std::vector<uint8_t>().swap(held_);
}

}  // namespace zan
