// Window light on the unit cards: every pixel of a unit body's block near
// the lit part of the room, taken as a point of the card standing at the
// unit's foot, gets the window light and haze that reach it, per frame
// pixel and per atlas pixel.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/scene/lighting_tables.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"

namespace zan {

namespace {

bool time_switch() {
  static const bool v = env_switch("ZAN_GODRAYS_TIME", EnvSwitch::OnWhenSet);
  return v;
}

uint8_t to_byte(float v) { return v > 0.0f ? static_cast<uint8_t>(std::lround(255.0f * v)) : 0; }

bool memo_on() {
  static const bool v = [] {
    const char* text = env_text("ZAN_UNIT_WIN_MEMO");
    return !text || text[0] != '0';
  }();
  return v;
}

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// A pixel's light and haze are a function of its world point alone while
// the call's key holds: an entry answers for the same point (bit for bit)
// under the same generation. Atlas pixels and frame-only pixels have
// tables of their own, so that every entry has one writer on the lanes.
struct MemoEntry {
  uint32_t x, y, z;
  uint32_t generation;
  uint8_t light, haze;
};
struct UnitWindowMemo {
  uint32_t key = 0;
  uint32_t generation = 0;
  std::vector<MemoEntry> atlas, frame;
};
UnitWindowMemo g_unit_memos[2];  // the map's window light and the own light's pass

}  // namespace

void godrays_units(int width, int height, int ox1, int oy1, int ox2, int oy2, float dx, float dz,
                   const CellHeights& cells, uint32_t key) {
  // 1-4.
  g_unit_godrays_present = false;
  const WindowLightState& st = g_window_light;
  if (godrays_strength() <= 0.0f || !st.valid || st.cells_lit == 0) return;
  const int map = window_calls().scene_map_id();
  if (!g_shadows_on) {
    bool rows_here = false;
    for (const WindowRow& r : map_windows()) rows_here = rows_here || r.map == map;
    if (!(window_calls().scene_indoor() && window_calls().knob_dark_map() != nullptr && rows_here)) return;
  }
  if (!layer_present(g_layer_lift, width, height)) return;
  // 5.
  static std::vector<WindowRow> rows;  // one build at a time
  window_rows_for_map(map, rows);
  bool facing = false;
  for (const WindowRow& r : rows) facing = facing || (r.x_wall ? dx < -0.0001f : dz < -0.0001f);
  if (!facing) return;
  // 6-7.
  const float slope = g_own_light_pass == 1 ? g_own_pass_slope : window_calls().shadow_slope();
  const size_t frame = static_cast<size_t>(width) * static_cast<size_t>(height);
  g_layer_unit_window_sun.assign(frame, 0);
  g_layer_unit_window_haze.assign(frame, 0);
  const int atlas_w = std::max(g_block_atlas_width, 0), atlas_h = std::max(g_block_atlas_height, 0);
  const size_t atlas = static_cast<size_t>(atlas_w) * static_cast<size_t>(atlas_h);
  g_atlas_unit_window_sun.assign(atlas, 0);
  g_atlas_unit_window_haze.assign(atlas, 0);
  // The memo's key: the caller's, with what this call adds to the queries.
  UnitWindowMemo& memo = g_unit_memos[g_own_light_pass == 1 ? 1 : 0];
  bool memo_used = key != 0 && memo_on();
  if (memo_used) {
    constexpr uint32_t kPrime = 16777619u;
    uint32_t k = key;
    const auto mix = [&k](uint32_t v) { k = (k ^ v) * kPrime; };
    mix(bits_of(dx));
    mix(bits_of(dz));
    mix(bits_of(slope));
    mix(st.key);
    mix(static_cast<uint32_t>(map));
    mix(static_cast<uint32_t>(rows.size()));
    mix(cells.model_first);
    mix(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_model_light_grid)));
    mix(bits_of(g_window_haze));
    for (const GodrayShaft& shaft : g_godray_shafts)
      for (float f : {shaft.x, shaft.y, shaft.z, shaft.dx, shaft.dy, shaft.dz, shaft.length, shaft.width, shaft.spread,
                      shaft.strength, shaft.fade})
        mix(bits_of(f));
    k |= 1u;
    if (k != memo.key) {
      memo.key = k;
      ++memo.generation;
    }
    if (memo.atlas.size() < atlas) memo.atlas.resize(atlas, MemoEntry{0, 0, 0, 0, 0, 0});
    if (memo.frame.size() < frame) memo.frame.resize(frame, MemoEntry{0, 0, 0, 0, 0, 0});
  }
  const uint32_t generation = memo_used ? memo.generation : 0;
  MemoEntry* const memo_atlas = memo_used ? memo.atlas.data() : nullptr;
  MemoEntry* const memo_frame = memo_used ? memo.frame.data() : nullptr;
  // 8. The search box about the lit cells.
  const float offset_x = static_cast<float>(ox1 + ox2), offset_y = static_cast<float>(oy1 + oy2);
  float c_lo = 1e30f, c_hi = -1e30f, r_lo = 1e30f, r_hi = -1e30f;
  for (int c = 0; c < 8; ++c) {
    const float x = c & 1 ? st.lit_x1 : st.lit_x0, y = c & 2 ? st.lit_y1 : st.lit_y0, z = c & 4 ? st.lit_z1 : st.lit_z0;
    const float column = (x - z) / 2.0f + offset_x, row = (x + z) / 4.0f - y / 2.0f + offset_y;
    c_lo = std::min(c_lo, column);
    c_hi = std::max(c_hi, column);
    r_lo = std::min(r_lo, row);
    r_hi = std::max(r_hi, row);
  }
  c_lo -= 16.0f;
  c_hi += 16.0f;
  r_lo -= 24.0f;
  r_hi += 24.0f;
  // 9. The rows of the blocks inside the box are the work items: a row
  // writes the frame pixels its block owns and its own row of the block's
  // atlas slot, so the rows run on the lanes when no two blocks share a
  // slot and none spills out of its slot; otherwise in order, the later
  // block winning as it always did.
  const size_t blocks = std::min(g_scene_blocks.size(), g_block_places.size());
  const int columns = g_block_atlas_columns;
  struct Item {
    uint32_t block;
    int32_t row;  // within the block
  };
  static std::vector<Item> items;
  static std::vector<uint8_t> slot_taken;
  items.clear();
  slot_taken.assign(blocks, 0);
  bool disjoint = columns > 0;
  for (size_t i = 0; i < blocks; ++i) {
    const BlockPlace& place = g_block_places[i];
    const SceneBlock& block = g_scene_blocks[i];
    if (!place.casts) continue;
    if (static_cast<float>(block.x + block.w) < c_lo || static_cast<float>(block.x) > c_hi ||
        static_cast<float>(block.y + block.h) < r_lo || static_cast<float>(block.y) > r_hi)
      continue;
    if (block.w > 32 || block.h > 32 || block.slot < 0 || static_cast<size_t>(block.slot) >= blocks ||
        slot_taken[static_cast<size_t>(block.slot)] != 0)
      disjoint = false;
    else
      slot_taken[static_cast<size_t>(block.slot)] = 1;
    for (int by = 0; by < block.h; ++by) items.push_back(Item{static_cast<uint32_t>(i), by});
  }
  std::atomic<bool> present{false};
  const auto run_items = [&](int, int first, int end) {
    bool lit = false;
    for (int item = first; item < end; ++item) {
      const size_t i = items[static_cast<size_t>(item)].block;
      const int by = items[static_cast<size_t>(item)].row;
      const BlockPlace& place = g_block_places[i];
      const SceneBlock& block = g_scene_blocks[i];
      const int slot_row = columns > 0 ? block.slot / columns * 32 : 0;
      const int slot_column = columns > 0 ? block.slot % columns * 32 : 0;
      for (int bx = 0; bx < block.w; ++bx) {
        const int column = block.x + bx, row = block.y + by;
        if (column < 0 || row < 0 || column >= width || row >= height) continue;
        const size_t f = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
        const int64_t a = static_cast<int64_t>(slot_row + by) * atlas_w + slot_column + bx;
        const bool in_atlas = slot_row + by < atlas_h && slot_column + bx < atlas_w && a >= 0;
        const bool own = g_layer_lift[f] == i + 1;
        if (!own && !(in_atlas && static_cast<size_t>(a) < g_block_atlas_used.size() &&
                      g_block_atlas_used[static_cast<size_t>(a)]))
          continue;
        const float s = static_cast<float>(column - ox1) + 0.5f - place.foot_x;
        const float x = static_cast<float>(place.world_x) + s, z = static_cast<float>(place.world_z) - s;
        const float y = 2.0f * (place.foot_y - static_cast<float>(row - oy1) - 0.5f) + static_cast<float>(place.base_y) + 8.0f;
        uint8_t L, H;
        MemoEntry* entry = memo_atlas == nullptr ? nullptr
                           : in_atlas            ? memo_atlas + a
                                                 : memo_frame + f;
        const uint32_t x_bits = bits_of(x), y_bits = bits_of(y), z_bits = bits_of(z);
        if (entry != nullptr && entry->generation == generation && entry->x == x_bits && entry->y == y_bits &&
            entry->z == z_bits) {
          L = entry->light;
          H = entry->haze;
        } else {
          L = to_byte(window_light_at(rows, x, y, z, dx, dz, slope, cells));
          H = to_byte(window_haze_at(x, y, z));
          if (entry != nullptr) *entry = MemoEntry{x_bits, y_bits, z_bits, generation, L, H};
        }
        if (own) {
          g_layer_unit_window_sun[f] = L;
          g_layer_unit_window_haze[f] = H;
        }
        if (in_atlas) {
          g_atlas_unit_window_sun[static_cast<size_t>(a)] = L;
          g_atlas_unit_window_haze[static_cast<size_t>(a)] = H;
        }
        lit = lit || L != 0 || H != 0;
      }
    }
    if (lit) present.store(true, std::memory_order_relaxed);
  };
  const int count = static_cast<int>(items.size());
  if (disjoint && count > 1) {
    // What the query fills in on first use is filled in before the lanes read it.
    fill_window_cell_heights(cells);
    for (const WindowRow& r : rows) window_mask_for_map(r.map);
    row_pool_for(count, 4, row_body_with_capture(run_items));
  } else {
    run_items(0, 0, count);
  }
  g_unit_godrays_present = present.load(std::memory_order_relaxed);
  // 10.
  if (time_switch() && g_unit_godrays_present) {
    size_t sun = 0, hazed = 0;
    for (size_t k = 0; k < frame; ++k) {
      sun += g_layer_unit_window_sun[k] != 0;
      hazed += g_layer_unit_window_haze[k] != 0;
    }
    std::fprintf(stderr, "godrays: units: %zu pixels in the sun, %zu hazed\n", sun, hazed);
    std::fflush(stderr);
  }
}

}  // namespace zan
