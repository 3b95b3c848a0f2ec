/*
 * Gathers the prop pixels of a frame that are not lifted yet into props, cuts each prop into
 * blocks, and marks every lifted pixel with its block. Control runs in passes: the grouping rows
 * fill `owner` and the prop list, the block loop takes atlas slots and pushes scene blocks, and
 * the fills write the atlas used plane and the lift and ground layers. `owner` ties the passes
 * together, since a fill takes just the pixels whose owner is its prop. Slots must all be taken
 * before the fills, because taking one may grow the atlas they point into. Grouping and filling
 * may run on several lanes and give the result of a serial run.
 */
#include <algorithm>
#include <array>
#include <atomic>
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
#include "zan/scene/byte_scan.h"
#include "zan/scene/row_pool.h"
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

// A negative setting counts as 0, and an unset one as 1. The value goes to the blocks of props
// that stand on a lamp cell.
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
// The casts to 32 bits keep a negative field from sign-extending over the upper half of the hash.
// The last shift folds high bits down, because `home` looks at the low bits alone.
struct PropKeyHash {
  size_t operator()(const PropKey& k) const {
    uint64_t h = static_cast<uint32_t>(k.xz);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.height);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<uint32_t>(k.ref);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// All four bounds are inclusive frame pixels, as `in_flame_art` tests them.
struct FxRect {
  int32_t x0, y0, x1, y1;
};

struct PropScratch {
  // One entry per frame pixel: an index into `props`, or -1. The bands' own copies stay empty,
  // since a band writes through `PropRows::owner`.
  std::vector<int32_t> owner;
  // The props by key: an open-addressed table of indices into `props` (-1
  // empty) that keeps its storage from frame to frame, so that a steady
  // frame allocates nothing.
  std::vector<int32_t> slots;
  std::vector<PropGroup> props;
  std::vector<FxRect> rects;

  void clear_index() {
    // The table starts at 64 slots and grows by doubling, so its size stays a power of two, which
    // the mask in `home` needs. `props` has to be cleared along with it.
    if (slots.empty()) slots.assign(64, -1);
    std::fill(slots.begin(), slots.end(), -1);
  }
  size_t home(const PropKey& k) const { return PropKeyHash{}(k) & (slots.size() - 1); }
  static PropKey key_of(const PropGroup& g) { return {g.xz, g.height, g.prop_ref}; }
  // The index of the prop with key `k`; `added` when it is new and its
  // index is `props.size()`, the caller's to push.
  int32_t find_or_add(const PropKey& k, bool* added) {
    // Keeps the table at most half full, so a probe always meets an empty slot and ends. With 64
    // slots the 33rd prop makes 66 > 64, and the table doubles to 128. The old indices no longer
    // fit the new mask, so every prop is placed again.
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
    // The slot names a prop that does not exist yet. The caller must push it before the next call,
    // or a probe would read past the end of `props`.
    slots[at] = static_cast<int32_t>(props.size());
    *added = true;
    return slots[at];
  }
};
thread_local PropScratch t_props;

// A block of a prop, cut out before any is filled (a slot is taken first,
// while the atlas may still grow): block `number` covers frame columns c0..c1-1 and rows r0..r1-1 of the
// prop `prop`, its slot at (ax, ay) holding frame pixel (column, band).
struct BlockFill {
  // `column` may be negative for a flame near the left edge: a centre at 5 gives column -11, while
  // c0 is clipped to 0. The slot keeps its full width and its unseen columns are skipped.
  int32_t prop, number, column, band, c0, c1, r0, r1, ax, ay;
  bool flame_type;
};

thread_local std::vector<BlockFill> t_fills;

// Takes the low four bits of the layer byte where there is one. Otherwise a capture code of 0 to 3
// whose bit is set in `layer_mask` gives way to the code in the high four bits: 0x12 with mask bit
// 2 set answers 1, and with the bit clear answers 2.
int top_code(const uint8_t* codes, size_t i) {
  if (g_pixel_layers != nullptr) return g_pixel_layers[i] & 15;
  const int c = codes[i];
  if ((c & 0x0C) == 0 && ((g_frame_capture.layer_mask >> (c & 15)) & 1) != 0) return c >> 4;
  return c & 15;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int nearest(double v) { return static_cast<int>(std::lround(v)); }

// What the grouping rows read: raw pointers and copies, so that the stores
// into `owner` do not make every layer's storage be reloaded per pixel.
struct PropRows {
  int W;
  bool sprite_known, bg0_cutouts, fire_rule, refs_known;
  const uint8_t* codes;
  const uint8_t *prop, *lift, *layers, *sprite, *cutout_marks, *flame;
  size_t flame_size;
  const uint32_t* prop_ids;
  const int32_t *xz, *y;
  int32_t* owner;
};

// Groups the liftable prop pixels of rows first..end-1 into `local`'s props,
// in the order the rows meet them; `owner` gets each pixel's index there.
void group_rows(const PropRows& rows, PropScratch& local, int first, int end) {
  const PropRows f = rows;
  local.clear_index();
  local.props.clear();
  int32_t last = -1;
  for (size_t j = static_cast<size_t>(first) * f.W, stop = static_cast<size_t>(end) * f.W; j < stop; ++j) {
    // Stretches of pixels with no prop own nothing.
    const size_t next = skip_bytes(f.prop, j, stop, kLayerNoProp);
    std::fill(f.owner + j, f.owner + next, -1);
    if (next == stop) break;
    j = next;
    // Unowned until proven otherwise, so that each `continue` below leaves a valid entry.
    f.owner[j] = -1;
    // A pixel that already carries a block's mark stays with that block.
    if (f.lift[j] != 0) continue;
    bool layer_ok = false;
    if (f.layers != nullptr) {
      // Code 1 on top is enough. A sprite pixel with 4 on top needs 1 directly below, as in 0x14,
      // and a marked cut-out pixel may have 0 on top.
      const int top = f.layers[j] & 15, below = f.layers[j] >> 4;
      if (top == 1) layer_ok = true;
      else if (f.sprite_known && f.sprite[j] != 0 && top == 4) layer_ok = below == 1;
      else layer_ok = f.bg0_cutouts && f.cutout_marks[j] != 0 && top == 0;
    } else {
      const int code = top_code(f.codes, j);
      layer_ok = code == 1 || (code == 0 && f.bg0_cutouts && f.cutout_marks[j] != 0);
    }
    if (!layer_ok) continue;
    // The flame layer may be shorter than the frame or empty; pixels past its end count as no
    // flame.
    const uint8_t flame = j < f.flame_size ? f.flame[j] : 0;
    if (f.fire_rule && flame == 0) continue;
    const int32_t r = f.refs_known ? static_cast<int32_t>(f.prop_ids[j]) : -1;
    const int32_t xz = f.xz[j], y = f.y[j];
    const int col = static_cast<int>(j % static_cast<size_t>(f.W)), row = static_cast<int>(j / static_cast<size_t>(f.W));
    int32_t p = -1;
    // Neighbouring pixels mostly share a prop, so the last one is tried before the table is
    // probed.
    if (last >= 0) {
      const PropGroup& q = local.props[static_cast<size_t>(last)];
      if (q.xz == xz && q.height == y && q.prop_ref == r) p = last;
    }
    if (p < 0) {
      bool added = false;
      p = local.find_or_add(PropKey{xz, y, r}, &added);
      // The flame and smoke flags come from the prop's first pixel and later pixels do not change
      // them. A flame value of 2 sets both.
      if (added)
        local.props.push_back(PropGroup{xz, y, col, row, col, row, r, static_cast<uint8_t>(flame != 0),
                                        static_cast<uint8_t>(flame == 2)});
    }
    // Taken after the push, which may have moved the list.
    PropGroup& g = local.props[static_cast<size_t>(p)];
    if (col < g.min_x) g.min_x = col;
    if (col > g.max_x) g.max_x = col;
    if (row < g.min_y) g.min_y = row;
    if (row > g.max_y) g.max_y = row;
    f.owner[j] = p;
    last = p;
  }
}

// The grouping rows in bands on the lanes, each band into its own table;
// the bands' props are then joined in band order, so that every prop gets
// the number, the bounds and the flags of one pass over all rows: a prop's
// first pixel lies in the first band that has it, and a band lists its
// props in the order its rows meet them.
constexpr int kPropBands = 8;
struct BandScratch {
  std::array<PropScratch, kPropBands> bands;
  std::array<std::vector<int32_t>, kPropBands> joined;  // a band's prop index -> the joined one
};
thread_local BandScratch t_bands;

void group_rows_in_bands(const PropRows& rows, PropScratch& out, int H) {
  // The lanes must use this reference: naming `t_bands` inside the lambda would reach the worker
  // thread's own copy.
  BandScratch& b = t_bands;
  // Rounded up, so that eight bands cover every row: 100 rows give bands of 13, the last one
  // holding rows 91 to 99. With fewer rows than bands, `band_first` stops at H and the trailing
  // bands are empty.
  const int band_rows = (H + kPropBands - 1) / kPropBands;
  const auto band_first = [&](int band) { return std::min(H, band * band_rows); };
  // Every band with the room of the largest: a band that meets more props
  // as the view moves takes no new storage.
  size_t props_room = 0, slots_room = 0;
  for (const PropScratch& s : b.bands) {
    props_room = std::max(props_room, s.props.capacity());
    slots_room = std::max(slots_room, s.slots.capacity());
  }
  for (PropScratch& s : b.bands) {
    s.props.reserve(props_room);
    // Raises the capacity alone. The size has to stay the power of two that `home` masks with.
    s.slots.reserve(slots_room);
  }
  // Each band's joined list holds one entry a prop of the band.
  for (std::vector<int32_t>& joined : b.joined) joined.reserve(props_room);
  // One band a chunk, so a band's table is touched by a single lane and the bands write separate
  // rows of `owner`.
  row_pool_for(kPropBands, 1, row_body_with_capture([&](int, int first, int end) {
    for (int band = first; band < end; ++band)
      group_rows(rows, b.bands[static_cast<size_t>(band)], band_first(band), band_first(band + 1));
  }));
  out.clear_index();
  out.props.clear();
  for (int band = 0; band < kPropBands; ++band) {
    const std::vector<PropGroup>& props = b.bands[static_cast<size_t>(band)].props;
    std::vector<int32_t>& joined = b.joined[static_cast<size_t>(band)];
    if (joined.capacity() < props.size()) joined.reserve(std::max(2 * props.size(), props.capacity()));
    joined.resize(props.size());
    for (size_t q = 0; q < props.size(); ++q) {
      const PropGroup& g = props[q];
      bool added = false;
      // A prop that crosses a band border is met once in each band and falls together here by its
      // key.
      const int32_t p = out.find_or_add(PropScratch::key_of(g), &added);
      if (added) {
        out.props.push_back(g);
      } else {
        // Bounds are widened, but the flags stay those of the earlier band, which holds the prop's
        // first pixel.
        PropGroup& into = out.props[static_cast<size_t>(p)];
        into.min_x = std::min(into.min_x, g.min_x);
        into.max_x = std::max(into.max_x, g.max_x);
        into.min_y = std::min(into.min_y, g.min_y);
        into.max_y = std::max(into.max_y, g.max_y);
      }
      joined[q] = p;
    }
  }
  // `owner` still holds indices local to each band. If a band's prop 0 became joined prop 2, its
  // pixels change from 0 to 2 here. This has to wait until the joined lists are complete, and the
  // test for -1 keeps unowned pixels from indexing them.
  row_pool_for(kPropBands, 1, row_body_with_capture([&](int, int first, int end) {
    for (int band = first; band < end; ++band) {
      const int32_t* joined = b.joined[static_cast<size_t>(band)].data();
      int32_t* owner = rows.owner;
      const uint8_t* prop = rows.prop;
      // Only prop pixels own a prop.
      for (size_t stop = static_cast<size_t>(band_first(band + 1)) * rows.W,
                  j = skip_bytes(prop, static_cast<size_t>(band_first(band)) * rows.W, stop, kLayerNoProp);
           j < stop; j = skip_bytes(prop, j + 1, stop, kLayerNoProp))
        if (owner[j] >= 0) owner[j] = joined[owner[j]];
    }
  }));
}

// What a block fill reads and writes, as raw pointers and copies (see
// PropRows).
struct FillRows {
  int W;
  const std::vector<FxRect>* flame_rects;
  bool bg0_cutouts, lift_cutout_known, ground_known;
  size_t atlas_width;
  const uint8_t *codes, *cutout_marks;
  const int32_t* owner;
  uint8_t *used, *lift, *lift_cutout;
  // The ground and base pointers are set only with `ground_known`, and `lift_cutout` only with
  // `lift_cutout_known`; otherwise they are null.
  int32_t *ground_xz, *ground_y;
  uint8_t* ground_surface;
  const int32_t *base_xz, *base_y;
  const uint8_t* base_surface;
};

bool in_flame_art(const std::vector<FxRect>& rects, int x, int y) {
  for (const FxRect& r : rects)
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) return true;
  return false;
}

// Writes one block's slot and its prop's pixels; answers the pixels lifted.
int32_t fill_block(const FillRows& rows, const BlockFill& b) {
  const FillRows f = rows;
  const bool fx_rects = !f.flame_rects->empty();
  // One more than the block number, so that 0 keeps meaning not lifted. Numbers end at 253, so the
  // mark is at most 254 and fits the byte.
  const uint8_t mark = static_cast<uint8_t>(b.number + 1);
  int32_t pixels = 0;
  for (int y = b.r0; y < b.r1; ++y) {
    const size_t frame_row = static_cast<size_t>(y) * f.W;
    // `ax - column` may be negative and wrap in the unsigned sum, but adding x wraps it back. With
    // ax 0 and column 40, frame x 40 lands on the slot's first pixel.
    const size_t atlas_row = static_cast<size_t>(b.ay + y - b.band) * f.atlas_width + static_cast<size_t>(b.ax - b.column);
    for (int x = b.c0; x < b.c1; ++x) {
      const size_t m = frame_row + x;
      const size_t a = atlas_row + static_cast<size_t>(x);
      // A flame may be drawn beyond its painted pixels, so the whole visible part of its rectangle
      // counts as used, whoever owns the pixels.
      if (b.flame_type) f.used[a] = 1;
      if (f.owner[m] != b.prop) continue;
      const int code = top_code(f.codes, m);
      // Painted flame art inside another prop's block is left unused in the slot, yet the pixel is
      // still marked as lifted below.
      f.used[a] = (!b.flame_type && fx_rects && code == 1 && in_flame_art(*f.flame_rects, x, y)) ? 0 : 1;
      // A cut-out pixel gets its mark in the separate cut-out layer; it is not marked in the lift
      // layer and not counted.
      if (f.bg0_cutouts && f.cutout_marks[m] != 0 && code == 0) {
        if (f.lift_cutout_known) f.lift_cutout[m] = mark;
        continue;
      }
      f.lift[m] = mark;
      ++pixels;
      // The spot the prop leaves takes the base layers' depth, height and surface in place of the
      // prop's own.
      if (f.ground_known) {
        f.ground_xz[m] = f.base_xz[m];
        f.ground_y[m] = f.base_y[m];
        f.ground_surface[m] = f.base_surface[m];
      }
    }
  }
  return pixels;
}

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
  // These early returns answer zero counts and leave the layers and the block list untouched.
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
  // Without references every prop gets -1, and pixels group by depth code and height alone.
  const bool refs_known = !by_column && layer_present(g_layer_prop_id, W, H);
  const bool lift_cutout_known = layer_present(g_layer_lift_cutout, W, H);
  const bool ground_known = layer_present(g_layer_ground_xz, W, H) && layer_present(g_layer_ground_y, W, H) &&
                            layer_present(g_layer_ground_surface, W, H) && layer_present(g_layer_base_xz, W, H) &&
                            layer_present(g_layer_base_y, W, H) && layer_present(g_layer_base_surface, W, H);

  // 1-2. The liftable prop pixels, grouped into props.
  PropScratch& s = t_props;
  std::vector<BlockFill>& fills = t_fills;
  // Not cleared, because the grouping rows write every entry, either -1 or a prop index.
  s.owner.resize(N);
  PropRows rows{};
  rows.W = W;
  rows.sprite_known = sprite_known;
  rows.bg0_cutouts = bg0_cutouts;
  rows.fire_rule = fire_rule;
  rows.refs_known = refs_known;
  rows.codes = codes;
  rows.prop = g_layer_prop.data();
  rows.lift = g_layer_lift.data();
  rows.layers = g_pixel_layers;
  rows.sprite = sprite_known ? g_layer_sprite.data() : nullptr;
  rows.cutout_marks = bg0_cutouts ? g_layer_cutout_mark.data() : nullptr;
  rows.flame = g_layer_flame.data();
  rows.flame_size = g_layer_flame.size();
  rows.prop_ids = refs_known ? g_layer_prop_id.data() : nullptr;
  rows.xz = g_layer_xz.data();
  rows.y = g_layer_y.data();
  rows.owner = s.owner.data();
  if (row_pool_lanes() > 1)
    group_rows_in_bands(rows, s, H);
  else
    group_rows(rows, s, 0, H);

  // 3. Painted flame art that a lifted flame replaces.
  s.rects.clear();
  if (effects && !fx_keep) {
    for (const MapFlameRow& f : kMapFlames) {
      if (f.map != map || f.art_half_width <= 0) continue;
      // Projects a map point to the frame: x 200, z 100, y 40 gives u = 50 and v = 75 - 20 = 55.
      // With no scroll or origin, a half width of 6 and a lift of 20, the rectangle spans columns
      // 44 to 56 and rows 33 to 55.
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

  const uint16_t bldcnt = static_cast<uint16_t>(g_frame_capture.display_regs >> 16);
  const uint16_t bldalpha = static_cast<uint16_t>(g_frame_capture.display_regs >> 32);
  // The sign is tested first, since a negative map would turn into a huge unsigned number.
  const bool glow_flame = map >= 0 && map_setting(MapSettingKey::glow_flame, static_cast<unsigned>(map));
  const bool shade_on = prop_shade_on();
  const bool lamp_grid = g_lamp_cell_grid.size() == static_cast<size_t>(kSceneGridCells);

  // 4-6. Each prop cut into blocks of at most 32 x 32: the blocks and
  // their slots first, then their pixels.
  fills.clear();
  bool full = false;
  for (size_t p = 0; p < s.props.size() && !full; ++p) {
    const PropGroup& g = s.props[p];
    const bool flame_type = effects && g.flame;
    const int32_t r = g.prop_ref;
    int first_col = g.min_x, last_col = g.max_x, first_row = g.min_y, last_row = g.max_y;
    float centre = 0.0f;
    if (flame_type) {
      // References -2 to -99 name flame cards 0 to 97, so -5 is card 3. Other flames, and cards
      // past the end of the lists, are centred on their own pixels: columns 10 to 19 give 15.
      const int32_t k = -2 - r;
      const bool card = r <= -2 && r >= -99 && static_cast<size_t>(k) < g_flame_card_x.size() &&
                        static_cast<size_t>(k) < g_flame_card_top.size();
      centre = card ? g_flame_card_x[static_cast<size_t>(k)] : static_cast<float>(g.min_x + g.max_x + 1) * 0.5f;
      int top = g.min_y;
      if (card) {
        // The card may reach higher than its visible pixels, so the upper of the two tops counts.
        const int card_top = static_cast<int>(g_flame_card_top[static_cast<size_t>(k)]);
        if (card_top < top) top = card_top;
      }
      // A flame is 32 columns wide around its centre whatever its pixels cover: a centre at 100
      // gives columns 84 to 115.
      first_col = nearest(centre) - 16;
      last_col = first_col + 31;
      if (g.smoke) {
        first_row = top - 8 < 0 ? 0 : top - 8;
      } else {
        // Leaves 12 rows of room above and 5 below, kept inside the frame. Pixels on rows 50 to 70
        // give rows 38 to 75, cut into one band of 32 rows and one of 6. Smoke gets 8 rows above
        // and none below.
        first_row = top - 12 < 0 ? 0 : top - 12;
        last_row = g.max_y + 5 < H - 1 ? g.max_y + 5 : H - 1;
      }
    }
    for (int band = first_row; band <= last_row && !full; band += 32) {
      const int bh = last_row - band + 1 < 32 ? last_row - band + 1 : 32;
      for (int column = first_col; column <= last_col; column += 32) {
        // Blocks made before this call count too. Once number 253 is taken the cutting stops for
        // good, and pixels of the remaining blocks stay unlifted.
        if (g_scene_blocks.size() > 253) {
          full = true;
          break;
        }
        const int bw = flame_type ? 32 : (last_col - column + 1 < 32 ? last_col - column + 1 : 32);
        const int c0 = column < 0 ? 0 : column, c1 = column + bw < W ? column + bw : W;
        const int r0 = band < 0 ? 0 : band, r1 = band + bh < H ? band + bh : H;
        // A prop's bounds can span gaps, so a rectangle without a pixel of it takes no slot. Flame
        // blocks are kept even then.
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
        // The block's place in the list, which holds because the push at the end of this pass is
        // not skipped once the slot is taken.
        const int number = static_cast<int>(g_scene_blocks.size());
        int ax = 0, ay = 0;
        const int slot = alloc_block(&ax, &ay, 0, false);
        fills.push_back(BlockFill{static_cast<int32_t>(p), number, column, band, c0, c1, r0, r1, ax, ay,
                                        flame_type});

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
        // Kept only for a reference that is a grid cell with a sway mark.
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
        // These follow the prop's own flag and not `flame_type`: with special effects off, a flame
        // is cut like any other prop but still counts as self lit.
        b.self_lit = g.flame;
        b.glow_flame = g.flame ? 0 : static_cast<uint8_t>(glow_flame);
        if (flame_type) {
          // 1 for a flame, 2 for smoke. Centre, top row and phase come from the whole card, so
          // that its stacked blocks agree; depth code 100 and height 16 give phase 908.
          b.kind = g.smoke + 1;
          b.flame_x = centre;
          b.flame_y = static_cast<float>(first_row);
          b.phase = (g.xz * 7 + g.height * 13) & 1023;
        }
        // Applies when bits 1 and 6 of `bldcnt` are set and bit 7 is clear. A weight of 16 or more
        // has bit 12 of `bldalpha` set and leaves nothing of the smoke; a weight of 4 leaves 0.75.
        if (g.smoke && (bldcnt & 0xC2) == 0x42) {
          const int evb = (bldalpha >> 8) & 31;
          if ((bldalpha & 0x1000) != 0) b.alpha_scale = 0.0f;
          else if (evb != 0) b.alpha_scale = 1.0f - static_cast<float>(evb) / 16.0f;
        }
        if (!g.flame) {
          if (shade_on) {
            // Undoes the projection for the block's centre column, with xz as the sum of x and z:
            // xz 300 and c 50 give the map point (200, 100).
            const double c = bw * 0.5 + column - sx - ox;
            const int wx = nearest((2.0 * c + g.xz) * 0.5), wz = nearest((g.xz - 2.0 * c) * 0.5);
            b.shade_row = shade_cut_at(wx, wz, g.height,
                                       static_cast<float>(sy + 0.25 * g.xz - 0.5 * g.height + oy));
            if (b.shade_row < 1e8f) b.shade = 1.0f - shadow_strength();
          }
          prop_base_shade(&b.base_rows, &b.base_dark, &b.base_raise);
        }
        b.base_row = static_cast<float>(0.25 * g.xz - 0.5 * g.height + oy + sy);
        // Twice the centre column of the whole prop, not of this block, so every block of a prop
        // gets the same map centre.
        const double bb = ((g.min_x + g.max_x + 1) * 0.5 - sx - ox) * 2.0;
        b.centre_x = static_cast<float>((g.xz + bb) * 0.5);
        b.centre_z = static_cast<float>((g.xz - bb) * 0.5);
        int32_t cell = -1;
        if (!g.flame) {
          auto computed = [&]() -> int32_t {
            // The shift by 1 makes cell 0 run from 1 to just below 33. `floor` sends smaller
            // values to -1, where truncation would pull them into cell 0.
            const int col = static_cast<int>(std::floor((b.centre_x - 1.0f) / 32.0f));
            const int row = static_cast<int>(std::floor((b.centre_z - 1.0f) / 32.0f));
            if (!scene_cell_in_grid(col, row)) return -1;
            return col + row * kSceneGrid + 3104;
          };
          // A reference from 0 up is the cell itself, if it lies in the grid. One below -99 is a
          // placed cut-out, -103 being number 3, with its own flag. The rest find their cell from
          // the prop's centre and take that cell's flag.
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
          // The grid holds lamp number + 1, and 0 means no lamp.
          if (cell >= 0 && lamp_grid && g_lamp_cell_grid[static_cast<size_t>(cell)] > 0) {
            b.statue_light = self_light;
            // One frame row is two units of height. With base row 55, height 40 and top pixel row
            // 35, the top is 20 * 2 + 40 = 80. The bottom uses `max_y + 1`, the lower edge of the
            // last row.
            b.statue_top = (b.base_row - static_cast<float>(g.min_y)) * 2.0f + static_cast<float>(g.height);
            b.statue_bottom = (b.base_row - static_cast<float>(g.max_y + 1)) * 2.0f + static_cast<float>(g.height);
            b.statue_lamp = g_lamp_cell_grid[static_cast<size_t>(cell)] - 1;
          }
        }
        g_scene_blocks.push_back(b);
      }
    }
  }
  FillRows out{};
  out.W = W;
  out.flame_rects = &s.rects;
  out.bg0_cutouts = bg0_cutouts;
  out.lift_cutout_known = lift_cutout_known;
  out.ground_known = ground_known;
  out.atlas_width = static_cast<size_t>(g_block_atlas_width);
  out.codes = codes;
  out.cutout_marks = rows.cutout_marks;
  out.owner = rows.owner;
  // Fetched only now, after the last slot is taken, because a growing atlas may move its storage.
  out.used = g_block_atlas_used.data();
  out.lift = g_layer_lift.data();
  out.lift_cutout = lift_cutout_known ? g_layer_lift_cutout.data() : nullptr;
  if (ground_known) {
    out.ground_xz = g_layer_ground_xz.data();
    out.ground_y = g_layer_ground_y.data();
    out.ground_surface = g_layer_ground_surface.data();
    out.base_xz = g_layer_base_xz.data();
    out.base_y = g_layer_base_y.data();
    out.base_surface = g_layer_base_surface.data();
  }
  // Every block writes its own atlas slot and its own prop's pixels of its
  // own rectangle: the blocks fill on the lanes, a few a chunk.
  if (row_pool_lanes() > 1 && fills.size() > 1) {
    // Each chunk adds its sum once. Relaxed order is enough, as the total is read after the rows
    // are done and orders no other data.
    std::atomic<int64_t> pixels{0};
    row_pool_for(static_cast<int>(fills.size()), 4, row_body_with_capture([&](int, int first, int end) {
      int64_t n = 0;
      for (int k = first; k < end; ++k) n += fill_block(out, fills[static_cast<size_t>(k)]);
      pixels.fetch_add(n, std::memory_order_relaxed);
    }));
    result.pixels += pixels.load(std::memory_order_relaxed);
  } else {
    for (const BlockFill& b : fills) result.pixels += fill_block(out, b);
  }
  // Counts the grouped props, including those left uncut when the block numbers ran out.
  result.props = static_cast<int64_t>(s.props.size());
  return result;
}

}  // namespace zan
