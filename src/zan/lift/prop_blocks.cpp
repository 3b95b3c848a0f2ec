#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/layers/shade.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/block_atlas.h"
#include "zan/lift/props_and_walls.h"
#include "zan/lift/sprite_lift.h"
#include "zan/scene/cells.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/cutout_tables.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace {

using prop_lift::PropGroup;

// A switch that is on whenever its variable exists (read again after a
// test resets the environment).
bool env_set(EnvOnce<bool>& once, const char* name) {
  return once.get([name] { return env_switch(name, EnvSwitch::OnWhenSet); });
}

float statue_self() {
  static EnvOnce<float> value;
  return value.get([] {
    const float v = static_cast<float>(env_double("ZAN_STATUE_SELF", 1.0));
    return v < 0.0f ? 0.0f : v;
  });
}

// Props are told apart by the whole triple: a packed key lets a negative
// reference spill over the depth and height fields.
struct PropKey {
  int32_t xz, height, ref;
  bool operator==(const PropKey&) const = default;
};
struct PropKeyHash {
  size_t operator()(const PropKey& k) const {
    uint64_t h = static_cast<uint32_t>(k.xz);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.height);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.ref);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct FxRect {
  int32_t x0, y0, x1, y1;
};

struct PropScratch {
  std::vector<int32_t> owner;
  // The props by key: an open-addressed table of indices into `props` (-1
  // empty) that keeps its storage from frame to frame, so that a steady
  // frame allocates nothing.
  std::vector<int32_t> slots;
  std::vector<PropGroup> props;
  std::vector<FxRect> rects;

  void clear_index() {
    if (slots.empty()) slots.assign(64, -1);
    std::fill(slots.begin(), slots.end(), -1);
  }
  size_t home(const PropKey& k) const { return PropKeyHash{}(k) & (slots.size() - 1); }
  static PropKey key_of(const PropGroup& g) { return {g.xz, g.height, g.prop_ref}; }
  // The index of the prop with key `k`; `added` when it is new and its
  // index is `props.size()`, the caller's to push.
  int32_t find_or_add(const PropKey& k, bool* added) {
    if (2 * (props.size() + 1) > slots.size()) {
      slots.assign(2 * slots.size(), -1);
      for (size_t p = 0; p < props.size(); ++p) {
        size_t at = home(key_of(props[p]));
        while (slots[at] >= 0) at = (at + 1) & (slots.size() - 1);
        slots[at] = static_cast<int32_t>(p);
      }
    }
    size_t at = home(k);
    for (; slots[at] >= 0; at = (at + 1) & (slots.size() - 1))
      if (key_of(props[static_cast<size_t>(slots[at])]) == k) {
        *added = false;
        return slots[at];
      }
    slots[at] = static_cast<int32_t>(props.size());
    *added = true;
    return slots[at];
  }
};
thread_local PropScratch t_props;

int top_code(const uint8_t* codes, size_t i) {
  if (g_pixel_layers != nullptr) return g_pixel_layers[i] & 15;
  const int c = codes[i];
  if ((c & 0x0C) == 0 && ((g_frame_capture.layer_mask >> (c & 15)) & 1) != 0) return c >> 4;
  return c & 15;
}

int nearest(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

LiftResult lift_prop_blocks(const uint8_t* codes, int W, int H, bool enabled, int sx, int sy, int ox, int oy) {
  static EnvOnce<bool> fire_map_lift_once;
  const bool fire_map_lift = env_set(fire_map_lift_once, "ZAN_FIRE_MAP_LIFT");
  static EnvOnce<bool> by_column_once;
  const bool by_column = env_set(by_column_once, "ZAN_PERSP_PLANT_BY_COLUMN");
  static EnvOnce<bool> fx_keep_once;
  const bool fx_keep = env_set(fx_keep_once, "ZAN_FX_ART_KEEP");
  const float self_light = statue_self();
  LiftResult result;
  if (!enabled || codes == nullptr || W <= 0 || H <= 0) return result;
  if (!layer_present(g_layer_prop, W, H) || !layer_present(g_layer_lift, W, H) || !layer_present(g_layer_xz, W, H) ||
      !layer_present(g_layer_y, W, H) || g_block_atlas_columns <= 0)
    return result;
  const size_t N = static_cast<size_t>(W) * H;
  const int map = scene_map_id();
  const bool fire_rule = map == 99 && !fire_map_lift;
  const bool effects = feature_flag(FeatureFlag::special_effects);
  const bool sprite_known = layer_present(g_layer_sprite, W, H);
  const bool bg0_cutouts = layer_present(g_layer_cutout_mark, W, H);
  const bool refs_known = !by_column && layer_present(g_layer_prop_id, W, H);
  const bool lift_cutout_known = layer_present(g_layer_lift_cutout, W, H);
  const bool ground_known = layer_present(g_layer_ground_xz, W, H) && layer_present(g_layer_ground_y, W, H) &&
                            layer_present(g_layer_ground_surface, W, H) && layer_present(g_layer_base_xz, W, H) &&
                            layer_present(g_layer_base_y, W, H) && layer_present(g_layer_base_surface, W, H);

  // 1-2. The liftable prop pixels, grouped into props.
  PropScratch& s = t_props;
  s.owner.assign(N, -1);
  s.clear_index();
  s.props.clear();
  int32_t last = -1;
  for (size_t j = 0; j < N; ++j) {
    if (g_layer_prop[j] == kLayerNoProp || g_layer_lift[j] != 0) continue;
    bool layer_ok = false;
    if (g_pixel_layers != nullptr) {
      const int top = g_pixel_layers[j] & 15, below = g_pixel_layers[j] >> 4;
      if (top == 1) layer_ok = true;
      else if (sprite_known && g_layer_sprite[j] != 0 && top == 4) layer_ok = below == 1;
      else layer_ok = bg0_cutouts && g_layer_cutout_mark[j] != 0 && top == 0;
    } else {
      const int code = top_code(codes, j);
      layer_ok = code == 1 || (code == 0 && bg0_cutouts && g_layer_cutout_mark[j] != 0);
    }
    if (!layer_ok) continue;
    const uint8_t flame = j < g_layer_flame.size() ? g_layer_flame[j] : 0;
    if (fire_rule && flame == 0) continue;
    const int32_t r = refs_known ? static_cast<int32_t>(g_layer_prop_id[j]) : -1;
    const int32_t xz = g_layer_xz[j], y = g_layer_y[j];
    const int col = static_cast<int>(j % static_cast<size_t>(W)), row = static_cast<int>(j / static_cast<size_t>(W));
    int32_t p = -1;
    if (last >= 0) {
      const PropGroup& q = s.props[static_cast<size_t>(last)];
      if (q.xz == xz && q.height == y && q.prop_ref == r) p = last;
    }
    if (p < 0) {
      bool added = false;
      p = s.find_or_add(PropKey{xz, y, r}, &added);
      if (added)
        s.props.push_back(PropGroup{xz, y, col, row, col, row, r, static_cast<uint8_t>(flame != 0),
                                    static_cast<uint8_t>(flame == 2)});
    }
    PropGroup& g = s.props[static_cast<size_t>(p)];
    if (col < g.min_x) g.min_x = col;
    if (col > g.max_x) g.max_x = col;
    if (row < g.min_y) g.min_y = row;
    if (row > g.max_y) g.max_y = row;
    s.owner[j] = p;
    last = p;
  }

  // 3. Painted flame art that a lifted flame replaces.
  s.rects.clear();
  if (effects && !fx_keep) {
    for (const MapFlameRow& f : kMapFlames) {
      if (f.map != map || f.art_half_width <= 0) continue;
      const int u = nearest((static_cast<double>(f.x) - f.z) * 0.5);
      const int v = nearest((static_cast<double>(f.x) + f.z) * 0.25 - static_cast<double>(f.y) * 0.5);
      FxRect rect;
      rect.x0 = u + sx + ox - f.art_half_width;
      rect.x1 = u + sx + ox + f.art_half_width;
      rect.y1 = v + sy + oy;
      rect.y0 = rect.y1 - f.lift - 2;
      s.rects.push_back(rect);
    }
  }
  auto in_fx_art = [&](int x, int y) {
    for (const FxRect& r : s.rects)
      if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return true;
    return false;
  };

  const uint16_t bldcnt = static_cast<uint16_t>(g_frame_capture.display_regs >> 16);
  const uint16_t bldalpha = static_cast<uint16_t>(g_frame_capture.display_regs >> 32);
  const bool glow_flame = map >= 0 && map_setting(MapSettingKey::glow_flame, static_cast<unsigned>(map));
  const bool shade_on = prop_shade_on();
  const bool lamp_grid = g_lamp_cell_grid.size() == static_cast<size_t>(kSceneGridCells);

  // 4-6. Each prop cut into blocks of at most 32 x 32.
  bool full = false;
  for (size_t p = 0; p < s.props.size() && !full; ++p) {
    const PropGroup& g = s.props[p];
    const bool flame_type = effects && g.flame;
    const int32_t r = g.prop_ref;
    int first_col = g.min_x, last_col = g.max_x, first_row = g.min_y, last_row = g.max_y;
    float centre = 0.0f;
    if (flame_type) {
      const int32_t k = -2 - r;
      const bool card = r <= -2 && r >= -99 && static_cast<size_t>(k) < g_flame_card_x.size() &&
                        static_cast<size_t>(k) < g_flame_card_top.size();
      centre = card ? g_flame_card_x[static_cast<size_t>(k)] : static_cast<float>(g.min_x + g.max_x + 1) * 0.5f;
      int top = g.min_y;
      if (card) {
        const int card_top = static_cast<int>(g_flame_card_top[static_cast<size_t>(k)]);
        if (card_top < top) top = card_top;
      }
      first_col = nearest(centre) - 16;
      last_col = first_col + 31;
      if (g.smoke) {
        first_row = top - 8 < 0 ? 0 : top - 8;
      } else {
        first_row = top - 12 < 0 ? 0 : top - 12;
        last_row = g.max_y + 5 < H - 1 ? g.max_y + 5 : H - 1;
      }
    }
    for (int band = first_row; band <= last_row && !full; band += 32) {
      const int bh = last_row - band + 1 < 32 ? last_row - band + 1 : 32;
      for (int column = first_col; column <= last_col; column += 32) {
        if (g_scene_blocks.size() > 253) {
          full = true;
          break;
        }
        const int bw = flame_type ? 32 : (last_col - column + 1 < 32 ? last_col - column + 1 : 32);
        const int c0 = column < 0 ? 0 : column, c1 = column + bw < W ? column + bw : W;
        const int r0 = band < 0 ? 0 : band, r1 = band + bh < H ? band + bh : H;
        if (!flame_type) {
          bool owned = false;
          for (int y = r0; y < r1 && !owned; ++y)
            for (int x = c0; x < c1; ++x)
              if (s.owner[static_cast<size_t>(y) * W + x] == static_cast<int32_t>(p)) {
                owned = true;
                break;
              }
          if (!owned) continue;
        }
        const int number = static_cast<int>(g_scene_blocks.size());
        int ax = 0, ay = 0;
        const int slot = alloc_block(&ax, &ay, 0, false);
        for (int y = r0; y < r1; ++y) {
          for (int x = c0; x < c1; ++x) {
            const size_t m = static_cast<size_t>(y) * W + x;
            const size_t a = static_cast<size_t>(ay + y - band) * static_cast<size_t>(g_block_atlas_width) +
                             static_cast<size_t>(ax + x - column);
            if (flame_type) g_block_atlas_used[a] = 1;
            if (s.owner[m] != static_cast<int32_t>(p)) continue;
            const int code = top_code(codes, m);
            g_block_atlas_used[a] = (!flame_type && !s.rects.empty() && code == 1 && in_fx_art(x, y)) ? 0 : 1;
            if (bg0_cutouts && g_layer_cutout_mark[m] != 0 && code == 0) {
              if (lift_cutout_known) g_layer_lift_cutout[m] = static_cast<uint8_t>(number + 1);
              continue;
            }
            g_layer_lift[m] = static_cast<uint8_t>(number + 1);
            ++result.pixels;
            if (ground_known) {
              g_layer_ground_xz[m] = g_layer_base_xz[m];
              g_layer_ground_y[m] = g_layer_base_y[m];
              g_layer_ground_surface[m] = g_layer_base_surface[m];
            }
          }
        }

        SceneBlock b{};
        b.x = column;
        b.y = band;
        b.w = bw;
        b.h = bh;
        b.slot = slot;
        b.xz = g.xz;
        b.height = g.height;
        b.is_prop = 1;
        b.order = 1 << 30;
        b.fade = 1.0f;
        b.alpha_scale = 1.0f;
        b.flame_heat = b.flame_width = 1.0f;
        b.prop_id = (r >= 0 && r < kSceneGridCells && g_cell_sway_mark[static_cast<size_t>(r)] != 0) ? r : -1;
        if (r >= 0 && static_cast<size_t>(r) < g_cutout_open_front.size() &&
            g_cutout_open_front[static_cast<size_t>(r)] != 0)
          b.spire_size = 32;
        if (r >= 0 && static_cast<size_t>(r) < g_cutout_cards.size()) {
          const CutoutCard& card = g_cutout_cards[static_cast<size_t>(r)];
          b.spire[0] = card.column;
          b.spire[1] = card.flat_width;
          b.spire[2] = card.left_step;
          b.spire[3] = card.right_step;
        }
        b.self_lit = g.flame;
        b.glow_flame = g.flame ? 0 : static_cast<uint8_t>(glow_flame);
        if (flame_type) {
          b.kind = g.smoke + 1;
          b.flame_x = centre;
          b.flame_y = static_cast<float>(first_row);
          b.phase = (g.xz * 7 + g.height * 13) & 1023;
        }
        if (g.smoke && (bldcnt & 0xC2) == 0x42) {
          const int evb = (bldalpha >> 8) & 31;
          if ((bldalpha & 0x1000) != 0) b.alpha_scale = 0.0f;
          else if (evb != 0) b.alpha_scale = 1.0f - static_cast<float>(evb) / 16.0f;
        }
        if (!g.flame) {
          if (shade_on) {
            const double c = bw * 0.5 + column - sx - ox;
            const int wx = nearest((2.0 * c + g.xz) * 0.5), wz = nearest((g.xz - 2.0 * c) * 0.5);
            b.shade_row = shade_cut_at(wx, wz, g.height,
                                       static_cast<float>(sy + 0.25 * g.xz - 0.5 * g.height + oy));
            if (b.shade_row < 1e8f) b.shade = 1.0f - shadow_strength();
          }
          prop_base_shade(&b.base_rows, &b.base_dark, &b.base_raise);
        }
        b.base_row = static_cast<float>(0.25 * g.xz - 0.5 * g.height + oy + sy);
        const double bb = ((g.min_x + g.max_x + 1) * 0.5 - sx - ox) * 2.0;
        b.centre_x = static_cast<float>((g.xz + bb) * 0.5);
        b.centre_z = static_cast<float>((g.xz - bb) * 0.5);
        int32_t cell = -1;
        if (!g.flame) {
          auto computed = [&]() -> int32_t {
            const int col = static_cast<int>(std::floor((b.centre_x - 1.0f) / 32.0f));
            const int row = static_cast<int>(std::floor((b.centre_z - 1.0f) / 32.0f));
            if (!scene_cell_in_grid(col, row)) return -1;
            return col + row * kSceneGrid + 3104;
          };
          if (r >= 0) {
            if (r < kSceneGridCells) {
              cell = r;
              b.cell_flag = g_cell_prop_flag[static_cast<size_t>(r)];
            }
          } else if (r < -99) {
            b.cell_flag = placed_cutout_flag(-r - 100);
            cell = computed();
          } else {
            cell = computed();
            b.cell_flag = cell >= 0 ? g_cell_prop_flag[static_cast<size_t>(cell)] : 0;
          }
          if (cell >= 0 && lamp_grid && g_lamp_cell_grid[static_cast<size_t>(cell)] > 0) {
            b.statue_light = self_light;
            b.statue_top = (b.base_row - static_cast<float>(g.min_y)) * 2.0f + static_cast<float>(g.height);
            b.statue_bottom = (b.base_row - static_cast<float>(g.max_y + 1)) * 2.0f + static_cast<float>(g.height);
            b.statue_lamp = g_lamp_cell_grid[static_cast<size_t>(cell)] - 1;
          }
        }
        g_scene_blocks.push_back(b);
      }
    }
  }
  result.props = static_cast<int64_t>(s.props.size());
  return result;
}

}  // namespace zan
